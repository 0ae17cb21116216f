// Converters from the eight integer types to every other internal data type, the raw copies
// and the decimal separator helpers.
#include "NxDataTypeMap.h"

#include <cstring>

#include "NxDataTypeMapSteps.h"
#include "PlExtended.h"

namespace {

using namespace nx_convert;

// The integer part of the dtBCD range (Int64 / 10000).
constexpr Int64 kBCDBound = 922337203685477;

// The source is read with its own type first, so the sign is settled before NarrowInteger<D>
// judges the range. Widening pairs use the same path, because a wider type is not enough on its
// own: -1 has no counterpart in any unsigned destination.
template <class S, class D> TConvertStatus ToInteger(TConvertInfo& info) {
  return NarrowInteger<D>(ReadValue<S>(info.Source), info);
}

// No range test is needed, since even the largest UInt64, about 1.8e19, is far inside the range of
// Single. Precision can still be lost: an Integer of 16777217 becomes 16777216 as a Single, and
// the status is csSuccess all the same.
template <class S, class D> TConvertStatus ToFloating(TConvertInfo& info) {
  WriteValue(info.Dest, static_cast<D>(ReadValue<S>(info.Source)));
  return csSuccess;
}

// Kept apart from ToFloating because an Extended has to be stored through WriteExtended and not as
// a plain value.
template <class S> TConvertStatus ToExtended(TConvertInfo& info) {
  WriteExtended(info.Dest, static_cast<Extended>(ReadValue<S>(info.Source)));
  return csSuccess;
}

// The value times 10000; 64-bit sources beyond +-922337203685477 are out of range.
template <class S> TConvertStatus ToBCD(TConvertInfo& info) {
  const S value = ReadValue<S>(info.Source);
  // The width is decided at compile time. A source below 64 bits cannot overflow: the largest
  // Cardinal, 4294967295, gives 42949672950000, which is well inside Int64.
  if constexpr (sizeof(S) < 8) {
    // The cast comes before the multiplication on purpose. In 32-bit arithmetic 300000 * 10000
    // would already exceed 2147483647. The result counts ten-thousandths, so 123 is passed on as
    // 1230000.
    return TDataConverters::WriteInt64AsBCD(static_cast<Int64>(value) * 10000, info.Dest, info.DestLen,
                                            info.DestScale, info.IgnoreConvertErrors);
  } else if constexpr (std::is_signed_v<S>) {
    TConvertStatus status = csSuccess;
    Int64 units;
    // The check must precede the multiplication, as signed overflow is undefined. The bound itself
    // gives 9223372036854770000, which fits; one more would give 9223372036854780000, which is
    // above the Int64 maximum of 9223372036854775807.
    if (value < -kBCDBound || value > kBCDBound) {
      status = csValueOutOfRange;
      // Dest has not been touched at this point, so a refused value leaves the destination as it
      // was.
      if (!info.IgnoreConvertErrors) return status;
      // The nearest bound is used with the sign of the source. Being a whole number, it has no
      // fraction, so the substitute ends in .0000 and is not the very last value of the range.
      units = (value < 0 ? -kBCDBound : kBCDBound) * 10000;
    } else {
      units = value * 10000;
    }
    // The scaled value may still fail against the precision and scale of the destination, so the
    // writer returns a status of its own.
    const TConvertStatus written =
        TDataConverters::WriteInt64AsBCD(units, info.Dest, info.DestLen, info.DestScale, info.IgnoreConvertErrors);
    // The range failure is reported first, since the writer only saw the substituted bound.
    return status != csSuccess ? status : written;
  } else {
    TConvertStatus status = csSuccess;
    UInt64 units;
    // The bound is cast so that both sides are unsigned. It is the same limit as for signed
    // sources, although UInt64 could hold ten-thousandths up to 1844674407370955, because the
    // limit belongs to the destination and not to the arithmetic.
    if (value > static_cast<UInt64>(kBCDBound)) {
      status = csValueOutOfRange;
      if (!info.IgnoreConvertErrors) return status;
      // Only the upper bound can be needed here, as an unsigned source has no negative side.
      units = static_cast<UInt64>(kBCDBound) * 10000;
    } else {
      units = value * 10000;
    }
    // The unsigned writer matches the type of units. The products that reach it also fit Int64,
    // thanks to the bound above.
    const TConvertStatus written =
        TDataConverters::WriteUInt64AsBCD(units, info.Dest, info.DestLen, info.DestScale, info.IgnoreConvertErrors);
    // As in the signed branch, a source out of range outranks whatever the writer reports.
    return status != csSuccess ? status : written;
  }
}

// The decimal text of the source value.
template <class S> String IntegerText(const void* source) {
  using TDC = TDataConverters;
  // The exact type selects the routine, and each routine reads the source through the pointer
  // itself. The last branch catches everything not listed, so a new source type needs its own line
  // here, or it would be read as eight unsigned bytes.
  if constexpr (std::is_same_v<S, ShortInt>) return TDC::InternalInt8ToStr(source);
  else if constexpr (std::is_same_v<S, Byte>) return TDC::InternalUInt8ToStr(source);
  else if constexpr (std::is_same_v<S, SmallInt>) return TDC::InternalInt16ToStr(source);
  else if constexpr (std::is_same_v<S, Word>) return TDC::InternalUInt16ToStr(source);
  else if constexpr (std::is_same_v<S, Integer>) return TDC::InternalInt32ToStr(source);
  else if constexpr (std::is_same_v<S, Cardinal>) return TDC::InternalUInt32ToStr(source);
  else if constexpr (std::is_same_v<S, Int64>) return TDC::InternalInt64ToStr(source);
  else return TDC::InternalUInt64ToStr(source);
}

// A whole number, scale 0: only the precision test of the destination can fail.
template <class S> TConvertStatus ToFMTBCD(TConvertInfo& info) {
  // StrToBcd is enough here, without the parse check used for floating-point sources: the text of
  // an integer consists of digits with at most a leading minus.
  const TBcd bcd = StrToBcd(IntegerText<S>(info.Source));
  // For example, 12345 needs a precision of five digits. The status of this call is the result, as
  // no earlier step can fail.
  return TDataConverters::InternalBCDToFMTBCD(bcd, info.Dest, info.DestLen, info.DestScale,
                                              info.IgnoreConvertErrors);
}

template <class S> TConvertStatus ToBool(TConvertInfo& info) {
  // The whole value is compared, not its low byte, so 256 is true, and so is any negative number.
  WriteBool(info, ReadValue<S>(info.Source) != 0);
  return csSuccess;
}

// A number whose text does not fit is an overflowing value.
TConvertStatus TextStatus(TConvertStatus status) { return status == csStringTruncated ? csValueOverflow : status; }

// The four text converters work alike: the complete decimal text is built first, then the writer
// fits it into the destination, and TextStatus only translates the code that comes back. What the
// writer has stored by then is not changed.
template <class S> TConvertStatus ToAStr(TConvertInfo& info) {
  // Cutting 12345 down to 123 would leave a different number, which is why a truncation is
  // reported as csValueOverflow and not as a shortened string.
  return TextStatus(WriteAStr(info, IntegerText<S>(info.Source)));
}

template <class S> TConvertStatus ToWStr(TConvertInfo& info) {
  // The same text and the same status mapping apply to the wide destination, so both string kinds
  // report a number that does not fit with the same code.
  return TextStatus(WriteWStr(info, IntegerText<S>(info.Source)));
}

template <class S> TConvertStatus ToExtAStr(TConvertInfo& info) {
  // Statuses other than csStringTruncated pass through TextStatus unchanged.
  return TextStatus(WriteExtAStr(info, IntegerText<S>(info.Source)));
}

template <class S> TConvertStatus ToExtWStr(TConvertInfo& info) {
  return TextStatus(WriteExtWStr(info, IntegerText<S>(info.Source)));
}

// The bytes destinations take the value's bytes in native order.
template <class S> TConvertStatus ToBytes(TConvertInfo& info) { return WriteBytes(info, info.Source, sizeof(S)); }
template <class S> TConvertStatus ToVarBytes(TConvertInfo& info) {
  // The length is the width of the source type and does not shrink for small values: a Cardinal of
  // 5 is passed on as four bytes.
  return WriteVarBytes(info, info.Source, sizeof(S));
}
template <class S> TConvertStatus ToExtBytes(TConvertInfo& info) {
  // The source pointer is handed over directly, with no temporary copy, so the storage must stay
  // valid until the writer returns.
  return WriteExtBytes(info, info.Source, sizeof(S));
}
template <class S> TConvertStatus ToExtVarBytes(TConvertInfo& info) {
  return WriteExtVarBytes(info, info.Source, sizeof(S));
}
// The blob holds the binary value, not its text. Reading it back needs the same type and the same
// byte order.
template <class S> TConvertStatus ToBlob(TConvertInfo& info) { return WriteBlob(info, info.Source, sizeof(S)); }

// The variant is typed after the source.
template <class S> TConvertStatus ToVariant(TConvertInfo& info) {
  // The value is passed with its own type S, so the Variant constructor chosen by overload
  // resolution follows the source type. A cast here would change the type that the receiver sees.
  WriteVariant(info, Variant(ReadValue<S>(info.Source)));
  return csSuccess;
}

// Moves sizeof(T) bytes without looking at them. Lengths, scales and the ignore flag play no part,
// so there is nothing that could fail.
template <class T> TConvertStatus Copy(TConvertInfo& info) {
  // memcpy puts no alignment demand on either pointer, but both must cover sizeof(T) bytes and the
  // two areas must not overlap.
  std::memcpy(info.Dest, info.Source, sizeof(T));
  return csSuccess;
}

}  // namespace

