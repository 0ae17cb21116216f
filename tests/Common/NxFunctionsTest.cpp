/*
 * Checks the helper functions against literal expected results: text conversion between UTF-8 and
 * UTF-16, integer and BCD digits, pointers, threads, class tests and hashing. Many tests walk a
 * table of cases in one loop, with a streamed message to tell which case failed. Where a function
 * is given a length, its input often comes from Exact, which leaves no terminator or slack after
 * the last element. Output buffers carry '#' marks that must survive the call.
 */
#include "NxFunctions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PlExceptions.h"
#include "PlStringList.h"

namespace {

using namespace std::string_literals;

// A heap copy of exactly these bytes, so that AddressSanitizer sees any read beyond them.
std::unique_ptr<char[]> Exact(const std::string& bytes) {
  // An empty string still gives a non-null pointer here, to an array of no elements. No terminator
  // is copied, so the length has to be passed along separately.
  auto p = std::make_unique<char[]>(bytes.size());
  std::memcpy(p.get(), bytes.data(), bytes.size());
  return p;
}

std::unique_ptr<Char[]> Exact(const std::u16string& units) {
  auto p = std::make_unique<Char[]>(units.size());
  // memcpy counts bytes while size() counts code units; without the factor just half of the text
  // would be copied.
  std::memcpy(p.get(), units.data(), units.size() * sizeof(Char));
  return p;
}

// ---- UTF-16 to UTF-8 into a sized buffer ----

TEST(UnicodeToUtf8, BufferEndsDropWhatDoesNotFitWhole) {
  // The size is the room in bytes and the result includes the terminator. The pair of
  // "a\U0001F600" needs four bytes: with size 5 it would end at 1 + 4 = 5 and leave no place for
  // the zero, so it is dropped whole and 2 remains. The s suffix on the literals keeps the
  // embedded zero, where a plain literal would end before it.
  struct {
    std::u16string source;
    Cardinal size;
    Cardinal result;
    std::string written;  // the first `result` bytes
  } cases[] = {
      {u"a\u00E9", 4, 4, "a\xC3\xA9\0"s},
      {u"a\u00E9", 3, 2, "a\0"s},           // é would fill the buffer: dropped for the terminator
      {u"a\u00E9", 2, 2, "a\0"s},           // é does not fit at all
      {u"abc", 3, 3, "ab\0"s},              // a full buffer gives its last character away
      {u"abc", 1, 1, "\0"s},
      {u"a\U0001F600", 5, 2, "a\0"s},       // the four bytes of the pair go together
      {u"a\U0001F600", 6, 6, "a\xF0\x9F\x98\x80\0"s},
      {u"\xD800x", 5, 5, "\xEF\xBF\xBDx\0"s},  // an unpaired surrogate becomes U+FFFD
  };
  for (const auto& c : cases) {
    // One byte more than the function is told about, so that a write at index size shows up as a
    // lost '#'.
    std::string buffer(c.size + 1, '#');
    const auto source = Exact(c.source);
    EXPECT_EQ(UnicodeToUtf8(buffer.data(), c.size, source.get(), static_cast<Cardinal>(c.source.size())), c.result)
        << c.size;
    // The terminator is part of the result, so this comparison checks that the zero was really
    // written: the buffer held '#' there before.
    EXPECT_EQ(buffer.substr(0, c.result), c.written) << c.size;
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer of " << c.size;
  }
}

TEST(UnicodeToUtf8, NoSourceNoDestinationAndTerminatedForms) {
  char buffer[8] = {};
  // A null source yields 0 even though the count says 3; the count is not used to read from it.
  EXPECT_EQ(UnicodeToUtf8(buffer, 8, nullptr, 3), 0u);
  EXPECT_EQ(UnicodeToUtf8(nullptr, 0, u"a\u00E9", 2), 3u);
  // This form reads the source up to its terminator, and the 8 is the room in the buffer. It
  // counts the written zero, hence 3 + 1 = 4, unlike the measuring call above.
  EXPECT_EQ(UnicodeToUtf8(buffer, u"a\u00E9", 8), 4u);
  EXPECT_STREQ(buffer, "a\xC3\xA9");
  EXPECT_EQ(UnicodeToUtf8(buffer, static_cast<const WideChar*>(nullptr), 8), 0u);

  // The plain form writes no terminator.
  char plain[4] = {'#', '#', '#', '#'};
  EXPECT_EQ(UnicodeToUtf8WoT(plain, 4, u"a\u00E9", 2), 3u);
  EXPECT_EQ(plain[3], '#');
  EXPECT_EQ(UnicodeToUtf8WoT(plain, 2, u"a\u00E9", 2), 1u);
}

// ---- UTF-8 to UTF-16 into a sized buffer ----

TEST(Utf8ToUnicode, BufferEndsAndSurrogatePairs) {
  // Sizes and results count UTF-16 units here, so a four-byte sequence takes two: "a" and the pair
  // need 1 + 2 + 1 = 4. With size 3 the pair would leave no room for the terminator, and both
  // halves go, which gives 2. The literal "\xFF" "a" is split because the hex escape would
  // otherwise take the a as another digit.
  struct {
    std::string source;
    Cardinal size;
    Cardinal result;
    std::u16string written;
  } cases[] = {
      {"abc", 4, 4, u"abc\0"s},
      {"abc", 3, 3, u"ab\0"s},
      {"a\xF0\x9F\x98\x80", 4, 4, u"a\U0001F600\0"s},
      {"a\xF0\x9F\x98\x80", 3, 2, u"a\0"s},  // the full buffer loses the whole pair
      {"a\xF0\x9F\x98\x80", 2, 2, u"a\0"s},  // the pair does not fit
      {"\xF0\x9F\x98\x80", 2, 1, u"\0"s},
      {"a\xC3", 3, 3, u"a\uFFFD\0"s},         // a sequence cut by the end of the source
      {"\xFF" "a", 3, 3, u"\uFFFDa\0"s},
      {"\xC0\x80", 3, 3, u"\uFFFD\uFFFD\0"s},  // overlong
      {"\xED\xA0\x80", 4, 4, u"\uFFFD\uFFFD\uFFFD\0"s},  // an encoded surrogate
  };
  for (const auto& c : cases) {
    std::u16string buffer(c.size + 1, u'#');
    const auto source = Exact(c.source);
    EXPECT_EQ(Utf8ToUnicode(buffer.data(), c.size, source.get(), static_cast<Cardinal>(c.source.size())), c.result)
        << c.source;
    EXPECT_EQ(buffer.substr(0, c.result), c.written) << c.source;
    EXPECT_EQ(buffer[c.size], u'#') << "wrote past the buffer for " << c.source;
  }
}

TEST(Utf8ToUnicode, NoSourceNoDestinationAndTerminatedForms) {
  WideChar buffer[8] = {};
  EXPECT_EQ(Utf8ToUnicode(buffer, 8, nullptr, 3), 0u);
  // With a null destination the stated size of 8 does not matter; the result is the units needed,
  // 1 + 2 = 3, without a terminator.
  EXPECT_EQ(Utf8ToUnicode(nullptr, 8, "a\xF0\x9F\x98\x80", 5), 3u);
  // A size of 0 measures as well, even when a buffer is given.
  EXPECT_EQ(Utf8ToUnicode(buffer, 0, "abc", 3), 3u);
  EXPECT_EQ(Utf8ToUnicode(buffer, "abc", 8), 4u);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  WideChar plain[4] = {u'#', u'#', u'#', u'#'};
  EXPECT_EQ(Utf8ToUnicodeWoT(plain, 4, "ab", 2), 2u);
  EXPECT_EQ(plain[2], u'#');
}

TEST(Utf8EncodeDecode, RoundTripsAndReplacements) {
  const AnsiString bytes("a\xC3\xA9");
  EXPECT_EQ(Utf8Decode(bytes), u"a\u00E9");
  EXPECT_EQ(Utf8Encode(u"a\u00E9"), bytes);
  EXPECT_EQ(Utf8Decode(AnsiString("abc")), u"abc");  // a result as long as the input keeps its last unit
  EXPECT_EQ(Utf8Decode(AnsiString("\xF0\x9F\x98\x80")), u"\U0001F600");
  // The pair gives four bytes and the unpaired low surrogate after it the three bytes of U+FFFD,
  // so one bad unit does not spoil its neighbours.
  EXPECT_EQ(Utf8Encode(u"\U0001F600\xDC00"), AnsiString("\xF0\x9F\x98\x80\xEF\xBF\xBD"));
  EXPECT_EQ(Utf8Decode(AnsiString("a\xC3")), u"a\uFFFD");
  EXPECT_EQ(Utf8Encode(String()), AnsiString());
  EXPECT_EQ(Utf8Decode(AnsiString()), String());
}

TEST(WideCharToMultiByte, CodePagesAndTerminatedSource) {
  char buffer[8] = {};
  // A source length of -1 means a terminated source.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab", -1, buffer, 8), 3);  // the terminator counts
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9", 1, nullptr, 0), 2);
  // Code pages other than the UTF-8 ones tested above are refused with 0, here even for plain
  // ASCII text.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"ab", 2, buffer, 8), 0);
  WideChar units[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, units, 8), 3);
  // A length of 0 is not a request to look for the terminator; it gives 0, unlike -1.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 0, units, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", 2, units, 8), 0);
}

