// The character-set table and the text conversions at the client boundary, with four-byte
// characters and every cut position.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ClientSession.h"
#include "MorCall.h"
#include "NxCLRClasses.h"

namespace {

TEST(CharSetMapTest, RowsAndCodePagesOfBothServers) {
  struct Case {
    Integer id;
    const char* name;
    Integer width;
    Word fb;
    Word ib;
  };
  const Case cases[] = {
      {0, "NONE", 1, 0, 0},           {1, "OCTETS", 1, 0, 0},        {3, "UNICODE_FSS", 3, 65001, 65001},
      {4, "UTF8", 4, 65001, 65001},   {7, "Unknown", 0, 0, 0},       {8, "Unknown", 0, 0, 65001},
      {21, "ISO8859_1", 1, 28591, 28591}, {39, "ISO8859_9", 1, 28599, 28605}, {52, "WIN1251", 1, 1251, 1251},
      {58, "WIN1255", 1, 1255, 20866}, {59, "WIN1256", 1, 1256, 65001}, {64, "KOI8U", 1, 0, 65001},  // the platform's KOI8-U is not the server's
      {69, "GB18030", 4, 54936, 54936}, {70, "BASE64 ", 1, 0, 0},
      {5, "SJIS_0208", 2, 932, 20932},  // Shift-JIS, not EUC-JP, on Firebird
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(String(CharSetMap[c.id].CharSetName), String(c.name));
    EXPECT_EQ(CharSetMap[c.id].CharSetWidth, c.width);
    Word fb = 1;
    Word ib = 1;
    EXPECT_TRUE(CharSetIDToCodePage(c.id, fb, true));
    EXPECT_TRUE(CharSetIDToCodePage(c.id, ib, false));
    EXPECT_EQ(fb, c.fb);
    EXPECT_EQ(ib, c.ib);
  }
  for (Integer id = 0; id < CharSetMapSize; ++id) EXPECT_EQ(CharSetMap[id].CharsetID, id);
}

TEST(CharSetMapTest, IdsOutsideTheTableLeaveTheCodePageAlone) {
  for (Integer id : {-1, 71, 1000}) {
    Word codePage = 1234;
    EXPECT_FALSE(CharSetIDToCodePage(id, codePage, true));
    EXPECT_EQ(codePage, 1234);
  }
}

// "a", the euro sign, a four-byte emoji and "b": one, three, four and one UTF-8 bytes; one,
// one, two and one UTF-16 units.
const std::vector<Byte> kUtf8 = {0x61, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0x62};
const std::vector<Word> kUnits = {0x0061, 0x20AC, 0xD83D, 0xDE00, 0x0062};
const std::vector<std::size_t> kCharBytes = {1, 3, 4, 1};
const std::vector<std::size_t> kCharUnits = {1, 1, 2, 1};

// The number of leading whole characters whose sizes add up to no more than `limit`, as the
// sum of their sizes.
std::size_t WholePrefix(const std::vector<std::size_t>& sizes, std::size_t limit) {
  std::size_t total = 0;
  for (std::size_t size : sizes) {
    if (total + size > limit) break;
    total += size;
  }
  return total;
}

constexpr Byte kUntouched = 0xEE;

TEST(Utf8ToWsTest, KeepsWholeCharactersAndPairsAtEveryDestinationSize) {
  for (bool terminator : {false, true}) {
    for (Integer size = 0; size <= 14; ++size) {
      SCOPED_TRACE(testing::Message() << "size " << size << (terminator ? " with terminator" : ""));
      std::vector<Byte> dest(static_cast<std::size_t>(size) + 4, kUntouched);
      const Integer written = Utf8ToWs(kUtf8.data(), static_cast<Integer>(kUtf8.size()), dest.data(), size, terminator);
      const std::size_t room = static_cast<std::size_t>(size) / 2;
      const bool terminated = terminator && room > 0;
      const std::size_t units = WholePrefix(kCharUnits, terminated ? room - 1 : room);
      ASSERT_EQ(written, static_cast<Integer>((units + (terminated ? 1 : 0)) * 2));
      for (std::size_t i = 0; i < units; ++i) {
        Word unit;
        std::memcpy(&unit, dest.data() + i * 2, 2);
        EXPECT_EQ(unit, kUnits[i]) << "unit " << i;
      }
      if (terminated) {
        EXPECT_EQ(dest[units * 2] | dest[units * 2 + 1], 0);
      }
      // Nothing is written past the destination.
      for (std::size_t i = static_cast<std::size_t>(size); i < dest.size(); ++i) EXPECT_EQ(dest[i], kUntouched) << i;
    }
  }
}

// Runs of ASCII long enough for the eight-byte steps, between and around multi-byte
// characters and a zero byte, at every destination size: the units are those of the whole
// decoding, cut before the first character that does not fit, and stop at the zero byte.
TEST(Utf8ToWsTest, AsciiRunsAtEveryDestinationSizeAndOffset) {
  const std::string text = "0123456789abcdef\xC3\xA9" "xyz0123456789\xF0\x9F\x98\x80" "ABCDEFGHIJ";
  for (std::size_t offset = 0; offset < 8; ++offset) {
    const std::string source = text.substr(offset);
    const std::u16string units = Utf8ToString(source);
    for (Integer size = 0; size <= Integer(units.size() * 2 + 2); ++size) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << " size " << size);
      std::vector<Byte> dest(static_cast<std::size_t>(size) + 4, kUntouched);
      const Integer written = Utf8ToWs(reinterpret_cast<const Byte*>(source.data()), Integer(source.size()),
                                       dest.data(), size, false);
      std::size_t expected = std::min<std::size_t>(units.size(), std::size_t(size / 2));
      // A surrogate pair is never split.
      if (expected > 0 && expected < units.size() && units[expected - 1] >= 0xD800 && units[expected - 1] <= 0xDBFF)
        --expected;
      ASSERT_EQ(written, Integer(expected * 2));
      EXPECT_EQ(std::memcmp(dest.data(), units.data(), expected * 2), 0);
      for (std::size_t i = static_cast<std::size_t>(size); i < dest.size(); ++i) EXPECT_EQ(dest[i], kUntouched) << i;
    }
  }
  // A zero byte inside an eight-byte run ends the text there.
  const std::string zero("abcdefghij\0klmnopqrstuvwxyz", 27);
  std::vector<Byte> dest(64, kUntouched);
  EXPECT_EQ(Utf8ToWs(reinterpret_cast<const Byte*>(zero.data()), Integer(zero.size()), dest.data(), 64, false), 20);
  EXPECT_EQ(std::memcmp(dest.data(), u"abcdefghij", 20), 0);
}

