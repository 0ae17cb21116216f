// The engine field descriptor and the record set's field classification: the updating table,
// key and data fields for write-back, the identity and key generator fields, and the table and
// column origins read from the SQL text.
#include <algorithm>
#include <memory>

#include "NxAccess.h"
#include "PlCollation.h"
#include "PlStrUtils.h"

// ---- Engine field descriptor ----

Word TNxFieldDesc::GetMapLength() const {
  // Without a converter the map length is simply the field's own length, and FMapLength is not
  // read.
  if (!FOnDemandConverter) return GetLength();
  // The clamp comes before the narrowing cast, which would otherwise wrap: an FMapLength of 70000
  // gives 65535 rather than 4464, and a negative one gives 0.
  return static_cast<Word>(std::clamp(FMapLength, 0, 0xFFFF));
}

Word TNxFieldDesc::GetMapDataType() const {
  return FOnDemandConverter ? FOnDemandConverter->GetDestDataType() : GetDataType();
}

// The source must itself be an engine descriptor, since the static_cast below relies on it.
void TNxFieldDesc::Assign(TFieldDesc* source) {
  PL_ASSERT_MSG(source->Is<TNxFieldDesc>(), "an engine field descriptor is assigned from one");
  TFieldDesc::Assign(source);
  auto* from = static_cast<TNxFieldDesc*>(source);
  FDBType = from->FDBType;
  FDBLength = from->FDBLength;
  FDBScale = from->FDBScale;
  FMapRule = from->FMapRule;
  // Read through the getter, so the copy stores the effective length: the source's plain length if
  // it has no converter, otherwise its clamped map length.
  FMapLength = from->GetMapLength();
  FMapScale = from->FMapScale;
  FMapHasValueLen = from->FMapHasValueLen;
  FOnDemandConverter = from->FOnDemandConverter;
}

// Works in two modes on data fields only. With the flag set, fields outside the updating table
// become read-only and the others keep their state. With it clear, every data field becomes
// writable, and those outside the updating table stop being required. If there is no updating
// table, every field counts as outside it.
void TNxFieldDesc::SetFieldReadOnly(bool setFieldsReadOnly, TNxTableInfo* updatingTable) {
  if (GetFieldDescKind() != fdkData) return;
  const bool otherTable = !FTableInfo || FTableInfo != updatingTable;
  if (setFieldsReadOnly) {
    if (otherTable) SetReadOnly(true);
    return;
  }
  SetReadOnly(false);
  if (otherTable) SetRequired(false);
}

String TNxFieldDesc::ActualNameQuoted(TSQLInfo* sqlInfo, bool quoteNames) {
  // Slot 1 holds the name that is always quoted, slot 0 the name quoted only where the SQL rules
  // need it. An empty slot means not built yet.
  String& cached = FActualNameQuoted[quoteNames ? 1 : 0];
  if (cached.empty())
    cached = quoteNames || sqlInfo->QuotesNeeded(GetActualName()) ? sqlInfo->Quote(GetActualName()) : GetActualName();
  return cached;
}

// ---- Name lists ----

void TNxRecordSet::SplitFieldNames(const String& fieldNames, TStringList& names) {
  TSQLInfo* sqlInfo = GetCommand()->GetSQLInfo();
  std::size_t start = 0;
  // The bound is inclusive, so the piece after the last separator is also visited. For "ID; NAME"
  // the pieces start at 0 and 3, and start then becomes 9, past the size of 8. Pieces that come
  // out empty, as between two separators, are dropped.
  while (start <= fieldNames.size()) {
    std::size_t end = fieldNames.find(u';', start);
    if (end == String::npos) end = fieldNames.size();
    const String name = sqlInfo->NormalizeName(Trim(fieldNames.substr(start, end - start)), false, true);
    if (!name.empty()) names.Add(name);
    start = end + 1;
  }
}

