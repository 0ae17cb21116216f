// Running a write-back statement: parameters, the events around it, the execution, the row
// count it must touch, and the entry points for inserts, updates, deletes and refreshes.
//
// A strictly checked write runs without auto-commit inside its transaction; its row count is
// checked before anything is committed, and a wrong count rolls the statement back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "KyDataSetUpdater.h"

#include "KyDataSetService.h"
#include "NxMemUtils.h"
#include "PlFinally.h"
#include "PlStrUtils.h"
#include "PlSqlTimeStamp.h"
#include "PlVarCustom.h"

String TypesText(TStatementTypes types) {
  static const char16_t* const names[stRecCount + 1] = {
      u"Query",  u"Insert",       u"Update",              u"Delete",      u"Lock",    u"Refresh",
      u"Custom", u"RefreshQuick", u"RefreshCheckDeleted", u"BatchUpdate", u"RecCount"};
  String text;
  for (Integer t = stQuery; t <= stRecCount; ++t) {
    if (!types.Contains(static_cast<TStatementType>(t))) continue;
    if (!text.empty()) text += u",";
    text += names[t];
  }
  return text;
}

TCustomKySQL* TKyDataSetUpdater::UQCommand() const {
  if (TCustomKyDataSet* dataSet = UQDataSet()) return dataSet->GetCommand();
  return FUQSQL ? FUQSQL : As<TCustomKySQL>(FUpdateQuery);
}

TKyParams* TKyDataSetUpdater::UQParams() {
  if (TCustomKyDataSet* dataSet = UQDataSet()) return dataSet->GetParams();
  return UQCommand()->GetParams();
}

TStringList* TKyDataSetUpdater::UQSQLLines() const { return UQCommand()->GetSQLLines(); }

String TKyDataSetUpdater::UQSQL() { return UQSQLLines()->GetText(); }

bool TKyDataSetUpdater::UQSQLBlank() const {
  const TStringList* lines = UQSQLLines();
  for (Integer i = 0; i < lines->GetCount(); ++i)
    for (Char ch : lines->GetLine(i))
      if (ch > u' ') return false;  // what Trim keeps
  return true;
}

namespace {

// The lines the text would give: CR, LF and CRLF end one, as in TStrings::SetText. Each held
// line is matched where it starts in the text: a line break inside it, or a text line going on
// after it, is a difference.
bool LinesHoldText(const TStringList* sql, const String& text) {
  const Integer count = sql->GetCount();
  const Char* p = text.data();
  const Char* const end = p + text.size();
  for (Integer line = 0; line < count; ++line) {
    if (p == end) return false;
    const String& held = sql->GetLine(line);
    if (static_cast<std::size_t>(end - p) < held.size() ||
        std::memcmp(held.data(), p, held.size() * sizeof(Char)) != 0)
      return false;
    if (std::any_of(held.begin(), held.end(), [](Char ch) { return ch == u'\r' || ch == u'\n'; })) return false;
    p += held.size();
    if (p == end) continue;
    if (*p == u'\r') {
      if (++p != end && *p == u'\n') ++p;
    } else if (*p == u'\n') {
      ++p;
    } else {
      return false;
    }
  }
  return p == end;
}

}  // namespace

bool TKyDataSetUpdater::UQHoldsText(const String& text) {
  TStringList* sql = UQSQLLines();
  if (sql->GetLineBreak() != u"\n") {
    TStringList lines;
    lines.SetLineBreak(sql->GetLineBreak());
    lines.SetText(text);
    return lines.Equals(sql);
  }
  // Lines with the stamp of the last match hold that text still.
  if (sql->GetStamp() == FUQHeldStamp && SameChars(text, FUQHeldText)) return true;
  if (!LinesHoldText(sql, text)) return false;
  FUQHeldText = text;
  FUQHeldStamp = sql->GetStamp();
  return true;
}

bool TKyDataSetUpdater::UQIsQuery() {
  TCustomKyDataSet* component = UQDataSet();
  return component && component->GetIsQuery();
}

Integer TKyDataSetUpdater::UQRowsAffected() {
  if (TCustomKyDataSet* dataSet = UQDataSet()) return dataSet->GetRowsAffected();
  return UQCommand()->GetRowsAffected();
}

bool TKyDataSetUpdater::UQAutoCommit() {
  if (TCustomKyDataSet* dataSet = UQDataSet()) return dataSet->GetAutoCommit();
  return UQCommand()->GetAutoCommit();
}

