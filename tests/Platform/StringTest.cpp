#include "PlString.h"

#include <gtest/gtest.h>

#include "PlStrUtils.h"

namespace {

TEST(String, Utf8RoundTrip) {
  const String s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  ASSERT_EQ(s.Length(), 5);  // the emoji is a surrogate pair
  EXPECT_EQ(s[3], 0xD83D);
  EXPECT_EQ(s[4], 0xDE00);
  EXPECT_EQ(s.ToUtf8(), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(String(nullptr), u"");
}

TEST(String, MalformedInputBecomesReplacementCharacter) {
  struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\x80", u"\uFFFD"},                // stray continuation byte
      {"a\xC3", u"a\uFFFD"},              // truncated at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},      // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xE2\x82x", u"\uFFFDx"},          // sequence cut short by an ASCII byte
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToString(c.utf8), String(c.utf16)) << c.utf8;

  EXPECT_EQ(StringToUtf8(u"\xD800"), "\xEF\xBF\xBD");   // unpaired high surrogate
  EXPECT_EQ(StringToUtf8(u"\xDC00x"), "\xEF\xBF\xBDx"); // unpaired low surrogate
}

TEST(String, ConcatenationAndComparison) {
  String a = "abc";
  String b = a + u"def" + "ghi" + u'!';
  EXPECT_EQ(b, u"abcdefghi!");
  EXPECT_TRUE(a < b);
  EXPECT_TRUE(a == "abc");
  AnsiString raw("\xFF", CP_NONE);
  EXPECT_EQ(raw.CodePage(), CP_NONE);
  EXPECT_EQ(AnsiString().CodePage(), CP_UTF8);
}

TEST(StrUtils, AsciiOnlyCaseFolding) {
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "abd"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_NE(CompareText(u"\u00E4", u"\u00C4"), 0);
  EXPECT_TRUE(SameText("Key", "kEY"));
  EXPECT_EQ(UpperCase(u"a\u00E4z"), u"A\u00E4Z");
  EXPECT_EQ(LowerCase("ABC"), u"abc");
  // '_' (0x5F) lies between the upper- and lower-case letters: folding to upper case puts it last.
  EXPECT_GT(CompareText("_", "a"), 0);
}

}  // namespace