// Appends to fieldDescs without clearing it. An unknown name throws if checkFields is set and is
// skipped otherwise; on a throw, the fields found before it have already been appended.
void TNxRecordSet::FillFieldDescs(TFieldDescArray& fieldDescs, const String& fieldNames, bool checkFields) {
  TStringList names;
  SplitFieldNames(fieldNames, names);
  for (Integer i = 0; i < names.GetCount(); ++i) {
    TFieldDesc* field = FindField(names.GetStrings(i));
    if (field) {
      fieldDescs.push_back(static_cast<TNxFieldDesc*>(field));
    } else if (checkFields) {
      throw Exception(Format(SFieldNotFound, {names.GetStrings(i)}));
    }
  }
}

// ---- Updating table ----

void TNxRecordSet::InitUpdatingTableIdx() {
  // Picks the table that write-back targets. With tables known from the statement, an unset name
  // means the first one; a set name is tried as full name, then alias, then simple name, and
  // throws if none fits.
  const String name = GetCommand()->GetSQLInfo()->NormalizeName(FUpdatingTable, false, false);
  TNxTablesInfo* tables = GetTablesInfo();
  FUpdTableIsArtificial = false;
  if (tables->GetCount() > 0) {
    if (name.empty()) {
      FUpdatingTableInfoIdx = 0;
      return;
    }
    Integer index = tables->IndexByName(name);
    if (index < 0) index = tables->IndexByAlias(name);
    if (index < 0) index = FindTableInfoBySimpleName(name);
    if (index < 0) throw Exception(Format(SWrongUpdatingTable, {name}));
    FUpdatingTableInfoIdx = index;
  } else if (!name.empty()) {
    // No table is known but a name is set, so an entry is made for it. The flag tells
    // GetExtFieldsInfo to ignore column qualifiers and to ask for column information.
    tables->Add()->SetTableName(name);
    FUpdatingTableInfoIdx = 0;
    FUpdTableIsArtificial = true;
  } else {
    FUpdatingTableInfoIdx = -1;
  }
}

TNxTableInfo* TNxRecordSet::GetUpdatingTableInfo() {
  TNxTablesInfo* tables = GetTablesInfo();
  // Null means that there is no updating table, so callers must check. The upper bound also covers
  // an index left from a longer table list.
  if (FUpdatingTableInfoIdx < 0 || FUpdatingTableInfoIdx >= tables->GetCount()) return nullptr;
  return tables->GetItem(FUpdatingTableInfoIdx);
}

void TNxRecordSet::SetFieldsReadOnly() {
  TNxTableInfo* updatingTable = GetUpdatingTableInfo();
  for (Integer i = 0; i < FFields->GetCount(); ++i)
    static_cast<TNxFieldDesc*>(FFields->GetItems(i))->SetFieldReadOnly(FSetFieldsReadOnly, updatingTable);
}

// ---- Key and data fields ----

void TNxRecordSet::ClearCachedKeyFieldDescs() {
  for (Integer i = 0; i < 2; ++i) {
    FCachedKeyFieldDescs[i].clear();
    FKeyFieldDescsIsCached[i] = false;
  }
}

// Also drops the updating table and the identity field, from which the key and data lists are
// derived. GetUpdatingTableInfo returns null after this until InitUpdatingTableIdx has run again.
void TNxRecordSet::ClearCachedFieldDescs() {
  FExtFieldsInfoInited = false;
  ClearCachedKeyFieldDescs();
  for (Integer i = 0; i < 2; ++i) {
    FCachedDataFieldDescs[i].clear();
    FDataFieldDescsIsCached[i] = false;
  }
  FUpdatingTableInfoIdx = -1;
  FIdentityField = nullptr;
  FIdentityIsPartOfComplexPK = false;
}

