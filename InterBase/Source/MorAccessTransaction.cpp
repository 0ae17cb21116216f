// The edition's transaction component: isolation levels, Params lines, the four-valued close
// action, the active check before ending, Active from form files and the typed error event.
#include "MorAccess.h"

#include "MorSQLMonitor.h"

void TMorTransaction::DeclarePublished(TPublishedOf<TMorTransaction>& p) {
  using T = TMorTransaction;
  p.Prop(u"DefaultConnection", &T::GetDefaultConnection, &T::SetDefaultConnection).Stored([](T* t) {
    return t->IsInternalTrStored();
  });
  p.Prop(u"Params", &T::GetParams, &T::SetParams);
  p.Prop(u"DefaultCloseAction", &T::GetDefaultCloseAction, &T::SetDefaultCloseAction)
      .Default(TMorTransactionAction(taRollback));
  p.Prop(u"IsolationLevel", &T::GetIsolationLevel, &T::SetIsolationLevel).Default(iblReadCommitted);
  p.Prop(u"Active", &T::GetActive, &T::SetActive).Default(false).Stored(&T::IsActiveStored);
  p.Prop(u"OnError", &T::GetOnError, &T::SetOnError);
}

TMorTransaction::TMorTransaction(TComponent* owner) : TKyTransaction(owner), FParams(new TStringList) {
  SetDefaultCloseAction(TMorTransactionAction(taRollback));
  FParams->SetOnChanging(TNotifyEvent::Bind(this, &TMorTransaction::ParamsChanging));
  FParams->SetOnChange(TNotifyEvent::Bind(this, &TMorTransaction::ParamsChange));
  TKyTransaction::SetOnError(TKyTransactionErrorEvent::Bind(this, &TMorTransaction::DoMorError));
}

