// The character-set table and the conversions between the client's byte strings and UTF-16.
#include <cstdint>
#include <cstring>
#include <vector>

#include "MorCall.h"
#include "MorConsts.h"
#include "NxCLRClasses.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

const TCharsetMap CharSetMap[CharSetMapSize] = {
    {0, u"NONE", 1, 0, 0},
    {1, u"OCTETS", 1, 0, 0},
    {2, u"ASCII", 1, 20127, 20127},
    {3, u"UNICODE_FSS", 3, 65001, 65001},
    {4, u"UTF8", 4, 65001, 65001},
    {5, u"SJIS_0208", 2, 932, 20932},  // Shift-JIS: 20932 would read it as EUC-JP
    {6, u"EUCJ_0208", 2, 20932, 20932},
    {7, u"Unknown", 0, 0, 0},
    {8, u"Unknown", 0, 0, 65001},
    {9, u"DOS737", 1, 737, 737},
    {10, u"DOS437", 1, 437, 437},
    {11, u"DOS850", 1, 850, 850},
    {12, u"DOS865", 1, 865, 865},
    {13, u"DOS860", 1, 860, 860},
    {14, u"DOS863", 1, 863, 863},
    {15, u"DOS775", 1, 775, 775},
    {16, u"DOS858", 1, 858, 858},
    {17, u"DOS862", 1, 862, 862},
    {18, u"DOS864", 1, 864, 864},
    {19, u"NEXT", 1, 0, 0},
    {20, u"Unknown", 0, 0, 0},
    {21, u"ISO8859_1", 1, 28591, 28591},
    {22, u"ISO8859_2", 1, 28592, 28592},
    {23, u"ISO8859_3", 1, 28593, 28593},
    {24, u"Unknown", 0, 0, 0},
    {25, u"Unknown", 0, 0, 0},
    {26, u"Unknown", 0, 0, 0},
    {27, u"Unknown", 0, 0, 0},
    {28, u"Unknown", 0, 0, 0},
    {29, u"Unknown", 0, 0, 0},
    {30, u"Unknown", 0, 0, 0},
    {31, u"Unknown", 0, 0, 0},
    {32, u"Unknown", 0, 0, 0},
    {33, u"Unknown", 0, 0, 0},
    {34, u"ISO8859_4", 1, 28594, 28594},
    {35, u"ISO8859_5", 1, 28595, 28595},
    {36, u"ISO8859_6", 1, 28596, 28596},
    {37, u"ISO8859_7", 1, 0, 28597},  // the server's table is an older one than the platform's
    {38, u"ISO8859_8", 1, 0, 28598},  // (the server's older table)
    {39, u"ISO8859_9", 1, 28599, 28605},
    {40, u"ISO8859_13", 1, 28603, 28603},
    {41, u"Unknown", 0, 0, 0},
    {42, u"Unknown", 0, 0, 0},
    {43, u"Unknown", 0, 0, 0},
    {44, u"KSC_5601", 2, 949, 949},
    {45, u"DOS852", 1, 852, 852},
    {46, u"DOS857", 1, 857, 857},
    {47, u"DOS861", 1, 861, 861},
    {48, u"DOS866", 1, 866, 866},
    {49, u"DOS869", 1, 869, 869},
    {50, u"CYRL", 1, 1251, 1251},
    {51, u"WIN1250", 1, 1250, 1250},
    {52, u"WIN1251", 1, 1251, 1251},
    {53, u"WIN1252", 1, 1252, 1252},
    {54, u"WIN1253", 1, 1253, 1253},
    {55, u"WIN1254", 1, 1254, 1254},
    {56, u"BIG_5", 2, 950, 950},
    {57, u"GB_2312", 2, 936, 936},
    {58, u"WIN1255", 1, 1255, 20866},
    {59, u"WIN1256", 1, 1256, 65001},
    {60, u"WIN1257", 1, 1257, 1257},
    {61, u"Unknown", 0, 0, 0},
    {62, u"Unknown", 0, 0, 0},
    {63, u"KOI8R", 1, 20866, 20866},
    {64, u"KOI8U", 1, 0, 65001},  // the server's KOI8-U differs from the platform's
    {65, u"WIN1258", 1, 0, 1258},  // the platform composes characters in it
    {66, u"TIS620", 1, 0, 874},  // the server reads bytes the platform leaves undefined
    {67, u"GBK", 2, 936, 936},
    {68, u"CP943C", 2, 943, 943},
    {69, u"GB18030", 4, 54936, 54936},
    {70, u"BASE64 ", 1, 0, 0},
};

