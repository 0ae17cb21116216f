// The engine alerter's shared state and property interface.
#include "NxAlerter.h"

TNxAlerter::TNxAlerter() : FEventNames(new TStringList) {}

TNxAlerter::~TNxAlerter() { delete FEventNames; }

bool TNxAlerter::SetProp(Integer prop, const Variant&) {
  if (prop != piAutoCommit) return NX_UNKNOWN_PROP(prop);
  return true;
}

bool TNxAlerter::GetProp(Integer prop, Variant& value) {
  value.Clear();
  return NX_UNKNOWN_PROP(prop);
}
