/*
 * Covers the low-level helpers: raw memory copies, zero-terminated text, hexadecimal conversion,
 * byte order, variant comparison, date encoding and the compression hooks. Most tests are tables
 * or direct calls whose buffers are filled with a marker such as '#' or 0xEE, so that a write past
 * the promised end shows up. The block-wise hexadecimal reader is checked against the simpler pair
 * reader instead of against fixed results. The compression hooks are process-wide variables, so
 * their tests run in a fixture that saves, clears and restores them.
 */
#include "NxMemUtils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PlExceptions.h"
#include "PlVarArrays.h"

namespace {

using namespace std::string_literals;

// ---- Raw memory ----

TEST(RawMemory, CopiesAndFills) {
  Byte run[6] = {1, 2, 3, 4, 5, 6};
  // The first four bytes move up by one place. A plain ascending byte loop would smear the first
  // byte and give 1, 1, 1, 1, 1, 6.
  CopyBuffer(run, run + 1, 4);  // overlapping forwards
  EXPECT_EQ((std::vector<Byte>(run, run + 6)), (std::vector<Byte>{1, 1, 2, 3, 4, 6}));
  CopyBuffer(run + 2, run, 4);  // and backwards
  EXPECT_EQ((std::vector<Byte>(run, run + 6)), (std::vector<Byte>{2, 3, 4, 6, 4, 6}));
  // With a count of zero or less the pointers must not be used, so null is allowed.
  CopyBuffer(nullptr, nullptr, 0);
  CopyBuffer(nullptr, nullptr, -5);

  char bytes[4] = {};
  CopyBufferAnsi(AnsiString("xyz"), bytes, 2);
  EXPECT_EQ(std::string(bytes, 3), "xy\0"s);
  Byte units[4] = {};
  // Three bytes are 'A', 0 and 'B'; the last zero was there before.
  CopyBufferUni(u"AB", units, 3);  // bytes, not characters
  EXPECT_EQ((std::vector<Byte>(units, units + 4)), (std::vector<Byte>{'A', 0, 'B', 0}));
  FillChar(units, 3, 0x7F);
  EXPECT_EQ((std::vector<Byte>(units, units + 4)), (std::vector<Byte>{0x7F, 0x7F, 0x7F, 0}));

  TBytes dest(4, 0);
  // Copies two elements from source index 1 to destination index 2.
  ArrayCopy(TBytes{9, 8, 7}, 1, dest, 2, 2);
  EXPECT_EQ(dest, (TBytes{0, 0, 8, 7}));
  EXPECT_EQ(AllocValueBuffer(3), TBytes(3, 0));
}

TEST(RawMemory, GuidsAndDynamicArrays) {
  TGUID a{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, b = a;
  EXPECT_TRUE(CompareGuid(a, b));
  // Changing the very last byte shows that the comparison reaches the end of the GUID.
  b.D4[7] = 0;
  EXPECT_FALSE(CompareGuid(a, b));

  const Byte raw[4] = {'a', 'b', 0, 'c'};
  EXPECT_EQ(DynArrayCreate(raw, 2), (TBytes{'a', 'b', 0}));  // the byte after the counted ones too
  // Given as text, the same bytes end at the zero, so the 'c' behind it is not included.
  EXPECT_EQ(DynArrayCreate(reinterpret_cast<const AnsiChar*>(raw), 3), (TBytes{'a', 'b'}));
  // The count of 2 again takes in the byte after it. 0xFF is not valid UTF-8, so it turns into the
  // replacement character, whose three bytes are EF BF BD.
  EXPECT_EQ(DynArrayCreate("ab\xFF", 2), (TBytes{'a', 'b', 0xEF, 0xBF, 0xBD}));  // the default encoding's bytes
}

TEST(RawMemory, HandlesAndOrdinalsAreIdentities) {
  Integer i = 5;
  Double d = 1.5;
  Pointer p = &i;
  // Handles are plain addresses here, so the results stay valid just as long as the variables they
  // point to.
  EXPECT_EQ(AllocGCHandle(&i, true), &i);
  EXPECT_EQ(GetGCHandleTarget(&i), &i);
  EXPECT_EQ(GetAddrOfPinnedObject(&i), &i);
  EXPECT_EQ(AllocOrdinal(i), &i);
  EXPECT_EQ(AllocOrdinal(p), &p);
  EXPECT_EQ(OrdinalToPtr(d), &d);
  // Source and destination are the same variable, and its value must survive the copy.
  PtrToOrdinal(&d, d);
  EXPECT_EQ(d, 1.5);
}

// ---- Zero-terminated text buffers ----

TEST(TextBuffers, LengthsAndCopiesOfUnalignedUnits) {
  EXPECT_EQ(StrLenW(nullptr), 0);
  EXPECT_EQ(StrLenW(u""), 0);
  // The array starts at an even address, so the text at offset 1 is certainly misaligned for
  // 16-bit units. The functions must not rely on alignment.
  alignas(2) Byte odd[9] = {0xEE, 'a', 0, 'b', 0, 0, 0, 'c', 0};
  auto* s = reinterpret_cast<WideChar*>(odd + 1);
  EXPECT_EQ(StrLenW(s), 2);

  alignas(2) Byte target[11];
  std::memset(target, 0xEE, sizeof target);
  auto* t = reinterpret_cast<WideChar*>(target + 1);
  EXPECT_EQ(StrCopyW(t, s), t);
  EXPECT_EQ(std::vector<Byte>(target + 1, target + 7), (std::vector<Byte>{'a', 0, 'b', 0, 0, 0}));
  // Two characters and the terminator fill bytes 1 to 6; byte 7 must keep its marker.
  EXPECT_EQ(target[7], 0xEE);

  WideChar out[4] = {u'#', u'#', u'#', u'#'};
  // The limit counts characters without the terminator: a limit of 2 writes three units, so the
  // destination needs room for one more than the limit.
  StrLCopyW(out, u"abc", 2);
  EXPECT_EQ(std::u16string(out, 4), u"ab\0#"s);
  // A source shorter than the limit ends at its own terminator, and the old 'b' in the second unit
  // is overwritten.
  StrLCopyW(out, u"x", 3);
  EXPECT_EQ(std::u16string(out, 3), u"x\0\0"s);
}

TEST(TextBuffers, Trim) {
  struct {
    // The spare character is needed because trimming writes a terminator at the resulting length.
    // When nothing is trimmed, that is one place past the text, where the '#' stands.
    std::string text;  // the buffer holds one more character, '#'
    Integer result;
  } cases[] = {{"ab  ", 2}, {"ab", 2}, {"    ", 0}, {"", 0}, {"a\0 \0"s, 1}, {" a", 2}};
  // Blanks and zeros are removed from the end alone: " a" keeps its leading blank, and "a", zero,
  // blank, zero shrinks to one character.
  for (const auto& c : cases) {
    std::string buffer = c.text + "#";
    EXPECT_EQ(StrTrim(buffer.data(), static_cast<Integer>(c.text.size())), c.result) << c.text;
    EXPECT_EQ(buffer.substr(0, c.result), c.text.substr(0, c.result));
    EXPECT_EQ(buffer[c.result], '\0') << c.text;

    std::u16string wide(c.text.begin(), c.text.end());
    wide += u'#';
    EXPECT_EQ(StrTrimW(wide.data(), static_cast<Integer>(c.text.size())), c.result) << c.text;
    EXPECT_EQ(wide[c.result], u'\0') << c.text;

    // This variant returns a copy and leaves its input alone, so it can take the constant text
    // directly.
    EXPECT_EQ(StrTrimmed(c.text.data(), static_cast<Integer>(c.text.size())), c.text.substr(0, c.result));
  }
  const char fiveBlanks[] = "     ";
  EXPECT_EQ(StrTrimmed(fiveBlanks, 5), "");
  EXPECT_EQ(std::string(fiveBlanks), "     ");  // unchanged
  // A length of -1 means up to the terminator, so "cd" is not seen.
  EXPECT_EQ(StrTrimmed("ab \0cd", -1), "ab");
  EXPECT_EQ(StrTrimmedW(u"ab \0cd", -1), u"ab");
  // With an explicit length the zero inside is ordinary content: the text ends in 'd', so nothing
  // is trimmed.
  EXPECT_EQ(StrTrimmedW(u"ab \0cd", 6), String(u"ab \0cd", 6));
  EXPECT_EQ(StrTrimmedW(u"  ", 2), u"");
}

TEST(TextBuffers, LocaleAwareComparisons) {
  // The limit of 3 stops the comparison before the differing fourth character; a limit of 4
  // includes it.
  EXPECT_EQ(AnsiStrLCompWS(u"abcX", u"abcY", 3), 0);
  EXPECT_LT(AnsiStrLCompWS(u"abcX", u"abcY", 4), 0);
  EXPECT_EQ(AnsiStrLICompWS(u"ABCx", u"abcY", 3), 0);
  EXPECT_GT(AnsiStrCompWS(u"b", u"a"), 0);
  // The same accented letter in lower and upper case: different here, equal when case is ignored,
  // which needs more than ASCII case folding.
  EXPECT_NE(AnsiStrCompWS(u"\u00E9", u"\u00C9"), 0);
  EXPECT_EQ(AnsiStrICompWS(u"\u00E9", u"\u00C9"), 0);
  EXPECT_LT(AnsiStrCompS("a", "b"), 0);
  EXPECT_EQ(AnsiStrICompS("ABC", "abc"), 0);
  // Byte E9 in code page 1252 and the bytes C3 A9 in UTF-8 are the same letter, so the comparison
  // must decode both sides and not compare bytes.
  EXPECT_EQ(AnsiCompareStrS(AnsiString("\xE9", 1252), AnsiString("\xC3\xA9")), 0);  // by their code pages
  EXPECT_EQ(AnsiCompareTextS(AnsiString("\xC9", 1252), AnsiString("\xC3\xA9")), 0);
  EXPECT_NE(AnsiCompareStrS(AnsiString("\xC9", 1252), AnsiString("\xC3\xA9")), 0);
}

// ---- Hexadecimal text ----

TEST(Hex, BinToHex) {
  WideChar units[5] = {u'#', u'#', u'#', u'#', u'#'};
  // Two bytes give four digits and no terminator; the fifth unit keeps its '#'.
  BinToHexW(TBytes{0, 255}, units, 2);
  EXPECT_EQ(std::u16string(units, 5), u"00FF#");
  char text[7] = "######";
  BinToHexA(TBytes{0x1A, 0xB2, 0x3C}, text, 3);
  EXPECT_STREQ(text, "1AB23C");
}

TEST(Hex, HexToBinStopsAtTheFirstCharacterOutsideTheRange) {
  struct {
    // The exact size lets a memory checker catch a read past the terminator.
    std::string text;  // passed with its terminator, in a buffer of exactly that size
    // The count is the number of bytes wanted, and the result is the number converted. In "abc"
    // the pair "ab" gives AB, but 'c' is followed by the terminator, so the result is 1 instead of
    // 2.
    Integer count;
    Integer result;
    TBytes bytes;
  } cases[] = {
      {"0a1B", 2, 2, {0x0A, 0x1B}},
      {"0G", 1, 1, {0x00}},     // "G" lies in "0".."f": it counts as 0
      {"0:", 1, 1, {0x00}},
      {"0x12", 2, 0, {}},
      {"abc", 2, 1, {0xAB}},    // the terminator ends it
      {"0102", 1, 1, {0x01}},
      {"", 3, 0, {}},
      {"g0", 1, 0, {}},
  };
  for (const auto& c : cases) {
    auto text = std::make_unique<char[]>(c.text.size() + 1);
    std::memcpy(text.get(), c.text.c_str(), c.text.size() + 1);
    TBytes out(4, 0xEE);
    EXPECT_EQ(HexToBinA(text.get(), out.data(), c.count), c.result) << c.text;
    EXPECT_EQ(TBytes(out.begin(), out.begin() + c.result), c.bytes) << c.text;
    // The byte behind the last converted pair is untouched, so a pair that breaks off leaves
    // nothing half written.
    EXPECT_EQ(out[c.result], 0xEE) << c.text;

    std::u16string wide(c.text.begin(), c.text.end());
    TBytes wideOut(4, 0xEE);
    EXPECT_EQ(HexToBinW(wide.c_str(), wideOut.data(), c.count), c.result) << c.text;
    EXPECT_EQ(wideOut, out) << c.text;
  }
  Byte out[2] = {};
  // The low byte of this unit is 0x30, the code of "0". Cutting the unit down to 8 bits would
  // wrongly accept it as a digit.
  EXPECT_EQ(HexToBinW(u"1\u0130", out, 1), 0);  // a unit above 255
}

// The block reader agrees with the pair reader on texts of every length up to several blocks,
// with a character that ends the conversion (or an in-range non-digit) at every position, in a
// separate buffer and in place, for 8-bit and UTF-16 text.
TEST(Hex, HexTextToBinReadsAsHexToBin) {
  const std::u16string digits = u"0123456789abcdefABCDEF";
  // Ends: below "0", above "f", a terminator, 8-bit and UTF-16 units that saturate; in range: ":", "G", "`".
  const char16_t odd[] = {u'/', u'g', 0, 0x80, 0xFF, 0x130, 0x8030, 0xFF66, u':', u'G', u'`'};
  // 70 characters give at most 35 bytes, which leaves marker bytes at the end of the 40-byte
  // buffers.
  for (Integer chars = 0; chars <= 70; ++chars) {
    for (Integer at = -1; at < chars; ++at) {
      for (char16_t bad : odd) {
        // Position -1 stands for text without an odd character. It is the same for each entry of
        // the list, so one pass is enough.
        if (at < 0 && bad != odd[0]) continue;
        std::u16string wide;
        // The step of 7 shares no factor with the 22 digits, so long texts run through all of
        // them, and adding the length shifts the starting digit.
        for (Integer i = 0; i < chars; ++i) wide.push_back(digits[std::size_t(i * 7 + chars) % digits.size()]);
        if (at >= 0) wide[std::size_t(at)] = bad;
        const bool narrow = bad <= 0xFF;
        const std::string ansi(wide.begin(), wide.end());
        const std::string label = std::to_string(chars) + " chars, " + std::to_string(Integer(bad)) + " at " +
                                  std::to_string(at);
        TBytes expected(40, 0xEE), got(40, 0xEE);
        // The pair reader sets the expected result. An odd last digit has no partner and is left
        // out by the division.
        const Integer n = HexToBinW(wide.data(), expected.data(), chars / 2);
        EXPECT_EQ(HexTextToBinW(wide.data(), chars, got.data()), n) << label;
        // The whole buffer is compared, markers included, so a block write reaching past the
        // converted bytes would be noticed.
        EXPECT_EQ(got, expected) << label;
        std::u16string inPlace = wide;
        // In place, a byte of output replaces four bytes of UTF-16 input, so writing must never
        // overtake reading. A block has to be loaded before its result is stored.
        EXPECT_EQ(HexTextToBinW(inPlace.data(), chars, inPlace.data()), n) << label;
        EXPECT_EQ(0, std::memcmp(inPlace.data(), expected.data(), std::size_t(n))) << label;
        // Units above 255 were cut down when the 8-bit text was made, so it would no longer hold
        // the character under test.
        if (!narrow) continue;
        TBytes gotA(40, 0xEE);
        EXPECT_EQ(HexToBinA(ansi.data(), gotA.data(), chars / 2), n) << label;
        EXPECT_EQ(HexTextToBinA(ansi.data(), chars, gotA.data()), n) << label;
        EXPECT_EQ(gotA, expected) << label;
        std::string ansiInPlace = ansi;
        EXPECT_EQ(HexTextToBinA(ansiInPlace.data(), chars, ansiInPlace.data()), n) << label;
        // Just the first n bytes are compared, since the rest of the buffer may still hold the
        // original digits.
        EXPECT_EQ(0, std::memcmp(ansiInPlace.data(), expected.data(), std::size_t(n))) << label;
      }
    }
  }
}

TEST(ByteOrder, Reverse) {
  EXPECT_EQ(Reverse2(0x1234), 0x3412);
  EXPECT_EQ(Reverse4(0x11223344), 0x44332211u);
  EXPECT_EQ(Reverse8(0x0102030405060708), 0x0807060504030201);
  // -2 is FF in seven bytes and FE in the lowest, which becomes the highest. The signed argument
  // gives a signed result.
  EXPECT_EQ(Reverse8(Int64{-2}), static_cast<Int64>(0xFEFFFFFFFFFFFFFFull));
}

// ---- Variants ----

Variant ByteArray(const TBytes& bytes) {
  // No bytes give the bounds 0 to -1, an empty array; there is then nothing to lock or copy.
  Variant v = VarArrayCreate({0, static_cast<Integer>(bytes.size()) - 1}, varByte);
  if (!bytes.empty()) {
    std::memcpy(VarArrayLock(v), bytes.data(), bytes.size());
    VarArrayUnlock(v);
  }
  return v;
}

Variant Ole(const char16_t* s) { return VarAsType(Variant(String(s)), varOleStr); }

TEST(VarEqual, AcrossKindsOfStringsNullsAndByteArrays) {
  struct {
    const char* name;
    Variant a, b;
    bool equal;
  } cases[] = {
      {"Null, empty string", Null(), Variant(u""), false},
      {"empty string, Null", Variant(u""), Null(), false},
      {"two Nulls", Null(), Null(), true},
      {"empty string, empty OLE string", Variant(u""), Ole(u""), true},
      {"empty 8-bit, empty string", Variant(AnsiString()), Variant(u""), true},
      {"empty string, Empty", Variant(u""), Variant(), false},
      {"Empty, empty string", Variant(), Variant(u""), false},
      {"empty string, 0", Variant(u""), Variant(0), false},
      {"OLE abc, OLE ABC", Ole(u"abc"), Ole(u"ABC"), false},
      {"OLE abc, 8-bit abc", Ole(u"abc"), Variant(AnsiString("abc")), true},
      {"8-bit, OLE non-ASCII", Variant(AnsiString("\xC3\xA9")), Ole(u"\u00E9"), true},
      {"OLE, string", Ole(u"abc"), Variant(u"abc"), true},
      {"string, string", Variant(u"abc"), Variant(u"abc"), true},
      {"string, other string", Variant(u"abc"), Variant(u"abd"), false},
      {"integer, double", Variant(1), Variant(1.0), true},
      {"equal byte arrays", ByteArray({1, 2, 3}), ByteArray({1, 2, 3}), true},
      {"different bytes", ByteArray({1, 2, 3}), ByteArray({1, 2, 4}), false},
      {"different lengths", ByteArray({1, 2}), ByteArray({1, 2, 3}), false},
      {"empty byte arrays", ByteArray({}), ByteArray({}), true},
      {"byte array, integer", ByteArray({5}), Variant(5), false},
      {"integer, byte array", Variant(5), ByteArray({5}), false},
      {"byte array, Null", ByteArray({5}), Null(), false},
  };
  // Strings are equal by content whatever their kind, and numbers by value, as 1 and 1.0 show.
  // Null, Empty and the empty string all differ from one another, and a byte array never matches
  // the other kinds in the table. Mixed pairs appear in both orders where the two sides could take
  // different paths.
  for (const auto& c : cases) EXPECT_EQ(VarEqual(c.a, c.b), c.equal) << c.name;
}

TEST(VarEqual, OleVariantAccess) {
  Variant v = 5;
  EXPECT_EQ(GetOleVariant(&v).AsInteger(), 5);
  SetOleVariant(&v, Variant(u"x"));
  EXPECT_EQ(v.AsString(), u"x");
  OleVarClear(&v);
  // Clearing leaves the variant Empty, which is not the same as Null.
  EXPECT_TRUE(VarIsEmpty(v));
}

// ---- Dates ----

TEST(Dates, EncodeDateAndTime) {
  // A value no case produces, so the check after the three refusals shows that a failed call
  // leaves the output alone.
  TDateTime value = 42;
  EXPECT_FALSE(TryEncodeDate(2023, 2, 29, value));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, value));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, value));
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(TryEncodeDate(2024, 2, 29, value));
  EXPECT_EQ(value, 45351);

  EXPECT_TRUE(TryEncodeDateTime(1899, 12, 30, 12, 0, 0, 0, value));
  EXPECT_EQ(value, 0.5);
  EXPECT_TRUE(TryEncodeDateTime(1899, 12, 29, 6, 0, 0, 0, value));
  EXPECT_EQ(value, -1.25);  // the time counts away from zero before 1899-12-30
  // Hours end at 23: 24 is refused and not carried into the next day.
  EXPECT_FALSE(TryEncodeDateTime(2024, 1, 1, 24, 0, 0, 0, value));
  EXPECT_FALSE(TryEncodeDateTime(2024, 13, 1, 0, 0, 0, 0, value));
  EXPECT_EQ(value, -1.25);
  EXPECT_EQ(EncodeDateTime(2000, 1, 1, 0, 0, 0, 0), 36526);
  try {
    EncodeDateTime(2000, 1, 1, 0, 60, 0, 0);
    // FAIL returns from the test and throws nothing the handler below would catch, so a missing
    // exception is reported as such.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.GetMessage(), u"Invalid argument to date encode");
  }
}