// The client's bytes in every convertible character set of the table give the UTF-8 of the
// encoding's own decoding, whether or not the bytes are taken as they are: ASCII text long and
// short, ASCII with a zero byte, and every byte value.
TEST(ClientTextTest, BytesTakenAsTheyAreMatchTheEncodingsDecoding) {
  std::vector<std::vector<Byte>> texts;
  const std::string ascii = "SELECT name, 42 FROM t WHERE x = 'y' -- plain ASCII";
  texts.emplace_back(ascii.begin(), ascii.end());
  texts.emplace_back(ascii.begin(), ascii.begin() + 5);
  std::vector<Byte> every;
  for (Integer b = 1; b < 0x80; ++b) every.push_back(Byte(b));
  texts.push_back(every);
  std::vector<Byte> withZero(ascii.begin(), ascii.begin() + 12);
  withZero[9] = 0;
  texts.push_back(withZero);
  std::vector<Byte> high(ascii.begin(), ascii.begin() + 20);
  high[17] = 0xC0;
  texts.push_back(high);
  every.clear();
  for (Integer b = 0; b < 0x100; ++b) every.push_back(Byte(b));
  texts.push_back(every);
  Integer keeping = 0;
  for (Integer id = 0; id < CharSetMapSize; ++id) {
    SCOPED_TRACE(String(CharSetMap[id].CharSetName));
    Encoding* encoding = nullptr;
    try {
      encoding = ClientTextEncoding(id, true);
    } catch (const Exception&) {
      continue;  // no conversion on this platform
    }
    if (!encoding) {
      EXPECT_TRUE(ClientBytesAreUtf8(nullptr, texts[5].data(), texts[5].size()));
      continue;
    }
    if (encoding->GetKeepsAscii()) ++keeping;
    // Only a code page of one byte a character keeps its bytes.
    if (!encoding->GetIsSingleByte()) {
      EXPECT_FALSE(encoding->GetKeepsAscii());
    }
    for (std::size_t t = 0; t < texts.size(); ++t) {
      SCOPED_TRACE(t);
      const std::vector<Byte>& bytes = texts[t];
      const std::string decoded = encoding->GetWideString(bytes).ToUtf8();
      EXPECT_EQ(ClientBytesToUtf8(encoding, bytes.data(), bytes.size()), decoded);
      if (ClientBytesAreUtf8(encoding, bytes.data(), bytes.size())) {
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), decoded);
      }
    }
    EXPECT_FALSE(ClientBytesAreUtf8(encoding, texts[3].data(), texts[3].size()));
    EXPECT_FALSE(ClientBytesAreUtf8(encoding, texts[4].data(), texts[4].size()));
  }
  // WIN1251 and WIN1252 among them: ASCII text reads as it is.
  EXPECT_GT(keeping, 2);
  EXPECT_TRUE(ClientTextEncoding(52, true)->GetKeepsAscii());
  EXPECT_TRUE(ClientBytesAreUtf8(ClientTextEncoding(52, true), texts[0].data(), texts[0].size()));
}

