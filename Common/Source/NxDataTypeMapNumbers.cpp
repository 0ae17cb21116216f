// Shared number routines of the converters: integer narrowing, floats truncated into 64-bit
// integers, dtBCD and TBcd storage, and number texts with their fit into a text destination.
#include "NxDataTypeMap.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "NxDataTypeMapSteps.h"
#include "NxFunctions.h"
#include "PlFloatText.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

using nx_convert::NarrowInteger;
using nx_convert::ReadValue;
using nx_convert::TruncateToInt64;
using nx_convert::TruncateToUInt64;
using nx_convert::WriteValue;

// An unsigned value with bit 63 set is taken for a negative one and clamped to 0.
template <class D> TConvertStatus NarrowUInt64(UInt64 value, void* dest, bool ignoreConvertErrors) {
  // With bit 63 clear, the value also fits a signed 64-bit integer, and the range check of D is
  // left to NarrowInteger.
  if ((value >> 63) == 0) return NarrowInteger<D>(value, dest, ignoreConvertErrors);
  // The result is 0 even where D has a larger maximum: 2^63 going to a Byte stores 0, not 255.
  // Without ignoreConvertErrors, dest keeps its old content.
  if (ignoreConvertErrors) WriteValue(dest, D{0});
  return csValueOutOfRange;
}

// The integer part of the dtBCD range (Int64 / 10000).
constexpr Extended kBCDBound = 922337203685477.0L;

float ReadSingle(const void* source) { return nx_convert::ReadValue<float>(source); }
TBcd ReadBcd(const void* source) { return nx_convert::ReadValue<TBcd>(source); }

// The top bit of SignSpecialPlaces carries the sign; the other bits are masked out so that they
// cannot affect the answer.
bool IsBcdNegative(const TBcd& value) { return (value.SignSpecialPlaces & 0x80) != 0; }

// The digits a TBcd needs: from its first non-zero digit to the last digit of its integer part,
// or to its last non-zero decimal when it has one.
Integer SignificantPrecision(const TBcd& value) {
  const Integer integerDigits = BcdPrecision(value);
  // 123.45 needs 3 + 2 = 5 digits. With no integer digits the count comes from GetBcdPrecision
  // alone, so the 0 before the separator is not counted.
  return integerDigits > 0 ? integerDigits + GetBcdScale(value) : GetBcdPrecision(value);
}

// The integer part of a TBcd as decimal text (sign included).
String BcdIntegerText(const TBcd& value) {
  TBcd whole = NullBcd;
  // Scale 0 removes the decimals while the sign stays, which is why -0.5 comes out as "-0" and the
  // unsigned conversion has to handle that text.
  NormalizeBcd(value, whole, value.Precision, 0);
  return BcdToStr(whole);
}

// The texts of the number types, with the process-wide format settings.
String SingleText(const void* source) { return FloatToStr(static_cast<Extended>(ReadSingle(source))); }
String FloatText(const void* source) { return FloatToStr(static_cast<Extended>(Marshal::ReadDouble(source))); }
String ExtendedText(const void* source) { return FloatToStr(ReadExtended(source)); }
String FMTBCDText(const void* source) { return BcdToStr(ReadBcd(source)); }

// A dtBCD value: the integer part, then the decimals without trailing zeros.
String BCDText(const void* source) {
  const Int64 units = Marshal::ReadInt64(source);
  // Whole values leave here, so at least one of the four decimals below is non-zero and the loop
  // that strips zeros must stop.
  if (units % 10000 == 0) return IntToStr(units / 10000);
  // The magnitude as unsigned, exact for the most negative value too.
  const UInt64 magnitude = units < 0 ? 0 - static_cast<UInt64>(units) : static_cast<UInt64>(units);
  // Adding 10000 keeps the leading zeros of the decimals: for 10500 units the remainder 500
  // becomes 10500, then "0500", and after stripping "05", giving 1.05.
  String decimals = IntToStr(magnitude % 10000 + 10000).substr(1);
  while (decimals.back() == u'0') decimals.pop_back();
  // The sign is written separately because the integer part may be 0: -5000 units has the
  // magnitude 5000 and becomes "-0.5".
  return (units < 0 ? u"-" : u"") + IntToStr(magnitude / 10000) + FormatSettings.DecimalSeparator + decimals;
}

