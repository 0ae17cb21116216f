// The edition's dataset service: generator settings, defaults from the system tables, the record
// count, DB_KEY columns, number ranges and key lists; and the edition's field type map.
#include <algorithm>

#include "KyMetaData.h"
#include "MorClasses.h"
#include "MorServices.h"
#include "PlFinally.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

// Inside a constructor these calls reach this class's own versions, even if a descendant overrides
// them. A descendant that needs its own generator or updater must set it in its own constructor.
TCustomMorDataSetService::TCustomMorDataSetService(TMemDataSet* dataSet) : TKyDataSetService(dataSet) {
  CreateSQLGenerator();
  CreateDataSetUpdater();
}

void TCustomMorDataSetService::CreateDataSetUpdater() { SetDataSetUpdater(new TCustomMorDataSetUpdater(this)); }

// Keeps a second, typed pointer beside the base's. It becomes null when the updater is not a
// TCustomMorDataSetUpdater, so the methods below test FMorUpdater before they run a query through
// it.
void TCustomMorDataSetService::SetDataSetUpdater(TDataSetUpdater* value) {
  TKyDataSetService::SetDataSetUpdater(value);
  FMorUpdater = dynamic_cast<TCustomMorDataSetUpdater*>(value);
}

void TCustomMorDataSetService::CreateSQLGenerator() {
  SetSQLGenerator(new TCustomMorSQLGenerator(TSQLGeneratorServiceClass::Of<TKySQLGeneratorService>()));
}

void TCustomMorDataSetService::SetSQLGenerator(TKySQLGenerator* value) {
  // Cleared before the base call, so that the typed pointer does not name the previous generator
  // while the base replaces it. It is set again only if the new one is of this edition.
  FMorSQLGenerator = nullptr;
  TKyDataSetService::SetSQLGenerator(value);
  FMorSQLGenerator = dynamic_cast<TCustomMorSQLGenerator*>(value);
}

bool TCustomMorDataSetService::SetProp(Integer prop, const Variant& value) {
  switch (prop) {
    case piGeneratorMode:
      // With a generator of another class the value is dropped, yet the property still counts as
      // handled and does not go on to the base.
      if (FMorSQLGenerator) FMorSQLGenerator->SetGeneratorMode(static_cast<TGeneratorMode>(value.AsInteger()));
      return true;
    case piGeneratorStep:
      if (FMorSQLGenerator) FMorSQLGenerator->SetGeneratorStep(value.AsInteger());
      return true;
    case piAutoCommit: FDataSet->SetAutoCommit(value.AsBoolean()); return true;
    default: return TKyDataSetService::SetProp(prop, value);
  }
}

bool TCustomMorDataSetService::IsDMLRefresh() const { return FDataSet->GetDMLRefresh(); }

bool TCustomMorDataSetService::IsAutoCommit() const { return FDataSet->GetAutoCommit(); }

// ---- Default values ----

String TCustomMorDataSetService::DefaultExpression(TField* field, const String& source) const {
  // Cuts the seven characters of the leading word DEFAULT: "DEFAULT 'abc'" gives "'abc'" and
  // "default 0" gives "0". The min keeps the start within the text, because substr throws when it
  // begins past the end.
  String text = Trim(Trim(source).substr(std::min<std::size_t>(7, Trim(source).size())));
  const bool quoted = text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'';
  if (DefaultExpressionOldBehavior) {
    if (quoted) text = text.substr(1, text.size() - 2);
    const Char separator = FormatSettings.DecimalSeparator;
    // A numeric default is written with a dot in the catalog. With a comma as the local separator,
    // 1.5 becomes 1,5.
    if (field->Is<TNumericField>() && separator != u'.')
      if (const std::size_t dot = text.find(u'.'); dot != String::npos) text[dot] = separator;
    return text.empty() ? String(u"FENWA_EMPTY_STRING") : text;
  }
  const TFieldType type = field->GetDataType();
  const bool dateTime = type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
  Variant known;
  // A quoted date or time default loses its quotes only if the updater can evaluate the inner
  // text. The value left in "known" is not used, just the yes or no. Other defaults keep their
  // quotes and are returned as the server stores them.
  if (dateTime && quoted && FMorUpdater &&
      FMorUpdater->GetDefaultExpressionValue(text.substr(1, text.size() - 2), known))
    return text.substr(1, text.size() - 2);
  return text;
}

