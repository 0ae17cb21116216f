// The write-back statements (INSERT, UPDATE, DELETE), the refresh selects, the record count and
// the table statements, with their conditions.
#include "KySQLGenerator.h"

#include <algorithm>
#include <vector>

#include "PlFinally.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

// Writes each statement piecewise into shared string builders, which AssembleSB joins in text
// order, while the parameters go to the caller's occurrence list. GenerateSQL collects the key and
// data fields and hands them on; the statement type then picks the method that fills the builders.
// An UPDATE or DELETE is kept together with what its text depended on (settings, table name,
// fields, names, null and modified answers) and is given again while all of that still matches.
// Builders, table info and flags are members shared by these methods, so the builders have to be
// cleared before a new statement is written.
String TKySQLGenerator::GenerateSQL(TKyParamsInfo* paramsInfo, _TStatementType statementType,
                                    bool modifiedFieldsOnly, Integer index) {
  FIsUsedIndexNameForFields = false;
  FTookKeptStatement = false;
  FGaveKeptStatement = false;
  PL_ASSERT_MSG(FIRecordSet, "the generator has a record set");
  TNxTableInfo* table = FIRecordSet->GetUpdatingTableInfo();
  if (!table) return String();
  // The field lists are the generator's own, kept from statement to statement, unless a
  // statement is generated while another is.
  TKeyAndDataFields nested;
  // A generation started while another one runs finds the flag set and fills its local lists
  // instead; otherwise it would overwrite the lists the outer call still reads by reference.
  const bool own = !FFieldsInUse;
  TKeyAndDataFields& fields = own ? FFields : nested;
  FFieldsInUse = true;
  // Runs on leaving the scope, also when an error is raised. Only the call that took the member
  // lists frees them, so a nested call can't release them under the outer one.
  auto release = Finally([this, own] {
    if (own) FFieldsInUse = false;
  });
  FIRecordSet->GetKeyAndDataFields(
      fields, statementType == _stRefresh && GetFullRefresh() && FIRecordSet->GetTablesInfo()->GetCount() > 1);
  return GenerateSQLforUpdTable(paramsInfo, table, fields, statementType, modifiedFieldsOnly, index);
}

String TKySQLGenerator::GenerateSQLforUpdTable(TKyParamsInfo* paramsInfo, TNxTableInfo* tableInfo,
                                               const TKeyAndDataFields& fields, _TStatementType statementType,
                                               bool modifiedFieldsOnly, Integer index) {
  if (!tableInfo || tableInfo->GetTableName().empty()) FService->RaiseError(SBadTableInfoName);
  // Only these two are kept. An INSERT also depends on FieldIsChanged, for which the recorded
  // shape has no answer.
  const bool keepable = statementType == _stUpdate || statementType == _stDelete;
  TStatementSettings settings;
  if (keepable) {
    // TakeKeptStatementAgain makes the same three assignments before it walks the record; the two
    // paths have to stay alike, or the same record could give different answers.
    FTableInfo = tableInfo;
    FOldRecBuf = nullptr;
    FNewRecBuf = nullptr;
    settings = ReadStatementSettings(statementType, modifiedFieldsOnly, index);
    FTookKeptStatement = TakeKeptStatement(paramsInfo, fields, settings);
    FGaveKeptStatement = FTookKeptStatement;
    // A hit returns before Clear: the builders stay as they are, and TakeKeptStatement has already
    // seen to it that paramsInfo holds the kept occurrences.
    if (FTookKeptStatement) return FKeptText;
  }
  // The append methods take a builder of length zero as "first item", so text left from an earlier
  // statement would put a stray comma or AND in front.
  Clear();
  paramsInfo->Clear();
  FTableInfo = tableInfo;
  switch (statementType) {
    case _stInsert: GenerateInsertSQL(paramsInfo, fields, modifiedFieldsOnly, index); break;
    case _stUpdate: GenerateUpdateSQL(paramsInfo, fields, modifiedFieldsOnly, index); break;
    case _stDelete: GenerateDeleteSQL(paramsInfo, fields, index); break;
    case _stLock: GenerateLockSQL(paramsInfo, fields, index); break;
    case _stRefresh: GenerateRefreshSQL(paramsInfo, fields); break;
    case _stRefreshQuick: GenerateRefreshQuickSQL(paramsInfo, fields); break;
    case _stRefreshCheckDeleted: GenerateRefreshCheckDeletedSQL(fields); break;
    case _stRecCount: GenerateRecCountSQL(true); break;  // the text stays in the builders
    default: FService->RaiseError(SBadStatementType);
  }
  String text = AssembleSB();
  // No statement (an UPDATE with nothing to set) is none to give again.
  if (keepable && !text.empty()) KeepStatement(paramsInfo, fields, settings, text);
  return text;
}

