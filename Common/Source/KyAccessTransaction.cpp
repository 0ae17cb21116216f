// The transaction component: explicit and implicit transactions, retaining and savepoints, the
// connections it spans, and its part in failover.
#include "KyAccess.h"
#include "KyDataSetUpdater.h"
#include "KyMetaData.h"

#include "PlFinally.h"

namespace {

// Returns false for an exception that is not an EKyError, so DoError keeps the transaction open
// for those however serious they look.
bool IsFatal(const Exception& e) {
  auto* ky = dynamic_cast<const EKyError*>(&e);
  return ky && ky->IsFatalError();
}

}  // namespace

PL_ENUM_INFO(TNxTransactionAction, taCommit, taRollback)
PL_ENUM_INFO(TNxIsolationLevel, ilReadCommitted, ilReadUnCommitted, ilRepeatableRead, ilIsolated, ilSnapshot, ilCustom)

void TKyTransaction::DeclarePublished(TPublishedOf<TKyTransaction>& p) {
  using T = TKyTransaction;
  // The stored test leaves DefaultConnection out of the streamed form when it is unset, or when
  // this object is the connection's own internal default transaction.
  p.Prop(u"DefaultConnection", &T::GetDefaultConnection, &T::SetDefaultConnection).Stored(&T::IsInternalTrStored);
  p.Prop(u"DefaultCloseAction", &T::GetDefaultCloseAction, &T::SetDefaultCloseAction).Default(taRollback);
  p.Prop(u"IsolationLevel", &T::GetIsolationLevel, &T::SetIsolationLevel).Default(ilReadCommitted);
  p.Prop(u"OnError", &T::GetOnError, &T::SetOnError);
  p.Prop(u"OnStart", &T::GetOnStart, &T::SetOnStart);
  p.Prop(u"OnCommit", &T::GetOnCommit, &T::SetOnCommit);
  p.Prop(u"OnRollback", &T::GetOnRollback, &T::SetOnRollback);
  p.Prop(u"OnCommitRetaining", &T::GetOnCommitRetaining, &T::SetOnCommitRetaining);
  p.Prop(u"OnRollbackRetaining", &T::GetOnRollbackRetaining, &T::SetOnRollbackRetaining);
}

// The connection list is owned here and deleted in the destructor; the connections in it are only
// referenced. FDesignCreate starts true in the designer and is cleared by Loaded, so it stays true
// only for a component that was not read from a stream.
TKyTransaction::TKyTransaction(TComponent* owner)
    : TComponent(owner), FDesignCreate(GetComponentState().Contains(csDesigning)), FConnections(new TKyConnections) {}

// The order matters. Destroying sets csDestroying first, which CloseTransaction and
// InternalRemoveConnection test. The transaction is closed while its connections are still listed,
// and the references go before the engine object, because removing a connection also removes it
// from FITransaction.
TKyTransaction::~TKyTransaction() {
  Destroying();
  // A commit that fails here cannot reach the caller: CloseTransaction has rolled the work back,
  // and the failure goes to HandleException, never taken for a commit.
  try {
    CloseTransaction(true);
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  ClearRefs();
  FreeITransaction();
  delete FConnections;
  if (!FShareTransaction) Monitor([this](const TKySQLMonitorClass& m) { m.ObjectDestroyed(this); });
}

// A descendant must override this with its engine transaction class: CreateITransaction
// instantiates it and CheckITransaction compares the held object against it.
TNxTransactionClass TKyTransaction::GetITransactionClass() { NX_MUST_BE_OVERRIDED(); }
const TKySQLMonitorClass* TKyTransaction::SQLMonitorClass() { NX_MUST_BE_OVERRIDED(); }

void TKyTransaction::Loaded() {
  TComponent::Loaded();
  FDesignCreate = false;
}

// When the default connection is being freed, the pointer is dropped through SetDefaultConnection,
// so the connection also leaves FConnections and a running transaction is closed on the way.
void TKyTransaction::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == FDefaultConnection) SetDefaultConnection(nullptr);
}

