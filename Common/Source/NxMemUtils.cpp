/*
 * Trims and copies text buffers, converts bytes to and from hexadecimal, compares variants,
 * encodes dates and forwards to the compression hooks. The 8-bit and UTF-16 forms of the trimming
 * and hexadecimal functions are thin wrappers around shared templates, which read characters
 * through CharAt so that UTF-16 buffers may be unaligned. Hexadecimal decoding follows one table;
 * with SSE2, whole blocks are decoded by equivalent arithmetic and the scalar loop finishes the
 * rest. The two hook pointers are the only mutable state, and they must be assigned before
 * anything is compressed or uncompressed.
 */
#include "NxMemUtils.h"

#include <array>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "KyConsts.h"
#include "NxCLRClasses.h"
#include "PlCollation.h"
#include "PlExceptions.h"
#include "PlStrUtils.h"
#include "PlVarArrays.h"

TCompressProc CompressProc = nullptr;
TUncompressProc UncompressProc = nullptr;

namespace {

constexpr char kHexDigitsA[] = "0123456789ABCDEF";
constexpr char16_t kHexDigitsW[] = u"0123456789ABCDEF";
constexpr char16_t kFirstHexChar = u'0';
constexpr char16_t kLastHexChar = u'f';

// The value of each 8-bit character: 0..15 for the digits of either case, 0 for the others from
// "0" to "f" (":", "G"), kHexStop for those outside that range, which end a conversion.
constexpr Byte kHexStop = 0xFF;
// The table is built at compile time, and the order matters: the first loop marks the whole range
// "0" to "f" as 0, then the digit loops overwrite their own entries. So "A" and "a" both give 10,
// ":" stays 0 and a blank is a stop.
constexpr auto kHexValues = [] {
  std::array<Byte, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c)
    table[c] = c >= kFirstHexChar && c <= kLastHexChar ? Byte(0) : kHexStop;
  for (char16_t c = u'0'; c <= u'9'; ++c) table[c] = static_cast<Byte>(c - u'0');
  for (char16_t c = u'A'; c <= u'F'; ++c) table[c] = static_cast<Byte>(c - u'A' + 10);
  for (char16_t c = u'a'; c <= u'f'; ++c) table[c] = static_cast<Byte>(c - u'a' + 10);
  return table;
}();

constexpr TVarType kByteArray = varArray | varByte;

// Copying the unit with memcpy works at odd addresses, where dereferencing the pointer directly
// would not be valid.
WideChar UnitAt(const WideChar* s, Integer i) {
  WideChar c;
  std::memcpy(&c, s + i, sizeof c);
  return c;
}

void PutUnit(WideChar* s, Integer i, WideChar c) { std::memcpy(s + i, &c, sizeof c); }

template <class C> C CharAt(const C* s, Integer i) {
  if constexpr (sizeof(C) == 1) {
    return s[i];
  } else {
    return UnitAt(s, i);
  }
}

// Only blanks and zeros are trimmed; a tab or a line break is kept.
template <class C> bool IsTrimmed(C c) { return c == 0 || c == C(' '); }

// Length of the buffer without its trailing blanks and zeros.
template <class C> Integer KeptLength(const C* buffer, Integer length) {
  while (length > 0 && IsTrimmed(CharAt(buffer, length - 1))) --length;
  // Only the trailing run goes, so a zero between other characters stays: "a", zero, "b", blank
  // has length 4 and keeps 3. A length of 0 comes back unchanged.
  return length;
}

// The caller provides room for 2 * count characters and at least count bytes in bin. The byte 0x3F
// becomes "3F".
template <class C> void BinToHex(const TBytes& bin, C* text, Integer count, const C* digits) {
  for (Integer i = 0; i < count; ++i) {
    const C pair[2] = {digits[bin[i] >> 4], digits[bin[i] & 0x0F]};
    std::memcpy(text + 2 * i, pair, sizeof pair);
  }
}

// A character's entry in kHexValues (a UTF-16 unit above 255 ends a conversion too).
template <class C> Byte HexValue(C c) {
  // A plain char may be signed, so 0xE9 could arrive as -23; the unsigned form makes it index 233
  // and not a negative one.
  const auto code = static_cast<std::make_unsigned_t<C>>(c);
  if constexpr (sizeof(C) == 1) {
    return kHexValues[code];
  } else {
    return code < kHexValues.size() ? kHexValues[code] : kHexStop;
  }
}

