// The dataset runs its statement: open and close, prepare and unprepare, execute, the fetch
// hooks and the notices to the SQL monitor.
//
// Each counted connection use is held by the step that took it (FCursorUse by open, FPrepareUse
// by prepare, FExecuteUse by execute) and given back exactly once, also when the step fails
// before the engine ran. An open or execute that the connection's failover interrupts is
// repeated at most MaxFailOverRetries times.
#include <utility>

#include "KyAccess.h"
#include "KyDataSetService.h"
#include "KyDataSetUpdater.h"
#include "NxFunctions.h"
#include "PlFinally.h"

namespace {

// Gives a held use back once.
void Release(TCustomKyDataSet* dataSet, bool& held, void (TCustomKyDataSet::*end)()) {
  if (!held) return;
  held = false;
  (dataSet->*end)();
}

}  // namespace

void TCustomKyDataSet::ReleaseUse(bool& held) { Release(this, held, &TCustomKyDataSet::EndConnection); }

// ---------------------------------------------------------------------------------------------
// SQL monitor

bool TCustomKyDataSet::NoticesDue() {
  if (FLockDebug) return false;
  TCustomKyConnection* connection = UsedConnection();
  const TKySQLMonitorClass* monitor = connection ? connection->SQLMonitorClass() : nullptr;
  return monitor && monitor->HasMonitor();
}

TKyParams* TCustomKyDataSet::MonitorParams(std::unique_ptr<TKyParams>& hidden) {
  TKyParams* params = GetParams();
  bool encrypted = false;
  for (Integer i = 0; i < params->GetCount() && !encrypted; ++i) encrypted = bool(params->GetItems(i)->GetEncryptor());
  if (!encrypted) return params;
  hidden = std::make_unique<TKyParams>();
  for (Integer i = 0; i < params->GetCount(); ++i) {
    TKyParam* source = params->GetItems(i);
    auto* copy = static_cast<TKyParam*>(hidden->Add());
    if (!source->GetEncryptor()) {
      copy->Assign(source);
      continue;
    }
    copy->SetName(source->GetName());
    copy->SetParamType(source->GetParamType());
    copy->SetAsWideString(SMonitorHiddenValue);
  }
  return hidden.get();
}

void TCustomKyDataSet::Notice(TSQLNotice notice, Integer& messageID, bool before, const String& caption) {
  const TKySQLMonitorClass* monitor = UsedConnection()->SQLMonitorClass();
  std::unique_ptr<TKyParams> hidden;
  TKyParams* params = MonitorParams(hidden);
  const String sql = GetFinalSQL();
  switch (notice) {
    case snExecute: monitor->SQLExecute(this, sql, params, caption, messageID, before); break;
    case snPrepare: monitor->SQLPrepare(this, sql, params, messageID, before); break;
    case snUnprepare: monitor->SQLUnprepare(this, sql, params, messageID, before); break;
  }
}

// ---------------------------------------------------------------------------------------------
// Open and close

void TCustomKyDataSet::SetActive(bool value) {
  TCustomKyConnection* connection = UsedConnection();
  if (FStreamedOpen && !GetComponentState().Contains(csDesigning) && connection &&
      !connection->GetOptions()->GetKeepDesignConnected())
    return;
  TMemDataSet::SetActive(value);
}

