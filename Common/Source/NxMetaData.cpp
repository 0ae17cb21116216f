// The metadata reader of the engine interface: kinds, layouts, restrictions and the helpers
// of the editions' readers.
#include "NxMetaData.h"

#include <algorithm>
#include <memory>

#include "KyConsts.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

constexpr Integer NoLength = -1;

// The kinds of the core, as the kinds list spells them.
const char16_t* const CoreKinds[] = {u"MetaDataKinds", u"Restrictions",        u"Tables",  u"Columns",
                                     u"Procedures",    u"ProcedureParameters", u"Indexes", u"IndexColumns",
                                     u"Constraints",   u"ConstraintColumns"};

struct TKindRestrictions {
  const char16_t* Kind;  // lower case
  std::vector<const char16_t*> Names;
};

const std::vector<TKindRestrictions>& CoreRestrictions() {
  static const std::vector<TKindRestrictions> table = {
      {u"restrictions", {u"METADATA_NAME"}},
      {u"tables", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"TABLE_TYPE"}},
      {u"columns", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"COLUMN_NAME"}},
      {u"procedures", {u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME", u"PROCEDURE_TYPE"}},
      {u"procedureparameters", {u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME", u"PARAMETER_NAME"}},
      {u"indexes", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"INDEX_NAME"}},
      {u"indexcolumns", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"INDEX_NAME"}},
      {u"constraints", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"CONSTRAINT_NAME", u"CONSTRAINT_TYPE"}},
      {u"constraintcolumns", {u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME", u"CONSTRAINT_NAME", u"COLUMN_NAME"}},
  };
  return table;
}

// The comparison operators a restriction condition may use.
bool IsComparisonOperator(const String& op) {
  static const char16_t* const operators[] = {u"=", u"<>", u"<", u"<=", u">", u">=", u"LIKE"};
  return std::any_of(std::begin(operators), std::end(operators),
                     [&](const char16_t* known) { return SameText(op, known); });
}

// The parts of a comma list, trimmed.
std::vector<String> SplitCommaList(const String& text) {
  std::vector<String> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(u',', start);
    parts.push_back(Trim(text.substr(start, comma == String::npos ? String::npos : comma - start)));
    if (comma == String::npos) return parts;
    start = comma + 1;
  }
}

[[noreturn]] void UnsupportedKind() { throw Exception(SUnsupportedMetaDataKind); }

String RestrictionValue(TStrings* restrictions, const String& name) {
  return restrictions ? Trim(restrictions->GetValues(name)) : String();
}

}  // namespace

// ---- TDataHelper ----

TDataHelper::~TDataHelper() { FreeBuffer(); }

void TDataHelper::ReleasePendingFields() {
  if (FPendingComplexFields) FData->FreeComplexFields(FRecBuf, true);
  FPendingComplexFields = false;
}

void TDataHelper::AllocBuffer() {
  FreeBuffer();
  FData->AllocRecBuf(FRecBuf);
}

void TDataHelper::FreeBuffer() {
  if (!FRecBuf) return;
  ReleasePendingFields();
  FData->FreeRecBuf(FRecBuf);
  FRecBuf = nullptr;
}

void TDataHelper::InitRecord() {
  ReleasePendingFields();
  FData->InitRecord(FRecBuf);
  if (FData->GetHasComplexFields()) {
    FData->CreateComplexFields(FRecBuf, true);
    FPendingComplexFields = true;
  }
}

// The appended record owns the complex values the buffer held.
void TDataHelper::AppendRecord() {
  FData->AppendRecord(FRecBuf);
  FPendingComplexFields = false;
}

bool TDataHelper::NextRecord() {
  ReleasePendingFields();
  FData->GetNextRecord(FRecBuf);
  return !FData->GetEOF();
}

Variant TDataHelper::GetFieldValue(Integer fieldNo) {
  Variant value;
  FData->GetFieldAsVariant(FData->GetFields()->GetItems(fieldNo - 1), FRecBuf, value);
  return value;
}

void TDataHelper::SetFieldValue(Integer fieldNo, const Variant& value) {
  FData->PutFieldAsVariant(FData->GetFields()->GetItems(fieldNo - 1), FRecBuf, value);
}

// ---- TNxMetaData: life ----

TNxMetaData::TNxMetaData() : FMemData(new TMemData), FMemDataHelper(new TDataHelper(FMemData)) {
  FMemData->SetAutoInitFields(false);
}

TNxMetaData::~TNxMetaData() {
  delete FMemDataHelper;
  delete FRecordSetHelper;
  delete FRecordSet;
  delete FMemData;
}

