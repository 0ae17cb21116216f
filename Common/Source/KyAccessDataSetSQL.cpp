// The dataset's SQL text: the final statement, clause edits, and questions about the fields of
// the engine record set.
#include <algorithm>

#include "KyAccess.h"
#include "KyDataSetService.h"
#include "KySQLGenerator.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

// ---------------------------------------------------------------------------------------------
// Final SQL and clause edits

String TCustomKyDataSet::GetFinalSQL() {
  String sql = FCommand->GetFinalSQL();
  if (!FFilterSQL.empty()) sql = SQLAddWhere(sql, FFilterSQL);
  if (IsConnectedToMaster() && !FOptions->GetLocalMasterDetail()) {
    TSQLInfo* info = GetSQLInfo();
    const bool quote = FOptions->GetQuoteNames();
    String condition;
    Integer masterPos = 1, detailPos = 1;
    for (;;) {
      const String master = ExtractFieldName(GetMasterFields(), masterPos);
      const String detail = ExtractFieldName(GetDetailFields(), detailPos);
      if (master.empty() || detail.empty()) break;
      const String param = info->NormalizeName(master, quote && info->ParamQuoteAllowed(), false);
      const String column = info->NormalizeName(detail, quote, false);
      if (!condition.empty()) condition += u" AND ";
      if (FOptions->GetMasterFieldsNullable()) {
        condition += u" ( ( " + column + u" = :" + param + u" ) OR ( ( " + column + u" IS NULL ) AND ( :" + param +
                     u" IS NULL ) ) )";
      } else {
        condition += column + u" = :" + param;
      }
    }
    if (!condition.empty()) sql = SQLAddWhere(sql, condition);
  }
  return sql;
}

String TCustomKyDataSet::GetBaseSQL() {
  String sql = FBaseSQL.empty() ? GetSQL()->GetText() : FBaseSQL;
  if (GetMacroCount() > 0) GetMacros()->Expand(sql);
  return sql;
}

void TCustomKyDataSet::SetFilterSQL(const String& value) {
  if (value == FFilterSQL) return;
  FFilterSQL = Trim(value);
  const bool wasActive = GetActive();
  if (!GetComponentState().Contains(csLoading)) {
    Close();
    UnPrepare();
  }
  AssembleSQL();
  if (!wasActive) return;
  Open();
  if (GetFiltered() && !GetFilter().empty()) {
    FIRecordSet->FilterUpdated();
    Resync({});
    First();
  }
}

void TCustomKyDataSet::AssembleSQL() {
  FCommand->FSQLModified = true;
  FCommand->AssembleSQL();
  UnPrepare();
}

void TCustomKyDataSet::EmptyTable(const String& tableName) {
  if (tableName.empty()) DatabaseError(STableNameNotDefined, this);
  CheckIRecordSet();
  CheckDataSetService();
  const String name = GetSQLInfo()->NormalizeName(tableName, FOptions->GetQuoteNames(), false);
  TKyDataSetService* service = KyDataSetService();
  PL_ASSERT(service && service->GetSQLGenerator());
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) DatabaseError(SConnectionNotDefined, this);
  connection->ExecSQL(service->GetSQLGenerator()->GenerateEmptyTableSQL(name));
  if (GetActive()) Refresh();
}

String TCustomKyDataSet::QuoteName(const String& name) {
  TSQLInfo* info = GetSQLInfo();
  return FOptions->GetQuoteNames() ? info->Quote(name) : info->QuoteIfNeed(name);
}

TNxTablesInfo* TCustomKyDataSet::GetTablesInfo() { return FIRecordSet ? FIRecordSet->GetTablesInfo() : nullptr; }

void TCustomKyDataSet::SaveModifiedSQL(const String& newSQL) {
  if (newSQL == Trim(GetSQL()->GetText())) return;
  const String saved = FBaseSQL.empty() ? GetSQL()->GetText() : FBaseSQL;
  GetSQL()->SetText(newSQL);
  if (!BaseSQLOldBehavior) FBaseSQL = saved;
}

void TCustomKyDataSet::AddWhere(const String& condition) {
  CheckSQL();
  SaveModifiedSQL(SQLAddWhere(Trim(GetSQL()->GetText()), condition));
}

void TCustomKyDataSet::DeleteWhere() {
  CheckSQL();
  SaveModifiedSQL(SQLDeleteWhere(Trim(GetSQL()->GetText())));
}

void TCustomKyDataSet::SetOrderBy(const String& fields) {
  CheckSQL();
  SaveModifiedSQL(SQLSetOrderBy(Trim(GetSQL()->GetText()), fields));
}

