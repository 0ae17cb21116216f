// Steps shared by the source files of MorClasses; nothing outside the unit includes this.
#pragma once

#include <cstring>
#include <limits>
#include <utility>

#include "MorClasses.h"
#include "MorConsts.h"
#include "PlFormat.h"

namespace mor_classes {

// A value of type T at any alignment, in the machine's byte order.
template <class T> T ReadValue(const void* source) {
  T value;
  std::memcpy(&value, source, sizeof(value));
  return value;
}

// A byte count narrowed to the width of the client call's parameter; a count that does not fit
// raises SParamBlockTooLong naming `what`.
template <class D> D NarrowLength(std::size_t length, const char16_t* what) {
  if (std::cmp_greater(length, std::numeric_limits<D>::max()))
    RaiseError(Format(SParamBlockTooLong, {String(what), static_cast<Int64>(length),
                                           static_cast<Int64>(std::numeric_limits<D>::max())}));
  return static_cast<D>(length);
}

// Version thresholds of the client.
inline Currency ClientVersionOf(Integer whole, Integer tenths) {
  return Currency::FromRaw(static_cast<Int64>(whole) * Currency::Scale + tenths * (Currency::Scale / 10));
}
// Clients from `low` up to 6.0 (exclusive): the Firebird clients that take UTF-8 and the newer
// items; InterBase clients report 6.0 and later.
inline bool FirebirdClientFrom(const Currency& version, Integer whole, Integer tenths) {
  return version >= ClientVersionOf(whole, tenths) && version < ClientVersionOf(6, 0);
}

// A text as the client takes it: UTF-8, also the system's 8-bit code page here.
inline std::string ClientText(const String& s) { return s.ToUtf8(); }

// The error of a status vector: its SQL code (also stored in `lastError`), error number and
// texts, reported for `component`.
inline EMorError StatusError(TGDS& gds, const ISC_STATUS* statusVector, Integer& lastError, TObject* component) {
  Integer sqlCode;
  {
    TGDS::TCallLock lock(gds);
    sqlCode = gds.isc_sqlcode(statusVector);
  }
  Integer errorNumber = 0;
  String message, sqlMessage;
  gds.GetIBError(sqlCode, false, statusVector, errorNumber, message, sqlMessage);
  lastError = sqlCode;
  EMorError error(sqlCode, errorNumber, message, sqlMessage);
  error.SetComponent(dynamic_cast<TComponent*>(component));
  return error;
}

// The alerter's locks and thread handles, made and freed with the unit.
void AlerterInitialization();
void AlerterFinalization();

}  // namespace mor_classes
