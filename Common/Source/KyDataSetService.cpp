// The dataset service and the generator's view of the dataset.
#include "KyDataSetService.h"

#include <memory>

#include "KyConsts.h"
#include "KyDataSetUpdater.h"
#include "NxMetaData.h"
#include "NxXml.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

// ---------------------------------------------------------------------------------------------
// The generator's view

void TKySQLGeneratorService::RaiseError(const String& msg) { DatabaseError(msg); }

Pointer TKySQLGeneratorService::GetOldRecBuf() { return FDataSet->GetOldRecBuf(); }

Pointer TKySQLGeneratorService::GetNewRecBuf() { return FDataSet->GetNewRecBuf(); }

// A field counts as modified only if the dataset has a field object for the descriptor and that
// object is a blob field. A missing field or one of another kind gives false, not an error.
bool TKySQLGeneratorService::BlobFieldModified(TNxFieldDesc* fieldDesc) {
  TField* field = FDataSet->GetField(fieldDesc);
  return field && field->Is<TBlobField>() && static_cast<TBlobField*>(field)->GetModified();
}

TObject* TKySQLGeneratorService::GetFieldObject(TFieldDesc* fieldDesc) { return FDataSet->GetFieldObject(fieldDesc); }

// The command is reached in steps: dataset, its service, the typed updater, then the component the
// updater currently runs. A link that is nil or of another class ends the search with nil, so the
// caller must be ready for that.
TNxCommand* TKySQLGeneratorService::GetUpdateCommand() {
  auto* service = dynamic_cast<TKyDataSetService*>(FDataSet->GetDataSetService());
  TKyDataSetUpdater* updater = service ? service->GetKyUpdater() : nullptr;
  TComponent* query = updater ? updater->GetUpdateQuery() : nullptr;
  // The update component may be a plain SQL component or a whole dataset. The two classes are
  // unrelated for this purpose, and each is asked for its own engine command.
  if (auto* sql = dynamic_cast<TCustomKySQL*>(query)) return sql->GetICommand();
  if (auto* dataSet = dynamic_cast<TCustomKyDataSet*>(query)) return dataSet->GetICommand();
  return nullptr;
}

// Goes through the dataset's service because the lookup there is virtual and a derived service may
// answer differently. A service of another class gives an empty list.
String TKySQLGeneratorService::GetDBKeyList(const String& tableName, const String& indexName) {
  auto* service = dynamic_cast<TKyDataSetService*>(FDataSet->GetDataSetService());
  return service ? service->GetDBKeyList(tableName, indexName) : String();
}

bool TKySQLGeneratorService::ParamExists(const String& name) { return FDataSet->FindParam(name) != nullptr; }

String TKySQLGeneratorService::BaseSQL() { return FDataSet->GetBaseSQL(); }

String TKySQLGeneratorService::FinalSQL() { return FDataSet->GetFinalSQL(); }

String TKySQLGeneratorService::FilterSQL() { return FDataSet->GetFilterSQL(); }

// ---------------------------------------------------------------------------------------------
// Lifetime, updater and generator

TKyDataSetService::TKyDataSetService(TMemDataSet* dataSet)
    : TDataSetService(dataSet), FDataSet(As<TCustomKyDataSet>(dataSet)) {
  // SetDataSetUpdater and InitSQLGenerator both read FDataSet, so the initializer list must have
  // set it before either call.
  CreateSQLGenerator();
  CreateDataSetUpdater();
}

void TKyDataSetService::CreateDataSetUpdater() { SetDataSetUpdater(new TKyDataSetUpdater(this)); }

TKyDataSetService::~TKyDataSetService() {
  // The generator goes while FDataSet can still be asked for its record set, which must drop its
  // pointer to it.
  FreeSQLGenerator();
  FUpdater = nullptr;
}

void TKyDataSetService::SetDataSetUpdater(TDataSetUpdater* value) {
  TDataSetService::SetDataSetUpdater(value);
  // The class is tested first, so an updater of another class leaves FUpdater nil while the base
  // still holds it.
  FUpdater = value && value->Is<TKyDataSetUpdater>() ? static_cast<TKyDataSetUpdater*>(value) : nullptr;
  if (FUpdater) FUpdater->FCheckMode = FDataSet->GetCheckMode();
}

void TKyDataSetService::CreateSQLGenerator() {
  SetSQLGenerator(new TKySQLGenerator(TSQLGeneratorServiceClass::Of<TKySQLGeneratorService>()));
}