// ---- State ----

bool TKyTransaction::DetectInTransaction(bool) { return FITransaction && FITransaction->GetInTransaction(); }

void TKyTransaction::CheckActive() {
  if (!GetActive()) DatabaseError(SNotInTransaction, this);
}

void TKyTransaction::CheckInactive() {
  if (GetActive()) DatabaseError(SInTransaction, this);
}

// False for the transaction a connection creates for itself, whose link to that connection need
// not be written out.
bool TKyTransaction::IsInternalTrStored() const {
  return FDefaultConnection && FDefaultConnection->GetInternalDefTransaction() != this;
}

// Allowed only between transactions. The engine gets the value first, so if it raises, the field
// keeps the old level; with no engine object yet, the field alone holds the value until
// SetITransaction passes it on.
void TKyTransaction::SetIsolationLevel(TNxIsolationLevel value) {
  CheckInactive();
  if (FITransaction) FITransaction->SetProp(piIsolationLevel, static_cast<Integer>(value));
  FIsolationLevel = value;
}

void TKyTransaction::SetReadOnly(bool value) {
  CheckInactive();
  if (FITransaction) FITransaction->SetProp(piTransactionReadOnly, value);
  FReadOnly = value;
}

// The active check comes first, so even setting the same type raises inside a transaction. A real
// change discards the engine object, and the next CheckITransaction obtains one that suits the new
// type.
void TKyTransaction::SetTransactionType(TTransactionType value) {
  CheckInactive();
  if (value == FTransactionType) return;
  FreeITransaction();
  FTransactionType = value;
}

// ---- Engine transaction ----

void TKyTransaction::SetITransaction(TNxTransaction* value) {
  FreeITransaction();
  FITransaction = value;
  if (!value) return;
  value->SetProp(piIsolationLevel, static_cast<Integer>(FIsolationLevel));
  value->SetProp(piTransactionReadOnly, FReadOnly);
  value->SetOnError(TNxErrorProc::Bind(this, &TKyTransaction::DoError));
  value->SetComponent(this);
}

// A shared engine transaction belongs to the connection, so only the pointer is dropped; otherwise
// the component owns the object and deletes it.
void TKyTransaction::FreeITransaction() {
  if (!FShareTransaction) delete FITransaction;
  FITransaction = nullptr;
}

void TKyTransaction::CreateITransaction() { SetITransaction(GetITransactionClass().Create()); }

// Keeps the current engine object if its class is still the wanted one or a descendant of it, and
// replaces it otherwise. In shared mode the object comes from the default connection, which must
// already have its engine connection; that is why PrepareTransaction connects before calling this.
void TKyTransaction::CheckITransaction() {
  if (FITransaction && FITransaction->ClassType().InheritsFrom(GetITransactionClass().Meta())) return;
  FreeITransaction();
  if (FShareTransaction) {
    PL_ASSERT(FDefaultConnection && FDefaultConnection->GetIConnection());
    SetITransaction(FDefaultConnection->GetIConnection()->GetInternalTransaction());
  } else {
    CreateITransaction();
  }
}

// Receives the engine's errors. The monitor sees each one, OnError only EKyError and its
// descendants, and a fatal error also closes the transaction.
void TKyTransaction::DoError(Exception* e, bool& fail) {
  Monitor([e](const TKySQLMonitorClass& m) { m.DBError(e); });
  auto* kyError = dynamic_cast<EKyError*>(e);
  if (FOnError && kyError) FOnError(this, kyError, fail);
  // Closing the transaction can raise further engine errors that arrive here again. The flag lets
  // those be reported without starting a second close inside the first.
  if (FInProcessError || !IsFatal(*e)) return;
  FInProcessError = true;
  auto done = Finally([this] { FInProcessError = false; });
  try {
    CloseTransaction(true);
  } catch (...) {
    // A failed commit is not dropped: it is reported, the transaction has been reset.
    HandleException(this, std::current_exception());
  }
}