TEST(DetectUtf8, LastCharAndIncompleteTail) {
  // lastChar is the zero-based index where the last character starts, and broken is how many bytes
  // of an incomplete last character are present. For "a\xE2\x82" the lead byte is at 1 and two of
  // its three bytes are there, so 1 and 2; once \xAC follows, broken falls to 0. Where no lead
  // byte is found, the index of the last byte is returned, and -1 for no bytes.
  struct {
    std::string bytes;
    Integer lastChar;
    Integer broken;
  } cases[] = {
      {"", -1, 0},
      {"a", 0, 0},
      {"a\xC3", 1, 1},
      {"a\xC3\xA9", 1, 0},
      {"a\xE2\x82", 1, 2},
      {"a\xE2\x82\xAC", 1, 0},
      {"\xF0\x9F\x98", 0, 3},
      {"\x80\x80", 1, 0},                         // continuation bytes only
      {"a\x80\x80\x80\x80\x80\x80", 6, 0},        // no lead byte among the last six
  };
  for (const auto& c : cases) {
    const auto bytes = Exact(c.bytes);
    const auto length = static_cast<Integer>(c.bytes.size());
    EXPECT_EQ(DetectUtf8LastChar(bytes.get(), length), c.lastChar) << length;
    EXPECT_EQ(DetectUtf8LastBrockenChar(bytes.get(), length), c.broken) << length;
  }
}

