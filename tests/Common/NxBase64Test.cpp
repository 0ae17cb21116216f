// Base64: the RFC 4648 vectors, round trips of random lengths, what decoding skips and where it
// stops, and the stream forms across their chunk edges.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "ExceptionMessage.h"
#include "NxBase64.h"

namespace {

TBytes B(const std::string& s) { return TBytes(s.begin(), s.end()); }
std::string S(const TBytes& b) { return std::string(b.begin(), b.end()); }

TEST(NxBase64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {"ab", "YWI="},   {"a", "YQ=="}};
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(S(TBase64::Encode(B(plain))), encoded);
    EXPECT_EQ(S(TBase64::Decode(B(encoded))), plain);
  }
  EXPECT_EQ(S(TBase64::Encode(B("xxfooxx"), 2, 3)), "Zm9v");
  EXPECT_EQ(S(TBase64::Encode(TBytes{0xFB, 0xFF, 0xBF})), "+/+/") << "the last two letters of the alphabet";
}

TEST(NxBase64, DecodingSkipsForeignBytesAndStopsAtThePad) {
  const std::pair<std::string, std::string> cases[] = {
      {"YW Jj\r\n", "abc"},      // blanks and line breaks are skipped
      {"YQ==YWJj", "a"},         // the first "=" ends decoding
      {"YW\x80\xffJj", "abc"},   // bytes of 0x80 and above are skipped
      {"YWJ", "ab"},             // an incomplete last group still counts
      {"Y", ""},                 // six bits make no byte
      {"!!!", ""}};
  for (const auto& [encoded, plain] : cases) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(S(TBase64::Decode(B(encoded))), plain);
  }
}

TEST(NxBase64, RoundTripsRandomLengthsUpTo4097) {
  std::mt19937 random(58);
  for (int length = 0; length <= 4097; length += 1 + static_cast<int>(random() % 7)) {
    TBytes data(static_cast<std::size_t>(length));
    for (Byte& b : data) b = static_cast<Byte>(random());
    const TBytes encoded = TBase64::Encode(data);
    ASSERT_EQ(encoded.size(), static_cast<std::size_t>((length + 2) / 3 * 4));
    ASSERT_EQ(TBase64::Decode(encoded), data) << length;
  }
}

TEST(NxBase64, StreamsAcrossChunkEdgesMatchTheArrayForms) {
  std::mt19937 random(4648);
  for (const int length : {0, 1, 65534, 65535, 65536, 200003}) {
    SCOPED_TRACE(length);
    TBytes data(static_cast<std::size_t>(length));
    for (Byte& b : data) b = static_cast<Byte>(random());
    TBytesStream in(data), encoded;
    TBase64::Encode(&in, &encoded);
    const TBytes expected = TBase64::Encode(data);
    ASSERT_EQ(encoded.GetSize(), static_cast<Int64>(expected.size()));
    EXPECT_EQ(TBytes(encoded.GetBytes().begin(), encoded.GetBytes().begin() + encoded.GetSize()), expected);

    // Line breaks every 76 characters put incomplete groups at the decoder's chunk edges.
    TBytes wrapped;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      wrapped.push_back(expected[i]);
      if (i % 76 == 75) wrapped.insert(wrapped.end(), {'\r', '\n'});
    }
    TBytesStream wrappedIn(wrapped), decoded;
    decoded.SetSize(5);  // cut to what was decoded
    decoded.SetPosition(0);
    TBase64::Decode(&wrappedIn, &decoded);
    EXPECT_EQ(TBytes(decoded.GetBytes().begin(), decoded.GetBytes().begin() + decoded.GetSize()), data);
  }
  {
    SCOPED_TRACE("a chunk of nothing but skipped bytes");
    TBytes input(70000, ' ');
    const TBytes tail = B("YWJj");
    input.insert(input.end(), tail.begin(), tail.end());
    TBytesStream in(input), out;
    TBase64::Decode(&in, &out);
    EXPECT_EQ(out.GetSize(), 3);
  }
}

TEST(NxBase64, StreamFormsRefuseBadArguments) {
  TBytesStream stream;
  EXPECT_EQ(MessageOf([&] { TBase64::Encode(nullptr, &stream); }), u"Invalid input arguments");
  EXPECT_EQ(MessageOf([&] { TBase64::Decode(&stream, nullptr); }), u"Invalid input arguments");
  EXPECT_EQ(MessageOf([&] { TBase64::Encode(&stream, &stream); }), u"Invalid input arguments");
}

}  // namespace
