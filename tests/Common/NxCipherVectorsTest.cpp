// The published vectors of every cipher: FIPS-197 and SP 800-38A (AES in ECB, CBC and CTR, on
// the processor's AES instructions and on the portable code), FIPS 46-3 and SP 800-67 (DES,
// Triple DES), Schneier's Blowfish table, RFC 2144 (CAST-128), RFC 2268 (RC2) and RC4.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "CryptoTestSupport.h"
#include "NxCipher.h"

namespace {

using namespace crypto_test;

// One known answer. Key, IV and data are hex text, with spaces between groups in the longer ones.
// An empty iv marks a vector that runs without one.
struct TVector {
  const char* name;
  // A factory and not an object, since each run needs a new cipher made after the path has been
  // chosen.
  std::function<TSymmetricAlgorithm*()> make;
  TCipherMode mode;
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
};

// The object returned by the function belongs to its caller.
template <class C> std::function<TSymmetricAlgorithm*()> Make() {
  return [] { return new C; };
}

// Encrypts and decrypts each vector whole, then again block by block through the same object
// (the chaining state carries over), on every path the machine has.
void RunVectors(const std::vector<TVector>& vectors) {
  for (const TCryptoPath path : {cpHardware, cpPortable}) {
    // Stays in force for the whole loop body, so ciphers are created, keyed and used under the
    // same setting.
    TCpuCryptoScope scope(path == cpHardware);
    for (const TVector& v : vectors) {
      SCOPED_TRACE(std::string(v.name) + " " + PathName(path));
      std::unique_ptr<TSymmetricAlgorithm> c(v.make());
      c->SetMode(v.mode);
      c->SetKey(Hex(v.key));
      const TBytes iv = Hex(v.iv), plain = Hex(v.plain), expected = Hex(v.cipher);
      if (!iv.empty()) c->SetIV(iv);
      TBytes out(plain.size());
      // Source and destination are separate buffers here; the block-by-block pass below works in
      // place, so both ways of calling are covered.
      c->EncodeBuffer(plain.data(), out.data(), static_cast<Integer>(plain.size()));
      EXPECT_EQ(ToHex(out), ToHex(expected));

      // Encoding has moved the chaining state on to the last block, so the IV is set again before
      // decoding. Without it a CBC decode would get its first block wrong, and a CTR decode would
      // continue with later counters.
      if (!iv.empty()) c->SetIV(iv);
      TBytes back(out.size());
      c->DecodeBuffer(out.data(), back.data(), static_cast<Integer>(out.size()));
      EXPECT_EQ(ToHex(back), ToHex(plain));

      const Integer bs = c->GetBlockSize();
      // Without an IV no state passes between blocks, so the second pass would add nothing; a
      // length that is not a multiple of the block size cannot be cut into whole blocks.
      if (iv.empty() || plain.size() % static_cast<std::size_t>(bs) != 0) continue;
      c->SetIV(iv);
      // Encrypts in place one block per call. The result matches the whole-buffer answer only if
      // each call leaves its last ciphertext block (CBC) or its counter (CTR) for the next one.
      TBytes pieces = plain;
      for (std::size_t at = 0; at < pieces.size(); at += static_cast<std::size_t>(bs))
        c->EncodeBuffer(pieces.data() + at, pieces.data() + at, bs);
      EXPECT_EQ(ToHex(pieces), ToHex(expected)) << "block by block";
    }
  }
}

// Four 16-byte blocks shared by the ECB, CBC and CTR vectors, enough for the chaining to pass
// through several blocks.
constexpr const char* kSp38aPlain =
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710";
constexpr const char* kAes128 = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr const char* kAes192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
constexpr const char* kAes256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
constexpr const char* kCbcIV = "000102030405060708090a0b0c0d0e0f";
constexpr const char* kCtrIV = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

TEST(CipherVectorsTest, AesFips197AndSp800_38a) {
  // One factory serves all three key sizes, because the cipher takes its variant from the length
  // of the key: 32, 48 or 64 hex digits for 16, 24 or 32 bytes.
  auto aes = Make<TCipher_Rijndael>();
  RunVectors({
      {"FIPS-197 C.1", aes, cmECB, "000102030405060708090a0b0c0d0e0f", "", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"FIPS-197 C.2", aes, cmECB, "000102030405060708090a0b0c0d0e0f1011121314151617", "",
       "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"FIPS-197 C.3", aes, cmECB, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      {"FIPS-197 B", aes, cmECB, kAes128, "", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
      {"ECB-AES128", aes, cmECB, kAes128, "", kSp38aPlain,
       "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf 43b1cd7f598ece23881b00e3ed030688 "
       "7b0c785e27e8ad3f8223207104725dd4"},
      {"ECB-AES192", aes, cmECB, kAes192, "", kSp38aPlain,
       "bd334f1d6e45f25ff712a214571fa5cc 974104846d0ad3ad7734ecb3ecee4eef ef7afd2270e2e60adce0ba2face6444e "
       "9a4b41ba738d6c72fb16691603c18e0e"},
      {"ECB-AES256", aes, cmECB, kAes256, "", kSp38aPlain,
       "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870 b6ed21b99ca6f4f9f153e7b1beafed1d "
       "23304b7a39f9f3ff067d8d8f9e24ecc7"},
      {"CBC-AES128", aes, cmCBC, kAes128, kCbcIV, kSp38aPlain,
       "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2 73bed6b8e3c1743b7116e69e22229516 "
       "3ff1caa1681fac09120eca307586e1a7"},
      {"CBC-AES192", aes, cmCBC, kAes192, kCbcIV, kSp38aPlain,
       "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a 571b242012fb7ae07fa9baac3df102e0 "
       "08b0e27988598881d920a9e64f5615cd"},
      {"CBC-AES256", aes, cmCBC, kAes256, kCbcIV, kSp38aPlain,
       "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d 39f23369a9d9bacfa530e26304231461 "
       "b2eb05e2c39be9fcda6c19078c6a9d1b"},
      {"CTR-AES128", aes, cmCTR, kAes128, kCtrIV, kSp38aPlain,
       "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff 5ae4df3edbd5d35e5b4f09020db03eab "
       "1e031dda2fbe03d1792170a0f3009cee"},
      {"CTR-AES192", aes, cmCTR, kAes192, kCtrIV, kSp38aPlain,
       "1abc932417521ca24f2b0459fe7e6e0b 090339ec0aa6faefd5ccc2c6f4ce8e94 1e36b26bd1ebc670d1bd1d665620abf7 "
       "4f78a7f6d29809585a97daec58c6b050"},
      {"CTR-AES256", aes, cmCTR, kAes256, kCtrIV, kSp38aPlain,
       "601ec313775789a5b7a7f504bbf3d228 f443e3ca4d62b59aca84e990cacaf5c5 2b0930daa23de94ce87017ba2d84988d "
       "dfc9c58db67aada613c2dd08457941a6"},
  });
}

// The number of rounds is the key length in 32-bit words plus 6: 16 bytes are 4 words and give 10
// rounds. One object is keyed three times in a row, so each SetKey has to replace the rounds of
// the key before.
TEST(CipherVectorsTest, AesRoundsFollowTheKeyLength) {
  TCipher_Rijndael aes;
  for (const auto& [bytes, rounds] : {std::pair{16, 10}, std::pair{24, 12}, std::pair{32, 14}}) {
    // Parentheses matter: they make a vector of that many bytes, each 7, while braces would make a
    // list of two elements. The rounds do not depend on the byte values.
    aes.SetKey(TBytes(static_cast<std::size_t>(bytes), 7));
    EXPECT_EQ(aes.GetRounds(), rounds) << bytes;
  }
}

TEST(CipherVectorsTest, DesAndTripleDes) {
  auto des = Make<TCipher_1DES>();
  auto tdes = Make<TCipher_3DES>();
  // The Triple DES vector uses three different 8-byte keys and three blocks, so swapping or
  // repeating a key within the 24 bytes would change the result.
  RunVectors({
      {"Now is t", des, cmECB, "0123456789abcdef", "", "4e6f772069732074", "3fa40e8a984d4815"},
      {"worked example", des, cmECB, "133457799BBCDFF1", "", "0123456789ABCDEF", "85E813540F0AB405"},
      {"variable plaintext", des, cmECB, "0101010101010101", "", "8000000000000000", "95F8A5E5DD31D900"},
      {"SP 800-67 example", tdes, cmECB, "0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123", "",
       "5468652071756663 6B2062726F776E20 666F78206A756D70", "A826FD8CE53B855F CCE21C8112256FE6 68D5C05DD9B6B900"},
  });
}

TEST(CipherVectorsTest, DesIgnoresParityBitsAndTwoKeyTripleDesRepeatsK1) {
  const TBytes block = Hex("0123456789abcdef");
  // Works on a copy of the block, so each call encrypts the same input. Mode and key are set on
  // every call, which lets one cipher object be used with several keys.
  auto encrypt = [&](TSymmetricAlgorithm& c, const TBytes& key) {
    c.SetMode(cmECB);
    c.SetKey(key);
    TBytes out = block;
    c.EncodeBuffer(out.data(), out.data(), 8);
    return out;
  };
  TCipher_1DES des;
  // The lowest bit of each key byte is parity and does not take part in the encryption. Keys of 01
  // bytes and 00 bytes are therefore the same key.
  EXPECT_EQ(encrypt(des, Hex("0101010101010101")), encrypt(des, Hex("0000000000000000")));
  // Clearing the low bits turns 13 34 57 79 9B BC DF F1 into 12 34 56 78 9A BC DE F0, which is the
  // second key.
  EXPECT_EQ(encrypt(des, Hex("133457799BBCDFF1")), encrypt(des, Hex("123456789ABCDEF0")));
  TCipher_3DES tdes;
  const TBytes k1 = Hex("0123456789ABCDEF"), k2 = Hex("23456789ABCDEF01");
  TBytes k121 = k1;
  k121.insert(k121.end(), k2.begin(), k2.end());
  // Copied at this point on purpose: k121 holds just K1 and K2, 16 bytes. The next line adds K1 as
  // the third key.
  TBytes k12 = k121;
  k121.insert(k121.end(), k1.begin(), k1.end());
  EXPECT_EQ(encrypt(tdes, k12), encrypt(tdes, k121));
  // Triple DES collapses to single DES when its keys are equal. The difference shows that the
  // second key is really used.
  EXPECT_NE(encrypt(tdes, k12), encrypt(des, k1));
}

TEST(CipherVectorsTest, BlowfishSchneierTable) {
  auto bf = Make<TCipher_Blowfish>();
  // Key lengths vary between 8, 16 and 24 bytes. The CBC vector has an IV and 32 bytes of data, so
  // it is the one here that also goes through the block-by-block pass.
  RunVectors({
      {"zeros", bf, cmECB, "0000000000000000", "", "0000000000000000", "4EF997456198DD78"},
      {"ones", bf, cmECB, "FFFFFFFFFFFFFFFF", "", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000", bf, cmECB, "3000000000000000", "", "1000000000000001", "7D856F9A613063F2"},
      {"1111", bf, cmECB, "1111111111111111", "", "1111111111111111", "2466DD878B963C9D"},
      {"0123 key", bf, cmECB, "0123456789ABCDEF", "", "1111111111111111", "61F9C3802281B096"},
      {"0123 data", bf, cmECB, "1111111111111111", "", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
      {"FEDC", bf, cmECB, "FEDCBA9876543210", "", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA1", bf, cmECB, "7CA110454A1A6E57", "", "01A1D6D039776742", "59C68245EB05282B"},
      {"24-byte key", bf, cmECB, "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "", "FEDCBA9876543210",
       "05044B62FA52D080"},
      {"CBC example", bf, cmCBC, "0123456789ABCDEFF0E1D2C3B4A59687", "FEDCBA9876543210",
       "37363534333231204E6F77206973207468652074696D6520666F722000000000",
       "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"},
  });
}

// BlowfishLE is Blowfish with the bytes of each 4-byte half reversed on the way in and out.
TEST(CipherVectorsTest, BlowfishLittleEndianReversesTheHalves) {
  const TBytes key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  TCipher_Blowfish be;
  TCipher_BlowfishLE le;
  // The casts give both addresses one common pointer type, without which the braced list has no
  // element type to deduce.
  for (TSymmetricAlgorithm* c : {static_cast<TSymmetricAlgorithm*>(&be), static_cast<TSymmetricAlgorithm*>(&le)}) {
    c->SetMode(cmECB);
    c->SetKey(key);
  }
  // Both halves are reversed separately: 00112233 becomes 33221100 and 44556677 becomes 77665544.
  // The halves themselves do not change places.
  TBytes block = Hex("0011223344556677"), swapped = Hex("3322110077665544");
  le.EncodeBuffer(block.data(), block.data(), 8);
  be.EncodeBuffer(swapped.data(), swapped.data(), 8);
  // Index order 3, 2, 1, 0, 7, 6, 5, 4 undoes the same reversal on the output of the big-endian
  // cipher, which makes it comparable with the other one.
  EXPECT_EQ(ToHex(block), ToHex(TBytes{swapped[3], swapped[2], swapped[1], swapped[0], swapped[7], swapped[6],
                                       swapped[5], swapped[4]}));
}

TEST(CipherVectorsTest, Cast128Rfc2144) {
  auto cast = Make<TCipher_Cast128>();
  RunVectors({
      {"128-bit", cast, cmECB, "0123456712345678234567893456789A", "", "0123456789ABCDEF", "238B4FE5847E44B2"},
      {"80-bit", cast, cmECB, "01234567123456782345", "", "0123456789ABCDEF", "EB6A711A2C02271B"},
      {"40-bit", cast, cmECB, "0123456712", "", "0123456789ABCDEF", "7AC816D16E9B302E"},
  });
  // CAST-128 uses 12 rounds for keys up to 80 bits and 16 above. The keys of 10 and 11 bytes lie
  // on either side of that limit, and setting the second on the same object has to raise the
  // count.
  TCipher_Cast128 c;
  c.SetKey(Hex("01234567123456782345"));
  EXPECT_EQ(c.GetRounds(), 12);
  c.SetKey(Hex("0123456712345678234567"));
  EXPECT_EQ(c.GetRounds(), 16);
}

TEST(CipherVectorsTest, Rc2Rfc2268WithEffectiveBits) {
  struct Case {
    const char* key;
    // Limits the strength of the expanded key independently of the key's length. The same 16-byte
    // key appears below with 64 and with 128 bits and gives different ciphertexts; 63 and 129 are
    // sizes that do not end on a byte boundary.
    Integer effective;
    const char* plain;
    const char* cipher;
  } const cases[] = {
      {"0000000000000000", 63, "0000000000000000", "ebb773f993278eff"},
      {"ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"},
      {"3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"},
      {"88", 64, "0000000000000000", "61a8a244adacccf0"},
      {"88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"},
      {"88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"},
      {"88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"},
      {"88bca90e90875a7f0f79c384627bafb216f80a6f85920584c42fceb0be255daf1e", 129, "0000000000000000",
       "5b78d3a43dfff1f1"},
  };
  for (const Case& v : cases) {
    SCOPED_TRACE(v.key);
    TCipher_RC2 c;
    c.SetMode(cmECB);
    // Set before the key, because the key expansion depends on this number.
    c.SetEffectiveKeySize(v.effective);
    c.SetKey(Hex(v.key));
    TBytes block = Hex(v.plain);
    c.EncodeBuffer(block.data(), block.data(), 8);
    EXPECT_EQ(ToHex(block), ToHex(Hex(v.cipher)));
    // The block holds the ciphertext by now; decrypting it in place has to bring back the
    // plaintext.
    c.DecodeBuffer(block.data(), block.data(), 8);
    EXPECT_EQ(ToHex(block), ToHex(Hex(v.plain)));
  }
  // Effective size 0 takes the first key's bits and keeps them.
  TCipher_RC2 c;
  c.SetMode(cmECB);
  // Sixteen key bytes give 128 effective bits, so the ciphertext below is the same as in the table
  // row that asks for 128 explicitly.
  c.SetKey(Hex("88bca90e90875a7f0f79c384627bafb2"));
  EXPECT_EQ(c.GetEffectiveKeySize(), 128);
  TBytes block(8, 0);
  c.EncodeBuffer(block.data(), block.data(), 8);
  EXPECT_EQ(ToHex(block), "2269552ab0f85ca6");
  // The new key has one byte, yet the size remains 128 and does not fall to 8. Code that reuses an
  // object with keys of different lengths has to set the size itself.
  c.SetKey(Hex("88"));
  EXPECT_EQ(c.GetEffectiveKeySize(), 128);
}

// RC4 in ECB mode is the plain stream: the classic vectors and RFC 6229's keystream.
TEST(CipherVectorsTest, Rc4KeystreamVectors) {
  // Encryption is an exclusive or with the keystream, so for the zero plaintexts the cipher text
  // is the keystream itself. The first case has 14 bytes, as a stream cipher needs no whole
  // blocks.
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } const cases[] = {
      {"536563726574", "41747461636B206174206461776E", "459448701A190F4FA514250A38D4"},  // Secret, Attack at dawn
      {"0102030405", "00000000000000000000000000000000 00000000000000000000000000000000",
       "b2396305f03dc027ccc3524a0a1118a8 6982944f18fc82d589c403a47a0d0919"},
      {"0102030405060708090a0b0c0d0e0f10", "00000000000000000000000000000000 00000000000000000000000000000000",
       "9ac7cc9a609d1ef7b2932899cde41b97 5248c4959014126a6e8a84f11d1a9e1c"},
  };
  for (const Case& v : cases) {
    SCOPED_TRACE(v.key);
    // A new object for each case, so that the keystream begins at its first byte.
    TCipher_RC4 c;  // keys of at least 40 bits
    c.SetMode(cmECB);
    c.SetKey(Hex(v.key));
    TBytes data = Hex(v.plain);
    c.EncodeBuffer(data.data(), data.data(), static_cast<Integer>(data.size()));
    EXPECT_EQ(ToHex(data), ToHex(Hex(v.cipher)));
  }
}

}  // namespace