TEST(ConvertToUtf32, PairsAndTheThreeErrors) {
  Integer length = 0;
  // Indexes count from 1, and length receives the units used: 2 for a pair, 1 for an ordinary
  // character. A caller can step through a string by adding it to the index.
  EXPECT_EQ(ConvertToUtf32(u"\U0001F600", 1, length), 0x1F600u);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(ConvertToUtf32(u"ab", 2, length), Cardinal{'b'});
  EXPECT_EQ(length, 1);

  // Turns the outcome into text, so that a call which fails to throw shows up as "no error" in the
  // comparison. An exception of another type is not caught and fails the test.
  auto message = [](const String& s, Integer index) {
    Integer ignored;
    try {
      ConvertToUtf32(s, index, ignored);
    } catch (const EArgumentOutOfRangeException& e) {
      return e.GetMessage();
    }
    return String(u"no error");
  };
  // Index 2 is the second half of a valid pair. Pointing into the middle of a character is an
  // error, and is not corrected by stepping back.
  EXPECT_EQ(message(u"\U0001F600", 2),
            u"Low surrogate char without a preceding high surrogate char at index: 2. Check that the string is "
            u"encoded properly");
  EXPECT_EQ(message(u"a\xD83D", 2),
            u"High surrogate char without a following low surrogate char at index: 2. Check that the string is "
            u"encoded properly");
  EXPECT_EQ(message(u"\xD83Dx", 1),
            u"High surrogate char without a following low surrogate char at index: 1. Check that the string is "
            u"encoded properly");
  EXPECT_EQ(message(u"ab", 0), u"String index out of range (0).  Must be >= 1 and <= 2");
  EXPECT_EQ(message(u"ab", 3), u"String index out of range (3).  Must be >= 1 and <= 2");
}

