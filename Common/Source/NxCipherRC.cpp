// RC2 (RFC 2268) with its effective key size, and RC4 on 32-byte units with a keystream that
// restarts from the key at every Done.
#include <cstring>

#include "KyConsts.h"
#include "NxCipher.h"
#include "NxDECUtil.h"
#include "PlExceptions.h"

namespace {

// A permutation of the 256 byte values, used only in the key expansion; both passes of
// TCipher_RC2::Init look up through it.
constexpr Byte kPiTable[256] = {
    0xD9, 0x78, 0xF9, 0xC4, 0x19, 0xDD, 0xB5, 0xED, 0x28, 0xE9, 0xFD, 0x79, 0x4A, 0xA0, 0xD8, 0x9D,
    0xC6, 0x7E, 0x37, 0x83, 0x2B, 0x76, 0x53, 0x8E, 0x62, 0x4C, 0x64, 0x88, 0x44, 0x8B, 0xFB, 0xA2,
    0x17, 0x9A, 0x59, 0xF5, 0x87, 0xB3, 0x4F, 0x13, 0x61, 0x45, 0x6D, 0x8D, 0x09, 0x81, 0x7D, 0x32,
    0xBD, 0x8F, 0x40, 0xEB, 0x86, 0xB7, 0x7B, 0x0B, 0xF0, 0x95, 0x21, 0x22, 0x5C, 0x6B, 0x4E, 0x82,
    0x54, 0xD6, 0x65, 0x93, 0xCE, 0x60, 0xB2, 0x1C, 0x73, 0x56, 0xC0, 0x14, 0xA7, 0x8C, 0xF1, 0xDC,
    0x12, 0x75, 0xCA, 0x1F, 0x3B, 0xBE, 0xE4, 0xD1, 0x42, 0x3D, 0xD4, 0x30, 0xA3, 0x3C, 0xB6, 0x26,
    0x6F, 0xBF, 0x0E, 0xDA, 0x46, 0x69, 0x07, 0x57, 0x27, 0xF2, 0x1D, 0x9B, 0xBC, 0x94, 0x43, 0x03,
    0xF8, 0x11, 0xC7, 0xF6, 0x90, 0xEF, 0x3E, 0xE7, 0x06, 0xC3, 0xD5, 0x2F, 0xC8, 0x66, 0x1E, 0xD7,
    0x08, 0xE8, 0xEA, 0xDE, 0x80, 0x52, 0xEE, 0xF7, 0x84, 0xAA, 0x72, 0xAC, 0x35, 0x4D, 0x6A, 0x2A,
    0x96, 0x1A, 0xD2, 0x71, 0x5A, 0x15, 0x49, 0x74, 0x4B, 0x9F, 0xD0, 0x5E, 0x04, 0x18, 0xA4, 0xEC,
    0xC2, 0xE0, 0x41, 0x6E, 0x0F, 0x51, 0xCB, 0xCC, 0x24, 0x91, 0xAF, 0x50, 0xA1, 0xF4, 0x70, 0x39,
    0x99, 0x7C, 0x3A, 0x85, 0x23, 0xB8, 0xB4, 0x7A, 0xFC, 0x02, 0x36, 0x5B, 0x25, 0x55, 0x97, 0x31,
    0x2D, 0x5D, 0xFA, 0x98, 0xE3, 0x8A, 0x92, 0xAE, 0x05, 0xDF, 0x29, 0x10, 0x67, 0x6C, 0xBA, 0xC9,
    0xD3, 0x00, 0xE6, 0xCF, 0xE1, 0x9E, 0xA8, 0x2C, 0x63, 0x16, 0x01, 0x3F, 0x58, 0xE2, 0x89, 0xA9,
    0x0D, 0x38, 0x34, 0x1B, 0xAB, 0x33, 0xFF, 0xB0, 0xBB, 0x48, 0x0C, 0x5F, 0xB9, 0xB1, 0xCD, 0x2E,
    0xC5, 0xF3, 0xDB, 0x47, 0xE5, 0xA5, 0x9C, 0x77, 0x0A, 0xA6, 0x20, 0x68, 0xFE, 0x7F, 0xC1, 0xAD};

// The shift works on a promoted integer, so the cast is what discards the bits above 16. The
// amounts used are 1, 2, 3 and 5, one for each word of the block.
inline Word Rol16(Word x, Integer s) { return static_cast<Word>((x << s) | (x >> (16 - s))); }
inline Word Ror16(Word x, Integer s) { return static_cast<Word>((x >> s) | (x << (16 - s))); }
constexpr Integer kMixShifts[4] = {1, 2, 3, 5};

// Offset is in 4-byte words, so consecutive RC2 blocks are 2 apart and RC4 units 8 apart.
Byte* BlockAt(Pointer data, Integer offset) { return static_cast<Byte*>(data) + 4 * static_cast<std::size_t>(offset); }

}  // namespace

