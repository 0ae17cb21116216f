// Arbitrary-precision signed integers for public-key style arithmetic: the four operations,
// comparisons, bit operations, Barrett reduction, modular power and inverse, gcd, probable
// primes, binary polynomials modulo a trinomial or pentanomial (GF(2^m)), and conversions to
// and from bytes, text in radix 2 to 36 and BCD.
//
// Layout: FData holds 32-bit words, least significant first, in two's complement. FDataLength
// words are in use (at least one); the word after them is the sign word, 0 for a value that is
// not negative and 0xFFFFFFFF for a negative one. Every value is kept in its shortest form: a
// non-negative value without leading zero words, a negative one in as many words as its
// magnitude needs (-1 is the one word 0xFFFFFFFF).
//
// Ownership: every operation that yields a number returns a new TBigInteger the caller owns
// (TBigIntegerPtr); operands are left unchanged, except by SetBit, XorSelf, Shr_1, SetToZero,
// GenRandomBits, GenPseudoPrime and the preparations. Failures raise the framework's base
// exception (division by zero: EZeroDivide) and leave the operands as they were.
//
// Threads: a value serves one thread at a time, except a modulus: its Barrett and GF(2^m)
// preparations are made once under the value's lock, so one prepared modulus may serve several
// threads. The unit's random generator (primality tests) locks itself.
//
// Speed: ModPow runs its products and Barrett reductions on 64-bit limbs, with the modulus's
// constant computed once and kept in the modulus. Arithmetic is not constant-time: the timing of
// ModPow depends on the exponent's bits.
#pragma once

#include <memory>
#include <vector>

#include "PlBcd.h"
#include "PlPersistent.h"
#include "PlSync.h"

class IScRandom;
class TBigInteger;
using TBigIntegerPtr = std::unique_ptr<TBigInteger>;

class TBigInteger : public TPersistent {
  PL_CLASS(TBigInteger, TPersistent)
public:
  // Zero.
  TBigInteger();
  explicit TBigInteger(Int64 value);
  // With isPositive a negative value is taken as its unsigned 64-bit pattern.
  TBigInteger(Int64 value, bool isPositive);
  explicit TBigInteger(const TBigInteger* value);
  // Upper-cased and trimmed; an optional minus sign; digits below the radix.
  TBigInteger(const String& value, Integer radix);
  // An unsigned big-endian number.
  explicit TBigInteger(const TBytes& data);
  TBigInteger(const TBytes& data, Integer offset, Integer count);
  // Words, most significant first (an unsigned number).
  explicit TBigInteger(const std::vector<UInt32>& data);
  // All Precision digits as an integer, whatever the sign and the places.
  explicit TBigInteger(const TBcd& value);
  ~TBigInteger() override;

  void Assign(TPersistent* source) override;

  TBigIntegerPtr Add(const TBigInteger* value) const;
  TBigIntegerPtr Add(Int64 value) const;
  TBigIntegerPtr Minus(const TBigInteger* value) const;
  TBigIntegerPtr Minus(Int64 value) const;
  TBigIntegerPtr Mul(const TBigInteger* value) const;
  TBigIntegerPtr Mul(Int64 value) const;
  // The quotient truncated towards zero.
  TBigIntegerPtr Div_(const TBigInteger* value) const;
  // Never negative: in 0 .. |value| - 1.
  TBigIntegerPtr Mod_(const TBigInteger* value) const;
  TBigIntegerPtr Mod_(Int64 value) const;
  TBigIntegerPtr Negate() const;
  TBigIntegerPtr Abs() const;
  TBigIntegerPtr Max_(const TBigInteger* value) const;
  TBigIntegerPtr Min_(const TBigInteger* value) const;
  // On the used words as bit strings; the result is not negative.
  TBigIntegerPtr Or_(const TBigInteger* value) const;
  TBigIntegerPtr And_(const TBigInteger* value) const;
  TBigIntegerPtr Xor_(const TBigInteger* value) const;
  TBigIntegerPtr Shl_(Integer shiftVal) const;
  // Arithmetic: floor division by 2^shiftVal.
  TBigIntegerPtr Shr_(Integer shiftVal) const;
  void XorSelf(const TBigInteger* value);
  void Shr_1();
  void SetBit(Integer bitNum);
  void SetToZero();

