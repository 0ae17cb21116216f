/*
 * Creates GUIDs from the kernel's random source and converts them to and from the 38-character
 * braced text. Creation reports failure through a returned error number, while parsing a bad text
 * raises EConvertError. Writing gives upper-case digits and reading takes either case, so a round
 * trip can change the letters but not the value.
 */
#include "PlGuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "PlExceptions.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";
// Positions of the hyphens in the braced text.
constexpr std::size_t kHyphens[] = {9, 14, 19, 24};

// Writes the highest digit first; for 4 digits the shifts are 12, 8, 4 and 0, and bits above them
// are dropped.
void AppendHex(String& out, UInt64 value, Integer digits) {
  for (Integer shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

Integer HexValue(Char c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The value of `digits` hexadecimal digits from position `at`; false at a non-digit.
bool ReadHex(const String& s, std::size_t at, Integer digits, UInt64& value) {
  value = 0;
  for (Integer k = 0; k < digits; ++k) {
    const Integer v = HexValue(s[at + static_cast<std::size_t>(k)]);
    if (v < 0) return false;
    value = value << 4 | static_cast<UInt64>(v);
  }
  return true;
}

bool ParseGuid(const String& s, TGUID& guid) {
  // The exact length must be checked first, since the fixed positions read below, up to 36, rely
  // on it.
  if (s.size() != 38 || s.front() != u'{' || s.back() != u'}') return false;
  for (const std::size_t at : kHyphens)
    if (s[at] != u'-') return false;
  UInt64 d1, d2, d3, high, low;
  if (!ReadHex(s, 1, 8, d1) || !ReadHex(s, 10, 4, d2) || !ReadHex(s, 15, 4, d3) || !ReadHex(s, 20, 4, high) ||
      !ReadHex(s, 25, 12, low))
    return false;
  guid.D1 = static_cast<Cardinal>(d1);
  guid.D2 = static_cast<Word>(d2);
  guid.D3 = static_cast<Word>(d3);
  guid.D4[0] = static_cast<Byte>(high >> 8);
  guid.D4[1] = static_cast<Byte>(high);
  // The last 12 digits form a 48-bit number stored from its top byte down: 0123456789AB puts 01 in
  // D4[2] and AB in D4[7].
  for (Integer k = 0; k < 6; ++k) guid.D4[2 + k] = static_cast<Byte>(low >> (40 - 8 * k));
  return true;
}

}  // namespace

// Returns 0 or the errno value; after an error the buffer may be partly filled. The loop continues
// after short reads and repeats calls interrupted by a signal.
Integer SystemRandomBytes(void* buffer, std::size_t count) {
  auto* bytes = static_cast<Byte*>(buffer);
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = getrandom(bytes + filled, count - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    filled += static_cast<std::size_t>(got);
  }
  return 0;
}

// The caller's guid is assigned only on success and keeps its old value on an error.
Integer CreateGUID(TGUID& guid) {
  Byte bytes[sizeof(TGUID)];
  if (const Integer error = SystemRandomBytes(bytes, sizeof bytes)) return error;
  TGUID result;
  std::memcpy(&result, bytes, sizeof result);
  result.D3 = static_cast<Word>((result.D3 & 0x0FFF) | 0x4000);  // version 4
  result.D4[0] = static_cast<Byte>((result.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  guid = result;
  return 0;
}

String GUIDToString(const TGUID& guid) {
  String s;
  s.reserve(38);
  s += u'{';
  AppendHex(s, guid.D1, 8);
  s += u'-';
  AppendHex(s, guid.D2, 4);
  s += u'-';
  AppendHex(s, guid.D3, 4);
  s += u'-';
  AppendHex(s, guid.D4[0], 2);
  AppendHex(s, guid.D4[1], 2);
  s += u'-';
  for (Integer k = 2; k < 8; ++k) AppendHex(s, guid.D4[k], 2);
  s += u'}';
  return s;
}

TGUID StringToGUID(const String& s) {
  TGUID guid;
  if (!ParseGuid(s, guid)) throw EConvertError(u"'" + s + u"' is not a valid GUID value");
  return guid;
}
