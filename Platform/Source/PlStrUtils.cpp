/*
 * Works on UTF-16 code units throughout. The comparisons share one loop that takes the case
 * mapping as a parameter, while the position-based routines turn their 1-based index into a
 * 0-based one after checking its range. Delete and Insert change the string they are given; the
 * others return a new one.
 */
#include "PlStrUtils.h"

#include <algorithm>

#include "PlCollation.h"

namespace {

constexpr Char AsciiUpper(Char c) { return c >= u'a' && c <= u'z' ? static_cast<Char>(c - 32) : c; }
constexpr Char AsciiLower(Char c) { return c >= u'A' && c <= u'Z' ? static_cast<Char>(c + 32) : c; }

// The first differing pair decides, and with none the shorter text comes first: "ab" against "abc"
// gives -1. Callers may rely on the sign, not on the size of the result.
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
  // Folding keeps the length, so texts of different length cannot match and need no scan.
  return a.size() == b.size() && CompareText(a, b) == 0;
}

String Trim(const String& s) { return TrimLeft(TrimRight(s)); }

String TrimLeft(const String& s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] <= u' ') ++i;
  return String(s.substr(i));
}

String TrimRight(const String& s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] <= u' ') --n;
  return String(s.substr(0, n));
}

String QuotedStr(const String& s) { return AnsiQuotedStr(s, u'\''); }

String AnsiQuotedStr(const String& s, Char quote) {
  String r(1, quote);
  for (Char c : s) {
    if (c == quote) r += quote;
    r += c;
  }
  r += quote;
  return r;
}

// Traced on 'a''b': a is copied, the quote at index 2 is followed by another, so one is kept, then
// b, and the last quote ends the loop. The result is a'b.
String AnsiDequotedStr(const String& s, Char quote) {
  if (s.empty() || s.front() != quote) return s;
  String r;
  std::size_t i = 1;
  for (; i < s.size(); ++i) {
    if (s[i] == quote) {
      if (i + 1 == s.size() || s[i + 1] != quote) break;  // the closing quote
      ++i;
    }
    r += s[i];
  }
  // Unterminated ("'ab"), or closed with nothing inside before more text ("''b"): not quoted.
  if ((r.empty() || i + 1 >= s.size()) && s.back() != quote) return s;
  return r;
}

Integer Pos(const String& sub, const String& s, Integer offset) {
  if (sub.empty() || offset < 1 || static_cast<std::size_t>(offset) > s.size()) return 0;
  // Pos("b", "abcb", 3) searches from index 2, finds index 3 and returns 4.
  const std::size_t p = s.find(sub, static_cast<std::size_t>(offset - 1));
  return p == std::u16string::npos ? 0 : static_cast<Integer>(p + 1);
}

String Copy(const String& s, Integer index, Integer count) {
  // The count is not shortened when the index is raised: Copy("abc", -2, 2) gives "ab". Index and
  // count are never added, so a huge count cannot overflow; substr cuts it.
  if (index < 1) index = 1;
  if (count <= 0 || static_cast<std::size_t>(index) > s.size()) return String();
  return String(s.substr(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count)));
}

void Delete(String& s, Integer index, Integer count) {
  if (index < 1 || static_cast<std::size_t>(index) > s.size() || count <= 0) return;
  s.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

void Insert(const String& source, String& s, Integer index) {
  // Computed in Int64 so that length + 1 is formed without Integer overflow. For "abc" the
  // insertion point lies between 0 and 3.
  const std::size_t at = std::clamp<Int64>(index, 1, static_cast<Int64>(s.size()) + 1) - 1;
  s.insert(at, source);
}

// Finds matches in the folded text but copies from `s`, so what is not replaced keeps its case.
String StringReplace(const String& s, const String& oldPattern, const String& newPattern, TReplaceFlags flags) {
  if (oldPattern.empty()) return s;
  const bool ignoreCase = flags.Contains(rfIgnoreCase);
  // AnsiUpperCase maps code unit by code unit, so positions in the folded text are positions in s.
  const String searched = ignoreCase ? AnsiUpperCase(s) : s;
  const String pattern = ignoreCase ? AnsiUpperCase(oldPattern) : oldPattern;
  String r;
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = searched.find(pattern, from);
    if (p == std::u16string::npos) break;
    r.append(s, from, p - from).append(newPattern);
    // Continues behind the match in the source, so inserted text is not searched again: replacing
    // every "a" in "aa" by "aa" gives four letters and ends.
    from = p + pattern.size();
    if (!flags.Contains(rfReplaceAll)) break;
  }
  r.append(s, from, std::u16string::npos);
  return r;
}

String StringOfChar(Char c, Integer count) { return count > 0 ? String(static_cast<std::size_t>(count), c) : String(); }
