/*
 * Fixes the behaviour of the encoding objects: which requests return a shared instance, how text
 * and bytes turn into each other, and which ranges are refused. Character positions in strings
 * count from 1, while positions in byte arrays count from 0, and a write returns the number of
 * bytes it made. Undecodable bytes read as U+FFFD and characters missing from a code page are
 * written as a question mark, except where bytes are copied without decoding.
 */
#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "NxCLRClasses.h"
#include "NxFunctions.h"
#include "PlExceptions.h"

namespace {

// Supplies one object for each of five encodings, for the rules they have in common. The pointers
// refer to shared instances, so callers compare them but do not delete them.
std::vector<Encoding*> AllEncodings() {
  return {Encoding::Default(), Encoding::Unicode(), Encoding::BigEndianUnicode(), Encoding::UTF8(),
          Encoding::GetEncoding(1252)};
}

TEST(Encoding, SharedInstancesAndTheCodePageCache) {
  // These compare addresses, not content: code that tests for a particular encoding by pointer, as
  // the range test below does with UTF-8, depends on it.
  EXPECT_EQ(Encoding::GetEncoding(1200), Encoding::Unicode());
  EXPECT_EQ(Encoding::GetEncoding(1201), Encoding::BigEndianUnicode());
  EXPECT_EQ(Encoding::GetEncoding(65001), Encoding::UTF8());
  EXPECT_EQ(Encoding::GetEncoding(CP_ACP), Encoding::Default());
  EXPECT_EQ(Encoding::ANSI(), Encoding::Default());
  EXPECT_EQ(Encoding::ASCII(), Encoding::Default());
  EXPECT_TRUE(Encoding::Default()->Is<ANSIEncoding>());
  EXPECT_TRUE(Encoding::BigEndianUnicode()->Is<UnicodeEncoding>());

  Encoding* cp1251 = Encoding::GetEncoding(1251);
  EXPECT_EQ(Encoding::GetEncoding(1251), cp1251);
  // The cast in the next line is unchecked, so the test has to stop here if the object is of
  // another class.
  ASSERT_TRUE(cp1251->Is<CodePageEncoding>());
  EXPECT_EQ(static_cast<CodePageEncoding*>(cp1251)->GetCodePage(), 1251u);
  EXPECT_NE(Encoding::GetEncoding(1252), cp1251);

  // A code page that cannot be made is refused each time, nothing being cached for it.
  EXPECT_THROW(Encoding::GetEncoding(12345), ENotSupportedException);
  EXPECT_THROW(Encoding::GetEncoding(12345), ENotSupportedException);
}

TEST(Encoding, ConcurrentFirstRequestsShareOneInstance) {
  // The vector has its full size before the threads start. Each thread writes its own element and
  // nothing is resized meanwhile, so no lock is needed.
  std::vector<Encoding*> seen(8);
  std::vector<std::thread> threads;
  // The index is captured by value, because the loop variable changes while the threads run. Code
  // page 866 is not requested by the test above, so the cache has no entry from there.
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = Encoding::GetEncoding(866); });
  // The results may be read only after the joins. Eight equal pointers then collapse to one
  // element in the set.
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<Encoding*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(Encoding, SingleByteFlag) {
  EXPECT_TRUE(Encoding::GetEncoding(1252)->GetIsSingleByte());
  EXPECT_TRUE(Encoding::GetEncoding(28591)->GetIsSingleByte());
  // Code page 936 mixes one-byte and two-byte characters, and 12000 is UTF-32 with four bytes for
  // each.
  EXPECT_FALSE(Encoding::GetEncoding(936)->GetIsSingleByte());
  EXPECT_FALSE(Encoding::GetEncoding(12000)->GetIsSingleByte());
  EXPECT_FALSE(Encoding::Default()->GetIsSingleByte());  // the default code page is UTF-8
  EXPECT_FALSE(Encoding::Unicode()->GetIsSingleByte());
  EXPECT_FALSE(Encoding::UTF8()->GetIsSingleByte());
}

