// The client library's zone calls: decodeTimeTz, decodeTimeStampTz, encodeTimeTz and
// encodeTimeStampTz of the util interface (its version 3 and later).
#include <array>

#include "MorCallTimeZoneSteps.h"
#include "MorConsts.h"
#include "PlFormat.h"

namespace mor_call {

#if FENWA_FB4_INTERFACE

namespace {

// Zone names the client writes: at most 127 bytes and a zero.
constexpr unsigned kZoneNameSize = 128;

// The sizes leave out the structs' tail padding: 4 + 2 = 6 bytes here and 8 + 2 = 10 below.
// Copying sizeof the struct would run past the zone id in the caller's buffer.
constexpr std::size_t kTimeTZBytes = sizeof(ISC_TIME) + sizeof(ISC_USHORT);
constexpr std::size_t kTimeStampTZBytes = sizeof(ISC_TIMESTAMP) + sizeof(ISC_USHORT);
static_assert(offsetof(ISC_TIME_TZ, time_zone) == 4 && offsetof(ISC_TIMESTAMP_TZ, time_zone) == 8);

}  // namespace

// Returns the zone's name and fills the fields; with isTime set, Year, Month and Day keep what the
// caller had in them.
String ClientDecodeZoned(TOOApi& api, const void* buffer, bool isTime, TZonedFields& fields) {
  Firebird::IUtil* util = api.RequireUtil(UtilVersionDecFloat, "TIME WITH TIME ZONE");
  std::array<char, kZoneNameSize> name{};
  Firebird::IStatus* status = api.GetStatusIntf();
  if (isTime) {
    ISC_TIME_TZ value{};
    // Copied into an aligned local value, so the buffer may start at any address within a row of
    // packed fields.
    std::memcpy(&value, buffer, kTimeTZBytes);
    mor_detail::Table(util)->decodeTimeTz(util, status, &value, &fields.Hour, &fields.Minute, &fields.Second, &fields.Fractions,
                       kZoneNameSize, name.data());
  } else {
    ISC_TIMESTAMP_TZ value{};
    std::memcpy(&value, buffer, kTimeStampTZBytes);
    mor_detail::Table(util)->decodeTimeStampTz(util, status, &value, &fields.Year, &fields.Month, &fields.Day, &fields.Hour, &fields.Minute,
                            &fields.Second, &fields.Fractions, kZoneNameSize, name.data());
  }
  // The call reports a failure through the status, so this comes before the name is used.
  api.CheckStatus();
  // Ends the text even if all 128 bytes were filled, since the String is built up to the first
  // zero.
  name.back() = '\0';
  return String(name.data());
}

void ClientEncodeZoned(TOOApi& api, void* buffer, bool isTime, const TZonedFields& fields, const String& zone) {
  Firebird::IUtil* util = api.RequireUtil(UtilVersionDecFloat, "TIME WITH TIME ZONE");
  // Held in a variable so that the bytes behind c_str() outlive the client call.
  const std::string zoneText = zone.ToUtf8();
  Firebird::IStatus* status = api.GetStatusIntf();
  // Written into a value of its own first: a failing call leaves the buffer as it was.
  if (isTime) {
    ISC_TIME_TZ value{};
    mor_detail::Table(util)->encodeTimeTz(util, status, &value, fields.Hour, fields.Minute, fields.Second, fields.Fractions, zoneText.c_str());
    api.CheckStatus();
    std::memcpy(buffer, &value, kTimeTZBytes);
  } else {
    ISC_TIMESTAMP_TZ value{};
    mor_detail::Table(util)->encodeTimeStampTz(util, status, &value, fields.Year, fields.Month, fields.Day, fields.Hour, fields.Minute,
                            fields.Second, fields.Fractions, zoneText.c_str());
    api.CheckStatus();
    // Reached only after the status check; writes date, time and zone id, 10 bytes in all.
    std::memcpy(buffer, &value, kTimeStampTZBytes);
  }
}

#else

// Without the interface both functions keep their signatures and raise, so callers compile
// unchanged.
String ClientDecodeZoned(TOOApi&, const void*, bool, TZonedFields&) {
  RaiseError(Format(SOOApiNotSupported, {String(u"TIME WITH TIME ZONE")}));
}

void ClientEncodeZoned(TOOApi&, void*, bool, const TZonedFields&, const String&) {
  RaiseError(Format(SOOApiNotSupported, {String(u"TIME WITH TIME ZONE")}));
}

#endif

}  // namespace mor_call
