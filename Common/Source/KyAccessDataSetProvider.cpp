// The dataset's services to a provider: its SQL text, parameters, key fields, table name and
// default order, statements run on its connection, the transaction around applying a delta and
// the write-back of a delta record through the updater.
#include <memory>

#include "KyAccess.h"
#include "KyDataSetService.h"
#include "KyDataSetUpdater.h"
#include "NxCLRClasses.h"
#include "NxMemData.h"
#include "PlFinally.h"
#include "PlNumText.h"
#include "PlSqlText.h"
#include "PlStrUtils.h"

namespace {

// The scanner's code of the "?" symbol.
constexpr Integer QuestionMarkCode = 21;

void AppendName(String& list, const String& name) {
  if (!list.empty()) list += u';';
  list += name;
}

}  // namespace

void TCustomKyDataSet::PSSetParams(TParams* params) {
  if (!params || params->GetCount() == 0) return;
  TKyParams* own = GetParams();
  if (params->GetCount() >= own->GetCount()) {
    own->Assign(params);
    return;
  }
  own->BeginUpdate();
  auto end = Finally([own] { own->EndUpdate(); });
  for (Integer i = 0; i < params->GetCount(); ++i) {
    TParam* source = params->GetItems(i);
    TParam* target = own->FindParam(source->GetName());
    if (!target) target = own->GetItems(i);
    target->Assign(source);
  }
}

void TCustomKyDataSet::PSSetCommandText(const String& commandText) {
  if (!commandText.empty()) GetSQL()->SetText(commandText);
}

String TCustomKyDataSet::PSGetKeyFields() {
  String result = IProviderSupport::PSGetKeyFields();
  if (!result.empty()) return result;
  if (FPSCachedKeyFields.empty()) {
    if (!FKeyFields.empty())
      FPSCachedKeyFields = FKeyFields;
    else if (!PreventPSKeyFields)
      PSDetectKeyFields(this);
  }
  return FPSCachedKeyFields;
}

void TCustomKyDataSet::PSDetectKeyFields(TDataSet* dataSet) {
  CheckDataSetService();
  // The keys are taken while the descriptors and fields of a quick open exist: the restore
  // after it frees them.
  auto takeKeys = [&] {
    TFieldDescArray keyDescs;
    FIRecordSet->GetKeyFieldDescs(keyDescs, true);
    FPSCachedKeyFields.clear();
    for (TNxFieldDesc* desc : keyDescs) {
      TField* field = dataSet->FindField(desc->GetName());
      if (!field) continue;
      TProviderFlags flags = field->GetProviderFlags();
      flags.Include(pfInKey);
      field->SetProviderFlags(flags);
      AppendName(FPSCachedKeyFields, desc->GetName());
    }
  };
  const bool needInfo =
      !GetActive() && UsedConnection() && (!FIRecordSet || FIRecordSet->GetFields()->GetCount() == 0);
  if (needInfo) {
    TQuickOpenInfo info;
    QuickOpen(info);
    auto restore = Finally([this, &info] { Restore(info); });
    takeKeys();
  } else if (FIRecordSet) {
    takeKeys();
  } else {
    FPSCachedKeyFields.clear();
  }
}

String TCustomKyDataSet::NormalizedTableName(const String& name) { return GetSQLInfo()->NormalizeName(name, false, false); }

String TCustomKyDataSet::PSGetTableName() {
  if (GetActive()) {
    if (TNxTableInfo* table = FIRecordSet ? FIRecordSet->GetUpdatingTableInfo() : nullptr) return table->GetTableName();
    return NormalizedTableName(FUpdatingTable);
  }
  String name = FPSCachedTableName;
  if (name.empty()) name = FUpdatingTable;
  if (name.empty()) name = GetTableNameFromSQL(GetSQL()->GetText());
  return NormalizedTableName(name);
}

void TCustomKyDataSet::DoAfterOpen() {
  TMemDataSet::DoAfterOpen();
  FPSCachedTableName = PSGetTableName();
}

TIndexDef* TCustomKyDataSet::PSGetDefaultOrder() {
  const String orderBy = GetOrderBy();
  if (Trim(orderBy).empty()) return nullptr;
  TBoolParser parser(orderBy);
  parser.SetDecSeparator(u'.');
  parser.ToBegin();
  String fields, descFields, last;
  TFieldDefs* defs = GetFieldDefs();
  String lexem;
  for (Integer code = parser.GetNext(lexem); code != lcEnd; code = parser.GetNext(lexem)) {
    if (code == lcNumber) {
      const Integer n = StrToIntDef(lexem, 0);
      // A position without a field definition names nothing: a DESC after it marks no field.
      last = n >= 1 && n <= defs->GetCount() ? defs->GetItems(n - 1)->GetName() : String();
      if (!last.empty()) AppendName(fields, last);
    } else if (SameText(lexem, u"DESC")) {
      if (!last.empty()) AppendName(descFields, last);
    } else if (code == lcIdent || !TParser::IsSymbolCode(code)) {
      last = FindField(lexem) ? lexem : String();
      if (!last.empty()) AppendName(fields, last);
    }
  }
  auto* index = new TIndexDef(nullptr);
  index->SetFields(fields);
  index->SetDescFields(descFields);
  return index;
}