// Reads the defaults of the updating table's columns from the system tables and sets them on the
// matching fields. Without a recordset, an updating table or this edition's updater it leaves the
// fields as they are.
void TCustomMorDataSetService::FillFieldsDefaultValues() {
  TNxRecordSet* recordSet = FDataSet->GetIRecordSet();
  TNxTableInfo* table = recordSet ? recordSet->GetUpdatingTableInfo() : nullptr;
  if (!table || !FMorUpdater) return;
  // The name is compared with the catalog as a string literal, so it is first brought to
  // normalized form, and below its apostrophes are doubled to keep the literal whole.
  const String relation = MorSQLInfo->NormalizeName(table->GetTableName(), false, true);
  const String sql =
      u"SELECT Rel.RDB$FIELD_NAME, Rel.RDB$DEFAULT_SOURCE, Fld.RDB$DEFAULT_SOURCE FROM RDB$RELATION_FIELDS Rel "
      u"JOIN RDB$FIELDS Fld ON (Rel.RDB$FIELD_SOURCE = Fld.RDB$FIELD_NAME) WHERE (Rel.RDB$RELATION_NAME = '" +
      StringReplace(relation, u"'", u"''", {rfReplaceAll}) +
      u"' ) AND (  (NOT Rel.RDB$DEFAULT_SOURCE IS NULL) OR (NOT Fld.RDB$DEFAULT_SOURCE IS NULL))";
  // Has to precede GetUpdateQuery, since the query fetched next is the one prepared for this
  // statement type. The updater owns that query, so it is closed here but not deleted.
  FMorUpdater->CheckUpdateQuery(stCustom);
  auto* query = As<TCustomKyDataSet>(FMorUpdater->GetUpdateQuery());
  query->GetSQL()->SetText(sql);
  FDataSet->BeginConnection();
  // Created only after BeginConnection has succeeded, so each EndConnection has its counterpart.
  // It also runs when Open or the loop throws, and closes the query while the connection is still
  // held.
  auto end = Finally([this, query] {
    query->Close();
    FDataSet->EndConnection();
  });
  FMorUpdater->WithNotices(sql, query->GetParams(), u"Get Default Values", [query] { query->Open(); });
  for (; !query->GetEof(); query->Next()) {
    // System name columns can come back padded with blanks, so the name is trimmed before the
    // lookup. Table columns that the dataset did not select have no field and are skipped.
    TFieldDesc* desc = recordSet->FindField(Trim(query->GetFields()->GetFields(0)->GetAsString()));
    TField* field = desc ? FDataSet->GetField(desc) : nullptr;
    if (!field) continue;
    TField* column = query->GetFields()->GetFields(1);
    TField* domain = query->GetFields()->GetFields(2);
    // A default declared on the column wins over that of its domain: with 5 on the column and 0 on
    // the domain, the field gets 5.
    TField* source = !column->GetIsNull() ? column : domain;
    if (source->GetIsNull()) continue;
    field->SetDefaultExpression(DefaultExpression(field, source->GetAsString()));
  }
}

// ---- Record count ----