String TCustomKyDataSet::GetOrderBy() {
  CheckSQL();
  return SQLGetOrderBy(Trim(GetSQL()->GetText()));
}

void TCustomKyDataSet::RestoreSQL() {
  if (FBaseSQL.empty()) return;
  const String base = FBaseSQL;
  GetSQL()->SetText(base);
  FBaseSQL.clear();
}

String TCustomKyDataSet::SQLGetFrom(const String& sql) { return _GetFrom(sql, GetParserClass(), false, String(1, MacroChar)); }
String TCustomKyDataSet::SQLGetWhere(const String& sql) {
  return _GetWhere(sql, GetParserClass(), false, String(1, MacroChar));
}
String TCustomKyDataSet::SQLAddWhere(const String& sql, const String& condition) {
  return _AddWhere(sql, condition, GetParserClass(), false, String(1, MacroChar));
}
String TCustomKyDataSet::SQLDeleteWhere(const String& sql) { return _SetWhere(sql, String(), GetParserClass(), true); }
String TCustomKyDataSet::SQLGetOrderBy(const String& sql) { return _GetOrderBy(sql, GetParserClass()); }
String TCustomKyDataSet::SQLSetOrderBy(const String& sql, const String& fields) {
  return _SetOrderBy(sql, fields, GetParserClass());
}

// The text of the SQL component followed by each update-SQL text; macros are scanned from it
// by the component that holds them.
void TCustomKyDataSet::ScanMacros(TObject*) {
  String text = GetSQL()->GetText();
  for (Integer t = stQuery; t <= stRecCount; ++t)
    if (FUpdateSQL[t]) text += FUpdateSQL[t]->GetText();
  GetMacros()->Scan(text);
}

void TCustomKyDataSet::MacrosChanged(TMacro* macro) {
  if (GetActive() && macro && Pos(String(1, MacroChar) + macro->GetName(), GetSQL()->GetText()) == 0) return;
  if (!GetComponentState().Contains(csLoading)) {
    Close();
    UnPrepare();
  }
  FCommand->AssembleSQL();
}

// ---------------------------------------------------------------------------------------------
// Field information

namespace {

bool HasPrecision(Word dataType) {
  return dataType == dtInt32 || dataType == dtInt64 || dataType == dtSingle || dataType == dtFloat ||
         dataType == dtBCD || dataType == dtFMTBCD;
}

// A type name of a mapping message: "(" length "," scale ")" follows for those that are set.
String TypeWithSize(const String& name, Integer length, Integer scale) {
  String size;
  if (length != 0) size = IntToStr(length);
  if (scale != 0) size += (size.empty() ? u"" : u",") + IntToStr(scale);
  return size.empty() ? name : name + u"(" + size + u")";
}

}  // namespace

Word TCustomKyDataSet::GetDataType(const String& fieldName) {
  if (!FIRecordSet) throw Exception(Format(SFieldNotFound, {fieldName}));
  return FIRecordSet->FieldByName(fieldName)->GetDataType();
}

Integer TCustomKyDataSet::GetFieldPrecision(const String& fieldName) {
  if (!FIRecordSet) throw Exception(Format(SFieldNotFound, {fieldName}));
  TFieldDesc* desc = FIRecordSet->FieldByName(fieldName);
  return HasPrecision(desc->GetDataType()) ? desc->GetLength() : 0;
}

Integer TCustomKyDataSet::GetFieldScale(const String& fieldName) {
  if (!FIRecordSet) throw Exception(Format(SFieldNotFound, {fieldName}));
  TFieldDesc* desc = FIRecordSet->FieldByName(fieldName);
  return HasPrecision(desc->GetDataType()) ? desc->GetScale() : 0;
}

TSharedObject* TCustomKyDataSet::GetFieldObject(const String& fieldName) {
  if (!FIRecordSet) throw Exception(Format(SFieldNotFound, {fieldName}));
  return GetFieldObject(FIRecordSet->FieldByName(fieldName));
}

TSharedObject* TCustomKyDataSet::GetFieldObject(TField* field, TRecordBuffer recBuf) {
  TFieldDesc* desc = GetFieldDesc(field);
  if (!desc) throw Exception(Format(SFieldNotFound, {field->GetFieldName()}));
  return GetFieldObject(desc, recBuf);
}