bool TCustomKyDataSet::PSInTransaction() {
  TKyTransaction* transaction = UsedUpdateTransaction();
  return transaction && transaction->GetActive();
}

namespace {

// The provider brackets applying only while both the dataset and its connection auto-commit.
bool ProviderOwnsTransaction(TCustomKyDataSet* dataSet) {
  TCustomKyConnection* connection = dataSet->UsedConnection();
  return connection && dataSet->GetAutoCommit() && connection->GetAutoCommit() && dataSet->UsedUpdateTransaction();
}

}  // namespace

void TCustomKyDataSet::PSStartTransaction() {
  if (ProviderOwnsTransaction(this)) UsedUpdateTransaction()->StartTransaction();
}

void TCustomKyDataSet::PSEndTransaction(bool commit) {
  if (!ProviderOwnsTransaction(this)) return;
  if (commit)
    UsedUpdateTransaction()->Commit();
  else
    UsedUpdateTransaction()->Rollback();
}

void TCustomKyDataSet::PSReset() {
  IProviderSupport::PSReset();
  if (!GetActive()) return;
  Close();
  Open();
}

bool TCustomKyDataSet::PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) {
  bool applied = false;
  if (TUpdateRecordEvent handler = GetOnUpdateRecord()) {
    TUpdateAction action = uaFail;
    handler(this, updateKind, action);
    applied = action == uaApplied;
  }
  if (!applied && delta) {
    CheckDataSetService();
    applied = KyUpdater()->PerformPSUpdateRecord(updateKind, delta);
  }
  return applied;
}

String PositionalParamsToNamed(const String& sql, TSQLParserClass parserClass) {
  std::unique_ptr<TSQLParser> parser(parserClass.Create(sql));
  // Comments are lexems of their own: a "?" in one is no placeholder, and the text before a
  // placeholder is copied with them.
  parser->SetOmitBlank(false);
  parser->SetOmitComment(false);
  parser->SetQuotedString(true);
  parser->SetDecSeparator(u'.');
  parser->ToBegin();
  WideStringBuilder result(static_cast<Integer>(sql.size() + sql.size() / 2));
  std::size_t copied = 0;
  Integer ordinal = 0;
  String lexem;
  for (Integer code = parser->GetNext(lexem); code != lcEnd; code = parser->GetNext(lexem)) {
    if (code != QuestionMarkCode) continue;
    const auto start = static_cast<std::size_t>(parser->PrevPos());
    result.Append(sql.substr(copied, start - copied));
    result.Append(u":" + IntToStr(++ordinal));
    copied = static_cast<std::size_t>(parser->CurrPos());
  }
  result.Append(sql.substr(copied));
  return result.ToString();
}

Integer TCustomKyDataSet::InternalPSExecuteStatement(const String& sql, TParams* params, TCustomKyDataSet* query) {
  query->GetSQL()->SetText(PositionalParamsToNamed(sql, GetParserClass()));
  TKyParams* own = query->GetParams();
  for (Integer i = 0; i < own->GetCount(); ++i) {
    TKyParam* param = own->GetItems(i);
    if (params && i < params->GetCount()) param->Assign(params->GetItems(i));
    param->SetName(IntToStr(i + 1));
    if (param->GetParamType() == ptUnknown) param->SetParamType(ptInput);
  }
  query->SetDebug(FDebug);
  query->Execute();
  return query->GetRowsAffected();
}

Integer TCustomKyDataSet::PSExecuteStatement(const String& sql, TParams* params) {
  CheckDataSetService();
  TKyDataSetUpdater* updater = KyUpdater();
  updater->CheckUpdateQuery(stCustom);
  auto* query = As<TCustomKyDataSet>(updater->GetUpdateQuery());
  query->SetLockDebug(false);
  query->SetTransaction(UsedUpdateTransaction());
  return InternalPSExecuteStatement(sql, params, query);
}

Integer TCustomKyDataSet::PSExecuteStatement(const String& sql, TParams* params, TDataSet*& resultSet) {
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) DatabaseError(SConnectionNotDefined);
  std::unique_ptr<TCustomKyDataSet> query(connection->CreateDataSet(nullptr));
  const Integer result = InternalPSExecuteStatement(sql, params, query.get());
  resultSet = query.release();
  return result;
}

Integer TCustomKyDataSet::PSExecuteStatement(const String& sql, TParams* params, TDataSet** resultSet) {
  if (resultSet) return PSExecuteStatement(sql, params, *resultSet);
  return PSExecuteStatement(sql, params);
}
