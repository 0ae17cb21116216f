// Differential tests against libcrypto: every cipher and mode that OpenSSL also has, on random
// keys, IVs and lengths from 0 to 4096, whole and fed in pieces, on the processor's
// instructions and on the portable code; every digest and HMAC likewise.
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <functional>
#include <memory>

#include "CryptoTestSupport.h"
#include "NxCipher.h"
#include "NxHMAC.h"
#include "NxHash.h"

namespace {

using namespace crypto_test;

// Lengths 0 to 80 one by one, the edges around 4096, and a random sample up to 4096.
std::vector<std::size_t> Lengths(std::mt19937& rng, std::size_t samples) {
  // Draws from the caller's generator, so the lengths repeat from run to run under a fixed seed.
  // With 40 samples the list has 81 + 2 + 40 = 123 entries, and duplicates stay in.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 80; ++n) lengths.push_back(n);
  for (std::size_t n : {4095, 4096}) lengths.push_back(n);
  for (std::size_t i = 0; i < samples; ++i) lengths.push_back(rng() % 4097);
  return lengths;
}

struct TCipherCase {
  const char* name;      // OpenSSL's name without the mode
  std::function<TSymmetricAlgorithm*()> make;
  std::vector<Integer> keyBytes;
  bool rc2 = false;  // OpenSSL needs RC2's effective bits set apart
};

template <class C> std::function<TSymmetricAlgorithm*()> Make() {
  return [] { return new C; };
}

// AES has a row for each key length because libcrypto names them apart, and so has triple DES:
// DES-EDE3 takes 24 bytes, while DES-EDE takes 16 and uses the first 8 again as the third key. BF,
// CAST5 and RC2 have one name for all their lengths, so the key's size has to reach libcrypto
// separately.
std::vector<TCipherCase> BlockCiphers() {
  return {
      {"AES-128", Make<TCipher_Rijndael>(), {16}},
      {"AES-192", Make<TCipher_Rijndael>(), {24}},
      {"AES-256", Make<TCipher_Rijndael>(), {32}},
      {"DES", Make<TCipher_1DES>(), {8}},
      {"DES-EDE3", Make<TCipher_3DES>(), {24}},
      {"DES-EDE", Make<TCipher_3DES>(), {16}},
      {"BF", Make<TCipher_Blowfish>(), {4, 16, 33, 56}},
      {"CAST5", Make<TCipher_Cast128>(), {5, 10, 11, 16}},
      {"RC2", Make<TCipher_RC2>(), {1, 8, 16, 100}, true},
  };
}

// libcrypto with the key length and RC2's effective bits (its own key bits) set.
bool Oracle(const TCipherCase& cipher, const char* mode, const TBytes& key, const TBytes& iv, const TBytes& data,
            bool encrypt, TBytes& out) {
  const std::string name = std::string(cipher.name) + (*mode ? "-" : "") + mode;
  if (!cipher.rc2) return Evp(name.c_str(), key, iv, data, encrypt, out);
  LoadProviders();
  EVP_CIPHER* c = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // The first init names the cipher and the direction but no key, since the key length and the
  // effective bits have to be in place before the key is expanded. A 100-byte key sets 100 * 8 =
  // 800 bits; without that call libcrypto would use its own default, and the ciphertext would
  // differ whenever that is not the key's own bit count.
  EVP_CipherInit_ex(ctx, c, nullptr, nullptr, nullptr, encrypt);
  EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size()));
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_SET_RC2_KEY_BITS, static_cast<int>(key.size() * 8), nullptr);
  EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt);
  // With padding off, the update returns every whole block it is given, in decryption too, so no
  // final call is needed. In turn `data` has to be a multiple of the block size, or the rest would
  // stay in the context and `out` would keep zeros there.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  out.assign(data.size(), 0);
  int n = 0;
  bool ok = true;
  if (!data.empty()) ok = EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size())) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(c);
  return ok;
}