void TCipher_RC2::GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const {
  FillContext(Context(), blockSize, userSize, keySizes);
}

void TCipher_RC2::Init(const TBytes& Key, const void* IV) {
  InitBegin(static_cast<Integer>(Key.size()));
  // A size taken from the first key also governs later ones: after a 16-byte key, a 5-byte key is
  // still expanded with 128 effective bits.
  if (FEffectiveKeySize == 0) FEffectiveKeySize = static_cast<Integer>(Key.size()) * 8;
  if (FEffectiveKeySize < 1 || FEffectiveKeySize > 1024) throw Exception(SInvalidInputArgs);
  Byte* l = User();
  const Integer t = static_cast<Integer>(Key.size());
  std::memcpy(l, Key.data(), Key.size());
  // Stretches the key to 128 bytes, each new byte depending on the one before and the one a key
  // length back: for 16 bytes, l[16] comes from l[15] + l[0]. The key must hold 1 to 128 bytes for
  // these indexes to stay in the buffer.
  for (Integer i = t; i < 128; ++i) l[i] = kPiTable[(l[i - 1] + l[i - t]) & 0xFF];
  const Integer t8 = (FEffectiveKeySize + 7) / 8;
  // Keeps just the effective bits of the first retained byte: 63 bits give t8 = 8 and a mask of
  // 0x7F, while whole-byte sizes give 0xFF.
  const Byte tm = static_cast<Byte>(0xFF >> (8 * t8 - FEffectiveKeySize));
  l[128 - t8] = kPiTable[l[128 - t8] & tm];
  // Rebuilds everything below the last t8 bytes from those bytes alone, which is what limits the
  // key to its effective size. At 1024 bits t8 is 128, so the loop does not run.
  for (Integer i = 127 - t8; i >= 0; --i) l[i] = kPiTable[l[i + 1] ^ l[i + t8]];
  InitEnd(IV);
}

void TCipher_RC2::Encode(Pointer Data, Integer Offset, Integer) {
  Byte* block = BlockAt(Data, Offset);
  Word r[4];
  for (Integer i = 0; i < 4; ++i) r[i] = static_cast<Word>(block[2 * i] | (block[2 * i + 1] << 8));
  Integer j = 0;
  // Each call uses the next four subkeys, so 16 calls consume all 64. The words are updated in
  // ascending order, and each sees the new values of those already done.
  auto mix = [&] {
    for (Integer i = 0; i < 4; ++i) {
      const Word r1 = r[(i + 3) & 3], r2 = r[(i + 2) & 3], r3 = r[(i + 1) & 3];
      r[i] = static_cast<Word>(r[i] + K(j++) + (r1 & r2) + (~r1 & r3));
      r[i] = Rol16(r[i], kMixShifts[i]);
    }
  };
  // The low six bits of the preceding word choose the subkey, so the choice depends on the data
  // and j does not advance.
  auto mash = [&] {
    for (Integer i = 0; i < 4; ++i) r[i] = static_cast<Word>(r[i] + K(r[(i + 3) & 3] & 63));
  };
  for (Integer round = 0; round < 16; ++round) {
    mix();
    // Gives five mixing rounds, a mash, six rounds, a mash and five rounds.
    if (round == 4 || round == 10) mash();
  }
  for (Integer i = 0; i < 4; ++i) block[2 * i] = Byte(r[i]), block[2 * i + 1] = Byte(r[i] >> 8);
}

