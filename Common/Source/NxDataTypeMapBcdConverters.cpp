// Converters from dtBCD (a 64-bit integer in ten-thousandths) and dtFMTBCD (a TBcd) sources.
// dtBCD converts by integer arithmetic, dtFMTBCD through the TBcd routines and text.
#include "NxDataTypeMap.h"

#include <type_traits>

#include "NxDataTypeMapSteps.h"
#include "PlExtended.h"
#include "PlNumText.h"

namespace {

using namespace nx_convert;

// The raw byte converters copy the stored Int64 unchanged, so 1.5 travels as the 8 bytes of the
// integer 15000.
constexpr Integer kBcdStorageSize = 8;
// Taken from the type, so it follows the declaration of TBcd. The reverse converters from blobs
// and byte arrays spell this size out as 34, and the two have to stay equal for a value to survive
// a round trip.
constexpr Integer kFmtBcdStorageSize = sizeof(TBcd);

// The whole part first (its status wins), then narrowed into D; with errors not ignored a
// dropped fraction stops before anything is written.
template <class D> TConvertStatus WriteWholePart(TConvertInfo& info, TConvertStatus status, Int64 whole) {
  // Take 12.5 going to an Int8. With errors not ignored the status for the lost .5 is returned
  // here and Dest keeps its old content; with errors ignored the 12 goes on to NarrowInteger.
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  const TConvertStatus narrowed = NarrowInteger<D>(whole, info);
  // Both steps can complain when errors are ignored. The earlier status is returned, so a lost
  // fraction is still reported after a narrowing that succeeded.
  return status != csSuccess ? status : narrowed;
}

// The value rounded once into the floating type D.
template <class D> TConvertStatus WriteFloating(TConvertInfo& info, Extended value) {
  if constexpr (std::is_same_v<D, Extended>) {
    WriteExtended(info.Dest, value);
  } else {
    WriteValue(info.Dest, static_cast<D>(value));
  }
  return csSuccess;
}

// False for a whole part of 0, so a non-zero fraction alone is false.
TConvertStatus WriteWholeAsBool(TConvertInfo& info, TConvertStatus status, Int64 whole) {
  // For 5000 units (0.5) the whole part is 0. If errors are not ignored the status stops here and
  // no Boolean is written; otherwise false is written and the status still goes back.
  if (status != csSuccess && !info.IgnoreConvertErrors) return status;
  WriteBool(info, whole != 0);
  return status;
}

// The text is judged against DestLen first; that status wins over the writer's.
TConvertStatus WriteNumberText(TConvertInfo& info, TConvertStatus status, const String& text,
                               TConvertStatus (*write)(TConvertInfo&, const String&)) {
  // The writer runs whatever the status says, unlike the integer and Boolean paths above, which
  // stop on a status unless errors are ignored.
  const TConvertStatus written = write(info, text);
  return status != csSuccess ? status : written;
}

// ---- dtBCD ----

Extended ScaledValue(const TConvertInfo& info) {
  // Both the conversion and the division are done in Extended: a Double holds every whole number
  // only up to 2^53, so a large amount could lose its low digits before the division. 12345 units
  // give 1.2345.
  return static_cast<Extended>(Marshal::ReadInt64(info.Source)) / 10000.0L;
}

// Goes through Int64 for every D, UInt64 included. Nothing is lost by that, because the largest
// source, 9223372036854775807 units, has the whole part 922337203685477. A negative amount for an
// unsigned D is left to NarrowInteger.
template <class D> TConvertStatus ScaledToInteger(TConvertInfo& info) {
  Int64 whole;
  const TConvertStatus status = TDataConverters::InternalBCDToInt64(info.Source, whole);
  return WriteWholePart<D>(info, status, whole);
}

// No status can arise: the magnitude stays below 10^15, well inside the range of a Single, so only
// precision can be lost.
template <class D> TConvertStatus ScaledToFloating(TConvertInfo& info) {
  return WriteFloating<D>(info, ScaledValue(info));
}

TConvertStatus ScaledToBool(TConvertInfo& info) {
  Int64 whole;
  const TConvertStatus status = TDataConverters::InternalBCDToInt64(info.Source, whole);
  return WriteWholeAsBool(info, status, whole);
}

// Both sides count ten-thousandths, so the units are handed over without rescaling. DestLen and
// DestScale still matter, since the destination may be declared narrower than the value.
TConvertStatus ScaledToBCD(TConvertInfo& info) {
  return TDataConverters::WriteInt64AsBCD(Marshal::ReadInt64(info.Source), info.Dest, info.DestLen, info.DestScale,
                                          info.IgnoreConvertErrors);
}

// The TBcd of the value with four decimal places.
TConvertStatus ScaledToFMTBCD(TConvertInfo& info) {
  // The units are spelled out as decimal text and parsed, which keeps all of their up to 19
  // digits; a Double could not.
  const Int64 units = Marshal::ReadInt64(info.Source);
  // The magnitude as unsigned, exact for the most negative value too.
  const UInt64 magnitude = units < 0 ? 0 - static_cast<UInt64>(units) : static_cast<UInt64>(units);
  // The sign comes from units and not from the whole part: -5 units have the whole part 0, and
  // -0.0005 would otherwise lose its minus.
  String text = units < 0 ? u"-" : u"";
  text += IntToStr(magnitude / 10000);
  text += u".";
  // Adding 10000 forces five digits and substr drops the leading 1, which keeps the zeros after
  // the point: 5 becomes 10005 and then 0005. For -12345 units the finished text is -1.2345.
  text += IntToStr(magnitude % 10000 + 10000).substr(1);
  // The text is built with a point, so it is parsed with the invariant settings; a user's locale
  // might expect a comma.
  return TDataConverters::InternalBCDToFMTBCD(StrToBcd(text, TFormatSettings::Invariant()), info.Dest,
                                              info.DestLen, info.DestScale, info.IgnoreConvertErrors);
}

TConvertStatus ScaledToText(TConvertInfo& info, TConvertStatus (*write)(TConvertInfo&, const String&)) {
  String text;
  const TConvertStatus status = TDataConverters::InternalBCDToStr(info.Source, text, info.DestLen);
  return WriteNumberText(info, status, text, write);
}

TConvertStatus ScaledToAStr(TConvertInfo& info) { return ScaledToText(info, WriteAStr); }
TConvertStatus ScaledToExtAStr(TConvertInfo& info) { return ScaledToText(info, WriteExtAStr); }
TConvertStatus ScaledToWStr(TConvertInfo& info) { return ScaledToText(info, WriteWStr); }
TConvertStatus ScaledToExtWStr(TConvertInfo& info) { return ScaledToText(info, WriteExtWStr); }

// The byte forms hand over info.Source itself, since the value lies there in place. The bytes
// carry no scale, so their reader has to know that they count ten-thousandths.
TConvertStatus ScaledToBytes(TConvertInfo& info) { return WriteBytes(info, info.Source, kBcdStorageSize); }
TConvertStatus ScaledToVarBytes(TConvertInfo& info) { return WriteVarBytes(info, info.Source, kBcdStorageSize); }
TConvertStatus ScaledToExtBytes(TConvertInfo& info) { return WriteExtBytes(info, info.Source, kBcdStorageSize); }
TConvertStatus ScaledToExtVarBytes(TConvertInfo& info) {
  return WriteExtVarBytes(info, info.Source, kBcdStorageSize);
}
TConvertStatus ScaledToBlob(TConvertInfo& info) { return WriteBlob(info, info.Source, kBcdStorageSize); }

TConvertStatus ScaledToVariant(TConvertInfo& info) {
  // The variant holds a Double, so an amount with more digits than that can keep, such as
  // 922337203685477.5807, is rounded and success is still returned.
  WriteVariant(info, Variant(static_cast<Double>(ScaledValue(info))));
  return csSuccess;
}

// ---- dtFMTBCD ----

TBcd PackedValue(const TConvertInfo& info) { return ReadValue<TBcd>(info.Source); }

// UInt64 has its own branch because a packed decimal can hold 18446744073709551615, which does not
// fit in the Int64 that the other types go through.
template <class D> TConvertStatus PackedToInteger(TConvertInfo& info) {
  if constexpr (std::is_same_v<D, UInt64>) {
    UInt64 whole;
    const TConvertStatus status = TDataConverters::InternalFMTBCDToUInt64(info.Source, whole);
    // The same rule as in WriteWholePart, repeated because whole already has the destination's
    // type and needs no narrowing.
    if (status != csSuccess && !info.IgnoreConvertErrors) return status;
    WriteValue(info.Dest, whole);
    return status;
  } else {
    Int64 whole;
    const TConvertStatus status = TDataConverters::InternalFMTBCDToInt64(info.Source, whole);
    // Int64 covers the full range of the remaining types, so NarrowInteger judges the true value:
    // 300 meant for a Byte arrives as 300, not as 44.
    return WriteWholePart<D>(info, status, whole);
  }
}

// Through the nearest double, whatever the destination.
template <class D> TConvertStatus PackedToFloating(TConvertInfo& info) {
  return WriteFloating<D>(info, BcdToDouble(PackedValue(info)));
}

// The test is made on the Int64 whole part and not on the digits, so for a value outside Int64 the
// result rests on what the helper reports.
TConvertStatus PackedToBool(TConvertInfo& info) {
  Int64 whole;
  const TConvertStatus status = TDataConverters::InternalFMTBCDToInt64(info.Source, whole);
  return WriteWholeAsBool(info, status, whole);
}

// The destination keeps four decimals, so 1.23456 has one digit too many for it. The helper gets
// IgnoreConvertErrors along with length and scale, and its status is returned unchanged.
TConvertStatus PackedToBCD(TConvertInfo& info) {
  return TDataConverters::InternalFMTBCDToBCDAsInt64(PackedValue(info), info.Dest, info.DestLen, info.DestScale,
                                                     info.IgnoreConvertErrors);
}

// Not a plain copy although both sides are TBcd: the destination can have a smaller length or
// scale, so the value goes through the same routine that ends ScaledToFMTBCD.
TConvertStatus PackedToFMTBCD(TConvertInfo& info) {
  return TDataConverters::InternalBCDToFMTBCD(PackedValue(info), info.Dest, info.DestLen, info.DestScale,
                                              info.IgnoreConvertErrors);
}

TConvertStatus PackedToText(TConvertInfo& info, TConvertStatus (*write)(TConvertInfo&, const String&)) {
  String text;
  const TConvertStatus status = TDataConverters::InternalFMTBCDToStr(info.Source, text, info.DestLen);
  return WriteNumberText(info, status, text, write);
}

TConvertStatus PackedToAStr(TConvertInfo& info) { return PackedToText(info, WriteAStr); }
TConvertStatus PackedToExtAStr(TConvertInfo& info) { return PackedToText(info, WriteExtAStr); }
TConvertStatus PackedToWStr(TConvertInfo& info) { return PackedToText(info, WriteWStr); }
TConvertStatus PackedToExtWStr(TConvertInfo& info) { return PackedToText(info, WriteExtWStr); }

// Copies the whole TBcd structure, whatever the number of digits in use, so a short and a long
// number give the same byte count.
TConvertStatus PackedToBytes(TConvertInfo& info) { return WriteBytes(info, info.Source, kFmtBcdStorageSize); }
TConvertStatus PackedToVarBytes(TConvertInfo& info) {
  return WriteVarBytes(info, info.Source, kFmtBcdStorageSize);
}
TConvertStatus PackedToExtBytes(TConvertInfo& info) {
  return WriteExtBytes(info, info.Source, kFmtBcdStorageSize);
}
TConvertStatus PackedToExtVarBytes(TConvertInfo& info) {
  return WriteExtVarBytes(info, info.Source, kFmtBcdStorageSize);
}
TConvertStatus PackedToBlob(TConvertInfo& info) { return WriteBlob(info, info.Source, kFmtBcdStorageSize); }

TConvertStatus PackedToVariant(TConvertInfo& info) {
  WriteVariant(info, Variant(BcdToDouble(PackedValue(info))));
  return csSuccess;
}

}  // namespace

