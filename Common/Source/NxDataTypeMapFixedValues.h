// Steps of the converters from byte arrays and blobs into fixed-size values. A reader
// `read(dest, size)` copies the source into `size` bytes under the exact-read rule
// (InternalExactCopyFromBytes, InternalExactCopyFromBlob) and returns its status; these steps
// check what it read before the destination gets it.
#pragma once

#include <cstring>

#include "NxDataTypeMapSteps.h"
#include "PlVarArrays.h"

namespace nx_convert {

// 1899-12-30 00:00 as a stored DateTime.
inline constexpr Double kZeroDateTimeMSecs = static_cast<Double>(DateDelta) * MSecsPerDay;

// Two bytes into a zeroed word; the destination is written in every case.
template <class TRead> TConvertStatus ReadBool(TConvertInfo& info, TRead read) {
  Byte word[2] = {};
  const TConvertStatus status = read(word, 2);
  WriteBool(info, word[0] != 0 || word[1] != 0);
  return status;
}

// A Date or Time: four bytes over the destination's own, then a negative value is no date or
// time (`replacement` with errors ignored).
template <class TRead> TConvertStatus ReadDayOrTime(TConvertInfo& info, TRead read, Integer replacement) {
  Byte value[4];
  std::memcpy(value, info.Dest, sizeof(value));
  TConvertStatus status = read(value, 4);
  if ((status == csSuccess || info.IgnoreConvertErrors) && ReadValue<Integer>(value) < 0) {
    status = csInvalidDateTimeValue;
    WriteValue(value, replacement);
  }
  if (status == csSuccess || info.IgnoreConvertErrors) std::memcpy(info.Dest, value, sizeof(value));
  return status;
}

// A DateTime: eight bytes over the destination's own that must split into a day and a time of
// day that are not negative; the zero date-time with errors ignored.
template <class TRead> TConvertStatus ReadDateTime(TConvertInfo& info, TRead read) {
  Byte value[8];
  std::memcpy(value, info.Dest, sizeof(value));
  TConvertStatus status = read(value, 8);
  if (status == csSuccess) {
    TTimeStamp ts;
    status = TDataConverters::InternalReadTimeStamp(value, ts);
  }
  if (status != csSuccess) {
    if (!info.IgnoreConvertErrors) return status;
    WriteValue(value, kZeroDateTimeMSecs);
  }
  std::memcpy(info.Dest, value, sizeof(value));
  return status;
}

inline TConvertStatus Validate(TSQLTimeStamp& value) { return TDataConverters::ValidateSQLTimeStamp(value); }
inline TConvertStatus Validate(TSQLTimeStampOffset& value) {
  return TDataConverters::ValidateSQLTimeStampOffset(value);
}

// A SQL timestamp (with or without offset) read into a zeroed temporary and validated; the
// read's status comes first.
template <class T, class TRead> TConvertStatus ReadSQLTimeStamp(TConvertInfo& info, TRead read) {
  T value{};
  const TConvertStatus status = read(&value, sizeof(T));
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  const TConvertStatus validation = Validate(value);
  if (validation == csSuccess || info.IgnoreConvertErrors) WriteValue(info.Dest, value);
  return status != csSuccess ? status : validation;
}

// A one-dimensional byte array of `count` elements from 0 that `fill` writes, as the value of
// the destination's variant.
template <class TFill> void WriteByteArray(TConvertInfo& info, Integer count, TFill fill) {
  Variant array = VarArrayCreate({0, count - 1}, varByte);
  if (count > 0) {
    fill(VarArrayLock(array));
    VarArrayUnlock(array);
  }
  WriteVariant(info, array);
}

}  // namespace nx_convert
