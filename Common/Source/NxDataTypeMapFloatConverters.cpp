// Converters from the floating-point types dtSingle, dtFloat and dtExtended (dtCurrency shares
// the dtFloat members, apart from its own rounding into dtBCD).
#include "NxDataTypeMap.h"

#include <type_traits>

#include "NxDataTypeMapSteps.h"
#include "PlExtended.h"

namespace {

using namespace nx_convert;

// The dtSingle range: the decimal 3.4e38, not the largest binary32 value.
constexpr Extended kSingleBound = 3.4e38L;

// Reads the stored value and widens it to Extended, so the templates below need one body for the
// three source types. The widening from Single or Double is exact, but it does not restore lost
// decimals: a Single holding 0.1 arrives as 0.100000001490116...
template <class S> Extended ReadFloat(const void* source) {
  if constexpr (std::is_same_v<S, Extended>) {
    // An Extended is read through ReadExtended rather than as a plain value, matching StorageSize,
    // which counts ExtendedSize bytes for it and not sizeof(Extended).
    return ReadExtended(source);
  } else {
    return ReadValue<S>(source);
  }
}

// Bytes of the source storage: the whole Extended slot.
template <class S> constexpr Integer StorageSize() {
  // The two sizes must not be mixed up: ExtendedSize describes the slot in the data buffer, while
  // sizeof(Extended) describes the type in memory.
  return std::is_same_v<S, Extended> ? static_cast<Integer>(ExtendedSize) : static_cast<Integer>(sizeof(S));
}

// Picks the truncation member for the source type at compile time. The raw source pointer is
// handed on, so the chosen member does its own reading and S has to match what is really stored
// there.
template <class S> TConvertStatus TruncateToInt64(const void* source, Int64& value) {
  if constexpr (std::is_same_v<S, Single>) {
    return TDataConverters::InternalSingleToInt64(source, value);
  } else if constexpr (std::is_same_v<S, Double>) {
    return TDataConverters::InternalFloatToInt64(source, value);
  } else {
    return TDataConverters::InternalExtendedToInt64(source, value);
  }
}

// The unsigned twin of TruncateToInt64. It is needed because a value such as 1e19 fits UInt64 but
// lies above the Int64 maximum of 9223372036854775807.
template <class S> TConvertStatus TruncateToUInt64(const void* source, UInt64& value) {
  if constexpr (std::is_same_v<S, Single>) {
    return TDataConverters::InternalSingleToUInt64(source, value);
  } else if constexpr (std::is_same_v<S, Double>) {
    return TDataConverters::InternalFloatToUInt64(source, value);
  } else {
    return TDataConverters::InternalExtendedToUInt64(source, value);
  }
}

// The number text and its fit into `length` characters.
template <class S> TConvertStatus NumberText(const void* source, String& text, Integer length) {
  // Each source type keeps its own text routine instead of being widened first, because the digits
  // of a widened Single would show its binary rounding error.
  if constexpr (std::is_same_v<S, Single>) {
    return TDataConverters::InternalSingleToStr(source, text, length);
  } else if constexpr (std::is_same_v<S, Double>) {
    return TDataConverters::InternalFloatToStr(source, text, length);
  } else {
    return TDataConverters::InternalExtendedToStr(source, text, length);
  }
}

// Truncated toward zero into 64 bits, then narrowed; the truncation status comes first.
template <class S, class D> TConvertStatus ToInteger(TConvertInfo& info) {
  // UInt64 is the one destination that cannot go through Int64, since the upper half of its range
  // would be lost on the way.
  if constexpr (std::is_same_v<D, UInt64>) {
    UInt64 value;
    const TConvertStatus status = TruncateToUInt64<S>(info.Source, value);
    // A failed truncation stops here before anything is written to Dest. With errors ignored, the
    // value left by the truncation is still written and the failing status is still returned.
    if (status != csSuccess && !info.IgnoreConvertErrors) return status;
    WriteValue(info.Dest, value);
    return status;
  } else {
    Int64 value;
    const TConvertStatus status = TruncateToInt64<S>(info.Source, value);
    if (status != csSuccess && !info.IgnoreConvertErrors) return status;
    // The second check is against D itself: 300.7 going to a Byte truncates to 300 without
    // trouble, and only NarrowInteger can find that 300 is above 255.
    const TConvertStatus narrowed = NarrowInteger<D>(value, info);
    // When both steps fail, the caller sees the truncation status, because the narrowing only
    // judged a value that was already a substitute.
    return status != csSuccess ? status : narrowed;
  }
}

// Beyond +-3.4e38 out of range (the bound with errors ignored); otherwise rounded to nearest.
template <class S> TConvertStatus ToSingle(TConvertInfo& info) {
  // The value is held as Extended so that the comparison with the bound happens before any
  // rounding to Single.
  Extended value = ReadFloat<S>(info.Source);
  TConvertStatus status = csSuccess;
  // The test has to come before the cast, as converting a value outside the range of Single is
  // undefined in C++. A source of 3.401e38 is refused here although binary32 could hold it. NaN
  // compares false on both sides and goes on to the cast.
  if (value < -kSingleBound || value > kSingleBound) {
    status = csValueOutOfRange;
    if (!info.IgnoreConvertErrors) return status;
    // The sign of the source is kept, so -1e300 becomes -3.4e38. The status stays
    // csValueOutOfRange even though a value is written.
    value = value < 0 ? -kSingleBound : kSingleBound;
  }
  WriteValue(info.Dest, static_cast<Single>(value));
  return status;
}

// No range test is made and the status is csSuccess whatever the value. A Single converts exactly,
// while an Extended is rounded to the precision of Double.
template <class S> TConvertStatus ToFloat(TConvertInfo& info) {
  WriteValue(info.Dest, static_cast<Double>(ReadFloat<S>(info.Source)));
  return csSuccess;
}

// The result goes out through WriteExtended, the counterpart of ReadExtended, so that the
// destination gets the slot layout that the reading side expects.
template <class S> TConvertStatus ToExtended(TConvertInfo& info) {
  WriteExtended(info.Dest, ReadFloat<S>(info.Source));
  return csSuccess;
}

// Zero of either sign is false; everything else, NaN included, true.
template <class S> TConvertStatus ToBool(TConvertInfo& info) {
  // The comparison is made on the unrounded value, so 0.4 is true here although ToInteger would
  // turn it into 0.
  WriteBool(info, ReadFloat<S>(info.Source) != 0);
  return csSuccess;
}

// The source is widened to Extended and the scaling and rounding are left to
// InternalExtendedToBCD, which also gets the ignore flag and decides the status alone.
template <class S> TConvertStatus ToBCD(TConvertInfo& info) {
  return TDataConverters::InternalExtendedToBCD(ReadFloat<S>(info.Source), info.Dest, info.DestLen, info.DestScale,
                                                info.IgnoreConvertErrors);
}

// The number text parsed as a TBcd (Bcd_0 with errors ignored when it is none), then fitted.
template <class S> TConvertStatus ToFMTBCD(TConvertInfo& info) {
  String text;
  // The returned status is dropped on purpose: only the text matters here, and the fit into the
  // destination is judged later from DestLen and DestScale.
  NumberText<S>(info.Source, text, 0);
  TConvertStatus status = csSuccess;
  TBcd bcd;
  if (!TryStrToBcd(text, bcd)) {
    status = csValueOutOfRange;
    if (!info.IgnoreConvertErrors) return status;
    // Zero stands in for the unparsable text and still goes through the fitting below, so Dest
    // receives a properly formed value.
    bcd = Bcd_0;
  }
  const TConvertStatus written = TDataConverters::InternalBCDToFMTBCD(bcd, info.Dest, info.DestLen, info.DestScale,
                                                                      info.IgnoreConvertErrors);
  // The parse failure wins, otherwise a successful write of the substituted zero would hide it.
  return status != csSuccess ? status : written;
}

// The text is judged against DestLen first; that status wins over the writer's.
template <class S, TConvertStatus (*Write)(TConvertInfo&, const String&)> TConvertStatus ToText(TConvertInfo& info) {
  // Write is a template argument, so the four text destinations share this body and differ only in
  // how the finished text is stored.
  String text;
  const TConvertStatus status = NumberText<S>(info.Source, text, info.DestLen);
  // The writer runs even when the number did not fit, and IgnoreConvertErrors is not consulted
  // here. Dest can therefore be filled although the returned status is a failure, unlike in
  // ToInteger, which returns before writing.
  const TConvertStatus written = Write(info, text);
  return status != csSuccess ? status : written;
}

// These four wrappers give the text conversions the same one-parameter template shape as the other
// converters. Each binds a writer whose signature must match the Write parameter of ToText
// exactly.
template <class S> TConvertStatus ToAStr(TConvertInfo& info) { return ToText<S, WriteAStr>(info); }
template <class S> TConvertStatus ToExtAStr(TConvertInfo& info) { return ToText<S, WriteExtAStr>(info); }
template <class S> TConvertStatus ToWStr(TConvertInfo& info) { return ToText<S, WriteWStr>(info); }
template <class S> TConvertStatus ToExtWStr(TConvertInfo& info) { return ToText<S, WriteExtWStr>(info); }

// The raw source storage.
template <class S> TConvertStatus ToBytes(TConvertInfo& info) {
  // No numeric conversion takes place: the storage is passed on byte for byte, in the order it has
  // in memory, so the length depends on the source type and never on the value.
  return WriteBytes(info, info.Source, StorageSize<S>());
}
template <class S> TConvertStatus ToVarBytes(TConvertInfo& info) {
  return WriteVarBytes(info, info.Source, StorageSize<S>());
}
template <class S> TConvertStatus ToExtBytes(TConvertInfo& info) {
  return WriteExtBytes(info, info.Source, StorageSize<S>());
}
template <class S> TConvertStatus ToExtVarBytes(TConvertInfo& info) {
  return WriteExtVarBytes(info, info.Source, StorageSize<S>());
}
template <class S> TConvertStatus ToBlob(TConvertInfo& info) { return WriteBlob(info, info.Source, StorageSize<S>()); }

// A 64-bit float variant.
template <class S> TConvertStatus ToVariant(TConvertInfo& info) {
  // The cast to Double fixes the type of the variant for all three sources. An Extended loses its
  // extra precision here, and a Single keeps its binary value, so 0.1 shows up as
  // 0.10000000149011612.
  WriteVariant(info, Variant(static_cast<Double>(ReadFloat<S>(info.Source))));
  return csSuccess;
}

}  // namespace