// ---- BCD ----

TConvertStatus TDataConverters::BCDToInt8(TConvertInfo& info) { return ScaledToInteger<ShortInt>(info); }
TConvertStatus TDataConverters::BCDToUInt8(TConvertInfo& info) { return ScaledToInteger<Byte>(info); }
TConvertStatus TDataConverters::BCDToInt16(TConvertInfo& info) { return ScaledToInteger<SmallInt>(info); }
TConvertStatus TDataConverters::BCDToUInt16(TConvertInfo& info) { return ScaledToInteger<Word>(info); }
TConvertStatus TDataConverters::BCDToInt32(TConvertInfo& info) { return ScaledToInteger<Integer>(info); }
TConvertStatus TDataConverters::BCDToUInt32(TConvertInfo& info) { return ScaledToInteger<Cardinal>(info); }
TConvertStatus TDataConverters::BCDToInt64(TConvertInfo& info) { return ScaledToInteger<Int64>(info); }
TConvertStatus TDataConverters::BCDToUInt64(TConvertInfo& info) { return ScaledToInteger<UInt64>(info); }
TConvertStatus TDataConverters::BCDToSingle(TConvertInfo& info) { return ScaledToFloating<Single>(info); }
TConvertStatus TDataConverters::BCDToFloat(TConvertInfo& info) { return ScaledToFloating<Double>(info); }
TConvertStatus TDataConverters::BCDToExtended(TConvertInfo& info) { return ScaledToFloating<Extended>(info); }
TConvertStatus TDataConverters::BCDToBool(TConvertInfo& info) { return ScaledToBool(info); }
TConvertStatus TDataConverters::BCDToBCD(TConvertInfo& info) { return ScaledToBCD(info); }
TConvertStatus TDataConverters::BCDToFMTBCD(TConvertInfo& info) { return ScaledToFMTBCD(info); }
TConvertStatus TDataConverters::BCDToAStr(TConvertInfo& info) { return ScaledToAStr(info); }
TConvertStatus TDataConverters::BCDToExtAStr(TConvertInfo& info) { return ScaledToExtAStr(info); }
TConvertStatus TDataConverters::BCDToWStr(TConvertInfo& info) { return ScaledToWStr(info); }
TConvertStatus TDataConverters::BCDToExtWStr(TConvertInfo& info) { return ScaledToExtWStr(info); }
TConvertStatus TDataConverters::BCDToBytes(TConvertInfo& info) { return ScaledToBytes(info); }
TConvertStatus TDataConverters::BCDToVarBytes(TConvertInfo& info) { return ScaledToVarBytes(info); }
TConvertStatus TDataConverters::BCDToExtBytes(TConvertInfo& info) { return ScaledToExtBytes(info); }
TConvertStatus TDataConverters::BCDToExtVarBytes(TConvertInfo& info) { return ScaledToExtVarBytes(info); }
TConvertStatus TDataConverters::BCDToBlob(TConvertInfo& info) { return ScaledToBlob(info); }
TConvertStatus TDataConverters::BCDToVariant(TConvertInfo& info) { return ScaledToVariant(info); }

