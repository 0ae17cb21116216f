// Steps shared by the time-zone sources of MorCall; nothing outside the unit includes this.
#pragma once

#include <cstring>

#include "MorCall.h"

namespace mor_call {

// The fields of a zoned buffer, at any alignment.
inline Integer TimeOffset(bool isTime) { return isTime ? 0 : 4; }
inline Integer ZoneIdOffset(bool isTime) { return isTime ? 4 : 8; }
inline Integer ZoneMinutesOffset(bool isTime) { return isTime ? 6 : 10; }

template <class T> T ReadField(const void* buffer, Integer offset) {
  T value;
  std::memcpy(&value, static_cast<const Byte*>(buffer) + offset, sizeof(value));
  return value;
}
template <class T> void WriteField(void* buffer, Integer offset, T value) {
  std::memcpy(static_cast<Byte*>(buffer) + offset, &value, sizeof(value));
}

// The client's zone calls on the UTC fields and zone id of a buffer (the offset field of the
// extended forms is neither read nor written). They raise the client's error, and "not
// supported" for a client or build without the Firebird 4 interface.
String ClientDecodeZoned(TOOApi& api, const void* buffer, bool isTime, TZonedFields& fields);
void ClientEncodeZoned(TOOApi& api, void* buffer, bool isTime, const TZonedFields& fields, const String& zone);

}  // namespace mor_call