// Encrypts `data` in pieces of whole blocks through TransformBlock, the last piece (any length)
// through TransformFinalBlock.
TBytes InPieces(TSymmetricAlgorithm& c, const TBytes& data, std::mt19937& rng, bool encrypt) {
  TBytes buffer = data;
  ICryptoTransform* t = encrypt ? c.CreateEncryptor() : c.CreateDecryptor();
  const std::size_t bs = static_cast<std::size_t>(c.GetBlockSize());
  std::size_t at = 0;
  // The loop stops with at most one block left, so the final call gets 0 to bs bytes. With 40
  // bytes left and 16-byte blocks the draw is 1 or 2 blocks, leaving 24 or 8; with exactly 32 left
  // it may take both and leave nothing for the final call.
  while (buffer.size() - at > bs) {
    const std::size_t blocks = 1 + rng() % ((buffer.size() - at) / bs);
    t->TransformBlock(buffer, static_cast<Integer>(at), static_cast<Integer>(blocks * bs));
    at += blocks * bs;
  }
  t->TransformFinalBlock(buffer, static_cast<Integer>(at), static_cast<Integer>(buffer.size() - at));
  return buffer;
}

// Each case takes four steps with one key and IV: the buffer is encrypted whole and compared with
// the oracle, decrypted back, then encrypted and decrypted in pieces. One cipher object serves all
// lengths of a key size, so state left over from an earlier length would show as a mismatch in a
// later one.
TEST(CryptoOracleTest, BlockCiphersInEcbCbcAndCtrMatchLibcrypto) {
  std::mt19937 rng(20260101);
  for (const TCryptoPath path : {cpHardware, cpPortable}) {
    TCpuCryptoScope scope(path == cpHardware);
    for (const TCipherCase& cipher : BlockCiphers()) {
      for (const TCipherMode mode : {cmECB, cmCBC, cmCTR}) {
        const bool aes = std::string(cipher.name).rfind("AES", 0) == 0;
        if (mode == cmCTR && !aes) continue;  // libcrypto has CTR for AES only
        if (path == cpPortable && !aes && mode != cmCBC) continue;  // the path matters for AES only
        const char* modeName = mode == cmECB ? "ECB" : mode == cmCBC ? "CBC" : "CTR";
        for (const Integer keyBytes : cipher.keyBytes) {
          std::unique_ptr<TSymmetricAlgorithm> c(cipher.make());
          const std::size_t bs = static_cast<std::size_t>(c->GetBlockSize());
          for (std::size_t length : Lengths(rng, aes ? 40 : 12)) {
            // ECB has no feedback to cover a short tail, so the length is rounded down: 77 becomes
            // 72 for 8-byte blocks and 64 for AES.
            if (mode == cmECB) length -= length % bs;
            SCOPED_TRACE(std::string(cipher.name) + "-" + modeName + " key " + std::to_string(keyBytes) + " length " +
                         std::to_string(length) + " " + PathName(path));
            const TBytes key = RandomBytes(rng, static_cast<std::size_t>(keyBytes));
            const TBytes iv = mode == cmECB ? TBytes() : RandomBytes(rng, bs);
            const TBytes plain = RandomBytes(rng, length);
            c->SetMode(mode);
            c->SetKey(key);
            if (!iv.empty()) c->SetIV(iv);
            TBytes ours(length);
            c->EncodeBuffer(plain.data(), ours.data(), static_cast<Integer>(length));

            // The whole blocks as libcrypto has them; a CBC tail is the plaintext XORed with
            // E(last ciphertext block, or the IV).
            const std::size_t whole = mode == cmCTR ? length : length - length % bs;
            TBytes expected;
            ASSERT_TRUE(Oracle(cipher, modeName, key, iv, TBytes(plain.begin(), plain.begin() + whole), true, expected));
            // Reached in CBC only. For AES and 20 bytes, `whole` is 16: the last 16 bytes of
            // `expected` are encrypted in ECB, and the first 4 bytes of the result are XORed with
            // plain[16] to plain[19]. Below one block `whole` is 0 and the IV itself is encrypted.
            if (whole < length) {
              TBytes feedback = whole ? TBytes(expected.end() - bs, expected.end()) : iv, k;
              ASSERT_TRUE(Oracle(cipher, "ECB", key, {}, feedback, true, k));
              for (std::size_t i = whole; i < length; ++i) expected.push_back(plain[i] ^ k[i - whole]);
            }
            ASSERT_EQ(ToHex(ours), ToHex(expected));

            // The IV goes in again before each of the next passes, because they all have to start
            // from the same feedback or counter as the first. The key and mode stay as set.
            if (!iv.empty()) c->SetIV(iv);
            TBytes back(length);
            c->DecodeBuffer(ours.data(), back.data(), static_cast<Integer>(length));
            ASSERT_EQ(back, plain);

            if (!iv.empty()) c->SetIV(iv);
            ASSERT_EQ(ToHex(InPieces(*c, plain, rng, true)), ToHex(ours)) << "in pieces";
            if (!iv.empty()) c->SetIV(iv);
            ASSERT_EQ(InPieces(*c, ours, rng, false), plain) << "decrypted in pieces";
          }
        }
      }
    }
  }
}

