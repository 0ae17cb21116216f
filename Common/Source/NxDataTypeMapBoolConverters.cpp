// Converters from dtBoolean sources: 1 or 0, the texts "True" and "False", or a Boolean
// variant. Any non-zero source word is true.
#include "NxDataTypeMap.h"

#include "NxDataTypeMapSteps.h"
#include "PlExtended.h"

namespace {

using namespace nx_convert;

// Tests the word against zero, so 1 and FFFF hex are both true. The other converters here ask this
// function, but the text ones hand Source to InternalBoolToStr.
bool ReadBool(const TConvertInfo& info) { return Marshal::ReadUInt16(info.Source) != 0; }

template <class D> TConvertStatus ToNumber(TConvertInfo& info) {
  // D is spelled out because 1 and 0 are ints: a deduced type would write an int's 4 bytes over a
  // 1-byte or 2-byte destination.
  WriteValue<D>(info.Dest, ReadBool(info) ? 1 : 0);
  return csSuccess;
}

TConvertStatus ToExtended(TConvertInfo& info) {
  WriteExtended(info.Dest, ReadBool(info) ? 1 : 0);
  return csSuccess;
}

TConvertStatus ToBCD(TConvertInfo& info) {
  // A dtBCD counts ten-thousandths, so true is 10000 units, which reads as 1.0000. DestLen and
  // DestScale go along so that the helper can judge the fit.
  return TDataConverters::WriteUInt64AsBCD(ReadBool(info) ? 10000 : 0, info.Dest, info.DestLen, info.DestScale,
                                           info.IgnoreConvertErrors);
}

TConvertStatus ToFMTBCD(TConvertInfo& info) {
  // A single digit has no decimal separator, so the parse does not depend on the locale and no
  // format settings are passed.
  return TDataConverters::InternalBCDToFMTBCD(StrToBcd(ReadBool(info) ? u"1" : u"0"), info.Dest, info.DestLen,
                                              info.DestScale, info.IgnoreConvertErrors);
}

// A text that does not fit is reported as an overflowing value.
TConvertStatus ToText(TConvertInfo& info, TConvertStatus (*write)(TConvertInfo&, const String&)) {
  const TConvertStatus status = write(info, TDataConverters::InternalBoolToStr(info.Source));
  // The text False needs 5 characters. If a 3-character destination makes the writer report
  // csStringTruncated, the caller sees csValueOverflow, because a cut word is no longer a Boolean
  // text. Other statuses pass unchanged.
  return status == csStringTruncated ? csValueOverflow : status;
}

TConvertStatus ToAStr(TConvertInfo& info) { return ToText(info, WriteAStr); }
TConvertStatus ToExtAStr(TConvertInfo& info) { return ToText(info, WriteExtAStr); }
TConvertStatus ToWStr(TConvertInfo& info) { return ToText(info, WriteWStr); }
TConvertStatus ToExtWStr(TConvertInfo& info) { return ToText(info, WriteExtWStr); }

// The bytes of a 16-bit 1 or 0, not the stored word.
TConvertStatus ToBytes(TConvertInfo& info, TConvertStatus (*write)(TConvertInfo&, const void*, Integer)) {
  // A stored FFFF is written as 1, so equal truth values give equal bytes: 01 00 on a
  // little-endian machine.
  const Word value = ReadBool(info) ? 1 : 0;
  // The writer gets the address of a local, which is good for the length of this call, so it has
  // to copy the two bytes and not keep the pointer.
  return write(info, &value, sizeof(value));
}

// Shares its name with the function above; the number of arguments decides between them, and this
// form supplies the writer.
TConvertStatus ToBytes(TConvertInfo& info) { return ToBytes(info, WriteBytes); }
TConvertStatus ToVarBytes(TConvertInfo& info) { return ToBytes(info, WriteVarBytes); }
TConvertStatus ToExtBytes(TConvertInfo& info) { return ToBytes(info, WriteExtBytes); }
TConvertStatus ToExtVarBytes(TConvertInfo& info) { return ToBytes(info, WriteExtVarBytes); }
TConvertStatus ToBlob(TConvertInfo& info) { return ToBytes(info, WriteBlob); }

TConvertStatus ToVariant(TConvertInfo& info) {
  // Built from a bool, so the variant holds a Boolean and not the number 1.
  WriteVariant(info, Variant(ReadBool(info)));
  return csSuccess;
}

}  // namespace

TConvertStatus TDataConverters::BoolToInt8(TConvertInfo& info) { return ToNumber<ShortInt>(info); }
TConvertStatus TDataConverters::BoolToUInt8(TConvertInfo& info) { return ToNumber<Byte>(info); }
TConvertStatus TDataConverters::BoolToInt16(TConvertInfo& info) { return ToNumber<SmallInt>(info); }
TConvertStatus TDataConverters::BoolToUInt16(TConvertInfo& info) { return ToNumber<Word>(info); }
TConvertStatus TDataConverters::BoolToInt32(TConvertInfo& info) { return ToNumber<Integer>(info); }
TConvertStatus TDataConverters::BoolToUInt32(TConvertInfo& info) { return ToNumber<Cardinal>(info); }
TConvertStatus TDataConverters::BoolToInt64(TConvertInfo& info) { return ToNumber<Int64>(info); }
TConvertStatus TDataConverters::BoolToUInt64(TConvertInfo& info) { return ToNumber<UInt64>(info); }
// The floating types use the same template as the integers: the int 1 is converted to D and stored
// as 1.0.
TConvertStatus TDataConverters::BoolToSingle(TConvertInfo& info) { return ToNumber<Single>(info); }
TConvertStatus TDataConverters::BoolToFloat(TConvertInfo& info) { return ToNumber<Double>(info); }
TConvertStatus TDataConverters::BoolToExtended(TConvertInfo& info) { return ToExtended(info); }
TConvertStatus TDataConverters::BoolToBCD(TConvertInfo& info) { return ToBCD(info); }
TConvertStatus TDataConverters::BoolToFMTBCD(TConvertInfo& info) { return ToFMTBCD(info); }
TConvertStatus TDataConverters::BoolToAStr(TConvertInfo& info) { return ToAStr(info); }
TConvertStatus TDataConverters::BoolToExtAStr(TConvertInfo& info) { return ToExtAStr(info); }
TConvertStatus TDataConverters::BoolToWStr(TConvertInfo& info) { return ToWStr(info); }
TConvertStatus TDataConverters::BoolToExtWStr(TConvertInfo& info) { return ToExtWStr(info); }
TConvertStatus TDataConverters::BoolToBytes(TConvertInfo& info) { return ToBytes(info); }
TConvertStatus TDataConverters::BoolToVarBytes(TConvertInfo& info) { return ToVarBytes(info); }
TConvertStatus TDataConverters::BoolToExtBytes(TConvertInfo& info) { return ToExtBytes(info); }
TConvertStatus TDataConverters::BoolToExtVarBytes(TConvertInfo& info) { return ToExtVarBytes(info); }
TConvertStatus TDataConverters::BoolToBlob(TConvertInfo& info) { return ToBlob(info); }
TConvertStatus TDataConverters::BoolToVariant(TConvertInfo& info) { return ToVariant(info); }