// Each output byte lands at or before the characters it came from, which are already read, so
// decoding in place works.
template <class C> Integer HexToBin(const C* text, void* dest, Integer count) {
  auto* out = static_cast<Byte*>(dest);
  Integer written = 0;
  for (; written < count; ++written) {
    const Byte high = HexValue(CharAt(text, 2 * written));
    // The high digit is tested before the low one is read, so a terminator in that place stops the
    // loop without reading past it.
    if (high == kHexStop) break;
    const Byte low = HexValue(CharAt(text, 2 * written + 1));
    // A byte is written only for a full pair: "4A5" with its terminator gives the single byte 0x4A
    // and a result of 1.
    if (low == kHexStop) break;
    out[written] = static_cast<Byte>(high << 4 | low);
  }
  return written;
}

#if defined(__SSE2__)
// Sixteen 8-bit characters to 8 bytes at `out`, as HexToBin reads them; false, with nothing
// written, when one of them ends the conversion.
inline bool HexBlock(__m128i chars, Byte* out) {
  // The subtraction wraps for characters below "0": "/" becomes 255. One unsigned upper limit then
  // covers both ends of the range.
  const __m128i x = _mm_sub_epi8(chars, _mm_set1_epi8(char(kFirstHexChar)));
  // SSE2 has no unsigned "less or equal" for bytes; a byte is within the limit exactly when its
  // minimum with the limit is itself. The limit is 54, the distance from "0" to "f".
  const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(char(kLastHexChar - kFirstHexChar))), x);
  // The mask has one bit per character, so anything but 0xFFFF means that at least one is out of
  // range.
  if (_mm_movemask_epi8(inRange) != 0xFFFF) return false;
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(9)), x);
  // "A".."F" and "a".."f" (and only they) land on 0..5 once lower-cased.
  const __m128i l = _mm_sub_epi8(_mm_or_si128(chars, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
  // Characters in range that are neither digit nor letter are masked out of both halves and count
  // as 0, the same as their entries in kHexValues.
  const __m128i value =
      _mm_or_si128(_mm_and_si128(digit, x), _mm_and_si128(letter, _mm_add_epi8(l, _mm_set1_epi8(10))));
  // Each 16-bit lane holds a pair: the high digit in its first byte, the low one in its second.
  const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4),
                                     _mm_srli_epi16(value, 8));
  // For "4A" the lane holds the values 4 and 10, which combine to 0x40 | 0x0A = 0x4A. Every lane
  // is at most 255, so packing loses nothing, and only the low 8 bytes are stored.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
  return true;
}

inline __m128i Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
#endif

template <class C> Integer HexTextToBin(const C* text, Integer chars, void* dest) {
  auto* out = static_cast<Byte*>(dest);
  // An odd last character has no partner and is ignored: "ABC" gives one byte.
  const Integer count = chars / 2;
  Integer written = 0;
#if defined(__SSE2__)
  // Each round turns 16 characters into 8 bytes. For 40 characters count is 20, so two rounds give
  // 16 bytes and HexToBin does the last 4.
  for (; written + 8 <= count; written += 8) {
    const C* p = text + 2 * written;
    __m128i block;
    if constexpr (sizeof(C) == 1) {
      block = Load16(p);
    } else {
      // Units above 255 saturate to 0 or 255, both of which end the conversion.
      block = _mm_packus_epi16(Load16(p), Load16(p + 8));
    }
    // A refused block has written nothing. HexToBin starts over at its first character and still
    // converts the pairs before the one that ends the text.
    if (!HexBlock(block, out + written)) break;
  }
#endif
  return written + HexToBin(text + 2 * written, out + written, count - written);
}

// Null and unassigned variants are not strings, so they do not count as empty here.
bool IsEmptyString(const Variant& v) { return VarIsStr(v) && v.AsString().empty(); }

bool ByteArraysEqual(const Variant& a, const Variant& b) {
  const TVarArray* x = a.ArrayData();
  const TVarArray* y = b.ArrayData();
  // Arrays without data equal each other and nothing else, and the pointers are not used beyond
  // this point unless both are set.
  if (!x || !y) return !x && !y;
  if (x->ElementCount() != y->ElementCount()) return false;
  // The element count serves as the byte count because VarEqual calls this only for two byte
  // arrays.
  return x->ElementCount() == 0 ||
         std::memcmp(x->Data(), y->Data(), static_cast<std::size_t>(x->ElementCount())) == 0;
}

}  // namespace