// ---- FMTBCD ----

TConvertStatus TDataConverters::FMTBCDToInt8(TConvertInfo& info) { return PackedToInteger<ShortInt>(info); }
TConvertStatus TDataConverters::FMTBCDToUInt8(TConvertInfo& info) { return PackedToInteger<Byte>(info); }
TConvertStatus TDataConverters::FMTBCDToInt16(TConvertInfo& info) { return PackedToInteger<SmallInt>(info); }
TConvertStatus TDataConverters::FMTBCDToUInt16(TConvertInfo& info) { return PackedToInteger<Word>(info); }
TConvertStatus TDataConverters::FMTBCDToInt32(TConvertInfo& info) { return PackedToInteger<Integer>(info); }
TConvertStatus TDataConverters::FMTBCDToUInt32(TConvertInfo& info) { return PackedToInteger<Cardinal>(info); }
TConvertStatus TDataConverters::FMTBCDToInt64(TConvertInfo& info) { return PackedToInteger<Int64>(info); }
// UInt64 selects the separate branch in PackedToInteger; the seven converters above share the
// Int64 path.
TConvertStatus TDataConverters::FMTBCDToUInt64(TConvertInfo& info) { return PackedToInteger<UInt64>(info); }
TConvertStatus TDataConverters::FMTBCDToSingle(TConvertInfo& info) { return PackedToFloating<Single>(info); }
TConvertStatus TDataConverters::FMTBCDToFloat(TConvertInfo& info) { return PackedToFloating<Double>(info); }
TConvertStatus TDataConverters::FMTBCDToExtended(TConvertInfo& info) { return PackedToFloating<Extended>(info); }
TConvertStatus TDataConverters::FMTBCDToBool(TConvertInfo& info) { return PackedToBool(info); }
TConvertStatus TDataConverters::FMTBCDToBCD(TConvertInfo& info) { return PackedToBCD(info); }
TConvertStatus TDataConverters::FMTBCDToFMTBCD(TConvertInfo& info) { return PackedToFMTBCD(info); }
TConvertStatus TDataConverters::FMTBCDToAStr(TConvertInfo& info) { return PackedToAStr(info); }
TConvertStatus TDataConverters::FMTBCDToExtAStr(TConvertInfo& info) { return PackedToExtAStr(info); }
TConvertStatus TDataConverters::FMTBCDToWStr(TConvertInfo& info) { return PackedToWStr(info); }
TConvertStatus TDataConverters::FMTBCDToExtWStr(TConvertInfo& info) { return PackedToExtWStr(info); }
TConvertStatus TDataConverters::FMTBCDToBytes(TConvertInfo& info) { return PackedToBytes(info); }
TConvertStatus TDataConverters::FMTBCDToVarBytes(TConvertInfo& info) { return PackedToVarBytes(info); }
TConvertStatus TDataConverters::FMTBCDToExtBytes(TConvertInfo& info) { return PackedToExtBytes(info); }
TConvertStatus TDataConverters::FMTBCDToExtVarBytes(TConvertInfo& info) { return PackedToExtVarBytes(info); }
TConvertStatus TDataConverters::FMTBCDToBlob(TConvertInfo& info) { return PackedToBlob(info); }
TConvertStatus TDataConverters::FMTBCDToVariant(TConvertInfo& info) { return PackedToVariant(info); }
