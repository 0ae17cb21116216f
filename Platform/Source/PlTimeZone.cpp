#include "PlTimeZone.h"

#include <sys/time.h>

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

// Seconds from 1970-01-01 of a date-time read on the UTC scale, to the second.
time_t SecondsOf(TDateTime value) {
  const TTimeStamp ts = DateTimeToTimeStamp(value);
  constexpr Int64 kUnixDay = 719163;  // day number of 1970-01-01
  return static_cast<time_t>((static_cast<Int64>(ts.Date) - kUnixDay) * SecsPerDay + ts.Time / 1000);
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