// Explicit key field names come first, then an identity field that is the whole key, and last the
// key list of the updating table. The result is cached per mode; a forced request shares slot 0
// when CanUseAllKeyFields refuses it.
void TNxRecordSet::GetKeyFieldDescs(TFieldDescArray& keyFieldDescs, bool forceUseAllKeyFields) {
  const Integer useAll = forceUseAllKeyFields && CanUseAllKeyFields() ? 1 : 0;
  if (!FKeyFieldDescsIsCached[useAll]) {
    // Built in a local and moved in at the end, so a throw on an unknown key name leaves the slot
    // marked as not cached.
    TFieldDescArray found;
    if (!FKeyFields.empty()) {
      FillFieldDescs(found, FKeyFields, true);
    } else if (!FIdentityField || FIdentityIsPartOfComplexPK) {
      FillKeyFieldDescs(found, useAll != 0);
    } else {
      found.push_back(FIdentityField);
    }
    FCachedKeyFieldDescs[useAll] = std::move(found);
    FKeyFieldDescsIsCached[useAll] = true;
  }
  keyFieldDescs = FCachedKeyFieldDescs[useAll];
}

// This implementation ignores the flag. Key columns that are not among the record set's fields are
// skipped silently, so the list can be shorter than the real key, or empty.
void TNxRecordSet::FillKeyFieldDescs(TFieldDescArray& keyFieldDescs, bool) {
  keyFieldDescs.clear();
  TNxTableInfo* updatingTable = GetUpdatingTableInfo();
  if (!updatingTable) return;
  PL_ASSERT_MSG(FGetDBKeyList, "the record set has a key list callback");
  FillFieldDescs(keyFieldDescs, FGetDBKeyList(updatingTable->GetTableName(), String()), false);
}

void TNxRecordSet::GetDataFieldDescs(TFieldDescArray& dataFieldDescs, bool forceUseAllFields) {
  const Integer useAll = forceUseAllFields ? 1 : 0;
  if (!FDataFieldDescsIsCached[useAll]) {
    TFieldDescArray found;
    FillDataFieldDescs(found, forceUseAllFields);
    FCachedDataFieldDescs[useAll] = std::move(found);
    FDataFieldDescsIsCached[useAll] = true;
  }
  dataFieldDescs = FCachedDataFieldDescs[useAll];
}

// The one flag widens both lists: all key fields, and data fields from any table.
void TNxRecordSet::GetKeyAndDataFields(TKeyAndDataFields& keyAndDataFields, bool forceUseAllKeyFields) {
  GetKeyFieldDescs(keyAndDataFields.KeyFieldDescs, forceUseAllKeyFields);
  GetDataFieldDescs(keyAndDataFields.DataFieldDescs, forceUseAllKeyFields);
}

void TNxRecordSet::FillDataFieldDescs(TFieldDescArray& dataFieldDescs, bool forceUseAllFields) {
  dataFieldDescs.clear();
  TNxTableInfo* updatingTable = GetUpdatingTableInfo();
  // Forcing all fields waives only the table test. Child fields, fields of another kind, read-only
  // fields and an identity field that is not treated as data stay out in either mode.
  auto writable = [&](TNxFieldDesc* field) {
    if (field->GetParentField() || field->GetFieldDescKind() != fdkData) return false;
    if (!forceUseAllFields && (!field->FTableInfo || field->FTableInfo != updatingTable)) return false;
    if (field == FIdentityField && !IdentityFieldIsData()) return false;
    return !field->GetReadOnly();
  };
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
    if (field->GetParentField()) {
      TFieldDesc* root = field;
      while (root->GetParentField()) root = root->GetParentField();
      auto* top = static_cast<TNxFieldDesc*>(root);
      // An updateable child is written through its outermost parent, so that parent is added in
      // its place. Comparing with the last entry keeps siblings that follow one another from
      // adding it again.
      if (field->GetUpdateable() && (dataFieldDescs.empty() || dataFieldDescs.back() != top) && writable(top))
        dataFieldDescs.push_back(top);
    } else if ((field->GetUpdateable() || field->GetDataType() == dtTable) && writable(field)) {
      dataFieldDescs.push_back(field);
    }
  }
}