Integer TCustomMorDataSetService::GetRecCount() {
  // A record count statement given by the user has priority; blank text counts as none, and the
  // generator then builds one. If that is empty too, the result is 0 without a server call.
  TStrings* own = FDataSet->GetUpdateSQL(stRecCount);
  String sql = own ? Trim(own->GetText()) : String();
  if (sql.empty()) sql = FSQLGenerator->GenerateRecCountSQL(false);
  if (sql.empty() || !FMorUpdater) return 0;
  FMorUpdater->CheckUpdateQuery(stQuery);
  auto* query = As<TCustomKyDataSet>(FMorUpdater->GetUpdateQuery());
  query->GetSQL()->SetText(sql);
  TKyParams* mine = FDataSet->GetParams();
  TKyParams* theirs = query->GetParams();
  for (Integer i = 0; i < theirs->GetCount() && i < mine->GetCount(); ++i) {
    TKyParam* param = theirs->GetItems(i);
    const String name = param->GetName();
    // Values are matched by name, because the count statement may hold fewer parameters or another
    // order than the dataset's. Where the dataset's parameter at this position has no name,
    // position decides. The name is put back afterwards, as Assign may have replaced it.
    param->Assign(mine->GetItems(i)->GetName().empty() ? mine->GetItems(i) : FDataSet->ParamByName(name));
    param->SetName(name);
  }
  FDataSet->BeginConnection();
  auto end = Finally([this, query] {
    query->Close();
    FDataSet->EndConnection();
  });
  Integer count = 0;
  FMorUpdater->WithNotices(query->GetSQL()->GetText(), theirs, u"Get RecordCount", [query, &count] {
    query->Open();
    count = query->GetFields()->GetFields(0)->GetAsInteger();
  });
  return count;
}

// ---- Fields ----

std::vector<TField*> TCustomMorDataSetService::DetectHiddenFields() {
  std::vector<TField*> hidden;
  TNxRecordSet* recordSet = FDataSet->GetIRecordSet();
  if (!recordSet) return hidden;
  TFieldDescs* descs = recordSet->GetFields();
  for (Integer i = 0; i < descs->GetCount(); ++i)
    if (TFieldDesc* desc = descs->GetItems(i); desc->GetSubDataType() == DbKeySubDataType)
      if (TField* field = FDataSet->GetField(desc)) hidden.push_back(field);
  return hidden;
}

// Widens the base's answer: a dataset that is neither read-only nor unidirectional can also be
// modified when it has its own insert, update or delete statement, or when the flag for modifiable
// fields is set. One such statement is enough.
bool TCustomMorDataSetService::DetectCanModify() {
  if (TKyDataSetService::DetectCanModify()) return true;
  if (FDataSet->GetReadOnly() || FDataSet->GetUniDirectional()) return false;
  for (TStatementType type : {stInsert, stUpdate, stDelete})
    if (TStrings* sql = FDataSet->GetUpdateSQL(type); sql && sql->GetCount() > 0) return true;
  return FIsAnyFieldCanBeModified;
}

bool TCustomMorDataSetService::DetectCanDelete() {
  return TKyDataSetService::DetectCanDelete() || !(FDataSet->GetReadOnly() || FDataSet->GetUniDirectional());
}

void TCustomMorDataSetService::ResetTableKeyFields() {
  // A key set to RDB$DB_KEY, in whatever letter case, is the row's own key and no declared table
  // column, so the base's reset is held back to keep it.
  if (UpperCase(FDataSet->GetKeyFields()) != u"RDB$DB_KEY") TKyDataSetService::ResetTableKeyFields();
}

namespace {

// Int64 holds powers up to 10^18. The callers here pass at most 14 and 4; an exponent of 0 or less
// gives 1.
Int64 PowerOf10(Integer exponent) {
  Int64 result = 1;
  for (Integer i = 0; i < exponent; ++i) result *= 10;
  return result;
}

}  // namespace