// ---- Connections ----

TCustomKyConnection* TKyTransaction::UsedConnection() {
  if (FDefaultConnection) return FDefaultConnection;
  return FConnections->GetCount() > 0 ? FConnections->GetItem(0) : nullptr;
}

// A running native transaction cannot take in or let go of a connection: ending it to do so
// would commit or discard the application's work without a word.
void TKyTransaction::InternalAddConnection(TCustomKyConnection* connection) {
  // Adding a connection twice is harmless: the second call leaves the list and the engine as they
  // are.
  if (FConnections->IndexOf(connection) >= 0) return;
  // Only a ttMTS transaction can take in a connection while running. The engine is told at once if
  // the connection already has its engine object; for an inactive transaction PrepareTransaction
  // does this later.
  if (GetActive()) {
    if (FTransactionType != ttMTS) DatabaseError(SConnectionOfActiveTransaction, this);
    if (connection->GetIConnection()) FITransaction->AddConnection(connection->GetIConnection());
  }
  FConnections->Add(connection);
}

void TKyTransaction::InternalRemoveConnection(TCustomKyConnection* connection) {
  if (FConnections->IndexOf(connection) < 0) return;
  if (GetActive() && FTransactionType != ttMTS) {
    // Leaving while the connection itself is being freed: the work cannot be kept anyway.
    if (!connection->GetComponentState().Contains(csDestroying) && !GetComponentState().Contains(csDestroying))
      DatabaseError(SConnectionOfActiveTransaction, this);
    // Reached only while this object or the connection is being destroyed, so a failed close is
    // reported instead of raised and the removal below still happens.
    try {
      CloseTransaction(true);
    } catch (...) {
      HandleException(this, std::current_exception());
    }
  }
  // Clearing the default here keeps it from pointing at a connection that is no longer listed,
  // whichever path removed it.
  if (FDefaultConnection == connection) FDefaultConnection = nullptr;
  FConnections->Remove(connection);
  if (!FShareTransaction && FITransaction && connection->GetIConnection())
    FITransaction->RemoveConnection(connection->GetIConnection());
}

// Both sides keep a list, so the link is made on each. This side goes first because it can refuse:
// if it raises, the connection has not yet recorded the transaction.
void TKyTransaction::DoAddConnection(TCustomKyConnection* connection) {
  InternalAddConnection(connection);
  connection->InternalAddTransaction(this);
}

void TKyTransaction::DoRemoveConnection(TCustomKyConnection* connection) {
  InternalRemoveConnection(connection);
  connection->InternalRemoveTransaction(this);
}

// The old connection is released before the new one is added. Either step raises inside a running
// transaction that is not ttMTS, unless the connection is already listed or an object is being
// destroyed. FDefaultConnection is set last, once the new connection has been accepted.
void TKyTransaction::SetDefaultConnection(TCustomKyConnection* value) {
  if (value == FDefaultConnection) return;
  if (FDefaultConnection) {
    RemoveFreeNotification(FDefaultConnection);
    DoRemoveConnection(FDefaultConnection);
  }
  if (value) {
    DoAddConnection(value);
    FreeNotification(value);
  }
  FDefaultConnection = value;
}

// Visits the clients of class D on each connection. The inner loop runs backwards so that a
// callback may remove the client it is given: with three clients, dropping index 2 leaves 1 and 0
// where they were.
template <class D, class F> void TKyTransaction::ForEachClient(F f) {
  for (Integer i = 0; i < FConnections->GetCount(); ++i) {
    TCustomKyConnection* connection = FConnections->GetItem(i);
    for (Integer j = connection->GetDataSetCount() - 1; j >= 0; --j)
      if (auto* client = dynamic_cast<D*>(connection->GetDataSets(j))) f(connection, client);
  }
}