void TKyDataSetService::FreeSQLGenerator() {
  // The record set is detached before the generator is freed, or it would keep a dangling pointer.
  // The comparison leaves alone a different generator that someone else has put there.
  if (TNxRecordSet* recordSet = FDataSet->GetIRecordSet(); recordSet && recordSet->GetSQLGenerator() == FSQLGenerator)
    recordSet->SetSQLGenerator(nullptr);
  // Resetting the pointer lets this run more than once, as when a generator is replaced and the
  // service is destroyed later.
  FreeAndNil(FSQLGenerator);
}

void TKyDataSetService::SetSQLGenerator(TKySQLGenerator* value) {
  // The old generator is freed before the new one is stored, so the value passed in must be a
  // different object from the one installed.
  FreeSQLGenerator();
  FSQLGenerator = value;
  InitSQLGenerator();
}

void TKyDataSetService::InitSQLGenerator() {
  TNxRecordSet* recordSet = FDataSet->GetIRecordSet();
  // Done before the nil test, so that installing nil also clears the record set's reference.
  if (recordSet) recordSet->SetSQLGenerator(FSQLGenerator);
  if (!FSQLGenerator) return;
  // The generator's service forwards nearly all its calls to FDataSet, which is nil until this
  // assignment. The generator must not be asked for SQL earlier.
  if (auto* service = dynamic_cast<TKySQLGeneratorService*>(FSQLGenerator->GetService())) service->FDataSet = FDataSet;
  FSQLGenerator->SetIRecordSet(recordSet);
  // Design mode and the refresh option are copied as they stand now. A later change in the dataset
  // reaches the generator only when they are handed over again.
  FSQLGenerator->SetDesignMode(FDataSet->GetComponentState().Contains(csDesigning));
  FSQLGenerator->SetDMLRefresh(FDataSet->GetDMLRefresh());
}

bool TKyDataSetService::SetProp(Integer prop, const Variant& value) {
  if (prop != piKeySequence) return TDataSetService::SetProp(prop, value);
  FSQLGenerator->SetKeySequence(value.AsString());
  return true;
}

bool TKyDataSetService::GetProp(Integer prop, Variant& value) {
  if (prop != piKeySequence) return TDataSetService::GetProp(prop, value);
  value = FSQLGenerator->GetKeySequence();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Fields of the open cursor

void TKyDataSetService::PreInitCursor() {
  if (FFieldsExtInited) return;
  if (TNxRecordSet* recordSet = FDataSet->GetIRecordSet()) recordSet->InitExtFieldsInfo();
  SetFieldsReadOnly();
  // Set only after both steps have succeeded: if one raises, the next call starts again from the
  // beginning.
  FFieldsExtInited = true;
  TDataSetService::PreInitCursor();
}

void TKyDataSetService::ClearFieldDescRefs() {
  FFieldsExtInited = false;
  if (TNxRecordSet* recordSet = FDataSet->GetIRecordSet()) recordSet->ClearCachedFieldDescs();
}

void TKyDataSetService::SetFieldsReadOnly() {
  if (OldFieldsReadOnly && !FDataSet->GetOptions()->GetSetFieldsReadOnly()) return;
  if (TNxRecordSet* recordSet = FDataSet->GetIRecordSet()) recordSet->SetFieldsReadOnly();
}

void TKyDataSetService::InitCursor() {
  InitFieldsOptions();
  TFields* fields = FDataSet->GetFields();
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TField* field = fields->GetFields(i);
    // Calculated and lookup fields have no column behind them, so they get neither an origin nor
    // an auto-increment mark.
    if (field->GetFieldKind() != fkData) continue;
    auto* desc = dynamic_cast<TNxFieldDesc*>(FDataSet->GetFieldDesc(field));
    if (!desc) continue;
    SetFieldOrigin(field, desc);
    if (desc->GetIsAutoIncrement()) field->SetAutoGenerateValue(arAutoInc);
  }
  // Only fields the dataset created itself are hidden. Fields defined by the application keep the
  // visibility they were given.
  if (FDataSet->GetDefaultFields()) {
    for (TField* field : DetectHiddenFields()) {
      field->SetVisible(false);
      field->SetReadOnly(true);
    }
  }
  TNxRecordSet* recordSet = FDataSet->GetIRecordSet();
  if (!recordSet) return;
  if (!Trim(FSQLGenerator->GetKeySequence()).empty()) {
    // Detection must come before the field is read. The field then stops being required, since its
    // value can come from the sequence and a post must not be refused because the user left it
    // empty.
    recordSet->DetectKeyGeneratorField();
    if (TNxFieldDesc* keyField = recordSet->GetKeyGeneratorField())
      if (TField* field = FDataSet->GetField(keyField)) field->SetRequired(false);
  } else {
    // Without a sequence name, a key field found at an earlier open must not remain in effect. A
    // name of blanks only counts as none.
    recordSet->ClearKeyGeneratorField();
  }
}