// ---- The kept statement ----

TStatementSettings TKySQLGenerator::ReadStatementSettings(_TStatementType statementType, bool modifiedFieldsOnly,
                                                          Integer index) {
  // These are the settings that steer the text apart from the fields. TakeKeptStatement compares
  // them as one value, so a new setting that changes the text of an UPDATE or DELETE has to be
  // recorded here too, or a stale text would be given again.
  TStatementSettings settings;
  settings.StatementType = statementType;
  settings.ModifiedFieldsOnly = modifiedFieldsOnly;
  settings.Index = index;
  settings.DesignMode = FDesignMode;
  settings.SubstituteParamName = IsSubstituteParamName();
  settings.QuoteNames = GetQuoteNames();
  settings.CachedUpdates = CachedUpdates();
  settings.InCacheProcessing = InCacheProcessing();
  settings.Info = SQLInfo();
  settings.InfoClass = &settings.Info->ClassType();
  settings.RecordSet = FIRecordSet;
  settings.Identity = FIRecordSet ? FIRecordSet->GetIdentityField() : nullptr;
  return settings;
}

// One walk serves recording and comparing: KeepStatement passes callbacks that store and return
// true, the Take methods callbacks that compare with the next stored entry, where false ends the
// walk. The call order is thus the layout of Names and Answers. Example: key ID, data ID and NAME,
// an UPDATE of modified fields only, no identity field: the names are two for ID and two for NAME,
// the answers null(ID), modified(ID), modified(NAME), null(NAME).
template <class Name, class Answer>
bool TKySQLGenerator::WalkStatementShape(const TFieldDescArray& keys, const TFieldDescArray& data,
                                         const TStatementSettings& settings, Name name, Answer answer) {
  // The record is read as the statement would read it: only modified fields are set in an
  // UPDATE, and no value is tested in design mode.
  const bool modified = settings.ModifiedFieldsOnly && settings.StatementType == _stUpdate;
  const bool nulls = !settings.DesignMode;
  // The field lists are compared by pointer, so a field renamed in place is noticed only through
  // these names.
  auto named = [&](TNxFieldDesc* field) { return name(field->GetName()) && name(field->GetActualName()); };
  auto oldNull = [&](TNxFieldDesc* field) { return !nulls || answer(FieldIsNull(field, true)); };
  for (TNxFieldDesc* field : keys)
    if (!named(field) || !oldNull(field)) return false;
  // A data field that is a key field too was named and tested for null as a key a moment ago.
  for (TNxFieldDesc* field : data) {
    const bool key = std::find(keys.begin(), keys.end(), field) != keys.end();
    if ((!key && !named(field)) || (modified && !answer(FieldModified(field))) || (!key && !oldNull(field)))
      return false;
  }
  // GenerateConditions falls back to the identity field when there are no key fields, and this
  // answer then decides between IS NULL and a parameter.
  return !settings.Identity || oldNull(settings.Identity);
}