TEST(Dates, TimeStampToDateTime) {
  // Day 693594 of the timestamp is day zero of a TDateTime, 1899-12-30, and 43200000 milliseconds
  // are half a day. One day earlier the fraction is subtracted: -1 - 0.5 = -1.5.
  EXPECT_EQ(TimeStampToDateTime(TTimeStamp{43200000, 693594}), 0.5);
  EXPECT_EQ(TimeStampToDateTime(TTimeStamp{43200000, 693593}), -1.5);
  try {
    // Day 0 is outside the valid range; the message shows the day and the milliseconds joined by a
    // dot.
    TimeStampToDateTime(TTimeStamp{43200000, 0});
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.GetMessage(), u"'0.43200000' is not a valid timestamp");
  }
  EXPECT_THROW(TimeStampToDateTime(TTimeStamp{-1, 1}), EConvertError);
}

// ---- Compression hooks ----

// The hooks as an application binds them to zlib's stream format.
void ZCompress(Pointer dest, Integer* destLen, const void* source, Integer sourceLen) {
  // On entry the length holds the capacity of the destination, and on success it is replaced by
  // the number of bytes produced.
  z_stream z{};
  z.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  z.avail_in = static_cast<uInt>(sourceLen);
  z.next_out = static_cast<Bytef*>(dest);
  z.avail_out = static_cast<uInt>(*destLen);
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) < 0) throw Exception(u"zlib compression error");
  // A single call with Z_FINISH must consume the whole input. Any result but Z_STREAM_END means
  // the stream was not completed, most likely for want of output space.
  const int result = deflate(&z, Z_FINISH);
  // The stream state is freed before the result is checked, so the throws below do not leak it.
  deflateEnd(&z);
  if (result < 0) throw Exception(u"zlib compression error");
  if (result != Z_STREAM_END) throw Exception(u"Target buffer too small");
  *destLen = static_cast<Integer>(z.total_out);
}

