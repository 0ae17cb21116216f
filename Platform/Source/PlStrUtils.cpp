#include "PlStrUtils.h"

#include <algorithm>

namespace {

constexpr Char AsciiUpper(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - 32) : c; }
constexpr Char AsciiLower(Char c) { return c >= u'A' && c <= u'Z' ? static_cast<Char>(c + 32) : c; }

template <class Fold> Integer CompareFolded(const String& a, const String& b, Fold fold) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Integer d = static_cast<Integer>(fold(a[i])) - static_cast<Integer>(fold(b[i]));
    if (d != 0) return d;
  }
  return static_cast<Integer>(a.size()) - static_cast<Integer>(b.size());
}

}  // namespace

String UpperCase(const String& s) {
  String r(s);
  std::transform(r.begin(), r.end(), r.begin(), AsciiUpper);
  return r;
}

String LowerCase(const String& s) {
  String r(s);
  std::transform(r.begin(), r.end(), r.begin(), AsciiLower);
  return r;
}

Integer CompareStr(const String& a, const String& b) {
  return CompareFolded(a, b, [](Char c) { return c; });
}

bool SameStr(const String& a, const String& b) { return a == b; }

Integer CompareText(const String& a, const String& b) { return CompareFolded(a, b, AsciiUpper); }

bool SameText(const String& a, const String& b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}