TNxRecordSet* TNxMetaData::GetRecordSet() {
  if (FRecordSet) return FRecordSet;
  std::unique_ptr<TNxRecordSet> recordSet(CreateRecordSet());
  recordSet->GetDataTypeMap()->SetEnabled(false);
  recordSet->SetProp(piFetchAll, true);
  recordSet->SetProp(piFlatBuffers, false);
  FRecordSetHelper = new TDataHelper(recordSet.get());
  FRecordSet = recordSet.release();
  return FRecordSet;
}

TDataHelper* TNxMetaData::GetRecordSetHelper() {
  GetRecordSet();
  return FRecordSetHelper;
}

// A line of restrictions that holds a line break would come back as further lines once the
// list goes through its text form.
void TNxMetaData::CheckRestrictionLines(TStrings* restrictions) {
  if (!restrictions) return;
  for (Integer i = 0; i < restrictions->GetCount(); ++i) {
    const String line = restrictions->GetStrings(i);
    if (line.find_first_of(u"\r\n") != String::npos)
      throw Exception(Format(SRestrictionLineBreak, {restrictions->GetKeyNames(i)}));
  }
}

TData* TNxMetaData::GetMetaData(TNxConnection* connection, TNxTransaction* transaction, const String& kind,
                                TStrings* restrictions) {
  CheckRestrictionLines(restrictions);
  TNxRecordSet* recordSet = GetRecordSet();
  FMemDataHelper->FreeBuffer();
  FRecordSetHelper->FreeBuffer();
  FMemData->Close();
  recordSet->Close();
  recordSet->SetConnection(connection);
  recordSet->SetTransaction(transaction);
  return InternalGetMetaData(LowerCase(Trim(kind)), restrictions);
}

TData* TNxMetaData::InternalGetMetaData(const String& kind, TStrings* restrictions) {
  using TReader = TData* (TNxMetaData::*)(TStrings*);
  static const std::pair<const char16_t*, TReader> readers[] = {
      {u"restrictions", &TNxMetaData::GetRestrictions},
      {u"tables", &TNxMetaData::GetTables},
      {u"columns", &TNxMetaData::GetColumns},
      {u"procedures", &TNxMetaData::GetProcedures},
      {u"procedureparameters", &TNxMetaData::GetProcedureParameters},
      {u"indexes", &TNxMetaData::GetIndexes},
      {u"indexcolumns", &TNxMetaData::GetIndexColumns},
      {u"constraints", &TNxMetaData::GetConstraints},
      {u"constraintcolumns", &TNxMetaData::GetConstraintColumns},
      {u"databases", &TNxMetaData::GetDatabases},
      {u"datatypes", &TNxMetaData::GetDataTypes},
      {u"users", &TNxMetaData::GetUsers},
      {u"roles", &TNxMetaData::GetRoles},
      {u"userdefinedtypes", &TNxMetaData::GetUDTs},
      {u"packages", &TNxMetaData::GetPackages},
  };
  if (kind.empty() || kind == u"metadatakinds") return GetMetaDataKinds();
  for (const auto& [name, reader] : readers)
    if (kind == name) return (this->*reader)(restrictions);
  UnsupportedKind();
}

// ---- Kinds and restrictions ----

void TNxMetaData::InternalGetMetaDataKindsList(TStringList* list) {
  list->Clear();
  for (const char16_t* kind : CoreKinds) list->Add(kind);
  list->Sort();
}

void TNxMetaData::InternalGetRestrictionsList(TStrings* list, const String& kind) {
  list->Clear();
  for (const TKindRestrictions& entry : CoreRestrictions()) {
    if (kind != entry.Kind) continue;
    for (const char16_t* name : entry.Names) list->Add(name);
  }
}

void TNxMetaData::GetMetaDataKindsList(TStrings* list) {
  TStringList kinds;
  InternalGetMetaDataKindsList(&kinds);
  list->Assign(&kinds);
}

void TNxMetaData::GetRestrictionsList(TStrings* list, const String& kind) {
  TStringList names;
  InternalGetRestrictionsList(&names, LowerCase(Trim(kind)));
  list->Assign(&names);
}

TData* TNxMetaData::FillRows(const std::vector<std::vector<String>>& rows) {
  FMemData->Open();
  FMemDataHelper->AllocBuffer();
  for (const std::vector<String>& row : rows) {
    FMemDataHelper->InitRecord();
    for (std::size_t i = 0; i < row.size(); ++i) FMemDataHelper->SetFieldValue(Integer(i) + 1, row[i]);
    FMemDataHelper->AppendRecord();
  }
  FMemData->SetToBegin();
  return FMemData;
}