void ZUncompress(Pointer dest, Integer* destLen, const void* source, Integer sourceLen) {
  z_stream z{};
  z.next_in = static_cast<Bytef*>(const_cast<void*>(source));
  z.avail_in = static_cast<uInt>(sourceLen);
  z.next_out = static_cast<Bytef*>(dest);
  z.avail_out = static_cast<uInt>(*destLen);
  if (inflateInit(&z) < 0) throw Exception(u"zlib decompression error");
  // As in compression, one call has to finish the stream, and the state is freed before a throw.
  // The length is read as a capacity and not written back.
  const int result = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (result < 0) throw Exception(u"zlib decompression error");
  if (result != Z_STREAM_END) throw Exception(u"Target buffer too small");
}

// Leaves the process-wide hooks as it found them.
class CompressionHooks : public ::testing::Test {
protected:
  void SetUp() override {
    // The old hooks are saved before they are cleared, so each test starts with none assigned.
    FSavedCompress = CompressProc;
    FSavedUncompress = UncompressProc;
    CompressProc = nullptr;
    UncompressProc = nullptr;
  }
  void TearDown() override {
    // This runs even after a failed assertion in the test, so later tests in the process see the
    // original hooks.
    CompressProc = FSavedCompress;
    UncompressProc = FSavedUncompress;
  }

private:
  TCompressProc FSavedCompress = nullptr;
  TUncompressProc FSavedUncompress = nullptr;
};