// Turns a float into Int64 units of 1/10000 in three steps: range check, separate scaling of the
// integer part and the fraction, then the destination's scale test in WriteInt64AsBCD. The
// currency flag only changes how much of a remainder below one unit is tolerated.
TConvertStatus ScaleToBCD(Extended value, void* dest, Integer destLen, Integer destScale,
                          bool ignoreConvertErrors, bool currency) {
  TConvertStatus status = csSuccess;
  // NaN needs its own test, since every ordered comparison with it is false and it would pass both
  // bounds. The bounds also keep the multiplication by 10000 further down within Int64.
  if (std::isnan(value) || value < -kBCDBound || value > kBCDBound) {
    status = csValueOutOfRange;
    if (!ignoreConvertErrors) return status;
    // With errors ignored, NaN becomes 0 and anything else moves to the nearer bound; the status
    // still reports the range error.
    value = std::isnan(value) ? 0 : (value < 0 ? -kBCDBound : kBCDBound);
  }
  // Truncation is toward zero, so both parts carry the same sign and can simply be added later:
  // -1.5 splits into -1 and -0.5, giving -10000 - 5000 = -15000 units.
  const Extended whole = std::trunc(value);
  // The fraction to eight decimals (ties to even), in BCD units.
  const Extended units = std::nearbyint((value - whole) * 100000000.0L) / 10000.0L;
  // What is left below one unit. 1.23456 has the fraction 23456000 / 10000 = 2345.6 units, so rest
  // is 0.6. Rounding to eight decimals first keeps binary noise, as in 0.1, from showing up here
  // as a lost fraction.
  const Extended rest = units - std::trunc(units);
  if (currency ? std::fabs(rest) > 0.09L : rest != 0) {
    status = csFractionTruncated;
    if (!ignoreConvertErrors) return status;
  }
  // The remainder is cut, not rounded: 1.23456 gives 10000 + 2345 = 12345 units, which is 1.2345.
  const Int64 scaled = static_cast<Int64>(whole) * 10000 + static_cast<Int64>(std::trunc(units));
  const TConvertStatus written = TDataConverters::WriteInt64AsBCD(scaled, dest, destLen, destScale, ignoreConvertErrors);
  // An error found here takes precedence over the one from the scale test, though the value has
  // passed through both adjustments.
  return status != csSuccess ? status : written;
}

// The scale test of a dtBCD destination on a value in BCD units (signed or unsigned).
template <class T> TConvertStatus WriteBCDUnits(T value, void* dest, Integer destLen, Integer destScale,
                                                bool ignoreConvertErrors) {
  TConvertStatus status = csSuccess;
  // The test is skipped when destLen and destScale are both 0 or less, when the scale is negative,
  // and from scale 4 on, where all four decimals of the format fit.
  if ((destLen >= 1 || destScale >= 1) && destScale >= 0 && destScale <= 3) {
    const T unit = static_cast<T>(DecValue[destScale]);
    if (value % unit != 0) {
      status = csInvalidValueScale;
      if (!ignoreConvertErrors) return status;
      // The remainder has the sign of the value, so subtracting it cuts toward zero for negative
      // values as well.
      value -= value % unit;
    }
  }
  // The units are copied as raw bytes, so dest needs room for sizeof(T) bytes but no particular
  // alignment.
  std::memcpy(dest, &value, sizeof(value));
  return status;
}

}  // namespace

// ---- Integer narrowing ----