void TKyDataSetUpdater::SetUQAutoCommit(bool value) {
  if (TCustomKyDataSet* dataSet = UQDataSet())
    dataSet->SetAutoCommit(value);
  else
    UQCommand()->SetAutoCommit(value);
}

TKyTransaction* TKyDataSetUpdater::UQUsedTransaction() {
  if (TCustomKyDataSet* dataSet = UQDataSet()) return dataSet->UsedTransaction();
  return UQCommand()->UsedTransaction();
}

void TKyDataSetUpdater::WithNotices(const String& sql, TKyParams* params, const String& caption,
                                    const std::function<void()>& step) {
  Integer messageID = 0;
  const TKySQLMonitorClass* monitor = FDataSet->NoticesDue() ? UsedConnection()->SQLMonitorClass() : nullptr;
  if (monitor) monitor->SQLExecute(FDataSet, sql, params, caption, messageID, true);
  step();
  if (monitor) monitor->SQLExecute(FDataSet, sql, params, caption, messageID, false);
}

void TKyDataSetUpdater::UpdateExecute(TStatementTypes statementTypes) {
  TCustomKyDataSet* dataSet = UQDataSet();
  TCustomKySQL* sql = dataSet ? nullptr : UQCommand();
  const bool heldUse = std::exchange(FExecuteInHeldUse, false);
  // Parameters that kept their types find the descriptors of a prepared component as its last
  // execution, the previous write's, left them.
  TCustomKySQL* held = dataSet && FParamTypesHeld && dataSet->GetPrepared() ? dataSet->GetCommand() : nullptr;
  if (held) held->SetParamTypesHeld(true);
  auto unhold = Finally([held] {
    if (held) held->SetParamTypesHeld(false);
  });
  auto execute = [dataSet, sql, heldUse] {
    if (!dataSet)
      sql->Execute();
    else if (heldUse)
      dataSet->ExecuteInHeldUse();
    else
      dataSet->Execute();
  };
  // The text and the captions are built only for a monitor (none while a setup is held).
  if (!FSetupHeldNow && FDataSet->NoticesDue())
    WithNotices(UQSQL(), UQParams(), TypesText(statementTypes), execute);
  else
    execute();
}

Variant TKyDataSetUpdater::SelectDbValue(const String& operationName, const String& sql) {
  CheckUpdateQuery(stCustom);
  TCustomKyDataSet* component = As<TCustomKyDataSet>(FUpdateQuery);
  component->GetSQL()->SetText(sql);
  BeginConnection();
  auto end = Finally([this] { EndConnection(); });
  Variant result;
  WithNotices(component->GetSQL()->GetText(), component->GetParams(), operationName, [&] {
    component->Open();
    result = component->GetFields()->GetFields(0)->GetValue();
    component->Close();
  });
  return result;
}

bool TKyDataSetUpdater::LockCompare(const Variant& value1, const Variant& value2) {
  if (VarEqual(value1, value2)) return true;
  const bool dates = VarType(value1) == varDate && VarType(value2) == varDate;
  const bool stamps = VarIsSQLTimeStamp(value1) && VarIsSQLTimeStamp(value2);
  if (!dates && !stamps) return false;
  const Double a = dates ? value1.AsDouble() : SQLTimeStampToDateTime(VarToSQLTimeStamp(value1));
  const Double b = dates ? value2.AsDouble() : SQLTimeStampToDateTime(VarToSQLTimeStamp(value2));
  return std::fabs(a - b) <= DateTimeValueDelta;
}

// ---------------------------------------------------------------------------------------------
// Checked writes

bool TKyDataSetUpdater::IsCheckedWrite(TStatementTypes statementTypes) {
  const TStatementTypes writes{stInsert, stUpdate, stDelete};
  return FDataSet->GetOptions()->FStrictUpdate && !(statementTypes * writes).IsEmpty() && !BatchUpdate();
}

String TKyDataSetUpdater::GetStatementSavepointName() { return SavepointName(u"UPD_"); }

bool TKyDataSetUpdater::WriteLeavesNothingToUndo(TStatementTypes statementTypes) {
  if (!FWriteOverRowKey || !FGenerated) return false;
  if (statementTypes != TStatementTypes{stUpdate} && statementTypes != TStatementTypes{stDelete}) return false;
  // Returned values and the monitor's after-notice come after the execution.
  if (NeedReturnParams() || FDataSet->NoticesDue()) return false;
  TCustomKyDataSet* component = UQDataSet();
  return component && !component->GetAfterExecute() && !component->NoticesDue();
}