void TKyDataSetService::InitUpdatingTable() {
  // The flags come first because InitFieldsOptions works out from them whether any field can be
  // modified.
  SetFieldsReadOnlyOld();
  InitFieldsOptions();
}

void TKyDataSetService::SetFieldsReadOnlyOld() {
  TNxRecordSet* recordSet = FDataSet->GetIRecordSet();
  if (!recordSet || FDataSet->GetReadOnly() || !FDataSet->GetOptions()->GetSetFieldsReadOnly()) return;
  TFields* fields = FDataSet->GetFields();
  // Works in two passes: every data field is locked, then those of the updating table are
  // released. With five data fields in a join, three of them from the updating table, the other
  // two end up read-only.
  for (Integer i = 0; i < fields->GetCount(); ++i)
    if (TField* field = fields->GetFields(i); field->GetFieldKind() == fkData) field->SetReadOnly(true);
  TFieldDescs* descs = recordSet->GetFields();
  for (Integer i = 0; i < descs->GetCount(); ++i) descs->GetItems(i)->SetReadOnly(false);
  TFieldDescArray dataDescs;
  recordSet->GetDataFieldDescs(dataDescs);
  for (TNxFieldDesc* desc : dataDescs)
    if (TField* field = FDataSet->GetField(desc)) field->SetReadOnly(false);
}

void TKyDataSetService::InitFieldsOptions() {
  UpdateFieldsOptions();
  TNxRecordSet* recordSet = FDataSet->GetIRecordSet();
  auto* provider = dynamic_cast<IProviderSupport*>(FDataSet);
  // The key fields are cached only when the record set knows at least one table. Otherwise the
  // earlier cached value stays as it is.
  if (provider && recordSet && recordSet->GetTablesInfo()->GetCount() > 0)
    FDataSet->FPSCachedKeyFields = provider->PSGetKeyFields();
  if (FDataSet->GetOptions()->GetDefaultValues()) FillFieldsDefaultValues();
}

void TKyDataSetService::UpdateFieldsOptions() {
  FIsAnyFieldCanBeModified = false;
  TFields* fields = FDataSet->GetFields();
  // Stops at the first writable field, since one is enough. A dataset without fields gives false.
  for (Integer i = 0; i < fields->GetCount() && !FIsAnyFieldCanBeModified; ++i)
    FIsAnyFieldCanBeModified = !fields->GetFields(i)->GetReadOnly();
}

void TKyDataSetService::FillFieldsDefaultValues() {
  TFields* fields = FDataSet->GetFields();
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TField* field = fields->GetFields(i);
    if (field->GetFieldKind() != fkData) continue;
    // The expression is assigned without looking at the present one, so with the DefaultValues
    // option on, one set by the application is replaced.
    if (auto* desc = dynamic_cast<TNxFieldDesc*>(FDataSet->GetFieldDesc(field)))
      field->SetDefaultExpression(desc->GetDefaultExpr());
  }
}

void TKyDataSetService::SetFieldOrigin(TField* field, TNxFieldDesc* fieldDesc) {
  const TFieldOrigins origins = FDataSet->GetOptions()->GetFieldOrigins();
  if (origins == foNone) return;
  String origin = fieldDesc->GetActualName();
  TNxTableInfo* table = fieldDesc->GetTableInfo();
  // For a column ID of table ORDERS with alias O, foTableAndField gives ORDERS.ID, foField gives
  // ID, and the remaining setting uses the alias, O.ID, each prefix as NormalizeName writes it.
  // With no table or an empty prefix, the bare column name is used.
  if (table && origins != foField) {
    const String& name = origins == foTableAndField ? table->GetTableName() : table->GetTableAlias();
    const String prefix = FDataSet->GetSQLInfo()->NormalizeName(name, false, true);
    if (!prefix.empty()) origin = prefix + u"." + origin;
  }
  field->SetOrigin(origin);
}

void TKyDataSetService::WriteFieldXMLAttributeType(TField* field, TFieldDesc* fieldDesc, const String& fieldAlias,
                                                   XmlTextWriter* xmlWriter) {
  TDataSetService::WriteFieldXMLAttributeType(field, fieldDesc, fieldAlias, xmlWriter);
  // The base has already written its attributes. A descriptor of another class, or a column
  // without a table name such as an expression, adds nothing.
  auto* desc = dynamic_cast<TNxFieldDesc*>(fieldDesc);
  if (desc && desc->GetTableInfo() && !desc->GetTableInfo()->GetTableName().empty())
    xmlWriter->WriteAttributeString(u"rs:basetable", desc->GetTableInfo()->GetTableName());
}