// ---- Identity and key generator fields ----

void TNxRecordSet::DetectIdentityField() {
  FIdentityField = nullptr;
  FIdentityIsPartOfComplexPK = false;
  TNxTableInfo* updatingTable = GetUpdatingTableInfo();
  if (!updatingTable) return;
  // The first auto-increment data field of the updating table wins. The test needs FTableInfo, so
  // the column origins must be applied before this runs.
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
    if (field->GetFieldDescKind() == fdkData && field->GetIsAutoIncrement() && field->FTableInfo == updatingTable) {
      FIdentityField = field;
      return;
    }
  }
}

void TNxRecordSet::DetectKeyGeneratorField() {
  if (FKeyFields.empty()) {
    ClearKeyGeneratorField();
    return;
  }
  TStringList names;
  SplitFieldNames(FKeyFields, names);
  // Only the first key field name counts; the result is null if no field has that name.
  FKeyGeneratorField =
      names.GetCount() > 0 ? static_cast<TNxFieldDesc*>(FindField(names.GetStrings(0))) : nullptr;
}

// ---- Table and column origins ----

void TNxRecordSet::InitExtFieldsInfo() {
  // The order matters: GetExtFieldsInfo reads the artificial table flag set here, and
  // DetectIdentityField needs both the updating table and the field origins.
  InitUpdatingTableIdx();
  GetExtFieldsInfo(TRequestFieldsInfoProc::Bind(this, &TNxRecordSet::RequestFieldsInfo));
  DetectIdentityField();
  FExtFieldsInfoInited = true;
}

void TNxRecordSet::GetExtFieldsInfo(const TRequestFieldsInfoProc& requestFieldsInfo) {
  TNxTablesInfo* tables = GetTablesInfo();
  if (ExtFieldsInfoIsInternal() || tables->GetCount() == 0) return;
  TNxCommand* command = GetCommand();
  TSQLInfo* sqlInfo = command->GetSQLInfo();
  auto normalized = [sqlInfo](const String& name) { return sqlInfo->NormalizeName(name, false, true); };

  // Runs parallel to the table list: objects[i] holds the normalized name parts of table i, and
  // the matching below relies on the shared index.
  TSQLObjectsInfo objects(std::size_t(tables->GetCount()));
  for (Integer i = 0; i < tables->GetCount(); ++i) {
    TSQLObjectInfo& info = objects[std::size_t(i)];
    sqlInfo->SplitObjectName(tables->GetItem(i)->GetTableName(), info);
    info.Name = normalized(info.Name);
    info.Schema = normalized(info.Schema);
    info.Catalog = normalized(info.Catalog);
    info.DBLink = normalized(info.DBLink);
  }

  auto columns = std::make_unique<TNxColumnsInfo>();
  sqlInfo->ParseColumnsInfo(command->GetSQL(), columns.get());
  std::unique_ptr<TSQLParser> parser(
      static_cast<TSQLParser*>(command->GetCommandClass().GetParserClass().Create(String())));
  bool needRequest = FUpdTableIsArtificial;
  Integer asteriskCount = 0;
  Integer defaultTable = -1;
  for (Integer c = 0; c < columns->GetCount(); ++c) {
    TNxColumnInfo* column = columns->GetItem(c);
    if (!column->Table.empty() && !FUpdTableIsArtificial) {
      const String table = normalized(column->Table);
      for (Integer t = 0; t < tables->GetCount(); ++t) {
        TNxTableInfo* info = tables->GetItem(t);
        const String alias = normalized(info->GetTableAlias());
        // A table with an alias is matched by that alias alone, as in SQL: for "EMP e" the
        // qualifier "e" fits and "EMP" does not. Without an alias, either the full name or the
        // bare object name fits.
        const bool byAlias = alias.empty() ? normalized(info->GetTableName()) == table : alias == table;
        if (byAlias || (alias.empty() && objects[std::size_t(t)].Name == table)) {
          column->TableIndex = t;
          break;
        }
      }
    }
    column->Expr = UpperCase(column->Expr);
    // ApplyColumnsInfo pairs columns with fields by alias, so a column without one takes its name,
    // or its expression if it has no name. An asterisk stands for many fields and gets none.
    if (column->Alias.empty() && column->Name != u"*") column->Alias = column->Name.empty() ? column->Expr : column->Name;
    if (column->Name == u"*") {
      ++asteriskCount;
      // A bare asterisk may span several tables, and so may two qualified ones. In "SELECT a.*,
      // b.*" the first sets defaultTable to a; the second has another index, so one default no
      // longer serves and a request is needed.
      if (column->Table.empty() || (asteriskCount > 1 && column->TableIndex != defaultTable)) needRequest = true;
      if (asteriskCount == 1)
        defaultTable = column->Table.empty() || FUpdTableIsArtificial ? 0 : column->TableIndex;
    } else if (parser->IsQuasiColumn(column->Name)) {
      if (column->Table.empty()) column->TableIndex = 0;
    } else if (!column->Name.empty() && column->Table.empty()) {
      // The text alone does not tell which table an unqualified column belongs to.
      needRequest = true;
    }
  }
  // When the options rule the request out, ApplyColumnsInfo gets false and falls back on assumed
  // tables. Default values alone still trigger the callback below, but leave this flag false.
  needRequest = needRequest && (FExtendedFieldsInfo || FFieldOrigins != foNone);
  if ((needRequest || FDefaultValues) && requestFieldsInfo) requestFieldsInfo(objects, columns.get());
  ApplyColumnsInfo(columns.get(), needRequest, defaultTable, asteriskCount);
}

