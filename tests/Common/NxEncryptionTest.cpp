// The field encryptor: the stored layout's sizes, round trips of every algorithm, header and
// value form (blobs of several pieces included), a reader and a writer of the layout built on
// libcrypto that must agree with the library byte for byte, damage in every region of a value
// under the three hash actions, and the password of form files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "CryptoTestSupport.h"
#include "ExceptionMessage.h"
#include "NxCipher.h"
#include "NxEncryption.h"
#include "NxMemData.h"
#include "PlFields.h"
#include "PlFilers.h"
#include "PlFormText.h"
#include "PlStreams.h"

namespace {

using namespace crypto_test;

constexpr Byte kTag[16] = {0xC5, 0x44, 0xE5, 0x29, 0x2C, 0x9C, 0x42, 0xA5,
                           0xB9, 0x4F, 0xE2, 0x79, 0x12, 0x70, 0x29, 0x01};
const String kPassword = u"correct horse battery staple";

// A cipher of the encryptor as libcrypto names it.
struct TAlgo {
  TNxEncryptionAlgorithm alg;
  const char* name;
  const char* cbc;
  const char* ecb;
  std::size_t block, key;
};

const TAlgo kAlgos[] = {
    {eaTripleDES, "3DES", "DES-EDE3-CBC", "DES-EDE3-ECB", 8, 24},
    {eaBlowfish, "Blowfish", "BF-CBC", "BF-ECB", 8, 32},
    {eaAES128, "AES-128", "AES-128-CBC", "AES-128-ECB", 16, 16},
    {eaAES192, "AES-192", "AES-192-CBC", "AES-192-ECB", 16, 24},
    {eaAES256, "AES-256", "AES-256-CBC", "AES-256-ECB", 16, 32},
    {eaCast128, "CAST-128", "CAST5-CBC", "CAST5-ECB", 8, 16},
};

TBytes Utf16(const String& text) {
  TBytes bytes;
  for (Char c : text) bytes.insert(bytes.end(), {Byte(c & 0xFF), Byte(c >> 8)});
  return bytes;
}

// The key rule, computed by libcrypto: SHA-1 then MD5 of the password's UTF-16LE bytes.
TBytes ReferenceKey(const String& password, std::size_t size) {
  TBytes key = EvpDigest("SHA1", Utf16(password));
  const TBytes md5 = EvpDigest("MD5", Utf16(password));
  key.insert(key.end(), md5.begin(), md5.end());
  key.resize(size);
  return key;
}

// CBC by libcrypto over the whole blocks; a partial last block is XORed with E(F), F being the
// last cipher block before it (the IV when there is none).
TBytes ReferenceCbc(const TAlgo& a, const TBytes& key, const TBytes& iv, const TBytes& data, bool encrypt) {
  const std::size_t whole = data.size() / a.block * a.block;
  TBytes out;
  if (whole > 0) Evp(a.cbc, key, iv, TBytes(data.begin(), data.begin() + whole), encrypt, out);
  const TBytes& cipherText = encrypt ? out : data;
  TBytes feedback = whole > 0 ? TBytes(cipherText.begin() + whole - a.block, cipherText.begin() + whole) : iv;
  TBytes k;
  Evp(a.ecb, key, {}, feedback, true, k);
  for (std::size_t i = whole; i < data.size(); ++i) out.push_back(Byte(data[i] ^ k[i - whole]));
  return out;
}

TBytes RegisterIV(const TAlgo& a, const Byte* iv8) {
  TBytes iv(iv8, iv8 + 8);
  iv.resize(a.block, 0);
  return iv;
}

// Reads a tagged value the way the layout defines it, checking every field.
TBytes ReferenceRead(const TAlgo& a, const TBytes& key, const TBytes& value, const char* hashName) {
  const std::size_t h = hashName ? EvpDigest(hashName, {}).size() : 0;
  EXPECT_GE(value.size(), 32 + h);
  EXPECT_EQ(0, std::memcmp(value.data(), kTag, 16)) << "the tag";
  const std::size_t R = value.size() - 24;
  EXPECT_EQ(R % a.block, 0u);
  const TBytes region(value.begin() + 24, value.begin() + 24 + (R - h));
  const TBytes plain = ReferenceCbc(a, key, RegisterIV(a, value.data() + 16), region, false);
  EXPECT_EQ(GetIntLE(plain.data(), 0), 0xBAADF00Du) << "the marker";
  const std::size_t n = GetIntLE(plain.data(), 4);
  EXPECT_EQ(R, (n + h + 8) / a.block * a.block + a.block) << "R for n = " << n;
  const TBytes data(plain.begin() + 8, plain.begin() + 8 + std::min(n, plain.size() - 8));
  if (h > 0) {
    EXPECT_EQ(ToHex(TBytes(value.end() - h, value.end())), ToHex(EvpDigest(hashName, data))) << "the hash";
  }
  return data;
}

// Writes a tagged value by libcrypto, as another writer of the layout would; `h` may cut the
// hash short (older writers of 2-byte hashes).
TBytes ReferenceWrite(const TAlgo& a, const TBytes& key, const TBytes& data, const char* hashName, std::size_t h) {
  std::mt19937 rng(7);
  const std::size_t R = (data.size() + h + 8) / a.block * a.block + a.block;
  TBytes value(kTag, kTag + 16);
  const TBytes iv8 = RandomBytes(rng, 8);
  value.insert(value.end(), iv8.begin(), iv8.end());
  TBytes region(8);
  PutIntLE(region.data(), 0, 0xBAADF00D);
  PutIntLE(region.data(), 4, UInt32(data.size()));
  region.insert(region.end(), data.begin(), data.end());
  const TBytes filler = RandomBytes(rng, R - data.size() - h - 8);
  region.insert(region.end(), filler.begin(), filler.end());
  const TBytes encrypted = ReferenceCbc(a, key, RegisterIV(a, iv8.data()), region, true);
  value.insert(value.end(), encrypted.begin(), encrypted.end());
  if (h > 0) {
    const TBytes digest = EvpDigest(hashName, data);
    value.insert(value.end(), digest.begin(), digest.begin() + h);
  }
  return value;
}

TBytes Encrypted(TNxEncryptor& e, const TBytes& plain) {
  Cardinal length = Cardinal(plain.size());
  TBytes value = e.EncryptBytes(plain.data(), length);
  EXPECT_EQ(length, value.size());
  return value;
}

// Decrypts a copy of the stored bytes as dtBytes.
TBytes Decrypted(TNxEncryptor& e, TBytes value, TNxDecryptedDataType& result) {
  Cardinal length = Cardinal(value.size());
  e.Decrypt(value.data(), dtBytes, length, result);
  value.resize(length);
  return value;
}

void Prepare(TNxEncryptor& e, TNxEncryptionAlgorithm alg, TNxEncDataHeader header = ehTagAndHash,
             TNxHashAlgorithm hash = haSHA1) {
  e.SetEncryptionAlgorithm(alg);
  e.SetDataHeader(header);
  e.SetHashAlgorithm(hash);
  e.SetPassword(kPassword);
}

TEST(NxEncryption, LayoutSizes) {
  struct Case {
    TNxEncryptionAlgorithm alg;
    TNxEncDataHeader header;
    TNxHashAlgorithm hash;
    Cardinal n, stored;
  };
  const Case cases[] = {
      {eaBlowfish, ehTagAndHash, haSHA1, 0, 56},   // R = 32: one block and a 4-byte tail encrypted
      {eaAES256, ehTagAndHash, haSHA1, 10, 72},    // R = 48
      {eaBlowfish, ehTag, haSHA1, 8, 48},          // R = 24: a whole block more even when n + 8 fills
      {eaBlowfish, ehTag, haSHA1, 0, 40},          // R = 16
      {eaAES128, ehTag, haSHA1, 7, 40},            // R = 16
      {eaAES128, ehTag, haSHA1, 8, 56},            // R = 32
      {eaTripleDES, ehTagAndHash, haMD5, 0, 56},   // R = 32
      {eaCast128, ehTagAndHash, haMD5, 100, 152},  // R = 128
      {eaAES192, ehTagAndHash, haMD5, 100, 152},   // R = 128
      {eaAES256, ehNone, haSHA1, 100, 100},        // the cipher output alone
      {eaAES256, ehNone, haSHA1, 0, 0},
  };
  TNxEncryptor e(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.alg) << "/" << int(c.header) << "/" << int(c.hash) << " n=" << c.n);
    Prepare(e, c.alg, c.header, c.hash);
    const TBytes plain(c.n, 0x41);
    Cardinal length = c.n;
    EXPECT_EQ(e.EncryptBytes(plain.data(), length).size(), c.stored);
    EXPECT_EQ(length, c.stored);
    length = c.n;
    const Variant text = e.Encrypt(plain.data(), dtString, length);
    EXPECT_EQ(length, 2 * c.stored);
    EXPECT_EQ(VarToStr(text).size(), 2 * c.stored);
    length = c.n;
    e.Encrypt(plain.data(), dtWideMemo, length);
    EXPECT_EQ(length, 4 * c.stored);
  }
}

