/*
 * Compares the string helpers from PlStrUtils.h with literal UTF-16 results. The tests share no
 * state, and most of them walk a table, so a new case is usually one more row. The input goes into
 * SCOPED_TRACE or after the check with <<, because a failing row could not be told from its
 * neighbours otherwise. Character positions count from one throughout, which leaves zero free to
 * mean "not found".
 */
#include "PlStrUtils.h"

#include <gtest/gtest.h>

TEST(StrUtilsTest, TrimRemovesBlanksAndControlCharacters) {
  const struct {
    const char16_t* Text;
    const char16_t* Both;
    const char16_t* Left;
    const char16_t* Right;
  } cases[] = {
      {u"  ab c  ", u"ab c", u"ab c  ", u"  ab c"},
      {u"\t\r\nx\x01\x20", u"x", u"x\x01\x20", u"\t\r\nx"},
      {u"", u"", u"", u""},
      {u" \t ", u"", u"", u""},
      {u"\u00A0x\u00A0", u"\u00A0x\u00A0", u"\u00A0x\u00A0", u"\u00A0x\u00A0"},  // only up to U+0020
      {u"x", u"x", u"x", u"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(Trim(c.Text), c.Both);
    EXPECT_EQ(TrimLeft(c.Text), c.Left);
    EXPECT_EQ(TrimRight(c.Text), c.Right);
  }
  // The explicit length is needed because a plain literal would end at its first NUL. NUL lies
  // below U+0020 and is trimmed like a blank.
  EXPECT_EQ(Trim(String(u"\0a\0", 3)), u"a");
}

TEST(StrUtilsTest, QuotingRoundTrips) {
  EXPECT_EQ(QuotedStr(u"O'Hara"), u"'O''Hara'");
  EXPECT_EQ(QuotedStr(u""), u"''");
  EXPECT_EQ(AnsiQuotedStr(u"say \"hi\"", u'"'), u"\"say \"\"hi\"\"\"");
  const struct {
    const char16_t* Text;
    const char16_t* Dequoted;
  } cases[] = {
      {u"'abc'", u"abc"},
      {u"'O''Hara'", u"O'Hara"},
      {u"''", u""},
      {u"'", u""},
      {u"''''", u"'"},
      {u"abc", u"abc"},          // not quoted
      {u"", u""},
      {u"'ab", u"'ab"},          // never closed
      {u"'a'b", u"a"},           // the text after the closing quote is dropped
      {u"''b", u"''b"},
      {u"'a''", u"a'"},
      {u"\"x\"", u"\"x\""},      // another quote character
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(AnsiDequotedStr(c.Text, u'\''), c.Dequoted);
  }
  // Quoting and dequoting must cancel out even for text made of quotes: a single ' becomes ''''
  // and comes back as '.
  for (const char16_t* s : {u"", u"plain", u"it's", u"''", u"'"}) {
    EXPECT_EQ(AnsiDequotedStr(QuotedStr(s), u'\''), s);
  }
}

TEST(StrUtilsTest, PositionsCountFromOne) {
  EXPECT_EQ(Pos(u"b", u"abcb"), 2);
  EXPECT_EQ(Pos(u"b", u"abcb", 3), 4);
  // The start position belongs to the search: from 4 the "b" at 4 is still found, from 5 nothing
  // is left.
  EXPECT_EQ(Pos(u"b", u"abcb", 4), 4);
  EXPECT_EQ(Pos(u"b", u"abcb", 5), 0);
  // A start of 0 is not raised to 1; it finds nothing although "b" occurs.
  EXPECT_EQ(Pos(u"b", u"abcb", 0), 0);
  EXPECT_EQ(Pos(u"x", u"abc"), 0);
  EXPECT_EQ(Pos(u"", u"abc"), 0);
  EXPECT_EQ(Pos(u"abcd", u"abc"), 0);
  EXPECT_EQ(Pos(u"abc", u"abc"), 1);

  // Copy raises a start below 1 to 1 and keeps the count, so {0, 2} gives "ab". A count that runs
  // past the end is cut.
  const struct {
    Integer Index;
    Integer Count;
    const char16_t* Text;
  } copies[] = {
      {1, 2, u"ab"}, {2, 100, u"bcd"}, {0, 2, u"ab"}, {-5, 1, u"a"}, {4, 1, u"d"},
      {5, 1, u""},   {2, 0, u""},      {2, -1, u""},
  };
  for (const auto& c : copies) EXPECT_EQ(Copy(u"abcd", c.Index, c.Count), c.Text) << c.Index << "," << c.Count;

  // Delete does not adjust its start as Copy does: index 0 leaves the string alone, while too
  // large a count removes up to the end.
  const struct {
    Integer Index;
    Integer Count;
    const char16_t* Text;
  } deletes[] = {
      {2, 2, u"ad"}, {1, 100, u""}, {4, 1, u"abc"}, {5, 1, u"abcd"}, {0, 2, u"abcd"}, {2, 0, u"abcd"},
  };
  for (const auto& c : deletes) {
    String s = u"abcd";
    Delete(s, c.Index, c.Count);
    EXPECT_EQ(s, c.Text) << c.Index << "," << c.Count;
  }

  // Insert moves an index outside the string to the nearer end, so 99 appends and -3 prepends.
  const struct {
    Integer Index;
    const char16_t* Text;
  } inserts[] = {{1, u"XYabc"}, {2, u"aXYbc"}, {4, u"abcXY"}, {99, u"abcXY"}, {0, u"XYabc"}, {-3, u"XYabc"}};
  for (const auto& c : inserts) {
    String s = u"abc";
    Insert(u"XY", s, c.Index);
    EXPECT_EQ(s, c.Text) << c.Index;
  }
}

TEST(StrUtilsTest, StringReplace) {
  const struct {
    const char16_t* Text;
    const char16_t* Old;
    const char16_t* New;
    // Without flags the comparison is exact and only the first match is replaced.
    TReplaceFlags Flags;
    const char16_t* Result;
  } cases[] = {
      {u"a-b-c", u"-", u"+", {}, u"a+b-c"},
      {u"a-b-c", u"-", u"+", {rfReplaceAll}, u"a+b+c"},
      {u"a-b-c", u"-", u"", {rfReplaceAll}, u"abc"},
      {u"Hello hello", u"HELLO", u"bye", {}, u"Hello hello"},
      {u"Hello hello", u"HELLO", u"bye", {rfIgnoreCase}, u"bye hello"},
      {u"Hello hello", u"HELLO", u"bye", {rfReplaceAll, rfIgnoreCase}, u"bye bye"},
      {u"\u00C4rger \u00E4rger", u"\u00E4", u"ae", {rfReplaceAll, rfIgnoreCase}, u"aerger aerger"},
      {u"aaa", u"aa", u"b", {rfReplaceAll}, u"ba"},      // matches do not overlap
      {u"aaa", u"a", u"aa", {rfReplaceAll}, u"aaaaaa"},  // replacements are not searched again
      {u"abc", u"", u"x", {rfReplaceAll}, u"abc"},
      {u"", u"a", u"x", {rfReplaceAll}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    EXPECT_EQ(StringReplace(c.Text, c.Old, c.New, c.Flags), c.Result);
  }
}

TEST(StrUtilsTest, StringOfChar) {
  EXPECT_EQ(StringOfChar(u'*', 3), u"***");
  EXPECT_EQ(StringOfChar(u'*', 0), u"");
  EXPECT_EQ(StringOfChar(u'*', -2), u"");
}
