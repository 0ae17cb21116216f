// Fuzzes the parser of zoned time texts and the reading of offset texts.
//
// Input: one byte of options (bit 0: time only), then the text as UTF-8. A parsed text gives a
// finite date-time and a zone without blanks; an offset text is either refused with an error or
// lies within -14:00 to +14:00, and its minutes written as an offset text read back the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "MorCall.h"
#include "PlExceptions.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool HasBlank(const String& s) {
  for (const Char c : s)
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool timeOnly = (data[0] & 1) != 0;
  const String text(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  TDateTime value = 0;
  String zone;
  if (TTimeZoneUtils::ParseDateTimeTZString(text, value, zone, timeOnly)) {
    Check(std::isfinite(value));
    Check(!HasBlank(zone));
  } else {
    Check(zone.IsEmpty());
  }

  Integer minutes = 0;
  try {
    if (TTimeZoneUtils::GetTimeZoneOffsetValue(text, minutes)) {
      Check(minutes >= -840 && minutes <= 840);
      Integer again = 0;
      Check(TTimeZoneUtils::GetTimeZoneOffsetValue(TTimeZoneUtils::GetTimeZoneOffset(minutes), again));
      Check(again == minutes);
    }
  } catch (const Exception&) {
    // A bad offset or a part that is no integer.
  }
  return 0;
}
