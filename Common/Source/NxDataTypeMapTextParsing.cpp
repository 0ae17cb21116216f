// Text into integers, floats, dtBCD, dtFMTBCD and dtBoolean: the parse steps that the
// converters from text sources store their values with.
#include "NxDataTypeMap.h"

#include "NxDataTypeMapSteps.h"
#include "PlExtended.h"
#include "PlFloatText.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

using nx_convert::TruncateToInt64;
using nx_convert::TruncateToUInt64;
using nx_convert::WriteValue;

// The range of dtSingle: the extended value nearest to 3.4e38, a little below the largest
// single-precision value.
constexpr Extended kSingleBound = 3.4e38L;

// Blanks around a number are dropped before the text is judged, for the float parses of this file
// and for the float fallback of the integer parses.
bool TryTrimmedFloat(const String& text, Extended& value) { return TryStrToFloat(Trim(text), value); }

// A whole integer in the text as it is, else the trimmed text as a float truncated toward zero.
template <class T>
TConvertStatus ParseWhole(const String& text, T& value, bool (*tryInteger)(const String&, T&),
                          TConvertStatus (*truncate)(Extended, T&)) {
  // Whole digits stay in integer arithmetic. Text such as "12.7" fails here, is read as the float
  // 12.7 and goes on to the truncate step, whose status is then the result.
  if (tryInteger(text, value)) return csSuccess;
  Extended x;
  if (!TryTrimmedFloat(text, x)) {
    // Callers that ignore errors go on to store the value, so a failed parse must leave a defined
    // 0.
    value = 0;
    return csInvalidIntegerValue;
  }
  return truncate(x, value);
}

// A whole signed integer in the trimmed text, else the general parse.
TConvertStatus ParseSigned(const String& text, Int64& value) {
  // The general parse tries the untrimmed text as an integer, so this step keeps a padded integer
  // such as " 42 " from depending on the float path.
  if (TryStrToInt64(Trim(text), value)) return csSuccess;
  return TDataConverters::InternalStrToNumber(text, value);
}

// Parses into a 64-bit value, then narrows it into the destination; with errors ignored a
// failed parse narrows 0.
TConvertStatus StrToNarrow(const String& text, void* dest, bool ignoreConvertErrors,
                           TConvertStatus (*narrow)(Int64, void*, bool)) {
  Int64 value = 0;
  const TConvertStatus status = ParseSigned(text, value);
  if (status != csSuccess && !ignoreConvertErrors) return status;
  // Reached after a good parse, or after a failed one with errors ignored. Max reports the status
  // with the higher enumeration value, so the order of TConvertStatus decides when both steps have
  // one.
  return Max(status, narrow(value, dest, ignoreConvertErrors));
}

}  // namespace

// ---- Integers ----

TConvertStatus TDataConverters::InternalStrToNumber(const String& text, Int64& value) {
  return ParseWhole(text, value, TryStrToInt64, TruncateToInt64);
}

// The unsigned pair of steps also takes whole numbers above the Int64 range, up to
// 18446744073709551615, without a float in between.
TConvertStatus TDataConverters::InternalStrToUNumber(const String& text, UInt64& value) {
  return ParseWhole(text, value, TryStrToUInt64, TruncateToUInt64);
}

TConvertStatus TDataConverters::InternalStrToInt8(const String& text, void* dest, bool ignoreConvertErrors) {
  // The text "300" parses well as an Int64; whether it fits eight bits is left to the narrowing
  // step.
  return StrToNarrow(text, dest, ignoreConvertErrors, InternalInt64ToInt8);
}

TConvertStatus TDataConverters::InternalStrToUInt8(const String& text, void* dest, bool ignoreConvertErrors) {
  // The parse is signed for this unsigned destination too, so "-1" arrives at the narrowing step
  // as -1 and is judged there.
  return StrToNarrow(text, dest, ignoreConvertErrors, InternalInt64ToUInt8);
}

TConvertStatus TDataConverters::InternalStrToInt16(const String& text, void* dest, bool ignoreConvertErrors) {
  return StrToNarrow(text, dest, ignoreConvertErrors, InternalInt64ToInt16);
}

TConvertStatus TDataConverters::InternalStrToUInt16(const String& text, void* dest, bool ignoreConvertErrors) {
  return StrToNarrow(text, dest, ignoreConvertErrors, InternalInt64ToUInt16);
}

TConvertStatus TDataConverters::InternalStrToInt32(const String& text, void* dest, bool ignoreConvertErrors) {
  return StrToNarrow(text, dest, ignoreConvertErrors, InternalInt64ToInt32);
}