TEST(CryptoOracleTest, Rc4MatchesLibcryptoWhateverTheLength) {
  std::mt19937 rng(7);
  for (std::size_t length : Lengths(rng, 20)) {
    const TBytes key = RandomBytes(rng, 5 + rng() % 252), plain = RandomBytes(rng, length);
    SCOPED_TRACE("key " + std::to_string(key.size()) + " length " + std::to_string(length));
    TCipher_RC4 c;
    c.SetMode(cmECB);
    c.SetKey(key);
    TBytes ours = plain;
    // Source and destination are the same buffer, so this also covers encryption in place.
    c.EncodeBuffer(ours.data(), ours.data(), static_cast<Integer>(length));
    TBytes expected;
    ASSERT_TRUE(Evp("RC4", key, {}, plain, true, expected));
    ASSERT_EQ(ToHex(ours), ToHex(expected));
  }
}

TEST(CryptoOracleTest, AesGcmMatchesLibcryptoAndChecksItsTags) {
  std::mt19937 rng(12);
  for (const TCryptoPath path : {cpHardware, cpPortable}) {
    TCpuCryptoScope scope(path == cpHardware);
    for (const Integer keyBytes : {16, 24, 32}) {
      const std::string name = "AES-" + std::to_string(keyBytes * 8) + "-GCM";
      for (std::size_t length : Lengths(rng, 40)) {
        // About two in three IVs have 12 bytes, the length GCM turns into its first counter block
        // by appending a counter; other lengths, drawn from 1 to 16, take the path where the IV is
        // hashed first.
        const std::size_t ivBytes = (rng() % 3 == 0) ? 1 + rng() % 16 : 12;
        const TBytes key = RandomBytes(rng, static_cast<std::size_t>(keyBytes)), iv = RandomBytes(rng, ivBytes);
        const TBytes aad = RandomBytes(rng, rng() % 3 ? rng() % 70 : 0), plain = RandomBytes(rng, length);
        SCOPED_TRACE(name + " iv " + std::to_string(ivBytes) + " aad " + std::to_string(aad.size()) + " length " +
                     std::to_string(length) + " " + PathName(path));
        TCipher_Rijndael c;
        c.SetMode(cmGCM);
        c.SetKey(key);
        c.SetIV(iv);
        c.SetAAD(aad);
        TBytes ours(length);
        c.EncodeBuffer(plain.data(), ours.data(), static_cast<Integer>(length));
        TBytes expected, tag;
        ASSERT_TRUE(Evp(name.c_str(), key, iv, plain, true, expected, aad, &tag));
        ASSERT_EQ(ToHex(ours), ToHex(expected));
        ASSERT_EQ(ToHex(c.GetTag()), ToHex(tag));

        // Decryption starts from the IV again and gets the tag libcrypto computed, all 16 bytes
        // from offset 0, before the data. Mode, key and AAD are not set again and carry over from
        // the encryption.
        c.SetIV(iv);
        c.SetReceivedTag(tag, 0, 16);
        TBytes back(length);
        c.DecodeBuffer(ours.data(), back.data(), static_cast<Integer>(length));
        ASSERT_EQ(back, plain);
      }
    }
  }
}

// Has two ways to the same digest: `make` gives an object for hashing directly, owned by the
// caller, and `cls` is what THMAC takes, a class and not an instance.
struct THashCase {
  const char* name;
  std::function<THashAlgorithm*()> make;
  THashAlgorithmClass cls;
};