// Calls `f` for each dataset of the connections that reads through this transaction.
template <class F> void TKyTransaction::ForEachDataSet(F f) {
  ForEachClient<TCustomKyDataSet>([&](TCustomKyConnection* connection, TCustomKyDataSet* dataSet) {
    if (dataSet->UsedTransaction() == this) f(connection, dataSet);
  });
}

// Called before a commit or rollback. Datasets and metadata that read through this transaction are
// told that the connection is gone, but only where the connection supports several transactions;
// on the others they stay as they are.
void TKyTransaction::CloseDataSets() {
  ForEachDataSet([](TCustomKyConnection* connection, TCustomKyDataSet* dataSet) {
    if (connection->IsMultipleTransactionsSupported()) dataSet->ConnectChange(connection, false);
  });
  ForgetLocks();
  ForEachClient<TKyMetaData>([this](TCustomKyConnection* connection, TKyMetaData* metaData) {
    if (connection->IsMultipleTransactionsSupported() && metaData->UsedTransaction() == this)
      metaData->ConnectChange(connection, false);
  });
}

// The updaters whose pending lock runs in this transaction let go of it.
void TKyTransaction::ForgetLocks() {
  ForEachClient<TCustomKyDataSet>([this](TCustomKyConnection* connection, TCustomKyDataSet* dataSet) {
    TKyDataSetUpdater* updater = dataSet->KyUpdater();
    if (connection->IsMultipleTransactionsSupported() && updater && updater->GetFixedTransaction() == this)
      updater->SetFixedTransaction(nullptr);
  });
}

// Unlike CloseDataSets and ForgetLocks, this does not ask whether the connection supports several
// transactions: a reference held by a client would outlive this object either way. The clients are
// found through the connections, so these are removed last.
void TKyTransaction::ClearRefs() {
  ForEachClient<TCustomKyDataSet>([this](TCustomKyConnection*, TCustomKyDataSet* dataSet) {
    TKyDataSetUpdater* updater = dataSet->KyUpdater();
    if (updater && updater->GetFixedTransaction() == this) updater->SetFixedTransaction(nullptr);
  });
  ForEachClient<TCustomKyDataSet>([this](TCustomKyConnection*, TCustomKyDataSet* dataSet) {
    if (dataSet->GetTransaction() == this) dataSet->SetTransaction(nullptr);
  });
  ForEachClient<TKyMetaData>([this](TCustomKyConnection*, TKyMetaData* metaData) {
    if (metaData->GetTransaction() == this) metaData->SetTransaction(nullptr);
  });
  // Each removal shortens the list, so it is walked from the end.
  for (Integer i = FConnections->GetCount() - 1; i >= 0; --i) DoRemoveConnection(FConnections->GetItem(i));
}

// ---- Preparing ----

void TKyTransaction::PrepareTransaction(bool checkOnly) {
  const Integer count = FConnections->GetCount();
  for (Integer i = 0; i < count; ++i) {
    TCustomKyConnection* c = FConnections->GetItem(i);
    if ((checkOnly || !c->GetOptions()->GetDisconnectedMode()) && !c->GetConnected())
      DatabaseError(SConnectionInTransactionNotActive, this);
  }
  if (!checkOnly) {
    for (Integer i = 0; i < count; ++i) {
      TCustomKyConnection* c = FConnections->GetItem(i);
      if (!c->GetOptions()->GetDisconnectedMode()) continue;
      try {
        c->InternalConnect();
      } catch (...) {
        // If one connection cannot be opened, the disconnected-mode ones up to and including it
        // are closed again, so a failed start does not leave them open.
        for (Integer j = 0; j <= i; ++j) {
          TCustomKyConnection* d = FConnections->GetItem(j);
          if (d->GetOptions()->GetDisconnectedMode() && d->GetConnected()) d->InternalDisconnect();
        }
        throw;
      }
    }
  }
  CheckITransaction();
  // Ends up true only if each connection is in disconnected mode: with one in that mode and one
  // not, it is false, and ReleaseTransaction then leaves the transaction open when its last user
  // goes.
  FDisconnectedMode = true;
  for (Integer i = 0; i < count; ++i) {
    TCustomKyConnection* c = FConnections->GetItem(i);
    FITransaction->AddConnection(c->GetIConnection());
    FDisconnectedMode = FDisconnectedMode && c->GetOptions()->GetDisconnectedMode();
  }
  // A check-only pass does not count as prepared, so UnPrepareTransaction will not disconnect
  // connections that it never opened.
  FPrepared = !checkOnly;
}