TConvertStatus TDataConverters::InternalInt32ToInt8(Integer value, void* dest, bool ignoreConvertErrors) {
  // Signed sources go straight to NarrowInteger with the destination type as its argument; the
  // UInt64 sources further down pass through NarrowUInt64 first because of bit 63.
  return NarrowInteger<ShortInt>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt32ToUInt8(Integer value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<Byte>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt32ToInt16(Integer value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<SmallInt>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt32ToUInt16(Integer value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<Word>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt32ToUInt32(Integer value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<Cardinal>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt32ToUInt64(Integer value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<UInt64>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt64ToInt8(Int64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<ShortInt>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt64ToUInt8(Int64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<Byte>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt64ToInt16(Int64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<SmallInt>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt64ToUInt16(Int64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<Word>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt64ToInt32(Int64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<Integer>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt64ToUInt32(Int64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<Cardinal>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalInt64ToUInt64(Int64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowInteger<UInt64>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalUInt64ToInt8(UInt64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowUInt64<ShortInt>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalUInt64ToUInt8(UInt64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowUInt64<Byte>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalUInt64ToInt16(UInt64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowUInt64<SmallInt>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalUInt64ToUInt16(UInt64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowUInt64<Word>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalUInt64ToInt32(UInt64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowUInt64<Integer>(value, dest, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalUInt64ToUInt32(UInt64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowUInt64<Cardinal>(value, dest, ignoreConvertErrors);
}

// Every value with bit 63 clear fits Int64. From 2^63 upward the result with errors ignored is 0,
// not the Int64 maximum.
TConvertStatus TDataConverters::InternalUInt64ToInt64(UInt64 value, void* dest, bool ignoreConvertErrors) {
  return NarrowUInt64<Int64>(value, dest, ignoreConvertErrors);
}

// ---- Floats to 64-bit integers ----

TConvertStatus TDataConverters::InternalSingleToInt64(const void* source, Int64& value) {
  // This group has no ignoreConvertErrors argument: the outcome is reported through the status,
  // and the caller decides what to do with value. The functions differ only in how the source is
  // read.
  return TruncateToInt64(ReadSingle(source), value);
}

TConvertStatus TDataConverters::InternalFloatToInt64(const void* source, Int64& value) {
  return TruncateToInt64(Marshal::ReadDouble(source), value);
}

TConvertStatus TDataConverters::InternalExtendedToInt64(const void* source, Int64& value) {
  return TruncateToInt64(ReadExtended(source), value);
}

TConvertStatus TDataConverters::InternalSingleToUInt64(const void* source, UInt64& value) {
  return TruncateToUInt64(ReadSingle(source), value);
}

TConvertStatus TDataConverters::InternalFloatToUInt64(const void* source, UInt64& value) {
  return TruncateToUInt64(Marshal::ReadDouble(source), value);
}

TConvertStatus TDataConverters::InternalExtendedToUInt64(const void* source, UInt64& value) {
  return TruncateToUInt64(ReadExtended(source), value);
}

// ---- dtBCD ----

TConvertStatus TDataConverters::InternalExtendedToBCD(Extended value, void* dest, Integer destLen, Integer destScale,
                                                      bool ignoreConvertErrors) {
  // Strict mode: any digit left in the fifth to eighth decimal counts as a truncated fraction.
  return ScaleToBCD(value, dest, destLen, destScale, ignoreConvertErrors, false);
}

TConvertStatus TDataConverters::InternalCurrencyToBCD(Extended value, void* dest, Integer destLen, Integer destScale,
                                                      bool ignoreConvertErrors) {
  return ScaleToBCD(value, dest, destLen, destScale, ignoreConvertErrors, true);
}

// The value must already be in units of 1/10000: 12.5 is passed as 125000. destLen does not limit
// the size of the number; it only helps decide whether the scale test runs.
TConvertStatus TDataConverters::WriteInt64AsBCD(Int64 value, void* dest, Integer destLen, Integer destScale,
                                                bool ignoreConvertErrors) {
  return WriteBCDUnits(value, dest, destLen, destScale, ignoreConvertErrors);
}

TConvertStatus TDataConverters::WriteUInt64AsBCD(UInt64 value, void* dest, Integer destLen, Integer destScale,
                                                 bool ignoreConvertErrors) {
  return WriteBCDUnits(value, dest, destLen, destScale, ignoreConvertErrors);
}

TConvertStatus TDataConverters::InternalBCDToInt64(const void* source, Int64& value) {
  const Int64 units = Marshal::ReadInt64(source);
  // Division cuts toward zero and value is set even when decimals are lost: -15000 units gives -1
  // with csFractionTruncated.
  value = units / 10000;
  return units % 10000 == 0 ? csSuccess : csFractionTruncated;
}

TConvertStatus TDataConverters::InternalBCDToUInt64(const void* source, UInt64& value) {
  const Int64 units = Marshal::ReadInt64(source);
  // The sign is tested on the units, before the division, so -0.5 is out of range here.
  // InternalFMTBCDToUInt64 treats the same number as 0 with a truncated fraction.
  if (units < 0) {
    value = 0;
    return csValueOutOfRange;
  }
  value = static_cast<UInt64>(units / 10000);
  return units % 10000 == 0 ? csSuccess : csFractionTruncated;
}

// ---- TBcd ----

TConvertStatus TDataConverters::InternalFMTBCDToInt64(const void* source, Int64& value) {
  const TBcd bcd = ReadBcd(source);
  // The integer part goes through text because a TBcd can hold far more digits than Int64.
  // Decimals are gone from that text, so their loss is detected separately with IsBcdInt on the
  // original value.
  if (!TryStrToInt64(BcdIntegerText(bcd), value)) {
    // On a failed parse the sign selects the limit, and value is overwritten whatever the parse
    // left in it.
    value = IsBcdNegative(bcd) ? std::numeric_limits<Int64>::min() : std::numeric_limits<Int64>::max();
    return csValueOutOfRange;
  }
  return IsBcdInt(bcd) ? csSuccess : csFractionTruncated;
}

TConvertStatus TDataConverters::InternalFMTBCDToUInt64(const void* source, UInt64& value) {
  const TBcd bcd = ReadBcd(source);
  // A negative fraction has the integer part 0 ("-0" in text).
  const String text = BcdIntegerText(bcd);
  // Without the replacement, -0.75 would reach the unsigned parser with a minus sign; with it, the
  // result is 0 and csFractionTruncated.
  if (!TryStrToUInt64(text == u"-0" ? String(u"0") : text, value)) {
    value = IsBcdNegative(bcd) ? 0 : std::numeric_limits<UInt64>::max();
    return csValueOutOfRange;
  }
  return IsBcdInt(bcd) ? csSuccess : csFractionTruncated;
}

// Fits a TBcd to the destination's precision and scale. Decimals are cut first and the digits
// counted afterwards, so surplus decimals alone do not make a number too large: 123.456 for
// precision 5 and scale 2 becomes 123.45 and then fits.
TConvertStatus TDataConverters::InternalBCDToFMTBCD(const TBcd& value, void* dest, Integer destPrecision,
                                                    Integer destScale, bool ignoreConvertErrors) {
  TConvertStatus status = csSuccess;
  TBcd bcd = value;
  // Without a positive precision or scale there is no limit to apply and the value is copied as it
  // is. Below, a negative scale or precision switches off its own test.
  if (destPrecision > 0 || destScale > 0) {
    const Integer scale = GetBcdScale(bcd);
    if (destScale >= 0 && scale > destScale) {
      status = csInvalidValueScale;
      if (!ignoreConvertErrors) return status;
      // The integer digits and destScale places; the extra decimals are dropped.
      TBcd cut = bcd;
      NormalizeBcd(bcd, cut, static_cast<Word>(BcdPrecision(bcd) + destScale), static_cast<Word>(destScale));
      bcd = cut;
    }
    if (destPrecision >= 0 && SignificantPrecision(bcd) > destPrecision) {
      // This replaces a csInvalidValueScale from the step above, so the caller sees the more
      // serious error.
      status = csValueOutOfRange;
      if (!ignoreConvertErrors) return status;
      if (destPrecision == 0) {
        bcd = Bcd_0;
      } else {
        // The substitute is the largest number the destination holds, with the sign kept.
        // Precision 5 and scale 2 turn 12345.6 into 999.99; precision 2 and scale 2 leave no
        // integer digits and give 0.99.
        const Integer integerDigits = destPrecision - destScale;
        String text = IsBcdNegative(bcd) ? u"-" : u"";
        text += integerDigits < 1 ? String(u"0") : StringOfChar(u'9', integerDigits);
        if (destScale > 0) {
          text += FormatSettings.DecimalSeparator;
          text += StringOfChar(u'9', destScale);
        }
        bcd = StrToBcd(text);
      }
    }
  }
  std::memcpy(dest, &bcd, sizeof(bcd));
  return status;
}

// Converts a TBcd to dtBCD units by editing its text instead of calculating in floating point, so
// no digit changes on the way. The finished units then pass the same scale test as every other
// dtBCD value.
TConvertStatus TDataConverters::InternalFMTBCDToBCDAsInt64(const TBcd& value, void* dest, Integer destLen,
                                                           Integer destScale, bool ignoreConvertErrors) {
  TConvertStatus status = csSuccess;
  TBcd bcd = value;
  // At most four decimals may remain, otherwise the count of padding zeros below would become
  // negative.
  if (GetBcdScale(bcd) > 4) {
    status = csFractionTruncated;
    if (!ignoreConvertErrors) return status;
    TBcd cut = bcd;
    NormalizeBcd(bcd, cut, bcd.Precision, 4);
    bcd = cut;
  }
  // The digits with the decimal point moved four places to the right.
  const String text = BcdToStr(bcd, TFormatSettings::Invariant());
  // The invariant settings make the separator a '.' whatever the process-wide format is. For a
  // whole number find returns npos, and the substr that follows takes the entire text.
  const auto point = text.find(u'.');
  String digits = text.substr(0, point);
  const String decimals = point == String::npos ? String() : String(text.substr(point + 1));
  // Padding to four decimals does the multiplication by 10000: "-12.5" becomes "-12" + "5" +
  // "000", or -125000, and "0.05" becomes "00500", or 500.
  digits += decimals + StringOfChar(u'0', 4 - static_cast<Integer>(decimals.length()));
  Int64 units;
  // Too many digits for Int64 lead to the limit on the side of the sign, and the range error
  // replaces an earlier csFractionTruncated.
  if (!TryStrToInt64(digits, units)) {
    status = csValueOutOfRange;
    units = IsBcdNegative(bcd) ? std::numeric_limits<Int64>::min() : std::numeric_limits<Int64>::max();
  }
  const TConvertStatus written = WriteInt64AsBCD(units, dest, destLen, destScale, ignoreConvertErrors);
  return status != csSuccess ? status : written;
}

// ---- Integer texts ----

String TDataConverters::InternalInt8ToStr(const void* source) {
  // Reading with the exact source type decides the sign: the byte 0xFF is "-1" here and "255" in
  // InternalUInt8ToStr. The cast to Integer then makes sure a small type is printed as a number
  // and not as a character.
  return IntToStr(static_cast<Integer>(ReadValue<ShortInt>(source)));
}

String TDataConverters::InternalUInt8ToStr(const void* source) {
  return IntToStr(static_cast<Integer>(ReadValue<Byte>(source)));
}

String TDataConverters::InternalInt16ToStr(const void* source) {
  return IntToStr(static_cast<Integer>(ReadValue<SmallInt>(source)));
}

String TDataConverters::InternalUInt16ToStr(const void* source) {
  return IntToStr(static_cast<Integer>(ReadValue<Word>(source)));
}

String TDataConverters::InternalInt32ToStr(const void* source) { return IntToStr(ReadValue<Integer>(source)); }
String TDataConverters::InternalUInt32ToStr(const void* source) { return IntToStr(ReadValue<Cardinal>(source)); }
String TDataConverters::InternalInt64ToStr(const void* source) { return IntToStr(ReadValue<Int64>(source)); }
String TDataConverters::InternalUInt64ToStr(const void* source) { return IntToStr(ReadValue<UInt64>(source)); }

// ---- Number texts ----

TConvertStatus TDataConverters::CheckNumericStr(const String& text, Integer length) {
  // Only judges the text and never shortens it. With length 5, "123.456" is csFractionTruncated
  // because its integer part fits, and "123456" is csValueOverflow.
  if (static_cast<Integer>(text.length()) <= length) return csSuccess;
  const auto separator = text.find(FormatSettings.DecimalSeparator);
  // The separator's index equals the number of characters before it, sign included, so "12345.6"
  // still counts as a truncated fraction at length 5.
  return separator != String::npos && static_cast<Integer>(separator) <= length ? csFractionTruncated
                                                                                : csValueOverflow;
}

TConvertStatus TDataConverters::CheckNumericStr(const String& text, Integer precision, Integer scale) {
  const Integer length = static_cast<Integer>(text.length());
  // A text this short is accepted without looking at scale.
  if (length <= precision) return csSuccess;
  // A sign and a leading zero hold no significant digit.
  Integer leading = 0;
  if (leading < length && text[leading] == u'-') ++leading;
  if (leading < length && text[leading] == u'0') ++leading;
  // This count still includes the separator. "12.34" with precision 4 and scale 2 has 5 here and
  // goes on to the exact tests below, which accept it.
  const Integer digits = length - leading;
  if (digits <= precision) return csSuccess;
  const auto separator = text.find(FormatSettings.DecimalSeparator);
  if (separator == String::npos) return csValueOverflow;
  // The position is counted from the first significant character and includes the separator, so
  // position - 1 is the number of integer digits and digits - position the number of decimals.
  const Integer position = static_cast<Integer>(separator) + 1 - leading;
  // The integer part may use only the places that scale leaves free. For precision 5 and scale 2,
  // "1234.5" overflows with 4 digits against 3, while "123.456" passes here and is reported for
  // its third decimal.
  if (position - 1 > precision - scale) return csValueOverflow;
  return digits - position > scale ? csFractionTruncated : csSuccess;
}

// Pads the decimals with zeros up to scale: "12" becomes "12.000" and "12.5" becomes "12.500" for
// scale 3. Decimals beyond scale are left alone, and text is changed in place whatever the status.
TConvertStatus TDataConverters::ExtendNumericStr(String& text, Integer scale, Integer length) {
  if (scale > 0) {
    const auto separator = text.find(FormatSettings.DecimalSeparator);
    if (separator == String::npos) {
      text += FormatSettings.DecimalSeparator;
      text += StringOfChar(u'0', scale);
    } else {
      const Integer decimals = static_cast<Integer>(text.length() - separator - 1);
      if (decimals < scale) text += StringOfChar(u'0', scale - decimals);
    }
  }
  // The check comes after the padding, so the added zeros count: "12.500" at length 5 reports
  // csFractionTruncated.
  return CheckNumericStr(text, length);
}

// In all these overloads text receives the complete number before the check, so on a bad status
// the caller still has the full text to cut or reject.
TConvertStatus TDataConverters::InternalSingleToStr(const void* source, String& text, Integer length) {
  text = SingleText(source);
  return CheckNumericStr(text, length);
}

TConvertStatus TDataConverters::InternalFloatToStr(const void* source, String& text, Integer length) {
  text = FloatText(source);
  return CheckNumericStr(text, length);
}

TConvertStatus TDataConverters::InternalExtendedToStr(const void* source, String& text, Integer length) {
  text = ExtendedText(source);
  return CheckNumericStr(text, length);
}

TConvertStatus TDataConverters::InternalBCDToStr(const void* source, String& text, Integer length) {
  text = BCDText(source);
  return CheckNumericStr(text, length);
}

TConvertStatus TDataConverters::InternalFMTBCDToStr(const void* source, String& text, Integer length) {
  text = FMTBCDText(source);
  return CheckNumericStr(text, length);
}

// This overload set measures digits against precision and scale, so a sign or a leading zero does
// not use up room as it does in the length variants.
TConvertStatus TDataConverters::InternalSingleToStr(const void* source, String& text, Integer precision,
                                                    Integer scale) {
  text = SingleText(source);
  return CheckNumericStr(text, precision, scale);
}

TConvertStatus TDataConverters::InternalFloatToStr(const void* source, String& text, Integer precision,
                                                   Integer scale) {
  text = FloatText(source);
  return CheckNumericStr(text, precision, scale);
}

TConvertStatus TDataConverters::InternalExtendedToStr(const void* source, String& text, Integer precision,
                                                      Integer scale) {
  text = ExtendedText(source);
  return CheckNumericStr(text, precision, scale);
}

TConvertStatus TDataConverters::InternalBCDToStr(const void* source, String& text, Integer precision,
                                                 Integer scale) {
  text = BCDText(source);
  return CheckNumericStr(text, precision, scale);
}

TConvertStatus TDataConverters::InternalFMTBCDToStr(const void* source, String& text, Integer precision,
                                                    Integer scale) {
  text = FMTBCDText(source);
  return CheckNumericStr(text, precision, scale);
}

String TDataConverters::InternalBoolToStr(const void* source) {
  // The source is a 16-bit boolean, and any non-zero pattern counts as true, not just 1.
  return Marshal::ReadUInt16(source) != 0 ? u"True" : u"False";
}