void TCustomKyDataSet::OpenCursor(bool infoQuery) {
  TCustomKyConnection* connection = UsedConnection();
  if (connection) connection->PushOperation(clOpen, connection->IsFailOverAllowed());
  auto pop = Finally([connection] {
    if (connection) connection->PopOperation();
  });
  FPSCachedKeyFields.clear();
  BeginConnection(true);
  FCursorUse = true;
  try {
    if (!GetActive()) {
      RunWithFailOverRetry(UsedConnection(), clUnknown, [&] {
        // A failed execution gave the use back; a repeated attempt takes it again.
        if (!FCursorUse) {
          BeginConnection(true);
          FCursorUse = true;
        }
        BeforeOpenCursor(infoQuery);
        BindMasterParams(false);
        FRecordCount = QueryRecordCount();
        if (FNonBlocking) {
          if (!infoQuery && IsMainThread()) {
            DisableControls();
            FOpenDisabledControls = true;
          }
        } else {
          StartWait();
        }
        // Without blocking, the execution's end enables the controls again (DoAfterExecute).
        try {
          if (!GetIsQuery() || GetPrepared()) DoBeforeExecute();
          FCommand->CheckSQL(1);
          FCommand->WriteParams(true);
          FDataTypeMap->WriteTo(FIRecordSet->GetDataTypeMap());
          TMemDataSet::OpenCursor(infoQuery);
        } catch (...) {
          EnableOpenControls();
          StopWait();
          throw;
        }
        if (!FNonBlocking) StopWait();
      });
      Variant onOpen, rows;
      FRowsAffected = FICommand->GetProp(piRowsAffectedOnOpen, onOpen) && onOpen.AsBoolean() &&
                              FICommand->GetProp(piRowsAffected, rows)
                          ? rows.AsInteger()
                          : -1;
      FParamsProcessed = 0;
      AfterOpenCursor(infoQuery);
    }
  } catch (...) {
    ReleaseUse(FCursorUse);
    throw;
  }
  if (infoQuery) ReleaseUse(FCursorUse);
}

void TCustomKyDataSet::InternalOpen() {
  if (!GetPrepared() && FOptions->GetAutoPrepare()) Prepare();
  Integer messageID = 0;
  const bool notices = NoticesDue();
  if (notices) Notice(snExecute, messageID, true);
  BeginConnection(true);
  {
    auto end = Finally([this] { EndConnection(); });
    TMemDataSet::InternalOpen();
  }
  KyDataSetService()->InitCursor();
  if (notices) Notice(snExecute, messageID, false);
  FNeedAddRef = FUniDirectional || (FSmartFetchOptions->GetEnabled() && FSmartFetchOptions->GetLiveBlock());
}

void TCustomKyDataSet::CloseCursor() {
  TMemDataSet::CloseCursor();
  // The update components let go of their statements and parameter values.
  if (TKyDataSetUpdater* updater = KyUpdater()) updater->UnprepareUpdateObjects();
  if ((!GetPrepared() || (FIRecordSet && FIRecordSet->FieldListDependsOnParams())) &&
      !GetComponentState().Contains(csDestroying))
    GetFieldDefs()->SetUpdated(false);
  ReleaseUse(FCursorUse);
}

void TCustomKyDataSet::InternalClose() {
  TMemDataSet::InternalClose();
  if (FIRecordSet && !GetPrepared()) FIRecordSet->GetTablesInfo()->Clear();
  if (TKyDataSetService* service = KyDataSetService()) service->CloseCursor();
}

// ---------------------------------------------------------------------------------------------
// Prepare

void TCustomKyDataSet::Prepare() {
  if (FSmartFetchOptions->GetEnabled()) DatabaseErrorFmt(SSmartFetchIsUnallowed, {String(u"Prepare")}, this);
  if (GetPrepared() || GetActive()) return;
  BeginConnection(true);
  FPrepareUse = true;
  try {
    BindMasterParams(true);
    Integer messageID = 0;
    const bool notices = NoticesDue();
    if (notices) Notice(snPrepare, messageID, true);
    StartWait();
    auto wait = Finally([] { StopWait(); });
    FCommand->CheckSQL(1);
    FCommand->WriteParams(false);
    FDataTypeMap->WriteTo(FIRecordSet->GetDataTypeMap());
    TMemDataSet::Prepare();
    Variant describe;
    if (FICommand->GetProp(piDescribeParams, describe) && describe.AsBoolean()) FCommand->UpdateParams();
    if (notices) Notice(snPrepare, messageID, false);
  } catch (...) {
    ReleaseUse(FPrepareUse);
    throw;
  }
}

void TCustomKyDataSet::UnPrepare() {
  const bool wasPrepared = GetPrepared();
  Integer messageID = 0;
  const bool notices = wasPrepared && !GetComponentState().Contains(csDestroying) && NoticesDue();
  if (notices) Notice(snUnprepare, messageID, true);
  TMemDataSet::UnPrepare();
  ReleaseUse(FPrepareUse);
  if (FIRecordSet) FIRecordSet->GetTablesInfo()->Clear();
  if (notices) Notice(snUnprepare, messageID, false);
}

