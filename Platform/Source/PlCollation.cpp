/*
 * Maps the case of UTF-16 text and orders it by code point. Two internal routines do the work,
 * MapString for case and CompareCodePoints for order, and the public functions forward to them.
 * The case-insensitive comparisons upper-case both texts first and compare the results, and the
 * 8-bit forms convert to String before that. The only shared state is the locale handle, created
 * on first use.
 */
#include "PlCollation.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace {

// The C.UTF-8 locale, independent of the process locale; null where the system lacks it, and
// then only ASCII letters change case.
locale_t CaseLocale() {
  // A local static is initialised once even with several threads calling; the handle is never
  // freed, so it stays valid for every later call.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

char32_t MapCodePoint(char32_t c, bool upper) {
  const locale_t loc = CaseLocale();
  if (loc == static_cast<locale_t>(nullptr)) {
    if (upper && c >= U'a' && c <= U'z') return c - 32;
    if (!upper && c >= U'A' && c <= U'Z') return c + 32;
    return c;
  }
  return static_cast<char32_t>(upper ? towupper_l(static_cast<wint_t>(c), loc) : towlower_l(static_cast<wint_t>(c), loc));
}

bool IsHighSurrogate(Char c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(Char c) { return c >= 0xDC00 && c <= 0xDFFF; }

String MapString(const String& s, bool upper) {
  String r(s);
  for (std::size_t i = 0; i < r.size(); ++i) {
    const Char c = r[i];
    if (IsHighSurrogate(c) && i + 1 < r.size() && IsLowSurrogate(r[i + 1])) {
      // D801 DC28 gives 0x10000 + 0x400 + 0x28 = U+10428; its capital U+10400 is written back
      // below as D801 DC00.
      const char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (r[i + 1] - 0xDC00);
      const char32_t m = MapCodePoint(cp, upper);
      if (m >= 0x10000 && m <= 0x10FFFF) {
        r[i] = static_cast<Char>(0xD800 + ((m - 0x10000) >> 10));
        r[i + 1] = static_cast<Char>(0xDC00 + ((m - 0x10000) & 0x3FF));
      }
      // The low half belongs to the pair just handled, so it is skipped even when the mapping was
      // not applied. An unpaired half matches neither branch and stays as it is.
      ++i;
    } else if (!IsHighSurrogate(c) && !IsLowSurrogate(c)) {
      const char32_t m = MapCodePoint(c, upper);
      // Keep the text's length: a mapping out of the basic plane is not applied.
      if (m < 0x10000 && !(m >= 0xD800 && m <= 0xDFFF)) r[i] = static_cast<Char>(m);
    }
  }
  return r;
}

// UTF-16 code units in code-point order: surrogates (code points from U+10000) above U+E000..U+FFFF.
Integer CodePointKey(Char c) {
  // The two ranges swap places and no two units share a key: U+FFFF becomes 0xF7FF, while the
  // surrogate D800 becomes 0xF800 and so sorts after it.
  if (c >= 0xE000) return c - 0x800;
  if (c >= 0xD800) return c + 0x2000;
  return c;
}

Integer CompareCodePoints(const String& a, const String& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return CodePointKey(a[i]) < CodePointKey(b[i]) ? -1 : 1;
  }
  // All shared units are equal here, so a text that is the beginning of the other sorts first.
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

String AnsiUpperCase(const String& s) { return MapString(s, true); }
String AnsiLowerCase(const String& s) { return MapString(s, false); }

Integer AnsiCompareStr(const String& a, const String& b) { return CompareCodePoints(a, b); }
Integer AnsiCompareText(const String& a, const String& b) {
  return CompareCodePoints(AnsiUpperCase(a), AnsiUpperCase(b));
}
bool AnsiSameStr(const String& a, const String& b) { return a == b; }
bool AnsiSameText(const String& a, const String& b) { return AnsiCompareText(a, b) == 0; }

Integer AnsiStrComp(const AnsiChar* a, const AnsiChar* b) { return AnsiCompareStr(String(a), String(b)); }
Integer AnsiStrIComp(const AnsiChar* a, const AnsiChar* b) { return AnsiCompareText(String(a), String(b)); }

String WideUpperCase(const String& s) { return MapString(s, true); }
String WideLowerCase(const String& s) { return MapString(s, false); }
Integer WideCompareStr(const String& a, const String& b) { return CompareCodePoints(a, b); }
Integer WideCompareText(const String& a, const String& b) { return AnsiCompareText(a, b); }
bool WideSameText(const String& a, const String& b) { return AnsiSameText(a, b); }
