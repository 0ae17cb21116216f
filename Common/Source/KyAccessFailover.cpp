// The connection's failover: the operation stack, the error callback that decides on reconnect
// and repeat, and the reset and restore of its transactions.
#include <exception>

#include "KyAccess.h"

#include "PlFinally.h"
#include "PlFormat.h"

namespace {

constexpr std::size_t OperationsStackGrowth = 50;

}  // namespace

Integer TCustomKyConnection::PushOperation(TConnLostCause operation, bool allowFailOver) {
  if (!FOptions->GetLocalFailover()) return 0;
  if (static_cast<std::size_t>(FOperationsStackLen) == FOperationsStack.size())
    FOperationsStack.resize(FOperationsStack.size() + OperationsStackGrowth);
  FOperationsStack[static_cast<std::size_t>(FOperationsStackLen)] = {operation, allowFailOver};
  return FOperationsStackLen++;
}

TConnLostCause TCustomKyConnection::PopOperation() {
  if (!FOptions->GetLocalFailover() || FOperationsStackLen == 0) return clUnknown;
  --FOperationsStackLen;
  return FOperationsStack[static_cast<std::size_t>(FOperationsStackLen)].Operation;
}

// No failover while a transaction would lose something: one that cannot be restored after a
// reconnect, or one holding statements that were not committed (repeating only the last of them
// would leave the earlier ones out while the application believes they are in).
bool TCustomKyConnection::IsFailOverAllowed() {
  for (Integer i = 0; i < FTransactions->GetCount(); ++i) {
    TKyTransaction* t = FTransactions->GetItem(i);
    TNxTransaction* engine = t->GetITransaction();
    if (!engine || !engine->GetInTransaction()) continue;
    if (!engine->CanRestoreAfterFailover() || t->GetUnCommitedStatementCount() > 0) return false;
  }
  return true;
}

// The component of the error is not consulted: only datasets and SQL components would count it.
TConnLostCause TCustomKyConnection::DetectConnLostCause(TObject*) {
  TConnLostCause cause = clUnknown;
  bool allowed = true;
  for (Integer i = FOperationsStackLen - 1; i >= 0; --i) {
    const TFailOverOperation& entry = FOperationsStack[static_cast<std::size_t>(i)];
    if (entry.Operation > cause) {
      cause = entry.Operation;
      allowed = entry.AllowFailOver;
    }
    if (cause == clConnect) {
      if (FShouldShowPrompt) cause = clUnknown;
      break;
    }
  }
  if (!allowed) cause = clUnknown;
  if ((cause == clExecute || cause == clOpen || cause == clServiceQuery || cause == clTransStart) &&
      !IsFailOverAllowed())
    cause = clUnknown;
  return cause;
}

void TCustomKyConnection::DoError(Exception* e, bool& fail, bool& reconnect, bool& reexecute,
                                  Integer reconnectAttempt, TConnLostCause& connLostCause) {
  ++FErrorsProcessed;
  connLostCause = clUnknown;
  Monitor([e](const TKySQLMonitorClass& m) { m.DBError(e); });
  auto* kyError = dynamic_cast<EKyError*>(e);
  const bool fatal = kyError && kyError->IsFatalError();
  if (fatal) {
    connLostCause = DetectConnLostCause(kyError->GetComponent());
    const bool condition = (GetConnected() && reconnectAttempt == 0) ||
                           (FOptions->GetLocalFailover() && reconnectAttempt > 0) ||
                           (FOptions->GetDisconnectedMode() && connLostCause == clConnect);
    reconnect = condition && (IsFailOverAllowed() || connLostCause == clConnectionApply);
  } else {
    reconnect = false;
  }
  if (reconnect && FOptions->GetLocalFailover()) {
    TRetryMode retryMode = connLostCause == clUnknown || connLostCause == clExecute ? rmRaise : rmReconnectExecute;
    if (FOnConnectionLost) FOnConnectionLost(this, kyError->GetComponent(), connLostCause, retryMode);
    reconnect = retryMode != rmRaise;
    reexecute = (retryMode == rmReconnectExecute && connLostCause != clUnknown) ||
                (connLostCause == clConnect && retryMode != rmRaise);
    fail = !reexecute;
  }
  if (!reexecute && FOnError && kyError) FOnError(this, kyError, fail);
  if (fatal && FIConnection) {
    FIConnection->SetIsValid(false);
    if (auto* pool = dynamic_cast<TNxConnectionPool*>(FIConnection->GetPool())) pool->Invalidate();
  }
  TKyTransaction* lost = nullptr;
  std::exception_ptr failedCommit;
  if (fatal && reconnectAttempt == 0) {
    try {
      ResetOnFatalError();
    } catch (...) {
      failedCommit = std::current_exception();
    }
    for (Integer i = 0; i < FTransactions->GetCount(); ++i) {
      TKyTransaction* t = FTransactions->GetItem(i);
      if (t->GetWorkLost() && !lost) lost = t;
      // A close that failed with nothing uncommitted lost nothing; it is still reported.
      if (!t->GetWorkLost() && !t->GetCloseError().empty()) {
        EKyError closeError(kyError->GetErrorCode(), t->GetCloseError());
        Monitor([&](const TKySQLMonitorClass& m) { m.DBError(&closeError); });
      }
    }
    // A failed commit reaches the caller: no reconnect and repeat carries on as if it succeeded.
    if (failedCommit) reconnect = reexecute = false;
  }
  if (!FInProcessError && !reconnect && fatal && reconnectAttempt == 0) {
    FInProcessError = true;
    auto done = Finally([this] { FInProcessError = false; });
    try {
      Disconnect();
    } catch (...) {
      // The engine connection stays marked invalid: the next disconnect closes it.
    }
  }
  // Work of a transaction went with the connection: the caller hears it, whatever else happens.
  if (lost) {
    String cause = e->GetMessage();
    if (!lost->GetCloseError().empty()) cause += u"; " + lost->GetCloseError();
    EKyError error(kyError->GetErrorCode(), Format(STransactionLost, {cause}));
    error.SetComponent(kyError->GetComponent());
    throw error;
  }
  if (failedCommit) std::rethrow_exception(failedCommit);
}

// Every transaction is reset; the first failed commit is raised once the rest are.
void TCustomKyConnection::ResetOnFatalError() {
  ForEachTransaction([](TKyTransaction* t) { t->Reset(); });
}

void TCustomKyConnection::RestoreAfterFailOver() {
  for (Integer i = 0; i < FTransactions->GetCount(); ++i) FTransactions->GetItem(i)->Restore();
}

void RunWithFailOverRetry(TCustomKyConnection* connection, TConnLostCause cause, TFailOverAttempt attempt) {
  for (Integer retries = 0;; ++retries) {
    try {
      attempt();
      return;
    } catch (const EFailOver& e) {
      if (cause != clUnknown && e.GetConnLostCause() != cause) throw;
      if (retries >= MaxFailOverRetries) throw Exception(Format(SFailOverRetriesExhausted, {MaxFailOverRetries}));
      connection->RestoreAfterFailOver();
    }
  }
}