TEST(Utf8ToWsTest, TheEuroSignWithATerminator) {
  const Byte euro[] = {0xE2, 0x82, 0xAC};
  Word dest[2] = {0xEEEE, 0xEEEE};
  EXPECT_EQ(Utf8ToWs(euro, 3, dest, 4, true), 4);
  EXPECT_EQ(dest[0], 0x20AC);
  EXPECT_EQ(dest[1], 0);
  dest[0] = 0xEEEE;
  EXPECT_EQ(Utf8ToWs(euro, 3, dest, 2, true), 2);
  EXPECT_EQ(dest[0], 0);
}

TEST(Utf8ToWsTest, StopsAtTheSourceLengthOrAZeroByte) {
  const Byte text[] = {0x61, 0x62, 0x00, 0x63};
  Word dest[4] = {};
  EXPECT_EQ(Utf8ToWs(text, 4, dest, 8, false), 4);
  EXPECT_EQ(Utf8ToWs(text, 1, dest, 8, false), 2);
}

TEST(Utf8ToWsTest, MalformedOrCutSequencesFailTheirAssertion) {
  struct Case {
    std::vector<Byte> bytes;
    const char* message;
  };
  const Case cases[] = {
      {{0xF0, 0x9F, 0x98}, "Utf8ToWs: Incomplete multibyte char"},
      {{0x61, 0xE2, 0x82}, "Utf8ToWs: Incomplete multibyte char"},
      {{0xC3}, "Utf8ToWs: Incomplete multibyte char"},
      {{0xE2, 0x28, 0xAC}, "Utf8ToWs: Malformed trail byte or out of range char"},
      {{0xE2, 0x82, 0x28}, "Utf8ToWs: Malformed trail byte"},
      {{0xF0, 0x9F, 0x28, 0x80}, "Utf8ToWs: Malformed trail byte"},
      {{0xF4, 0x90, 0x80, 0x80}, "Utf8ToWs: Malformed trail byte or out of range char"},  // above U+10FFFF
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, "Utf8ToWs: Malformed trail byte or out of range char"},
  };
  for (const Case& c : cases) {
    Word dest[8] = {};
    const String message =
        MessageOf([&] { Utf8ToWs(c.bytes.data(), static_cast<Integer>(c.bytes.size()), dest, sizeof dest, false); });
    EXPECT_EQ(message.find(String(c.message)), 0u) << message;
  }
  Word dest[1];
  EXPECT_EQ(MessageOf([&] { Utf8ToWs(nullptr, 0, dest, 2, false); }).find(String("Utf8ToWs: Source is nil")), 0u);
  EXPECT_EQ(MessageOf([&] { Utf8ToWs(kUtf8.data(), 1, nullptr, 2, false); }).find(String("Utf8ToWs: Destination is nil")),
            0u);
}