void TNxRecordSet::ApplyColumnsInfo(TNxColumnsInfo* columns, bool readFieldsFromServer, Integer defaultTable,
                                    Integer) {
  TNxTablesInfo* tables = GetTablesInfo();
  const bool ignoreCase = GetCommand()->GetSQLInfo()->IdentCase() == icMixed;
  auto tableAt = [tables](Integer index) {
    return index >= 0 && index < tables->GetCount() ? tables->GetItem(index) : nullptr;
  };
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    auto* field = static_cast<TNxFieldDesc*>(FFields->GetItems(i));
    if (field->GetFieldDescKind() != fdkData) continue;
    TNxColumnInfo* match = nullptr;
    for (Integer c = 0; c < columns->GetCount() && !match; ++c) {
      TNxColumnInfo* column = columns->GetItem(c);
      // A used column is not matched again, so two fields with the same name pair with two such
      // columns in order. In server mode, a column whose table is still unresolved is no match.
      if (column->Used || (readFieldsFromServer && column->TableIndex == -1)) continue;
      const bool same = ignoreCase ? AnsiSameText(column->Alias, field->GetActualName())
                                   : column->Alias == field->GetActualName();
      if (same) match = column;
    }
    if (match) {
      // An expression has no column behind it, so the field keeps its name and table and the
      // column is not marked as used.
      if (match->Name.empty()) continue;
      match->Used = true;
      if (match->TableIndex >= 0) {
        field->FTableInfo = tableAt(match->TableIndex);
      } else if (match->Table.empty() && !field->FTableInfo && !readFieldsFromServer) {
        // With no server information, an unqualified column is taken to come from the first table.
        field->FTableInfo = tableAt(0);
      }
      // The field was found by its alias and now takes the real column name: for "EMPNO AS ID" the
      // actual name changes from ID to EMPNO.
      if (!match->Alias.empty()) field->SetActualName(match->Name);
      field->FDefaultExpr = match->Expr;
    } else if (!readFieldsFromServer && !field->FTableInfo && defaultTable != -1) {
      // A field that matches no listed column is taken to come from the asterisk, so it gets the
      // table of the first one. Without an asterisk, defaultTable is -1 and the field keeps no
      // table.
      field->FTableInfo = tableAt(defaultTable);
    }
  }
}