// Tells whether the kept text still fits the record and, if so, leaves the kept occurrences in
// paramsInfo. On false paramsInfo is untouched and the caller writes the statement anew.
bool TKySQLGenerator::TakeKeptStatement(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                        const TStatementSettings& settings) {
  const TStatementShape& kept = FKeptShape;
  // The settings were read just now, from the command that gives the dialect and quote setting.
  if (!FKept || !(settings == kept.Settings) || fields.KeyFieldDescs != kept.KeyFields ||
      fields.DataFieldDescs != kept.DataFields ||
      !SameChars(TableName(settings.Info, settings.InfoClass, settings.QuoteNames), kept.TableName))
    return false;
  // The walk has to come after the comparisons above: equal settings and field lists mean it makes
  // no more calls than were recorded, which keeps these unchecked indexes within Names and
  // Answers.
  std::size_t names = 0, answers = 0;
  if (!WalkStatementShape(
          fields.KeyFieldDescs, fields.DataFieldDescs, settings, [&](const String& name) { return SameChars(kept.Names[names++], name); },
          [&](bool answer) { return kept.Answers[answers++] == Byte(answer); }))
    return false;
  // A list that still equals the kept one is left alone; Assign runs only when the caller brings
  // another list or has altered this one.
  if (HoldsKeptOccurrences(paramsInfo)) return true;
  paramsInfo->Assign(&FKeptOccurrences);
  return true;
}

// The short way for a repeated statement: settings, field lists, names and paramsInfo are not
// compared, only the record's null and modified answers. It therefore suits a caller that knows
// nothing but the record's values has changed since the last statement. The text itself is in
// FKeptText.
bool TKySQLGenerator::TakeKeptStatementAgain(_TStatementType statementType, bool modifiedFieldsOnly,
                                             Integer index) {
  const TStatementShape& kept = FKeptShape;
  const TStatementSettings& settings = kept.Settings;
  // FGaveKeptStatement holds only if the last statement generated was the kept one; GenerateSQL
  // lowers it at its start. A generation still in progress also rules out the short way.
  if (!FGaveKeptStatement || FFieldsInUse || settings.StatementType != statementType ||
      settings.ModifiedFieldsOnly != modifiedFieldsOnly || settings.Index != index)
    return false;
  FIsUsedIndexNameForFields = false;
  FTableInfo = kept.TableInfo;
  FOldRecBuf = nullptr;
  FNewRecBuf = nullptr;
  std::size_t answers = 0;
  // Example: the text was kept with NAME modified and the record now has NAME unmodified. The
  // answer 0 meets a stored 1, the walk stops, and the statement has to be generated in full.
  FTookKeptStatement = WalkStatementShape(
      kept.KeyFields, kept.DataFields, settings, [](const String&) { return true; },
      [&](bool answer) { return kept.Answers[answers++] == Byte(answer); });
  // After a miss the flag is down, so further calls return false at once until GenerateSQL keeps
  // or takes a statement again.
  FGaveKeptStatement = FTookKeptStatement;
  return FTookKeptStatement;
}

// Compares the positions, the builder and the parameter reference as well as the names, so a list
// whose occurrences were shifted or bound to other parameters counts as different.
bool TKySQLGenerator::HoldsKeptOccurrences(TKyParamsInfo* paramsInfo) const {
  if (paramsInfo->GetCount() != FKeptOccurrences.GetCount()) return false;
  for (Integer i = 0; i < paramsInfo->GetCount(); ++i) {
    const TKyParamInfo* item = paramsInfo->GetItem(i);
    const TKyParamInfo* kept = FKeptOccurrences.GetItem(i);
    if (item->FieldDesc != kept->FieldDesc || item->Old != kept->Old || !SameChars(item->ParamName, kept->ParamName) ||
        item->ParamType != kept->ParamType || item->ParamRef != kept->ParamRef || item->SB != kept->SB ||
        item->StartPosition != kept->StartPosition || item->EndPosition != kept->EndPosition)
      return false;
  }
  return true;
}

