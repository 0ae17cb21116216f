// The event alerter component: waits for named database events and sends them, through an
// engine alerter of the edition's class. It keeps the event names, connects through the assigned
// connection while it listens, follows the connection's connects and disconnects (AutoRegister),
// and reports received events and listening failures through OnEvent and OnError.
//
// Threads: Start, Stop, SendEvent and the setters run on the caller's thread, the owner's.
// OnEvent and OnError are fired on the engine's listening thread; handlers that touch user
// interface or shared state synchronise themselves. A listening failure ends the active state at
// once (FActive is atomic), but the connection's error processing of it (failover, transactions,
// disconnect) and the connection use the session held happen on the owner's thread, never on
// the listening one, because the connection and its use count belong to the owner's thread:
// when the owner is the main thread the release is queued there (it runs at the next
// CheckSynchronize), and in any case the owner's next call into the component (Start, Stop,
// Active, SendEvent, a connection change or notice, destruction) releases it first. The pending
// release is guarded by FReleaseLock.
//
// Ownership: the component owns its engine alerter and its event list; the connection (a
// registered client callback and a free notification) and the transaction (a free notification)
// are not owned.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

#include "KyAccess.h"
#include "NxAlerter.h"
#include "PlThreads.h"

class TKyAlerter;

using TAlerterEventEvent = TDelegate<void(TKyAlerter* Sender, const String& EventName, const String& Message)>;
using TAlerterErrorEvent = TDelegate<void(TKyAlerter* Sender, Exception* E)>;

class TKyAlerter : public TComponent {
  PL_CLASS(TKyAlerter, TComponent)
public:
  explicit TKyAlerter(TComponent* owner);
  ~TKyAlerter() override;

  // Begins listening: "Events names are not defined" without names.
  void Start();
  void Stop();
  bool GetActive() const { return FActive; }
  // While a form file is read only records the value; otherwise starts or stops on a change.
  void SetActive(bool value);
  // Posts an event through the connection, connecting for the call when needed.
  void SendEvent(const String& eventName, const String& message);

  TCustomKyConnection* GetConnection() const { return FConnection; }
  void SetConnection(TCustomKyConnection* value);
  bool GetAutoRegister() const { return FAutoRegister; }
  void SetAutoRegister(bool value);
  bool GetAutoCommit() const { return FAutoCommit; }
  void SetAutoCommit(bool value);
  // The names joined with ";", and split from such a text.
  String GetEvents() const;
  void SetEvents(const String& value);
  TStrings* GetEventList() const { return FEvents; }
  const TAlerterEventEvent& GetOnEvent() const { return FOnEvent; }
  void SetOnEvent(const TAlerterEventEvent& value) { FOnEvent = value; }
  const TAlerterErrorEvent& GetOnError() const { return FOnError; }
  void SetOnError(const TAlerterErrorEvent& value) { FOnError = value; }
  // The engine alerter, nil until first needed.
  TNxAlerter* GetInternalAlerter() const { return FIAlerter; }

  virtual TNxAlerterClass GetInternalAlerterClass();
  virtual void SetInternalAlerter(TNxAlerter* value);
  virtual TKyTransaction* GetTransaction() { return FTransaction; }
  virtual void SetTransaction(TKyTransaction* value);
  virtual TCustomKyConnection* UsedConnection() { return FConnection; }
  virtual TKyTransaction* UsedTransaction();

protected:
  friend class TKyAlerterUtils;

  void AssignTo(TPersistent* dest) override;
  void Loaded() override;
  void Notification(TComponent* component, TOperation operation) override;

  virtual void BeginConnection(bool withTransaction);
  virtual void DoOnEvent(const String& eventName, const String& message);
  void EndConnection(bool withTransaction);
  void CommitData();
  // The engine alerter's error callback, on the listening thread.
  void DoOnError(Exception* e);
  // The connection's client callback.
  void ConnectChange(TObject* sender, bool connecting);
  bool CanRegisterEvents();
  void CheckInternalAlerter();
  // After a listening failure, on the owner's thread: hands the failure to the connection's error
  // processing (failover, transactions, disconnect), then gives back the session's connection
  // use. An error of that processing (work lost with the connection) reaches the caller.
  void ReleasePendingConnection();
  // The connection's error processing of the listening failure.
  virtual void ProcessListeningError(const std::exception_ptr& error);

  bool FDesignCreate = false;
  TNxAlerter* FIAlerter = nullptr;  // owned
  TCustomKyConnection* FConnection = nullptr;
  TKyTransaction* FTransaction = nullptr;
  std::atomic<bool> FActive = false;
  bool FStreamedActive = false;
  bool FAutoRegister = false;
  TStringList* FEvents;  // owned
  bool FAutoCommit = true;
  TAlerterEventEvent FOnEvent;
  TAlerterErrorEvent FOnError;
  bool FInEndConnection = false;

private:
  void EventCallback(const String& eventName, const String& message) { DoOnEvent(eventName, message); }
  void ErrorCallback(Exception* e) { DoOnError(e); }

  std::mutex FReleaseLock;
  bool FReleasePending = false;       // guarded by FReleaseLock
  std::exception_ptr FPendingError;   // guarded by FReleaseLock; the failure that ended listening
  TThreadID FOwnerThread = 0;         // guarded by FReleaseLock; the thread that started listening
};

// The alerter's protected state for the design-time libraries.
class TKyAlerterUtils {
public:
  TKyAlerterUtils() = delete;
  static bool GetDesignCreate(TKyAlerter* obj) { return obj->FDesignCreate; }
  static void SetDesignCreate(TKyAlerter* obj, bool value) { obj->FDesignCreate = value; }
  static TKyTransaction* GetTransaction(TKyAlerter* obj) { return obj->GetTransaction(); }
  static void SetTransaction(TKyAlerter* obj, TKyTransaction* value) { obj->SetTransaction(value); }
  // The explicitly assigned transaction.
  static TKyTransaction* GetFTransaction(TKyAlerter* obj) { return obj->FTransaction; }
};