TEST(ConvertBigEndianBuffer, SwapsUnitsAndLeavesAnOddByte) {
  Byte bytes[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  Byte copy[11] = {};
  // Eleven bytes hold five whole units. The eleventh byte is not copied either, so the zero in the
  // target stays.
  ConvertBigEndianBuffer(bytes, copy, 11);
  EXPECT_EQ((std::vector<Byte>(copy, copy + 11)), (std::vector<Byte>{2, 1, 4, 3, 6, 5, 8, 7, 10, 9, 0}));
  // The in-place form with 7 bytes swaps three units; byte 7 keeps its value as the odd one, and
  // byte 8 lies beyond the count.
  ConvertBigEndianBuffer(bytes, 7);
  EXPECT_EQ((std::vector<Byte>(bytes, bytes + 8)), (std::vector<Byte>{2, 1, 4, 3, 6, 5, 7, 8}));
}

// ---- Integer text and small helpers ----

TEST(StrToCardinal, LowBitsOfA64BitValue) {
  // The text is read as a 64-bit number and cut to its low 32 bits: 4294967296 is 2^32 and leaves
  // 0, while -1 has all bits set and leaves 4294967295. A $ prefix means hexadecimal, and a
  // leading space is accepted.
  struct {
    const char* text;
    Cardinal value;
  } cases[] = {{"4294967296", 0}, {"-1", 4294967295u}, {"4294967295", 4294967295u}, {"$10", 16}, {" 7", 7}};
  for (const auto& c : cases) {
    EXPECT_EQ(StrToCardinal(c.text), c.value) << c.text;
    Cardinal v = 0;
    EXPECT_TRUE(TryStrToCardinal(c.text, v));
    EXPECT_EQ(v, c.value);
  }
  try {
    StrToCardinal(u"12a");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.GetMessage(), u"'12a' is not a valid integer value");
  }
  // A failed attempt must leave the caller's variable alone, so it starts with a value that a
  // reset to 0 would change.
  Cardinal kept = 5;
  EXPECT_FALSE(TryStrToCardinal(u"", kept));
  EXPECT_FALSE(TryStrToCardinal(u"99999999999999999999", kept));
  EXPECT_EQ(kept, 5u);
  // Numeric here means a signed 64-bit integer: -2^63 is the least one, 2^63 is one too many, and
  // a fraction does not count.
  EXPECT_TRUE(IsNumeric(u"-9223372036854775808"));
  EXPECT_FALSE(IsNumeric(u"9223372036854775808"));
  EXPECT_FALSE(IsNumeric(u"1.5"));
}

TEST(FirstWord, GetAndExtract) {
  EXPECT_EQ(GetFirstWord(u"a, b, c", u", "), u"a");
  EXPECT_EQ(GetFirstWord(u"abc", u","), u"abc");
  String s = u"a, b, c";
  // Unlike GetFirstWord, this removes the word and the delimiter after it from the string. The
  // delimiter is matched as a whole, so the space goes with the comma.
  EXPECT_EQ(ExtractFirstWord(s, u", "), u"a");
  EXPECT_EQ(s, u"b, c");
  s = u"abc";
  EXPECT_EQ(ExtractFirstWord(s, u","), u"abc");
  EXPECT_EQ(s, u"");
  // A trailing delimiter leaves the same empty rest as no delimiter at all, so the rest alone does
  // not tell the two apart.
  s = u"abc,";
  EXPECT_EQ(ExtractFirstWord(s, u","), u"abc");
  EXPECT_EQ(s, u"");
}