// ---------------------------------------------------------------------------------------------
// Execute

void TCustomKyDataSet::Execute(Integer iters, Integer offset) {
  if (FSmartFetchOptions->GetEnabled()) DatabaseErrorFmt(SSmartFetchIsUnallowed, {String(u"Execute")}, this);
  TCustomKyConnection* connection = UsedConnection();
  if (connection) connection->PushOperation(clExecute, true);
  // The hot path's try/finally blocks count no unwinding exceptions (TryFinally).
  TryFinally([&] { ExecuteOperation(iters, offset, false); },
             [connection] {
               if (connection) connection->PopOperation();
             });
}

void TCustomKyDataSet::ExecuteInHeldUse() {
  if (FSmartFetchOptions->GetEnabled()) DatabaseErrorFmt(SSmartFetchIsUnallowed, {String(u"Execute")}, this);
  TCustomKyConnection* connection = UsedConnection();
  PL_ASSERT(connection);
  connection->PushOperation(clExecute, true);
  TryFinally([&] { ExecuteOperation(1, 0, true); }, [connection] { connection->PopOperation(); });
}

void TCustomKyDataSet::ExecuteOperation(Integer iters, Integer offset, bool heldUse) {
  if (Executing()) return;
  if (!heldUse) {
    BeginConnection(true);
    FExecuteUse = true;
  }
  TryFinally(
      [&] {
        if (GetActive()) Close();
        RunWithFailOverRetry(UsedConnection(), clExecute,
                             [&] { ExecuteAttempt(iters, offset, std::exchange(heldUse, false)); });
      },
      [this] { ReleaseUse(FExecuteUse); });
}

void TCustomKyDataSet::ExecuteAttempt(Integer iters, Integer offset, bool heldUse) {
  if (!FExecuteUse && !heldUse) {
    BeginConnection(true);
    FExecuteUse = true;
  }
  if (!FNonBlocking) StartWait();
  TryFinally(
      [&] {
        if (FOptions->GetAutoPrepare()) Prepare();
        FCommand->SetBatchIters(iters);
        FCommand->SetBatchOffset(offset);
        if (GetIsQuery()) {
          Open();
          ReleaseUse(FExecuteUse);
          return;
        }
        DoBeforeExecute();
        BindMasterParams(false);
        FCommand->CheckSQL(1);
        FCommand->WriteParams(true);
        Integer messageID = 0;
        const bool notices = NoticesDue();
        if (notices) Notice(snExecute, messageID, true);
        const bool lockDebug = FLockDebug;
        FLockDebug = true;
        {
          auto unlock = Finally([this, lockDebug] { FLockDebug = lockDebug; });
          InternalExecute(iters, offset);
          // A statement that the server shows to return rows only once prepared is opened now.
          if (GetIsQuery()) {
            Open();
            ReleaseUse(FExecuteUse);
          }
        }
        if (notices) Notice(snExecute, messageID, false);
      },
      [this] {
        if (!FNonBlocking) StopWait();
      });
}

void TCustomKyDataSet::InternalExecute(Integer iters, Integer offset) { FIRecordSet->ExecCommand(iters, offset); }

void TCustomKyDataSet::DoBeforeExecute() {
  if (FBeforeExecute) FBeforeExecute(this);
}