// ---- Single ----

TConvertStatus TDataConverters::SingleToInt8(TConvertInfo& info) { return ToInteger<Single, ShortInt>(info); }
TConvertStatus TDataConverters::SingleToUInt8(TConvertInfo& info) { return ToInteger<Single, Byte>(info); }
TConvertStatus TDataConverters::SingleToInt16(TConvertInfo& info) { return ToInteger<Single, SmallInt>(info); }
TConvertStatus TDataConverters::SingleToUInt16(TConvertInfo& info) { return ToInteger<Single, Word>(info); }
TConvertStatus TDataConverters::SingleToInt32(TConvertInfo& info) { return ToInteger<Single, Integer>(info); }
TConvertStatus TDataConverters::SingleToUInt32(TConvertInfo& info) { return ToInteger<Single, Cardinal>(info); }
TConvertStatus TDataConverters::SingleToInt64(TConvertInfo& info) { return ToInteger<Single, Int64>(info); }
// This takes the UInt64 branch of ToInteger, so there is a single range check and no narrowing
// step.
TConvertStatus TDataConverters::SingleToUInt64(TConvertInfo& info) { return ToInteger<Single, UInt64>(info); }
// Both wider float types hold a Single exactly, so neither this conversion nor the one to Extended
// can lose digits.
TConvertStatus TDataConverters::SingleToFloat(TConvertInfo& info) { return ToFloat<Single>(info); }
TConvertStatus TDataConverters::SingleToExtended(TConvertInfo& info) { return ToExtended<Single>(info); }
TConvertStatus TDataConverters::SingleToBool(TConvertInfo& info) { return ToBool<Single>(info); }
TConvertStatus TDataConverters::SingleToBCD(TConvertInfo& info) { return ToBCD<Single>(info); }
TConvertStatus TDataConverters::SingleToFMTBCD(TConvertInfo& info) { return ToFMTBCD<Single>(info); }
TConvertStatus TDataConverters::SingleToAStr(TConvertInfo& info) { return ToAStr<Single>(info); }
TConvertStatus TDataConverters::SingleToExtAStr(TConvertInfo& info) { return ToExtAStr<Single>(info); }
TConvertStatus TDataConverters::SingleToWStr(TConvertInfo& info) { return ToWStr<Single>(info); }
TConvertStatus TDataConverters::SingleToExtWStr(TConvertInfo& info) { return ToExtWStr<Single>(info); }
// A Single hands over four bytes to each of the binary destinations.
TConvertStatus TDataConverters::SingleToBytes(TConvertInfo& info) { return ToBytes<Single>(info); }
TConvertStatus TDataConverters::SingleToVarBytes(TConvertInfo& info) { return ToVarBytes<Single>(info); }
TConvertStatus TDataConverters::SingleToExtBytes(TConvertInfo& info) { return ToExtBytes<Single>(info); }
TConvertStatus TDataConverters::SingleToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<Single>(info); }
TConvertStatus TDataConverters::SingleToBlob(TConvertInfo& info) { return ToBlob<Single>(info); }
TConvertStatus TDataConverters::SingleToVariant(TConvertInfo& info) { return ToVariant<Single>(info); }

