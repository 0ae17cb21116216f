// A digest of a message longer than 4 GiB: the byte count of the 64-byte families must not wrap
// at 2^32. 4.5 GiB of a generated pattern are streamed in 1 MiB pieces through SHA-1 (whose count
// MD4, MD5 and SHA-256 share) and, on a second thread, through libcrypto's, without holding the
// message.
#include <gtest/gtest.h>

#include <thread>

#include "CryptoTestSupport.h"
#include "NxHash.h"

namespace {

using namespace crypto_test;

constexpr std::size_t kPiece = 1 << 20;
constexpr std::size_t kPieces = 4608;  // 4.5 GiB

// One random piece; each copy carries its number in its first 8 bytes, so no two are alike.
template <class Feed> void StreamPattern(Feed feed) {
  std::mt19937 rng(45);
  TBytes pattern = RandomBytes(rng, kPiece);
  for (UInt64 n = 0; n < kPieces; ++n) {
    std::memcpy(pattern.data(), &n, sizeof n);
    feed(pattern.data());
  }
}

TEST(HashLongMessageTest, FourAndAHalfGibibytesEqualLibcrypto) {
  LoadProviders();
  TBytes expected(20);
  std::thread oracle([&expected] {
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, md, nullptr);
    StreamPattern([ctx](const Byte* piece) { EVP_DigestUpdate(ctx, piece, kPiece); });
    EVP_DigestFinal_ex(ctx, expected.data(), nullptr);
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  });
  THash_SHA1 ours;
  StreamPattern([&ours](const Byte* piece) { ours.TransformBlock(piece, static_cast<Integer>(kPiece)); });
  ours.TransformFinalBlock(nullptr, 0);
  oracle.join();
  EXPECT_EQ(ToHex(ours.GetHash()), ToHex(expected));
}

}  // namespace
