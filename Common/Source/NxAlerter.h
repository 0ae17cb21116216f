// The engine side of database event alerting. The alerter component owns one engine alerter of
// its edition's class: it gives it the event names, the connection and the transaction, starts
// and stops it and sends events through it. The edition listens, delivers and sends; the core
// holds the shared state and the property interface.
//
// Threads: FOnEvent and FOnError may be called on a thread of the edition; the component's
// handlers hand what they receive to the application's thread. FActive is set and cleared by
// the edition, on whichever thread ends listening.
#pragma once

#include <atomic>

#include "NxAccess.h"
#include "PlDelegate.h"
#include "PlStringList.h"

// Called for every event received.
using TNxAlerterEventCallback = TDelegate<void(const String& EventName, const String& Message)>;
// Called when listening fails.
using TNxAlerterErrorCallback = TDelegate<void(Exception* E)>;

class TNxAlerter : public TObject {
  PL_CLASS(TNxAlerter, TObject)
  PL_CONSTRUCTOR(TNxAlerter)
public:
  TNxAlerter();
  ~TNxAlerter() override;

  virtual void SetConnection(TNxConnection* value) { FConnection = value; }
  virtual void SetTransaction(TNxTransaction* value) { FTransaction = value; }
  // piAutoCommit is accepted and ignored here.
  virtual bool SetProp(Integer prop, const Variant& value);
  // The core knows no id to read.
  virtual bool GetProp(Integer prop, Variant& value);
  // Posts an event to the server.
  virtual void SendEvent(const String& eventName, const String& message) = 0;
  // Begins listening for the event names.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsActive() { return FActive; }

  TNxConnection* GetConnection() const { return FConnection; }
  TNxTransaction* GetTransaction() const { return FTransaction; }
  TStrings* GetEventNames() const { return FEventNames; }
  // Copies the names.
  void SetEventNames(TStrings* value) { FEventNames->Assign(value); }
  const TNxAlerterEventCallback& GetOnEvent() const { return FOnEvent; }
  void SetOnEvent(const TNxAlerterEventCallback& value) { FOnEvent = value; }
  const TNxAlerterErrorCallback& GetOnError() const { return FOnError; }
  void SetOnError(const TNxAlerterErrorCallback& value) { FOnError = value; }

protected:
  TNxConnection* FConnection = nullptr;    // not owned
  TNxTransaction* FTransaction = nullptr;  // not owned
  TStringList* FEventNames;                // owned
  std::atomic<bool> FActive = false;
  TNxAlerterEventCallback FOnEvent;
  TNxAlerterErrorCallback FOnError;
};

using TNxAlerterClass = TClassRef<TNxAlerter>;