String CheckZLibMessage() {
  try {
    CheckZLib();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  // Reached when the check does not throw, which gives callers a text to compare in both cases.
  return u"linked";
}

TEST_F(CompressionHooks, UnassignedHooksAreRefused) {
  EXPECT_EQ(CheckZLibMessage(), u"Compressor function is not linked");
  // The compressor is checked first, so its message appears whether or not the other hook is set.
  UncompressProc = &ZUncompress;
  EXPECT_EQ(CheckZLibMessage(), u"Compressor function is not linked");
  CompressProc = &ZCompress;
  UncompressProc = nullptr;
  EXPECT_EQ(CheckZLibMessage(), u"Uncompressor function is not linked");
  CompressProc = nullptr;

  Byte buffer[4] = {};
  Integer size = 4;
  try {
    DoCompress(buffer, &size, buffer, 4);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.GetUnitName(), u"NxMemUtils");
    // The position 0 asks for the message to begin with this text; more may follow it.
    EXPECT_EQ(e.GetMessage().find(u"Compressor function is not linked"), 0u);
  }
  EXPECT_THROW(DoUncompress(buffer, &size, buffer, 4), EAssertionFailed);
}

TEST_F(CompressionHooks, ZlibRoundTrip) {
  CompressProc = &ZCompress;
  UncompressProc = &ZUncompress;
  EXPECT_EQ(CheckZLibMessage(), u"linked");

  std::string source;
  // 200 records of 9 characters make 1800 bytes. With seven different records they repeat heavily,
  // so the packed form fits easily into a buffer of the source's size.
  for (int i = 0; i < 200; ++i) source += "record " + std::to_string(i % 7) + ";";
  const auto sourceLen = static_cast<Integer>(source.size());
  TBytes packed(source.size());
  Integer packedLen = static_cast<Integer>(packed.size());
  DoCompress(packed.data(), &packedLen, source.data(), sourceLen);
  ASSERT_GT(packedLen, 2);
  EXPECT_LT(packedLen, sourceLen / 4);
  EXPECT_EQ(packed[0], 0x78);  // the zlib stream header

  TBytes unpacked(source.size());
  Integer expected = sourceLen;
  DoUncompress(unpacked.data(), &expected, packed.data(), packedLen);
  EXPECT_EQ(expected, sourceLen);  // the count is not changed
  EXPECT_EQ(std::string(unpacked.begin(), unpacked.end()), source);

  // Too small a destination: the hook's error, never a write past its capacity.
  TBytes tiny(8, 0xEE);
  // The stated capacity is half the real buffer, so the four marker bytes behind it reveal any
  // write past the limit.
  Integer tinyLen = 4;
  EXPECT_THROW(DoCompress(tiny.data(), &tinyLen, source.data(), sourceLen), Exception);
  EXPECT_EQ(TBytes(tiny.begin() + 4, tiny.end()), TBytes(4, 0xEE));
  TBytes shortOut(10);
  Integer shortLen = 10;
  EXPECT_THROW(DoUncompress(shortOut.data(), &shortLen, packed.data(), packedLen), Exception);
}

}  // namespace