// Undoes a full preparation and clears the counters. FPrepared is cleared first, so a repeated
// call returns at once and the connections are not released twice.
void TKyTransaction::UnPrepareTransaction() {
  if (!FPrepared) return;
  FPrepared = false;
  FTrStartCount = 0;
  FExplicitlyStarted = false;
  FUnCommitedStatementCount = 0;
  for (Integer i = 0; i < FConnections->GetCount(); ++i) {
    TCustomKyConnection* c = FConnections->GetItem(i);
    // Matches the SuppressAutoCommit calls in StartTransaction. It runs before the disconnect
    // loop, while the connections are still held open.
    if (!c->IsMultipleTransactionsSupported()) c->RestoreAutoCommit();
  }
  for (Integer i = 0; i < FConnections->GetCount(); ++i) FConnections->GetItem(i)->InternalDisconnect();
}

// ---- Start, commit, rollback ----

void TKyTransaction::StartTransaction() {
  CheckInactive();
  // A connection limited to one transaction may already be inside one that this component did not
  // start; a second would fail, so it is refused before anything is opened.
  for (Integer i = 0; i < FConnections->GetCount(); ++i) {
    TCustomKyConnection* c = FConnections->GetItem(i);
    if (!c->IsMultipleTransactionsSupported() && c->DetectInTransaction(false))
      DatabaseError(SMultipleTransactionsNotSupported, this);
  }
  PrepareTransaction(false);
  Integer messageID = 0;
  Monitor([&](const TKySQLMonitorClass& m) { m.TRStart(this, messageID, true); });
  // Failover during the start is handled only with a single connection; with several, the
  // EFailOver error goes to the caller.
  TCustomKyConnection* single = FConnections->GetCount() == 1 ? FConnections->GetItem(0) : nullptr;
  if (single) single->PushOperation(clTransStart, single->IsFailOverAllowed());
  StartWait();
  {
    // Runs on success and on failure. The wait and the pushed operation end in both cases, but the
    // connections are released only if the transaction did not start.
    auto done = Finally([&] {
      StopWait();
      if (single) single->PopOperation();
      if (!GetActive()) {
        FPrepared = false;
        for (Integer i = 0; i < FConnections->GetCount(); ++i) FConnections->GetItem(i)->InternalDisconnect();
      }
    });
    for (;;) {
      try {
        FITransaction->StartTransaction();
        break;
      } catch (const EFailOver& e) {
        // Only a connection lost during the start itself is retried. Nothing has been done in the
        // transaction yet, so after the connection is restored it is prepared again and the loop
        // starts it anew.
        if (e.GetConnLostCause() != clTransStart || !single) throw;
        single->RestoreAfterFailOver();
        PrepareTransaction(false);
      }
    }
  }
  for (Integer i = 0; i < FConnections->GetCount(); ++i) {
    TCustomKyConnection* c = FConnections->GetItem(i);
    if (!c->IsMultipleTransactionsSupported()) c->SuppressAutoCommit();
  }
  // The count of 1 stands for the application itself. A component that joins raises it to 2 and
  // brings it back to 1, so its release does not end the application's transaction.
  FTrStartCount = 1;
  FExplicitlyStarted = true;
  Monitor([&](const TKySQLMonitorClass& m) { m.TRStart(this, messageID, false); });
  if (FOnStart) FOnStart(this);
}