TEST(Utf8ToAnsiTest, KeepsWholeCharactersAndATerminatorAtEveryDestinationSize) {
  for (Integer size = 0; size <= 12; ++size) {
    SCOPED_TRACE(size);
    std::vector<Byte> dest(static_cast<std::size_t>(size) + 4, kUntouched);
    const Integer written = Utf8ToAnsi(kUtf8.data(), static_cast<Integer>(kUtf8.size()), dest.data(), size);
    if (size == 0) {
      EXPECT_EQ(written, 0);
    } else {
      const std::size_t count = WholePrefix(kCharBytes, static_cast<std::size_t>(size) - 1);
      ASSERT_EQ(written, static_cast<Integer>(count + 1));
      EXPECT_EQ(std::memcmp(dest.data(), kUtf8.data(), count), 0);
      EXPECT_EQ(dest[count], 0);
    }
    for (std::size_t i = static_cast<std::size_t>(size); i < dest.size(); ++i) EXPECT_EQ(dest[i], kUntouched) << i;
  }
}

TEST(Utf8ToAnsiTest, TheStringFormConvertsTheWholeSource) {
  EXPECT_EQ(std::string(Utf8ToAnsi(kUtf8.data(), static_cast<Integer>(kUtf8.size()))),
            std::string(kUtf8.begin(), kUtf8.end()));
  const Byte single[] = {0x61};
  EXPECT_EQ(std::string(Utf8ToAnsi(single, 1)), "a");
  EXPECT_EQ(std::string(Utf8ToAnsi(single, 0)), "");
}

TEST(ToUtf8Test, WideAndAnsiSourcesKeepWholeCharactersAtEveryDestinationSize) {
  const std::u16string wide(kUnits.begin(), kUnits.end());
  const std::string ansi(kUtf8.begin(), kUtf8.end());
  for (Integer size = 0; size <= 11; ++size) {
    SCOPED_TRACE(size);
    const std::size_t count = WholePrefix(kCharBytes, static_cast<std::size_t>(size));
    std::vector<Byte> fromWide(static_cast<std::size_t>(size) + 4, kUntouched);
    std::vector<Byte> fromAnsi(fromWide);
    ASSERT_EQ(WsToUtf8(wide.c_str(), fromWide.data(), size), static_cast<Integer>(count));
    ASSERT_EQ(AnsiToUtf8(ansi.c_str(), fromAnsi.data(), size), static_cast<Integer>(count));
    EXPECT_EQ(std::memcmp(fromWide.data(), kUtf8.data(), count), 0);
    EXPECT_EQ(std::memcmp(fromAnsi.data(), kUtf8.data(), count), 0);
    EXPECT_EQ(fromWide[count], kUntouched);
    EXPECT_EQ(fromAnsi[count], kUntouched);
  }
  Byte dest[4];
  EXPECT_EQ(WsToUtf8(nullptr, dest, 4), 0);
  EXPECT_EQ(AnsiToUtf8(nullptr, dest, 4), 0);
}

TEST(ClientStringTest, ZeroTerminatedCopiesAndTheirDecoding) {
  for (bool utf8 : {true, false}) {
    AnsiChar* empty = StringToPtrGDS(u"", utf8);
    EXPECT_EQ(empty[0], '\0');
    FreeStringGDS(empty, utf8);

    const String text(std::u16string(kUnits.begin(), kUnits.end()));
    AnsiChar* copy = StringToPtrGDS(text, utf8);
    EXPECT_EQ(std::string(copy), std::string(kUtf8.begin(), kUtf8.end()));
    EXPECT_EQ(PtrToStringGDS(copy, utf8), text);
    // The counted form reads exactly its bytes: here "a" and the euro sign.
    EXPECT_EQ(PtrToStringGDS(copy, 4, utf8), String(u"a\u20AC"));
    FreeStringGDS(copy, utf8);
  }
  EXPECT_EQ(PtrToStringGDS(nullptr, true), String());
}

}  // namespace