TConvertStatus TDataConverters::InternalStrToUInt32(const String& text, void* dest, bool ignoreConvertErrors) {
  // The largest 32-bit unsigned value, 4294967295, fits a signed Int64, so the shared signed parse
  // loses nothing.
  return StrToNarrow(text, dest, ignoreConvertErrors, InternalInt64ToUInt32);
}

TConvertStatus TDataConverters::InternalStrToInt64(const String& text, void* dest, bool ignoreConvertErrors) {
  Int64 value = 0;
  const TConvertStatus status = ParseSigned(text, value);
  // A failed parse writes nothing unless errors are ignored; text that is no number then stores 0.
  if (status == csSuccess || ignoreConvertErrors) WriteValue(dest, value);
  return status;
}

TConvertStatus TDataConverters::InternalStrToUInt64(const String& text, void* dest, bool ignoreConvertErrors) {
  UInt64 value = 0;
  // As in ParseSigned, the trimmed integer comes first and the general parse handles the rest,
  // here with the unsigned steps.
  const TConvertStatus status = TryStrToUInt64(Trim(text), value) ? csSuccess : InternalStrToUNumber(text, value);
  if (status == csSuccess || ignoreConvertErrors) WriteValue(dest, value);
  return status;
}

// ---- Floats ----

TConvertStatus TDataConverters::InternalStrToSingle(const String& text, void* dest, bool ignoreConvertErrors) {
  Extended value;
  TConvertStatus status = csSuccess;
  // An out-of-range number is replaced by the nearest bound: "1e39" becomes 3.4e38 with
  // csValueOutOfRange, and that bound is stored only with errors ignored.
  if (!TryTrimmedFloat(text, value)) {
    status = csInvalidNumericValue;
    value = 0;
  } else if (value < -kSingleBound) {
    status = csValueOutOfRange;
    value = -kSingleBound;
  } else if (value > kSingleBound) {
    status = csValueOutOfRange;
    value = kSingleBound;
  }
  // The cast comes after the clamp, so a finite value is within the range of Single when it is
  // converted.
  if (status == csSuccess || ignoreConvertErrors) WriteValue(dest, static_cast<Single>(value));
  return status;
}

TConvertStatus TDataConverters::InternalStrToFloat(const String& text, void* dest, bool ignoreConvertErrors) {
  Extended value;
  if (!TryTrimmedFloat(text, value)) {
    // The status is csInvalidNumericValue either way; ignoring errors only adds the stored 0.0.
    if (ignoreConvertErrors) WriteValue(dest, Double{0});
    return csInvalidNumericValue;
  }
  WriteValue(dest, static_cast<Double>(value));
  return csSuccess;
}

TConvertStatus TDataConverters::InternalStrToExtended(const String& text, void* dest, bool ignoreConvertErrors) {
  Extended value;
  if (!TryTrimmedFloat(text, value)) {
    if (ignoreConvertErrors) WriteExtended(dest, 0);
    return csInvalidNumericValue;
  }
  WriteExtended(dest, value);
  return csSuccess;
}

// ---- Decimals ----

TConvertStatus TDataConverters::InternalStrToBCD(const String& text, void* dest, Integer destLen, Integer destScale,
                                                 bool ignoreConvertErrors) {
  TBcd value;
  if (!TryStrToBcd(Trim(text), value)) {
    // The destination is a 64-bit integer, and zero has the same form at every scale, so destScale
    // is not needed here.
    if (ignoreConvertErrors) WriteValue(dest, Int64{0});
    return csInvalidNumericValue;
  }
  // The text was parsed as decimal digits, not as a binary float, so "0.1" reaches this step as
  // exactly 0.1.
  return InternalFMTBCDToBCDAsInt64(value, dest, destLen, destScale, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalStrToFMTBCD(const String& text, void* dest, Integer destPrecision,
                                                    Integer destScale, bool ignoreConvertErrors) {
  TBcd value;
  TConvertStatus status = csSuccess;
  if (!TryStrToBcd(Trim(text), value)) {
    status = csInvalidNumericValue;
    if (!ignoreConvertErrors) return status;
    // The zero still goes through the step below, so it is formed with the destination's precision
    // and scale.
    value = Bcd_0;
  }
  return Max(status, InternalBCDToFMTBCD(value, dest, destPrecision, destScale, ignoreConvertErrors));
}

// ---- Booleans ----

TConvertStatus TDataConverters::InternalStrToBool(const String& text, void* dest, bool ignoreConvertErrors) {
  bool value = false;
  const TConvertStatus status = TryStrToBool(Trim(text), value) ? csSuccess : csInvalidBooleanValue;
  // True is stored as a 16-bit word with all bits set, 0xFFFF, and false as 0.
  if (status == csSuccess || ignoreConvertErrors) WriteValue<Word>(dest, value ? 0xFFFF : 0);
  return status;
}
