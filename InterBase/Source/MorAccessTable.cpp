// The edition's table dataset: the SELECT it generates from the table name, whether the table
// exists, emptying and dropping it, and the provider's table and parameters.
#include <memory>

#include "KyConsts.h"
#include "KyDataSetService.h"
#include "MorAccess.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

void TCustomMorTable::SetTableName(const String& value) {
  if (value == FTableName) return;
  if (!IsLoading()) {
    GetSQL()->Clear();
    CheckDataSetService();
    KyDataSetService()->ResetTableKeyFields();
  }
  FTableName = Trim(value);
}

void TCustomMorTable::SetOrderFields(const String& value) {
  if (value == FOrderFields) return;
  const bool active = GetActive();
  SetActive(false);
  FOrderFields = value;
  if (!IsLoading()) GetSQL()->Clear();
  if (active) SetActive(true);
}

void TCustomMorTable::SetReadOnly(bool value) {
  // Without key fields the generated SELECT depends on it.
  if (value != GetReadOnly() && !IsLoading() && GetKeyFields().empty()) GetSQL()->Clear();
  TCustomMorQuery::SetReadOnly(value);
}

void TCustomMorTable::PrepareSQL() {
  if (!Trim(GetSQL()->GetText()).empty()) return;
  if (FTableName.empty()) DatabaseError(STableNameNotDefined, this);
  CheckIRecordSet();
  CheckDataSetService();
  GetSQL()->SetText(KyDataSetService()->GetSQLGenerator()->GenerateTableSQL(FTableName, FOrderFields));
}

String TCustomMorTable::GetFinalSQL() {
  if (!FTableName.empty() && !IsLoading()) PrepareSQL();
  return TCustomMorQuery::GetFinalSQL();
}

void TCustomMorTable::OpenCursor(bool infoQuery) {
  PrepareSQL();
  TCustomMorQuery::OpenCursor(infoQuery);
}

void TCustomMorTable::Prepare() {
  PrepareSQL();
  TCustomMorQuery::Prepare();
}

void TCustomMorTable::Execute(Integer iters, Integer offset) {
  PrepareSQL();
  TCustomMorQuery::Execute(iters, offset);
}

bool TCustomMorTable::Exists() {
  if (GetActive()) return true;
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) DatabaseError(SConnectionNotDefined, this);
  std::unique_ptr<TCustomKyDataSet> query(connection->CreateDataSet(nullptr));
  query->GetSQL()->SetText(u"SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = " +
                           QuotedStr(UnQuoteValue(FTableName)));
  query->Open();
  auto close = Finally([&] { query->Close(); });
  return !query->GetEof();
}

void TCustomMorTable::EmptyTable() { TCustomMorQuery::EmptyTable(FTableName); }

void TCustomMorTable::DeleteTable() {
  if (FTableName.empty()) DatabaseError(STableNameNotDefined, this);
  BeginConnection(true);
  auto end = Finally([this] { EndConnection(); });
  CheckInactive();
  CheckIRecordSet();
  CheckDataSetService();
  ExecuteStatement(u"DROP TABLE " + GetSQLInfo()->NormalizeName(FTableName, GetOptions()->GetQuoteNames(), false));
}

void TCustomMorTable::PSSetCommandText(const String& commandText) {
  if (!commandText.empty()) SetTableName(commandText);
}

void TCustomMorTable::PSSetParams(TParams* params) {
  if (params && params->GetCount() != GetParamCount()) {
    GetSQL()->Clear();
    TSQLInfo* info = GetSQLInfo();
    const bool quote = GetOptions()->GetQuoteNames();
    String condition;
    for (Integer i = 0; i < params->GetCount(); ++i) {
      const String& name = params->GetItems(i)->GetName();
      if (!condition.empty()) condition += u" AND ";
      condition += info->NormalizeName(name, quote, false) + u" = :" + info->QuoteIfNeed(name);
    }
    PrepareSQL();
    AddWhere(condition);
  }
  TCustomMorQuery::PSSetParams(params);
}

void TCustomMorTable::AssignTo(TPersistent* dest) {
  TCustomMorQuery::AssignTo(dest);
  if (auto* table = dynamic_cast<TCustomMorTable*>(dest)) {
    table->GetSQL()->SetText(GetSQL()->GetText());
    table->FTableName = FTableName;
    table->SetOrderFields(FOrderFields);
  }
}