TEST(Encoding, Utf16BothByteOrders) {
  EXPECT_EQ(Encoding::Unicode()->GetBytes(String(u"AB")), (TBytes{0x41, 0, 0x42, 0}));
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetBytes(String(u"AB")), (TBytes{0, 0x41, 0, 0x42}));
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetWideString(TBytes{0, 0x41, 0, 0x42}), u"AB");
  EXPECT_EQ(Encoding::Unicode()->GetWideString(TBytes{0x41, 0, 0x42}), u"A");  // a last odd byte is ignored
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetWideString(TBytes{0, 0x41, 0}), u"A");
  // U+1F600 lies outside the first 65536 characters and becomes a surrogate pair: 0x1F600 -
  // 0x10000 = 0xF600, whose upper ten bits are 0x3D and lower ten 0x200, giving D83D and DE00.
  // Each unit is then stored low byte first.
  EXPECT_EQ(Encoding::Unicode()->GetBytes(String(u"\U0001F600")), (TBytes{0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetWideString(TBytes{0xD8, 0x3D, 0xDE, 0x00}), u"\U0001F600");
  // 8-bit text is read by its code page first.
  EXPECT_EQ(Encoding::Unicode()->GetBytes(AnsiString("\xE9", 1252)), (TBytes{0xE9, 0}));
  // An 8-bit string built without a code page is read as UTF-8, so these two bytes are one
  // character.
  EXPECT_EQ(Encoding::Unicode()->GetBytes(AnsiString("\xC3\xA9")), (TBytes{0xE9, 0}));
  EXPECT_EQ(Encoding::Unicode()->GetAnsiString(TBytes{0xE9, 0}), AnsiString("\xC3\xA9"));

  // Writing a range at a byte index; the big-endian form swaps only what it wrote.
  TBytes bytes(6, 0xEE);
  // Two characters from position 2 fill bytes 1 to 4. The marks at 0 and 5 show that neither the
  // copy nor the byte swap reaches beyond them, even from an odd index.
  EXPECT_EQ(Encoding::BigEndianUnicode()->GetBytes(String(u"xAB"), 2, 2, bytes, 1), 4);
  EXPECT_EQ(bytes, (TBytes{0xEE, 0, 0x41, 0, 0x42, 0xEE}));
  // A count of zero returns before the index is checked; 99 would be refused otherwise.
  EXPECT_EQ(Encoding::Unicode()->GetBytes(String(u"AB"), 1, 0, bytes, 99), 0);
}

TEST(Encoding, Utf8) {
  EXPECT_EQ(Encoding::UTF8()->GetBytes(String(u"\u00E9")), (TBytes{0xC3, 0xA9}));
  EXPECT_EQ(Encoding::UTF8()->GetBytes(String(u"\U0001F600")), (TBytes{0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ(Encoding::UTF8()->GetWideString(TBytes{0x61, 0xF0, 0x9F, 0x98}), u"a\uFFFD");  // cut at the end
  // The range ends in the middle of a two-byte character, so its first byte alone is malformed.
  EXPECT_EQ(Encoding::UTF8()->GetWideString(TBytes{0xC3, 0xA9, 0x61}, 0, 1), u"\uFFFD");
  // 8-bit strings are UTF-8 already: copied as they are, malformed bytes included.
  EXPECT_EQ(Encoding::UTF8()->GetBytes(AnsiString("\xFF" "a")), (TBytes{0xFF, 0x61}));
  EXPECT_EQ(Encoding::UTF8()->GetAnsiString(TBytes{0xFF, 0x61}), AnsiString("\xFF" "a"));

  TBytes bytes(4, 0xEE);
  // Only one character is left from position 2, so the count of 5 shrinks to 1 and two bytes are
  // written. The other encodings refuse such a range, as tested below.
  EXPECT_EQ(Encoding::UTF8()->GetBytes(String(u"a\u00E9"), 2, 5, bytes, 1), 2);  // range cut to the string
  EXPECT_EQ(bytes, (TBytes{0xEE, 0xC3, 0xA9, 0xEE}));
  // The array keeps the result of the call before: C3 at index 1 stays, and "bc" overwrites the
  // rest.
  EXPECT_EQ(Encoding::UTF8()->GetBytes(AnsiString("abc"), 2, 2, bytes, 2), 2);
  EXPECT_EQ(bytes, (TBytes{0xEE, 0xC3, 'b', 'c'}));
}

TEST(Encoding, DefaultReadsAndWritesUtf8) {
  Encoding* ansi = Encoding::Default();
  EXPECT_EQ(ansi->GetBytes(String(u"\u00E9")), (TBytes{0xC3, 0xA9}));
  // Unlike the UTF-8 object, which copies 8-bit text, the default encoding decodes it and encodes
  // it again, so a malformed byte does not survive.
  EXPECT_EQ(ansi->GetBytes(AnsiString("\xFF")), (TBytes{0xEF, 0xBF, 0xBD}));  // malformed: U+FFFD
  EXPECT_EQ(ansi->GetAnsiString(TBytes{0x61, 0xC3}), AnsiString("a\xEF\xBF\xBD"));
  EXPECT_EQ(ansi->GetWideString(TBytes{0xC3, 0xA9}), u"\u00E9");
  TBytes bytes(3, 0);
  // Position 2 with count 1 selects the accented letter; its two bytes exactly fill the array from
  // index 1.
  EXPECT_EQ(ansi->GetBytes(String(u"x\u00E9y"), 2, 1, bytes, 1), 2);  // character, not byte, indexes
  EXPECT_EQ(bytes, (TBytes{0, 0xC3, 0xA9}));
  EXPECT_EQ(ansi->GetBytes(AnsiString("abc"), 1, 0, bytes, 0), 0);
}

TEST(Encoding, CodePages) {
  Encoding* cp1252 = Encoding::GetEncoding(1252);
  EXPECT_EQ(cp1252->GetBytes(String(u"\u00E9\u20AC")), (TBytes{0xE9, 0x80}));
  EXPECT_EQ(cp1252->GetWideString(TBytes{0xE9, 0x80}), u"\u00E9\u20AC");
  // The surrogate pair yields one question mark, not two: five UTF-16 units become four bytes.
  EXPECT_EQ(cp1252->GetBytes(String(u"a\u0416\U0001F600b")), (TBytes{'a', '?', '?', 'b'}));  // not in the page
  // The result is an 8-bit string in UTF-8, so one byte of the page turns into two.
  EXPECT_EQ(cp1252->GetAnsiString(TBytes{0xE9}), AnsiString("\xC3\xA9"));
  EXPECT_EQ(cp1252->GetBytes(AnsiString("\xC3\xA9")), (TBytes{0xE9}));
  EXPECT_EQ(cp1252->GetBytes(String()), TBytes());
  // The bytes the page leaves undefined read as the characters of their values, as the
  // platform's code page reads them, and write back as the same bytes; every byte round-trips.
  EXPECT_EQ(cp1252->GetWideString(TBytes{0x81, 0x8D, 0x8F, 0x90, 0x9D}), u"\u0081\u008D\u008F\u0090\u009D");
  EXPECT_EQ(cp1252->GetBytes(String(u"\u0081\u009D")), (TBytes{0x81, 0x9D}));
  EXPECT_EQ(cp1252->GetBytes(String(u"\u0080")), (TBytes{'?'})) << "0x80 is the euro sign's, not U+0080's";
  for (const Cardinal codePage : {1250u, 1251u, 1252u, 1253u, 1257u, 874u, 866u}) {
    Encoding* page = Encoding::GetEncoding(codePage);
    // Bytes below 0x20 are left out of the round trip. Each remaining byte is decoded alone, which
    // is possible because these pages use one byte for a character.
    for (Integer b = 0x20; b < 0x100; ++b) {
      const String text = page->GetWideString(TBytes{Byte(b)});
      if (text == u"\uFFFD") continue;  // a byte the page leaves undefined whose value another byte reads as
      EXPECT_EQ(page->GetBytes(text), TBytes{Byte(b)}) << codePage << " byte " << b;
    }
  }

  Encoding* gbk = Encoding::GetEncoding(936);
  EXPECT_EQ(gbk->GetBytes(String(u"\u4E2D")), (TBytes{0xD6, 0xD0}));
  EXPECT_EQ(gbk->GetWideString(TBytes{0x61, 0xD6, 0xD0, 0xD6}), u"a\u4E2D\uFFFD");  // a cut last character

  Encoding* utf32 = Encoding::GetEncoding(12000);
  // Each code point takes four bytes, low byte first, so the surrogate pair in the string is
  // joined into the single value 0x1F600.
  const TBytes pair{0x61, 0, 0, 0, 0x00, 0xF6, 0x01, 0};
  EXPECT_EQ(utf32->GetBytes(String(u"a\U0001F600")), pair);
  EXPECT_EQ(utf32->GetWideString(pair), u"a\U0001F600");
  // Six bytes hold one whole character and half of another; the two left over give a single
  // U+FFFD.
  EXPECT_EQ(utf32->GetWideString(TBytes{0x61, 0, 0, 0, 0x62, 0}), u"a\uFFFD");
  EXPECT_EQ(utf32->GetWideString(TBytes{0x00, 0xD8, 0, 0}), u"\uFFFD");  // a surrogate is no code point
  // The lone surrogate is written with a hex escape because a universal character name may not
  // denote one. Its replacement is also a full four-byte unit.
  EXPECT_EQ(utf32->GetBytes(String(u"\xD800")), (TBytes{'?', 0, 0, 0}));

  TBytes bytes(3, 0);
  EXPECT_EQ(cp1252->GetBytes(String(u"x\u00E9y"), 2, 2, bytes, 1), 2);
  EXPECT_EQ(bytes, (TBytes{0, 0xE9, 'y'}));
  // A negative count behaves like zero: nothing is written, and index 9 in an array of three is
  // not refused.
  EXPECT_EQ(cp1252->GetBytes(String(u"x"), 1, -1, bytes, 9), 0);
}

TEST(Encoding, MaximumCounts) {
  // The counts are computed from a length without looking at any text. UTF-16 takes two bytes for
  // a unit, hence 20 and 5. UTF-8 reckons with three bytes for a unit: the euro sign needs three,
  // and a surrogate pair needs four for its two units.
  struct {
    Encoding* encoding;
    Integer maxBytes, maxChars;
  } cases[] = {{Encoding::Default(), 10, 10},
               {Encoding::Unicode(), 20, 5},
               {Encoding::BigEndianUnicode(), 20, 5},
               {Encoding::UTF8(), 30, 10},
               {Encoding::GetEncoding(1252), 10, 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.encoding->GetMaxByteCount(10), c.maxBytes) << c.encoding->ClassName();
    EXPECT_EQ(c.encoding->GetMaxCharCount(10), c.maxChars) << c.encoding->ClassName();
  }
}

// The bytes at the end that begin a character without completing it.
TEST(Encoding, IncompleteTailLength) {
  using namespace std::string_view_literals;
  // The views carry their length, so zero bytes inside them count: the three bytes of the first
  // UTF-16 row hold one unit and one byte over. The first row ends with two of the three bytes of
  // a character, giving 2; with the third byte present the tail is 0.
  struct {
    Encoding* encoding;
    std::string_view bytes;
    Integer tail;
  } cases[] = {
      {Encoding::Default(), "ab\xE2\x82"sv, 2},
      {Encoding::Default(), "ab\xE2\x82\xAC"sv, 0},
      {Encoding::UTF8(), "a\xC3"sv, 1},
      {Encoding::UTF8(), "a\xA9"sv, 0},  // a stray continuation byte begins nothing
      {Encoding::Unicode(), "a\0b"sv, 1},
      {Encoding::BigEndianUnicode(), "\0a"sv, 0},
      {Encoding::GetEncoding(932), "a\x82"sv, 1},
      {Encoding::GetEncoding(932), "a\x82\xA0"sv, 0},
      {Encoding::GetEncoding(54936), "a\x81\x30"sv, 2},  // half of a four-byte GB18030 character
      {Encoding::GetEncoding(1252), "a\xE9"sv, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.encoding->GetIncompleteTailLength(reinterpret_cast<const Byte*>(c.bytes.data()),
                                                  static_cast<Integer>(c.bytes.size())),
              c.tail)
        << c.encoding->ClassName() << " " << c.bytes.size();
  }
}

TEST(Encoding, ConvertCopiesWithinOneEncoding) {
  const TBytes malformed{0x61, 0xFF, 0xC3, 0x62};
  // Equal source and target encodings copy the range, so FF and C3 come through unchanged where
  // decoding would have replaced them.
  EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::UTF8(), malformed, 1, 2), (TBytes{0xFF, 0xC3}));
  EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::Unicode(), TBytes{0xC3, 0xA9}), (TBytes{0xE9, 0}));
  // Between different encodings the text goes through its characters: 0x80 is the euro sign,
  // U+20AC, stored high byte first.
  EXPECT_EQ(Encoding::Convert(Encoding::GetEncoding(1252), Encoding::BigEndianUnicode(), TBytes{0x80}),
            (TBytes{0x20, 0xAC}));
  EXPECT_EQ(Encoding::UTF8()->GetString(TBytes{0x61, 0x62}, 1, 1), u"b");
}