// ---- Raw copies ----

TConvertStatus TDataConverters::CopyByte(TConvertInfo& info) { return Copy<Byte>(info); }
// Only the width counts for a copy, so the signed type named here serves unsigned data of the same
// size equally well.
TConvertStatus TDataConverters::CopyInt16(TConvertInfo& info) { return Copy<SmallInt>(info); }
TConvertStatus TDataConverters::CopyInt32(TConvertInfo& info) { return Copy<Integer>(info); }
TConvertStatus TDataConverters::CopyInt64(TConvertInfo& info) { return Copy<Int64>(info); }
// The pointer value itself is copied, not what it points to. Afterwards Source and Dest refer to
// the same object, and its ownership is not changed here.
TConvertStatus TDataConverters::CopyPtr(TConvertInfo& info) { return Copy<Pointer>(info); }

// ---- Decimal separators ----

void TDataConverters::ChangeDecimalSeparator(String& text, Char separator) {
  // Either mark is accepted, so the caller need not know which separator the text was made with.
  // Only the first match counts, so the text must come without digit grouping: in "1,234.5" the
  // comma would be taken for the separator.
  const auto mark = text.find_first_of(u",.");
  // The replacement is one character for one, so the length stays the same: "3.14" with a comma
  // becomes "3,14". Text without a mark, including empty text, is left alone.
  if (mark != String::npos) text[mark] = separator;
}

