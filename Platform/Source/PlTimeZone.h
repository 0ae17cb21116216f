// The local time zone: its offset from UTC at a given moment, daylight saving time included.
//
// The zone is the C library's (TZ, else the system's zone file); it is read anew at every call,
// so a change of TZ followed by tzset() shows at once.
#pragma once

#include "PlDateUtils.h"

class TTimeZone {
public:
  static const TTimeZone& Local();

  // Seconds east of UTC at a local date-time. A local time that occurs twice (when daylight
  // saving ends) takes the standard-time offset; one that does not occur (when it starts) takes
  // the offset in force before the change.
  Integer GetUtcOffset(TDateTime localTime) const;
  // Seconds east of UTC at a UTC date-time.
  Integer GetUtcOffsetAtUniversal(TDateTime universalTime) const;
  // Seconds east of UTC now.
  Integer GetCurrentUtcOffset() const;
};