TData* TNxMetaData::GetMetaDataKinds() {
  TStringList kinds;
  GetMetaDataKindsList(&kinds);
  CreateMetaDataKindsFields();
  std::vector<std::vector<String>> rows;
  for (Integer i = 0; i < kinds.GetCount(); ++i) rows.push_back({kinds.GetStrings(i)});
  return FillRows(rows);
}

TData* TNxMetaData::GetRestrictions(TStrings* restrictions) {
  String kind = RestrictionValue(restrictions, u"METADATA_NAME");
  if (kind.empty()) kind = RestrictionValue(restrictions, u"METAINFO_NAME");
  kind = LowerCase(kind);
  CreateRestrictionsFields();
  std::vector<std::vector<String>> rows;
  TStringList names;
  auto addKind = [&](const String& spelled) {
    InternalGetRestrictionsList(&names, LowerCase(spelled));
    for (Integer i = 0; i < names.GetCount(); ++i) rows.push_back({spelled, names.GetStrings(i)});
  };
  if (!kind.empty()) {
    addKind(kind);
  } else {
    TStringList kinds;
    GetMetaDataKindsList(&kinds);
    for (Integer i = 0; i < kinds.GetCount(); ++i) addKind(kinds.GetStrings(i));
  }
  return FillRows(rows);
}

// ---- Layouts ----

// A new layout starts from a closed, empty result; the cursor's buffer belongs to the old one.
void TNxMetaData::CreateLayout(const std::vector<TColumnSpec>& columns) {
  FMemDataHelper->FreeBuffer();
  FMemData->Close();
  FMemData->ClearFields();
  for (const TColumnSpec& column : columns) AddField(column.Name, column.DataType, column.Length);
  FMemData->InitFields();
}