// There is room for one statement: keeping a DELETE drops the UPDATE kept before it, so a caller
// alternating between the two has each written anew.
void TKySQLGenerator::KeepStatement(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                    const TStatementSettings& settings, const String& text) {
  TStatementShape& kept = FKeptShape;
  kept.Settings = settings;
  kept.TableInfo = FTableInfo;
  kept.TableName = TableName();
  kept.KeyFields = fields.KeyFieldDescs;
  kept.DataFields = fields.DataFieldDescs;
  kept.Names.clear();
  kept.Answers.clear();
  // Read after the writing, which reads the record the same way.
  WalkStatementShape(
      fields.KeyFieldDescs, fields.DataFieldDescs, settings,
      [&](const String& name) {
        kept.Names.push_back(name);
        return true;
      },
      [&](bool answer) {
        kept.Answers.push_back(Byte(answer));
        return true;
      });
  FKeptText = text;
  FKeptOccurrences.Assign(paramsInfo);
  FKept = true;
  FGaveKeptStatement = true;
}

// ---- INSERT, UPDATE, DELETE ----

void TKySQLGenerator::AppendStatementHead(const char16_t* keywords, const char16_t* tail) {
  // The head may be appended after the field list is built, as the INSERT and UPDATE do: the place
  // in the text comes from the builder, not from the order of the calls.
  FHeaderSB->Append(keywords);
  FHeaderSB->Append(TableName());
  FHeaderSB->Append(tail);
}

// Columns and values grow in two parallel lists, and the length of the first decides the comma for
// both. Each call therefore has to append to both, or names and values would no longer pair up.
void TKySQLGenerator::AddFieldToInsertSQL(TKyParamsInfo* paramsInfo, TNxFieldDesc* field, Integer index) {
  if (FFldSB->GetLength() > 0) {
    FFldSB->Append(u", ");
    FFldParamSB->Append(u", ");
  }
  FFldSB->Append(GetActualFieldName(field, false));
  AddParam(paramsInfo, FFldParamSB, field, _stInsert, pdInput, index, false, true);
}

void TKySQLGenerator::AddFieldToUpdateSQL(TKyParamsInfo* paramsInfo, TNxFieldDesc* field, bool, Integer index) {
  if (FFldSB->GetLength() > 0) FFldSB->Append(u", ");
  FFldSB->Append(GetActualFieldName(field, false));
  FFldSB->Append(u" = ");
  AddParam(paramsInfo, FFldSB, field, _stUpdate, pdInput, index, false, true);
}

// With modifiedFieldsOnly a field is left out only if its new value is null and it was not
// changed; a null that was set on purpose is still sent.
void TKySQLGenerator::GenerateInsertSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                        bool modifiedFieldsOnly, Integer index) {
  for (TNxFieldDesc* field : fields.DataFieldDescs)
    if (!modifiedFieldsOnly || !FieldIsNull(field, false) || FieldIsChanged(field))
      AddFieldToInsertSQL(paramsInfo, field, index);
  AppendStatementHead(u"INSERT INTO ", u"\n  (");
  FMiddleSB->Append(u")\nVALUES\n  (");
  FFooterSB->Append(u")");
}

// The SET list comes first because its length decides whether there is a statement at all;
// returning before the head leaves the builders empty, and the caller gets an empty string. It
// also puts the SET parameters in the list ahead of those of the condition, as in the text.
void TKySQLGenerator::GenerateUpdateSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields,
                                        bool modifiedFieldsOnly, Integer index) {
  for (TNxFieldDesc* field : fields.DataFieldDescs)
    if (!modifiedFieldsOnly || FieldModified(field))
      AddFieldToUpdateSQL(paramsInfo, field, modifiedFieldsOnly, index);
  if (FFldSB->GetLength() == 0) return;  // nothing to set: no statement
  AppendStatementHead(u"UPDATE ", u"\nSET\n  ");
  FMiddleSB->Append(u"\nWHERE\n  ");
  GenerateConditions(paramsInfo, FCondSB, _stUpdate, fields, index);
  TakeWriteCondition();
}