// Every form a value is stored in, decrypted from the buffer the engine would hand over.
TBytes RoundTrip(TNxEncryptor& e, const TBytes& plain, Word type, TNxDecryptedDataType& result) {
  Cardinal length = Cardinal(plain.size());
  const Variant stored = e.Encrypt(plain.data(), type, length);
  TBytes buffer;
  Cardinal passed = length;
  switch (type) {
    case dtString: {
      const AnsiString text = stored.AsAnsiString();
      EXPECT_EQ(text.size(), length);
      buffer.assign(text.begin(), text.end());
      buffer.push_back(0);
      break;
    }
    case dtWideString: {
      const String text = VarToStr(stored);
      EXPECT_EQ(text.size() * 2, std::size_t(length) * 2) << "Length counts hexadecimal digits";
      buffer = Utf16(text);
      buffer.insert(buffer.end(), {0, 0});
      passed = Cardinal(text.size() * 2);
      break;
    }
    case dtWideMemo:
      buffer = VarArrayToBytes(stored);
      EXPECT_EQ(buffer.size(), length);
      passed = length / 2;
      break;
    default:
      buffer = VarArrayToBytes(stored);
      EXPECT_EQ(buffer.size(), length);
      break;
  }
  e.Decrypt(buffer.data(), type, passed, result);
  buffer.resize(passed);
  return buffer;
}

