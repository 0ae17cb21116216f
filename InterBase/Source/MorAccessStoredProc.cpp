// The edition's stored-procedure dataset: the call it generates for opening and for executing,
// and the edits it allows.
#include <utility>
#include <vector>

#include "MorAccess.h"
#include "PlStrUtils.h"

void TMorStoredProc::SetStoredProcName(const String& value) {
  if (value == FStoredProcName) return;
  if (GetSQL()->GetCount() > 0) GetSQL()->Clear();
  FStoredProcName = Trim(value);
  const TComponentState state = GetComponentState();
  if (state.Contains(csDesigning) && !state.Contains(csReading) && !FStoredProcName.empty()) {
    TCustomKyConnection* connection = UsedConnection();
    if (connection && connection->GetConnected()) PrepareSQL(false);
  }
}

void TMorStoredProc::PrepareSQL(bool isQuery) {
  const bool currentIsQuery = GetCommand()->GetStoredProcIsQuery();
  if (isQuery == currentIsQuery && GetSQL()->GetCount() > 0) return;
  // A new form of the call describes the parameters again; the values the application gave
  // the same procedure's inputs stay.
  const bool describe = GetParamCount() == 0 || isQuery != currentIsQuery;
  std::vector<std::pair<String, Variant>> inputs;
  if (describe && GetSQL()->GetCount() > 0) {
    for (Integer i = 0; i < GetParamCount(); ++i) {
      TKyParam* param = GetParams()->GetItems(i);
      if (param->GetParamType() != ptOutput && param->GetParamType() != ptResult && !param->GetIsNull())
        inputs.emplace_back(param->GetName(), param->GetValue());
    }
  }
  InternalCreateProcCall(FStoredProcName, describe, isQuery);
  for (const auto& [name, value] : inputs)
    if (TKyParam* param = GetParams()->FindParam(name); param && param->GetParamType() != ptOutput)
      param->SetValue(value);
}

void TMorStoredProc::Prepare() {
  if (!GetPrepared()) PrepareSQL(false);
  TCustomMorQuery::Prepare();
}

void TMorStoredProc::DoBeforeExecute() {
  if (GetSQL()->GetCount() == 0) PrepareSQL(false);
  TCustomMorQuery::DoBeforeExecute();
}

void TMorStoredProc::BeforeOpenCursor(bool infoQuery) {
  // Opening runs the selectable call, whatever form Prepare or ExecProc made before.
  if (GetSQL()->GetCount() == 0 || (!FStoredProcName.empty() && !GetCommand()->GetStoredProcIsQuery()))
    PrepareSQL(true);
  TCustomMorQuery::BeforeOpenCursor(infoQuery);
}

void TMorStoredProc::CheckUpdateStatement(TStatementType type) {
  if (GetLocalUpdate()) return;
  if (TStrings* own = GetUpdateSQL(type); own && own->GetCount() > 0) return;
  if (TCustomKyUpdateSQL* updateObject = TCustomKyDataSet::GetUpdateObject()) {
    if (TStrings* text = updateObject->GetSQLIndex(type); text && text->GetCount() > 0) return;
    if (updateObject->GetObjectIndex(type)) return;
  }
  Abort();
}

void TMorStoredProc::DoBeforeInsert() {
  TCustomMorQuery::DoBeforeInsert();
  CheckUpdateStatement(stInsert);
}

void TMorStoredProc::DoBeforeEdit() {
  TCustomMorQuery::DoBeforeEdit();
  CheckUpdateStatement(stUpdate);
}

void TMorStoredProc::DoBeforeDelete() {
  TCustomMorQuery::DoBeforeDelete();
  CheckUpdateStatement(stDelete);
}

void TMorStoredProc::PSSetCommandText(const String& commandText) {
  if (!commandText.empty()) SetStoredProcName(commandText);
}

void TMorStoredProc::AssignTo(TPersistent* dest) {
  if (auto* proc = dynamic_cast<TMorStoredProc*>(dest)) {
    proc->GetSQL()->SetText(GetSQL()->GetText());
    proc->FStoredProcName = FStoredProcName;
  }
  TCustomMorQuery::AssignTo(dest);
}
