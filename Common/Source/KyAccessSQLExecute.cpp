// The SQL command component at work: preparation, execution with failover and its end, the
// wait for a non-blocking execution, and stored-procedure call texts.
#include <algorithm>
#include <chrono>
#include <thread>

#include "KyAccess.h"
#include "PlFinally.h"

namespace {

// While a wait finds an execution that this component did not start (its event stays set), it
// looks again after this pause instead of spinning.
constexpr Cardinal ForeignExecutionPollMs = 10;

}  // namespace

const TKySQLMonitorClass* TCustomKySQL::NoticeMonitor() {
  if (FLockDebug) return nullptr;
  TCustomKyConnection* connection = UsedConnection();
  const TKySQLMonitorClass* monitor = connection ? connection->SQLMonitorClass() : nullptr;
  return monitor && (monitor->HasMonitor() || FDebug) ? monitor : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Preparation

bool TCustomKySQL::GetPrepared() { return FICommand && FICommand->GetPrepared(); }

void TCustomKySQL::SetPrepared(bool value) {
  if (value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

// The use taken here lasts while the statement stays prepared; a failed preparation gives it
// back at once.
void TCustomKySQL::Prepare() {
  if (GetPrepared()) return;
  BeginConnection(true);
  try {
    Integer messageID = 0;
    const TKySQLMonitorClass* monitor = NoticeMonitor();
    if (monitor) monitor->SQLPrepare(this, GetFinalSQL(), FParams, messageID, true);
    InternalPrepare();
    Variant described;
    if (FICommand->GetProp(piDescribeParams, described) && described.AsBoolean()) UpdateParams();
    if (monitor) monitor->SQLPrepare(this, GetFinalSQL(), FParams, messageID, false);
  } catch (...) {
    if (!GetPrepared()) EndConnection();
    throw;
  }
}

void TCustomKySQL::UnPrepare() {
  if (!GetPrepared()) return;
  try {
    InternalUnPrepare();
  } catch (...) {
    if (!GetPrepared()) EndConnection();
    throw;
  }
  EndConnection();
}

void TCustomKySQL::InternalPrepare() {
  WriteParams(false);
  FICommand->Prepare();
}

void TCustomKySQL::InternalUnPrepare() { FICommand->Unprepare(); }

// ---------------------------------------------------------------------------------------------
// Execution

void TCustomKySQL::ReleaseExecuteUse() {
  if (FExecuteUse.exchange(false)) EndConnection();
}

void TCustomKySQL::Execute(Integer iters, Integer offset) {
  // An execution whose end still runs (on the engine's thread) counts as running.
  if (Executing() || FExecuted->WaitFor(0) != wrSignaled) return;
  FBatchIters = iters;
  FBatchOffset = offset;
  BeginConnection(true);
  FExecuteUse = true;
  FExecuted->ResetEvent();
  try {
    Integer messageID = 0;
    const TKySQLMonitorClass* monitor = NoticeMonitor();
    if (monitor) monitor->SQLExecute(this, GetFinalSQL(), FParams, String(), messageID, true);
    // A blocking execution ends here, so its wait cursor does too; a non-blocking one ends it
    // in DoAfterExecute.
    const bool nonBlocking = GetNonBlocking();
    const bool wait = FChangeCursor && !nonBlocking;
    if (FChangeCursor && nonBlocking) SetCursor(-30);
    if (wait) StartWait();
    auto stopWait = Finally([wait] {
      if (wait) StopWait();
    });
    DoBeforeExecute();
    WriteParams(true);
    CheckSQL(iters);
    InternalExecute(iters, offset);
    if (monitor) monitor->SQLExecute(this, GetFinalSQL(), FParams, String(), messageID, false);
  } catch (...) {
    // The engine did not run, or did not report the end of the execution.
    ReleaseExecuteUse();
    FExecuted->SetEvent();
    throw;
  }
}

void TCustomKySQL::InternalExecute(Integer iters, Integer offset) {
  const auto run = [this, iters, offset] {
    // A failed attempt gave its use back in DoAfterExecute; the repeat takes it again.
    if (!FExecuteUse) {
      BeginConnection(true);
      FExecuteUse = true;
      FExecuted->ResetEvent();
    }
    if (iters == 1 && offset == 0 && FParams->GetValueCount() <= 1) {
      FICommand->SetProp(piBatchIters, 1);
      FICommand->SetProp(piBatchOffset, 0);
      FICommand->Execute();
    } else {
      FICommand->ExecuteBatch(iters, offset);
    }
  };
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) {
    run();
    return;
  }
  connection->PushOperation(clExecute, true);
  auto pop = Finally([connection] { connection->PopOperation(); });
  // The connection that holds the operation restores its transactions before each repeat.
  RunWithFailOverRetry(connection, clExecute, run);
}

void TCustomKySQL::DoBeforeExecute() {
  if (FBeforeExecute) FBeforeExecute(this);
}

void TCustomKySQL::DoAfterExecute(bool result) {
  // Whoever waits for this execution wakes once all of its end is done.
  auto ended = Finally([this] { FExecuted->SetEvent(); });
  TCustomKyConnection* connection = UsedConnection();
  try {
    if (result) {
      ReadParams();
      Variant value;
      TNxConnection* engine = connection ? connection->GetIConnection() : nullptr;
      if (engine && engine->GetProp(piLastInsertId, value)) FLastInsertId = value.AsInt64();
    }
    if (FChangeCursor && GetNonBlocking()) StopWait();
    if (connection) {
      const bool commit = connection->GetAutoCommit() && FAutoCommit;
      if (connection->GetOptions()->GetDisconnectedMode() && connection->GetConnected())
        connection->DetectInTransaction(!commit);
      if (connection->IsMultipleTransactionsSupported())
        if (TKyTransaction* transaction = UsedTransaction()) transaction->AutoCommitTransaction(commit);
    }
  } catch (...) {
    ReleaseExecuteUse();
    throw;
  }
  ReleaseExecuteUse();
  if (FAfterExecute) FAfterExecute(this, result);
}

bool TCustomKySQL::Executing() const { return FICommand && FICommand->GetExecuting(); }

bool TCustomKySQL::WaitExecuting(Integer timeout) {
  const UInt64 start = GetTickCount64();
  for (;;) {
    // An execution of this component has ended when its after-execute work is done.
    const bool own = FExecuted->WaitFor(0) != wrSignaled;
    if (!own && !Executing()) return true;
    Cardinal slice = INFINITE;
    if (timeout >= 0) {
      const UInt64 elapsed = GetTickCount64() - start;
      if (elapsed >= static_cast<UInt64>(timeout)) return false;
      slice = static_cast<Cardinal>(static_cast<UInt64>(timeout) - elapsed);
    }
    if (own) {
      FExecuted->WaitFor(slice);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(slice, ForeignExecutionPollMs)));
    }
  }
}