// Raw memory

void CopyBufferAnsi(const AnsiString& source, void* dest, Integer count) { CopyBuffer(source.data(), dest, count); }

// The count is in bytes, so three UTF-16 characters need a count of 6.
void CopyBufferUni(const String& source, void* dest, Integer count) { CopyBuffer(source.data(), dest, count); }

void FillChar(void* dest, Integer count, Byte value) {
  if (count > 0) std::memset(dest, value, static_cast<std::size_t>(count));
}

bool CompareGuid(const TGUID& a, const TGUID& b) { return std::memcmp(&a, &b, sizeof(TGUID)) == 0; }

TBytes DynArrayCreate(const Byte* p, Integer n) { return TBytes(p, p + n + 1); }

TBytes DynArrayCreate(const AnsiChar* p, Integer n) {
  return Encoding::Default()->GetBytes(AnsiString(std::string_view(p, strnlen(p, static_cast<std::size_t>(n + 1)))));
}

// The destination is not resized: it must already hold destOffset + count bytes. Source and
// destination may be the same array, since CopyBuffer allows overlap.
void ArrayCopy(const TBytes& source, Integer sourceOffset, TBytes& dest, Integer destOffset, Integer count) {
  CopyBuffer(source.data() + sourceOffset, dest.data() + destOffset, count);
}

TBytes AllocValueBuffer(Integer size) { return TBytes(static_cast<std::size_t>(size)); }

// Zero-terminated text buffers

Integer StrLenW(const WideChar* s) {
  if (!s) return 0;
  Integer n = 0;
  while (UnitAt(s, n) != 0) ++n;
  return n;
}

WideChar* StrCopyW(WideChar* dest, const WideChar* source) {
  // The extra unit carries the terminator along, and memmove allows the two buffers to overlap.
  std::memmove(dest, source, (static_cast<std::size_t>(StrLenW(source)) + 1) * sizeof(WideChar));
  return dest;
}

void StrLCopyW(WideChar* dest, const WideChar* source, Integer maxCount) {
  Integer n = 0;
  // The limit is tested before the unit is read, so a source of maxCount units needs no
  // terminator. With a maxCount of 0 only the closing zero is written.
  for (WideChar c; n < maxCount && (c = UnitAt(source, n)) != 0; ++n) PutUnit(dest, n, c);
  PutUnit(dest, n, 0);
}

Integer StrTrim(AnsiChar* buffer, Integer length) {
  length = KeptLength(buffer, length);
  buffer[length] = 0;
  return length;
}

Integer StrKeptLength(const AnsiChar* buffer, Integer length) { return KeptLength(buffer, length); }

Integer StrTrimW(WideChar* buffer, Integer length) {
  length = KeptLength(buffer, length);
  PutUnit(buffer, length, 0);
  return length;
}

AnsiString StrTrimmed(const AnsiChar* buffer, Integer length) {
  if (length == -1) length = static_cast<Integer>(std::strlen(buffer));
  return AnsiString(std::string_view(buffer, static_cast<std::size_t>(KeptLength(buffer, length))));
}

String StrTrimmedW(const WideChar* buffer, Integer length) {
  if (length == -1) length = StrLenW(buffer);
  // The string is sized to the kept length first and then filled bytewise, so the buffer may be
  // unaligned.
  String s(static_cast<std::size_t>(KeptLength(buffer, length)), u'\0');
  if (!s.empty()) std::memcpy(s.data(), buffer, s.size() * sizeof(WideChar));
  return s;
}

// Comparisons

Integer AnsiStrLCompWS(const String& a, const String& b, Integer maxCount) {
  // Copy counts from 1. Both texts are cut before comparing, so "abcX" and "abcY" are equal for a
  // maxCount of 3.
  return AnsiCompareStr(Copy(a, 1, maxCount), Copy(b, 1, maxCount));
}

Integer AnsiStrLICompWS(const String& a, const String& b, Integer maxCount) {
  return AnsiCompareText(Copy(a, 1, maxCount), Copy(b, 1, maxCount));
}