void TKyDataSetUpdater::BeginCheckedWrite(TCheckedWrite& write, bool nothingToUndo) {
  write.ComponentAutoCommit = UQAutoCommit();
  write.Commit = write.ComponentAutoCommit && UsedConnection()->GetAutoCommit();
  SetUQAutoCommit(false);
  write.Transaction = UQUsedTransaction();
  PL_ASSERT(write.Transaction);
  write.UnCommitted = write.Transaction->FUnCommitedStatementCount;
  if (!write.Transaction->GetActive()) {
    write.Transaction->StartTransaction();
    write.StartedHere = true;
  } else if (nothingToUndo && SavepointAllowed()) {
    // A savepoint of the name left standing by an earlier write stays for the apply's end.
    write.NothingToUndo = true;
  } else if (SavepointAllowed()) {
    write.SavepointName = GetStatementSavepointName();
    write.Transaction->DoSavepoint(write.SavepointName);
    write.Savepoint = true;
    // Between the held writes of an apply no other code runs: each write's savepoint replaces
    // the one before, which needs no release of its own.
    write.Standing = FSetupHeldNow;
  }
  write.Active = true;
}

void TKyDataSetUpdater::CommitCheckedWrite(TCheckedWrite& write) {
  write.Active = false;
  SetUQAutoCommit(write.ComponentAutoCommit);
  TKyTransaction* transaction = write.Transaction;
  transaction->FUnCommitedStatementCount = write.UnCommitted;
  if (write.StartedHere) {
    if (write.Commit)
      transaction->Commit();
    else
      ++transaction->FUnCommitedStatementCount;
    return;
  }
  if (write.Savepoint && write.Standing) {
    FStandingTransaction = transaction;
    FStandingSavepoint = write.SavepointName;
  } else if (write.Savepoint) {
    // A savepoint of the name left standing was replaced by this one, which goes now.
    FStandingTransaction = nullptr;
    transaction->DoReleaseSavepoint(write.SavepointName);
  }
  // What the component's own auto-commit would have done while it held its use.
  transaction->GainTransaction();
  auto release = Finally([transaction] { transaction->ReleaseTransaction(); });
  transaction->AutoCommitTransaction(write.Commit);
}

void TKyDataSetUpdater::RollbackCheckedWrite(TCheckedWrite& write) {
  if (!write.Active) return;
  write.Active = false;
  SetUQAutoCommit(write.ComponentAutoCommit);
  TKyTransaction* transaction = write.Transaction;
  transaction->FUnCommitedStatementCount = write.UnCommitted;
  if (write.StartedHere)
    transaction->Rollback();
  else if (write.NothingToUndo)
    return;
  else if (write.Savepoint)
    transaction->DoRollbackToSavepoint(write.SavepointName);
  else if (UsedConnection()->IsMultipleTransactionsSupported())
    transaction->DoRollbackRetaining();
  else
    transaction->Rollback();
}

// ---------------------------------------------------------------------------------------------
// One statement

void TKyDataSetUpdater::CheckResults(TStatementTypes statementTypes) {
  TCustomKyDataSet* component = UQDataSet();
  const bool strict = FDataSet->GetOptions()->FStrictUpdate;
  const bool lock = statementTypes.Contains(stLock);
  const bool refresh = statementTypes.Contains(stRefresh);
  if (component && statementTypes == TStatementTypes{stRefreshCheckDeleted}) {
    CheckDeletedRecords();
  } else if (component && statementTypes == TStatementTypes{stRefreshQuick}) {
    RefreshQuickDataSet();
  } else if (component && component->GetIsQuery() && (lock || refresh)) {
    const Integer count = component->GetRecordCount();
    FDataSet->SetRowsAffected(count);
    if (strict && count != 1) DatabaseErrorFmt(SRefreshFailed, {count});
    const bool takeLockRow = lock && (FCheckMode == cmException || FCheckMode == cmRefresh) &&
                             !FDataSet->GetRefreshOptions().Contains(roBeforeEdit);
    if (refresh || takeLockRow) UpdateActiveRecord(statementTypes);
  } else if (!BatchUpdate()) {
    const Integer count = UQRowsAffected();
    FDataSet->SetRowsAffected(count);
    if (strict && (count == 0 || count > 1)) {
      if (lock) DatabaseError(SRecordChanged);
      DatabaseErrorFmt(SUpdateFailed, {count});
    }
    if (NeedReturnParams() || refresh) {
      if (ReturnParamsAsFields())
        UpdateActiveRecord(statementTypes);
      else
        UpdateActiveRecordFromParams();
    }
  }
}

