// Strings of the platform layer.
//
// `String` is the framework's UTF-16 string: a std::u16string with conversions from and to
// UTF-8, so that ordinary literals ("abc") can be passed where a String is expected. Member
// functions inherited from std::u16string index from 0; the framework-style free functions
// (Pos, Copy, Delete, Insert in PlStrUtils.h) index characters from 1.
//
// `AnsiString` is an 8-bit string tagged with its code page (UTF-8 by default); `TBytes` is a
// plain byte vector.
#pragma once

#include <compare>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "PlTypes.h"

using TBytes = std::vector<Byte>;

class String : public std::u16string {
public:
  using std::u16string::u16string;
  String() = default;
  String(const std::u16string& s) : std::u16string(s) {}
  String(std::u16string&& s) noexcept : std::u16string(std::move(s)) {}
  String(std::u16string_view s) : std::u16string(s) {}
  // UTF-8 text; invalid sequences become U+FFFD.
  String(const char* utf8);
  String(std::string_view utf8);
  String(const std::string& utf8) : String(std::string_view(utf8)) {}

  // Number of UTF-16 code units.
  Integer Length() const { return static_cast<Integer>(size()); }
  bool IsEmpty() const { return empty(); }
  std::string ToUtf8() const;

  friend String operator+(const String& a, const String& b) {
    String r;
    r.reserve(a.size() + b.size());
    r.append(a).append(b);
    return r;
  }
  friend String operator+(const Char* a, const String& b) { return String(a) + b; }
  friend String operator+(const String& a, const Char* b) { return a + String(b); }
  friend String operator+(const String& a, Char c) {
    String r(a);
    r.push_back(c);
    return r;
  }
  String& operator+=(const String& s) {
    append(s);
    return *this;
  }
  String& operator+=(Char c) {
    push_back(c);
    return *this;
  }
  friend bool operator==(const String& a, const String& b) {
    return static_cast<const std::u16string&>(a) == static_cast<const std::u16string&>(b);
  }
  friend bool operator==(const String& a, const Char* b) { return std::u16string_view(a) == std::u16string_view(b); }
  friend bool operator==(const String& a, const char* utf8) { return a == String(utf8); }
  friend std::strong_ordering operator<=>(const String& a, const String& b) {
    return static_cast<const std::u16string&>(a) <=> static_cast<const std::u16string&>(b);
  }
};

using UnicodeString = String;
using WideString = String;

template <> struct std::hash<String> {
  std::size_t operator()(const String& s) const noexcept { return std::hash<std::u16string>()(s); }
};

// UTF-8 <-> UTF-16. Malformed input (bad UTF-8, unpaired surrogates) becomes U+FFFD.
String Utf8ToString(std::string_view utf8);
std::string StringToUtf8(std::u16string_view s);

// An 8-bit string with a code-page tag. Only the tag says how the bytes are to be read;
// conversions to String go through the encoding layer.
class AnsiString : public std::string {
public:
  AnsiString() = default;
  AnsiString(std::string_view bytes, Word codePage = CP_UTF8) : std::string(bytes), FCodePage(codePage) {}
  AnsiString(const char* bytes, Word codePage = CP_UTF8) : AnsiString(std::string_view(bytes ? bytes : ""), codePage) {}

  Word CodePage() const { return FCodePage; }
  void SetCodePage(Word codePage) { FCodePage = codePage; }
  Integer Length() const { return static_cast<Integer>(size()); }

private:
  Word FCodePage = CP_UTF8;
};

using RawByteString = AnsiString;
using UTF8String = AnsiString;

// Printing for test diagnostics.
std::ostream& operator<<(std::ostream& os, const String& s);