TEST(GetMaxDevider, SplitsIntoEqualParts) {
  // The result divides count evenly and does not exceed limit: for 100 and 30 the divisor 50 is
  // too large and 25 is taken. It is not simply the largest such divisor, as 11 under 100 gives 1.
  // A count of 0 gives 1, so the result can be divided by.
  struct {
    Integer count, limit, result;
  } cases[] = {{100, 30, 25}, {7, 7, 7}, {9, 2, 1}, {1, 10, 1}, {0, 10, 1},
               {64, 100, 64}, {1000, 100, 100}, {1000, 90, 50}, {210, 1000, 210}, {11, 100, 1}, {36, 6, 6}};
  for (const auto& c : cases) EXPECT_EQ(GetMaxDevider(c.count, c.limit), c.result) << c.count << "/" << c.limit;
}

TEST(SmallHelpers, BytesWordsPowersAndStrings) {
  EXPECT_EQ(SwapCardinal(0x11223344), 0x44332211u);
  EXPECT_TRUE(ByteInSet(3, TBytes{1, 2, 3}));
  EXPECT_FALSE(ByteInSet(4, TBytes{1, 2, 3}));
  EXPECT_FALSE(ByteInSet(0, TBytes{}));
  EXPECT_EQ(Exponent10(0), 1.0);
  EXPECT_EQ(Exponent10(18), 1e18);
  // EXPECT_EQ compares exactly, so the larger powers are spelled as products: 1e36 has no exact
  // binary form, and a rounded product need not equal the literal.
  EXPECT_EQ(Exponent10(19), 1e18 * 10);
  EXPECT_EQ(Exponent10(36), 1e18 * 1e18);

  AnsiString a("abc", 1252);
  // Growing from 3 to 5 leaves a zero in the last new byte, and the string comes out marked as
  // UTF-8 whatever code page it had. A negative length, further down, is taken as 0.
  SetLengthA(a, 5);
  EXPECT_EQ(LengthA(a), 5);
  EXPECT_EQ(a[4], '\0');
  EXPECT_EQ(a.CodePage(), CP_UTF8);
  SetLengthA(a, -1);
  EXPECT_EQ(LengthA(a), 0);

  TStringList source, dest;
  source.Add(u"x");
  source.Add(u"y");
  dest.Add(u"old");
  // The old content is replaced, not added to: the count is 2 and not 3.
  AssignStrings(&source, &dest);
  EXPECT_EQ(dest.GetCount(), 2);
  EXPECT_EQ(dest.GetStrings(1), u"y");
}

TEST(Guids, TextWithAndWithoutBraces) {
  const TGUID g{0x0123ABCD, 0x4567, 0x89EF, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x06, 0x17}};
  EXPECT_EQ(ConvertGuidToString(g, true), u"{0123ABCD-4567-89EF-A0B1-C2D3E4F50617}");
  // Leaving out the braces also changes the case: hexadecimal digits are upper case with them and
  // lower case without.
  const String plain = ConvertGuidToString(g, false);
  EXPECT_EQ(plain, u"0123abcd-4567-89ef-a0b1-c2d3e4f50617");
  // The positions count from 1 and the string from 0, hence p - 1.
  for (Integer p : {9, 14, 19, 24}) EXPECT_EQ(plain[p - 1], u'-');
  TGUID back{};
  EXPECT_TRUE(TryStrToGUID(u"{0123abcd-4567-89EF-A0B1-C2D3E4F50617}", back));
  EXPECT_EQ(back, g);
  // Despite the Try in the name, malformed text is reported by an exception and not by a false
  // result.
  EXPECT_THROW(TryStrToGUID(u"0123abcd", back), EConvertError);
}