void TKySQLGenerator::GenerateDeleteSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields, Integer index) {
  AppendStatementHead(u"DELETE FROM ", u"\nWHERE\n  ");
  GenerateConditions(paramsInfo, FCondSB, _stDelete, fields, index);
  TakeWriteCondition();
}

// Has to follow GenerateConditions, which fills FConditionFields; fields tested with IS NULL are
// among them. A kept statement given again does not come through here, so FWriteCondition is then
// that of the last one written.
void TKySQLGenerator::TakeWriteCondition() {
  FWriteCondition.Table = TableName();
  FWriteCondition.Columns.clear();
  for (TNxFieldDesc* field : FConditionFields) FWriteCondition.Columns.push_back(GetActualFieldName(field, false));
}

// ---- Conditions ----

void TKySQLGenerator::AddFieldToCondition(TKyParamsInfo* paramsInfo, WideStringBuilder* sb, TNxFieldDesc* field,
                                          _TStatementType statementType, Integer index) {
  // The AND depends on the builder's length, so sb has to be empty or hold nothing but conditions
  // when the first field is added.
  if (sb->GetLength() > 0) sb->Append(u" AND ");
  PL_ASSERT_MSG(field, "a condition names a field");
  const bool refresh = statementType == _stRefresh;
  sb->Append(GetActualFieldName(field, refresh && GetFullRefresh()));
  // A refresh tests the current value for null; the others test the old one.
  if (!FDesignMode && FieldIsNull(field, !refresh)) {
    // In SQL a comparison "= NULL" is never true, so a null needs its own test and takes no
    // parameter. The text and the number of parameters thus vary with the record's nulls, which is
    // why the kept shape records them.
    sb->Append(u" IS NULL");
    return;
  }
  sb->Append(u" = ");
  // The row in the database still has the old key: if ID goes from 5 to 7, the UPDATE sets 7 where
  // ID = 5. Only _stRefresh counts as a refresh here, so the quick refresh binds old values as
  // well.
  const bool old = !refresh || (CachedUpdates() && !InCacheProcessing());
  AddParam(paramsInfo, sb, field, statementType, pdInput, index, old, true);
}

// Picks the fields that identify the row, in order of preference: the key fields, else the
// identity field, else all data fields except blobs. With no key or identity field and the data
// fields NAME and PHOTO, a blob, the condition is on NAME alone.
void TKySQLGenerator::GenerateConditions(TKyParamsInfo* paramsInfo, WideStringBuilder* sb,
                                         _TStatementType statementType, const TKeyAndDataFields& fields,
                                         Integer index) {
  FConditionFields.clear();
  auto add = [&](TNxFieldDesc* field) {
    FConditionFields.push_back(field);
    AddFieldToCondition(paramsInfo, sb, field, statementType, index);
  };
  if (!fields.KeyFieldDescs.empty()) {
    for (TNxFieldDesc* field : fields.KeyFieldDescs) add(field);
    return;
  }
  if (FIRecordSet && FIRecordSet->GetIdentityField()) {
    add(FIRecordSet->GetIdentityField());
    return;
  }
  if (fields.DataFieldDescs.empty()) FService->RaiseError(SNoKeyFields);
  for (TNxFieldDesc* field : fields.DataFieldDescs)
    if (!field->GetIsBlob()) add(field);
  // Reached with an empty builder when all data fields are blobs; an error is raised rather than a
  // WHERE without a condition. The test relies on sb being empty on entry.
  if (sb->GetLength() == 0) FService->RaiseError(SNoKeyFields);
}

// ---- Refresh selects ----

