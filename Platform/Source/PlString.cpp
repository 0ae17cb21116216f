#include "PlString.h"

#include <cstdint>
#include <cstring>
#include <ostream>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at s[i] and advances i past it. A byte that cannot start a sequence,
// and a complete sequence that encodes no scalar value, are replaced byte by byte.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(s[i++]);
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp, min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, cp = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, cp = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, cp = lead & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  std::size_t j = i;
  for (int k = 0; k < extra; ++k, ++j) {
    if (j >= s.size() || (static_cast<unsigned char>(s[j]) & 0xC0) != 0x80) {
      i = j;  // a cut sequence is one replacement; decoding resumes at the byte that cut it
      return kReplacement;
    }
    cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  i = j;
  return cp;
}

// Eight bytes and their code units.
using TBytes8 = unsigned char __attribute__((vector_size(8)));
using TUnits8 = Char __attribute__((vector_size(16)));

// Widens the eight bytes at src into dest when all of them are ASCII.
bool WidenAscii8(const char* src, Char* dest) {
  std::uint64_t word;
  std::memcpy(&word, src, 8);
  if (word & 0x8080808080808080u) return false;
  TBytes8 bytes;
  std::memcpy(&bytes, &word, 8);
  const TUnits8 units = __builtin_convertvector(bytes, TUnits8);
  std::memcpy(dest, &units, sizeof units);
  return true;
}

}  // namespace

String Utf8ToString(std::string_view utf8) {
  // Every byte gives at most one code unit (a 4-byte sequence gives two), so the text is written
  // in place and cut to its length at the end.
  const std::size_t size = utf8.size();
  const char* src = utf8.data();
  String out(size, Char(0));
  Char* dest = out.data();
  std::size_t i = 0;
  while (i < size) {
    // Runs of ASCII go eight bytes at a time. A shorter tail goes as the last eight bytes, when all
    // of them are ASCII: those before i then each gave one unit, the one of byte j at
    // dest - (i - j), and are written again alike.
    for (; size - i >= 8; i += 8, dest += 8)
      if (!WidenAscii8(src + i, dest)) break;
    if (size >= 8 && size - i < 8 && WidenAscii8(src + size - 8, dest - (i - (size - 8)))) {
      dest += size - i;
      break;
    }
    const auto byte = static_cast<unsigned char>(src[i]);
    if (byte < 0x80) {
      *dest++ = byte;
      ++i;
      continue;
    }
    char32_t cp = DecodeUtf8(utf8, i);
    if (cp < 0x10000) {
      *dest++ = static_cast<Char>(cp);
    } else {
      cp -= 0x10000;
      *dest++ = static_cast<Char>(0xD800 + (cp >> 10));
      *dest++ = static_cast<Char>(0xDC00 + (cp & 0x3FF));
    }
  }
  out.resize(static_cast<std::size_t>(dest - out.data()));
  return out;
}

std::string StringToUtf8(std::u16string_view s) {
  // A run of ASCII goes byte for byte.
  std::size_t i = 0;
  std::string out(s.size(), '\0');
  for (; i < s.size() && s[i] < 0x80; ++i) out[i] = static_cast<char>(s[i]);
  if (i == s.size()) return out;
  out.resize(i);
  out.reserve(i + (s.size() - i) * 3);
  for (; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

String::String(const char* utf8) : String(std::string_view(utf8 ? utf8 : "")) {}

String::String(std::string_view utf8) : std::u16string(Utf8ToString(utf8)) {}

std::string String::ToUtf8() const { return StringToUtf8(*this); }

std::ostream& operator<<(std::ostream& os, const String& s) { return os << s.ToUtf8(); }
