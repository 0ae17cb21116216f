// The edition's event alerter component.
#include "MorAlerter.h"

#include "MorProps.h"

void TMorAlerter::DeclarePublished(TPublishedOf<TMorAlerter>& p) {
  using A = TMorAlerter;
  p.Prop(u"Active", &A::GetActive, &A::SetActive).Default(false);
  p.Prop(u"AutoRegister", &A::GetAutoRegister, &A::SetAutoRegister).Default(false);
  p.Prop(u"AutoCommit", &A::GetAutoCommit, &A::SetAutoCommit).Default(true);
  p.Prop(u"Connection", &A::GetConnection, &A::SetConnection);
  p.Prop(u"Transaction", &A::GetMorTransaction, &A::SetMorTransaction).Stored([](A* a) {
    return a->IsTransactionStored();
  });
  p.Prop(u"Events", &A::GetEvents, &A::SetEvents);
  p.Prop(u"OnEvent", &A::GetOnEvent, &A::SetOnEvent);
  p.Prop(u"EventHandler", &A::FEventHandler, &A::FEventHandler).Default(ehNativeAlerter);
}

TMorAlerter::TMorAlerter(TComponent* owner) : TKyAlerter(owner) {
  FEvents->SetOnChange(TNotifyEvent::Bind(this, &TMorAlerter::EventsChange));
}

TMorAlerter::~TMorAlerter() {
  try {
    Stop();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  FEvents->SetOnChange(TNotifyEvent());
}

void TMorAlerter::SetInternalAlerter(TNxAlerter* value) {
  TKyAlerter::SetInternalAlerter(value);
  if (auto* alerter = dynamic_cast<TGDSAlerter*>(FIAlerter)) {
    alerter->SetOnEventCount(TGDSAlerterEventCallback::Bind(this, &TMorAlerter::EventCountCallback));
    alerter->SetProp(piEventHandler, Integer(FEventHandler));
  }
}

TKyTransaction* TMorAlerter::GetTransaction() {
  if (FTransaction) return FTransaction;
  return GetConnection() ? GetConnection()->GetDefaultTransaction() : nullptr;
}

void TMorAlerter::DoOnEvent(const String& eventName, Integer eventCount) {
  if (FOnMorEvent) FOnMorEvent(this, eventName, eventCount);
}

void TMorAlerter::EventsChange(TObject*) {
  Stop();
  if (FIAlerter) FIAlerter->SetEventNames(FEvents);
}