void TCustomKyDataSet::DoAfterExecute(bool result) {
  const bool isQuery = GetIsQuery();
  if (result) {
    FCommand->ReadParams();
    Variant value;
    if (FICommand->GetProp(piRowsAffected, value)) FRowsAffected = value.AsInteger();
    if (FICommand->GetProp(piParamsProcessed, value)) FParamsProcessed = value.AsInteger();
    TNxConnection* engine = UsedConnection()->GetIConnection();
    if (!isQuery && engine && engine->GetProp(piLastInsertId, value)) FLastInsertId = value.AsInt64();
  }
  if (FNonBlocking) {
    EnableOpenControls();
    StopWait();
  }
  TCustomKyConnection* connection = UsedConnection();
  if (!isQuery) {
    const bool commit = connection->GetAutoCommit() && FAutoCommit;
    if (connection->GetOptions()->GetDisconnectedMode() && connection->GetConnected())
      connection->DetectInTransaction(!commit);
    if (connection->IsMultipleTransactionsSupported())
      if (TKyTransaction* transaction = UsedTransaction()) transaction->AutoCommitTransaction(commit);
  }
  if (!result || !isQuery) ReleaseUse(FExecuteUse ? FExecuteUse : FCursorUse);
  const bool fetchPathFires = FIRecordSet && FIRecordSet->GetAfterExecFetch() && isQuery && result;
  if (FAfterExecute && !fetchPathFires) FAfterExecute(this, result);
}

void TCustomKyDataSet::EnableOpenControls() {
  if (!FOpenDisabledControls || !IsMainThread()) return;
  FOpenDisabledControls = false;
  EnableControls();
}

// The end of an execution with fetch; without blocking it may come on the fetching side.
void TCustomKyDataSet::DoAfterExecFetch(bool result) {
  if (result && FCommand) FCommand->ReadParams();
  if (FNonBlocking) {
    if (!result) {
      Close();
    } else if (GetState() != dsInactive) {
      Resync({});
    }
    if (!(GetFetchAll() && result)) StopWait();
    EnableOpenControls();
  }
  if (!result) {
    ReleaseUse(FCursorUse);
    TCustomKyConnection* connection = UsedConnection();
    if (!GetIsQuery() && connection && connection->IsMultipleTransactionsSupported())
      if (TKyTransaction* transaction = UsedTransaction())
        transaction->AutoCommitTransaction(connection->GetAutoCommit() && FAutoCommit);
  }
  if (FAfterExecute) FAfterExecute(this, result);
}

void TCustomKyDataSet::DoAfterFetchAll(bool) {
  if (!FNonBlocking) return;
  StopWait();
  if (!GetIndexFieldNames().empty()) Resync({});
}

void TCustomKyDataSet::FillExtFieldsInfo() {
  if (TKyDataSetService* service = KyDataSetService()) service->PreInitCursor();
}

void TCustomKyDataSet::DoOpenNext() {
  CheckDataSetService();
  KyDataSetService()->OpenNext();
}

void TCustomKyDataSet::DoOnReopen() {
  if (ResyncBeforeFetch) Resync({});
}

void TCustomKyDataSet::DoOnFieldsChanged() {
  if (TKyDataSetService* service = KyDataSetService()) service->ClearFieldDescRefs();
}

String TCustomKyDataSet::GetDBKeyList(const String& tableName, const String& indexName) {
  CheckDataSetService();
  PL_ASSERT(KyDataSetService());
  return KyDataSetService()->GetDBKeyList(tableName, indexName);
}

String TCustomKyDataSet::GetKeyValuesSQL() { return FSmartFetchOptions->GetSQLGetKeyValues()->GetText(); }
String TCustomKyDataSet::GetDataValuesSQL() { return FSmartFetchOptions->GetSQLGetDataValues()->GetText(); }

// ---------------------------------------------------------------------------------------------
// Fetching

void TCustomKyDataSet::DoOnBeforeFetch(bool& cancel) {
  if (!FNonBlocking) StartWait();
  if (FBeforeFetch) FBeforeFetch(this, cancel);
  FFetchCanceled = cancel;
  if (!FNonBlocking) StopWait();
}

void TCustomKyDataSet::DoOnAfterFetch() {
  if (FAfterFetch && (!FFetchAll || (FICommand && FICommand->GetCursorState() == csFetched))) FAfterFetch(this);
  if (FIRecordSet && FIRecordSet->CanDisconnect()) ReleaseUse(FCursorUse);
}

bool TCustomKyDataSet::SmartFetchLiveBlock() const {
  return FSmartFetchOptions->GetEnabled() && FSmartFetchOptions->GetLiveBlock();
}

bool TCustomKyDataSet::GetNextRecord() {
  if (!TMemDataSet::GetNextRecord()) return false;
  // The buffer behind the window is the one the record left.
  if (FUniDirectional || SmartFetchLiveBlock()) FreeRefComplexFields(TempBuffer());
  return true;
}