TEST(NxEncryption, EveryAlgorithmHeaderAndFormRoundTrips) {
  std::mt19937 rng(63);
  TNxEncryptor e(nullptr);
  const Word types[] = {dtString, dtWideString, dtBytes, dtMemo, dtWideMemo};
  for (const TAlgo& a : kAlgos) {
    for (TNxEncDataHeader header : {ehTagAndHash, ehTag, ehNone}) {
      for (TNxHashAlgorithm hash : {haSHA1, haMD5}) {
        Prepare(e, a.alg, header, hash);
        for (Word type : types) {
          for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100, 1000}) {
            if (header == ehNone && n == 0) continue;  // nothing is stored for an empty bare value
            SCOPED_TRACE(testing::Message() << a.name << " header " << int(header) << " hash " << int(hash)
                                            << " type " << type << " n=" << n);
            // A wide string's bytes are whole UTF-16 characters; the others any bytes.
            TBytes plain = RandomBytes(rng, type == dtWideString ? n / 2 * 2 : n);
            if (type == dtString)
              for (Byte& b : plain) b = Byte('a' + b % 26);
            TNxDecryptedDataType result = ddtError;
            EXPECT_EQ(ToHex(RoundTrip(e, plain, type, result)), ToHex(plain));
            EXPECT_EQ(result, ddtDecrypted);
          }
        }
      }
    }
  }
}

// The same value twice: new IV, ciphertext and filler, the same (unkeyed) hash.
TEST(NxEncryption, EqualValuesShareOnlyTheirHash) {
  TNxEncryptor e(nullptr);
  Prepare(e, eaAES256);
  const TBytes plain = Text("the same secret");
  const TBytes a = Encrypted(e, plain), b = Encrypted(e, plain);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(ToHex(TBytes(a.begin(), a.begin() + 16)), ToHex(TBytes(b.begin(), b.begin() + 16))) << "the tag";
  EXPECT_NE(ToHex(TBytes(a.begin() + 16, a.begin() + 24)), ToHex(TBytes(b.begin() + 16, b.begin() + 24)));
  EXPECT_NE(ToHex(TBytes(a.begin() + 24, a.end() - 20)), ToHex(TBytes(b.begin() + 24, b.end() - 20)));
  EXPECT_EQ(ToHex(TBytes(a.end() - 20, a.end())), ToHex(TBytes(b.end() - 20, b.end())));
  EXPECT_EQ(ToHex(TBytes(a.end() - 20, a.end())), ToHex(EvpDigest("SHA1", plain)));
}