// ---- Float ----

TConvertStatus TDataConverters::FloatToInt8(TConvertInfo& info) { return ToInteger<Double, ShortInt>(info); }
TConvertStatus TDataConverters::FloatToUInt8(TConvertInfo& info) { return ToInteger<Double, Byte>(info); }
TConvertStatus TDataConverters::FloatToInt16(TConvertInfo& info) { return ToInteger<Double, SmallInt>(info); }
TConvertStatus TDataConverters::FloatToUInt16(TConvertInfo& info) { return ToInteger<Double, Word>(info); }
TConvertStatus TDataConverters::FloatToInt32(TConvertInfo& info) { return ToInteger<Double, Integer>(info); }
TConvertStatus TDataConverters::FloatToUInt32(TConvertInfo& info) { return ToInteger<Double, Cardinal>(info); }
TConvertStatus TDataConverters::FloatToInt64(TConvertInfo& info) { return ToInteger<Double, Int64>(info); }
TConvertStatus TDataConverters::FloatToUInt64(TConvertInfo& info) { return ToInteger<Double, UInt64>(info); }
// Of the Double sources' float destinations, this is the one that can fail, as Double reaches
// about 1.8e308.
TConvertStatus TDataConverters::FloatToSingle(TConvertInfo& info) { return ToSingle<Double>(info); }
TConvertStatus TDataConverters::FloatToExtended(TConvertInfo& info) { return ToExtended<Double>(info); }
TConvertStatus TDataConverters::FloatToBool(TConvertInfo& info) { return ToBool<Double>(info); }
TConvertStatus TDataConverters::FloatToBCD(TConvertInfo& info) { return ToBCD<Double>(info); }
TConvertStatus TDataConverters::FloatToFMTBCD(TConvertInfo& info) { return ToFMTBCD<Double>(info); }
TConvertStatus TDataConverters::FloatToAStr(TConvertInfo& info) { return ToAStr<Double>(info); }
TConvertStatus TDataConverters::FloatToExtAStr(TConvertInfo& info) { return ToExtAStr<Double>(info); }
TConvertStatus TDataConverters::FloatToWStr(TConvertInfo& info) { return ToWStr<Double>(info); }
TConvertStatus TDataConverters::FloatToExtWStr(TConvertInfo& info) { return ToExtWStr<Double>(info); }
// The binary destinations get the eight bytes of the Double.
TConvertStatus TDataConverters::FloatToBytes(TConvertInfo& info) { return ToBytes<Double>(info); }
TConvertStatus TDataConverters::FloatToVarBytes(TConvertInfo& info) { return ToVarBytes<Double>(info); }
TConvertStatus TDataConverters::FloatToExtBytes(TConvertInfo& info) { return ToExtBytes<Double>(info); }
TConvertStatus TDataConverters::FloatToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<Double>(info); }
TConvertStatus TDataConverters::FloatToBlob(TConvertInfo& info) { return ToBlob<Double>(info); }
TConvertStatus TDataConverters::FloatToVariant(TConvertInfo& info) { return ToVariant<Double>(info); }

