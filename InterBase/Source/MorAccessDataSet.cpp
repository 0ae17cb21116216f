// The edition's dataset base: construction, its connection and transactions, the binding of the
// engine record set and command, the statement facts, open and execute, the key generator, BLOB
// parameter data, primary-key lookups and the provider's default order.
#include <memory>

#include "MorAccess.h"
#include "MorConsts.h"
#include "PlFinally.h"
#include "PlSqlText.h"
#include "PlStrUtils.h"

// ---- Construction ----

TCustomMorDataSet::TCustomMorDataSet(TComponent* owner) : TCustomKyDataSet(owner) {
  // The core made options, rules and the internal command of its own classes; the edition's
  // take their place.
  delete FOptions;
  FOptions = CreateOptions();
  delete FDataTypeMap;
  FDataTypeMap = CreateDataTypeMap();
  delete FCommand;
  SetCommand(CreateCommand());
}

// Closed while the edition's parts are whole; the core's destructor reaches only its own.
TCustomMorDataSet::~TCustomMorDataSet() {
  Destroying();
  Close();
  UnPrepare();
}

TKyDataSetOptions* TCustomMorDataSet::CreateOptions() { return new TMorDataSetOptions(this); }

TKyDataSetMapRules* TCustomMorDataSet::CreateDataTypeMap() { return new TMorDataSetMapRules(this); }

TCustomKySQL* TCustomMorDataSet::CreateCommand() { return new TMorSQL(this); }

TDataSetServiceClass TCustomMorDataSet::GetDataSetServiceClass() const {
  return TDataSetServiceClass::Of<TMorDataSetService>();
}

// ---- Connection and transactions ----

TCustomKyDataSet* TMorConnection::CreateDataSet(TComponent* owner) {
  auto* dataSet = new TCustomMorDataSet(owner);
  dataSet->SetConnection(this);
  dataSet->SetTransaction(GetDefaultTransaction());
  return dataSet;
}

TCustomKyConnection* TCustomMorDataSet::UsedConnection() {
  if (FConnection || !UseDefConnection.load()) return FConnection;
  return DefConnection.load();
}

TMorTransaction* TCustomMorDataSet::GetTransaction() {
  if (FTransaction) return FTransaction->Is<TMorTransaction>() ? static_cast<TMorTransaction*>(FTransaction) : nullptr;
  TMorConnection* connection = GetConnection();
  return connection ? connection->GetDefaultTransaction() : nullptr;
}

void TCustomMorDataSet::SetTransaction(TKyTransaction* value) {
  TKyTransaction* inUse = GetTransaction();
  if (value != inUse && inUse && (GetActive() || GetPrepared())) Disconnect(true);
  TCustomKyDataSet::SetTransaction(value);
}

void TCustomMorDataSet::Notification(TComponent* component, TOperation operation) {
  // The transaction set here; asking GetTransaction would make the connection's internal one
  // while a form is being freed.
  if (operation == opRemove && component && component == FTransaction) SetTransaction(nullptr);
  TCustomKyDataSet::Notification(component, operation);
}

// ---- Engine objects ----

void TCustomMorDataSet::CreateIRecordSet() {
  TCustomKyDataSet::CreateIRecordSet();
  if (!FIRecordSet) SetIRecordSet(new TGDSRecordSet);
}

void TCustomMorDataSet::SetIRecordSet(TData* value) {
  TCustomKyDataSet::SetIRecordSet(value);
  FGDSRecordSet = dynamic_cast<TGDSRecordSet*>(FIRecordSet);
  FGDSCommand = FGDSRecordSet ? As<TGDSCommand>(FGDSRecordSet->GetCommand()) : nullptr;
  if (!FGDSRecordSet) return;
  GetOptions()->PushEditionTo(FGDSRecordSet);
  // A handler set before the command existed is bound now.
  SetOnGetBlobData(FOnGetBlobData);
}

void TCustomMorDataSet::SetDataSetService(TDataSetService* value) {
  TCustomKyDataSet::SetDataSetService(value);
  PushToService();
}

