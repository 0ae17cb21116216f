#include "PlCollation.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace {

// Unicode case mapping of the C.UTF-8 locale, independent of the process locale.
locale_t CaseLocale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

Char MapChar(Char c, bool upper) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;  // surrogate halves stay as they are
  const wint_t w = upper ? towupper_l(c, CaseLocale()) : towlower_l(c, CaseLocale());
  return w <= 0xFFFF ? static_cast<Char>(w) : c;
}

String MapString(const String& s, bool upper) {
  String r(s);
  std::transform(r.begin(), r.end(), r.begin(), [upper](Char c) { return MapChar(c, upper); });
  return r;
}

Integer CompareUnits(const String& a, const String& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

String AnsiUpperCase(const String& s) { return MapString(s, true); }
String AnsiLowerCase(const String& s) { return MapString(s, false); }

Integer AnsiCompareStr(const String& a, const String& b) { return CompareUnits(a, b); }
Integer AnsiCompareText(const String& a, const String& b) { return CompareUnits(AnsiUpperCase(a), AnsiUpperCase(b)); }
bool AnsiSameStr(const String& a, const String& b) { return a == b; }
bool AnsiSameText(const String& a, const String& b) { return AnsiCompareText(a, b) == 0; }
