// AES (FIPS-197). The key schedule is computed here; the rounds run on the processor's AES
// instructions where it has them (NxCipherRijndaelNi.cpp), otherwise on the constant-time code
// below: the S-box is the inverse in GF(2^8) followed by the affine map, computed on eight
// bytes at once with shifts, masks and XORs, so that no table is indexed by data or key.
//
// Key schedule layout (480 bytes): 15 encryption round keys from byte 0, 15 decryption round
// keys of the equivalent inverse cipher from byte 240 (the encryption keys in reverse order,
// InvMixColumns applied to all but the first and the last), each 16 bytes in AES byte order.
#include <cstring>

#include "NxCipher.h"
#include "NxCipherSteps.h"
#include "NxDECUtil.h"

namespace {

constexpr UInt64 kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr UInt64 kHigh1 = 0x8080808080808080ull;
constexpr UInt64 kOnes = 0x0101010101010101ull;

// Each byte times x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
inline UInt64 XTime(UInt64 a) { return ((a & kLow7) << 1) ^ (((a & kHigh1) >> 7) * 0x1B); }

// Byte-wise products of two words of eight field elements.
inline UInt64 Multiply(UInt64 a, UInt64 b) {
  UInt64 r = 0;
  for (Integer i = 0; i < 8; ++i) {
    r ^= a & (((b >> i) & kOnes) * 0xFF);
    a = XTime(a);
  }
  return r;
}

// Byte-wise a^254, the inverse (0 for 0): x^2, x^3, x^6, x^12, x^14, x^15, x^30, ..., x^240, x^254.
inline UInt64 Inverse(UInt64 x) {
  const UInt64 x2 = Multiply(x, x), x3 = Multiply(x2, x), x6 = Multiply(x3, x3), x12 = Multiply(x6, x6);
  const UInt64 x14 = Multiply(x12, x2), x15 = Multiply(x12, x3);
  UInt64 y = x15;
  for (Integer i = 0; i < 4; ++i) y = Multiply(y, y);  // x^240
  return Multiply(y, x14);
}

// Each byte rotated left by k bits.
inline UInt64 RotateBytes(UInt64 a, Integer k) {
  const UInt64 keep = kOnes * (0xFFu >> k & 0xFF);
  return ((a & keep) << k) | ((a >> (8 - k)) & (kOnes * ((1u << k) - 1)));
}

inline UInt64 SubBytes8(UInt64 a) {
  const UInt64 b = Inverse(a);
  return b ^ RotateBytes(b, 1) ^ RotateBytes(b, 2) ^ RotateBytes(b, 3) ^ RotateBytes(b, 4) ^ (kOnes * 0x63);
}

inline UInt64 InvSubBytes8(UInt64 a) {
  return Inverse(RotateBytes(a, 1) ^ RotateBytes(a, 3) ^ RotateBytes(a, 6) ^ (kOnes * 0x05));
}

// The state as two words of eight bytes in AES byte order (column after column).
struct TState {
  UInt64 w[2];
  void Load(const Byte* p) { std::memcpy(w, p, 16); }
  void Store(Byte* p) const { std::memcpy(p, w, 16); }
  void Xor(const Byte* key) {
    UInt64 k[2];
    std::memcpy(k, key, 16);
    w[0] ^= k[0];
    w[1] ^= k[1];
  }
};

// Byte r of column c is byte 4c + r of the state, that is byte (4c + r) % 8 of word (4c + r) / 8.
inline Byte Get(const TState& s, Integer i) { return static_cast<Byte>(s.w[i >> 3] >> (8 * (i & 7))); }

inline TState ShiftRows(const TState& s, bool inverse) {
  TState t{{0, 0}};
  for (Integer c = 0; c < 4; ++c)
    for (Integer r = 0; r < 4; ++r) {
      const Integer from = 4 * ((inverse ? c + 4 - r : c + r) & 3) + r, to = 4 * c + r;
      t.w[to >> 3] |= UInt64(Get(s, from)) << (8 * (to & 7));
    }
  return t;
}

// Within each 32-bit column of a word: byte i takes byte i + k (mod 4).
inline UInt64 RotateColumns(UInt64 a, Integer k) {
  const UInt64 lowMask = 0x00000000FFFFFFFFull * (1 + (UInt64(1) << 32));
  (void)lowMask;
  UInt64 out = 0;
  for (Integer half = 0; half < 2; ++half) {
    const UInt32 col = static_cast<UInt32>(a >> (32 * half));
    out |= UInt64(ROR(col, 8 * k)) << (32 * half);
  }
  return out;
}

inline UInt64 MixColumns8(UInt64 a) {
  const UInt64 r1 = RotateColumns(a, 1);
  return XTime(a ^ r1) ^ r1 ^ RotateColumns(a, 2) ^ RotateColumns(a, 3);
}

inline UInt64 InvMixColumns8(UInt64 a) {
  // [14 11 13 9] = [2 3 1 1] x [5 0 4 0]: first add 4 (a_i + a_{i+2}) to every byte.
  const UInt64 u = XTime(XTime(a ^ RotateColumns(a, 2)));
  return MixColumns8(a ^ u);
}

void SoftEncrypt(const Byte* keys, Integer rounds, Byte* block) {
  TState s;
  s.Load(block);
  s.Xor(keys);
  for (Integer r = 1; r <= rounds; ++r) {
    s.w[0] = SubBytes8(s.w[0]);
    s.w[1] = SubBytes8(s.w[1]);
    s = ShiftRows(s, false);
    if (r != rounds) {
      s.w[0] = MixColumns8(s.w[0]);
      s.w[1] = MixColumns8(s.w[1]);
    }
    s.Xor(keys + 16 * r);
  }
  s.Store(block);
  SecureZero(&s, sizeof s);
}

// The equivalent inverse cipher over the decryption keys.
void SoftDecrypt(const Byte* keys, Integer rounds, Byte* block) {
  TState s;
  s.Load(block);
  s.Xor(keys);
  for (Integer r = 1; r <= rounds; ++r) {
    s = ShiftRows(s, true);
    s.w[0] = InvSubBytes8(s.w[0]);
    s.w[1] = InvSubBytes8(s.w[1]);
    if (r != rounds) {
      s.w[0] = InvMixColumns8(s.w[0]);
      s.w[1] = InvMixColumns8(s.w[1]);
    }
    s.Xor(keys + 16 * r);
  }
  s.Store(block);
  SecureZero(&s, sizeof s);
}

inline UInt32 SubWord(UInt32 w) { return static_cast<UInt32>(SubBytes8(w)); }

// FIPS-197 5.2 over words in AES byte order (byte 0 of a word is its low byte here).
void ExpandKey(const Byte* key, Integer length, Integer rounds, Byte* schedule) {
  const Integer nk = length / 4, total = 4 * (rounds + 1);
  UInt32 w[60];
  for (Integer i = 0; i < nk; ++i) w[i] = GetIntLE(key, 4 * static_cast<std::size_t>(i));
  Byte rcon = 1;
  for (Integer i = nk; i < total; ++i) {
    UInt32 t = w[i - 1];
    if (i % nk == 0) {
      t = SubWord(ROR(t, 8)) ^ rcon;
      rcon = static_cast<Byte>((rcon << 1) ^ ((rcon >> 7) * 0x1B));
    } else if (nk > 6 && i % nk == 4) {
      t = SubWord(t);
    }
    w[i] = w[i - nk] ^ t;
  }
  for (Integer i = 0; i < total; ++i) PutIntLE(schedule, 4 * static_cast<std::size_t>(i), w[i]);
  // Decryption keys: reversed, with InvMixColumns on the inner ones.
  Byte* dk = schedule + 240;
  for (Integer r = 0; r <= rounds; ++r) {
    const Byte* ek = schedule + 16 * (rounds - r);
    UInt64 k[2];
    std::memcpy(k, ek, 16);
    if (r != 0 && r != rounds) {
      k[0] = InvMixColumns8(k[0]);
      k[1] = InvMixColumns8(k[1]);
    }
    std::memcpy(dk + 16 * r, k, 16);
  }
  SecureZero(w, sizeof w);
}

}  // namespace