std::vector<THashCase> Digests() {
  return {
      {"MD4", [] { return new THash_MD4; }, THashAlgorithmClass::Of<THash_MD4>()},
      {"MD5", [] { return new THash_MD5; }, THashAlgorithmClass::Of<THash_MD5>()},
      {"SHA1", [] { return new THash_SHA1; }, THashAlgorithmClass::Of<THash_SHA1>()},
      {"SHA224", [] { return new THash_SHA2_224; }, THashAlgorithmClass::Of<THash_SHA2_224>()},
      {"SHA256", [] { return new THash_SHA2_256; }, THashAlgorithmClass::Of<THash_SHA2_256>()},
      {"SHA384", [] { return new THash_SHA2_384; }, THashAlgorithmClass::Of<THash_SHA2_384>()},
      {"SHA512", [] { return new THash_SHA2_512; }, THashAlgorithmClass::Of<THash_SHA2_512>()},
  };
}

// Lengths 0 to 300 (every padding edge of both block sizes), then a sample up to 4096; one shot
// and in random pieces.
TEST(CryptoOracleTest, DigestsMatchLibcrypto) {
  std::mt19937 rng(99);
  for (const TCryptoPath path : {cpHardware, cpPortable}) {
    TCpuCryptoScope scope(path == cpHardware);
    for (const THashCase& hash : Digests()) {
      std::unique_ptr<THashAlgorithm> h(hash.make());
      std::vector<std::size_t> lengths;
      for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
      for (std::size_t i = 0; i < 40; ++i) lengths.push_back(rng() % 4097);
      for (const std::size_t length : lengths) {
        SCOPED_TRACE(std::string(hash.name) + " length " + std::to_string(length) + " " + PathName(path));
        const TBytes data = RandomBytes(rng, length);
        const TBytes expected = EvpDigest(hash.name, data);
        // One object serves all lengths: ComputeHash has to leave it ready for the piecewise run
        // that follows at once, and Initialize at the end of the round readies it for the next
        // length.
        ASSERT_EQ(ToHex(h->ComputeHash(data)), ToHex(expected));
        std::size_t at = 0;
        while (at < length) {
          // A piece may have 0 bytes, so empty TransformBlock calls occur too, and the loop then
          // draws again. Pieces go up to 149 bytes, enough to cross a 64-byte or 128-byte block
          // edge within one call.
          const std::size_t n = std::min(length - at, static_cast<std::size_t>(rng() % 150));
          h->TransformBlock(data, static_cast<Integer>(at), static_cast<Integer>(n));
          at += n;
        }
        h->TransformFinalBlock(data, static_cast<Integer>(at), 0);
        ASSERT_EQ(ToHex(h->GetHash()), ToHex(expected)) << "in pieces";
        h->Initialize();
      }
    }
  }
}

TEST(CryptoOracleTest, HmacMatchesLibcrypto) {
  std::mt19937 rng(5);
  for (const THashCase& hash : Digests()) {
    for (int round = 0; round < 40; ++round) {
      // The first four rounds fix the key length around the HMAC block size, which is 64 bytes up
      // to SHA256 and 128 for SHA384 and SHA512. A key of 64 fills the small block exactly, 128
      // fills the large one and is hashed first for the small, and 129 is hashed first for both.
      const std::size_t keyBytes = round < 4 ? std::vector<std::size_t>{0, 64, 128, 129}[round] : rng() % 300;
      const TBytes key = RandomBytes(rng, keyBytes), data = RandomBytes(rng, rng() % 2000);
      SCOPED_TRACE(std::string(hash.name) + " key " + std::to_string(keyBytes) + " length " +
                   std::to_string(data.size()));
      THMAC mac(hash.cls, key);
      LoadProviders();
      EVP_MD* md = EVP_MD_fetch(nullptr, hash.name, nullptr);
      TBytes expected(EVP_MAX_MD_SIZE);
      unsigned n = 0;
      HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), expected.data(), &n);
      EVP_MD_free(md);
      expected.resize(n);
      ASSERT_EQ(ToHex(mac.ComputeHash(data)), ToHex(expected));
      // The second call on the same object shows that the key survives a finished computation.
      ASSERT_EQ(ToHex(mac.ComputeHash(data)), ToHex(expected)) << "again";
      mac.TransformBlock(data, 0, static_cast<Integer>(data.size() / 2));
      mac.TransformFinalBlock(data, static_cast<Integer>(data.size() / 2),
                              static_cast<Integer>(data.size() - data.size() / 2));
      ASSERT_EQ(ToHex(mac.GetHash()), ToHex(expected)) << "in two pieces";
      mac.Initialize();
    }
  }
}

}  // namespace
