// Steps that the value converters of every source family share: reading and writing a value at
// an address, narrowing an integer into a destination type, and writing a formed text, the raw
// bytes of a value or a variant into the destination of a TConvertInfo.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"

namespace nx_convert {

template <class T> T ReadValue(const void* source) {
  T value;
  std::memcpy(&value, source, sizeof(value));
  return value;
}

template <class T> void WriteValue(void* dest, T value) { std::memcpy(dest, &value, sizeof(value)); }

// A float truncated toward zero into 64 bits, compared with the bounds in extended precision.
// Outside them (NaN included) csValueOutOfRange and 0; a dropped fraction gives
// csFractionTruncated.
inline TConvertStatus TruncateToInt64(Extended x, Int64& value) {
  constexpr Extended kBound = 0x1p63L;  // the first value above the Int64 range
  if (std::isnan(x) || x < -kBound || x >= kBound) {
    value = 0;
    return csValueOutOfRange;
  }
  const Extended whole = std::trunc(x);
  value = static_cast<Int64>(whole);
  return whole == x ? csSuccess : csFractionTruncated;
}

inline TConvertStatus TruncateToUInt64(Extended x, UInt64& value) {
  constexpr Extended kBound = 0x1p64L;  // the first value above the UInt64 range
  if (std::isnan(x) || x < 0 || x >= kBound) {
    value = 0;
    return csValueOutOfRange;
  }
  const Extended whole = std::trunc(x);
  value = static_cast<UInt64>(whole);
  return whole == x ? csSuccess : csFractionTruncated;
}

// Writes `value` into an integer of type D at `dest`. Outside D's range csValueOutOfRange:
// nothing written, or with errors ignored D's minimum below the range and its maximum above it.
template <class D, class S> TConvertStatus NarrowInteger(S value, void* dest, bool ignoreConvertErrors) {
  D result;
  TConvertStatus status = csSuccess;
  if (std::cmp_less(value, std::numeric_limits<D>::min())) {
    status = csValueOutOfRange;
    result = std::numeric_limits<D>::min();
  } else if (std::cmp_greater(value, std::numeric_limits<D>::max())) {
    status = csValueOutOfRange;
    result = std::numeric_limits<D>::max();
  } else {
    result = static_cast<D>(value);
  }
  if (status != csSuccess && !ignoreConvertErrors) return status;
  WriteValue(dest, result);
  return status;
}

template <class D, class S> TConvertStatus NarrowInteger(S value, TConvertInfo& info) {
  return NarrowInteger<D>(value, info.Dest, info.IgnoreConvertErrors);
}

// The dtBoolean word: all bits set for true.
inline void WriteBool(TConvertInfo& info, bool value) { WriteValue<Word>(info.Dest, value ? 0xFFFF : 0); }

// ---- Text across widths ----
// The default 8-bit code page is UTF-8, in which text of ASCII units (all below 0x80) has the
// same units as its UTF-16 form; such text crosses widths unit by unit, without a decoder.

// Eight bytes at a time, then the rest.
inline bool IsAsciiText(const void* text, Integer count) {
  const auto* bytes = static_cast<const Byte*>(text);
  UInt64 any = 0;
  Integer i = 0;
  for (; i + 8 <= count; i += 8) any |= ReadValue<UInt64>(bytes + i);
  for (; i < count; ++i) any |= bytes[i];
  return (any & 0x8080808080808080) == 0;
}

// `count` UTF-16 units, read unaligned four at a time.
inline bool IsAsciiWideText(const void* text, Integer count) {
  const auto* bytes = static_cast<const Byte*>(text);
  UInt64 any = 0;
  Integer i = 0;
  for (; i + 4 <= count; i += 4) any |= ReadValue<UInt64>(bytes + i * 2);
  for (; i < count; ++i) any |= ReadValue<Char>(bytes + i * 2);
  return (any & 0xFF80FF80FF80FF80) == 0;
}

// The first `count` bytes of 8-bit text as UTF-16; none (or no text) gives the empty text.
inline String WideText(const void* text, Integer count) {
  if (!text || count <= 0) return String();
  const auto* bytes = static_cast<const Byte*>(text);
  if (!IsAsciiText(bytes, count)) return String(std::string_view(static_cast<const char*>(text), count));
  String wide(count, u'\0');
  for (Integer i = 0; i < count; ++i) wide[i] = bytes[i];
  return wide;
}

// The first `count` UTF-16 units of a text, read unaligned, as 8-bit text.
inline std::string AnsiText(const void* text, Integer count) {
  if (!text || count <= 0) return std::string();
  if (!IsAsciiWideText(text, count)) return TDataConverters::InternalReadWStr(text, count).ToUtf8();
  const auto* bytes = static_cast<const Byte*>(text);
  std::string ansi(count, '\0');
  for (Integer i = 0; i < count; ++i) ansi[i] = static_cast<char>(ReadValue<Char>(bytes + i * 2));
  return ansi;
}

// ASCII text of one width written into text storage of the other (`ext`: the slot's string-heap
// buffer), each unit widened or narrowed on its way, with the rule and results of the text
// writers (InternalWritePWChar, InternalWritePAChar and their Ext forms). `textLen` is not
// negative.
TConvertStatus WriteWidenedAscii(bool ext, TStringHeap* stringHeap, const void* text, Integer textOffset,
                                 Integer& textLen, void* dest, Integer destOffset, Integer& destLen,
                                 bool ignoreConvertErrors);
TConvertStatus WriteNarrowedAscii(bool ext, TStringHeap* stringHeap, const void* text, Integer textOffset,
                                  Integer& textLen, void* dest, Integer destOffset, Integer& destLen,
                                  bool ignoreConvertErrors);

// How many of the first `room` units of `text` make whole characters.
inline Integer WholeCharacters(std::string_view text, Integer room) {
  while (room > 0 && (static_cast<Byte>(text[room]) & 0xC0) == 0x80) --room;  // inside a UTF-8 sequence
  return room;
}

inline Integer WholeCharacters(std::u16string_view text, Integer room) {
  const auto isHigh = [](Char c) { return c >= 0xD800 && c <= 0xDBFF; };
  const auto isLow = [](Char c) { return c >= 0xDC00 && c <= 0xDFFF; };
  return room > 0 && isLow(text[room]) && isHigh(text[room - 1]) ? room - 1 : room;
}

// A converted or formed text into a text or memo writer that stores it from its unit `offset`
// (`limited`: the room bounds it). Every converter that changes the width of a text writes it
// through here. When errors are ignored and the text is cut, the cut moves back to the start of
// the character it would split; the status stays csStringTruncated and SourceLen the length
// after `offset`.
template <class C, class TWrite>
TConvertStatus WriteConverted(TConvertInfo& info, std::basic_string_view<C> text, Integer offset, bool limited,
                              TWrite write) {
  const Integer rest = static_cast<Integer>(text.length()) - offset;
  const Integer room = info.DestLen - info.DestOffset;
  if (!info.IgnoreConvertErrors || !limited || offset < 0 || room < 0 || room >= rest) {
    return write(text);
  }
  const Integer count = WholeCharacters(text.substr(offset), room);
  write(text.substr(0, offset + count));
  info.SourceLen = rest;
  return csStringTruncated;
}

// SourceLen units of `text` from its unit `offset` into the text destination of that width
// (`ext`: the slot's string-heap buffer), with the rule and results of the text writers.
inline TConvertStatus WriteTextFrom(TConvertInfo& info, bool ext, const char* text, Integer offset) {
  return ext ? TDataConverters::InternalWriteExtPAChar(info.StringHeap, text, offset, info.SourceLen, info.Dest,
                                                       info.DestOffset, info.DestLen, info.IgnoreConvertErrors)
             : TDataConverters::InternalWritePAChar(text, offset, info.SourceLen, info.Dest, info.DestOffset,
                                                    info.DestLen, info.IgnoreConvertErrors);
}

inline TConvertStatus WriteTextFrom(TConvertInfo& info, bool ext, const Char* text, Integer offset) {
  return ext ? TDataConverters::InternalWriteExtPWChar(info.StringHeap, text, offset, info.SourceLen, info.Dest,
                                                       info.DestOffset, info.DestLen, info.IgnoreConvertErrors)
             : TDataConverters::InternalWritePWChar(text, offset, info.SourceLen, info.Dest, info.DestOffset,
                                                    info.DestLen, info.IgnoreConvertErrors);
}

// A converted or formed text into the text destination of its width from its unit `offset`
// (SourceLen := its length, which the writer leaves as the length after `offset`), cut to the
// room by the rule of WriteConverted.
template <class C>
TConvertStatus WriteConvertedText(TConvertInfo& info, std::basic_string_view<C> text, bool ext, Integer offset) {
  return WriteConverted(info, text, offset, true, [&info, ext, offset](std::basic_string_view<C> part) {
    info.SourceLen = static_cast<Integer>(part.length());
    return WriteTextFrom(info, ext, part.data(), offset);
  });
}

// A formed text into the 8-bit text destinations from its unit `offset` of the 8-bit text. ASCII
// text keeps its units, so it is narrowed straight into the destination.
inline TConvertStatus WriteAnsiText(TConvertInfo& info, const String& value, bool ext, Integer offset = 0) {
  info.SourceLen = static_cast<Integer>(value.length());
  if (IsAsciiWideText(value.data(), info.SourceLen)) {
    return WriteNarrowedAscii(ext, info.StringHeap, value.data(), offset, info.SourceLen, info.Dest,
                              info.DestOffset, info.DestLen, info.IgnoreConvertErrors);
  }
  const std::string text = value.ToUtf8();
  return WriteConvertedText(info, std::string_view(text), ext, offset);
}

inline TConvertStatus WriteWideText(TConvertInfo& info, const String& value, bool ext, Integer offset = 0) {
  return WriteConvertedText(info, std::u16string_view(value), ext, offset);
}

inline TConvertStatus WriteAStr(TConvertInfo& info, const String& value) { return WriteAnsiText(info, value, false); }
inline TConvertStatus WriteExtAStr(TConvertInfo& info, const String& value) { return WriteAnsiText(info, value, true); }
inline TConvertStatus WriteWStr(TConvertInfo& info, const String& value) { return WriteWideText(info, value, false); }
inline TConvertStatus WriteExtWStr(TConvertInfo& info, const String& value) { return WriteWideText(info, value, true); }

// `size` bytes at `bytes` into the bytes destinations, DestLen the capacity (SourceLen := size).
inline TConvertStatus WriteBytes(TConvertInfo& info, const void* bytes, Integer size) {
  info.SourceLen = size;
  return TDataConverters::InternalExactCopyToBytes(bytes, size, info.Dest, info.DestLen, info.IgnoreConvertErrors);
}

inline TConvertStatus WriteVarBytes(TConvertInfo& info, const void* bytes, Integer size) {
  info.SourceLen = size;
  return TDataConverters::InternalExactCopyToVarBytes(bytes, size, info.Dest, info.DestLen,
                                                      info.IgnoreConvertErrors);
}

inline TConvertStatus WriteExtBytes(TConvertInfo& info, const void* bytes, Integer size) {
  info.SourceLen = size;
  return TDataConverters::InternalExactCopyToExtBytes(info.StringHeap, bytes, size, info.Dest, info.DestLen,
                                                      info.IgnoreConvertErrors);
}

inline TConvertStatus WriteExtVarBytes(TConvertInfo& info, const void* bytes, Integer size) {
  info.SourceLen = size;
  return TDataConverters::InternalExactCopyToExtVarBytes(info.StringHeap, bytes, size, info.Dest, info.DestLen,
                                                         info.IgnoreConvertErrors);
}

inline TConvertStatus WriteBlob(TConvertInfo& info, const void* bytes, Integer size) {
  info.SourceLen = size;
  return TDataConverters::InternalExactCopyToBlob(bytes, size, info.Dest, info.DestLen, info.IgnoreConvertErrors);
}

// Replaces FValue of the TVariantObject in the destination slot.
inline void WriteVariant(TConvertInfo& info, const Variant& value) {
  static_cast<TVariantObject*>(Marshal::ReadIntPtr(info.Dest))->SetValue(value);
}

}  // namespace nx_convert