// The casts are tried in order and the first that fits decides, so a more specific class has to
// stand before its ancestor. A TIntegerField whose data type is not ftInteger passes its branch
// and does not get the 32-bit range.
void TCustomMorDataSetService::SetNumberRange(TFieldDef* fieldDef) {
  TField* field = FDataSet->FindField(fieldDef->GetName());
  if (!field) return;
  if (auto* smallint = dynamic_cast<TSmallintField*>(field)) {
    smallint->SetMinValue(-32768);
    smallint->SetMaxValue(32767);
  } else if (auto* integer = dynamic_cast<TIntegerField*>(field); integer && field->GetDataType() == ftInteger) {
    integer->SetMinValue(INT32_MIN);
    integer->SetMaxValue(INT32_MAX);
  } else if (auto* large = dynamic_cast<TLargeintField*>(field)) {
    large->SetMinValue(INT64_MIN);
    large->SetMaxValue(INT64_MAX);
  } else if (auto* floating = dynamic_cast<TFloatField*>(field)) {
    floating->SetMinValue(-1.7e308);
    floating->SetMaxValue(1.7e308);
  } else if (auto* bcd = dynamic_cast<TBCDField*>(field)) {
    TFieldDesc* desc = FDataSet->GetFieldDesc(field);
    if (!desc) return;
    const Integer scale = std::clamp<Integer>(desc->GetScale(), 0, 4);
    // The limit of 14 keeps the product below within Int64: 10^14 times 10,000 is 10^18. For
    // length 9 and scale 2, digits is 7 and the raw value is 10^11 - 100, which is 9999999.99.
    const Integer digits = std::clamp<Integer>(desc->GetLength() - desc->GetScale(), 0, 14);
    // 10^digits less one unit of the last decimal, in the currency's ten-thousandths.
    const Currency max = Currency::FromRaw(PowerOf10(digits) * Currency::Scale - PowerOf10(4 - scale));
    bcd->SetMaxValue(max);
    bcd->SetMinValue(-max);
  } else if (auto* fmtBcd = dynamic_cast<TFMTBCDField*>(field)) {
    TFieldDesc* desc = FDataSet->GetFieldDesc(field);
    if (!desc) return;
    // 10^(precision - scale) less one unit of the last decimal: nines on both sides.
    const Integer scale = std::max<Integer>(desc->GetScale(), 0);
    // Built as text because the precision may exceed what Int64 or a double can hold. Length 18
    // and scale 4 give fourteen nines, the separator and four nines; length 2 and scale 2 give
    // 0.99 with its leading zero.
    const Integer digits = std::max<Integer>(desc->GetLength() - scale, 0);
    String max = digits > 0 ? StringOfChar(u'9', digits) : String(u"0");
    if (scale > 0) max += String(1, FormatSettings.DecimalSeparator) + StringOfChar(u'9', scale);
    fmtBcd->SetMaxValue(max);
    fmtBcd->SetMinValue(u"-" + max);
  }
}

// ---- Key lists ----

TNxMetaData* TCustomMorDataSetService::CreateMetaData() {
  TCustomKyConnection* connection = FDataSet->UsedConnection();
  return connection ? connection->GetIMetaDataClass().Create() : nullptr;
}

// Looks up the index of the table's primary key and hands it to the base in place of indexName.
// The caller's index is used only when the metadata query returns no primary key.
String TCustomMorDataSetService::GetDBKeyList(const String& tableName, const String& indexName) {
  FDataSet->BeginConnection();
  // Declared before metaData, so it is destroyed after it: the metadata query is gone before the
  // connection is released, also on an exception.
  auto end = Finally([this] { FDataSet->EndConnection(); });
  TSQLObjectInfo info;
  MorSQLInfo->SplitObjectName(tableName, info);
  if (info.Schema.empty()) info.Schema = GetCurrentSchema();
  TKyMetaData metaData(nullptr);
  metaData.SetConnection(FDataSet->UsedConnection());
  metaData.SetTransaction(FDataSet->UsedTransaction());
  metaData.SetMetaDataKind(u"constraints");
  TStrings* restrictions = metaData.GetRestrictions();
  restrictions->Add(u"table_catalog=" + info.Catalog);
  restrictions->Add(u"table_schema=" + info.Schema);
  restrictions->Add(u"table_name=" + info.Name);
  restrictions->Add(u"constraint_type=primary key");
  metaData.Open();
  String index = indexName;
  if (!metaData.GetEof()) index = metaData.FieldByName(u"INDEX_NAME")->GetAsString();
  metaData.Close();
  return TKyDataSetService::GetDBKeyList(tableName, index);
}