namespace {

bool IsTrailByte(Byte b) { return (b & 0xC0) == 0x80; }
bool IsHighSurrogate(Word unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The system's 8-bit code page (UTF-8 on this platform).
TBytes AnsiBytes(const String& s) { return Encoding::Default()->GetBytes(s); }
String AnsiText(const AnsiChar* p, std::size_t count) {
  return Encoding::Default()->GetString(TBytes(p, p + count));
}

// Copies the whole characters of `utf8` that fit into destSize bytes; the bytes copied.
Integer CopyWholeUtf8(const TBytes& utf8, Pointer dest, Integer destSize) {
  if (destSize <= 0) return 0;
  const std::size_t count = WholeUtf8Prefix(utf8.data(), utf8.size(), static_cast<std::size_t>(destSize));
  if (count > 0) std::memcpy(dest, utf8.data(), count);
  return static_cast<Integer>(count);
}

void WriteUnit(Pointer dest, Integer index, Word unit) {
  std::memcpy(static_cast<Byte*>(dest) + static_cast<std::size_t>(index) * 2, &unit, 2);
}
Word ReadUnit(const void* dest, Integer index) {
  Word unit;
  std::memcpy(&unit, static_cast<const Byte*>(dest) + static_cast<std::size_t>(index) * 2, 2);
  return unit;
}

// The six bits of the trail byte at `i`; fails `message` unless it is a trail byte.
Cardinal Trail(const Byte* source, Integer i, const char* message) {
  PL_ASSERT_MSG(IsTrailByte(source[i]), message);
  return source[i] & 0x3Fu;
}

}  // namespace

std::size_t WholeUtf8Prefix(const Byte* utf8, std::size_t length, std::size_t limit) {
  if (limit >= length) return length;
  // utf8[limit] starts the first character that is cut off, unless it continues one.
  while (limit > 0 && IsTrailByte(utf8[limit])) --limit;
  return limit;
}

bool CharSetIDToCodePage(Integer charsetID, Word& codePage, bool serverIsFirebird) {
  if (charsetID < 0 || charsetID >= CharSetMapSize) return false;
  const TCharsetMap& row = CharSetMap[charsetID];
  if (row.CharsetID != charsetID) return false;
  codePage = serverIsFirebird ? row.FBCodePage : row.IBCodePage;
  return true;
}

Encoding* ClientTextEncoding(Integer charsetID, bool serverIsFirebird) {
  // NONE and OCTETS carry bytes as they are.
  if (charsetID == 0 || charsetID == 1) return nullptr;
  Word codePage = 0;
  const bool known = CharSetIDToCodePage(charsetID, codePage, serverIsFirebird);
  if (known && codePage == CP_UTF8) return nullptr;
  const String name = known ? Trim(String(CharSetMap[charsetID].CharSetName)) : IntToStr(charsetID);
  if (!known || codePage == 0) throw Exception(Format(SCharsetNotConvertible, {name}));
  try {
    return Encoding::GetEncoding(codePage);
  } catch (const ENotSupportedException&) {
    throw Exception(Format(SCharsetNotConvertible, {name}));
  }
}

namespace {

// Whether every byte is 0x01-0x7F, eight bytes at a time.
bool IsAsciiText(const Byte* bytes, std::size_t count) {
  constexpr std::uint64_t kLow = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    // A high bit set, or a zero byte (whose borrow sets its high bit where the byte's is clear).
    if ((word & kHigh) != 0 || ((word - kLow) & ~word & kHigh) != 0) return false;
  }
  for (; i < count; ++i)
    if (bytes[i] == 0 || bytes[i] >= 0x80) return false;
  return true;
}

}  // namespace

bool ClientBytesAreUtf8(const Encoding* encoding, const Byte* bytes, std::size_t count) {
  return !encoding || (encoding->GetKeepsAscii() && IsAsciiText(bytes, count));
}

std::string ClientBytesToUtf8(const Encoding* encoding, const Byte* bytes, std::size_t count) {
  if (ClientBytesAreUtf8(encoding, bytes, count)) return std::string(reinterpret_cast<const char*>(bytes), count);
  return encoding->GetWideString(TBytes(bytes, bytes + count)).ToUtf8();
}

std::string Utf8ToClientBytes(const Encoding* encoding, std::string_view utf8) {
  if (!encoding) return std::string(utf8);
  const TBytes bytes = encoding->GetBytes(Utf8ToString(utf8));
  return std::string(bytes.begin(), bytes.end());
}