TEST(DetectLibrary, NameAndPathOfTheCoreLibrary) {
  const String path = DetectLibraryPath();
  // A fatal check, because back() on an empty string is undefined.
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.back(), u'/');
  EXPECT_EQ(DetectLibraryName(), u"libbplvek280.so");
}

// ---- BCD digits ----

TEST(BcdDigits, PrecisionScaleIntAndZero) {
  // Precision counts the digits from the first non-zero one to the last non-zero one. So "100" has
  // 1, "0.05" has 1, and "-7.070" has 3 with a scale of 2. Trailing zeros after the point do not
  // count towards the scale either, which makes "12.00" an integer.
  struct {
    const char* text;
    Integer precision, scale;
    bool isInt;
  } cases[] = {{"100", 1, 0, true},  {"12.30", 3, 1, false}, {"0.05", 1, 2, false}, {"1.50", 2, 1, false},
               {"12.34", 4, 2, false}, {"12.00", 2, 0, true}, {"0", 0, 0, true},     {"-7.070", 3, 2, false}};
  for (const auto& c : cases) {
    const TBcd b = StrToBcd(c.text);
    EXPECT_EQ(GetBcdPrecision(b), c.precision) << c.text;
    EXPECT_EQ(GetBcdScale(b), c.scale) << c.text;
    EXPECT_EQ(IsBcdInt(b), c.isInt) << c.text;
  }
  // Places beyond the precision: the digits are all decimals; the scale reads 0.
  TBcd small{};
  small.Precision = 1;
  small.SignSpecialPlaces = 4;
  // Each byte packs two digits, the first in the high half, so this is a 5 followed by a 0 that
  // lies outside the precision of 1.
  small.Fraction[0] = 0x50;
  EXPECT_EQ(GetBcdScale(small), 0);
  EXPECT_FALSE(IsBcdInt(small));
  EXPECT_EQ(GetBcdPrecision(small), 1);

  TBcd zero{};
  zero.Precision = 10;
  // The high bit is the sign and the low bits the number of places, so this is a negative zero
  // with two places; neither part affects the test for zero.
  zero.SignSpecialPlaces = 0x82;
  EXPECT_TRUE(IsBcdZero(zero));
  zero.Fraction[31] = 1;  // beyond the precision, still a digit byte
  EXPECT_FALSE(IsBcdZero(zero));

  // A corrupt precision byte reads no further than the 64 digits.
  TBcd corrupt = StrToBcd("5");
  corrupt.Precision = 200;
  EXPECT_EQ(GetBcdPrecision(corrupt), 1);
}

TEST(BcdDigits, NormalizeBcd) {
  TBcd out{};
  // The arguments after out are the wanted precision and scale. One decimal cannot hold the 5 of
  // 1.25, so the result is false, yet out is still filled.
  EXPECT_FALSE(NormalizeBcd(StrToBcd("1.25"), out, 3, 1));
  EXPECT_EQ(BcdToStr(out), u"1.2");
  EXPECT_EQ(out.Precision, 3);
  EXPECT_EQ(out.Fraction[0], 0x01);  // 01.2: a leading zero digit was added
  EXPECT_EQ(out.Fraction[1], 0x20);
  // Dropping the last digit of 1.20 loses nothing but a zero, so this counts as exact.
  EXPECT_TRUE(NormalizeBcd(StrToBcd("1.20"), out, 2, 1));
  EXPECT_EQ(BcdToStr(out), u"1.2");
  EXPECT_FALSE(NormalizeBcd(StrToBcd("123"), out, 2, 0));
  EXPECT_TRUE(NormalizeBcd(StrToBcd("-5"), out, 4, 2));
  EXPECT_EQ(BcdToStr(out), u"-5");
  EXPECT_EQ(out.SignSpecialPlaces, 0x82);
  const TBcd before = out;
  // There is room for 64 digits, so a precision of 65 is refused before anything is written; the
  // byte comparison shows that out is untouched.
  EXPECT_FALSE(NormalizeBcd(StrToBcd("1"), out, 65, 0));
  EXPECT_EQ(std::memcmp(&before, &out, sizeof out), 0);
}

