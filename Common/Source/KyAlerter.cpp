// The event alerter component.
#include "KyAlerter.h"

#include "KyConsts.h"
#include "PlDbConsts.h"
#include "PlFinally.h"

#include <utility>

TKyAlerter::TKyAlerter(TComponent* owner) : TComponent(owner), FEvents(new TStringList) {
  // Stays true only until Loaded clears it, which tells a component newly placed in the designer
  // from one read from a form file.
  FDesignCreate = GetComponentState().Contains(csDesigning);
}

TKyAlerter::~TKyAlerter() {
  try {
    // An exception must not leave a destructor, so each step that can fail is caught and reported
    // by itself, and the clean-up below still runs.
    Stop();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  // Stop has waited for the listening threads, so nothing can queue a release any more.
  TThread::RemoveQueuedEvents(TThreadMethod::Bind(this, &TKyAlerter::ReleasePendingConnection));
  // Covers a release left over when Stop threw before reaching its own second release; the queued
  // call that would have made it has just been removed.
  try {
    ReleasePendingConnection();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  if (FConnection) {
    TKyAccessUtils::UnRegisterClient(FConnection, this);
    FConnection->RemoveFreeNotification(this);
  }
  delete FIAlerter;
  delete FEvents;
}

TNxAlerterClass TKyAlerter::GetInternalAlerterClass() {
  PL_ASSERT(false);
  return TNxAlerterClass::Of<TNxAlerter>();
}

void TKyAlerter::SetInternalAlerter(TNxAlerter* value) {
  // Setting the same pointer again must end here, as the delete below would destroy the object
  // being kept.
  if (value == FIAlerter) return;
  delete FIAlerter;
  FIAlerter = value;
  if (!FIAlerter) return;
  // A new engine alerter receives the current settings here; later changes reach it through
  // SetEvents and SetAutoCommit.
  FIAlerter->SetEventNames(FEvents);
  FIAlerter->SetProp(piAutoCommit, FAutoCommit);
  FIAlerter->SetOnEvent(TNxAlerterEventCallback::Bind(this, &TKyAlerter::EventCallback));
  FIAlerter->SetOnError(TNxAlerterErrorCallback::Bind(this, &TKyAlerter::ErrorCallback));
}

void TKyAlerter::CheckInternalAlerter() {
  const TNxAlerterClass alerterClass = GetInternalAlerterClass();
  // The exact class is compared, so an alerter of a derived class is replaced as well.
  if (FIAlerter && &FIAlerter->ClassType() == alerterClass.Meta()) return;
  SetInternalAlerter(alerterClass.Create());
}

TKyTransaction* TKyAlerter::UsedTransaction() {
  return TKyAccessUtils::UsedTransaction(UsedConnection(), GetTransaction());
}

void TKyAlerter::BeginConnection(bool withTransaction) {
  FInEndConnection = false;
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) throw Exception(SConnectionNotDefined);
  TKyAccessUtils::InternalConnect(connection);
  try {
    CheckInternalAlerter();
    FIAlerter->SetConnection(TKyAccessUtils::GetIConnection(connection));
    // SendEvent asks for a transaction; Start does not, so listening holds only a connection use.
    if (withTransaction && TKyAccessUtils::IsMultipleTransactionsSupported(connection)) {
      TKyTransaction* transaction = UsedTransaction();
      if (!transaction) DatabaseError(STransactionNotAssigned);
      TKyAccessUtils::GainTransaction(transaction);
      FIAlerter->SetTransaction(TKyAccessUtils::GetITransaction(transaction));
    }
  } catch (...) {
    // A failed begin gives back its own connect, because callers arrange their EndConnection only
    // after this method has returned. The flag turns a stray EndConnection into a no-op.
    FInEndConnection = true;
    TKyAccessUtils::InternalDisconnect(connection);
    throw;
  }
}

void TKyAlerter::EndConnection(bool withTransaction) {
  // A repeated call with no BeginConnection in between ends here, so the connection use is not
  // given back twice.
  if (FInEndConnection) return;
  FInEndConnection = true;
  TCustomKyConnection* connection = UsedConnection();
  if (!connection) return;
  // The flag must match the one passed to BeginConnection. The transaction is released before the
  // connection it runs on.
  if (withTransaction && TKyAccessUtils::IsMultipleTransactionsSupported(connection)) {
    if (TKyTransaction* transaction = UsedTransaction()) TKyAccessUtils::ReleaseTransaction(transaction);
  }
  TKyAccessUtils::InternalDisconnect(connection);
}

void TKyAlerter::CommitData() {
  TKyAccessUtils::CommitComponentWork(UsedConnection(), UsedTransaction(), FAutoCommit);
}

void TKyAlerter::ReleasePendingConnection() {
  std::exception_ptr error;
  {
    // The lock covers only the taking of the pending state. Whoever clears the flag first does the
    // work, so the queued call and the owner's next call cannot both do it. The work itself runs
    // unlocked, since it can come back here through ConnectChange and the mutex is not recursive.
    std::lock_guard lock(FReleaseLock);
    if (!FReleasePending) return;
    FReleasePending = false;
    error = std::exchange(FPendingError, nullptr);
  }
  // Set up before the error is processed, so the connection use is given back afterwards even if
  // that processing throws.
  auto end = Finally([this] { EndConnection(false); });
  if (error) ProcessListeningError(error);
}

void TKyAlerter::ProcessListeningError(const std::exception_ptr& error) {
  TCustomKyConnection* connection = UsedConnection();
  TNxConnection* engine = connection ? TKyAccessUtils::GetIConnection(connection) : nullptr;
  if (!engine) return;
  try {
    // Rethrowing is the way to get the typed exception back out of the stored pointer.
    std::rethrow_exception(error);
  } catch (Exception& e) {
    bool fail = true;
    // An error raised by DoError leaves this method, because the handler below covers only the try
    // block and not this one.
    engine->DoError(&e, fail);
  } catch (...) {
    // Only the library's own errors are the connection's to process.
  }
}

void TKyAlerter::Start() {
  // Settles a failed earlier session first, so that its EndConnection cannot hit the session begun
  // below.
  ReleasePendingConnection();
  if (FActive) return;
  if (FEvents->GetCount() == 0) throw Exception(SEventsNotDefined);
  BeginConnection(false);
  // Active before the listening thread starts: a failure it meets at once is then handed over
  // as any later one is, rather than being overwritten by this call.
  {
    std::lock_guard lock(FReleaseLock);
    FOwnerThread = GetCurrentThreadId();
    FActive = true;
  }
  // At design time the component counts as active and holds the connection, but no listening is
  // started.
  if (!GetComponentState().Contains(csDesigning)) {
    try {
      FIAlerter->Start();
    } catch (...) {
      // The exchange decides who ends the session. If DoOnError has already cleared FActive, a
      // release is pending and will do it; otherwise it is done here.
      if (FActive.exchange(false)) EndConnection(false);
      throw;
    }
  }
}

void TKyAlerter::Stop() {
  ReleasePendingConnection();
  if (!FActive) return;
  if (!GetComponentState().Contains(csDesigning) && FIAlerter) FIAlerter->Stop();
  // A failure reported meanwhile has already ended the session; its release is pending then.
  ReleasePendingConnection();
  if (FActive.exchange(false)) EndConnection(false);
}

void TKyAlerter::DoOnError(Exception* e) {
  bool queue = false;
  {
    std::lock_guard lock(FReleaseLock);
    // Only the first failure of a session is recorded. Later ones find FActive already false and
    // just fire OnError.
    if (FActive.exchange(false)) {
      FReleasePending = true;
      // The engine reports from inside its handler of the error.
      FPendingError = std::current_exception();
      queue = FOwnerThread == MainThreadID;
    }
  }
  // Called after the lock is dropped, because the queued method takes the same lock.
  if (queue) TThread::Queue(nullptr, TThreadMethod::Bind(this, &TKyAlerter::ReleasePendingConnection));
  if (FOnError) FOnError(this, e);
}

void TKyAlerter::SetActive(bool value) {
  if (GetComponentState().Contains(csReading)) {
    // The connection and event names may not have been read yet, so Loaded acts on the value
    // later.
    FStreamedActive = value;
    return;
  }
  ReleasePendingConnection();
  if (value == FActive) return;
  if (value)
    Start();
  else
    Stop();
}

void TKyAlerter::SendEvent(const String& eventName, const String& message) {
  ReleasePendingConnection();
  BeginConnection(true);
  // The guard runs last: after CommitData on success, or straight after a failed send, which skips
  // the commit.
  auto end = Finally([this] { EndConnection(true); });
  FIAlerter->SendEvent(eventName, message);
  CommitData();
}

void TKyAlerter::SetAutoRegister(bool value) {
  FAutoRegister = value;
  // Switching on with the connection already open starts listening at once; switching off does not
  // stop a running session.
  if (value && CanRegisterEvents()) Start();
}

void TKyAlerter::SetAutoCommit(bool value) {
  if (value == FAutoCommit) return;
  FAutoCommit = value;
  if (FIAlerter) FIAlerter->SetProp(piAutoCommit, value);
}

String TKyAlerter::GetEvents() const { return DefaultSQLInfo->NamesFromList(FEvents, false, u";"); }

void TKyAlerter::SetEvents(const String& value) {
  if (value == GetEvents()) return;
  // Listening ends before the names change and is not restarted here.
  Stop();
  DefaultSQLInfo->NamesToList(value, FEvents, false);
  if (FIAlerter) FIAlerter->SetEventNames(FEvents);
}

void TKyAlerter::SetConnection(TCustomKyConnection* value) {
  if (value == FConnection) return;
  // Must come before FConnection changes, because EndConnection finds the connection to release
  // through UsedConnection.
  Stop();
  if (FConnection) {
    TKyAccessUtils::UnRegisterClient(FConnection, this);
    FConnection->RemoveFreeNotification(this);
  }
  FConnection = value;
  if (FConnection) {
    FConnection->FreeNotification(this);
    TKyAccessUtils::RegisterClient(FConnection, this, TConnectChangeEvent::Bind(this, &TKyAlerter::ConnectChange));
  }
}

void TKyAlerter::SetTransaction(TKyTransaction* value) {
  if (value == FTransaction) return;
  if (FTransaction) FTransaction->RemoveFreeNotification(this);
  FTransaction = value;
  if (FTransaction) FTransaction->FreeNotification(this);
}

void TKyAlerter::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove) return;
  // Going through the setter stops a running session before the pointer is dropped.
  if (component == FConnection) SetConnection(nullptr);
  if (component == FTransaction) SetTransaction(nullptr);
}