TEST(NxEncryption, LibcryptoReadsWhatTheLibraryWrites) {
  std::mt19937 rng(5);
  TNxEncryptor e(nullptr);
  for (const TAlgo& a : kAlgos) {
    for (TNxHashAlgorithm hash : {haSHA1, haMD5}) {
      for (TNxEncDataHeader header : {ehTagAndHash, ehTag}) {
        Prepare(e, a.alg, header, hash);
        const char* hashName = header == ehTag ? nullptr : hash == haSHA1 ? "SHA1" : "MD5";
        for (std::size_t n : {0, 1, 5, 12, 16, 20, 47, 48, 100, 513}) {
          SCOPED_TRACE(testing::Message() << a.name << " hash " << int(hash) << " header " << int(header) << " n=" << n);
          const TBytes plain = RandomBytes(rng, n);
          EXPECT_EQ(ToHex(ReferenceRead(a, ReferenceKey(kPassword, a.key), Encrypted(e, plain), hashName)),
                    ToHex(plain));
        }
      }
    }
    // The bare form: CBC under an all-zero IV.
    Prepare(e, a.alg, ehNone);
    const TBytes plain = RandomBytes(rng, 37);
    EXPECT_EQ(ToHex(Encrypted(e, plain)),
              ToHex(ReferenceCbc(a, ReferenceKey(kPassword, a.key), TBytes(a.block, 0), plain, true)))
        << a.name;
  }
}

TEST(NxEncryption, TheLibraryReadsWhatLibcryptoWrites) {
  std::mt19937 rng(6);
  TNxEncryptor e(nullptr);
  for (const TAlgo& a : kAlgos) {
    Prepare(e, a.alg, ehTagAndHash, haMD5);
    for (std::size_t n : {0, 3, 24, 77}) {
      SCOPED_TRACE(testing::Message() << a.name << " n=" << n);
      const TBytes plain = RandomBytes(rng, n);
      TNxDecryptedDataType result = ddtError;
      EXPECT_EQ(ToHex(Decrypted(e, ReferenceWrite(a, ReferenceKey(kPassword, a.key), plain, "MD5", 16), result)),
                ToHex(plain));
      EXPECT_EQ(result, ddtDecrypted);
    }
  }
}

// A key given as bytes is used whole: AES-128 with 32 bytes runs AES-256.
TEST(NxEncryption, ExplicitKeyIsUsedWhole) {
  std::mt19937 rng(8);
  const TBytes key = RandomBytes(rng, 32);
  TNxEncryptor e(nullptr);
  e.SetEncryptionAlgorithm(eaAES128);
  e.SetKey(key, 0, 32);
  EXPECT_TRUE(e.GetPassword().empty());
  const TBytes plain = Text("key bytes from a vault");
  EXPECT_EQ(ToHex(ReferenceRead(kAlgos[4], key, Encrypted(e, plain), "SHA1")), ToHex(plain));
  const TBytes shortKey = RandomBytes(rng, 12);
  EXPECT_EQ(MessageOf([&] { e.SetKey(shortKey, 12); }),
            u"Length from Encryption key is invalid.\r\nKeysize for TCipher_Rijndael must be 16-32 bytes");
  EXPECT_EQ(MessageOf([&] { e.SetKey(key, 20, 16); }), u"Invalid input arguments");
}

TEST(NxEncryption, PasswordRules) {
  TNxEncryptor e(nullptr);
  const TBytes plain = Text("x");
  Cardinal length = 1;
  EXPECT_EQ(MessageOf([&] { e.EncryptBytes(plain.data(), length); }), u"Key is invalid. Set Key or Password first");
  e.SetPassword(kPassword);
  const TBytes value = Encrypted(e, plain);
  e.SetPassword(kPassword);  // unchanged: nothing happens
  TNxDecryptedDataType result;
  EXPECT_EQ(ToHex(Decrypted(e, value, result)), ToHex(plain));
  EXPECT_EQ(MessageOf([&] { e.SetPassword(u""); }), u"Key is invalid. Set Key or Password first");
  e.SetPassword(u"another password");
  EXPECT_EQ(MessageOf([&] { Decrypted(e, value, result); }), u"Encrypted data is corrupt");
  e.SetEncryptionAlgorithm(eaAES256);
  const TBytes aes = Encrypted(e, plain);
  EXPECT_EQ(aes.size(), 24u + 32u);
}