void TCustomMorDataSet::PushToService() {
  TKyDataSetService* service = KyDataSetService();
  if (!service) return;
  service->SetProp(piGeneratorMode, static_cast<Byte>(FGeneratorMode));
  service->SetProp(piGeneratorStep, FGeneratorStep);
  if (TKySQLGenerator* generator = service->GetSQLGenerator()) generator->SetKeySequence(FKeyGenerator);
}

// ---- Statement facts ----

namespace {

Variant CommandProp(TGDSCommand* command, Integer prop) {
  Variant value;
  if (command) command->GetProp(prop, value);
  return value;
}

}  // namespace

String TCustomMorDataSet::GetPlan() { return FGDSCommand ? CommandProp(FGDSCommand, piPlan).AsString() : String(); }

String TCustomMorDataSet::GetExplainPlan() {
  return FGDSCommand ? CommandProp(FGDSCommand, piExplainPlan).AsString() : String();
}

String TCustomMorDataSet::GetCursor() {
  if (!FGDSRecordSet) return String();
  Variant value;
  FGDSRecordSet->GetProp(piCursor, value);
  return value.AsString();
}

Integer TCustomMorDataSet::GetRowsFetched() const { return FGDSRecordSet ? FGDSRecordSet->GetRecordCount() : 0; }

Integer TCustomMorDataSet::GetRowsInserted() {
  return FGDSCommand ? CommandProp(FGDSCommand, piRowsInserted).AsInteger() : 0;
}

Integer TCustomMorDataSet::GetRowsUpdated() {
  return FGDSCommand ? CommandProp(FGDSCommand, piRowsUpdated).AsInteger() : 0;
}

Integer TCustomMorDataSet::GetRowsDeleted() {
  return FGDSCommand ? CommandProp(FGDSCommand, piRowsDeleted).AsInteger() : 0;
}

// ---- Open and execute ----

void TCustomMorDataSet::CheckCompressBlobs() {
  const TCompressBlobMode mode = FOptions->GetCompressBlobMode();
  if (!GetOptions()->GetCacheBlobs() && (mode == cbClient || mode == cbClientServer))
    throw Exception(SCompressNonCachedBlob);
}

void TCustomMorDataSet::InternalOpen() {
  CheckCompressBlobs();
  TCustomKyDataSet::InternalOpen();
}

void TCustomMorDataSet::InternalExecute(Integer iters, Integer offset) {
  CheckCompressBlobs();
  TCustomKyDataSet::InternalExecute(iters, offset);
  if (iters <= 1 && offset <= 0) return;
  FRowsAffected = CommandProp(FGDSCommand, piRowsAffected).AsInteger();
  FParamsProcessed = CommandProp(FGDSCommand, piParamsProcessed).AsInteger();
}

void TCustomMorDataSet::DoAfterExecute(bool result) {
  if (FOptions->FStrictUpdate || !FICommand) {
    TCustomKyDataSet::DoAfterExecute(result);
    return;
  }
  Variant saved;
  FICommand->GetProp(piQueryRowsAffected, saved);
  FICommand->SetProp(piQueryRowsAffected, false);
  auto restore = Finally([this, &saved] {
    if (FICommand) FICommand->SetProp(piQueryRowsAffected, saved);
  });
  TCustomKyDataSet::DoAfterExecute(result);
}

// ---- Key generator ----

void TCustomMorDataSet::SetKeyGenerator(const String& value) {
  FKeyGenerator = Trim(value);
  PushToService();
}

void TCustomMorDataSet::SetGeneratorMode(TGeneratorMode value) {
  FGeneratorMode = value;
  PushToService();
}

void TCustomMorDataSet::SetGeneratorStep(Integer value) {
  FGeneratorStep = value;
  PushToService();
}

// ---- BLOB parameter data ----