Integer Utf8ToWs(const Byte* source, Integer len, Pointer dest, Integer destSize, bool addTerminator) {
  PL_ASSERT_MSG(source != nullptr, "Utf8ToWs: Source is nil");
  PL_ASSERT_MSG(dest != nullptr, "Utf8ToWs: Destination is nil");
  const Integer room = destSize > 0 ? destSize / 2 : 0;  // whole units of the destination
  Integer units = 0;
  Integer i = 0;
  // On every turn bytes [0, i) are decoded into units [0, units), units <= room, and no
  // surrogate pair is split.
  while (i < len && source[i] != 0) {
    // A run of ASCII goes eight bytes at a time while it and its units fit.
    if (len - i >= 8 && room - units >= 8 && IsAsciiText(source + i, 8)) {
      for (Integer k = 0; k < 8; ++k) WriteUnit(dest, units + k, source[i + k]);
      units += 8;
      i += 8;
      continue;
    }
    const Byte lead = source[i];
    Cardinal code;
    Integer size;
    if (lead < 0x80) {
      code = lead;
      size = 1;
    } else if ((lead & 0x20) == 0) {
      size = 2;
      PL_ASSERT_MSG(i + size <= len, "Utf8ToWs: Incomplete multibyte char");
      code = ((lead & 0x3Fu) << 6) | (source[i + 1] & 0x3Fu);
    } else if ((lead & 0x10) == 0) {
      size = 3;
      PL_ASSERT_MSG(i + size <= len, "Utf8ToWs: Incomplete multibyte char");
      code = ((lead & 0x0Fu) << 12) | (Trail(source, i + 1, "Utf8ToWs: Malformed trail byte or out of range char") << 6) |
             Trail(source, i + 2, "Utf8ToWs: Malformed trail byte");
    } else {
      PL_ASSERT_MSG((lead & 0x08) == 0, "Utf8ToWs: Malformed trail byte or out of range char");
      size = 4;
      PL_ASSERT_MSG(i + size <= len, "Utf8ToWs: Incomplete multibyte char");
      code = ((lead & 0x07u) << 18) |
             (Trail(source, i + 1, "Utf8ToWs: Malformed trail byte or out of range char") << 12) |
             (Trail(source, i + 2, "Utf8ToWs: Malformed trail byte") << 6) |
             Trail(source, i + 3, "Utf8ToWs: Malformed trail byte");
      PL_ASSERT_MSG(code >= 0x10000 && code <= 0x10FFFF, "Utf8ToWs: Malformed trail byte or out of range char");
    }
    if (code >= 0x10000) {
      if (units + 2 > room) break;
      code -= 0x10000;
      WriteUnit(dest, units++, static_cast<Word>(0xD800 + (code >> 10)));
      WriteUnit(dest, units++, static_cast<Word>(0xDC00 + (code & 0x3FF)));
    } else {
      if (units + 1 > room) break;
      WriteUnit(dest, units++, static_cast<Word>(code));
    }
    i += size;
  }
  if (addTerminator && room > 0) {
    // A full destination gives its last character, a whole pair when it ends with one, to the
    // terminator.
    if (units == room) {
      --units;
      if (units > 0 && IsHighSurrogate(ReadUnit(dest, units - 1))) --units;
    }
    WriteUnit(dest, units++, 0);
  }
  return units * 2;
}

Integer Utf8ToAnsi(const Byte* source, Integer len, Pointer dest, Integer destSize) {
  if (destSize <= 0) return 0;
  std::vector<Char> wide(static_cast<std::size_t>(destSize));
  const Integer bytes = Utf8ToWs(source, len, wide.data(), destSize * 2 - 2, false);
  const TBytes ansi = AnsiBytes(String(std::u16string_view(wide.data(), static_cast<std::size_t>(bytes / 2))));
  const Integer count = CopyWholeUtf8(ansi, dest, destSize - 1);
  static_cast<AnsiChar*>(dest)[count] = '\0';
  return count + 1;
}

AnsiString Utf8ToAnsi(const Byte* source, Integer len) {
  // Every byte gives at most one unit, a four-byte sequence two.
  std::vector<Char> wide(static_cast<std::size_t>(len > 0 ? len : 0) + 1);
  const Integer bytes = Utf8ToWs(source, len, wide.data(), static_cast<Integer>(wide.size() * 2), false);
  const TBytes ansi = AnsiBytes(String(std::u16string_view(wide.data(), static_cast<std::size_t>(bytes / 2))));
  return AnsiString(std::string_view(reinterpret_cast<const char*>(ansi.data()), ansi.size()), CP_ACP);
}

Integer WsToUtf8(const WideChar* source, Pointer dest, Integer destSize) {
  if (source == nullptr) return 0;
  return CopyWholeUtf8(Encoding::UTF8()->GetBytes(String(source)), dest, destSize);
}

Integer AnsiToUtf8(const AnsiChar* source, Pointer dest, Integer destSize) {
  if (source == nullptr) return 0;
  return CopyWholeUtf8(Encoding::UTF8()->GetBytes(AnsiText(source, std::strlen(source))), dest, destSize);
}

AnsiChar* StringToPtrGDS(const String& s, bool utf8) {
  const TBytes bytes = utf8 ? Encoding::UTF8()->GetBytes(s) : AnsiBytes(s);
  AnsiChar* result = new AnsiChar[bytes.size() + 1];
  if (!bytes.empty()) std::memcpy(result, bytes.data(), bytes.size());
  result[bytes.size()] = '\0';
  return result;
}

void FreeStringGDS(AnsiChar* p, bool) { delete[] p; }

String PtrToStringGDS(const AnsiChar* p, bool utf8) {
  return p != nullptr ? PtrToStringGDS(p, static_cast<Integer>(std::strlen(p)), utf8) : String();
}

String PtrToStringGDS(const AnsiChar* p, Integer count, bool utf8) {
  if (p == nullptr || count <= 0) return String();
  return utf8 ? Utf8ToString(std::string_view(p, static_cast<std::size_t>(count)))
              : AnsiText(p, static_cast<std::size_t>(count));
}