void TCipher_RC2::Decode(Pointer Data, Integer Offset, Integer) {
  Byte* block = BlockAt(Data, Offset);
  Word r[4];
  for (Integer i = 0; i < 4; ++i) r[i] = static_cast<Word>(block[2 * i] | (block[2 * i + 1] << 8));
  // Subkeys are consumed from the last down to the first, mirroring Encode.
  Integer j = 63;
  auto rmix = [&] {
    // Must descend: word 3 was changed last, and undoing it needs the other words as they stood at
    // that moment. The rotation is reversed before the subtraction for the same reason.
    for (Integer i = 3; i >= 0; --i) {
      const Word r1 = r[(i + 3) & 3], r2 = r[(i + 2) & 3], r3 = r[(i + 1) & 3];
      r[i] = Ror16(r[i], kMixShifts[i]);
      r[i] = static_cast<Word>(r[i] - K(j--) - (r1 & r2) - (~r1 & r3));
    }
  };
  auto rmash = [&] {
    for (Integer i = 3; i >= 0; --i) r[i] = static_cast<Word>(r[i] - K(r[(i + 3) & 3] & 63));
  };
  for (Integer round = 0; round < 16; ++round) {
    rmix();
    // The 5-6-5 pattern reads the same backwards, so the round numbers match those in Encode.
    if (round == 4 || round == 10) rmash();
  }
  for (Integer i = 0; i < 4; ++i) block[2 * i] = Byte(r[i]), block[2 * i + 1] = Byte(r[i] >> 8);
}

// The indexes belong to this class, so they have to be cleared here; by the time the base
// destructor runs, a virtual call no longer reaches this override.
TCipher_RC4::~TCipher_RC4() { TCipher_RC4::Protect(); }

void TCipher_RC4::GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const {
  FillContext(Context(), blockSize, userSize, keySizes);
}

void TCipher_RC4::Protect() {
  TSymmetricAlgorithm::Protect();
  FI = FJ = FSavedI = FSavedJ = 0;
}

// The working state is the first 256 bytes of the key schedule, the saved copy the rest.
void TCipher_RC4::Init(const TBytes& Key, const void* IV) {
  InitBegin(static_cast<Integer>(Key.size()));
  Byte* s = User();
  for (Integer i = 0; i < 256; ++i) s[i] = static_cast<Byte>(i);
  Byte j = 0;
  for (std::size_t i = 0; i < 256; ++i) {
    // The key is repeated cyclically over the 256 steps and must not be empty, because its length
    // is the divisor. The sum wraps modulo 256 through the cast.
    j = static_cast<Byte>(j + s[i] + Key[i % Key.size()]);
    std::swap(s[i], s[j]);
  }
  FI = FJ = 0;
  // The copy has to be taken before any data is processed, since Crypt changes the state with each
  // byte and Done returns to this point.
  std::memcpy(s + 256, s, 256);
  FSavedI = FI;
  FSavedJ = FJ;
  InitEnd(IV);
}

// Encryption and decryption are the same XOR. The indexes are stored back at the end, so
// successive calls continue one keystream; data decrypts only if the stream stands where it stood
// at encryption.
void TCipher_RC4::Crypt(Byte* data, std::size_t count) {
  Byte* s = User();
  Byte i = FI, j = FJ;
  for (std::size_t k = 0; k < count; ++k) {
    // The index wraps from 255 to 0 through the Byte cast, and the first byte of a fresh stream
    // uses s[1], not s[0].
    i = static_cast<Byte>(i + 1);
    j = static_cast<Byte>(j + s[i]);
    const Byte t = s[i];
    s[i] = s[j];
    s[j] = t;
    data[k] ^= s[static_cast<Byte>(s[i] + s[j])];
  }
  FI = i;
  FJ = j;
}

void TCipher_RC4::Encode(Pointer Data, Integer Offset, Integer Count) {
  // A short count advances the keystream by just that many bytes: 5 uses five, while 0 or a
  // negative count uses 32.
  Crypt(BlockAt(Data, Offset), Count > 0 ? static_cast<std::size_t>(Count) : 32);
}

void TCipher_RC4::Decode(Pointer Data, Integer Offset, Integer Count) { Encode(Data, Offset, Count); }

// One pass over all units gives the same bytes as encoding them one by one, because the state
// carries on between units.
void TCipher_RC4::EncodeECB(Byte* data, std::size_t blocks) { Crypt(data, blocks * 32); }

void TCipher_RC4::DecodeECB(Byte* data, std::size_t blocks) { Crypt(data, blocks * 32); }

void TCipher_RC4::Done() {
  TSymmetricAlgorithm::Done();
  // Table and indexes must be restored together; either one alone would yield a different
  // keystream from the one that follows Init.
  std::memcpy(User(), User() + 256, 256);
  FI = FSavedI;
  FJ = FSavedJ;
}
