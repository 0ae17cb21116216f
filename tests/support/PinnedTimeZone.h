// Pins the process's time zone for the life of the object and restores the previous setting
// afterwards, for tests whose results depend on local time. Zones are TZ values; POSIX rules
// count west of UTC positive ("<-0330>3:30" is 3:30 west).
#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

class TPinnedTimeZone {
public:
  explicit TPinnedTimeZone(const char* zone) {
    const char* tz = std::getenv("TZ");
    FHadZone = tz != nullptr;
    if (FHadZone) FSavedZone = tz;
    Use(zone);
  }
  ~TPinnedTimeZone() {
    if (FHadZone)
      setenv("TZ", FSavedZone.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  TPinnedTimeZone(const TPinnedTimeZone&) = delete;
  TPinnedTimeZone& operator=(const TPinnedTimeZone&) = delete;

  static void Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

private:
  bool FHadZone = false;
  std::string FSavedZone;
};