// Datasets are closed before the engine ends the transaction. The event fires after the cleanup,
// so its handler sees the finished state, and it does not fire if the engine raises.
void TKyTransaction::EndTransaction(bool commit) {
  if (!FPrepared) PrepareTransaction(false);
  Integer messageID = 0;
  auto notice = [&](bool start) {
    Monitor([&](const TKySQLMonitorClass& m) { (commit ? m.TRCommit : m.TRRollback)(this, messageID, start); });
  };
  notice(true);
  StartWait();
  CloseDataSets();
  {
    auto done = Finally([&] {
      // Tests the engine instead of assuming success: after a failed commit the transaction may
      // still be running, and then its counters and connections are kept so that CloseTransaction
      // can still roll it back.
      if (!FITransaction || !FITransaction->GetInTransaction()) UnPrepareTransaction();
      StopWait();
    });
    if (commit)
      FITransaction->Commit();
    else
      FITransaction->Rollback();
    notice(false);
  }
  const TNotifyEvent& event = commit ? FOnCommit : FOnRollback;
  if (event) event(this);
}

void TKyTransaction::Commit() { EndTransaction(true); }
void TKyTransaction::Rollback() { EndTransaction(false); }

// The transaction goes on, so datasets stay open and FTrStartCount is kept; only the count of
// uncommitted statements starts again from 0.
void TKyTransaction::EndRetaining(bool commit) {
  CheckActive();
  Integer messageID = 0;
  auto notice = [&](bool start) {
    Monitor([&](const TKySQLMonitorClass& m) {
      (commit ? m.TRCommitRetaining : m.TRRollbackRetaining)(this, messageID, start);
    });
  };
  notice(true);
  if (commit)
    FITransaction->CommitRetaining();
  else
    FITransaction->RollbackRetaining();
  FUnCommitedStatementCount = 0;
  notice(false);
  const TNotifyEvent& event = commit ? FOnCommitRetaining : FOnRollbackRetaining;
  if (event) event(this);
}

void TKyTransaction::DoCommitRetaining() { EndRetaining(true); }
void TKyTransaction::DoRollbackRetaining() { EndRetaining(false); }

// Shared path of the three savepoint calls. If the transaction is not prepared, the connections
// are only checked, not opened, and the closing notice is skipped when the engine raises.
void TKyTransaction::RunSavepoint(const String& name, TSavepointNotice notice, TSavepointStep step) {
  if (!FPrepared) PrepareTransaction(true);
  Integer messageID = 0;
  Monitor([&](const TKySQLMonitorClass& m) { (m.*notice)(this, name, messageID, true); });
  (FITransaction->*step)(name);
  Monitor([&](const TKySQLMonitorClass& m) { (m.*notice)(this, name, messageID, false); });
}

void TKyTransaction::DoSavepoint(const String& name) {
  RunSavepoint(name, &TKySQLMonitorClass::TRSavepoint, &TNxTransaction::Savepoint);
}

void TKyTransaction::DoReleaseSavepoint(const String& name) {
  RunSavepoint(name, &TKySQLMonitorClass::TRReleaseSavepoint, &TNxTransaction::ReleaseSavepoint);
}

void TKyTransaction::DoRollbackToSavepoint(const String& name) {
  RunSavepoint(name, &TKySQLMonitorClass::TRRollbackToSavepoint, &TNxTransaction::RollbackToSavepoint);
}

// ---- Implicit transactions ----

void TKyTransaction::GainTransaction() {
  ++FTrStartCount;
  if (FTrStartCount == 1 && !GetActive()) {
    StartTransaction();
    FExplicitlyStarted = false;
    FTrStartCount = 1;
  }
}

// Commits only a transaction that its users started implicitly: one the application started
// stays open for its own Commit or Rollback.
void TKyTransaction::AutoCommitTransaction(bool needCommit) {
  if (needCommit && !FExplicitlyStarted) {
    // A sole user ends the transaction. With two or more, a full commit would close the others'
    // datasets, so the work is committed with the transaction kept open.
    if (FTrStartCount == 1)
      Commit();
    else if (FTrStartCount >= 2)
      DoCommitRetaining();
  } else {
    ++FUnCommitedStatementCount;
  }
}