bool TKyDataSetUpdater::ComponentUseHeld() {
  // The dataset's use, which PerformUpdateDelete holds or found standing, is in the transaction
  // of the component, and the component neither commits nor starts it.
  return FSetupHeldNow && FHeldSetup.SharedTransaction && !UQAutoCommit() &&
         FHeldSetup.DataSetTransaction->GetActive();
}

bool TKyDataSetUpdater::PerformSQL(const String& sql, TStatementTypes statementTypes) {
  // A caller that holds the dataset's use of the connection, or found it standing, lends it
  // (PerformUpdateDelete).
  const bool own = !std::exchange(FConnectionLent, false);
  const auto endConnection = [this, own] {
    if (own) EndConnection();
  };
  if (own) BeginConnection();
  const bool flush = statementTypes == TStatementTypes{stBatchUpdate};
  bool execute = false;
  TCheckedWrite write;
  // Preparation, parameters, the before-execute event and the execution: a failure ends the
  // connection (and rolls a checked write back) without closing the component.
  try {
    CheckUpdateSQL(sql, statementTypes, true);
    if (!FTakenAgain && UQSQLBlank()) {
      endConnection();
      return false;
    }
    TKyParams* params = UQParams();
    if (flush) {
      params->Assign(FBatchParams);
    } else {
      WriteUQParams(statementTypes);
    }
    execute = !BatchUpdate() || flush;
    if (execute) {
      params->SetParamsChangeType(ctUserChecked);
      auto back = Finally([params] { params->SetParamsChangeType(ctGenerated); });
      FDataSet->DoBeforeUpdateExecute(FDataSet, statementTypes, params);
      if (FDataSet->AssignedBeforeUpdateExecute())
        for (Integer i = 0; i < params->GetCount(); ++i) {
          TKyParam* param = params->GetItems(i);
          if (param->GetDataType() == ftUnknown && param->GetParamType() != ptResult)
            DatabaseErrorFmt(SUnknownParamDataType, {param->GetName()});
        }
      if (IsCheckedWrite(statementTypes)) BeginCheckedWrite(write, WriteLeavesNothingToUndo(statementTypes));
      FExecuteInHeldUse = !own && !write.Active && ComponentUseHeld();
      UpdateExecute(statementTypes);
    }
  } catch (...) {
    try {
      RollbackCheckedWrite(write);
    } catch (...) {
      // The statement's own error is the one to report.
    }
    endConnection();
    throw;
  }
  // Results, the record's indicators and the after-execute event: the component is closed.
  TryFinally(
      [&] {
        try {
          if (execute) CheckResults(statementTypes);
          if (write.Active) CommitCheckedWrite(write);
        } catch (...) {
          try {
            RollbackCheckedWrite(write);
          } catch (...) {
            // The failed check is the error to report.
          }
          throw;
        }
        TNxRecordSet* recordSet = GetIRecordSet();
        if (recordSet && FDataSet->GetActive()) recordSet->ClearChangedIndicators(FDataSet->GetNewRecBuf());
        if (statementTypes.Contains(stLock) && FFixedTransaction &&
            UsedConnection()->IsMultipleTransactionsSupported()) {
          PL_ASSERT(UQDataSet());
          if (!UQIsQuery() && FFixedTransaction->FUnCommitedStatementCount > 0)
            --FFixedTransaction->FUnCommitedStatementCount;
        }
        if (execute) FDataSet->DoAfterUpdateExecute(FDataSet, statementTypes, UQParams());
      },
      [&] {
        if (TCustomKyDataSet* component = UQDataSet()) component->Close();
        // Parameters of no object type, held so, hold no objects to let go of.
        if (!flush && FUpdateQuery && !(FParamTypesHeld && FHeldSetup.PlainParams)) ReleaseParams(FUpdateQuery, false);
        endConnection();
      });
  return true;
}

// ---------------------------------------------------------------------------------------------
// Entry points