// The core's destructor ends a running transaction by the close action; it reaches the core's
// own steps by then, so the transaction is closed here while the edition's parts are whole.
TMorTransaction::~TMorTransaction() {
  Destroying();
  try {
    CloseTransaction(true);
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  FParams->SetOnChanging({});
  FParams->SetOnChange({});
  FGDSTransaction = nullptr;
  delete FParams;
  FParams = nullptr;
}

void TMorTransaction::SetITransaction(TNxTransaction* value) {
  TGDSTransaction* typed = value ? As<TGDSTransaction>(value) : nullptr;
  TKyTransaction::SetITransaction(value);
  FGDSTransaction = typed;
  if (typed && FParams) typed->SetParams(FParams);
}

// ---- Connections ----

TMorConnection* TMorTransaction::GetDefaultConnection() const {
  return dynamic_cast<TMorConnection*>(TKyTransaction::GetDefaultConnection());
}

TMorConnection* TMorTransaction::GetConnection(Integer index) const {
  return As<TMorConnection>(TKyTransaction::GetConnection(index));
}

TMorConnection* TMorTransaction::FindDefaultConnection() const {
  if (TMorConnection* connection = GetDefaultConnection()) return connection;
  for (Integer i = 0; i < GetConnectionsCount(); ++i) {
    TMorConnection* connection = GetConnection(i);
    if (connection->TCustomKyConnection::GetDefaultTransaction() == this) return connection;
  }
  return nullptr;
}

TCustomKyConnection* TMorTransaction::UsedConnection() {
  if (TMorConnection* connection = FindDefaultConnection()) return connection;
  if (GetConnectionsCount() > 0) return GetConnection(0);
  return UseDefConnection.load() ? DefConnection.load() : nullptr;
}

void TMorTransaction::SetHandle(isc_tr_handle value) {
  if (value != 0 && !FITransaction) CheckITransaction();
  if (FGDSTransaction) FGDSTransaction->SetTransactionHandle(value);
}

// ---- Ending and savepoints: only an active transaction ----

void TMorTransaction::Commit() {
  CheckActive();
  TKyTransaction::Commit();
}

void TMorTransaction::Rollback() {
  CheckActive();
  TKyTransaction::Rollback();
}

void TMorTransaction::DoSavepoint(const String& name) {
  CheckActive();
  TKyTransaction::DoSavepoint(name);
}

void TMorTransaction::DoReleaseSavepoint(const String& name) {
  CheckActive();
  TKyTransaction::DoReleaseSavepoint(name);
}

void TMorTransaction::DoRollbackToSavepoint(const String& name) {
  CheckActive();
  TKyTransaction::DoRollbackToSavepoint(name);
}

// ---- Settings ----

void TMorTransaction::SetDefaultCloseAction(TMorTransactionAction value) {
  FMorCloseAction = value;
  const bool commit = value == TMorTransactionAction(taCommit) || value == taCommitRetaining;
  TKyTransaction::SetDefaultCloseAction(commit ? taCommit : taRollback);
}

void TMorTransaction::SetIsolationLevel(TMorIsolationLevel value) {
  CheckInactive();
  SetReadOnly(value == iblReadOnlyReadCommitted || value == iblReadOnlyTableStability);
  switch (value) {
    case iblSnapshot: TKyTransaction::SetIsolationLevel(ilSnapshot); break;
    case iblReadCommitted:
    case iblReadOnlyReadCommitted: TKyTransaction::SetIsolationLevel(ilReadCommitted); break;
    case iblTableStability:
    case iblReadOnlyTableStability: TKyTransaction::SetIsolationLevel(ilIsolated); break;
    case iblCustom: TKyTransaction::SetIsolationLevel(ilCustom); break;
  }
}

TMorIsolationLevel TMorTransaction::GetIsolationLevel() const {
  const TNxIsolationLevel level = TKyTransaction::GetIsolationLevel();
  if (GetReadOnly()) {
    if (level == ilReadCommitted) return iblReadOnlyReadCommitted;
    if (level == ilIsolated) return iblReadOnlyTableStability;
  } else {
    switch (level) {
      case ilReadCommitted: return iblReadCommitted;
      case ilIsolated: return iblTableStability;
      case ilSnapshot: return iblSnapshot;
      case ilCustom: return iblCustom;
      default: break;
    }
  }
  PL_ASSERT_MSG(false, "an isolation level the edition does not name");
  return GetReadOnly() ? iblReadOnlyReadCommitted : iblReadCommitted;
}

void TMorTransaction::SetParams(TStrings* value) {
  FParams->Assign(value);
  if (FGDSTransaction) FGDSTransaction->SetParams(value);
}

void TMorTransaction::ParamsChanging(TObject*) { CheckInactive(); }

void TMorTransaction::ParamsChange(TObject*) {
  if (FGDSTransaction) FGDSTransaction->SetParams(FParams);
}

// ---- Active ----

void TMorTransaction::SetActive(bool value) {
  const TComponentState state = GetComponentState();
  if (state.Contains(csLoading) || state.Contains(csReading)) {
    FStreamedActive = value;
    return;
  }
  const bool running = FITransaction && FITransaction->GetInTransaction();
  if (value && !running) StartTransaction();
  if (!value && running) CloseTransaction(false);
}

bool TMorTransaction::IsActiveStored() { return !FDisconnectedMode && IsInternalTrStored() && FExplicitlyStarted; }

bool TMorTransaction::MayActivateWhenLoaded() {
  if (GetConnectionsCount() == 0) return true;
  bool allKept = true;
  for (Integer i = 0; i < GetConnectionsCount() && allKept; ++i) {
    TMorConnection* connection = GetConnection(i);
    if (!connection->GetOptions()->GetKeepDesignConnected()) {
      allKept = false;
    } else if (connection->GetStreamedConnected() && !connection->GetConnected()) {
      connection->Loaded();
    }
  }
  return allKept || GetComponentState().Contains(csDesigning);
}

void TMorTransaction::Loaded() {
  TKyTransaction::Loaded();
  if (!FStreamedActive || !MayActivateWhenLoaded()) return;
  try {
    SetActive(true);
  } catch (...) {
    if (!GetComponentState().Contains(csDesigning)) throw;
    HandleException(this, std::current_exception());
  }
}

// ---- Errors ----

void TMorTransaction::DoMorError(TObject*, EKyError* e, bool&) {
  if (!FOnMorError) return;
  if (auto* error = dynamic_cast<EMorError*>(e)) FOnMorError(this, error);
}

const TKySQLMonitorClass* TMorTransaction::SQLMonitorClass() { return TMorSQLMonitor::Hooks(); }