bool TCustomKyDataSet::GetPriorRecord() {
  if (!TMemDataSet::GetPriorRecord()) return false;
  if (SmartFetchLiveBlock()) FreeRefComplexFields(TempBuffer());
  return true;
}

void TCustomKyDataSet::DoAfterScroll() {
  if (FFetchCanceled) {
    FFetchCanceled = false;
    Resync({});
  }
  TMemDataSet::DoAfterScroll();
}

bool TCustomKyDataSet::Executing() { return FICommand && FICommand->GetCursorState() == csExecuting; }

bool TCustomKyDataSet::Fetching() {
  if (!FICommand) return false;
  const TCursorState state = FICommand->GetCursorState();
  return state == csFetching || state == csFetchingAll;
}

bool TCustomKyDataSet::FetchingAll() { return FICommand && FICommand->GetCursorState() == csFetchingAll; }

bool TCustomKyDataSet::Fetched() {
  if (!FICommand) return false;
  const TCursorState state = FICommand->GetCursorState();
  if (state >= csFetched) return true;
  if (Executing()) return false;
  return GetActive() && state == csInactive;
}

void TCustomKyDataSet::BreakExec() {
  if (!FIRecordSet) return;
  if (FICommand) FICommand->BreakExec();
  FIRecordSet->BreakFetch();
}

TNxCursor* TCustomKyDataSet::GetNxCursor() { return FICommand ? FICommand->GetCursor() : nullptr; }

void TCustomKyDataSet::SetNxCursor(TNxCursor* value) {
  if (value == GetNxCursor()) return;
  CheckConnection();
  Close();
  UnPrepare();
  GetFieldDefs()->SetUpdated(false);
  CheckIRecordSet();
  FICommand->SetCursor(value);
  FICommand->SetCommandType(ctCursor);
}

bool TCustomKyDataSet::GetIsQuery() { return FIRecordSet && FIRecordSet->RowsReturn(); }

void TCustomKyDataSet::QuickOpen(TQuickOpenInfo& info, bool refresh) {
  info.Active = GetActive();
  info.Debug = FDebug;
  info.FetchAll = FFetchAll;
  info.FetchRows = FFetchRows;
  if (GetActive() && !refresh) return;
  FDebug = false;
  SetFetchAll(false);
  Close();
  SetFetchRows(1);
  Execute();
}

void TCustomKyDataSet::Restore(const TQuickOpenInfo& info, bool restoreActive) {
  FDebug = info.Debug;
  SetFetchAll(info.FetchAll);
  if (!restoreActive) return;
  if (FFetchRows != info.FetchRows) {
    Close();
    SetFetchRows(info.FetchRows);
  }
  SetActive(info.Active);
}

// The server's count while rows are still to come: the rows not yet fetched added to those held.
Integer TCustomKyDataSet::GetRecordCount() {
  if (FIRecordSet && !Fetched() && FOptions->FQueryRecCount && FRecordCount != 0)
    return FRecordCount - FIRecordSet->GetRowsFetched() + FIRecordSet->GetRecordCount();
  return TMemDataSet::GetRecordCount();
}

bool TCustomKyDataSet::GetCanModify() {
  if (!GetActive()) return false;
  CheckDataSetService();
  return KyDataSetService()->DetectCanModify();
}

bool TCustomKyDataSet::GetCanDelete() {
  if (!GetActive()) return false;
  CheckDataSetService();
  return KyDataSetService()->DetectCanDelete();
}

void TCustomKyDataSet::SetCheckMode(TCheckMode value) {
  FCheckMode = value;
  TKyDataSetService* service = KyDataSetService();
  if (service && service->GetKyUpdater()) service->GetKyUpdater()->FCheckMode = value;
}

void TCustomKyDataSet::SetDMLRefresh(bool value) {
  if (value == FDMLRefresh) return;
  FDMLRefresh = value;
  TKyDataSetService* service = KyDataSetService();
  if (service && service->GetSQLGenerator()) service->GetSQLGenerator()->SetDMLRefresh(value);
}