// The separator is looked up at the time of each call, so a change to FormatSettings takes effect
// on the next conversion.
void TDataConverters::ChangeDecimalSeparator(String& text) {
  ChangeDecimalSeparator(text, FormatSettings.DecimalSeparator);
}

// ---- Int8 ----

TConvertStatus TDataConverters::Int8ToUInt8(TConvertInfo& info) { return ToInteger<ShortInt, Byte>(info); }
// The range -128 to 127 fits each of the signed destinations, so for these the check in
// NarrowInteger has nothing to refuse.
TConvertStatus TDataConverters::Int8ToInt16(TConvertInfo& info) { return ToInteger<ShortInt, SmallInt>(info); }
TConvertStatus TDataConverters::Int8ToUInt16(TConvertInfo& info) { return ToInteger<ShortInt, Word>(info); }
TConvertStatus TDataConverters::Int8ToInt32(TConvertInfo& info) { return ToInteger<ShortInt, Integer>(info); }
TConvertStatus TDataConverters::Int8ToUInt32(TConvertInfo& info) { return ToInteger<ShortInt, Cardinal>(info); }
TConvertStatus TDataConverters::Int8ToInt64(TConvertInfo& info) { return ToInteger<ShortInt, Int64>(info); }
// Even the widest unsigned destination covers only the values from 0 to 127 of this source.
TConvertStatus TDataConverters::Int8ToUInt64(TConvertInfo& info) { return ToInteger<ShortInt, UInt64>(info); }
// Eight bits fit into the 24-bit precision of Single, so the result is exact, as it is for the two
// wider float types.
TConvertStatus TDataConverters::Int8ToSingle(TConvertInfo& info) { return ToFloating<ShortInt, Single>(info); }
TConvertStatus TDataConverters::Int8ToFloat(TConvertInfo& info) { return ToFloating<ShortInt, Double>(info); }
TConvertStatus TDataConverters::Int8ToExtended(TConvertInfo& info) { return ToExtended<ShortInt>(info); }
// The lowest source value, -128, is passed on as -1280000 ten-thousandths.
TConvertStatus TDataConverters::Int8ToBCD(TConvertInfo& info) { return ToBCD<ShortInt>(info); }
TConvertStatus TDataConverters::Int8ToFMTBCD(TConvertInfo& info) { return ToFMTBCD<ShortInt>(info); }
TConvertStatus TDataConverters::Int8ToBool(TConvertInfo& info) { return ToBool<ShortInt>(info); }
// Four characters are enough for any value of this type, the longest text being "-128".
TConvertStatus TDataConverters::Int8ToAStr(TConvertInfo& info) { return ToAStr<ShortInt>(info); }
TConvertStatus TDataConverters::Int8ToWStr(TConvertInfo& info) { return ToWStr<ShortInt>(info); }
TConvertStatus TDataConverters::Int8ToExtAStr(TConvertInfo& info) { return ToExtAStr<ShortInt>(info); }
TConvertStatus TDataConverters::Int8ToExtWStr(TConvertInfo& info) { return ToExtWStr<ShortInt>(info); }
// One byte is handed over; -1 appears as FF, the same byte that a Byte of 255 would give.
TConvertStatus TDataConverters::Int8ToBytes(TConvertInfo& info) { return ToBytes<ShortInt>(info); }
TConvertStatus TDataConverters::Int8ToVarBytes(TConvertInfo& info) { return ToVarBytes<ShortInt>(info); }
TConvertStatus TDataConverters::Int8ToExtBytes(TConvertInfo& info) { return ToExtBytes<ShortInt>(info); }
TConvertStatus TDataConverters::Int8ToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<ShortInt>(info); }
TConvertStatus TDataConverters::Int8ToVariant(TConvertInfo& info) { return ToVariant<ShortInt>(info); }
TConvertStatus TDataConverters::Int8ToBlob(TConvertInfo& info) { return ToBlob<ShortInt>(info); }