// ---- Pointers, counters and threads ----

TEST(Pointers, OffsetsAndComparisons) {
  // Needs no initial values, since the test uses its addresses and never its contents.
  Byte block[16];
  EXPECT_EQ(PtrOffset(block, Integer{4}), block + 4);
  EXPECT_EQ(PtrOffset(block + 8, Integer{-8}), block);
  EXPECT_EQ(PtrOffset(block, Cardinal{15}), block + 15);
  EXPECT_EQ(PtrOffset(block, Int64{3}), block + 3);
  EXPECT_EQ(PtrSubstract(block + 10, block + 4), 6);
  // The difference is signed, first minus second.
  EXPECT_EQ(PtrSubstract(block, block + 4), -4);
  EXPECT_EQ(PtrCompare(block, block + 1), -1);
  EXPECT_EQ(PtrCompare(block + 1, block), 1);
  EXPECT_EQ(PtrCompare(block, block), 0);
  EXPECT_EQ(PtrCompare(block, Integer{4}, block + 2, Integer{2}), 0);
  EXPECT_EQ(PtrCompare(block, Int64{5}, block + 2, Int64{2}), 1);
}

TEST(Counters, InterlockedAndTickIntervals) {
  Integer n = 0;
  EXPECT_EQ(InterlockedIncrement(n), 1);
  EXPECT_EQ(InterlockedDecrement(n), 0);
  EXPECT_EQ(GetTickInterval(10, 25), 15u);
  // The counter may wrap between two readings. From 0xFFFFFFF0 it takes 0x10 ticks to reach 0 and
  // 0x10 more to reach the end, which unsigned subtraction gives without a special case.
  EXPECT_EQ(GetTickInterval(0xFFFFFFF0u, 0x10), 0x20u);
  const Cardinal t = GetTickCount();
  EXPECT_LT(GetTickInterval(t, GetTickCount()), 10000u);
}

TEST(Threads, MainThreadAndSynchronize) {
  EXPECT_TRUE(IsMainThread());
  EXPECT_TRUE(IsThread(GetCurrentThreadId()));
  // Both results start with the value that fails the test, so a worker that never sets them cannot
  // pass. They are atomic because two threads use them.
  std::atomic<bool> workerSawMain{true}, ranOnMain{false}, done{false};
  std::thread worker([&] {
    workerSawMain = IsMainThread();
    // The call is served by the main thread inside CheckSynchronize. That is why the main thread
    // loops until done is set and joins only afterwards; joining at once would leave nobody to run
    // it.
    SynchronizeWithMainThread([&] { ranOnMain = IsMainThread(); });
    done = true;
  });
  while (!done) CheckSynchronize(10);
  worker.join();
  EXPECT_FALSE(workerSawMain);
  EXPECT_TRUE(ranOnMain);

  std::unique_ptr<TEvent> event(CreateEvent(true));
  EXPECT_TRUE(event->GetManualReset());
  EXPECT_EQ(event->WaitFor(0), wrSignaled);
  EXPECT_EQ(event->WaitFor(0), wrSignaled);  // manual reset: it stays signalled
  std::unique_ptr<TEvent> unsignalled(CreateEvent(false));
  EXPECT_EQ(unsignalled->WaitFor(0), wrTimeout);
}

// ---- Class tests and delegates ----

class TBase : public TObject {
  PL_CLASS(TBase, TObject)
};
// One level below TBase, to test both directions of the class checks. Its two methods share a
// signature, so delegates can differ in the method alone.
class TDerived : public TBase {
  PL_CLASS(TDerived, TBase)
public:
  void Handler() {}
  void Other() {}
};