void TCustomKySQL::BreakExec() {
  if (FICommand) FICommand->BreakExec();
}

// ---------------------------------------------------------------------------------------------
// Settings pushed to the engine command

void TCustomKySQL::SetNonBlocking(bool value) {
  if (value == FNonBlocking) return;
  FNonBlocking = value;
  if (FICommand) FICommand->SetProp(piNonBlocking, value);
}

void TCustomKySQL::SetAutoCommit(bool value) {
  FAutoCommit = value;
  if (FICommand) FICommand->SetProp(piAutoCommit, value);
}

void TCustomKySQL::SetBatchIters(Integer value) {
  FBatchIters = value;
  if (FICommand) FICommand->SetProp(piBatchIters, value);
}

void TCustomKySQL::SetBatchOffset(Integer value) {
  FBatchOffset = value;
  if (FICommand) FICommand->SetProp(piBatchOffset, value);
}

Integer TCustomKySQL::GetRowsAffected() {
  Variant value;
  return FICommand && FICommand->GetProp(piRowsAffected, value) ? value.AsInteger() : 0;
}

Integer TCustomKySQL::GetParamsProcessed() {
  Variant value;
  return FICommand && FICommand->GetProp(piParamsProcessed, value) ? value.AsInteger() : 0;
}

// ---------------------------------------------------------------------------------------------
// Stored procedures

void TCustomKySQL::SetStoredProcName(const String& value) {
  FStoredProcName = value;
  if (FICommand) FICommand->SetProp(piIsStoredProc, !value.empty());
  FIsSPInit = false;
}

bool TCustomKySQL::GetForceSPInit() {
  CheckICommand();
  if (FIsSPInit) return false;
  return FICommand && FICommand->ForceCreateSPParams();
}

void TCustomKySQL::CheckSQL(Integer iters) {
  if (FSQLModified && FICommand) SetICommandSQL();
  TNxCommand* command = FICommand;
  // Only a recreated procedure call can change the command's text here.
  if (!command || iters != 1 || FStoredProcName.empty() || !NeedRecreateProcCall()) return;
  const String old = command->GetUserSQL();
  const bool wasPrepared = GetPrepared();
  command->CreateProcCall(FStoredProcName, FSQL->GetCount() == 0, FStoredProcIsQuery);
  const String call = command->GetUserSQL();
  if (call == old) return;
  if (wasPrepared) {
    if (FDataSet) {
      FDataSet->UnPrepare();
    } else {
      UnPrepare();
    }
  }
  if (!call.empty()) WriteOwnSQL(call);
  if (wasPrepared) {
    if (FDataSet) {
      FDataSet->Prepare();
    } else {
      Prepare();
    }
  }
}

void TCustomKySQL::InternalCreateProcCall(const String& name, bool needDescribe, bool isQuery) {
  if (name.empty()) DatabaseError(SStoredProcNotDefined, this);
  SetStoredProcName(name);
  BeginConnection(true);
  try {
    if (needDescribe) {
      // The parameters as the database describes them.
      FICommand->CreateProcCall(name, true, isQuery);
      CreateParams();
    } else if (GetForceSPInit()) {
      // The user's parameters laid over the described ones.
      FICommand->CreateProcCall(name, true, isQuery);
      WriteParams(false);
    } else {
      // The call built from the user's parameters.
      WriteParams(false);
      FICommand->CreateProcCall(name, false, isQuery);
    }
    WriteOwnSQL(FICommand->GetUserSQL());
  } catch (...) {
    EndConnection();
    throw;
  }
  EndConnection();
  FStoredProcIsQuery = isQuery;
  FIsSPInit = true;
}