TEST(Encoding, EmptyForACountOfZero) {
  const TBytes bytes{0x61, 0x62};
  for (Encoding* e : AllEncodings()) {
    EXPECT_EQ(e->GetWideString(bytes, 0, 0), u"") << e->ClassName();
    EXPECT_EQ(e->GetAnsiString(bytes, 0, 0), AnsiString()) << e->ClassName();
    // For an empty array the start index equals the length, which must still count as a valid
    // range.
    EXPECT_EQ(e->GetWideString(TBytes()), u"") << e->ClassName();
    EXPECT_EQ(e->GetAnsiString(TBytes()), AnsiString()) << e->ClassName();
  }
}

TEST(Encoding, RangesOutsideTheirBuffersAreRefused) {
  const TBytes bytes{0x61, 0x62, 0x63, 0x64};
  for (Encoding* e : AllEncodings()) {
    SCOPED_TRACE(e->ClassName().ToUtf8());
    // The start is valid, but 2 + 5 passes the end at 4. The next two calls have a negative start
    // and a start beyond the end.
    EXPECT_THROW(e->GetWideString(bytes, 2, 5), EArgumentOutOfRangeException);
    EXPECT_THROW(e->GetAnsiString(bytes, -1, 2), EArgumentOutOfRangeException);
    EXPECT_THROW(e->GetWideString(bytes, 5, 1), EArgumentOutOfRangeException);
    // All the writes below aim at this array, so the one comparison at the end covers every
    // refusal.
    TBytes out(2, 0xEE);
    if (e != Encoding::UTF8()) {  // which cuts the character range to the string instead
      EXPECT_THROW(e->GetBytes(String(u"ab"), 2, 2, out, 0), EArgumentOutOfRangeException) << "past the string";
      EXPECT_THROW(e->GetBytes(String(u"ab"), 0, 1, out, 0), EArgumentOutOfRangeException) << "index 0";
    }
    EXPECT_THROW(e->GetBytes(AnsiString("ab"), 2, 2, out, 0), EArgumentOutOfRangeException) << "past the string";
    // A plain throw check would not tell the two errors apart. Three characters need at least
    // three bytes in each of these encodings, more than the two available. The narrower handler
    // stands first because the first matching one is taken.
    try {
      e->GetBytes(String(u"abc"), 1, 3, out, 0);
      ADD_FAILURE() << "no error for a short destination";
    } catch (const EArgumentOutOfRangeException&) {
      ADD_FAILURE() << "wrong error for a short destination";
    } catch (const Exception& error) {
      EXPECT_EQ(error.GetMessage(), u"Invalid buffer length");
    }
    EXPECT_THROW(e->GetBytes(String(u"a"), 1, 1, out, 2), Exception) << "at the end of the array";
    EXPECT_THROW(e->GetBytes(String(u"a"), 1, 1, out, -1), Exception) << "before the array";
    EXPECT_EQ(out, (TBytes{0xEE, 0xEE})) << "a refused write leaves the array unchanged";
  }
  // The copy within one encoding decodes nothing, yet 3 + 2 passes the end at 4 and is refused all
  // the same.
  EXPECT_THROW(Encoding::Convert(Encoding::UTF8(), Encoding::UTF8(), bytes, 3, 2), EArgumentOutOfRangeException);
}

TEST(Encoding, EightBitStringHelpers) {
  EXPECT_EQ(AnsiToUnicode(AnsiString("\xE9", 1252)), u"\u00E9");
  // A string marked as having no code page is read as UTF-8, like one with the default page.
  EXPECT_EQ(AnsiToUnicode(AnsiString("\xC3\xA9", CP_NONE)), u"\u00E9");
  EXPECT_EQ(UnicodeToAnsi(u"\u00E9"), AnsiString("\xC3\xA9"));
  // The text is converted by its own page first: E9 becomes two bytes and 80, the euro sign,
  // three.
  EXPECT_EQ(AnsiToUtf8(AnsiString("\xE9\x80", 1252)), AnsiString("\xC3\xA9\xE2\x82\xAC"));
  EXPECT_EQ(Utf8ToAnsi(AnsiString("a\xC3\xA9")), AnsiString("a\xC3\xA9"));
  // The text is decoded rather than copied, so the incomplete last character is replaced by U+FFFD
  // in its UTF-8 form.
  EXPECT_EQ(Utf8ToAnsi(AnsiString("a\xC3")), AnsiString("a\xEF\xBF\xBD"));
}

}  // namespace
