// Steps that the converters into date and time destinations share: the zero date-time that
// replaces a value that fails a check, the DateTime storage of a time stamp, and writing a value
// that may have failed.
#pragma once

#include "NxDataTypeMapSteps.h"

namespace nx_convert {

// The zero date-time 1899-12-30 00:00:00.000.
inline constexpr TTimeStamp kZeroTimeStamp{.Time = 0, .Date = DateDelta};
inline constexpr TSQLTimeStamp kZeroSQLTimeStamp{1899, 12, 30, 0, 0, 0, 0};

// The DateTime storage of a time stamp: day * MSecsPerDay + milliseconds.
inline Double MSecsOf(const TTimeStamp& ts) { return static_cast<Double>(ts.Date) * MSecsPerDay + ts.Time; }

// The value is written when it passed, or as the replacement with errors ignored.
template <class T> TConvertStatus WriteChecked(TConvertInfo& info, TConvertStatus status, const T& value) {
  if (status == csSuccess || info.IgnoreConvertErrors) WriteValue(info.Dest, value);
  return status;
}

}  // namespace nx_convert