bool TKyAlerter::CanRegisterEvents() {
  const TComponentState state = GetComponentState();
  return !state.Contains(csDesigning) && !state.Contains(csLoading) && !FActive && FConnection &&
         FConnection->GetConnected();
}

void TKyAlerter::ConnectChange(TObject*, bool connecting) {
  ReleasePendingConnection();
  if (connecting) {
    if (FAutoRegister) Start();
  } else {
    Stop();
  }
}

void TKyAlerter::DoOnEvent(const String& eventName, const String& message) {
  if (FOnEvent) FOnEvent(this, eventName, message);
}

void TKyAlerter::Loaded() {
  TComponent::Loaded();
  FDesignCreate = false;
  const bool designing = GetComponentState().Contains(csDesigning);
  // A connection is required, plus either a stored Active or AutoRegister with the connection
  // already open.
  if (!(FStreamedActive || (FAutoRegister && CanRegisterEvents())) || !FConnection) return;
  try {
    // At run time listening starts here only if the connection keeps its design-time state; with
    // that option off and a stored Active of true, neither branch runs and the component stays
    // inactive.
    if (FConnection->GetOptions()->GetKeepDesignConnected()) {
      // The connection stored as connected completes its own loading first, which connects it.
      if (TKyAccessUtils::GetStreamedConnected(FConnection) && !FConnection->GetConnected())
        TKyAccessUtils::Loaded(FConnection);
      SetActive(true);
    } else if (designing) {
      SetActive(true);
    }
  } catch (...) {
    // In the designer the error is reported instead of thrown, so it does not break off the
    // loading of the form.
    if (!designing) throw;
    HandleException(this, std::current_exception());
  }
}

void TKyAlerter::AssignTo(TPersistent* dest) {
  if (auto* alerter = dynamic_cast<TKyAlerter*>(dest)) {
    // AutoRegister comes last because its setter may start listening at once, which needs the
    // connection and the event names. Active itself is not copied.
    alerter->SetConnection(FConnection);
    alerter->SetTransaction(FTransaction);
    alerter->SetEvents(GetEvents());
    alerter->SetAutoCommit(FAutoCommit);
    alerter->SetAutoRegister(FAutoRegister);
    return;
  }
  TComponent::AssignTo(dest);
}