void TCustomMorDataSet::SetOnGetBlobData(TOnGetBlobData value) {
  FOnGetBlobData = value;
  if (!FGDSCommand) return;
  FGDSCommand->SetGetBlobData(FOnGetBlobData ? TGetBlobData::Bind(this, &TCustomMorDataSet::GetBlobData)
                                             : TGetBlobData());
}

void TCustomMorDataSet::GetBlobData(TParamDesc* paramDesc, Pointer& data, Word& size, TMorBlobMode& writeMode) {
  if (FOnGetBlobData) FOnGetBlobData(FindParam(paramDesc->GetName()), data, size, writeMode);
}

// ---- Keys and names ----

String TCustomMorDataSet::UnQuoteValue(const String& value) {
  String result = Trim(value);
  bool quoted = false;
  if (result.size() >= 2 && result.front() == u'"' && result.back() == u'"') {
    result = result.substr(1, result.size() - 2);
    quoted = true;
  }
  auto* connection = dynamic_cast<TMorConnection*>(UsedConnection());
  const Integer dialect = connection ? connection->GetSQLDialect() : 3;
  if (dialect == 1 || (dialect == 3 && !quoted)) result = UpperCase(result);
  return result;
}

String TCustomMorDataSet::QueryKeyFields(const String& tableName, TStrings* list) {
  std::unique_ptr<TStringList> ownList;
  if (!list) {
    ownList = std::make_unique<TStringList>();
    list = ownList.get();
  }
  BeginConnection(true);
  auto end = Finally([this] { EndConnection(); });
  auto* engine = As<TGDSConnection>(UsedConnection()->GetIConnection());
  auto* transaction = As<TGDSTransaction>(engine->GetInternalTransaction());
  const String name = UnQuoteValue(tableName);
  const String sql =
      u"SELECT S.RDB$FIELD_NAME, S.RDB$FIELD_POSITION FROM RDB$RELATION_CONSTRAINTS C "
      u"JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
      u"WHERE C.RDB$RELATION_NAME = " + QuotedStr(name) + u" AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
      u"ORDER BY S.RDB$FIELD_POSITION";
  String result;
  InTransaction(transaction, [&] {
    TGDSRecordSet recordSet;
    recordSet.SetConnection(engine);
    recordSet.SetTransaction(transaction);
    recordSet.SetProp(piFlatBuffers, false);
    recordSet.SetSQL(sql);
    recordSet.Open();
    auto close = Finally([&recordSet] { recordSet.Close(); });
    recordSet.FetchAll();
    recordSet.SetToBegin();
    Pointer rec = nullptr;
    recordSet.AllocRecBuf(rec);
    auto freeRec = Finally([&] { recordSet.FreeRecBuf(rec); });
    TFieldDesc* field = recordSet.GetFields()->GetItems(0);
    for (;;) {
      recordSet.GetNextRecord(rec);
      if (recordSet.GetEOF()) break;
      if (recordSet.GetNull(field, rec)) continue;
      Variant value;
      recordSet.GetFieldAsVariant(field, rec, value);
      const String column = Trim(value.AsString());
      list->Add(column);
      result += u" " + column;
    }
  });
  return result;
}

// ---- Provider support ----

TIndexDef* TCustomMorDataSet::PSGetDefaultOrder() {
  if (FKeyFields.empty()) return TCustomKyDataSet::PSGetDefaultOrder();
  if (Trim(GetIndexFieldNames()).empty()) return GetIndexForOrderBy(GetFinalSQL(), this);
  if (!GetActive()) Open();
  if (FIRecordSet->GetIndexFieldCount() == 0) return nullptr;
  String fields, descFields;
  for (Integer i = 0; i < FIRecordSet->GetIndexFieldCount(); ++i) {
    TSortColumn* column = FIRecordSet->GetIndexField(i);
    const String name = column->FieldDesc->GetName();
    fields += (fields.empty() ? u"" : u";") + name;
    if (column->DescendingOrder) descFields += (descFields.empty() ? u"" : u";") + name;
  }
  auto* index = new TIndexDef(nullptr);
  index->SetFields(fields);
  index->SetDescFields(descFields);
  return index;
}