  bool Equal(const TBigInteger* value) const { return Compare(value) == 0; }
  bool NotEqual(const TBigInteger* value) const { return Compare(value) != 0; }
  bool Greater(const TBigInteger* value) const { return Compare(value) > 0; }
  bool Less(const TBigInteger* value) const { return Compare(value) < 0; }
  bool GreaterOrEqual(const TBigInteger* value) const { return Compare(value) >= 0; }
  bool LessOrEqual(const TBigInteger* value) const { return Compare(value) <= 0; }
  bool IsNegative() const;
  bool IsNegativeOrZero() const;
  bool IsOdd() const { return (FData[0] & 1) != 0; }
  // The bit of the two's complement value (beyond the used words: the sign).
  bool GetBit(Integer bitNum) const;

  // Modular arithmetic. A modulus is prepared once (under its lock) and keeps its constant.
  void PrepareForBarrettReduction();
  // This value (not negative, fewer than 2k + 1 words) modulo the prepared n.
  TBigIntegerPtr BarrettReduction(TBigInteger* n) const;
  TBigIntegerPtr ModMul(const TBigInteger* value, TBigInteger* modulus) const;
  TBigIntegerPtr ModPow(const TBigInteger* exponent, TBigInteger* n) const;
  TBigIntegerPtr ModInverse(const TBigInteger* modulus) const;
  TBigIntegerPtr gcd(const TBigInteger* value) const;

  // Random bits: the top bit set (both top bits for a whole number of words).
  void GenRandomBits(Integer bits, IScRandom* rand);
  void GenPseudoPrime(Integer bits, Integer confidence, IScRandom* rand);
  bool IsProbablePrime(Integer confidence) const;
  bool RabinMillerTest(Integer confidence) const;
  Integer BitCount() const;

  // GF(2^m): this value is a binary polynomial (bit i the coefficient of x^i).
  void PrepareForGF2mCalc();
  const std::vector<Integer>& GetSetBitsArray();
  TBigIntegerPtr Mod_GF2m(TBigInteger* modulus) const;
  TBigIntegerPtr ModSqr_GF2m(TBigInteger* modulus) const;
  TBigIntegerPtr ModMul_GF2m(const TBigInteger* value, TBigInteger* modulus) const;
  TBigIntegerPtr ModInv_GF2m(TBigInteger* modulus) const;
  TBigIntegerPtr ModDiv_GF2m(const TBigInteger* value, TBigInteger* modulus) const;

  String ToString() const { return ToString(10); }
  String ToString(Integer radix) const;
  // Big-endian, ceil(BitCount / 8) bytes; one zero byte for zero.
  TBytes GetBytes() const;
  // Left-padded with zeros to `count` bytes (-1: the minimal length).
  TBytes GetBytes(Integer count) const;
  TBytes GetBytesLE() const;
  std::vector<UInt32> GetData() const { return {FData.begin(), FData.begin() + FDataLength}; }
  Integer GetDataLength() const { return FDataLength; }
  UInt32 GetSignWord() const { return FData[std::size_t(FDataLength)]; }
  // The low 64 (32) bits of the two's complement value.
  Int64 LongValue() const;
  Integer IntValue() const { return Integer(FData[0]); }

  // GetBytes reversed, written at `offset`; returns the byte count.
  static Integer PutBigIntegerLE(const TBigInteger* value, TBytes& dest, Integer offset);
  // A little-endian byte string as big-endian bytes without high-order zeros (at least one).
  static TBytes GetBigIntegerLE(const TBytes& data);
  static TBytes GetBigIntegerLE(const TBytes& data, Integer offset, Integer count);

private:
  using TMag = std::vector<UInt32>;

  Integer Compare(const TBigInteger* value) const;
  // The magnitude (no leading zero words; empty for zero) and the sign.
  TMag Magnitude() const;
  void SetSignMagnitude(bool negative, TMag magnitude);
  // The two's complement words sign-extended to `count` words.
  TMag Words(std::size_t count) const;
  void SetWords(const TMag& words, bool negative);
  static TBigIntegerPtr Make(bool negative, TMag magnitude);
  static TBigIntegerPtr MakeUnsigned(TMag words);
  void ReleasePreparation();
  // The 64-bit limb form of floor(2^(128 k) / n) for the 64-bit Barrett of ModPow.
  const std::vector<UInt64>& Barrett64(const TMag& n);

  std::vector<UInt32> FData;
  Integer FDataLength = 1;
  mutable TCriticalSection FLock;
  bool FIsPrepared = false;
  std::unique_ptr<TBigInteger> FR1, FR2, FConstant;
  std::vector<UInt64> FConstant64;
  std::vector<Integer> FPolyArrray;
};

void NxBigIntegerInitialization();
void NxBigIntegerFinalization();
