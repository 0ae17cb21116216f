/*
 * Checks that case mapping and string comparison follow fixed Unicode rules whatever the process
 * locale. Tables of literals run through the Ansi and Wide functions side by side, which must
 * agree. Comparison is by code point, and the Text forms ignore case first. The last test changes
 * the global locale and puts it back.
 */
#include "PlCollation.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(CollationTest, CaseMappingIsUnicodeAndKeepsTheLength) {
  const struct {
    const char16_t* Text;
    const char16_t* Upper;
    const char16_t* Lower;
  } cases[] = {
      {u"abcXYZ019_", u"ABCXYZ019_", u"abcxyz019_"},
      {u"\u00E9t\u00E9", u"\u00C9T\u00C9", u"\u00E9t\u00E9"},
      {u"\u03B1\u03B2\u0393", u"\u0391\u0392\u0393", u"\u03B1\u03B2\u03B3"},
      {u"\u0436\u0416", u"\u0416\u0416", u"\u0436\u0436"},
      {u"stra\u00DFe", u"STRA\u00DFE", u"stra\u00DFe"},       // no single-character upper case
      {u"\U00010428\U00010400", u"\U00010400\U00010400", u"\U00010428\U00010428"},  // surrogate pairs
      {u"\xD801x\xDC28", u"\xD801X\xDC28", u"\xD801x\xDC28"},  // lone surrogates stay
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(AnsiUpperCase(c.Text), c.Upper);
    EXPECT_EQ(AnsiLowerCase(c.Text), c.Lower);
    EXPECT_EQ(WideUpperCase(c.Text), c.Upper);
    EXPECT_EQ(WideLowerCase(c.Text), c.Lower);
  }
}

TEST(CollationTest, ComparisonOrdersByCodePoint) {
  const struct {
    // String rather than a character pointer, as a pointer would end at the embedded zero.
    String A;
    String B;
    Integer Str;
    // The Text forms compare as if in upper case: "a" is above "B" by code point, but A is below
    // B. A pair such as U+10000 begins with the unit D800, so comparing single units would wrongly
    // place it below U+FFFD.
    Integer Text;
  } cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"ABC", 1, 0},
      {u"a", u"B", 1, -1},
      {u"abc", u"abcd", -1, -1},
      {u"", u"", 0, 0},
      {u"", u"a", -1, -1},
      {u"\u00E4", u"\u00C4", 1, 0},
      {u"\u00E4", u"b", 1, 1},
      {u"A_", u"AB", 1, 1},                  // "_" sorts after the upper-case letters
      {u"\U00010000", u"\uFFFD", 1, 1},      // a surrogate pair is above the basic plane
      {u"\uE000", u"\uD7FF", 1, 1},
      {String(u"a\0b", 3), String(u"a\0c", 3), -1, -1},  // embedded zeros count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.A.ToUtf8() + " / " + c.B.ToUtf8());
    EXPECT_EQ(AnsiCompareStr(c.A, c.B), c.Str);
    EXPECT_EQ(AnsiCompareStr(c.B, c.A), -c.Str);
    EXPECT_EQ(WideCompareStr(c.A, c.B), c.Str);
    EXPECT_EQ(AnsiCompareText(c.A, c.B), c.Text);
    EXPECT_EQ(WideCompareText(c.A, c.B), c.Text);
    EXPECT_EQ(AnsiSameStr(c.A, c.B), c.Str == 0);
    EXPECT_EQ(AnsiSameText(c.A, c.B), c.Text == 0);
    EXPECT_EQ(WideSameText(c.A, c.B), c.Text == 0);
  }
}

TEST(CollationTest, EightBitFormsReadUtf8) {
  // The bytes are UTF-8 for U+00E4 and U+00C4.
  EXPECT_EQ(AnsiStrComp("\xC3\xA4", "\xC3\x84"), 1);
  EXPECT_EQ(AnsiStrIComp("\xC3\xA4", "\xC3\x84"), 0);
  EXPECT_EQ(AnsiStrIComp("abc", "ABD"), -1);
  EXPECT_EQ(AnsiStrComp("", ""), 0);
}

TEST(CollationTest, ResultsDoNotDependOnTheProcessLocale) {
  const char* saved = std::setlocale(LC_ALL, nullptr);
  // Copied, because the next setlocale call may overwrite the string behind the pointer.
  const std::string restore = saved ? saved : "C";
  std::setlocale(LC_ALL, "C");
  const String upper = AnsiUpperCase(u"\u00E9");
  const Integer cmp = AnsiCompareText(u"\u00E9", u"\u00C9");
  // Restored before the checks, so that later tests run under the former locale.
  std::setlocale(LC_ALL, restore.c_str());
  EXPECT_EQ(upper, u"\u00C9");
  EXPECT_EQ(cmp, 0);
}