TEST(ClassTests, ByClassAndByName) {
  TDerived derived;
  TBase base;
  EXPECT_EQ(IsClass, &GetIsClass);  // set by the unit's start-up
  EXPECT_TRUE(GetIsClass(&derived, TBase::ClassInfo()));
  EXPECT_FALSE(GetIsClass(&base, TDerived::ClassInfo()));
  EXPECT_FALSE(GetIsClass(nullptr, TBase::ClassInfo()));
  EXPECT_TRUE(GetIsClassByName(&derived, u"TBase"));
  // Class names are compared with case, while the search itself climbs through the ancestors up to
  // TObject.
  EXPECT_FALSE(GetIsClassByName(&derived, u"tbase"));
  EXPECT_TRUE(GetIsClassByName(&derived, u"TObject"));
  EXPECT_FALSE(GetIsClassByName(nullptr, u"TObject"));
  EXPECT_TRUE(GetIsClassByName(&derived, TBase::ClassInfo()));
  EXPECT_FALSE(GetIsClassByName(&base, TDerived::ClassInfo()));

  using TEv = TDelegate<void()>;
  TDerived other;
  // Two delegates bound separately are equal when both the object and the method agree; the next
  // two lines change one of them at a time.
  EXPECT_TRUE(CompareMethods(TEv::Bind(&derived, &TDerived::Handler), TEv::Bind(&derived, &TDerived::Handler)));
  EXPECT_FALSE(CompareMethods(TEv::Bind(&derived, &TDerived::Handler), TEv::Bind(&other, &TDerived::Handler)));
  EXPECT_FALSE(CompareMethods(TEv::Bind(&derived, &TDerived::Handler), TEv::Bind(&derived, &TDerived::Other)));
}

// ---- Bits and hash ----

TEST(NxBitConverter, SingleAndExtendedBits) {
  EXPECT_EQ(NxBitConverter::SingleToInt32Bits(1.0f), 0x3F800000);
  EXPECT_EQ(NxBitConverter::Int32BitsToSingle(static_cast<Integer>(0xC0000000u)), -2.0f);
  // The first ten bytes are the 80-bit form, lowest byte first: eight of mantissa, whose top bit
  // is stored explicitly and gives 0x80, then the exponent 0x3FFF. The rest fills up to 16.
  const TBytes one = NxBitConverter::ExtendedToBytes(1.0L);
  ASSERT_EQ(one.size(), 16u);
  EXPECT_EQ(TBytes(one.begin(), one.begin() + 10), (TBytes{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}));
  EXPECT_EQ(NxBitConverter::BytesToExtended(NxBitConverter::ExtendedToBytes(-1234.5L)), -1234.5L);
  TBytes noisy = one;
  std::fill(noisy.begin() + 10, noisy.end(), Byte{0xAB});  // the last six bytes carry no meaning
  EXPECT_EQ(NxBitConverter::BytesToExtended(noisy), 1.0L);
}

TEST(BobJenkinsHash, KnownValuesAcrossBlockBoundaries) {
  struct {
    std::string data;
    Cardinal seed, hash;
  } cases[] = {
      {"abc", 0, 0x40607FDF},
      {"", 0, 0xDEADBEEF},
      {"", 5, 0xDEADBEEF + 5},
      {"abcdefghijkl", 0, 0xD979D28A},  // one block, all through the final mix
      {"abcdefghijklm", 7, 0x805CA9C3},
      {"Four score and seven years ago", 0, 0xA3CF528B},
  };
  for (const auto& c : cases) {
    // Lengths such as 3 and 13 do not fill a block of 12, so a read that rounds up to whole words
    // would leave the copy.
    const auto data = Exact(c.data);
    EXPECT_EQ(BobJenkinsHash(data.get(), static_cast<Integer>(c.data.size()), c.seed), c.hash) << c.data;
    EXPECT_EQ(BobJenkinsHashAStr(AnsiString(c.data), c.seed), c.hash) << c.data;
  }
  EXPECT_EQ(BobJenkinsHashStr(u"ab", 0), 0xC5DA18DDu);
  EXPECT_EQ(BobJenkinsHashWStr(u"ab", 0), 0xC5DA18DDu);
}

}  // namespace
