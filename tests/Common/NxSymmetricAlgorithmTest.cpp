// The cipher base: key sizes and their errors, the IV register, CBC's tail rule and chaining,
// CodeBuffer and Done, the transform interface, GCM's vectors (SP 800-38D), its tag lengths and
// its refusal of a bad tag before any plaintext is written, and the salted Blowfish expansion.
#include <gtest/gtest.h>

#include <memory>

#include "CryptoTestSupport.h"
#include "ExceptionMessage.h"
#include "NxCipher.h"

namespace {

using namespace crypto_test;

// Takes the data by value and encodes that copy in place, so the caller's buffer stays as it was
// and the result has the input's length. The cipher's own state does move on: a second call
// continues the chain, which is why the tests call SetIV before they repeat or reverse a message.
TBytes Encrypt(TSymmetricAlgorithm& c, TBytes data) {
  c.EncodeBuffer(data.data(), data.data(), static_cast<Integer>(data.size()));
  return data;
}

TBytes Decrypt(TSymmetricAlgorithm& c, TBytes data) {
  c.DecodeBuffer(data.data(), data.data(), static_cast<Integer>(data.size()));
  return data;
}

TEST(SymmetricAlgorithmTest, KeyLengthsOutsideTheTableAreRefusedNamingTheRange) {
  struct Case {
    std::unique_ptr<TSymmetricAlgorithm> cipher;
    // Sizes in bytes. The error text gives just the smallest and largest size, yet the table may
    // have gaps: 20 bytes lies within Rijndael's 16-32 and is still refused.
    std::vector<Integer> legal, illegal;
    const char* range;
  };
  Case cases[] = {
      {std::make_unique<TCipher_Rijndael>(), {16, 24, 32}, {0, 15, 20, 33}, "TCipher_Rijndael must be 16-32 bytes"},
      {std::make_unique<TCipher_1DES>(), {8}, {7, 9, 16}, "TCipher_1DES must be 8-8 bytes"},
      {std::make_unique<TCipher_3DES>(), {16, 24}, {8, 20, 32}, "TCipher_3DES must be 16-24 bytes"},
      {std::make_unique<TCipher_Blowfish>(), {4, 5, 56}, {3, 57}, "TCipher_Blowfish must be 4-56 bytes"},
      {std::make_unique<TCipher_Cast128>(), {5, 16}, {4, 17}, "TCipher_Cast128 must be 5-16 bytes"},
      {std::make_unique<TCipher_RC2>(), {1, 128}, {0, 129}, "TCipher_RC2 must be 1-128 bytes"},
      {std::make_unique<TCipher_RC4>(), {5, 256}, {4, 257}, "TCipher_RC4 must be 5-256 bytes"},
  };
  // By reference, because a Case owns its cipher through a unique_ptr and can't be copied.
  for (Case& c : cases) {
    SCOPED_TRACE(c.range);
    for (Integer bytes : c.legal) {
      // ValidKeySize counts in bits while SetKey takes bytes, hence the factor 8: a 16-byte key is
      // asked about as 128.
      EXPECT_TRUE(c.cipher->ValidKeySize(bytes * 8));
      c.cipher->SetKey(TBytes(static_cast<std::size_t>(bytes), 0x5A));
      EXPECT_TRUE(c.cipher->GetInitialized());
    }
    // Runs after the legal sizes on the same cipher, so a valid key is in place when the first bad
    // one arrives. The check on GetInitialized therefore shows that a refused key also drops the
    // earlier one.
    for (Integer bytes : c.illegal) {
      EXPECT_FALSE(c.cipher->ValidKeySize(bytes * 8));
      EXPECT_EQ(MessageOf([&] { c.cipher->SetKey(TBytes(static_cast<std::size_t>(bytes), 1)); }),
                String(u"Length from Encryption key is invalid.\r\nKeysize for ") + String(c.range));
      EXPECT_FALSE(c.cipher->GetInitialized()) << "a refused key leaves no key behind";
    }
  }
  // With no key set, GetKeySize gives the longest legal size, in bytes.
  EXPECT_EQ(TCipher_Rijndael().GetKeySize(), 32);
  EXPECT_EQ(TCipher_RC2().GetKeySize(), 128);
}

TEST(SymmetricAlgorithmTest, UnkeyedCiphersAndBadIVsRaise) {
  TCipher_Blowfish bf;
  TBytes data(8);
  EXPECT_EQ(MessageOf([&] { Encrypt(bf, data); }), String(u"TCipher_Blowfish is not initialized. Set Key first"));
  bf.SetKey(TBytes(16, 1));
  EXPECT_EQ(MessageOf([&] { bf.SetIV(TBytes()); }), String(u"Invalid Initialization Vector"));
  // One byte more than Blowfish's 8-byte block; a shorter IV would be accepted, an empty one is
  // not.
  EXPECT_EQ(MessageOf([&] { bf.SetIV(TBytes(9)); }), String(u"Invalid Initialization Vector"));
  // Offset 4 plus count 8 ends at 12, past the 8 bytes given. The range is reported as a bad
  // argument, not as a bad IV.
  EXPECT_EQ(MessageOf([&] { bf.SetIV(TBytes(8), 4, 8); }), String(u"Invalid input arguments"));
  EXPECT_EQ(MessageOf([&] { bf.GetTag(); }), String(u"GCM mode must be used"));
  EXPECT_EQ(MessageOf([&] { bf.SetMode(cmGCM); }),
            String(u"GCM supports only symmetric block ciphers whose block size is 128 bits"));
  // The refused SetMode leaves the mode alone, and since no other mode was set on this object,
  // this also pins CBC as the default.
  EXPECT_EQ(bf.GetMode(), cmCBC);
  // A stream cipher takes an empty IV as no IV.
  TCipher_RC4 rc4;
  rc4.SetKey(TBytes(16, 1));
  EXPECT_EQ(MessageOf([&] { rc4.SetIV(TBytes()); }), String(u"no exception"));
  EXPECT_EQ(rc4.Get_OutputBlockSize(), 1);
  // Protect unkeys.
  bf.Protect();
  EXPECT_FALSE(bf.GetInitialized());
  EXPECT_EQ(MessageOf([&] { Encrypt(bf, data); }), String(u"TCipher_Blowfish is not initialized. Set Key first"));
}

TEST(SymmetricAlgorithmTest, AfterSetKeyTheIVIsZeroAndAShortIVSetsOnlyItsBytes) {
  const TBytes key = Hex("000102030405060708090a0b0c0d0e0f"), block = Hex("00112233445566778899aabbccddeeff");
  TCipher_Rijndael aes;
  aes.SetMode(cmECB);
  aes.SetKey(key);
  // ECB gives the bare E(block). CBC XORs the first block with the register, so a zero register
  // must produce the same bytes.
  const TBytes ecb = Encrypt(aes, block);
  aes.SetMode(cmCBC);
  // Keying again is what zeroes the register, so the comparison below doesn't depend on what the
  // ECB call left behind.
  aes.SetKey(key);
  EXPECT_EQ(Encrypt(aes, block), ecb) << "CBC with the zero IV of a new key";

  // Without a given IV Init leaves E(0) in the register.
  TCipher_Rijndael other;
  other.Init(key, nullptr);
  other.SetMode(cmECB);
  TBytes ezero(16);
  EXPECT_EQ(Encrypt(other, Decrypt(other, ezero)), ezero);

  const TBytes full = Hex("a0a1a2a3a4a5a6a7 a8a9aaabacadaeaf"), half = Hex("b0b1b2b3b4b5b6b7");
  aes.SetIV(full);
  // Follows a full 16-byte IV on purpose: bytes 8 to 15 must still hold a8 to af from it, giving
  // b0..b7 a8..af.
  aes.SetIV(half);
  const TBytes mixed = Encrypt(aes, block);
  // The same register value written out whole. It has to be set again because the encryption above
  // moved the chain on.
  aes.SetIV(Hex("b0b1b2b3b4b5b6b7 a8a9aaabacadaeaf"));
  EXPECT_EQ(Encrypt(aes, block), mixed) << "an 8-byte IV replaces the first 8 register bytes only";
}

// 13 bytes on an 8-byte block: one whole block, then 5 bytes XORed with E(C1).
TEST(SymmetricAlgorithmTest, CbcTailOfThirteenBytesRoundTrips) {
  const TBytes key = Hex("0123456789ABCDEFF0E1D2C3B4A59687"), iv = Hex("FEDCBA9876543210");
  const TBytes plain = Text("Hello, world!");
  TCipher_Blowfish bf;
  bf.SetKey(key);
  bf.SetIV(iv);
  const TBytes c = Encrypt(bf, plain);
  TCipher_Blowfish ecb;
  ecb.SetMode(cmECB);
  ecb.SetKey(key);
  TBytes first(plain.begin(), plain.begin() + 8);
  // Rebuilds the CBC result by hand from ECB calls: C1 = E(P1 xor IV), and k = E(C1) is the
  // keystream for the tail. Ciphertext bytes 8 to 12 are then plaintext bytes 8 to 12 XORed with
  // k[0] to k[4], so the output stays 13 bytes long with no padding.
  for (int i = 0; i < 8; ++i) first[i] ^= iv[i];
  const TBytes c1 = Encrypt(ecb, first), k = Encrypt(ecb, c1);
  EXPECT_EQ(TBytes(c.begin(), c.begin() + 8), c1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c[8 + i], plain[8 + i] ^ k[i]) << i;
  // Decryption has to start from the same register as encryption did.
  bf.SetIV(iv);
  EXPECT_EQ(Decrypt(bf, c), plain);
  // A message shorter than a block is the plaintext XORed with E(IV).
  bf.SetIV(iv);
  const TBytes shortOne = Encrypt(bf, Text("abc")), eiv = Encrypt(ecb, iv);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(shortOne[i], "abc"[i] ^ eiv[i]);
}

TEST(SymmetricAlgorithmTest, ChainingCarriesOverAndDoneRestartsFromTheIV) {
  const TBytes key(16, 3), iv = Hex("0102030405060708"), data = Text("twenty-four bytes here!!");
  for (TCipherMode mode : {cmCBC, cmCTR}) {
    SCOPED_TRACE(mode);
    TCipher_Cast128 c;
    c.SetMode(mode);
    c.SetKey(key);
    c.SetIV(iv);
    const TBytes whole = Encrypt(c, data);
    c.SetIV(iv);
    TBytes pieces = data;
    // The split at 16 falls on a boundary of the 8-byte block, so the tail rule plays no part and
    // the second call must pick up the register exactly where the first one left it.
    c.EncodeBuffer(pieces.data(), pieces.data(), 16);
    c.EncodeBuffer(pieces.data() + 16, pieces.data() + 16, 8);
    EXPECT_EQ(pieces, whole);
  }
  TCipher_Cast128 c;
  c.SetKey(key);
  c.SetIV(iv);
  TBytes a = data, b = data;
  // CodeBuffer ends the message itself, so no SetIV is needed between the two calls, unlike with
  // EncodeBuffer above.
  c.CodeBuffer(a.data(), static_cast<Integer>(a.size()));
  c.CodeBuffer(b.data(), static_cast<Integer>(b.size()));
  EXPECT_EQ(a, b) << "CodeBuffer restarts the chain";
  // Guards against a CodeBuffer that does nothing, which would pass the equality check too.
  EXPECT_NE(a, data);
  TCipher_RC4 rc4;
  rc4.SetKey(key);
  TBytes r1 = data, r2 = data;
  rc4.CodeBuffer(r1.data(), static_cast<Integer>(r1.size()));
  rc4.CodeBuffer(r2.data(), static_cast<Integer>(r2.size()));
  EXPECT_EQ(r1, r2) << "the RC4 keystream restarts at Done";
}

TEST(SymmetricAlgorithmTest, EcbRefusesAPartialBlockWithoutTouchingTheData) {
  TCipher_Rijndael aes;
  aes.SetMode(cmECB);
  aes.SetKey(TBytes(16, 9));
  TBytes data = Text("seventeen bytes!!");
  const TBytes before = data;
  EXPECT_EQ(MessageOf([&] { Encrypt(aes, data); }),
            String(u"ECB mode works on whole blocks: 17 bytes is not a multiple of the block size 16"));
  // Works on data itself, where Encrypt works on a copy, so the comparison below would show a
  // first block of 16 bytes processed before the odd 17th was noticed.
  EXPECT_EQ(MessageOf([&] { aes.DecodeBuffer(data.data(), data.data(), 17); }),
            String(u"ECB mode works on whole blocks: 17 bytes is not a multiple of the block size 16"));
  EXPECT_EQ(data, before);
}

TEST(SymmetricAlgorithmTest, TransformInterfaceNeedsADirectionAndInRangeBuffers) {
  TIntf<ICryptoTransform> held;
  {
    auto* aes = new TCipher_Rijndael;
    aes->SetKey(TBytes(16, 1));
    // From here held owns the cipher; aes and enc are plain pointers and are used only inside this
    // scope, while that reference exists.
    held = aes;
    TBytes data(32);
    EXPECT_EQ(MessageOf([&] { held->TransformBlock(data, 0, 16); }),
              String(u"No transform is selected: call CreateEncryptor or CreateDecryptor first"));
    ICryptoTransform* enc = aes->CreateEncryptor();
    // 24 + 16 = 40 runs past the 32 input bytes. The next check does the same for the output,
    // where 16 bytes don't fit into 8.
    EXPECT_EQ(MessageOf([&] { enc->TransformBlock(data, 24, 16); }), String(u"Invalid input arguments"));
    TBytes out(8);
    EXPECT_EQ(MessageOf([&] { enc->TransformBlock(data, 0, 16, out, 0); }), String(u"Invalid input arguments"));
    TBytes big(40);
    // Two blocks written at offset 8 fill the 40-byte buffer exactly, the largest case that is
    // still in range.
    EXPECT_EQ(enc->TransformBlock(data, 0, 32, big, 8), 32);
    TBytes copy = data;
    // Puts the register back to the zeros that SetKey left, so the in-place call below starts
    // where the TransformBlock into big did. Matching results also show that the refused calls
    // above did not advance the chain.
    aes->SetIV(TBytes(16, 0));
    enc->TransformFinalBlock(copy, 0, 32);
    EXPECT_EQ(TBytes(big.begin() + 8, big.end()), copy);
    EXPECT_EQ(held->Get_OutputBlockSize(), 16);
  }
  held.Clear();  // the last reference frees the cipher (the leak check shows it)
}

TEST(SymmetricAlgorithmTest, GeneratedKeysAndIVsDiffer) {
  TCipher_Blowfish a, b;
  a.GenerateKey();
  b.GenerateKey();
  a.GenerateIV();
  b.GenerateIV();
  // A generated key has the longest legal size, 56 bytes for Blowfish.
  EXPECT_EQ(a.GetKeySize(), 56);
  const TBytes data(16, 0);
  // Both ciphers get the same two zero blocks, so a difference can come only from the key or the
  // IV.
  EXPECT_NE(Encrypt(a, data), Encrypt(b, data));
}

TEST(SymmetricAlgorithmTest, AesUsesTheProcessorUnlessSwitchedOff) {
  TCipher_Rijndael aes;
  {
    // Must be open when SetKey runs, and closes before the same object is keyed again below.
    TCpuCryptoScope off(false);
    aes.SetKey(TBytes(16, 1));
    EXPECT_FALSE(aes.GetUsesAesInstructions());
  }
  aes.SetKey(TBytes(16, 1));
  // Compared with UseAesInstructions() and not with true, so the test also holds on a processor
  // that lacks them.
  EXPECT_EQ(aes.GetUsesAesInstructions(), UseAesInstructions());
}

// ---- GCM ----

struct TGcmVector {
  // Only labels the trace; the other fields are hex text that Hex() turns into bytes.
  const char* name;
  const char* key;
  const char* iv;
  const char* plain;
  const char* aad;
  const char* cipher;
  const char* tag;
};

constexpr const char* kGcmKey = "feffe9928665731c6d6a8f9467308308";
constexpr const char* kGcmPlain64 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
    "b16aedf5aa0de657ba637b391aafd255";
// The first 60 bytes of kGcmPlain64, so the last block has only 12 bytes and exercises GCM's
// partial block.
constexpr const char* kGcmPlain60 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525"
    "b16aedf5aa0de657ba637b39";
// 20 bytes, one whole block and 4 more, so the associated data also ends in a partial block.
constexpr const char* kGcmAad = "feedfacedeadbeeffeedfacedeadbeefabaddad2";

// Covers 16, 24 and 32-byte keys. The refusal test below takes entry [3], named "4", by its index:
// keep that position, or choose another entry with ciphertext, since the test flips a bit in the
// first byte.
const TGcmVector kGcmVectors[] = {
    {"1", "00000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {"2", "00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000", "",
     "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {"3", kGcmKey, "cafebabefacedbaddecaf888", kGcmPlain64, "",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
     "1ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"4", kGcmKey, "cafebabefacedbaddecaf888", kGcmPlain60, kGcmAad,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa05"
     "1ba30b396a0aac973d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {"5 (8-byte IV)", kGcmKey, "cafebabefacedbad", kGcmPlain60, kGcmAad,
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b42"
     "4989b5e1ebac0f07c23f4598",
     "3612d2e79e3b0785561be14aaca2fccb"},
    {"7", "000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "cd33b28ac773f74ba00ed1f312572435"},
    {"8", "000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "98e7247c07f0fe411c267e4384b0f600", "2ff58d80033927ab8ef4d4587514f0fb"},
    {"13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
     "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     kGcmPlain64, "",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
     "c5f61e6393ba7a0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"16", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     kGcmPlain60, kGcmAad,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838"
     "c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

// Returns a cipher ready to process one message in either direction. SetIV must follow SetKey: GCM
// hashes an IV that isn't 12 bytes long, like the 8-byte one of case 5, with a subkey made from
// the key, and without a key SetIV raises.
std::unique_ptr<TCipher_Rijndael> Gcm(const TGcmVector& v) {
  auto c = std::make_unique<TCipher_Rijndael>();
  c->SetMode(cmGCM);
  c->SetKey(Hex(v.key));
  c->SetIV(Hex(v.iv));
  c->SetAAD(Hex(v.aad));
  return c;
}

// Each vector encrypts to its ciphertext and tag; every allowed tag length (128, 120, 112, 104,
// 96, 64 and 32 bits) is the leading part of the tag; the whole tag decrypts.
TEST(SymmetricAlgorithmTest, GcmVectorsAndTheirTagLengths) {
  for (const TCryptoPath path : {cpHardware, cpPortable}) {
    // Opened before Gcm() keys the cipher, so the key setup and the data both run on the chosen
    // path.
    TCpuCryptoScope scope(path == cpHardware);
    for (const TGcmVector& v : kGcmVectors) {
      SCOPED_TRACE(std::string("test case ") + v.name + " " + PathName(path));
      auto c = Gcm(v);
      const TBytes cipherText = Encrypt(*c, Hex(v.plain));
      EXPECT_EQ(ToHex(cipherText), ToHex(Hex(v.cipher)));
      const TBytes tag = c->GetTag(), expected = Hex(v.tag);
      EXPECT_EQ(ToHex(tag), ToHex(expected));
      for (std::size_t bits : {128, 120, 112, 104, 96, 64, 32})
        EXPECT_EQ(TBytes(tag.begin(), tag.begin() + bits / 8), TBytes(expected.begin(), expected.begin() + bits / 8));
      // Starts the message over for decryption. The associated data is not set again: it survives
      // SetIV, or the vectors that have some would fail their tag here.
      c->SetIV(Hex(v.iv));
      // Has to come before the decryption, which checks the tag before it releases plaintext.
      c->SetReceivedTag(expected, 0, 16);
      EXPECT_EQ(ToHex(Decrypt(*c, cipherText)), ToHex(Hex(v.plain)));
    }
  }
}

// A wrong, shortened or missing tag raises before the output changes, in place or apart.
TEST(SymmetricAlgorithmTest, GcmRefusesABadTagAndLeavesTheOutputAlone) {
  const TGcmVector& v = kGcmVectors[3];
  const TBytes cipherText = Hex(v.cipher), tag = Hex(v.tag);
  TBytes wrong = tag;
  // Changes just the last bit of the tag, 0x47 to 0x46, so a comparison that stopped before byte
  // 15 would be caught.
  wrong[15] ^= 1;
  TBytes flipped = cipherText;
  flipped[0] ^= 0x80;
  // The 96-bit tag is a correct prefix and is refused all the same: the received tag must have the
  // full 16 bytes.
  struct Case {
    const char* name;
    TBytes received;
    TBytes input;
  } const cases[] = {
      {"wrong tag", wrong, cipherText},
      {"tag of 96 bits", TBytes(tag.begin(), tag.begin() + 12), cipherText},
      {"no tag", TBytes(), cipherText},
      {"changed ciphertext", tag, flipped},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto c = Gcm(v);
    c->SetReceivedTag(k.received, 0, static_cast<Integer>(k.received.size()));
    // Filled with 0xEE so that a write of any other value shows up, whether plaintext or cleared
    // bytes.
    TBytes out(k.input.size(), 0xEE);
    EXPECT_EQ(MessageOf([&] { c->DecodeBuffer(k.input.data(), out.data(), static_cast<Integer>(k.input.size())); }),
              String(u"Encrypted data is corrupt"));
    EXPECT_EQ(out, TBytes(k.input.size(), 0xEE)) << "nothing was written";
    TBytes inPlace = k.input;
    c->SetIV(Hex(v.iv));
    EXPECT_EQ(MessageOf([&] { Decrypt(*c, inPlace); }), String(u"Encrypted data is corrupt"));
    EXPECT_EQ(inPlace, k.input);
  }
}

TEST(SymmetricAlgorithmTest, GcmNeedsAKeyForAnIVOtherThan12Bytes) {
  TCipher_Rijndael aes;
  aes.SetMode(cmGCM);
  EXPECT_EQ(MessageOf([&] { aes.SetIV(Hex("cafebabefacedbad")); }),
            String(u"TCipher_Rijndael is not initialized. Set Key first"));
  // Still no key, yet the length is what gets reported: 17 bytes exceeds the 16-byte block, and
  // that check comes before the one for a key.
  EXPECT_EQ(MessageOf([&] { aes.SetIV(TBytes(17)); }), String(u"Invalid Initialization Vector"));
}

// ---- The salted Blowfish expansion ----

// bcrypt ("$2a$", cost 5) built from InitEx, against a known hash.
TEST(SymmetricAlgorithmTest, SaltedBlowfishExpansionGivesBcrypt) {
  // A character's position is its 6-bit value, so '.' is 0 and 'C' is 4. The order differs from
  // ordinary Base64, so a standard decoder would give other bytes.
  const std::string alphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Collects 6 bits per character and emits a byte once 8 are there. "CC" gives 4 << 6 | 4 = 260,
  // 12 bits, and 260 >> 4 = 0x10 with 4 bits kept. The 22 salt characters carry 132 bits: 16
  // bytes, with the last 4 bits dropped. Old bits shifted out of acc are no longer needed. The
  // text must use the alphabet only, as find has no valid position for other characters.
  auto decode = [&](const std::string& text, std::size_t bytes) {
    TBytes out;
    UInt32 acc = 0;
    int bits = 0;
    for (char ch : text) {
      acc = acc << 6 | static_cast<UInt32>(alphabet.find(ch));
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<Byte>(acc >> bits));
      }
    }
    out.resize(bytes);
    return out;
  };
  auto encode = [&](const TBytes& bytes) {
    std::string out;
    UInt32 acc = 0;
    int bits = 0;
    for (Byte b : bytes) {
      acc = acc << 8 | b;
      bits += 8;
      while (bits >= 6) {
        bits -= 6;
        out += alphabet[(acc >> bits) & 63];
      }
    }
    // Pads the leftover bits with zeros on the right, without any '=' sign. The 23 hash bytes are
    // 184 bits: 30 characters and 4 bits over, which make the 31st.
    if (bits) out += alphabet[(acc << (6 - bits)) & 63];
    return out;
  };
  auto bcrypt = [&](const std::string& password, const std::string& salt22) {
    const TBytes salt = decode(salt22, 16);
    TBytes key(password.begin(), password.end());
    // bcrypt counts the terminating zero as part of the key, so even the empty password gives a
    // key of one byte.
    key.push_back(0);
    TCipher_BlowfishLE bf;
    bf.InitEx(key, salt);
    // Cost 5 means 2^5 = 32 rounds. InitEx without a salt continues from the present tables and
    // does not reset them, so the rounds build on each other; key first, then salt, is the order
    // bcrypt prescribes.
    for (int i = 0; i < 32; ++i) {
      bf.InitEx(key);
      bf.InitEx(salt);
    }
    // "OrpheanBeholderScryDoubt" as big-endian words; BlowfishLE reads little-endian ones.
    TBytes text = Text("OrpheanBeholderScryDoubt");
    // Reverses the bytes of each 4-byte word; the comma keeps both swaps in the loop body.
    for (std::size_t i = 0; i < text.size(); i += 4) std::swap(text[i], text[i + 3]), std::swap(text[i + 1], text[i + 2]);
    // ECB, because bcrypt encrypts the three 8-byte blocks independently, 64 times over, with no
    // chaining between them or between passes.
    bf.SetMode(cmECB);
    for (int i = 0; i < 64; ++i) text = Encrypt(bf, text);
    for (std::size_t i = 0; i < text.size(); i += 4) std::swap(text[i], text[i + 3]), std::swap(text[i + 1], text[i + 2]);
    // bcrypt drops the last of the 24 bytes. The swap back comes first, since otherwise a
    // different byte of the last word would be cut.
    text.resize(23);
    return encode(text);
  };
  // The expected text is the 31 hash characters alone, without the prefix and salt that precede
  // them in a full bcrypt string.
  EXPECT_EQ(bcrypt("U*U", "CCCCCCCCCCCCCCCCCCCCC."), "E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW");
  EXPECT_EQ(bcrypt("", "CCCCCCCCCCCCCCCCCCCCC."), "7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy");
}

TEST(SymmetricAlgorithmTest, SaltedExpansionChecksItsSaltAndMatchesThePlainOneWithZeros) {
  TCipher_BlowfishLE bf;
  EXPECT_EQ(MessageOf([&] { bf.InitEx(TBytes(8, 1), TBytes()); }), String(u"Invalid Initialization Vector"));
  EXPECT_EQ(MessageOf([&] { bf.InitEx(TBytes(8, 1), TBytes(5)); }), String(u"Invalid Initialization Vector"));
  // The salt is checked before a key takes hold, so a refused call leaves the cipher unkeyed.
  EXPECT_FALSE(bf.GetInitialized());
  const TBytes key = Hex("0123456789ABCDEF"), block = Hex("0011223344556677");
  // The expansion XORs the salt into each block before encrypting it, so a zero salt changes
  // nothing and must give the tables of the plain key setup.
  bf.InitEx(key, TBytes(16, 0));
  EXPECT_TRUE(bf.GetInitialized());
  bf.SetMode(cmECB);
  TCipher_BlowfishLE plain;
  plain.SetMode(cmECB);
  plain.SetKey(key);
  EXPECT_EQ(Encrypt(bf, block), Encrypt(plain, block));
}

}  // namespace