void TKySQLGenerator::AddFieldToRefreshSQL(TNxFieldDesc* field) {
  if (FFldSB->GetLength() > 0) FFldSB->Append(u", ");
  FFldSB->Append(GetActualFieldName(field, false));
  if (FDesignMode) return;
  const String alias = GenerateIndexName(IntToStr(FieldPosition(field)));
  FFldSB->Append(u" AS " + alias);
  // Gathers the aliases of encrypted fields, each led by a semicolon, so the list starts with one.
  if (field->GetEncryptor()) FRefreshSQLFields += u";" + alias;
}

void TKySQLGenerator::GenerateRefreshSQLSelectPart(const TKeyAndDataFields& fields) {
  FHeaderSB->Append(u"SELECT ");
  // Without data fields the keys are selected, so that the select list is not empty.
  const TFieldDescArray& selected = fields.DataFieldDescs.empty() ? fields.KeyFieldDescs : fields.DataFieldDescs;
  for (TNxFieldDesc* field : selected) AddFieldToRefreshSQL(field);
  FIsUsedIndexNameForFields = true;
}

void TKySQLGenerator::GenerateRefreshSQLFromPart() {
  FMiddleSB->Append(TableName());
  if (!FTableInfo->GetTableAlias().empty()) FMiddleSB->Append(u" " + NormalizedTableName(FTableInfo->GetTableAlias()));
}

void TKySQLGenerator::GenerateRefreshSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields) {
  // The condition comes first in both cases: below, it either stays in FCondSB, to follow the
  // WHERE, or is lifted into the dataset's own statement.
  GenerateConditions(paramsInfo, FCondSB, _stRefresh, fields, -1);
  if (!GetFullRefresh()) {
    GenerateRefreshSQLSelectPart(fields);
    FMiddleSB->Append(u" FROM ");
    GenerateRefreshSQLFromPart();
    FMiddleSB->Append(u"\nWHERE\n  ");
  } else if (FCondSB->GetLength() > 0) {
    // The dataset's own statement with the key condition added.
    FHeaderSB->Append(SQLAddWhere(FService->BaseSQL(), u"\n  " + FCondSB->ToString()));
    // The condition is now inside the header text; left in its builder it would be assembled a
    // second time.
    FCondSB->SetActualLength(0);
  } else {
    FHeaderSB->Append(FService->FinalSQL());
  }
}

// Conditions follow the rules of the write statements here, old values included, and are added to
// FinalSQL, where the full refresh uses BaseSQL.
void TKySQLGenerator::GenerateRefreshQuickSQL(TKyParamsInfo* paramsInfo, const TKeyAndDataFields& fields) {
  GenerateConditions(paramsInfo, FCondSB, _stRefreshQuick, fields, -1);
  FHeaderSB->Append(SQLAddWhere(FService->FinalSQL(), FCondSB->ToString()));
  FCondSB->SetActualLength(0);
}

// The alias is added only when the names differ by more than case: CUST_ID read as CustomerId gets
// one, ID read as Id does not. The footer receives the name without its alias, for use in an ORDER
// BY.
void TKySQLGenerator::AddKeySelectItem(TNxFieldDesc* field, bool toFooter) {
  const String name = GetActualFieldName(field, true);
  if (FFldSB->GetLength() > 0) FFldSB->Append(u", ");
  FFldSB->Append(name);
  if (!SameText(field->GetActualName(), field->GetName())) FFldSB->Append(u" AS " + QuoteName(field->GetName()));
  if (!toFooter) return;
  if (FFooterSB->GetLength() > 0) FFooterSB->Append(u", ");
  FFooterSB->Append(name);
}

void TKySQLGenerator::GenerateRefreshCheckDeletedSQL(const TKeyAndDataFields& fields) {
  FHeaderSB->Append(u"SELECT ");
  for (TNxFieldDesc* field : fields.KeyFieldDescs) AddKeySelectItem(field, true);
  const String sql = FService->FinalSQL();
  // Only the FROM and WHERE parts of the dataset's statement are taken over; the order is replaced
  // by that of the key fields.
  FMiddleSB->Append(u" FROM " + SQLGetFrom(sql));
  const String where = SQLGetWhere(sql);
  if (!where.empty()) FMiddleSB->Append(u" WHERE " + where);
  // Left open on purpose: the key names that complete it are already in the footer.
  FMiddleSB->Append(u" ORDER BY ");
}