bool TKyDataSetUpdater::PerformAppend() {
  if (!PerformSQL(String(), TStatementTypes{stInsert})) {
    if (FDataSet->GetOptions()->FStrictUpdate) DatabaseErrorFmt(SUpdateFailed, {0});
    return false;
  }
  SetIdentityFieldValue();
  if (TCustomKyDataSet* component = UQDataSet()) FDataSet->FLastInsertId = component->GetLastInsertId();
  if (FDataSet->GetRefreshOptions().Contains(roAfterInsert) && RefreshAfterInsertAllowed())
    PerformRefreshRecordInUpdate();
  return true;
}

bool TKyDataSetUpdater::CachedRecordAppliedOrUnchanged() {
  return FDataSet->UpdateResult() == urApplied || FDataSet->UpdateStatus() == usUnmodified;
}

bool TKyDataSetUpdater::PerformUpdateDelete(TStatementType statementType) {
  if (DatasetUseHeld(statementType)) {
    // The statement's check finds the setup held without asking again.
    FSetupHeldFor = statementType;
    auto reset = Finally([this] { FSetupHeldFor = stCustom; });
    return PerformUpdateDeleteHeld(statementType);
  }
  BeginConnection();
  bool result = false;
  TryFinally([&] { result = PerformUpdateDeleteHeld(statementType); }, [this] { EndConnection(); });
  return result;
}

bool TKyDataSetUpdater::PerformUpdateDeleteHeld(TStatementType statementType) {
  const bool cached = FDataSet->GetCachedUpdates();
  const TLockMode lockMode = GetLockMode();
  if (lockMode == lmOptimistic && (!cached || CachedRecordAppliedOrUnchanged())) LockRecord(cached);
  bool result = false;
  try {
    result = PerformSQLInHeldConnection(statementType, lockMode);
    TKyDataSetOptions* options = FDataSet->GetOptions();
    if (statementType == stUpdate && result && FDataSet->GetRefreshOptions().Contains(roAfterUpdate) &&
        (options->GetFullRefresh() || !FDataSet->GetDMLRefresh()))
      PerformRefreshRecordInUpdate();
    EndUpdate(result);
  } catch (...) {
    if (cached && lockMode == lmOptimistic)
      UndoLock(true);
    else if (!cached && lockMode != lmNone)
      UndoLock(false);
    throw;
  }
  return result;
}

bool TKyDataSetUpdater::DatasetUseHeld(TStatementType statementType) {
  if (GetLockMode() != lmNone || !SetupHeld(statementType)) return false;
  TCustomKyConnection* connection = UsedConnection();
  TKyTransaction* transaction = FHeldSetup.DataSetTransaction;
  return connection->GetConnected() && !connection->GetOptions()->GetDisconnectedMode() && transaction &&
         transaction->GetActive() && transaction->GetTrStartCount() >= 1;
}

bool TKyDataSetUpdater::PerformSQLInHeldConnection(TStatementType statementType, TLockMode lockMode) {
  // The statement's own use of the connection would change nothing: the dataset's use is held
  // and nothing ran since it was taken, so the connection and transaction stand as the statement's
  // use would leave them, and every use count that a release or auto-commit reads while the
  // statement runs is 2 or more with or without that use (they act otherwise only at 1). The
  // statement takes its own use where a lock, a disconnecting connection or code of the
  // application (update events, SQL monitor) could end or change the transaction meanwhile.
  // A setup found held (DatasetUseHeld) answered all of it.
  FConnectionLent = FSetupHeldFor == statementType ||
                    (lockMode == lmNone && !UsedConnection()->GetOptions()->GetDisconnectedMode() &&
                     !FDataSet->AssignedBeforeUpdateExecute() && !FDataSet->AssignedAfterUpdateExecute() &&
                     !FDataSet->NoticesDue());
  auto unlend = Finally([this] { FConnectionLent = false; });
  return PerformSQL(String(), TStatementTypes{statementType});
}

bool TKyDataSetUpdater::PerformRefreshRecord() {
  if (FDataSet->GetCachedUpdates() && !FDataSet->InCacheProcessing() && FDataSet->UpdateStatus() == usModified)
    FDataSet->RevertRecord();
  if (!FDataSet->IsEmpty()) FDataSet->FreeRefComplexFields(FDataSet->ActiveBuffer());
  return PerformSQL(String(), TStatementTypes{stRefresh});
}

bool TKyDataSetUpdater::PerformRefreshRecordInUpdate() {
  FRefreshInUpdate = true;
  auto reset = Finally([this] { FRefreshInUpdate = false; });
  return PerformRefreshRecord();
}