namespace {

// The name a written identifier stands for on the server: a quoted one (dialect 3) as it stands
// between its quotes, a doubled quote as one; a plain one (ASCII letters, digits, "_" and "$",
// from a letter) in upper case. Empty for anything else: a qualified name, blanks, a quoted
// name in dialects 1 and 2 (a string there).
String ServerIdentifier(const String& written, Integer dialect) {
  // Examples in dialect 3: Orders gives ORDERS, "Orders" gives Orders, "a""b" gives a"b, and
  // dbo.Orders gives an empty string because of the dot.
  const std::size_t size = written.size();
  String name;
  if (size >= 3 && written.front() == u'"' && written.back() == u'"') {
    if (dialect != 3) return String();
    for (std::size_t i = 1; i + 1 < size; ++i) {
      if (written[i] == u'"') {
        // The bound keeps the closing quote from being taken as the second half of a pair: in "a""
        // the inner quote stands alone, so the text is refused.
        if (i + 2 >= size || written[i + 1] != u'"') return String();
        ++i;
      }
      name += written[i];
    }
    return TrimRight(name);
  }
  auto letter = [](Char ch) { return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z'); };
  if (size == 0 || !letter(written.front())) return String();
  for (Char ch : written) {
    if (letter(ch))
      name += ch >= u'a' ? Char(ch - u'a' + u'A') : ch;
    else if ((ch >= u'0' && ch <= u'9') || ch == u'_' || ch == u'$')
      name += ch;
    else
      return String();
  }
  return name;
}

}  // namespace

// Tells whether the condition's columns are exactly one of the row keys the engine reports for the
// table. Every doubt, such as no open connection, no columns or a name that cannot be resolved,
// gives false.
bool TCustomMorDataSetService::ConditionIsRowKey(const TWriteCondition& condition) {
  TCustomKyConnection* connection = FDataSet->UsedConnection();
  auto* engine = connection ? dynamic_cast<TGDSConnection*>(connection->GetIConnection()) : nullptr;
  if (!engine || !engine->GetConnected() || condition.Columns.empty()) return false;
  const Integer dialect = engine->GetSQLDialect();
  const String relation = ServerIdentifier(condition.Table, dialect);
  if (relation.empty()) return false;
  std::vector<String> columns;
  for (const String& written : condition.Columns) {
    String column = ServerIdentifier(written, dialect);
    if (column.empty()) return false;
    columns.push_back(std::move(column));
  }
  // The search compares whole lists element by element, so order and repeats must not matter: B,
  // A, B becomes A, B. This relies on the engine's key lists being sorted the same way. A list
  // with a column more than the key does not match.
  std::sort(columns.begin(), columns.end());
  columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
  try {
    const std::vector<std::vector<String>>& keys = engine->RowKeysOf(relation);
    return std::find(keys.begin(), keys.end(), columns) != keys.end();
  } catch (const Exception&) {
    return false;  // not known: the write keeps its savepoint
  }
}

// Row keys are held by the engine across the writes of one apply and dropped here, so a later
// apply does not rely on keys that a schema change may have made stale.
void TCustomMorDataSetService::ApplyEnded() {
  TCustomKyConnection* connection = FDataSet->UsedConnection();
  if (auto* engine = connection ? dynamic_cast<TGDSConnection*>(connection->GetIConnection()) : nullptr)
    engine->ForgetRowKeys();
}

// ---- Field type map ----

const TCustomMorFieldTypeMap& TCustomMorFieldTypeMap::ClassInfo() {
  // Built on the first call and shared by all callers from then on; the language makes this
  // initialization thread-safe.
  static const TCustomMorFieldTypeMap map;
  return map;
}

// The codes 5 and 6 mirror those in GetDataType below, so that a fixed character type survives the
// way there and back. Change both methods together.
TFieldType TCustomMorFieldTypeMap::GetFieldType(Word dataType) const {
  if (dataType == 5) return ftFixedChar;
  if (dataType == 6) return ftFixedWideChar;
  return TKyFieldTypeMap::GetFieldType(dataType);
}

Word TCustomMorFieldTypeMap::GetDataType(TFieldType fieldType, Word subDataType) const {
  switch (fieldType) {
    case ftFixedWideChar: return 6;
    case ftFixedChar: return 5;
    case ftADT: return dtArray;
    case ftReference:
    case ftDataSet:
    // These three types get 0 here instead of the base's answer, so no data type is assigned to
    // them.
    case ftVariant: return 0;
    default: return TKyFieldTypeMap::GetDataType(fieldType, subDataType);
  }
}