// ---- UInt8 ----

TConvertStatus TDataConverters::UInt8ToInt8(TConvertInfo& info) { return ToInteger<Byte, ShortInt>(info); }
// Values from 0 to 255 fit all the other integer destinations; ShortInt alone is too small, from
// 128 upwards.
TConvertStatus TDataConverters::UInt8ToInt16(TConvertInfo& info) { return ToInteger<Byte, SmallInt>(info); }
TConvertStatus TDataConverters::UInt8ToUInt16(TConvertInfo& info) { return ToInteger<Byte, Word>(info); }
TConvertStatus TDataConverters::UInt8ToInt32(TConvertInfo& info) { return ToInteger<Byte, Integer>(info); }
TConvertStatus TDataConverters::UInt8ToUInt32(TConvertInfo& info) { return ToInteger<Byte, Cardinal>(info); }
TConvertStatus TDataConverters::UInt8ToInt64(TConvertInfo& info) { return ToInteger<Byte, Int64>(info); }
TConvertStatus TDataConverters::UInt8ToUInt64(TConvertInfo& info) { return ToInteger<Byte, UInt64>(info); }
TConvertStatus TDataConverters::UInt8ToSingle(TConvertInfo& info) { return ToFloating<Byte, Single>(info); }
TConvertStatus TDataConverters::UInt8ToFloat(TConvertInfo& info) { return ToFloating<Byte, Double>(info); }
TConvertStatus TDataConverters::UInt8ToExtended(TConvertInfo& info) { return ToExtended<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToBCD(TConvertInfo& info) { return ToBCD<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToFMTBCD(TConvertInfo& info) { return ToFMTBCD<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToBool(TConvertInfo& info) { return ToBool<Byte>(info); }
// The text has at most three characters and never a sign.
TConvertStatus TDataConverters::UInt8ToAStr(TConvertInfo& info) { return ToAStr<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToWStr(TConvertInfo& info) { return ToWStr<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToExtAStr(TConvertInfo& info) { return ToExtAStr<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToExtWStr(TConvertInfo& info) { return ToExtWStr<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToBytes(TConvertInfo& info) { return ToBytes<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToVarBytes(TConvertInfo& info) { return ToVarBytes<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToExtBytes(TConvertInfo& info) { return ToExtBytes<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<Byte>(info); }
// The variant is built from a Byte, so it keeps the unsigned value: a stored FF arrives as 255 and
// not as -1.
TConvertStatus TDataConverters::UInt8ToVariant(TConvertInfo& info) { return ToVariant<Byte>(info); }
TConvertStatus TDataConverters::UInt8ToBlob(TConvertInfo& info) { return ToBlob<Byte>(info); }

// ---- Int16 ----

TConvertStatus TDataConverters::Int16ToInt8(TConvertInfo& info) { return ToInteger<SmallInt, ShortInt>(info); }
// Both ends of the range matter here: 256 is too large for a Byte and -1 is too small.
TConvertStatus TDataConverters::Int16ToUInt8(TConvertInfo& info) { return ToInteger<SmallInt, Byte>(info); }
// The widths are equal, but this is not a copy. The bits of -1 would read as 65535, so the value
// has to pass the range check.
TConvertStatus TDataConverters::Int16ToUInt16(TConvertInfo& info) { return ToInteger<SmallInt, Word>(info); }
TConvertStatus TDataConverters::Int16ToInt32(TConvertInfo& info) { return ToInteger<SmallInt, Integer>(info); }
TConvertStatus TDataConverters::Int16ToUInt32(TConvertInfo& info) { return ToInteger<SmallInt, Cardinal>(info); }
TConvertStatus TDataConverters::Int16ToInt64(TConvertInfo& info) { return ToInteger<SmallInt, Int64>(info); }
TConvertStatus TDataConverters::Int16ToUInt64(TConvertInfo& info) { return ToInteger<SmallInt, UInt64>(info); }
// Sixteen bits are still within the precision of Single, so no rounding takes place.
TConvertStatus TDataConverters::Int16ToSingle(TConvertInfo& info) { return ToFloating<SmallInt, Single>(info); }
TConvertStatus TDataConverters::Int16ToFloat(TConvertInfo& info) { return ToFloating<SmallInt, Double>(info); }
TConvertStatus TDataConverters::Int16ToExtended(TConvertInfo& info) { return ToExtended<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToBCD(TConvertInfo& info) { return ToBCD<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToFMTBCD(TConvertInfo& info) { return ToFMTBCD<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToBool(TConvertInfo& info) { return ToBool<SmallInt>(info); }
// The longest text is "-32768", six characters.
TConvertStatus TDataConverters::Int16ToAStr(TConvertInfo& info) { return ToAStr<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToWStr(TConvertInfo& info) { return ToWStr<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToExtAStr(TConvertInfo& info) { return ToExtAStr<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToExtWStr(TConvertInfo& info) { return ToExtWStr<SmallInt>(info); }
// Two bytes in memory order: on a little-endian machine 258 is handed over as 02 01.
TConvertStatus TDataConverters::Int16ToBytes(TConvertInfo& info) { return ToBytes<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToVarBytes(TConvertInfo& info) { return ToVarBytes<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToExtBytes(TConvertInfo& info) { return ToExtBytes<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToVariant(TConvertInfo& info) { return ToVariant<SmallInt>(info); }
TConvertStatus TDataConverters::Int16ToBlob(TConvertInfo& info) { return ToBlob<SmallInt>(info); }

// ---- UInt16 ----

TConvertStatus TDataConverters::UInt16ToInt8(TConvertInfo& info) { return ToInteger<Word, ShortInt>(info); }
TConvertStatus TDataConverters::UInt16ToUInt8(TConvertInfo& info) { return ToInteger<Word, Byte>(info); }
// The upper half of the source range, from 32768, is beyond SmallInt, so 40000 is out of range
// although both types have 16 bits.
TConvertStatus TDataConverters::UInt16ToInt16(TConvertInfo& info) { return ToInteger<Word, SmallInt>(info); }
TConvertStatus TDataConverters::UInt16ToInt32(TConvertInfo& info) { return ToInteger<Word, Integer>(info); }
TConvertStatus TDataConverters::UInt16ToUInt32(TConvertInfo& info) { return ToInteger<Word, Cardinal>(info); }
TConvertStatus TDataConverters::UInt16ToInt64(TConvertInfo& info) { return ToInteger<Word, Int64>(info); }
TConvertStatus TDataConverters::UInt16ToUInt64(TConvertInfo& info) { return ToInteger<Word, UInt64>(info); }
TConvertStatus TDataConverters::UInt16ToSingle(TConvertInfo& info) { return ToFloating<Word, Single>(info); }
TConvertStatus TDataConverters::UInt16ToFloat(TConvertInfo& info) { return ToFloating<Word, Double>(info); }
TConvertStatus TDataConverters::UInt16ToExtended(TConvertInfo& info) { return ToExtended<Word>(info); }
TConvertStatus TDataConverters::UInt16ToBCD(TConvertInfo& info) { return ToBCD<Word>(info); }
TConvertStatus TDataConverters::UInt16ToFMTBCD(TConvertInfo& info) { return ToFMTBCD<Word>(info); }
TConvertStatus TDataConverters::UInt16ToBool(TConvertInfo& info) { return ToBool<Word>(info); }
// Five characters hold the longest text, "65535".
TConvertStatus TDataConverters::UInt16ToAStr(TConvertInfo& info) { return ToAStr<Word>(info); }
TConvertStatus TDataConverters::UInt16ToWStr(TConvertInfo& info) { return ToWStr<Word>(info); }
TConvertStatus TDataConverters::UInt16ToExtAStr(TConvertInfo& info) { return ToExtAStr<Word>(info); }
TConvertStatus TDataConverters::UInt16ToExtWStr(TConvertInfo& info) { return ToExtWStr<Word>(info); }
TConvertStatus TDataConverters::UInt16ToBytes(TConvertInfo& info) { return ToBytes<Word>(info); }
TConvertStatus TDataConverters::UInt16ToVarBytes(TConvertInfo& info) { return ToVarBytes<Word>(info); }
TConvertStatus TDataConverters::UInt16ToExtBytes(TConvertInfo& info) { return ToExtBytes<Word>(info); }
TConvertStatus TDataConverters::UInt16ToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<Word>(info); }
TConvertStatus TDataConverters::UInt16ToVariant(TConvertInfo& info) { return ToVariant<Word>(info); }
TConvertStatus TDataConverters::UInt16ToBlob(TConvertInfo& info) { return ToBlob<Word>(info); }

// ---- Int32 ----

TConvertStatus TDataConverters::Int32ToInt8(TConvertInfo& info) { return ToInteger<Integer, ShortInt>(info); }
TConvertStatus TDataConverters::Int32ToUInt8(TConvertInfo& info) { return ToInteger<Integer, Byte>(info); }
TConvertStatus TDataConverters::Int32ToInt16(TConvertInfo& info) { return ToInteger<Integer, SmallInt>(info); }
TConvertStatus TDataConverters::Int32ToUInt16(TConvertInfo& info) { return ToInteger<Integer, Word>(info); }
// Negative values are the only ones that can fail, as Cardinal covers the whole non-negative half
// of Integer.
TConvertStatus TDataConverters::Int32ToUInt32(TConvertInfo& info) { return ToInteger<Integer, Cardinal>(info); }
TConvertStatus TDataConverters::Int32ToInt64(TConvertInfo& info) { return ToInteger<Integer, Int64>(info); }
TConvertStatus TDataConverters::Int32ToUInt64(TConvertInfo& info) { return ToInteger<Integer, UInt64>(info); }
// From here on Single can be too coarse: integers are exact up to 16777216, and beyond that
// neighbouring values may share one result.
TConvertStatus TDataConverters::Int32ToSingle(TConvertInfo& info) { return ToFloating<Integer, Single>(info); }
// Double has 53 bits of precision, so every Integer is exact here and a caller that needs the
// exact number should prefer it to Single.
TConvertStatus TDataConverters::Int32ToFloat(TConvertInfo& info) { return ToFloating<Integer, Double>(info); }
TConvertStatus TDataConverters::Int32ToExtended(TConvertInfo& info) { return ToExtended<Integer>(info); }
// The maximum of 2147483647 becomes 21474836470000, which is why the scaling is done in 64 bits.
TConvertStatus TDataConverters::Int32ToBCD(TConvertInfo& info) { return ToBCD<Integer>(info); }
TConvertStatus TDataConverters::Int32ToFMTBCD(TConvertInfo& info) { return ToFMTBCD<Integer>(info); }
TConvertStatus TDataConverters::Int32ToBool(TConvertInfo& info) { return ToBool<Integer>(info); }
// Eleven characters are needed for the longest text, "-2147483648".
TConvertStatus TDataConverters::Int32ToAStr(TConvertInfo& info) { return ToAStr<Integer>(info); }
TConvertStatus TDataConverters::Int32ToWStr(TConvertInfo& info) { return ToWStr<Integer>(info); }
TConvertStatus TDataConverters::Int32ToExtAStr(TConvertInfo& info) { return ToExtAStr<Integer>(info); }
TConvertStatus TDataConverters::Int32ToExtWStr(TConvertInfo& info) { return ToExtWStr<Integer>(info); }
TConvertStatus TDataConverters::Int32ToBytes(TConvertInfo& info) { return ToBytes<Integer>(info); }
TConvertStatus TDataConverters::Int32ToVarBytes(TConvertInfo& info) { return ToVarBytes<Integer>(info); }
TConvertStatus TDataConverters::Int32ToExtBytes(TConvertInfo& info) { return ToExtBytes<Integer>(info); }
TConvertStatus TDataConverters::Int32ToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<Integer>(info); }
TConvertStatus TDataConverters::Int32ToVariant(TConvertInfo& info) { return ToVariant<Integer>(info); }
TConvertStatus TDataConverters::Int32ToBlob(TConvertInfo& info) { return ToBlob<Integer>(info); }

// ---- UInt32 ----

TConvertStatus TDataConverters::UInt32ToInt8(TConvertInfo& info) { return ToInteger<Cardinal, ShortInt>(info); }
TConvertStatus TDataConverters::UInt32ToUInt8(TConvertInfo& info) { return ToInteger<Cardinal, Byte>(info); }
TConvertStatus TDataConverters::UInt32ToInt16(TConvertInfo& info) { return ToInteger<Cardinal, SmallInt>(info); }
TConvertStatus TDataConverters::UInt32ToUInt16(TConvertInfo& info) { return ToInteger<Cardinal, Word>(info); }
// A value such as 3000000000 is above the Integer maximum of 2147483647, so it counts as out of
// range and is not reinterpreted as a negative number.
TConvertStatus TDataConverters::UInt32ToInt32(TConvertInfo& info) { return ToInteger<Cardinal, Integer>(info); }
// Int64 covers the whole Cardinal range, so this direction cannot fail.
TConvertStatus TDataConverters::UInt32ToInt64(TConvertInfo& info) { return ToInteger<Cardinal, Int64>(info); }
TConvertStatus TDataConverters::UInt32ToUInt64(TConvertInfo& info) { return ToInteger<Cardinal, UInt64>(info); }
// The maximum of 4294967295 is rounded up to 4294967296, so the Single can lie just outside the
// range of the source type.
TConvertStatus TDataConverters::UInt32ToSingle(TConvertInfo& info) { return ToFloating<Cardinal, Single>(info); }
TConvertStatus TDataConverters::UInt32ToFloat(TConvertInfo& info) { return ToFloating<Cardinal, Double>(info); }
TConvertStatus TDataConverters::UInt32ToExtended(TConvertInfo& info) { return ToExtended<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToBCD(TConvertInfo& info) { return ToBCD<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToFMTBCD(TConvertInfo& info) { return ToFMTBCD<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToBool(TConvertInfo& info) { return ToBool<Cardinal>(info); }
// The longest text, "4294967295", has ten characters.
TConvertStatus TDataConverters::UInt32ToAStr(TConvertInfo& info) { return ToAStr<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToWStr(TConvertInfo& info) { return ToWStr<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToExtAStr(TConvertInfo& info) { return ToExtAStr<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToExtWStr(TConvertInfo& info) { return ToExtWStr<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToBytes(TConvertInfo& info) { return ToBytes<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToVarBytes(TConvertInfo& info) { return ToVarBytes<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToExtBytes(TConvertInfo& info) { return ToExtBytes<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToVariant(TConvertInfo& info) { return ToVariant<Cardinal>(info); }
TConvertStatus TDataConverters::UInt32ToBlob(TConvertInfo& info) { return ToBlob<Cardinal>(info); }

// ---- Int64 ----

TConvertStatus TDataConverters::Int64ToInt8(TConvertInfo& info) { return ToInteger<Int64, ShortInt>(info); }
TConvertStatus TDataConverters::Int64ToUInt8(TConvertInfo& info) { return ToInteger<Int64, Byte>(info); }
TConvertStatus TDataConverters::Int64ToInt16(TConvertInfo& info) { return ToInteger<Int64, SmallInt>(info); }
TConvertStatus TDataConverters::Int64ToUInt16(TConvertInfo& info) { return ToInteger<Int64, Word>(info); }
TConvertStatus TDataConverters::Int64ToInt32(TConvertInfo& info) { return ToInteger<Int64, Integer>(info); }
TConvertStatus TDataConverters::Int64ToUInt32(TConvertInfo& info) { return ToInteger<Int64, Cardinal>(info); }
// Only negative values are out of range; the whole non-negative half of Int64 fits.
TConvertStatus TDataConverters::Int64ToUInt64(TConvertInfo& info) { return ToInteger<Int64, UInt64>(info); }
TConvertStatus TDataConverters::Int64ToSingle(TConvertInfo& info) { return ToFloating<Int64, Single>(info); }
// Double is exact for integers up to 9007199254740992. The next one, 9007199254740993, is rounded
// back to that number, and the status does not show it.
TConvertStatus TDataConverters::Int64ToFloat(TConvertInfo& info) { return ToFloating<Int64, Double>(info); }
TConvertStatus TDataConverters::Int64ToExtended(TConvertInfo& info) { return ToExtended<Int64>(info); }
// This takes the signed 64-bit branch of ToBCD, where the source itself can exceed the range.
TConvertStatus TDataConverters::Int64ToBCD(TConvertInfo& info) { return ToBCD<Int64>(info); }
TConvertStatus TDataConverters::Int64ToFMTBCD(TConvertInfo& info) { return ToFMTBCD<Int64>(info); }
TConvertStatus TDataConverters::Int64ToBool(TConvertInfo& info) { return ToBool<Int64>(info); }
// The longest text, "-9223372036854775808", has 20 characters including the sign.
TConvertStatus TDataConverters::Int64ToAStr(TConvertInfo& info) { return ToAStr<Int64>(info); }
TConvertStatus TDataConverters::Int64ToWStr(TConvertInfo& info) { return ToWStr<Int64>(info); }
TConvertStatus TDataConverters::Int64ToExtAStr(TConvertInfo& info) { return ToExtAStr<Int64>(info); }
TConvertStatus TDataConverters::Int64ToExtWStr(TConvertInfo& info) { return ToExtWStr<Int64>(info); }
TConvertStatus TDataConverters::Int64ToBytes(TConvertInfo& info) { return ToBytes<Int64>(info); }
TConvertStatus TDataConverters::Int64ToVarBytes(TConvertInfo& info) { return ToVarBytes<Int64>(info); }
TConvertStatus TDataConverters::Int64ToExtBytes(TConvertInfo& info) { return ToExtBytes<Int64>(info); }
TConvertStatus TDataConverters::Int64ToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<Int64>(info); }
// The variant carries the full 64-bit integer, so large values are not rounded as they would be on
// the way through Double.
TConvertStatus TDataConverters::Int64ToVariant(TConvertInfo& info) { return ToVariant<Int64>(info); }
TConvertStatus TDataConverters::Int64ToBlob(TConvertInfo& info) { return ToBlob<Int64>(info); }

// ---- UInt64 ----

TConvertStatus TDataConverters::UInt64ToInt8(TConvertInfo& info) { return ToInteger<UInt64, ShortInt>(info); }
TConvertStatus TDataConverters::UInt64ToUInt8(TConvertInfo& info) { return ToInteger<UInt64, Byte>(info); }
TConvertStatus TDataConverters::UInt64ToInt16(TConvertInfo& info) { return ToInteger<UInt64, SmallInt>(info); }
TConvertStatus TDataConverters::UInt64ToUInt16(TConvertInfo& info) { return ToInteger<UInt64, Word>(info); }
TConvertStatus TDataConverters::UInt64ToInt32(TConvertInfo& info) { return ToInteger<UInt64, Integer>(info); }
TConvertStatus TDataConverters::UInt64ToUInt32(TConvertInfo& info) { return ToInteger<UInt64, Cardinal>(info); }
// Values from 9223372036854775808 upwards have no Int64 counterpart and are left to the range
// check.
TConvertStatus TDataConverters::UInt64ToInt64(TConvertInfo& info) { return ToInteger<UInt64, Int64>(info); }
// The maximum of 18446744073709551615 is rounded up to 18446744073709551616, both here and for
// Double.
TConvertStatus TDataConverters::UInt64ToSingle(TConvertInfo& info) { return ToFloating<UInt64, Single>(info); }
TConvertStatus TDataConverters::UInt64ToFloat(TConvertInfo& info) { return ToFloating<UInt64, Double>(info); }
TConvertStatus TDataConverters::UInt64ToExtended(TConvertInfo& info) { return ToExtended<UInt64>(info); }
// This is the only source that takes the unsigned branch of ToBCD.
TConvertStatus TDataConverters::UInt64ToBCD(TConvertInfo& info) { return ToBCD<UInt64>(info); }
// Going through text avoids any signed intermediate, so all 20 digits of the largest values reach
// the TBcd.
TConvertStatus TDataConverters::UInt64ToFMTBCD(TConvertInfo& info) { return ToFMTBCD<UInt64>(info); }
TConvertStatus TDataConverters::UInt64ToBool(TConvertInfo& info) { return ToBool<UInt64>(info); }
// Twenty characters are needed for the largest value, as many as for the lowest Int64 with its
// sign.
TConvertStatus TDataConverters::UInt64ToAStr(TConvertInfo& info) { return ToAStr<UInt64>(info); }
TConvertStatus TDataConverters::UInt64ToWStr(TConvertInfo& info) { return ToWStr<UInt64>(info); }
TConvertStatus TDataConverters::UInt64ToExtAStr(TConvertInfo& info) { return ToExtAStr<UInt64>(info); }
TConvertStatus TDataConverters::UInt64ToExtWStr(TConvertInfo& info) { return ToExtWStr<UInt64>(info); }
// Eight bytes go to each binary destination, even for a value of 0.
TConvertStatus TDataConverters::UInt64ToBytes(TConvertInfo& info) { return ToBytes<UInt64>(info); }
TConvertStatus TDataConverters::UInt64ToVarBytes(TConvertInfo& info) { return ToVarBytes<UInt64>(info); }
TConvertStatus TDataConverters::UInt64ToExtBytes(TConvertInfo& info) { return ToExtBytes<UInt64>(info); }
TConvertStatus TDataConverters::UInt64ToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<UInt64>(info); }
TConvertStatus TDataConverters::UInt64ToVariant(TConvertInfo& info) { return ToVariant<UInt64>(info); }
TConvertStatus TDataConverters::UInt64ToBlob(TConvertInfo& info) { return ToBlob<UInt64>(info); }
