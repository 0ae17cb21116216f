// Converters from the four text types (AStr, ExtAStr, WStr, ExtWStr) to every other internal
// data type.
#include "NxDataTypeMap.h"

#include <algorithm>
#include <string_view>

#include "NxDataTypeMapSteps.h"

namespace {

using TDC = TDataConverters;
using nx_convert::WriteConverted;

enum TTextKind : Byte { tkAStr, tkExtAStr, tkWStr, tkExtWStr };

template <TTextKind K> constexpr bool kWide = K == tkWStr || K == tkExtWStr;
template <TTextKind K> constexpr bool kExt = K == tkExtAStr || K == tkExtWStr;

// Stands in for the buffer of an Ext slot that holds none.
constexpr Char kNoText[1] = {0};

// The buffer that holds the text: the source itself, or the buffer its slot points at.
template <TTextKind K> const void* TextBuffer(const TConvertInfo& info) {
  if constexpr (kExt<K>) {
    return Marshal::ReadIntPtr(info.Source);
  } else {
    return info.Source;
  }
}

// The first SourceLen units of the text as UTF-16 or as 8-bit text.
template <TTextKind K> String ReadWide(const TConvertInfo& info) {
  if constexpr (kWide<K>) {
    return TDC::InternalReadWStr(TextBuffer<K>(info), info.SourceLen);
  } else {
    return nx_convert::WideText(TextBuffer<K>(info), info.SourceLen);
  }
}

template <TTextKind K> AnsiString ReadAnsi(const TConvertInfo& info) {
  if constexpr (kWide<K>) {
    return AnsiString(nx_convert::AnsiText(TextBuffer<K>(info), info.SourceLen));
  } else {
    return TDC::InternalReadAStr(TextBuffer<K>(info), info.SourceLen);
  }
}

// ---- Numbers, Booleans, dates ----

template <TTextKind K, TConvertStatus (*Parse)(const String&, void*, bool)>
TConvertStatus ToNumber(TConvertInfo& info) {
  return Parse(ReadWide<K>(info), info.Dest, info.IgnoreConvertErrors);
}

template <TTextKind K, TConvertStatus (*Parse)(const String&, void*, Integer, Integer, bool)>
TConvertStatus ToDecimal(TConvertInfo& info) {
  return Parse(ReadWide<K>(info), info.Dest, info.DestLen, info.DestScale, info.IgnoreConvertErrors);
}

template <TTextKind K, TConvertStatus (*Parse)(const String&, const String&, void*, bool)>
TConvertStatus ToDate(TConvertInfo& info) {
  return Parse(ReadWide<K>(info), info.Format, info.Dest, info.IgnoreConvertErrors);
}

// ---- Text ----

TConvertStatus WritePA(TConvertInfo& info, bool ext, const void* text) {
  return nx_convert::WriteTextFrom(info, ext, static_cast<const char*>(text), info.SourceOffset);
}

TConvertStatus WritePW(TConvertInfo& info, bool ext, const void* text) {
  return nx_convert::WriteTextFrom(info, ext, static_cast<const Char*>(text), info.SourceOffset);
}

// Text of the source's own width is written from its buffer (a negative SourceLen: up to the
// terminator); an Ext slot without a buffer gives the empty text.
template <TTextKind K> TConvertStatus WriteDirect(TConvertInfo& info, bool ext,
                                                  TConvertStatus (*write)(TConvertInfo&, bool, const void*)) {
  const void* text = TextBuffer<K>(info);
  if (text == nullptr) {
    text = kNoText;
    info.SourceLen = 0;
  }
  return write(info, ext, text);
}

// The text to convert: SourceLen units of its buffer, none when SourceLen is negative or there
// is no buffer (SourceLen := the units taken).
template <TTextKind K> const void* ConvertedText(TConvertInfo& info) {
  const void* text = TextBuffer<K>(info);
  info.SourceLen = text ? std::max(info.SourceLen, Integer{0}) : 0;
  return text ? text : kNoText;
}

// Text of the other width is converted first. ASCII text keeps its units, so it goes straight
// into the destination, where the cut rule needs no character boundaries.
template <TTextKind K, bool ExtDest> TConvertStatus ToAnsiText(TConvertInfo& info) {
  if constexpr (!kWide<K>) {
    return WriteDirect<K>(info, ExtDest, WritePA);
  } else {
    const void* buffer = ConvertedText<K>(info);
    if (nx_convert::IsAsciiWideText(buffer, info.SourceLen)) {
      return nx_convert::WriteNarrowedAscii(ExtDest, info.StringHeap, buffer, info.SourceOffset, info.SourceLen,
                                            info.Dest, info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
    }
    const std::string text = ReadWide<K>(info).ToUtf8();
    return nx_convert::WriteConvertedText(info, std::string_view(text), ExtDest, info.SourceOffset);
  }
}

template <TTextKind K, bool ExtDest> TConvertStatus ToWideText(TConvertInfo& info) {
  if constexpr (kWide<K>) {
    return WriteDirect<K>(info, ExtDest, WritePW);
  } else {
    const void* buffer = ConvertedText<K>(info);
    if (nx_convert::IsAsciiText(buffer, info.SourceLen)) {
      return nx_convert::WriteWidenedAscii(ExtDest, info.StringHeap, buffer, info.SourceOffset, info.SourceLen,
                                           info.Dest, info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
    }
    const String text = ReadWide<K>(info);
    return nx_convert::WriteConvertedText(info, std::u16string_view(text), ExtDest, info.SourceOffset);
  }
}

// ---- Memos and blobs ----

TConvertStatus WriteMemo(TConvertInfo& info, std::string_view text) {
  return TDC::InternalAStrToMemo(text, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen,
                                 info.IgnoreConvertErrors);
}

TConvertStatus WriteWideMemo(TConvertInfo& info, std::u16string_view text, bool markUnicode) {
  return TDC::InternalWStrToWideMemo(text, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset,
                                     info.DestLen, info.IgnoreConvertErrors, markUnicode);
}

template <TTextKind K> TConvertStatus ToMemo(TConvertInfo& info) {
  const AnsiString text = ReadAnsi<K>(info);
  if constexpr (!kWide<K>) {
    return WriteMemo(info, text);
  } else {
    return WriteConverted(info, std::string_view(text), info.SourceOffset, info.DestLen > 0,
                          [&info](std::string_view part) { return WriteMemo(info, part); });
  }
}

// A wide memo marks an empty blob as Unicode; a blob takes the UTF-16 bytes as they are.
template <TTextKind K, bool MarkUnicode> TConvertStatus ToWideMemo(TConvertInfo& info) {
  const String text = ReadWide<K>(info);
  if constexpr (kWide<K>) {
    return WriteWideMemo(info, text, MarkUnicode);
  } else {
    return WriteConverted(info, std::u16string_view(text), info.SourceOffset, info.DestLen > 0,
                          [&info](std::u16string_view part) { return WriteWideMemo(info, part, MarkUnicode); });
  }
}

// ---- Byte arrays ----

TConvertStatus CopyToBytes(TConvertInfo& info, const void* bytes) {
  return TDC::InternalCopyToBytes(bytes, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset, info.DestLen,
                                  info.IgnoreConvertErrors);
}

TConvertStatus CopyToVarBytes(TConvertInfo& info, const void* bytes) {
  return TDC::InternalCopyToVarBytes(bytes, info.SourceOffset, info.SourceLen, info.Dest, info.DestOffset,
                                     info.DestLen, info.IgnoreConvertErrors);
}

TConvertStatus CopyToExtBytes(TConvertInfo& info, const void* bytes) {
  return TDC::InternalCopyToExtBytes(info.StringHeap, bytes, info.SourceOffset, info.SourceLen, info.Dest,
                                     info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
}

TConvertStatus CopyToExtVarBytes(TConvertInfo& info, const void* bytes) {
  return TDC::InternalCopyToExtVarBytes(info.StringHeap, bytes, info.SourceOffset, info.SourceLen, info.Dest,
                                        info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
}

// The stored bytes of the text, unconverted and without a terminator (two a UTF-16 character);
// SourceLen becomes their count, none for a negative length or an Ext slot without a buffer.
template <TTextKind K, TConvertStatus (*Copy)(TConvertInfo&, const void*)> TConvertStatus ToBytes(TConvertInfo& info) {
  const void* bytes = TextBuffer<K>(info);
  const Integer units = bytes == nullptr ? 0 : std::max(info.SourceLen, Integer{0});
  info.SourceLen = kWide<K> ? units * 2 : units;
  return Copy(info, bytes == nullptr ? kNoText : bytes);
}

// ---- Variants and GUIDs ----

template <TTextKind K> TConvertStatus ToVariant(TConvertInfo& info) {
  if constexpr (kWide<K>) {
    nx_convert::WriteVariant(info, Variant(ReadWide<K>(info)));
  } else {
    nx_convert::WriteVariant(info, Variant(ReadAnsi<K>(info)));
  }
  return csSuccess;
}

template <TTextKind K> TConvertStatus ToGuid(TConvertInfo& info) {
  const String text = ReadWide<K>(info);
  info.SourceLen = static_cast<Integer>(text.length());
  return TDC::InternalStrToGuid(text, info.SourceLen, info.Dest, info.DestLen, info.IgnoreConvertErrors);
}

}  // namespace

// ---- AStr ----

TConvertStatus TDataConverters::AStrToInt8(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToInt8>(info);
}
TConvertStatus TDataConverters::AStrToUInt8(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToUInt8>(info);
}
TConvertStatus TDataConverters::AStrToInt16(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToInt16>(info);
}
TConvertStatus TDataConverters::AStrToUInt16(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToUInt16>(info);
}
TConvertStatus TDataConverters::AStrToInt32(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToInt32>(info);
}
TConvertStatus TDataConverters::AStrToUInt32(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToUInt32>(info);
}
TConvertStatus TDataConverters::AStrToInt64(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToInt64>(info);
}
TConvertStatus TDataConverters::AStrToUInt64(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToUInt64>(info);
}
TConvertStatus TDataConverters::AStrToSingle(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToSingle>(info);
}
TConvertStatus TDataConverters::AStrToFloat(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToFloat>(info);
}
TConvertStatus TDataConverters::AStrToExtended(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToExtended>(info);
}
TConvertStatus TDataConverters::AStrToBCD(TConvertInfo& info) {
  return ToDecimal<tkAStr, TDC::InternalStrToBCD>(info);
}
TConvertStatus TDataConverters::AStrToFMTBCD(TConvertInfo& info) {
  return ToDecimal<tkAStr, TDC::InternalStrToFMTBCD>(info);
}
TConvertStatus TDataConverters::AStrToBool(TConvertInfo& info) {
  return ToNumber<tkAStr, TDC::InternalStrToBool>(info);
}
TConvertStatus TDataConverters::AStrToDate(TConvertInfo& info) {
  return ToDate<tkAStr, TDC::InternalStrToDate>(info);
}
TConvertStatus TDataConverters::AStrToTime(TConvertInfo& info) {
  return ToDate<tkAStr, TDC::InternalStrToTime>(info);
}
TConvertStatus TDataConverters::AStrToDateTime(TConvertInfo& info) {
  return ToDate<tkAStr, TDC::InternalStrToDateTime>(info);
}
TConvertStatus TDataConverters::AStrToSQLTimeStamp(TConvertInfo& info) {
  return ToDate<tkAStr, TDC::InternalStrToSQLTimeStamp>(info);
}
TConvertStatus TDataConverters::AStrToSQLTimeStampOffset(TConvertInfo& info) {
  return ToDate<tkAStr, TDC::InternalStrToSQLTimeStampOffset>(info);
}
TConvertStatus TDataConverters::AStrToAStr(TConvertInfo& info) { return ToAnsiText<tkAStr, false>(info); }
TConvertStatus TDataConverters::AStrToExtAStr(TConvertInfo& info) { return ToAnsiText<tkAStr, true>(info); }
TConvertStatus TDataConverters::AStrToWStr(TConvertInfo& info) { return ToWideText<tkAStr, false>(info); }
TConvertStatus TDataConverters::AStrToExtWStr(TConvertInfo& info) { return ToWideText<tkAStr, true>(info); }
TConvertStatus TDataConverters::AStrToMemo(TConvertInfo& info) { return ToMemo<tkAStr>(info); }
TConvertStatus TDataConverters::AStrToWideMemo(TConvertInfo& info) { return ToWideMemo<tkAStr, true>(info); }
TConvertStatus TDataConverters::AStrToBytes(TConvertInfo& info) { return ToBytes<tkAStr, CopyToBytes>(info); }
TConvertStatus TDataConverters::AStrToVarBytes(TConvertInfo& info) { return ToBytes<tkAStr, CopyToVarBytes>(info); }
TConvertStatus TDataConverters::AStrToExtBytes(TConvertInfo& info) { return ToBytes<tkAStr, CopyToExtBytes>(info); }
TConvertStatus TDataConverters::AStrToExtVarBytes(TConvertInfo& info) {
  return ToBytes<tkAStr, CopyToExtVarBytes>(info);
}
TConvertStatus TDataConverters::AStrToVariant(TConvertInfo& info) { return ToVariant<tkAStr>(info); }
TConvertStatus TDataConverters::AStrToGuid(TConvertInfo& info) { return ToGuid<tkAStr>(info); }

// ---- ExtAStr ----

TConvertStatus TDataConverters::ExtAStrToInt8(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToInt8>(info);
}
TConvertStatus TDataConverters::ExtAStrToUInt8(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToUInt8>(info);
}
TConvertStatus TDataConverters::ExtAStrToInt16(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToInt16>(info);
}
TConvertStatus TDataConverters::ExtAStrToUInt16(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToUInt16>(info);
}
TConvertStatus TDataConverters::ExtAStrToInt32(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToInt32>(info);
}
TConvertStatus TDataConverters::ExtAStrToUInt32(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToUInt32>(info);
}
TConvertStatus TDataConverters::ExtAStrToInt64(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToInt64>(info);
}
TConvertStatus TDataConverters::ExtAStrToUInt64(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToUInt64>(info);
}
TConvertStatus TDataConverters::ExtAStrToSingle(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToSingle>(info);
}
TConvertStatus TDataConverters::ExtAStrToFloat(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToFloat>(info);
}
TConvertStatus TDataConverters::ExtAStrToExtended(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToExtended>(info);
}
TConvertStatus TDataConverters::ExtAStrToBCD(TConvertInfo& info) {
  return ToDecimal<tkExtAStr, TDC::InternalStrToBCD>(info);
}
TConvertStatus TDataConverters::ExtAStrToFMTBCD(TConvertInfo& info) {
  return ToDecimal<tkExtAStr, TDC::InternalStrToFMTBCD>(info);
}
TConvertStatus TDataConverters::ExtAStrToBool(TConvertInfo& info) {
  return ToNumber<tkExtAStr, TDC::InternalStrToBool>(info);
}
TConvertStatus TDataConverters::ExtAStrToDate(TConvertInfo& info) {
  return ToDate<tkExtAStr, TDC::InternalStrToDate>(info);
}
TConvertStatus TDataConverters::ExtAStrToTime(TConvertInfo& info) {
  return ToDate<tkExtAStr, TDC::InternalStrToTime>(info);
}
TConvertStatus TDataConverters::ExtAStrToDateTime(TConvertInfo& info) {
  return ToDate<tkExtAStr, TDC::InternalStrToDateTime>(info);
}
TConvertStatus TDataConverters::ExtAStrToSQLTimeStamp(TConvertInfo& info) {
  return ToDate<tkExtAStr, TDC::InternalStrToSQLTimeStamp>(info);
}
TConvertStatus TDataConverters::ExtAStrToSQLTimeStampOffset(TConvertInfo& info) {
  return ToDate<tkExtAStr, TDC::InternalStrToSQLTimeStampOffset>(info);
}
TConvertStatus TDataConverters::ExtAStrToAStr(TConvertInfo& info) { return ToAnsiText<tkExtAStr, false>(info); }
TConvertStatus TDataConverters::ExtAStrToExtAStr(TConvertInfo& info) { return ToAnsiText<tkExtAStr, true>(info); }
TConvertStatus TDataConverters::ExtAStrToWStr(TConvertInfo& info) { return ToWideText<tkExtAStr, false>(info); }
TConvertStatus TDataConverters::ExtAStrToExtWStr(TConvertInfo& info) { return ToWideText<tkExtAStr, true>(info); }
TConvertStatus TDataConverters::ExtAStrToMemo(TConvertInfo& info) { return ToMemo<tkExtAStr>(info); }
TConvertStatus TDataConverters::ExtAStrToWideMemo(TConvertInfo& info) { return ToWideMemo<tkExtAStr, true>(info); }
TConvertStatus TDataConverters::ExtAStrToBytes(TConvertInfo& info) { return ToBytes<tkExtAStr, CopyToBytes>(info); }
TConvertStatus TDataConverters::ExtAStrToVarBytes(TConvertInfo& info) {
  return ToBytes<tkExtAStr, CopyToVarBytes>(info);
}
TConvertStatus TDataConverters::ExtAStrToExtBytes(TConvertInfo& info) {
  return ToBytes<tkExtAStr, CopyToExtBytes>(info);
}
TConvertStatus TDataConverters::ExtAStrToExtVarBytes(TConvertInfo& info) {
  return ToBytes<tkExtAStr, CopyToExtVarBytes>(info);
}
TConvertStatus TDataConverters::ExtAStrToVariant(TConvertInfo& info) { return ToVariant<tkExtAStr>(info); }
TConvertStatus TDataConverters::ExtAStrToGuid(TConvertInfo& info) { return ToGuid<tkExtAStr>(info); }

// ---- WStr ----

TConvertStatus TDataConverters::WStrToInt8(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToInt8>(info);
}
TConvertStatus TDataConverters::WStrToUInt8(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToUInt8>(info);
}
TConvertStatus TDataConverters::WStrToInt16(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToInt16>(info);
}
TConvertStatus TDataConverters::WStrToUInt16(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToUInt16>(info);
}
TConvertStatus TDataConverters::WStrToInt32(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToInt32>(info);
}
TConvertStatus TDataConverters::WStrToUInt32(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToUInt32>(info);
}
TConvertStatus TDataConverters::WStrToInt64(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToInt64>(info);
}
TConvertStatus TDataConverters::WStrToUInt64(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToUInt64>(info);
}
TConvertStatus TDataConverters::WStrToSingle(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToSingle>(info);
}
TConvertStatus TDataConverters::WStrToFloat(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToFloat>(info);
}
TConvertStatus TDataConverters::WStrToExtended(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToExtended>(info);
}
TConvertStatus TDataConverters::WStrToBCD(TConvertInfo& info) {
  return ToDecimal<tkWStr, TDC::InternalStrToBCD>(info);
}
TConvertStatus TDataConverters::WStrToFMTBCD(TConvertInfo& info) {
  return ToDecimal<tkWStr, TDC::InternalStrToFMTBCD>(info);
}
TConvertStatus TDataConverters::WStrToBool(TConvertInfo& info) {
  return ToNumber<tkWStr, TDC::InternalStrToBool>(info);
}
TConvertStatus TDataConverters::WStrToDate(TConvertInfo& info) {
  return ToDate<tkWStr, TDC::InternalStrToDate>(info);
}
TConvertStatus TDataConverters::WStrToTime(TConvertInfo& info) {
  return ToDate<tkWStr, TDC::InternalStrToTime>(info);
}
TConvertStatus TDataConverters::WStrToDateTime(TConvertInfo& info) {
  return ToDate<tkWStr, TDC::InternalStrToDateTime>(info);
}
TConvertStatus TDataConverters::WStrToSQLTimeStamp(TConvertInfo& info) {
  return ToDate<tkWStr, TDC::InternalStrToSQLTimeStamp>(info);
}
TConvertStatus TDataConverters::WStrToSQLTimeStampOffset(TConvertInfo& info) {
  return ToDate<tkWStr, TDC::InternalStrToSQLTimeStampOffset>(info);
}
TConvertStatus TDataConverters::WStrToAStr(TConvertInfo& info) { return ToAnsiText<tkWStr, false>(info); }
TConvertStatus TDataConverters::WStrToExtAStr(TConvertInfo& info) { return ToAnsiText<tkWStr, true>(info); }
TConvertStatus TDataConverters::WStrToWStr(TConvertInfo& info) { return ToWideText<tkWStr, false>(info); }
TConvertStatus TDataConverters::WStrToExtWStr(TConvertInfo& info) { return ToWideText<tkWStr, true>(info); }
TConvertStatus TDataConverters::WStrToMemo(TConvertInfo& info) { return ToMemo<tkWStr>(info); }
TConvertStatus TDataConverters::WStrToWideMemo(TConvertInfo& info) { return ToWideMemo<tkWStr, true>(info); }
TConvertStatus TDataConverters::WStrToBytes(TConvertInfo& info) { return ToBytes<tkWStr, CopyToBytes>(info); }
TConvertStatus TDataConverters::WStrToVarBytes(TConvertInfo& info) { return ToBytes<tkWStr, CopyToVarBytes>(info); }
TConvertStatus TDataConverters::WStrToExtBytes(TConvertInfo& info) { return ToBytes<tkWStr, CopyToExtBytes>(info); }
TConvertStatus TDataConverters::WStrToExtVarBytes(TConvertInfo& info) {
  return ToBytes<tkWStr, CopyToExtVarBytes>(info);
}
TConvertStatus TDataConverters::WStrToVariant(TConvertInfo& info) { return ToVariant<tkWStr>(info); }
TConvertStatus TDataConverters::WStrToGuid(TConvertInfo& info) { return ToGuid<tkWStr>(info); }
TConvertStatus TDataConverters::WStrToBlob(TConvertInfo& info) { return ToWideMemo<tkWStr, false>(info); }

// ---- ExtWStr ----

TConvertStatus TDataConverters::ExtWStrToInt8(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToInt8>(info);
}
TConvertStatus TDataConverters::ExtWStrToUInt8(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToUInt8>(info);
}
TConvertStatus TDataConverters::ExtWStrToInt16(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToInt16>(info);
}
TConvertStatus TDataConverters::ExtWStrToUInt16(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToUInt16>(info);
}
TConvertStatus TDataConverters::ExtWStrToInt32(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToInt32>(info);
}
TConvertStatus TDataConverters::ExtWStrToUInt32(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToUInt32>(info);
}
TConvertStatus TDataConverters::ExtWStrToInt64(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToInt64>(info);
}
TConvertStatus TDataConverters::ExtWStrToUInt64(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToUInt64>(info);
}
TConvertStatus TDataConverters::ExtWStrToSingle(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToSingle>(info);
}
TConvertStatus TDataConverters::ExtWStrToFloat(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToFloat>(info);
}
TConvertStatus TDataConverters::ExtWStrToExtended(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToExtended>(info);
}
TConvertStatus TDataConverters::ExtWStrToBCD(TConvertInfo& info) {
  return ToDecimal<tkExtWStr, TDC::InternalStrToBCD>(info);
}
TConvertStatus TDataConverters::ExtWStrToFMTBCD(TConvertInfo& info) {
  return ToDecimal<tkExtWStr, TDC::InternalStrToFMTBCD>(info);
}
TConvertStatus TDataConverters::ExtWStrToBool(TConvertInfo& info) {
  return ToNumber<tkExtWStr, TDC::InternalStrToBool>(info);
}
TConvertStatus TDataConverters::ExtWStrToDate(TConvertInfo& info) {
  return ToDate<tkExtWStr, TDC::InternalStrToDate>(info);
}
TConvertStatus TDataConverters::ExtWStrToTime(TConvertInfo& info) {
  return ToDate<tkExtWStr, TDC::InternalStrToTime>(info);
}
TConvertStatus TDataConverters::ExtWStrToDateTime(TConvertInfo& info) {
  return ToDate<tkExtWStr, TDC::InternalStrToDateTime>(info);
}
TConvertStatus TDataConverters::ExtWStrToSQLTimeStamp(TConvertInfo& info) {
  return ToDate<tkExtWStr, TDC::InternalStrToSQLTimeStamp>(info);
}
TConvertStatus TDataConverters::ExtWStrToSQLTimeStampOffset(TConvertInfo& info) {
  return ToDate<tkExtWStr, TDC::InternalStrToSQLTimeStampOffset>(info);
}
TConvertStatus TDataConverters::ExtWStrToAStr(TConvertInfo& info) { return ToAnsiText<tkExtWStr, false>(info); }
TConvertStatus TDataConverters::ExtWStrToExtAStr(TConvertInfo& info) { return ToAnsiText<tkExtWStr, true>(info); }
TConvertStatus TDataConverters::ExtWStrToWStr(TConvertInfo& info) { return ToWideText<tkExtWStr, false>(info); }
TConvertStatus TDataConverters::ExtWStrToExtWStr(TConvertInfo& info) { return ToWideText<tkExtWStr, true>(info); }
TConvertStatus TDataConverters::ExtWStrToMemo(TConvertInfo& info) { return ToMemo<tkExtWStr>(info); }
TConvertStatus TDataConverters::ExtWStrToWideMemo(TConvertInfo& info) { return ToWideMemo<tkExtWStr, true>(info); }
TConvertStatus TDataConverters::ExtWStrToBytes(TConvertInfo& info) { return ToBytes<tkExtWStr, CopyToBytes>(info); }
TConvertStatus TDataConverters::ExtWStrToVarBytes(TConvertInfo& info) {
  return ToBytes<tkExtWStr, CopyToVarBytes>(info);
}
TConvertStatus TDataConverters::ExtWStrToExtBytes(TConvertInfo& info) {
  return ToBytes<tkExtWStr, CopyToExtBytes>(info);
}
TConvertStatus TDataConverters::ExtWStrToExtVarBytes(TConvertInfo& info) {
  return ToBytes<tkExtWStr, CopyToExtVarBytes>(info);
}
TConvertStatus TDataConverters::ExtWStrToVariant(TConvertInfo& info) { return ToVariant<tkExtWStr>(info); }
TConvertStatus TDataConverters::ExtWStrToGuid(TConvertInfo& info) { return ToGuid<tkExtWStr>(info); }
TConvertStatus TDataConverters::ExtWStrToBlob(TConvertInfo& info) { return ToWideMemo<tkExtWStr, false>(info); }
