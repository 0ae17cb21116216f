// The edition's event alerter component: the core alerter with the edition's engine alerter,
// typed connection and transaction, and events delivered with how many times each was posted
// since the last notice. InterBase and Firebird events carry no message.
//
// Delivery (EventHandler): on the engine's listening thread (ehNativeAlerter, the default), or
// queued to the main thread (ehMainThread), where OnEvent runs when the application calls
// CheckSynchronize. A change takes effect with the next engine alerter.
#pragma once

#include "KyAlerter.h"
#include "MorAccess.h"

PL_ENUM_INFO(TAlerterEventHandler, ehMainThread, ehNativeAlerter)

using TMorAlertEvent = TDelegate<void(TObject* Sender, const String& EventName, Integer EventCount)>;

class TMorAlerter : public TKyAlerter {
  PL_CLASS(TMorAlerter, TKyAlerter)
  PL_PUBLISHED(TMorAlerter)
public:
  explicit TMorAlerter(TComponent* owner);
  ~TMorAlerter() override;

  TNxAlerterClass GetInternalAlerterClass() override { return TNxAlerterClass::Of<TGDSAlerter>(); }
  void SetInternalAlerter(TNxAlerter* value) override;
  // The assigned transaction, else the connection's default one.
  TKyTransaction* GetTransaction() override;
  // Sends the event without a message.
  void SendEvent(const String& eventName) { TKyAlerter::SendEvent(eventName, String()); }

  TMorConnection* GetConnection() const { return static_cast<TMorConnection*>(TKyAlerter::GetConnection()); }
  void SetConnection(TMorConnection* value) { TKyAlerter::SetConnection(value); }
  TMorTransaction* GetMorTransaction() { return dynamic_cast<TMorTransaction*>(GetTransaction()); }
  void SetMorTransaction(TMorTransaction* value) { SetTransaction(value); }
  TStrings* GetEvents() const { return FEvents; }
  void SetEvents(TStrings* value) { FEvents->Assign(value); }
  const TMorAlertEvent& GetOnEvent() const { return FOnMorEvent; }
  void SetOnEvent(const TMorAlertEvent& value) { FOnMorEvent = value; }
  TAlerterEventHandler GetEventHandler() const { return FEventHandler; }
  void SetEventHandler(TAlerterEventHandler value) { FEventHandler = value; }
  bool IsTransactionStored() const { return FTransaction != nullptr; }

protected:
  using TKyAlerter::DoOnEvent;
  virtual void DoOnEvent(const String& eventName, Integer eventCount);

private:
  void EventsChange(TObject* sender);
  void EventCountCallback(const String& eventName, Integer eventCount) { DoOnEvent(eventName, eventCount); }

  TAlerterEventHandler FEventHandler = ehNativeAlerter;
  TMorAlertEvent FOnMorEvent;
};
