// DES (FIPS 46-3) and Triple DES (encrypt-decrypt-encrypt), on big-endian blocks.
#include <array>

#include "NxCipher.h"
#include "NxDECUtil.h"

namespace {

// The standard's tables; bit 1 is the most significant.
constexpr Byte kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22,
                          14, 6,  64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                          27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// Entry n names the input bit that lands at output bit n+1, so the first entry sends bit 16 of the
// joined S-box outputs to the top. The table is read only while kSP is built.
constexpr Byte kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                         2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Bits 8, 16, 24 up to 64, the low bit of each key byte, do not appear here, so key parity is
// dropped without being checked. The first 28 entries form the C half and the last 28 the D half.
constexpr Byte kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                           35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                           46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Picks 48 of the 56 bits of C and D. The first 24 entries stay within 1 to 28 and the rest within
// 29 to 56, so S-boxes 1 to 4 are keyed from C and 5 to 8 from D.
constexpr Byte kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                           26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                           51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The rotations add up to 28, the width of C and D, so both halves are back at their starting
// value after round 16.
constexpr Byte kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Indexed by box, row and column, straight from the standard's layout; the rounds use the merged
// form in kSP instead.
constexpr Byte kS[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Output bit i (1 = most significant of `outBits`) is input bit table[i] of `inBits`.
constexpr UInt64 Permute(UInt64 in, Integer inBits, const Byte* table, Integer outBits) {
  UInt64 out = 0;
  // Table entries count from 1 at the top, so entry t is reached by shifting right inBits - t
  // places: with 32 input bits, entry 16 shifts by 16 and entry 32 by 0.
  for (Integer i = 0; i < outBits; ++i) out = out << 1 | ((in >> (inBits - table[i])) & 1);
  return out;
}

using TByteTables = std::array<std::array<UInt64, 256>, 8>;

// A 64-bit permutation as eight tables, one per input byte.
constexpr TByteTables PermutationTables(const Byte* table) {
  TByteTables t{};
  // Each byte value is permuted alone in its own position, with byte 0 the most significant. A
  // permutation moves every bit independently, so ORing the eight partial results equals permuting
  // the whole word.
  for (Integer b = 0; b < 8; ++b)
    for (Integer v = 0; v < 256; ++v) t[b][v] = Permute(UInt64(v) << (56 - 8 * b), 64, table, 64);
  return t;
}

constexpr std::array<Byte, 64> Inverse(const Byte* table) {
  std::array<Byte, 64> inverse{};
  // If output bit i+1 comes from input bit table[i], the inverse must send it back. The first
  // entry of kIP is 58, so inverse[57] becomes 1. The table must hold each of 1 to 64 exactly
  // once, or some entries would stay 0.
  for (Integer i = 0; i < 64; ++i) inverse[table[i] - 1] = static_cast<Byte>(i + 1);
  return inverse;
}

// Deriving the final permutation from kIP keeps the two exact inverses, which Triple DES relies on
// when it leaves them out between its passes.
constexpr std::array<Byte, 64> kFP = Inverse(kIP);
constexpr TByteTables kIPTables = PermutationTables(kIP);
constexpr TByteTables kFPTables = PermutationTables(kFP.data());

// S-box i with the P permutation applied: input 6 bits b1..b6, row b1b6, column b2..b5.
constexpr std::array<std::array<UInt32, 64>, 8> MakeSP() {
  std::array<std::array<UInt32, 64>, 8> sp{};
  for (Integer i = 0; i < 8; ++i)
    for (Integer v = 0; v < 64; ++v) {
      // For v = 27 (binary 011011) the outer bits 0 and 1 give row 1 and the middle bits 1101 give
      // column 13, which in the first box holds 5.
      const Integer row = ((v >> 4) & 2) | (v & 1), column = (v >> 1) & 0xF;
      // Box 0 fills the top four bits and box 7 the bottom four, the positions that P expects its
      // input in.
      const UInt64 s = UInt64(kS[i][row][column]) << (28 - 4 * i);
      sp[i][v] = static_cast<UInt32>(Permute(s, 32, kP, 32));
    }
  return sp;
}
constexpr std::array<std::array<UInt32, 64>, 8> kSP = MakeSP();

UInt64 ApplyTables(const TByteTables& t, UInt64 x) {
  UInt64 out = 0;
  // The eight lookups set disjoint output bits, so OR joins them without loss.
  for (Integer b = 0; b < 8; ++b) out |= t[b][(x >> (56 - 8 * b)) & 0xFF];
  return out;
}

// The round function: E expansion (as rotations), XOR with the 8 six-bit subkey chunks, the
// S-boxes and P.
inline UInt32 F(UInt32 r, const UInt32* k) {
  // The expansion feeds the first box with bits 32, 1, 2, 3, 4, 5. Rotating right by one puts bit
  // 32 on top, and each further rotation by 4 then brings the next overlapping group of six into
  // the top bits.
  const UInt32 x = ROR(r, 1);
  UInt32 out = 0;
  for (Integer i = 0; i < 8; ++i) {
    // Subkey chunks sit in the low six bits of each byte, the layout MakeSchedule writes: chunk 5
    // is in k[1], shifted down by 16.
    const UInt32 chunk = (ROL(x, 4 * i) >> 26) ^ ((k[i >> 2] >> (24 - 8 * (i & 3))) & 0x3F);
    out |= kSP[i][chunk & 0x3F];
  }
  return out;
}

// Offset counts 4-byte words, not bytes: an offset of 2 addresses byte 8, the second DES block.
Byte* BlockAt(Pointer data, Integer offset) { return static_cast<Byte*>(data) + 4 * static_cast<std::size_t>(offset); }

}  // namespace

void TCipher_1DES::GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const {
  FillContext(Context(), blockSize, userSize, keySizes);
}

// Reads exactly 8 key bytes and writes 32 words, so the destination must have room for a full
// schedule.
void TCipher_1DES::MakeSchedule(const Byte* key, UInt32* schedule) {
  const UInt64 cd = Permute(GetInt64BE(key), 64, kPC1, 56);
  UInt32 c = static_cast<UInt32>(cd >> 28) & 0x0FFFFFFF, d = static_cast<UInt32>(cd) & 0x0FFFFFFF;
  for (Integer round = 0; round < 16; ++round) {
    for (Integer s = 0; s < kShifts[round]; ++s) {
      // A rotation within 28 bits: the bit leaving at the top returns through the shift by 27, and
      // the mask clears its copy at bit 28.
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    // C and D carry over from round to round; only this selection from them becomes the subkey.
    const UInt64 k = Permute(UInt64(c) << 28 | d, 56, kPC2, 48);
    UInt32 words[2] = {0, 0};
    for (Integer i = 0; i < 8; ++i)
      words[i >> 2] |= static_cast<UInt32>((k >> (42 - 6 * i)) & 0x3F) << (24 - 8 * (i & 3));
    schedule[2 * round] = words[0];
    schedule[2 * round + 1] = words[1];
  }
}

// Decryption is the same Crypt run with the subkeys backwards. Only the rounds are reversed; the
// two words of a subkey keep their order. The arrays must not overlap, since the early writes
// would destroy subkeys that later rounds still read.
void TCipher_1DES::ReverseSchedule(const UInt32* schedule, UInt32* reversed) {
  for (Integer round = 0; round < 16; ++round) {
    reversed[2 * round] = schedule[2 * (15 - round)];
    reversed[2 * round + 1] = schedule[2 * (15 - round) + 1];
  }
}

void TCipher_1DES::InitialPermutation(UInt32& left, UInt32& right) {
  const UInt64 x = ApplyTables(kIPTables, UInt64(left) << 32 | right);
  left = static_cast<UInt32>(x >> 32);
  right = static_cast<UInt32>(x);
}

void TCipher_1DES::FinalPermutation(UInt32& left, UInt32& right) {
  const UInt64 x = ApplyTables(kFPTables, UInt64(left) << 32 | right);
  left = static_cast<UInt32>(x >> 32);
  right = static_cast<UInt32>(x);
}

// 16 rounds; the halves come out swapped, ready for the final permutation or the next DES.
void TCipher_1DES::Crypt(UInt32& left, UInt32& right, const UInt32* schedule) {
  UInt32 l = left, r = right;
  for (Integer round = 0; round < 16; ++round) {
    const UInt32 t = r;
    r = l ^ F(r, schedule + 2 * round);
    l = t;
  }
  // The last round's swap is undone here. Without this exchange, running Crypt again with the
  // reversed schedule would not restore the input.
  left = r;
  right = l;
}

// Schedule 0 encrypts and schedule 1 is its reversal for decryption; Encode and Decode depend on
// this numbering.
void TCipher_1DES::Init(const TBytes& Key, const void* IV) {
  InitBegin(static_cast<Integer>(Key.size()));
  MakeSchedule(Key.data(), Schedule(0));
  ReverseSchedule(Schedule(0), Schedule(1));
  InitEnd(IV);
}

// Works in place on one 8-byte block and ignores the count.
void TCipher_1DES::Encode(Pointer Data, Integer Offset, Integer) {
  Byte* block = BlockAt(Data, Offset);
  UInt32 l = GetIntBE(block, 0), r = GetIntBE(block, 4);
  InitialPermutation(l, r);
  Crypt(l, r, Schedule(0));
  FinalPermutation(l, r);
  PutIntBE(block, 0, l);
  PutIntBE(block, 4, r);
}

// Differs from Encode only in using the reversed schedule; the permutations stay in the same order
// because each undoes the other's counterpart.
void TCipher_1DES::Decode(Pointer Data, Integer Offset, Integer) {
  Byte* block = BlockAt(Data, Offset);
  UInt32 l = GetIntBE(block, 0), r = GetIntBE(block, 4);
  InitialPermutation(l, r);
  Crypt(l, r, Schedule(1));
  FinalPermutation(l, r);
  PutIntBE(block, 0, l);
  PutIntBE(block, 4, r);
}

void TCipher_3DES::GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const {
  FillContext(Context(), blockSize, userSize, keySizes);
}

// Schedules: 0/1 encrypt/decrypt with K1, 2/3 with K2, 4/5 with K3.
void TCipher_3DES::Init(const TBytes& Key, const void* IV) {
  InitBegin(static_cast<Integer>(Key.size()));
  for (Integer k = 0; k < 3; ++k) {
    // A 16-byte key has no third part, so the last pass takes bytes 0 to 7 again. Any other length
    // reads up to byte 23.
    const Integer part = (k == 2 && Key.size() == 16) ? 0 : k;
    MakeSchedule(Key.data() + 8 * part, Schedule(2 * k));
    ReverseSchedule(Schedule(2 * k), Schedule(2 * k + 1));
  }
  InitEnd(IV);
}

void TCipher_3DES::Encode(Pointer Data, Integer Offset, Integer) {
  Byte* block = BlockAt(Data, Offset);
  UInt32 l = GetIntBE(block, 0), r = GetIntBE(block, 4);
  // The permutations run once around all three passes. Between passes a final and an initial
  // permutation would cancel, and Crypt already hands over its halves in the order the next pass
  // needs.
  InitialPermutation(l, r);
  Crypt(l, r, Schedule(0));
  // Schedule 3 decrypts with K2, so a key with three equal parts gives the same result as single
  // DES.
  Crypt(l, r, Schedule(3));
  Crypt(l, r, Schedule(4));
  FinalPermutation(l, r);
  PutIntBE(block, 0, l);
  PutIntBE(block, 4, r);
}

void TCipher_3DES::Decode(Pointer Data, Integer Offset, Integer) {
  Byte* block = BlockAt(Data, Offset);
  UInt32 l = GetIntBE(block, 0), r = GetIntBE(block, 4);
  InitialPermutation(l, r);
  // Undoes Encode from the outside in: decrypt with K3, encrypt with K2, decrypt with K1.
  Crypt(l, r, Schedule(5));
  Crypt(l, r, Schedule(2));
  Crypt(l, r, Schedule(1));
  FinalPermutation(l, r);
  PutIntBE(block, 0, l);
  PutIntBE(block, 4, r);
}