// ---- Extended ----

TConvertStatus TDataConverters::ExtendedToInt8(TConvertInfo& info) { return ToInteger<Extended, ShortInt>(info); }
TConvertStatus TDataConverters::ExtendedToUInt8(TConvertInfo& info) { return ToInteger<Extended, Byte>(info); }
TConvertStatus TDataConverters::ExtendedToInt16(TConvertInfo& info) { return ToInteger<Extended, SmallInt>(info); }
TConvertStatus TDataConverters::ExtendedToUInt16(TConvertInfo& info) { return ToInteger<Extended, Word>(info); }
TConvertStatus TDataConverters::ExtendedToInt32(TConvertInfo& info) { return ToInteger<Extended, Integer>(info); }
TConvertStatus TDataConverters::ExtendedToUInt32(TConvertInfo& info) { return ToInteger<Extended, Cardinal>(info); }
TConvertStatus TDataConverters::ExtendedToInt64(TConvertInfo& info) { return ToInteger<Extended, Int64>(info); }
TConvertStatus TDataConverters::ExtendedToUInt64(TConvertInfo& info) { return ToInteger<Extended, UInt64>(info); }
TConvertStatus TDataConverters::ExtendedToSingle(TConvertInfo& info) { return ToSingle<Extended>(info); }
// Here ToFloat really narrows: digits beyond the 53-bit precision of Double are rounded off with
// no sign of it in the status.
TConvertStatus TDataConverters::ExtendedToFloat(TConvertInfo& info) { return ToFloat<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToBool(TConvertInfo& info) { return ToBool<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToBCD(TConvertInfo& info) { return ToBCD<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToFMTBCD(TConvertInfo& info) { return ToFMTBCD<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToAStr(TConvertInfo& info) { return ToAStr<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToExtAStr(TConvertInfo& info) { return ToExtAStr<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToWStr(TConvertInfo& info) { return ToWStr<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToExtWStr(TConvertInfo& info) { return ToExtWStr<Extended>(info); }
// The length comes from ExtendedSize, so a change to that constant changes what the binary
// destinations below receive.
TConvertStatus TDataConverters::ExtendedToBytes(TConvertInfo& info) { return ToBytes<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToVarBytes(TConvertInfo& info) { return ToVarBytes<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToExtBytes(TConvertInfo& info) { return ToExtBytes<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToBlob(TConvertInfo& info) { return ToBlob<Extended>(info); }
TConvertStatus TDataConverters::ExtendedToVariant(TConvertInfo& info) { return ToVariant<Extended>(info); }

// ---- Currency ----

TConvertStatus TDataConverters::CurrencyToBCD(TConvertInfo& info) {
  // The source slot is read as a Double, not as a scaled integer. The separate
  // InternalCurrencyToBCD call is what sets this apart from FloatToBCD, which goes through
  // InternalExtendedToBCD.
  return InternalCurrencyToBCD(Marshal::ReadDouble(info.Source), info.Dest, info.DestLen, info.DestScale,
                               info.IgnoreConvertErrors);
}