void TKySQLGenerator::GenerateFullRefreshSQL() {
  FHeaderSB->Append(u"SELECT ");
  std::vector<String> tables;
  TFieldDescs* list = FIRecordSet->GetFields();
  for (Integer i = 0; i < list->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(list->GetItems(i));
    if (field->GetFieldDescKind() != fdkData || !field->GetTableInfo()) continue;
    if (FFldSB->GetLength() > 0) FFldSB->Append(u", ");
    FFldSB->Append(GetActualFieldName(field, true));
    if (!FDesignMode) {
      // The alias comes from the position in the whole field list, skipped fields included: if
      // field 1 has no table, the aliases are made from 0 and 2.
      const String alias = GenerateIndexName(IntToStr(i));
      FFldSB->Append(u" AS " + alias);
      if (field->GetEncryptor()) FRefreshSQLFields += u";" + alias;
    }
    const String table = GetFullTableName(field);
    // Each table is listed once, in the order its first field appears: fields from ORDERS,
    // CUSTOMERS and ORDERS give two tables.
    if (std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
  }
  FMiddleSB->Append(u" FROM ");
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (i > 0) FMiddleSB->Append(u", ");
    FMiddleSB->Append(SQLInfo()->NormalizeName(tables[i], true, false));
  }
  // The condition is not generated here; FCondSB has to be filled beforehand, or the tables are
  // selected without a WHERE.
  if (FCondSB->GetLength() > 0) FMiddleSB->Append(u" WHERE ");
  FIsUsedIndexNameForFields = true;
}

// ---- Record count and table statements ----

String TKySQLGenerator::GenerateRecCountSQL(bool useBaseSQL) {
  const String sql = useBaseSQL ? FService->BaseSQL() : FService->FinalSQL();
  if (sql.empty()) FService->RaiseError(SEmptySQLStatement);
  Clear();
  // Counting over the whole statement as a subquery gives the number of rows it returns, even with
  // DISTINCT or GROUP BY: ten rows grouped into three count as 3.
  FHeaderSB->Append(u"SELECT COUNT(*) FROM (");
  FMiddleSB->Append(sql);
  FFooterSB->Append(u")");
  return AssembleSB();
}

String TKySQLGenerator::GenerateTableSQL(const String& tableName, const String& orderFields) {
  String result = u"SELECT * FROM " + NormalizedTableName(tableName) + u"\n";
  // An order of blanks only counts as none; otherwise the text goes in as given, without the
  // normalizing the table name gets.
  if (!Trim(orderFields).empty()) result += u"ORDER BY " + orderFields + u"\n";
  return result;
}

String TKySQLGenerator::GenerateEmptyTableSQL(const String& tableName) {
  return u"DELETE FROM " + NormalizedTableName(tableName);
}

String TKySQLGenerator::GenerateSelectValues(const String& valuesList) { return u"SELECT " + valuesList; }

// ---- SQL text helpers ----

String TKySQLGenerator::SQLGetFrom(const String& sql) const {
  return _GetFrom(sql, GetParserClass(), false, String(1, MacroChar));
}

String TKySQLGenerator::SQLGetWhere(const String& sql) const {
  return _GetWhere(sql, GetParserClass(), false, String(1, MacroChar));
}

String TKySQLGenerator::SQLAddWhere(const String& sql, const String& condition) const {
  return _AddWhere(sql, condition, GetParserClass(), false, String(1, MacroChar));
}

String TKySQLGenerator::SQLSetOrderBy(const String& sql, const String& fields) const {
  return _SetOrderBy(sql, fields, GetParserClass());
}