namespace {

using TLayout = std::vector<TNxMetaData::TColumnSpec>;

TLayout operator+(TLayout a, const TLayout& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TLayout Names(std::initializer_list<const char16_t*> names) {
  TLayout layout;
  for (const char16_t* name : names) layout.push_back({name, dtString, 100});
  return layout;
}

TNxMetaData::TColumnSpec Str(const char16_t* name, Integer length) { return {name, dtString, length}; }
TNxMetaData::TColumnSpec Int(const char16_t* name) { return {name, dtInt32, NoLength}; }

const TLayout& TableNames() {
  static const TLayout layout = Names({u"TABLE_CATALOG", u"TABLE_SCHEMA", u"TABLE_NAME"});
  return layout;
}

const TLayout& IndexNames() {
  static const TLayout layout = TableNames() + Names({u"INDEX_CATALOG", u"INDEX_SCHEMA", u"INDEX_NAME"});
  return layout;
}

const TLayout& ProcedureNames() {
  static const TLayout layout = Names({u"PROCEDURE_CATALOG", u"PROCEDURE_SCHEMA", u"PROCEDURE_NAME"});
  return layout;
}

}  // namespace

void TNxMetaData::CreateMetaDataKindsFields() { CreateLayout({Str(u"METADATA_NAME", 50)}); }

void TNxMetaData::CreateRestrictionsFields() {
  CreateLayout({Str(u"METADATA_NAME", 50), Str(u"RESTRICTION_NAME", 50)});
}

void TNxMetaData::CreateTablesFields() { CreateLayout(TableNames() + TLayout{Str(u"TABLE_TYPE", 50)}); }

void TNxMetaData::CreateColumnsFields() {
  CreateLayout(TableNames() + Names({u"COLUMN_NAME"}) +
               TLayout{Int(u"POSITION"), Str(u"DATA_TYPE", 50), Int(u"DATA_LENGTH"), Int(u"DATA_PRECISION"),
                       Int(u"DATA_SCALE"), Int(u"NULLABLE"), {u"DEFAULT_VALUE", dtMemo, NoLength}});
}

void TNxMetaData::CreateProceduresFields() { CreateLayout(ProcedureNames() + TLayout{Str(u"PROCEDURE_TYPE", 50)}); }

void TNxMetaData::CreateProcedureParametersFields() {
  CreateLayout(ProcedureNames() + Names({u"PARAMETER_NAME"}) +
               TLayout{Int(u"POSITION"), Str(u"DIRECTION", 10), Str(u"DATA_TYPE", 50), Int(u"DATA_LENGTH"),
                       Int(u"DATA_PRECISION"), Int(u"DATA_SCALE")});
}

void TNxMetaData::CreateIndexesFields() { CreateLayout(IndexNames() + TLayout{Int(u"UNIQUE")}); }

void TNxMetaData::CreateIndexColumnsFields() {
  CreateLayout(IndexNames() + Names({u"COLUMN_NAME"}) + TLayout{Int(u"COLUMN_POSITION"), Str(u"SORT_ORDER", 4)});
}

void TNxMetaData::CreateConstraintsFields() {
  CreateLayout(TableNames() + Names({u"CONSTRAINT_NAME", u"CONSTRAINT_TYPE", u"INDEX_CATALOG", u"INDEX_SCHEMA",
                                     u"INDEX_NAME"}));
}

void TNxMetaData::CreateConstraintColumnsFields() {
  CreateLayout(TableNames() + Names({u"CONSTRAINT_NAME", u"COLUMN_NAME"}) + TLayout{Int(u"COLUMN_POSITION")});
}

void TNxMetaData::CreateDatabasesFields() { CreateLayout(Names({u"DATABASE_NAME"})); }

TData* TNxMetaData::GetConstraintColumns(TStrings*) { UnsupportedKind(); }
TData* TNxMetaData::GetDatabases(TStrings*) { UnsupportedKind(); }
TData* TNxMetaData::GetDataTypes(TStrings*) { UnsupportedKind(); }
TData* TNxMetaData::GetUsers(TStrings*) { UnsupportedKind(); }
TData* TNxMetaData::GetRoles(TStrings*) { UnsupportedKind(); }
TData* TNxMetaData::GetUDTs(TStrings*) { UnsupportedKind(); }
TData* TNxMetaData::GetPackages(TStrings*) { UnsupportedKind(); }

// ---- Helpers of the editions ----

// The record store's slot size, so that a value written at the field's length (after the
// store's value-length word) stays inside its slot.
void TNxMetaData::AddField(const String& name, Word dataType, Integer length) {
  PL_ASSERT_MSG(length <= 0xFFFF, "a result column's length fits the descriptor");
  auto* field = new TFieldDesc(GetRecordSet()->GetDataClass());
  field->SetName(name);
  field->SetActualName(name);
  field->SetDataType(dataType);
  field->SetSize(FMemData->GetBufferSize(dataType, std::max(length, 0)));
  if (length > 0) field->SetLength(Word(length));
  field->SetFieldNo(Word(FMemData->GetFields()->GetCount() + 1));
  FMemData->GetFields()->Add(field);
}

void TNxMetaData::CopyRecord(const std::vector<Integer>& sourceFields, const std::vector<Integer>& destFields) {
  PL_ASSERT_MSG(sourceFields.size() == destFields.size(), "each copied column has a destination");
  TDataHelper* source = GetRecordSetHelper();
  for (std::size_t i = 0; i < sourceFields.size(); ++i)
    FMemDataHelper->SetFieldValue(destFields[i], source->GetFieldValue(sourceFields[i]));
}

std::vector<bool> TNxMetaData::ParseTypes(const String& objectTypes, const std::vector<String>& allTypes) {
  std::vector<bool> result(allTypes.size(), objectTypes.empty());
  if (objectTypes.empty()) return result;
  for (const String& part : SplitCommaList(objectTypes)) {
    const String type = UpperCase(part);
    for (std::size_t i = 0; i < allTypes.size(); ++i) {
      if (UpperCase(allTypes[i]) != type) continue;
      result[i] = true;
      break;
    }
  }
  return result;
}

void TNxMetaData::ParseTypes(const String& objectTypes, TStringList* typesList) {
  typesList->Clear();
  typesList->SetSorted(true);
  typesList->SetDuplicates(dupIgnore);
  for (const String& part : SplitCommaList(objectTypes))
    if (!part.empty()) typesList->Add(UpperCase(part));
  if (typesList->GetCount() == 0) typesList->Add(String());
}

void TNxMetaData::AddWhere(String& whereClause, const String& name, const String& value, bool addEmpty) {
  if (value.empty() && !addEmpty) return;
  TSQLInfo* sqlInfo = GetRecordSet()->GetCommand()->GetSQLInfo();
  const String normalized = sqlInfo->NormalizeName(value, false, true);
  if (normalized.empty() && !addEmpty) return;
  if (!IsComparisonOperator(FOperator)) throw Exception(Format(SInvalidWhereOperator, {FOperator}));
  const String column = sqlInfo->NormalizeName(Trim(name), false, false);
  PL_ASSERT_MSG(!column.empty(), "a condition names its column");
  if (!whereClause.empty()) whereClause += u" AND ";
  if (!value.empty()) {
    whereClause += column + u" " + FOperator + u" " + TSQLInfo::ToStringConst(normalized);
  } else {
    whereClause += column + u" IS NULL";
  }
}
