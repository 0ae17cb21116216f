#include "PlTimeZone.h"

#include <sys/time.h>

#include <cmath>
#include <ctime>

namespace {

constexpr TTimeZone kLocalZone;

struct TZoneInfo {
  long Offset;  // seconds east of UTC
  bool Daylight;
};

TZoneInfo ZoneAt(time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return TZoneInfo{0, false};
  return TZoneInfo{local.tm_gmtoff, local.tm_isdst > 0};
}

// Seconds from 1970-01-01 of a date-time read on the UTC scale: the second the moment lies in,
// so that the zone's rule is the one of the moment itself (23:59:59.9996 is no moment of the
// next second). The moment is taken to the ten-thousandth of a second first, so that a value a
// rounding error short of a whole second counts as that second.
time_t SecondsOf(TDateTime value) {
  DateTimeToTimeStamp(value);  // raises for a value that is no date-time
  constexpr Int64 kUnixDay = 719163;  // day number of 1970-01-01
  constexpr Double kTicksPerDay = 864000000.0;  // ten-thousandths of a second
  const Double day = std::trunc(value);
  // Before 1899-12-30 the time of day counts away from zero.
  const Int64 ticks = std::llround(std::fabs(value - day) * kTicksPerDay);
  return static_cast<time_t>((static_cast<Int64>(day) + DateDelta - kUnixDay) * SecsPerDay + ticks / 10000);
}

}  // namespace

const TTimeZone& TTimeZone::Local() { return kLocalZone; }

Integer TTimeZone::GetUtcOffset(TDateTime localTime) const {
  tzset();
  const time_t wall = SecondsOf(localTime);
  // The offsets around that time are the candidates; one fits when the UTC moment it gives
  // shows the same offset.
  const TZoneInfo candidates[] = {ZoneAt(wall - SecsPerDay), ZoneAt(wall), ZoneAt(wall + SecsPerDay)};
  const TZoneInfo* chosen = nullptr;
  for (const TZoneInfo& c : candidates) {
    if (ZoneAt(wall - c.Offset).Offset != c.Offset) continue;
    if (chosen == nullptr || (chosen->Daylight && !c.Daylight)) chosen = &c;
  }
  return static_cast<Integer>(chosen != nullptr ? chosen->Offset : candidates[0].Offset);
}

Integer TTimeZone::GetUtcOffsetAtUniversal(TDateTime universalTime) const {
  tzset();
  return static_cast<Integer>(ZoneAt(SecondsOf(universalTime)).Offset);
}

Integer TTimeZone::GetCurrentUtcOffset() const {
  tzset();
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<Integer>(ZoneAt(now.tv_sec).Offset);
}