// Values that do not carry the tag come back untouched, unless strict mode is on.
TEST(NxEncryption, UntaggedValues) {
  TNxEncryptor e(nullptr);
  Prepare(e, eaBlowfish);
  struct Case {
    const char* text;
    Word type;
  };
  const Case cases[] = {
      {"short plain text", dtString},
      {"C544E5292C9C42A5B94FE2791270290", dtString},   // 31 digits of the tag
      {"C544E5292C9C42A5B94FE27912702902AAAA", dtString},  // one digit differs
      {"plain memo text that is long enough to be looked at", dtMemo},
      {"plain bytes", dtBytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string buffer(c.text);
    Cardinal length = Cardinal(buffer.size());
    TNxDecryptedDataType result = ddtError;
    e.Decrypt(buffer.data(), c.type, length, result);
    EXPECT_EQ(result, ddtNonEncrypted);
    EXPECT_EQ(length, buffer.size());
    EXPECT_EQ(buffer, c.text);
    e.SetStrictMode(true);
    EXPECT_EQ(MessageOf([&] { e.Decrypt(buffer.data(), c.type, length, result); }),
              u"The value is not encrypted: it does not begin with the encryption tag");
    e.SetStrictMode(false);
  }
  TBlob blob;
  blob.SetAsBytes(Text("plain blob"));
  Cardinal length = blob.GetSize();
  TNxDecryptedDataType result = ddtError;
  e.Decrypt(&blob, dtBlob, length, result);
  EXPECT_EQ(result, ddtNonEncrypted);
  EXPECT_EQ(blob.GetAsAnsiString(), "plain blob");
  std::u16string wide = u"plain wide text, long enough to be looked at";
  length = Cardinal(wide.size() * 2);
  e.Decrypt(wide.data(), dtWideString, length, result);
  EXPECT_EQ(result, ddtNonEncrypted);
}

// A fixed-length byte column pads with zeros: fewer than a block of them are dropped.
TEST(NxEncryption, ZeroPaddedBytesDecrypt) {
  TNxEncryptor e(nullptr);
  for (TNxEncryptionAlgorithm alg : {eaBlowfish, eaAES256}) {
    Prepare(e, alg);
    const TBytes plain = Text("padded");
    for (std::size_t pad : {1, 3, 7}) {
      TBytes value = Encrypted(e, plain);
      value.insert(value.end(), pad, 0);
      TNxDecryptedDataType result;
      EXPECT_EQ(ToHex(Decrypted(e, value, result)), ToHex(plain)) << pad;
    }
    TBytes value = Encrypted(e, plain);
    value.push_back(1);
    TNxDecryptedDataType result;
    EXPECT_EQ(MessageOf([&] { Decrypted(e, value, result); }), u"Invalid encrypted data size");
    value.resize(30);
    EXPECT_EQ(MessageOf([&] { Decrypted(e, value, result); }), u"Invalid encrypted data size");
  }
}

// Values too short for their header and hash are refused whatever the switch says: one cut to
// a single block without a hash, one whose hash bytes were zeroed (and so trimmed as padding).
TEST(NxEncryption, ValuesTooShortForTheirLayout) {
  TNxEncryptor e(nullptr);
  const TBytes plain = Text("ab");
  for (bool cutHashSwitch : {false, true}) {
    SCOPED_TRACE(cutHashSwitch);
    IgnoreInvalidHashLength = cutHashSwitch;
    TNxDecryptedDataType result;
    Prepare(e, eaBlowfish, ehTag);
    TBytes value = Encrypted(e, plain);
    ASSERT_EQ(value.size(), 40u);
    value.resize(32);
    EXPECT_EQ(MessageOf([&] { Decrypted(e, value, result); }), u"Encrypted data is corrupt");
    Prepare(e, eaBlowfish, ehTagAndHash);
    value = Encrypted(e, plain);
    ASSERT_EQ(value.size(), 56u);
    std::fill(value.begin() + 32, value.end(), Byte(0));
    EXPECT_EQ(MessageOf([&] { Decrypted(e, value, result); }), u"Invalid encrypted data size");
    IgnoreInvalidHashLength = false;
  }
}

// Blobs whose pieces are smaller than a block: blocks and the hash straddle pieces.
TEST(NxEncryption, BlobsOfSeveralPieces) {
  std::mt19937 rng(31);
  TNxEncryptor e(nullptr);
  for (TNxEncryptionAlgorithm alg : {eaTripleDES, eaAES256, eaBlowfish}) {
    for (TNxEncDataHeader header : {ehTagAndHash, ehTag, ehNone}) {
      Prepare(e, alg, header);
      for (Integer pieceSize : {5, 13, 64, 4096}) {
        for (std::size_t n : {1, 20, 300, 5000}) {
          SCOPED_TRACE(testing::Message() << int(alg) << " header " << int(header) << " piece " << pieceSize << " n=" << n);
          const TBytes plain = RandomBytes(rng, n);
          const TBytes value = Encrypted(e, plain);
          TBlob blob;
          for (std::size_t done = 0; done < value.size(); done += std::size_t(pieceSize)) {
            const Integer size = Integer(std::min(value.size() - done, std::size_t(pieceSize)));
            PPieceHeader piece = nullptr;
            TBlob::AllocPiece(piece, size);
            std::memcpy(piece->Data(), value.data() + done, std::size_t(size));
            piece->SetUsed(size);
            blob.AppendPiece(piece);
          }
          Cardinal length = blob.GetSize();
          TNxDecryptedDataType result = ddtError;
          e.Decrypt(&blob, dtBlob, length, result);
          EXPECT_EQ(result, ddtDecrypted);
          EXPECT_EQ(length, n);
          EXPECT_EQ(ToHex(blob.GetAsBytes()), ToHex(plain));
        }
      }
    }
  }
}

// A text blob holds the hexadecimal text form (as UTF-16 in a Unicode blob); it decrypts as a
// blob like the binary form does.
TEST(NxEncryption, TextBlobsHoldTheTextForm) {
  std::mt19937 rng(41);
  TNxEncryptor e(nullptr);
  for (TNxEncDataHeader header : {ehTagAndHash, ehNone}) {
    Prepare(e, eaAES256, header);
    for (bool wide : {false, true}) {
      SCOPED_TRACE(testing::Message() << "header " << int(header) << (wide ? " UTF-16" : " 8-bit"));
      const TBytes plain = RandomBytes(rng, 333);
      Cardinal length = Cardinal(plain.size());
      const TBytes text = VarArrayToBytes(e.Encrypt(plain.data(), wide ? dtWideMemo : dtMemo, length));
      class TTextBlob : public TBlob {
      public:
        using TBlob::TBlob;
        bool GetIsTextContent() const override { return true; }
      } blob(wide);
      blob.Write(0, Cardinal(text.size()), text.data());
      length = blob.GetSize();
      TNxDecryptedDataType result = ddtError;
      e.Decrypt(&blob, dtBlob, length, result);
      EXPECT_EQ(result, ddtDecrypted);
      EXPECT_EQ(ToHex(blob.GetAsBytes()), ToHex(plain));
    }
  }
}

// One flipped bit in each region of an AES-256 value with a SHA-1 hash (n = 20: blocks at 24
// and 40, a 12-byte tail at 56, filler from 52, the hash from 68).
TEST(NxEncryption, DamageInEachRegion) {
  enum TOutcome { oIntact, oNotTagged, oCorrupt, oBadHash };
  struct Case {
    const char* region;
    std::size_t offset;
    Byte mask;
    TOutcome outcome;
  };
  const Case cases[] = {
      {"tag", 3, 0x10, oNotTagged},
      {"IV under the marker", 16, 0x01, oIntact},  // the marker is never read back
      {"IV under the length", 21, 0x01, oCorrupt},
      {"marker", 25, 0x80, oCorrupt},  // the first block decrypts to noise
      {"length", 29, 0x01, oCorrupt},
      {"data", 45, 0x04, oBadHash},
      {"filler in the tail", 60, 0x02, oIntact},
      {"hash", 70, 0x40, oBadHash},
  };
  TNxEncryptor e(nullptr);
  Prepare(e, eaAES256);
  const TBytes plain = Text("twenty bytes of text");
  ASSERT_EQ(plain.size(), 20u);
  for (const Case& c : cases) {
    TBytes value = Encrypted(e, plain);
    ASSERT_EQ(value.size(), 88u);
    value[c.offset] ^= c.mask;
    for (TNxInvalidHashAction action : {ihFail, ihSkipData, ihIgnoreError}) {
      SCOPED_TRACE(testing::Message() << c.region << " action " << int(action));
      e.SetInvalidHashAction(action);
      TNxDecryptedDataType result = ddtError;
      TBytes out;
      const String message = MessageOf([&] { out = Decrypted(e, value, result); });
      switch (c.outcome) {
        case oIntact:
          EXPECT_EQ(message, u"no exception");
          EXPECT_EQ(result, ddtDecrypted);
          EXPECT_EQ(ToHex(out), ToHex(plain));
          break;
        case oNotTagged:
          EXPECT_EQ(result, ddtNonEncrypted);
          EXPECT_EQ(out.size(), value.size());
          break;
        case oCorrupt: EXPECT_EQ(message, u"Encrypted data is corrupt"); break;
        case oBadHash:
          if (action == ihFail) {
            EXPECT_EQ(message, u"Encrypted data is corrupt - Invalid hash");
          } else if (action == ihSkipData) {
            EXPECT_EQ(result, ddtError);
            EXPECT_TRUE(out.empty());
          } else {
            EXPECT_EQ(result, ddtDecrypted);
            EXPECT_EQ(out.size(), plain.size());
            EXPECT_EQ(ToHex(out) == ToHex(plain), std::string(c.region) == "hash") << "only the damaged hash keeps the data";
          }
          break;
      }
    }
  }
  // The exception classes callers tell apart.
  e.SetInvalidHashAction(ihFail);
  TBytes value = Encrypted(e, plain);
  value[70] ^= 1;
  TNxDecryptedDataType result;
  EXPECT_THROW(Decrypted(e, value, result), EInvalidHash);
  value = Encrypted(e, plain);
  value[29] ^= 1;
  EXPECT_THROW(Decrypted(e, value, result), EInvalidEncData);
}

// Older writers cut the hash to 2 bytes; such values read only when the switch asks for it.
TEST(NxEncryption, TwoByteHashNeedsTheSwitch) {
  const TAlgo& a = kAlgos[1];  // Blowfish
  TNxEncryptor e(nullptr);
  Prepare(e, eaBlowfish);
  const TBytes key = ReferenceKey(kPassword, a.key);
  for (std::size_t n : {0, 4, 20, 60}) {
    SCOPED_TRACE(n);
    const TBytes plain(n, Byte('q'));
    const TBytes value = ReferenceWrite(a, key, plain, "SHA1", 2);
    TNxDecryptedDataType result = ddtError;
    EXPECT_NE(MessageOf([&] { Decrypted(e, value, result); }), u"no exception");
    IgnoreInvalidHashLength = true;
    TBytes out;
    EXPECT_EQ(MessageOf([&] { out = Decrypted(e, value, result); }), u"no exception");
    EXPECT_EQ(ToHex(out), ToHex(plain));
    // Full values still read with the switch on.
    EXPECT_EQ(ToHex(Decrypted(e, Encrypted(e, plain), result)), ToHex(plain));
    IgnoreInvalidHashLength = false;
  }
}

// RC4 restarts its keystream for every value: its values are read but never written.
TEST(NxEncryption, RC4IsReadOnly) {
  TNxEncryptor e(nullptr);
  Prepare(e, eaRC4);
  const TBytes plain = Text("an RC4 value of an older writer");
  Cardinal length = Cardinal(plain.size());
  EXPECT_EQ(MessageOf([&] { e.EncryptBytes(plain.data(), length); }),
            u"RC4 values can be read but not written: every RC4 value would use the same keystream. Choose another "
            u"EncryptionAlgorithm");
  // A value as the older writer laid it out: the cipher re-keyed, the 8-byte IV in its register.
  const std::size_t h = 20, B = 32, R = (plain.size() + h + 8) / B * B + B;
  TBytes value(kTag, kTag + 16);
  value.insert(value.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  TBytes region(8);
  PutIntLE(region.data(), 0, 0xBAADF00D);
  PutIntLE(region.data(), 4, UInt32(plain.size()));
  region.insert(region.end(), plain.begin(), plain.end());
  region.resize(R - h, 0x55);
  TCipher_RC4 rc4;
  rc4.SetMode(cmCBC);
  rc4.SetKey(ReferenceKey(kPassword, 32));
  rc4.SetIV(value.data() + 16, 8);
  rc4.EncodeBuffer(region.data(), region.data(), Integer(region.size()));
  value.insert(value.end(), region.begin(), region.end());
  const TBytes digest = EvpDigest("SHA1", plain);
  value.insert(value.end(), digest.begin(), digest.end());
  TNxDecryptedDataType result = ddtError;
  for (int round = 0; round < 2; ++round) {  // every value starts from the key
    EXPECT_EQ(ToHex(Decrypted(e, value, result)), ToHex(plain));
    EXPECT_EQ(result, ddtDecrypted);
  }
}

// Random damage (flipped bytes, cut or lengthened values) in every form ends in a value no
// longer than its input or in one of the encryptor's errors; the sanitizer build watches that
// nothing reads past the buffers.
TEST(NxEncryption, RandomDamageStaysInsideTheValue) {
  std::mt19937 rng(99);
  TNxEncryptor e(nullptr);
  for (TNxEncryptionAlgorithm alg : {eaBlowfish, eaAES128}) {
    Prepare(e, alg);
    for (Word type : {dtBytes, dtString, dtMemo, dtWideMemo}) {
      const TBytes plain = RandomBytes(rng, 1 + rng() % 60);
      Cardinal length = Cardinal(plain.size());
      const Variant stored = e.Encrypt(plain.data(), type, length);
      const TBytes valid = type == dtString ? Text(stored.AsAnsiString()) : VarArrayToBytes(stored);
      for (int round = 0; round < 400; ++round) {
        TBytes damaged = valid;
        switch (rng() % 3) {
          case 0:
            for (int k = 0; k < 1 + int(rng() % 3); ++k) damaged[rng() % damaged.size()] ^= Byte(1 + rng() % 255);
            break;
          case 1: damaged.resize(rng() % damaged.size()); break;
          default: damaged.resize(damaged.size() + 1 + rng() % 40, Byte(rng())); break;
        }
        e.SetInvalidHashAction(TNxInvalidHashAction(rng() % 3));
        IgnoreInvalidHashLength = rng() % 4 == 0;
        const std::size_t size = damaged.size();
        damaged.resize(size + 2, 0);  // the terminator of a string slot
        Cardinal passed = type == dtWideMemo ? Cardinal(size / 2) : Cardinal(size);
        TNxDecryptedDataType result = ddtError;
        try {
          e.Decrypt(damaged.data(), type, passed, result);
          EXPECT_LE(passed, size);
        } catch (const Exception&) {
        }
        IgnoreInvalidHashLength = false;
      }
    }
  }
}

TEST(NxEncryption, UnsupportedTypes) {
  TNxEncryptor e(nullptr);
  Prepare(e, eaBlowfish);
  Byte data[8] = {};
  Cardinal length = 8;
  TNxDecryptedDataType result;
  EXPECT_EQ(MessageOf([&] { e.Encrypt(data, dtInt32, length); }), u"Data type can't be encrypted: 9");
  EXPECT_EQ(MessageOf([&] { e.Decrypt(data, dtBlob + 10, length, result); }), u"Data type can't be encrypted: 41");
}

TEST(NxEncryption, TheBindersReachTheEncryptor) {
  TNxEncryptor e(nullptr);
  Prepare(e, eaAES128);
  const TBytes plain = Text("through the engine's methods");
  Cardinal length = Cardinal(plain.size());
  const Variant stored = TNxEncryptorUtils::Encryptor(&e)(plain.data(), dtBytes, length);
  TBytes value = VarArrayToBytes(stored);
  TNxDecryptedDataType result = ddtError;
  TNxEncryptorUtils::Decryptor(&e)(value.data(), dtBytes, length, result);
  EXPECT_EQ(ToHex(TBytes(value.begin(), value.begin() + length)), ToHex(plain));
  length = Cardinal(plain.size());
  EXPECT_EQ(TNxEncryptorUtils::BytesEncryptor(&e)(plain.data(), length).size(), length);
  EXPECT_FALSE(TNxEncryptorUtils::Encryptor(nullptr));
}

// Form files: the password is written (obfuscated) only when StorePassword asks for it; the
// older plain "Password" and "EncryptedPassword" are read.
TEST(NxEncryption, PasswordInFormFiles) {
  TNxEncryptor e(nullptr);
  EXPECT_EQ(e.EncryptToHex(u"AB"), u"BEFFBDFF");
  EXPECT_EQ(e.DecryptFromHex(u"BEFFBDFF"), u"AB");
  RegisterClass(TNxEncryptor::ClassInfo());
  auto save = [](TNxEncryptor& source) {
    TMemoryStream stream;
    WriteComponentToStream(&stream, &source);
    stream.SetPosition(0);
    TMemoryStream text;
    ObjectBinaryToText(&stream, &text);
    return std::string(static_cast<const char*>(text.GetMemory()), std::size_t(text.GetSize()));
  };
  e.SetName(u"Enc");
  e.SetEncryptionAlgorithm(eaAES256);
  e.SetPassword(u"AB");
  const std::string hidden = save(e);
  EXPECT_EQ(hidden.find("Password"), std::string::npos) << hidden;
  EXPECT_NE(hidden.find("EncryptionAlgorithm = eaAES256"), std::string::npos) << hidden;
  e.SetStorePassword(true);
  const std::string stored = save(e);
  EXPECT_NE(stored.find("EncryptedPassword = 'BEFFBDFF'"), std::string::npos) << stored;
  for (const std::string& form : {stored, std::string("object Enc: TNxEncryptor\n  Password = 'AB'\nend\n")}) {
    SCOPED_TRACE(form);
    TMemoryStream text;
    text.Write(form.data(), Integer(form.size()));
    text.SetPosition(0);
    TMemoryStream binary;
    ObjectTextToBinary(&text, &binary);
    binary.SetPosition(0);
    TNxEncryptor read(nullptr);
    ReadComponentFromStream(&binary, &read);
    EXPECT_EQ(read.GetPassword(), u"AB");
  }
}

}  // namespace