// ---------------------------------------------------------------------------------------------
// Answers to the dataset

bool TKyDataSetService::DetectCanModify() {
  if (FDataSet->GetReadOnly() || FDataSet->GetUniDirectional() || FDataSet->GetCloned()) return false;
  return FDataSet->GetLocalUpdate() || (FDataSet->GetCachedUpdates() && FDataSet->GetOnUpdateRecord()) ||
         FDataSet->GetUpdateObject();
}

bool TKyDataSetService::OpenNext() { throw Exception(SOperationNotSupported); }

String TKyDataSetService::GetDBKeyList(const String& tableName, const String& indexName) {
  std::unique_ptr<TNxMetaData> metaData(CreateMetaData());
  if (!metaData) return String();
  TSQLObjectInfo info;
  FDataSet->GetSQLInfo()->SplitObjectName(tableName, info);
  // A table name without a schema is looked up in the current schema, which is empty unless a
  // derived service supplies one.
  if (info.Schema.empty()) info.Schema = GetCurrentSchema();
  // One restriction per item: a name holding a line break stays inside its own item and is
  // refused before anything runs, instead of becoming further restrictions.
  TStringList restrictions;
  restrictions.Add(u"table_catalog=" + info.Catalog);
  restrictions.Add(u"table_schema=" + info.Schema);
  restrictions.Add(u"table_name=" + info.Name);
  restrictions.Add(u"index_name=" + indexName);
  restrictions.Add(u"unique=1");
  TNxMetaData::CheckRestrictionLines(&restrictions);

  String result;
  FDataSet->BeginConnection();
  // Locals are destroyed in reverse order, so the row helper goes first, then the connection is
  // released, and the metadata reader goes last. This also holds when a call below raises.
  auto end = Finally([this] { FDataSet->EndConnection(); });
  TKyTransaction* transaction = FDataSet->UsedTransaction();
  TData* data = metaData->GetMetaData(FDataSet->UsedConnection()->GetIConnection(),
                                      transaction ? transaction->GetITransaction() : nullptr, u"indexcolumns",
                                      &restrictions);
  const Integer indexNameNo = data->FieldByName(u"INDEX_NAME")->GetFieldNo();
  const Integer indexSchemaNo = data->FieldByName(u"INDEX_SCHEMA")->GetFieldNo();
  const Integer columnNameNo = data->FieldByName(u"COLUMN_NAME")->GetFieldNo();
  TDataHelper rows(data);
  rows.AllocBuffer();
  // Result holds the columns of the index named by indexName/indexSchema, in row order.
  String keptName, keptSchema;
  bool kept = false;
  while (rows.NextRecord()) {
    // A reader without schemas leaves INDEX_SCHEMA null.
    const String name = VarToStr(rows.GetFieldValue(indexNameNo));
    const String schema = VarToStr(rows.GetFieldValue(indexSchemaNo));
    // The first row of another index ends the loop, so the rows of one index must arrive together.
    // Rows (PK, ID), (PK, LINE), (UQ1, CODE) give "ID;LINE". The schema is compared too, because
    // two schemas may hold indexes of the same name.
    if (!result.empty() && kept && (name != keptName || schema != keptSchema)) break;
    if (!result.empty()) result += u";";
    result += rows.GetFieldValue(columnNameNo).AsString();
    keptName = name;
    keptSchema = schema;
    kept = true;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Key generator and identity

TNxFieldDesc* TKyDataSetService::GetIdentityField() const {
  TNxRecordSet* recordSet = FDataSet->GetIRecordSet();
  return recordSet ? recordSet->GetIdentityField() : nullptr;
}

TNxFieldDesc* TKyDataSetService::GetKeyGeneratorField() const {
  TNxRecordSet* recordSet = FDataSet->GetIRecordSet();
  return recordSet ? recordSet->GetKeyGeneratorField() : nullptr;
}

void TKyDataSetService::SetKeyGeneratorValue(const Variant& value) {
  TNxFieldDesc* keyField = GetKeyGeneratorField();
  // Does nothing when no key-generator field was detected or when the dataset has no field object
  // for it.
  if (TField* field = keyField ? FDataSet->GetField(keyField) : nullptr) field->SetNewValue(value);
}