void TCipher_Rijndael::GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const {
  FillContext(Context(), blockSize, userSize, keySizes);
}

void TCipher_Rijndael::Protect() {
  TSymmetricAlgorithm::Protect();
  FRounds = 0;
}

void TCipher_Rijndael::Init(const TBytes& Key, const void* IV) {
  InitBegin(static_cast<Integer>(Key.size()));
  FRounds = Key.size() <= 16 ? 10 : Key.size() <= 24 ? 12 : 14;
  FHardware = UseAesInstructions();
  ExpandKey(Key.data(), static_cast<Integer>(Key.size()), FRounds, User());
  InitEnd(IV);
}

void TCipher_Rijndael::Encode(Pointer Data, Integer Offset, Integer) {
  Byte* block = static_cast<Byte*>(Data) + 4 * static_cast<std::size_t>(Offset);
  if (FHardware) {
    AesNiEncrypt(EncryptionKeys(), FRounds, block, 1);
  } else {
    SoftEncrypt(EncryptionKeys(), FRounds, block);
  }
}

void TCipher_Rijndael::Decode(Pointer Data, Integer Offset, Integer) {
  Byte* block = static_cast<Byte*>(Data) + 4 * static_cast<std::size_t>(Offset);
  if (FHardware) {
    AesNiDecrypt(DecryptionKeys(), FRounds, block, 1);
  } else {
    SoftDecrypt(DecryptionKeys(), FRounds, block);
  }
}

void TCipher_Rijndael::EncodeECB(Byte* data, std::size_t blocks) {
  if (!FHardware) return TSymmetricAlgorithm::EncodeECB(data, blocks);
  AesNiEncrypt(EncryptionKeys(), FRounds, data, blocks);
}

void TCipher_Rijndael::DecodeECB(Byte* data, std::size_t blocks) {
  if (!FHardware) return TSymmetricAlgorithm::DecodeECB(data, blocks);
  AesNiDecrypt(DecryptionKeys(), FRounds, data, blocks);
}

void TCipher_Rijndael::EncodeCBC(Byte* data, std::size_t blocks, Byte* feedback) {
  if (!FHardware) return TSymmetricAlgorithm::EncodeCBC(data, blocks, feedback);
  AesNiEncryptCBC(EncryptionKeys(), FRounds, data, blocks, feedback);
}

void TCipher_Rijndael::DecodeCBC(Byte* data, std::size_t blocks, Byte* feedback) {
  if (!FHardware) return TSymmetricAlgorithm::DecodeCBC(data, blocks, feedback);
  AesNiDecryptCBC(DecryptionKeys(), FRounds, data, blocks, feedback);
}

void TCipher_Rijndael::CryptCounter(Byte* data, std::size_t bytes, Byte* counter, bool low32) {
  if (!FHardware) return TSymmetricAlgorithm::CryptCounter(data, bytes, counter, low32);
  AesNiCounter(EncryptionKeys(), FRounds, data, bytes, counter, low32);
}