Integer AnsiStrCompWS(const String& a, const String& b) { return WideCompareStr(a, b); }
Integer AnsiStrICompWS(const String& a, const String& b) { return WideCompareText(a, b); }
Integer AnsiStrCompS(const AnsiChar* a, const AnsiChar* b) { return AnsiStrComp(a, b); }
Integer AnsiStrICompS(const AnsiChar* a, const AnsiChar* b) { return AnsiStrIComp(a, b); }

Integer AnsiCompareStrS(const AnsiString& a, const AnsiString& b) {
  return AnsiCompareStr(AnsiToUnicode(a), AnsiToUnicode(b));
}

Integer AnsiCompareTextS(const AnsiString& a, const AnsiString& b) {
  return AnsiCompareText(AnsiToUnicode(a), AnsiToUnicode(b));
}

// Hexadecimal text

void BinToHexA(const TBytes& bin, AnsiChar* text, Integer count) { BinToHex(bin, text, count, kHexDigitsA); }
void BinToHexW(const TBytes& bin, WideChar* text, Integer count) { BinToHex(bin, text, count, kHexDigitsW); }
Integer HexToBinA(const AnsiChar* text, void* dest, Integer count) { return HexToBin(text, dest, count); }
Integer HexToBinW(const WideChar* text, void* dest, Integer count) { return HexToBin(text, dest, count); }
Integer HexTextToBinA(const AnsiChar* text, Integer chars, void* dest) { return HexTextToBin(text, chars, dest); }
Integer HexTextToBinW(const WideChar* text, Integer chars, void* dest) { return HexTextToBin(text, chars, dest); }

// Byte order

Word Reverse2(Word value) { return static_cast<Word>((value >> 8) | (value << 8)); }
// Swaps all four bytes: 0x11223344 becomes 0x44332211.
Cardinal Reverse4(Cardinal value) { return __builtin_bswap32(value); }
// The swap works on the unsigned bit pattern; the sign bit is moved like any other.
Int64 Reverse8(Int64 value) { return static_cast<Int64>(__builtin_bswap64(static_cast<UInt64>(value))); }

// Variants

bool VarEqual(const Variant& a, const Variant& b) {
  const TVarType ta = a.VType(), tb = b.VType();
  // Handled first so that OLE strings compare as exact UTF-16 text and never reach the general
  // comparison at the end.
  if ((ta == varOleStr && (tb == varOleStr || tb == varString)) || (tb == varOleStr && ta == varString)) {
    return a.AsString() == b.AsString();
  }
  // The order of these tests matters: Null is settled before empty strings, so Null against an
  // empty string is False.
  if (ta == varNull || tb == varNull) return ta == tb;
  if (IsEmptyString(a)) return IsEmptyString(b);
  // An empty string against a number ends here as False, without the general comparison having to
  // convert the text.
  if (IsEmptyString(b)) return false;
  if (ta == kByteArray || tb == kByteArray) return ta == tb && ByteArraysEqual(a, b);
  return a == b;
}

// Dates

bool TryEncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec, TDateTime& value) {
  TDateTime date, time;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, min, sec, msec, time)) return false;
  // In a negative TDateTime the fraction still counts forward within the day, so its size is added
  // away from zero: day -1 at 6:00 is -1 - 0.25 = -1.25, where adding would give -0.75.
  value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime EncodeDateTime(Word year, Word month, Word day, Word hour, Word min, Word sec, Word msec) {
  TDateTime value;
  if (!TryEncodeDateTime(year, month, day, hour, min, sec, msec, value)) {
    throw EConvertError(SDateEncodeError);
  }
  return value;
}

// Compression

void CheckZLib() {
  // When both hooks are missing, the compressor is the one reported.
  if (!CompressProc) throw Exception(SCompressorNotLinked);
  if (!UncompressProc) throw Exception(SUncompressorNotLinked);
}

void DoCompress(Pointer dest, Integer* destLen, const void* source, Integer sourceLen) {
  // The hook is read once into a local, so the pointer that was tested is the one that is called.
  const TCompressProc hook = CompressProc;
  if (!hook) AssertionFailed("Compressor function is not linked", __FILE__, __LINE__);
  hook(dest, destLen, source, sourceLen);
}

void DoUncompress(Pointer dest, Integer* destLen, const void* source, Integer sourceLen) {
  const TUncompressProc hook = UncompressProc;
  if (!hook) AssertionFailed("Uncompressor function is not linked", __FILE__, __LINE__);
  hook(dest, destLen, source, sourceLen);
}
