#include "PlString.h"

#include <gtest/gtest.h>

#include <cstdint>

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

// The decoder takes ASCII in runs of eight bytes and widens a shorter ASCII tail as the last eight
// bytes again; every sequence, valid or not, must decode the same wherever it falls against those
// runs and however far the ASCII after it reaches. The reference decodes one sequence at a time.
std::u16string DecodeOneByOne(const std::string& utf8) {
  std::u16string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i++]);
    int extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
    if (lead < 0x80 || extra == 0) {
      out.push_back(lead < 0x80 ? char16_t(lead) : u'\uFFFD');
      continue;
    }
    char32_t cp = lead & (0x3F >> extra);
    std::size_t j = i;
    for (; extra > 0 && j < utf8.size() && (static_cast<unsigned char>(utf8[j]) & 0xC0) == 0x80; --extra, ++j)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
    const std::size_t length = j - i + 1;
    if (extra > 0) {
      i = j;  // cut short: one replacement, going on at the byte that cut it
      out.push_back(u'\uFFFD');
    } else if ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) || cp > 0x10FFFF ||
               (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');  // only the lead is taken; the rest are stray bytes
    } else {
      i = j;
      if (cp >= 0x10000) {
        out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
        out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      } else {
        out.push_back(char16_t(cp));
      }
    }
  }
  return out;
}

TEST(String, Utf8DecodesAlikeAtEveryPositionOfAsciiRuns) {
  const std::string pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98",
                                "\x80",     "\xBF",         "\xC0\xAF",         "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF",
                                "\xE0\x80\x80", "\x7F",    std::string(1, '\0')};
  for (const std::string& piece : pieces) {
    for (std::size_t before = 0; before <= 17; ++before) {
      for (std::size_t after = 0; after <= 17; ++after) {
        const std::string text = std::string(before, 'a') + piece + std::string(after, 'z');
        EXPECT_EQ(Utf8ToString(text), String(DecodeOneByOne(text))) << before << " " << after;
        EXPECT_EQ(Utf8ToString(text + piece), String(DecodeOneByOne(text + piece))) << before << " " << after;
      }
    }
  }
  // Pseudo-random mixtures of ASCII, lead, continuation and invalid bytes.
  std::uint32_t seed = 12345;
  const unsigned char alphabet[] = {'a', 'b', 0x00, 0x7F, 0x80, 0x9F, 0xBF, 0xC0, 0xC2, 0xDF,
                                    0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int n = 0; n < 2000; ++n) {
    std::string text;
    const std::size_t length = 1 + n % 40;
    for (std::size_t k = 0; k < length; ++k) {
      seed = seed * 1103515245u + 12345u;
      text.push_back(static_cast<char>(alphabet[(seed >> 16) % sizeof alphabet]));
    }
    ASSERT_EQ(Utf8ToString(text), String(DecodeOneByOne(text))) << n;
  }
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