// Only a shared-object slot holds an object: the other complex slots (heap strings and bytes,
// variants) hold no TSharedObject and are refused like plain fields.
TSharedObject* TCustomKyDataSet::GetFieldObject(TFieldDesc* fieldDesc, TRecordBuffer recBuf) {
  PL_ASSERT(FIRecordSet);
  if (!recBuf && !GetActiveRecBuf(recBuf)) return nullptr;
  if (!fieldDesc->GetIsSharedObject()) DatabaseError(SNeedBlobType, this);
  return FIRecordSet->GetFieldObject(fieldDesc, recBuf);
}

TFieldDesc* TCustomKyDataSet::GetFieldDesc(const String& fieldName, const String& tableName) {
  if (!Data) throw Exception(Format(SFieldNotFound, {fieldName}));
  TFieldDesc* found = nullptr;
  TFieldDescs* descs = Data->GetFields();
  for (Integer i = 0; i < descs->GetCount(); ++i) {
    auto* desc = dynamic_cast<TNxFieldDesc*>(descs->GetItems(i));
    if (!desc || !SameText(desc->GetActualName(), fieldName)) continue;
    if (desc->GetTableInfo() && SameText(desc->GetTableInfo()->GetTableName(), tableName)) found = desc;
  }
  return found;
}

TField* TCustomKyDataSet::GetField(TFieldDesc* fieldDesc) {
  PL_ASSERT(fieldDesc);
  const TFields* fields = GetFields();
  const Integer fieldNo = fieldDesc->GetFieldNo();
  for (Integer i = 0; i < fields->GetCount(); ++i)
    if (TField* field = fields->GetFields(i); field->GetFieldNo() == fieldNo) return field;
  return nullptr;
}

String TCustomKyDataSet::SplitFieldName(const String& fields, Integer& pos) {
  TSQLObjectInfo info;
  GetSQLInfo()->SplitObjectName(ExtractFieldName(fields, pos), info);
  return info.Name;
}

TFieldType TCustomKyDataSet::GetFieldType(TFieldDesc* fieldDesc, Integer& size, Integer& length, Integer& scale) {
  auto* desc = dynamic_cast<TNxFieldDesc*>(fieldDesc);
  PL_ASSERT(desc);
  if (TNxMapRule* rule = desc->GetMapRule()) {
    if (desc->GetOnDemandConverter()) {
      const TFieldType type = TMemDataSet::GetFieldType(desc->GetMapDataType());
      length = desc->GetMapLength();
      scale = desc->GetMapScale();
      size = GetFieldDefSize(type, length);
      return type;
    }
    if (!FDataTypeMap->GetIgnoreInvalidRules()) {
      size = length = scale = 0;
      const TDBTypeInfo* dbType = DBTypeInfos->FindTypeInfo(desc->GetDBType());
      const String source = dbType ? TypeWithSize(dbType->GetName(), desc->GetLength(), desc->GetScale())
                                   : u"Unknown(" + IntToStr(desc->GetDBType()) + u")";
      // A rule's target missing from the field-type table is named by its field type's ordinal.
      const TFieldType ruleType = TMemDataSet::GetFieldType(rule->GetDataType());
      const TFieldTypeInfo* typeInfo = FDataTypeMap->GetFieldTypeInfos()->FindTypeInfo(ruleType);
      const String target = TypeWithSize(typeInfo ? typeInfo->GetName() : u"Unknown(" + IntToStr(ruleType) + u")",
                                         std::max(rule->GetFieldLength(), 0), std::max(rule->GetFieldScale(), 0));
      throw EUnsupportedDataTypeMapping(Format(SUnsupportedMapping, {source, target}));
    }
  }
  return TMemDataSet::GetFieldType(fieldDesc, size, length, scale);
}

TStream* TCustomKyDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  PrepareBlobStream(field, mode);
  return TMemDataSet::CreateBlobStream(field, mode);
}

void TCustomKyDataSet::PrepareBlobStream(TField* field, TBlobStreamMode mode) {
  TBlob* blob = field->GetDataSet() == this ? GetBlob(field) : GetBlob(field->GetFieldName());
  const TFieldType type = field->GetDataType();
  TCustomKyConnection* connection = UsedConnection();
  if (blob && mode != bmWrite && connection && connection->GetConvertEOL() &&
      (type == ftMemo || type == ftFmtMemo || type == ftOraClob || type == ftWideMemo)) {
    // Line feeds become CR LF in place: the row's content as shown, not an edit to undo.
    WithoutRollback(blob, [blob] {
      const String text = blob->GetAsWideString();
      String expanded;
      expanded.reserve(text.size());
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) expanded += u'\r';
        expanded += text[i];
      }
      if (expanded.size() != text.size()) blob->SetAsWideString(expanded);
    });
  }
}