// For the last user in disconnected mode, uncommitted statements decide. With some pending the
// count drops to 0 but the transaction stays open, and the next GainTransaction joins it; with
// none it is closed. Outside disconnected mode a count of 1 is left as it is.
void TKyTransaction::ReleaseTransaction() {
  if (FTrStartCount == 1 && FDisconnectedMode) {
    if (FUnCommitedStatementCount > 0)
      FTrStartCount = 0;
    else
      CloseTransaction(false);
  } else if (FTrStartCount >= 2) {
    --FTrStartCount;
  }
}

// Ends a running transaction by FDefaultCloseAction and does nothing when none is active. Without
// force, an error leaves through the caller with no reset.
void TKyTransaction::CloseTransaction(bool force) {
  if (!GetActive()) return;
  const bool commit = FDefaultCloseAction == taCommit;
  // With Force the transaction ends whatever happens: a failed commit is rolled back (or, when
  // even that fails, forgotten) and then raised.
  auto failed = [&] {
    if (!force) throw;
    if (FITransaction && commit) {
      try {
        FITransaction->Rollback();
      } catch (...) {
        // The reset below ends it on this side.
      }
    }
    if (FITransaction) FITransaction->Reset();
    UnPrepareTransaction();
    if (commit) throw;
  };
  try {
    if (commit)
      Commit();
    else
      Rollback();
  } catch (const EKyError& e) {
    if (GetComponentState().Contains(csDestroying) && e.IsFatalError() && !commit) return;
    failed();
  } catch (...) {
    failed();
  }
}

// ---- Failover ----

// Remembers the start count (and whether the application started the transaction) for Restore
// only when nothing of the transaction can be lost: its engine transaction can be restored and it
// holds no uncommitted statements. Uncommitted statements count as lost (GetWorkLost); the error
// of a failed close is kept (GetCloseError).
void TKyTransaction::Reset() {
  FWorkLost = false;
  FCloseError.clear();
  if (GetActive()) {
    const bool hasWork = FUnCommitedStatementCount > 0;
    // For example, with a count of 2 and no pending statements, 2 is kept for Restore if the
    // engine can restore. A single pending statement makes it 0, and Restore then does nothing.
    FFailOverSatus = FITransaction->CanRestoreAfterFailover() && !hasWork ? FTrStartCount : 0;
    ForEachDataSet([](TCustomKyConnection*, TCustomKyDataSet* dataSet) {
      // The connection may already be gone, so an error from one record set is dropped and the
      // rest are still disconnected.
      try {
        if (dataSet->GetIRecordSet()) dataSet->GetIRecordSet()->Disconnect();
      } catch (...) {
      }
    });
    try {
      // Calls the engine directly rather than Commit or Rollback, so no events fire and no monitor
      // notices are sent during failover.
      if (FDefaultCloseAction == taCommit)
        FITransaction->Commit();
      else
        FITransaction->Rollback();
    } catch (const std::exception& e) {
      FITransaction->Reset();
      FCloseError = String(e.what());
    }
    FWorkLost = hasWork;
    FFailOverExplicit = FExplicitlyStarted;
    if (FTrStartCount == 1)
      for (Integer i = 0; i < FConnections->GetCount(); ++i) FConnections->GetItem(i)->InternalDisconnect();
  } else {
    FFailOverSatus = 0;
  }
  FTrStartCount = 0;
  FExplicitlyStarted = false;
  FUnCommitedStatementCount = 0;
  UnPrepareTransaction();
}

// Second half of Reset, for use once the connection is back. Nothing happens if Reset kept no
// count; otherwise the transaction is started and gets back its user count and explicit mark.
void TKyTransaction::Restore() {
  if (FFailOverSatus < 1) return;
  if (!GetActive()) FITransaction->StartTransaction();
  FTrStartCount = FFailOverSatus;
  FExplicitlyStarted = FFailOverExplicit;
}
