// Big integers: magnitude arithmetic on 32-bit words, the two's complement layout, Barrett
// reduction (32-bit words for BarrettReduction and ModMul, 64-bit limbs inside ModPow), primes,
// GF(2^m) and the conversions.
#include "NxBigInteger.h"

#include <algorithm>
#include <cstring>

#include "KyConsts.h"
#include "NxDECUtil.h"
#include "NxRNG.h"
#include "PlFinally.h"
#include "PlStrUtils.h"

namespace {

using TMag = std::vector<UInt32>;
// Holds a 64 by 64 bit product plus two more 64-bit terms without overflow, which the limb loops
// below rely on.
__extension__ typedef unsigned __int128 UInt128;

// Shared by the primality tests. It is null until NxBigIntegerInitialization has run and again
// after NxBigIntegerFinalization.
TScRandomLFSR* RandomGenerator = nullptr;
// The 303 primes below 2000, in increasing order.
std::vector<UInt32> SmallPrimes;

[[noreturn]] void InvalidArgs() { throw Exception(SInvalidInputArgs); }
[[noreturn]] void DivideByZero() { throw EZeroDivide(SBigIntegerDivByZero); }

// Keeps the rule the magnitudes rest on: least significant word first, no zero words at the top,
// and zero as the empty vector. Cmp and BitLength give wrong answers for a vector that breaks it.
void Trim(TMag& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

// With no zero words on top, the longer magnitude is the larger one; equal lengths are decided by
// the highest word that differs.
int Cmp(const TMag& a, const TMag& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

TMag AddM(const TMag& a, const TMag& b) {
  const TMag& x = a.size() >= b.size() ? a : b;
  const TMag& y = a.size() >= b.size() ? b : a;
  // One extra word takes the last carry: {0xFFFFFFFF} plus {1} gives {0, 1}.
  TMag r(x.size() + 1);
  UInt64 carry = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    carry += UInt64(x[i]) + (i < y.size() ? y[i] : 0);
    r[i] = UInt32(carry);
    carry >>= 32;
  }
  r[x.size()] = UInt32(carry);
  Trim(r);
  return r;
}

// a - b for a >= b.
TMag SubM(const TMag& a, const TMag& b) {
  TMag r(a.size());
  Int64 borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    Int64 t = Int64(a[i]) - (i < b.size() ? Int64(b[i]) : 0) - borrow;
    // A negative word difference borrows 2^32 from the next word: 0 - 1 stores 0xFFFFFFFF and
    // leaves a borrow of 1. If a were smaller than b, the last borrow would be lost.
    borrow = t < 0 ? 1 : 0;
    r[i] = UInt32(t + (borrow << 32));
  }
  Trim(r);
  return r;
}

TMag MulM(const TMag& a, const TMag& b) {
  if (a.empty() || b.empty()) return {};
  TMag r(a.size() + b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    UInt64 carry = 0;
    const UInt64 ai = a[i];
    for (std::size_t j = 0; j < b.size(); ++j) {
      // Cannot overflow: (2^32 - 1)^2 plus twice (2^32 - 1) is exactly 2^64 - 1.
      carry += ai * b[j] + r[i + j];
      r[i + j] = UInt32(carry);
      carry >>= 32;
    }
    r[i + b.size()] = UInt32(carry);
  }
  Trim(r);
  return r;
}

// Divides a by d in place; returns the remainder.
UInt32 DivSmall(TMag& a, UInt32 d) {
  UInt64 rem = 0;
  for (std::size_t i = a.size(); i-- > 0;) {
    // The remainder is below d, so cur / d fits one word. For {5, 1}, that is 2^32 + 5, divided by
    // 10, the top word leaves 1 and the next step gives 429496730, remainder 1.
    const UInt64 cur = (rem << 32) | a[i];
    a[i] = UInt32(cur / d);
    rem = cur % d;
  }
  Trim(a);
  return UInt32(rem);
}

TMag ShlM(const TMag& a, std::size_t bits) {
  if (a.empty()) return {};
  const std::size_t words = bits / 32, s = bits % 32;
  TMag r(a.size() + words + 1);
  for (std::size_t i = 0; i < a.size(); ++i) {
    r[i + words] |= a[i] << s;
    // The guard is needed because shifting a 32-bit word by 32 is undefined. Shifting {0x80000001}
    // by 33 means one word and one bit and gives {0, 2, 1}.
    if (s) r[i + words + 1] |= UInt32(a[i] >> (32 - s));
  }
  Trim(r);
  return r;
}

TMag ShrM(const TMag& a, std::size_t bits) {
  const std::size_t words = bits / 32, s = bits % 32;
  if (words >= a.size()) return {};
  TMag r(a.size() - words);
  for (std::size_t i = 0; i < r.size(); ++i) {
    r[i] = a[i + words] >> s;
    // Takes the low bits of the next word up, if there is one; a shift by whole words must skip
    // this, as in ShlM.
    if (s && i + words + 1 < a.size()) r[i] |= a[i + words + 1] << (32 - s);
  }
  Trim(r);
  return r;
}

// Normalised long division (Knuth's algorithm D): a = q * b + r, b not zero.
void DivModM(const TMag& a, const TMag& b, TMag& q, TMag& r) {
  if (b.empty()) DivideByZero();
  if (Cmp(a, b) < 0) {
    q.clear();
    r = a;
    return;
  }
  // q is overwritten here while b is still read, so the output vectors must be separate from the
  // inputs.
  if (b.size() == 1) {
    q = a;
    const UInt32 rem = DivSmall(q, b[0]);
    r = rem ? TMag{rem} : TMag{};
    return;
  }
  // Shifts both operands until the top bit of the divisor is set. That keeps the quotient estimate
  // below close to the true digit; the quotient does not change, and the remainder is shifted back
  // at the end.
  const int s = __builtin_clz(b.back());
  const TMag v = ShlM(b, std::size_t(s));
  TMag u = ShlM(a, std::size_t(s));
  // ShlM trims its result, so the extra top word the first step reads is put back here.
  u.resize(a.size() + 1, 0);
  const std::size_t n = v.size(), m = u.size() - n;
  q.assign(m, 0);
  const UInt64 vTop = v[n - 1], vNext = v[n - 2];
  // Invariant: u[j .. j + n] is the partial remainder, below v * 2^32 before each step.
  for (std::size_t j = m; j-- > 0;) {
    const UInt64 num = (UInt64(u[j + n]) << 32) | u[j + n - 1];
    UInt64 qhat = num / vTop, rhat = num % vTop;
    // Corrects the estimate with one more word of each operand. The order of the tests matters:
    // once qhat is below 2^32, qhat * vNext fits 64 bits. When rhat reaches 2^32 the shift would
    // overflow, and no further correction is needed.
    while (qhat >= (UInt64(1) << 32) || qhat * vNext > ((rhat << 32) | u[j + n - 2])) {
      --qhat;
      rhat += vTop;
      if (rhat >= (UInt64(1) << 32)) break;
    }
    Int64 borrow = 0;
    UInt64 carry = 0;
    // Subtracts qhat * v from the partial remainder, with a carry for the product and a separate
    // borrow for the difference.
    for (std::size_t i = 0; i < n; ++i) {
      const UInt64 p = qhat * v[i] + carry;
      carry = p >> 32;
      const Int64 t = Int64(u[i + j]) - Int64(UInt32(p)) - borrow;
      u[i + j] = UInt32(t);
      borrow = t < 0 ? 1 : 0;
    }
    const Int64 t = Int64(u[j + n]) - Int64(carry) - borrow;
    u[j + n] = UInt32(t);
    if (t < 0) {
      // The estimate was one too large: add the divisor back.
      --qhat;
      UInt64 c = 0;
      for (std::size_t i = 0; i < n; ++i) {
        c += UInt64(u[i + j]) + v[i];
        u[i + j] = UInt32(c);
        c >>= 32;
      }
      u[j + n] = UInt32(UInt64(u[j + n]) + c);
    }
    q[j] = UInt32(qhat);
  }
  Trim(q);
  // The remainder is what is left in the low n words, still shifted by s.
  u.resize(n);
  Trim(u);
  r = ShrM(u, std::size_t(s));
}

TMag ModM(const TMag& a, const TMag& b) {
  TMag q, r;
  DivModM(a, b, q, r);
  return r;
}

std::size_t BitLength(const TMag& a) {
  if (a.empty()) return 0;
  // Needs a trimmed magnitude, as __builtin_clz is undefined for 0. {0, 1} gives 32 + 1 = 33.
  return 32 * (a.size() - 1) + std::size_t(32 - __builtin_clz(a.back()));
}

// Bits above the top word read as 0, so ModPow may ask for bits past the end of the exponent.
bool BitOf(const TMag& a, std::size_t bit) {
  return bit / 32 < a.size() && ((a[bit / 32] >> (bit % 32)) & 1) != 0;
}

// ---- 64-bit limbs (ModPow) ----

using TLimbs = std::vector<UInt64>;

TLimbs ToLimbs(const TMag& a, std::size_t count) {
  TLimbs r(count, 0);
  // Two words make one limb, the lower word in the lower half; limbs beyond the value stay zero.
  for (std::size_t i = 0; i < a.size() && i / 2 < count; ++i) r[i / 2] |= UInt64(a[i]) << (32 * (i % 2));
  return r;
}

TMag FromLimbs(const UInt64* a, std::size_t count) {
  TMag r(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    r[2 * i] = UInt32(a[i]);
    r[2 * i + 1] = UInt32(a[i] >> 32);
  }
  Trim(r);
  return r;
}

// out[0 .. na + nb) := a * b.
void MulLimbs(const UInt64* a, std::size_t na, const UInt64* b, std::size_t nb, UInt64* out) {
  // The output is cleared first and then added to, so it must not overlap an input.
  std::fill(out, out + na + nb, 0);
  for (std::size_t i = 0; i < na; ++i) {
    UInt64 carry = 0;
    const UInt64 ai = a[i];
    // Skipping the row is correct because out[i + nb] has not been reached by earlier rows and is
    // still zero.
    if (ai == 0) continue;
    for (std::size_t j = 0; j < nb; ++j) {
      const UInt128 t = UInt128(ai) * b[j] + out[i + j] + carry;
      out[i + j] = UInt64(t);
      carry = UInt64(t >> 64);
    }
    out[i + nb] = carry;
  }
}

// out[0 .. 2n) := a * a: each cross product once, doubled, then the squares.
void SqrLimbs(const UInt64* a, std::size_t n, UInt64* out) {
  // Forms about half the products MulLimbs would. For two limbs, a0 * a1 goes in at limb 1, is
  // doubled by the one-bit shift, and then a0^2 and a1^2 are added at limbs 0 and 2.
  std::fill(out, out + 2 * n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    UInt64 carry = 0;
    for (std::size_t j = i + 1; j < n; ++j) {
      const UInt128 t = UInt128(a[i]) * a[j] + out[i + j] + carry;
      out[i + j] = UInt64(t);
      carry = UInt64(t >> 64);
    }
    out[i + n] = carry;
  }
  // Doubles the whole number in place; top brings the bit shifted out of one limb into the next.
  UInt64 top = 0;
  for (std::size_t i = 0; i < 2 * n; ++i) {
    const UInt64 next = out[i] >> 63;
    out[i] = (out[i] << 1) | top;
    top = next;
  }
  UInt64 carry = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const UInt128 sq = UInt128(a[i]) * a[i];
    UInt128 t = UInt128(out[2 * i]) + UInt64(sq) + carry;
    out[2 * i] = UInt64(t);
    t = UInt128(out[2 * i + 1]) + UInt64(sq >> 64) + UInt64(t >> 64);
    out[2 * i + 1] = UInt64(t);
    carry = UInt64(t >> 64);
  }
}

// Barrett reduction on 64-bit limbs: x (2k limbs, below n^2) to x mod n (k limbs).
class TBarrett64 {
public:
  // n and mu are held by reference and must outlive this object. The work buffers are sized once
  // and reused by all calls of Reduce, so one object must not serve two calls at a time.
  TBarrett64(const TLimbs& n, const TLimbs& mu)
      : FN(n), FMu(mu), FK(n.size()), FQ2((FK + 1) + mu.size()), FR2(2 * FK + 1), FR(FK + 1) {}

  void Reduce(const UInt64* x, UInt64* out) {
    const std::size_t k = FK;
    // q3 := floor(floor(x / b^(k-1)) * mu / b^(k+1)).
    MulLimbs(x + k - 1, k + 1, FMu.data(), FMu.size(), FQ2.data());
    const UInt64* q3 = FQ2.data() + k + 1;
    const std::size_t nq3 = FQ2.size() - (k + 1);
    // r2 := q3 * n mod b^(k+1) (only the low k + 1 limbs are formed).
    std::fill(FR2.begin(), FR2.begin() + std::ptrdiff_t(k + 1), 0);
    for (std::size_t i = 0; i < nq3 && i < k + 1; ++i) {
      UInt64 carry = 0;
      const UInt64 qi = q3[i];
      // Limbs above k are not formed, as the subtraction below works modulo b^(k+1). A carry out
      // of limb k is dropped for the same reason.
      for (std::size_t j = 0; j < k && i + j < k + 1; ++j) {
        const UInt128 t = UInt128(qi) * FN[j] + FR2[i + j] + carry;
        FR2[i + j] = UInt64(t);
        carry = UInt64(t >> 64);
      }
      if (i + k < k + 1) FR2[i + k] += carry;
    }
    // r := x mod b^(k+1) - r2, modulo b^(k+1); then n off while r >= n.
    UInt64 borrow = 0;
    for (std::size_t i = 0; i < k + 1; ++i) {
      // A negative difference wraps in 128 bits and leaves the upper half non-zero, which is how
      // the borrow is read.
      const UInt128 t = UInt128(x[i]) - FR2[i] - borrow;
      FR[i] = UInt64(t);
      borrow = UInt64(t >> 64) ? 1 : 0;
    }
    // The quotient estimate is at most two too small, so the loop runs at most twice.
    while (!Below()) {
      UInt64 b = 0;
      for (std::size_t i = 0; i < k + 1; ++i) {
        const UInt64 ni = i < k ? FN[i] : 0;
        const UInt128 t = UInt128(FR[i]) - ni - b;
        FR[i] = UInt64(t);
        b = UInt64(t >> 64) ? 1 : 0;
      }
    }
    std::copy(FR.begin(), FR.begin() + std::ptrdiff_t(k), out);
  }

private:
  // Tells whether the remainder is below n. FR has one limb more than n, so that limb is looked at
  // first; equality gives false, so that a remainder equal to n is still reduced to 0.
  bool Below() const {
    if (FR[FK] != 0) return false;
    for (std::size_t i = FK; i-- > 0;)
      if (FR[i] != FN[i]) return FR[i] < FN[i];
    return false;
  }

  // References, not copies: ModPow keeps both vectors alive in locals.
  const TLimbs& FN;
  const TLimbs& FMu;
  std::size_t FK;
  TLimbs FQ2, FR2, FR;
};

// ---- GF(2) polynomials ----

UInt64 ClMul32(UInt32 a, UInt32 b) {
  UInt64 table[16];
  table[0] = 0;
  table[1] = a;
  // Fills table[i] with the carry-less product of i and a: an even entry doubles the one at i / 2,
  // an odd entry adds a to the one before. For a = 3, table[2] is 6 and table[3] is 6 ^ 3 = 5.
  for (int i = 2; i < 16; ++i) table[i] = (i & 1) ? table[i - 1] ^ a : table[i / 2] << 1;
  UInt64 r = 0;
  // Takes b four bits at a time from the top, so the earlier result moves up by four bits before
  // the next entry is added.
  for (int s = 28; s >= 0; s -= 4) r = (r << 4) ^ table[(b >> s) & 15];
  return r;
}

TMag ClMul(const TMag& a, const TMag& b) {
  if (a.empty() || b.empty()) return {};
  // Addition of polynomials is exclusive or, so there is no carry to pass on and the partial
  // products can be merged in any order.
  TMag r(a.size() + b.size() + 1, 0);
  for (std::size_t i = 0; i < a.size(); ++i)
    for (std::size_t j = 0; j < b.size(); ++j) {
      const UInt64 p = ClMul32(a[i], b[j]);
      r[i + j] ^= UInt32(p);
      r[i + j + 1] ^= UInt32(p >> 32);
    }
  Trim(r);
  return r;
}

// Each bit i to bit 2i.
TMag Spread(const TMag& a) {
  static constexpr Byte kSpread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                       0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};
  // This is squaring over GF(2): the mixed terms occur twice and cancel, leaving the bits moved
  // apart. Each word therefore fills two.
  TMag r(a.size() * 2, 0);
  for (std::size_t i = 0; i < a.size(); ++i) {
    UInt64 s = 0;
    for (int nibble = 7; nibble >= 0; --nibble) s = (s << 8) | kSpread[(a[i] >> (4 * nibble)) & 15];
    r[2 * i] = UInt32(s);
    r[2 * i + 1] = UInt32(s >> 32);
  }
  Trim(r);
  return r;
}

// z modulo the polynomial with the set bits `p` (highest first): the words above the one
// holding x^m are folded down at the offsets m - p[k], then the bits at and above x^m.
TMag ModGF2(TMag z, const std::vector<Integer>& p) {
  const std::size_t m = std::size_t(p[0]);
  // Modulo a constant polynomial everything is zero.
  if (m == 0) return {};
  // dN is the word that holds x^m and d0 the bit within it: m = 163 gives word 5, bit 3.
  const std::size_t dN = m / 32, d0 = m % 32;
  for (std::size_t j = z.size(); j-- > dN + 1;) {
    // A fold may land in the word it came from: it is taken again until that word is zero.
    while (z[j] != 0) {
      const UInt32 zz = z[j];
      z[j] = 0;
      for (std::size_t k = 1; k < p.size(); ++k) {
        const std::size_t shift = m - std::size_t(p[k]);
        const std::size_t n = shift / 32, s = shift % 32;
        // Moves the word down by shift bits across two words. Since j is above dN and shift is at
        // most m, the index j - n - 1 does not drop below 0.
        z[j - n] ^= zz >> s;
        if (s) z[j - n - 1] ^= zz << (32 - s);
      }
    }
  }
  if (z.size() > dN) {
    while (true) {
      // Folds what is left at and above x^m in the top word. With p = {4, 1, 0} and z = x^5, zz is
      // 2; the folds add 2 << 1 and 2, which gives 6, that is x^2 + x.
      const UInt32 zz = d0 ? z[dN] >> d0 : z[dN];
      if (zz == 0) break;
      if (d0) {
        z[dN] &= (UInt32(1) << d0) - 1;
      } else {
        z[dN] = 0;
      }
      // zz stands for zz * x^m: its image is zz * (x^p[1] + ... ).
      for (std::size_t k = 1; k < p.size(); ++k) {
        const std::size_t pk = std::size_t(p[k]), n = pk / 32, s = pk % 32;
        z[n] ^= zz << s;
        if (s && n + 1 < z.size()) z[n + 1] ^= UInt32(UInt64(zz) >> (32 - s));
      }
    }
  }
  Trim(z);
  return z;
}

}  // namespace

// Has to run before the primality tests: without the generator RabinMillerTest raises an error.
void NxBigIntegerInitialization() {
  RandomGenerator = new TScRandomLFSR();
  std::vector<bool> composite(2000, false);
  SmallPrimes.clear();
  for (UInt32 i = 2; i < 2000; ++i) {
    if (composite[i]) continue;
    SmallPrimes.push_back(i);
    // Starts at i * i because smaller multiples have a smaller prime factor and are already
    // crossed out.
    for (UInt32 j = i * i; j < 2000; j += i) composite[j] = true;
  }
}

void NxBigIntegerFinalization() {
  FreeAndNil(RandomGenerator);
  SmallPrimes.clear();
}

// ---- Layout ----

TBigInteger::TBigInteger() : FData{0, 0} {}

TBigInteger::TBigInteger(Int64 value) : TBigInteger() {
  // Negating in unsigned arithmetic also works for the lowest Int64, whose magnitude 2^63 has no
  // positive Int64.
  const UInt64 m = value < 0 ? UInt64(0) - UInt64(value) : UInt64(value);
  SetSignMagnitude(value < 0, {UInt32(m), UInt32(m >> 32)});
}

// With isPositive set, the 64 bits are read as unsigned, so -1 becomes 2^64 - 1. Without it the
// value's own sign counts, and 5 stays 5.
TBigInteger::TBigInteger(Int64 value, bool isPositive) : TBigInteger() {
  if (!isPositive) {
    const UInt64 m = value < 0 ? UInt64(0) - UInt64(value) : UInt64(value);
    SetSignMagnitude(value < 0, {UInt32(m), UInt32(m >> 32)});
  } else {
    SetSignMagnitude(false, {UInt32(UInt64(value)), UInt32(UInt64(value) >> 32)});
  }
}

// Takes over the value alone; constants prepared for Barrett or GF(2^m) work are not copied.
TBigInteger::TBigInteger(const TBigInteger* value) : FData(value->FData), FDataLength(value->FDataLength) {}

TBigInteger::TBigInteger(const String& value, Integer radix) : TBigInteger() {
  if (radix < 2 || radix > 36) throw Exception(SInvalidRadix);
  const String text = UpperCase(Trim(value));
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative) ++i;
  // Refuses an empty text and a lone minus sign.
  if (i >= text.size()) InvalidArgs();
  TMag mag;
  // Digits are taken in runs whose value fits in 32 bits: mag := mag * radix^run + run.
  UInt32 chunk = 0, scale = 1;
  for (; i < text.size(); ++i) {
    const Char c = text[i];
    Integer digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (c >= u'A' && c <= u'Z') {
      digit = c - u'A' + 10;
    } else {
      InvalidArgs();
    }
    if (digit >= radix) InvalidArgs();
    chunk = chunk * UInt32(radix) + UInt32(digit);
    scale *= UInt32(radix);
    // The bound leaves room for one more factor of up to 36, so scale cannot overflow. In radix 10
    // a run ends after nine digits, at a scale of 10^9.
    if (scale > 0xFFFFFFFFu / 36u || i + 1 == text.size()) {
      mag = AddM(MulM(mag, TMag{scale}), chunk ? TMag{chunk} : TMag{});
      chunk = 0;
      scale = 1;
    }
  }
  Trim(mag);
  // A minus sign before a zero is refused, not read as zero.
  if (negative && mag.empty()) throw Exception(SValueNegativeUnderflow);
  SetSignMagnitude(negative, mag);
}

TBigInteger::TBigInteger(const TBytes& data) : TBigInteger(data, 0, Integer(data.size())) {}

TBigInteger::TBigInteger(const TBytes& data, Integer offset, Integer count) : TBigInteger() {
  // The sum is formed in size_t, so a large offset and count cannot wrap past the test.
  if (offset < 0 || count < 0 || std::size_t(offset) + std::size_t(count) > data.size()) InvalidArgs();
  TMag mag((std::size_t(count) + 3) / 4, 0);
  for (Integer i = 0; i < count; ++i) {
    const std::size_t pos = std::size_t(count - 1 - i);  // byte i from the end
    // The bytes come most significant first and are read as unsigned. 01 02 03 04 05 gives the
    // words 0x02030405 and 1.
    mag[pos / 4] |= UInt32(data[std::size_t(offset + i)]) << (8 * (pos % 4));
  }
  SetSignMagnitude(false, mag);
}

TBigInteger::TBigInteger(const std::vector<UInt32>& data) : TBigInteger() {
  // The input has its most significant word first, the opposite of the inner order, and is
  // therefore reversed.
  SetSignMagnitude(false, TMag(data.rbegin(), data.rend()));
}

TBigInteger::TBigInteger(const TBcd& value) : TBigInteger() {
  const Integer precision = value.Precision;
  if (precision > 64) throw EBcdException(u"Invalid BCD value");
  TMag mag;
  // Eighteen digits make a group because 10^18 still fits 64 bits. The digits of value.Fraction
  // are taken as one whole, non-negative number.
  for (Integer start = 0; start < precision; start += 18) {
    const Integer count = std::min(18, precision - start);
    UInt64 group = 0, scale = 1;
    for (Integer d = start; d < start + count; ++d) {
      const Byte b = value.Fraction[d / 2];
      // Two digits share a byte, the earlier one in the upper half.
      group = group * 10 + UInt64(d % 2 == 0 ? b >> 4 : b & 15);
      scale *= 10;
    }
    // The upper words may be zero here; MulM and AddM accept that and trim their results.
    mag = AddM(MulM(mag, TMag{UInt32(scale), UInt32(scale >> 32)}), TMag{UInt32(group), UInt32(group >> 32)});
  }
  SetSignMagnitude(false, mag);
}

// Overwrites the words before the memory is released, so the number does not linger there.
TBigInteger::~TBigInteger() { SecureZero(FData.data(), FData.size() * sizeof(UInt32)); }

void TBigInteger::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TBigInteger*>(source)) {
    if (other == this) return;
    // The prepared constants belong to the old value and would give wrong remainders for the new
    // one.
    ReleasePreparation();
    FData = other->FData;
    FDataLength = other->FDataLength;
    return;
  }
  TPersistent::Assign(source);
}

bool TBigInteger::IsNegative() const {
  // The value takes FDataLength words in two's complement, followed by a sign word that is 0 or
  // 0xFFFFFFFF. The sign sits outside the counted words, so a positive number may use the top bit
  // of its last one.
  return std::size_t(FDataLength) < FData.size() && FData[std::size_t(FDataLength)] == 0xFFFFFFFFu;
}

bool TBigInteger::IsNegativeOrZero() const { return IsNegative() || (FDataLength == 1 && FData[0] == 0); }

TMag TBigInteger::Magnitude() const {
  TMag words(FData.begin(), FData.begin() + FDataLength);
  // Inverts the words and adds one: -5 is stored as 0xFFFFFFFB, whose inverse 4 plus 1 gives 5.
  if (IsNegative()) {
    UInt64 carry = 1;
    for (UInt32& w : words) {
      carry += UInt32(~w);
      w = UInt32(carry);
      carry >>= 32;
    }
  }
  Trim(words);
  return words;
}

// Stores a value in the one layout the other methods expect. Prepared constants are not dropped
// here, so a method that changes an existing number calls ReleasePreparation itself.
void TBigInteger::SetSignMagnitude(bool negative, TMag magnitude) {
  Trim(magnitude);
  // Zero has a single form, one zero word with a positive sign, so a negative zero cannot arise.
  if (magnitude.empty()) {
    FData.assign({0, 0});
    FDataLength = 1;
    return;
  }
  if (negative) {
    UInt64 carry = 1;
    for (UInt32& w : magnitude) {
      carry += UInt32(~w);
      w = UInt32(carry);
      carry >>= 32;
    }
  }
  FDataLength = Integer(magnitude.size());
  magnitude.push_back(negative ? 0xFFFFFFFFu : 0);
  SecureZero(FData.data(), FData.size() * sizeof(UInt32));
  FData = std::move(magnitude);
}

// Gives at least count words, filled up with the sign word, so that a negative value reads
// correctly at any width.
TMag TBigInteger::Words(std::size_t count) const {
  TMag words(std::max(count, std::size_t(FDataLength)), GetSignWord());
  std::copy(FData.begin(), FData.begin() + FDataLength, words.begin());
  return words;
}

void TBigInteger::SetWords(const TMag& words, bool negative) {
  if (!negative) {
    SetSignMagnitude(false, words);
    return;
  }
  TMag mag = words;  // the magnitude of words - 2^(32 n)
  UInt64 carry = 1;
  for (UInt32& w : mag) {
    carry += UInt32(~w);
    w = UInt32(carry);
    carry >>= 32;
  }
  // For one word 0xFFFFFFFE the loop gives magnitude 2. A carry that survives means there was
  // nothing but zeros, and the magnitude needs one word more.
  if (carry) mag.push_back(1);  // words were all zero: -2^(32 n)
  SetSignMagnitude(true, mag);
}

TBigIntegerPtr TBigInteger::Make(bool negative, TMag magnitude) {
  auto r = std::make_unique<TBigInteger>();
  r->SetSignMagnitude(negative, std::move(magnitude));
  return r;
}

TBigIntegerPtr TBigInteger::MakeUnsigned(TMag words) { return Make(false, std::move(words)); }

Integer TBigInteger::Compare(const TBigInteger* value) const {
  const bool na = IsNegative(), nb = value->IsNegative();
  if (na != nb) return na ? -1 : 1;
  const int c = Cmp(Magnitude(), value->Magnitude());
  // Of two negative numbers, the one with the larger magnitude is the smaller.
  return na ? -c : c;
}

// Must be called by any method that changes the value, since FConstant, FConstant64 and
// FPolyArrray are all derived from it. References handed out by GetSetBitsArray lose their content
// here.
void TBigInteger::ReleasePreparation() {
  FLock.Enter();
  auto leave = Finally([&] { FLock.Leave(); });
  FR1.reset();
  FR2.reset();
  FConstant.reset();
  FConstant64.clear();
  FPolyArrray.clear();
  FIsPrepared = false;
}

// ---- Arithmetic ----

TBigIntegerPtr TBigInteger::Add(const TBigInteger* value) const {
  const bool na = IsNegative(), nb = value->IsNegative();
  const TMag a = Magnitude(), b = value->Magnitude();
  if (na == nb) return Make(na, AddM(a, b));
  // With unlike signs the smaller magnitude is taken from the larger, as SubM requires, and the
  // larger one gives the sign: 5 + (-7) gives -(7 - 5) = -2.
  const int c = Cmp(a, b);
  if (c == 0) return std::make_unique<TBigInteger>();
  return c > 0 ? Make(na, SubM(a, b)) : Make(nb, SubM(b, a));
}

TBigIntegerPtr TBigInteger::Add(Int64 value) const {
  const TBigInteger v(value);
  return Add(&v);
}

TBigIntegerPtr TBigInteger::Minus(const TBigInteger* value) const {
  const TBigIntegerPtr negated = value->Negate();
  return Add(negated.get());
}

TBigIntegerPtr TBigInteger::Minus(Int64 value) const {
  const TBigInteger v(value);
  return Minus(&v);
}

TBigIntegerPtr TBigInteger::Mul(const TBigInteger* value) const {
  return Make(IsNegative() != value->IsNegative(), MulM(Magnitude(), value->Magnitude()));
}

TBigIntegerPtr TBigInteger::Mul(Int64 value) const {
  const TBigInteger v(value);
  return Mul(&v);
}

// Rounds toward zero: -7 divided by 2 gives -3. A zero divisor raises an error in DivModM.
TBigIntegerPtr TBigInteger::Div_(const TBigInteger* value) const {
  TMag q, r;
  DivModM(Magnitude(), value->Magnitude(), q, r);
  return Make(IsNegative() != value->IsNegative(), q);
}

TBigIntegerPtr TBigInteger::Mod_(const TBigInteger* value) const {
  const TMag d = value->Magnitude();
  TMag r = ModM(Magnitude(), d);
  // The result lies between 0 and the divisor's magnitude minus 1: -7 modulo 5 leaves 2, turned
  // into 5 - 2 = 3. For negative values it is therefore not the remainder that belongs to Div_.
  if (IsNegative() && !r.empty()) r = SubM(d, r);
  return MakeUnsigned(r);
}

TBigIntegerPtr TBigInteger::Mod_(Int64 value) const {
  const TBigInteger v(value);
  return Mod_(&v);
}

// Zero stays zero, because SetSignMagnitude ignores the sign of an empty magnitude.
TBigIntegerPtr TBigInteger::Negate() const { return Make(!IsNegative(), Magnitude()); }

TBigIntegerPtr TBigInteger::Abs() const { return MakeUnsigned(Magnitude()); }

TBigIntegerPtr TBigInteger::Max_(const TBigInteger* value) const {
  // Returns a new object, so the caller owns the result and the operands stay untouched.
  return std::make_unique<TBigInteger>(Compare(value) >= 0 ? this : value);
}

TBigIntegerPtr TBigInteger::Min_(const TBigInteger* value) const {
  return std::make_unique<TBigInteger>(Compare(value) <= 0 ? this : value);
}

// The shorter operand is extended by its sign word, as its two's complement value reads.
TBigIntegerPtr TBigInteger::Or_(const TBigInteger* value) const {
  const std::size_t n = std::size_t(std::max(FDataLength, value->FDataLength));
  TMag a = Words(n), b = value->Words(n);
  for (std::size_t i = 0; i < n; ++i) a[i] |= b[i];
  // The combined words are read as unsigned: -1 or 0 gives 4294967295, not -1.
  return MakeUnsigned(a);
}

TBigIntegerPtr TBigInteger::And_(const TBigInteger* value) const {
  const std::size_t n = std::size_t(std::max(FDataLength, value->FDataLength));
  TMag a = Words(n), b = value->Words(n);
  for (std::size_t i = 0; i < n; ++i) a[i] &= b[i];
  return MakeUnsigned(a);
}

TBigIntegerPtr TBigInteger::Xor_(const TBigInteger* value) const {
  TMag a(FData.begin(), FData.begin() + FDataLength), b(value->FData.begin(), value->FData.begin() + value->FDataLength);
  // The words beyond the shorter operand are kept as they are; unlike in Or_ and And_, no sign
  // word is spread over them.
  if (a.size() < b.size()) std::swap(a, b);
  for (std::size_t i = 0; i < b.size(); ++i) a[i] ^= b[i];
  return MakeUnsigned(a);
}

TBigIntegerPtr TBigInteger::Shl_(Integer shiftVal) const {
  if (shiftVal < 0) return Shr_(-shiftVal);
  return Make(IsNegative(), ShlM(Magnitude(), std::size_t(shiftVal)));
}

// Rounds down, as a two's complement shift does: for -5 by 1, (5 - 1) >> 1 is 2, plus 1 is 3,
// giving -3. -1 stays -1 for any shift.
TBigIntegerPtr TBigInteger::Shr_(Integer shiftVal) const {
  if (shiftVal < 0) return Shl_(-shiftVal);
  const TMag m = Magnitude();
  if (!IsNegative()) return MakeUnsigned(ShrM(m, std::size_t(shiftVal)));
  // floor(-m / 2^s) = -(floor((m - 1) / 2^s) + 1).
  return Make(true, AddM(ShrM(SubM(m, TMag{1}), std::size_t(shiftVal)), TMag{1}));
}

void TBigInteger::XorSelf(const TBigInteger* value) {
  ReleasePreparation();
  TMag a(FData.begin(), FData.begin() + FDataLength);
  if (std::size_t(value->FDataLength) > a.size()) a.resize(std::size_t(value->FDataLength), 0);
  for (Integer i = 0; i < value->FDataLength; ++i) a[std::size_t(i)] ^= value->FData[std::size_t(i)];
  // The value is replaced after the loop has finished, so passing the object itself is allowed and
  // gives zero.
  SetSignMagnitude(false, a);
}

void TBigInteger::Shr_1() {
  TBigIntegerPtr half = Shr_(1);
  // The half is computed first; the preparation is dropped just before the words change.
  ReleasePreparation();
  FData = half->FData;
  FDataLength = half->FDataLength;
}

void TBigInteger::SetBit(Integer bitNum) {
  if (bitNum < 0) InvalidArgs();
  ReleasePreparation();
  const std::size_t word = std::size_t(bitNum) / 32;
  const bool negative = IsNegative();
  if (negative && word >= std::size_t(FDataLength)) return;  // already set by the sign
  // Widens the number as far as the bit needs. Setting bit 40 of zero gives the words 0 and 0x100;
  // setting bit 0 of -8 gives -7.
  TMag words = Words(word + 1);
  words[word] |= UInt32(1) << (bitNum % 32);
  SetWords(words, negative);
}

void TBigInteger::SetToZero() {
  ReleasePreparation();
  SetSignMagnitude(false, {});
}

bool TBigInteger::GetBit(Integer bitNum) const {
  if (bitNum < 0) InvalidArgs();
  const std::size_t word = std::size_t(bitNum) / 32;
  // Beyond the stored words a two's complement number repeats its sign.
  if (word >= std::size_t(FDataLength)) return IsNegative();
  return ((FData[word] >> (bitNum % 32)) & 1) != 0;
}

Integer TBigInteger::BitCount() const {
  if (IsNegative()) throw Exception(SValueNegativeUnderflow);
  return Integer(BitLength(Magnitude()));
}

Int64 TBigInteger::LongValue() const {
  // Keeps the low 64 bits in two's complement and drops the rest: 2^64 + 3 gives 3.
  const TMag w = Words(2);
  return Int64(UInt64(w[0]) | (UInt64(w[1]) << 32));
}

// ---- Modular arithmetic ----

void TBigInteger::PrepareForBarrettReduction() {
  FLock.Enter();
  auto leave = Finally([&] { FLock.Leave(); });
  // A second call costs nothing, as the constant stays until the value changes.
  if (FConstant) return;
  const TMag n = Magnitude();
  if (n.empty()) DivideByZero();
  // Forms b^(2k) for b = 2^32 and k words of modulus; its quotient by the modulus is the constant
  // that BarrettReduction multiplies by in place of dividing.
  TMag power(2 * n.size() + 1, 0);
  power.back() = 1;
  TMag q, r;
  DivModM(power, n, q, r);
  FConstant = MakeUnsigned(q);
  FR1 = std::make_unique<TBigInteger>();
  FR2 = std::make_unique<TBigInteger>();
  FIsPrepared = true;
}

TBigIntegerPtr TBigInteger::BarrettReduction(TBigInteger* n) const {
  // The modulus must have been through PrepareForBarrettReduction; it is not prepared on demand.
  if (!n || !n->FConstant) InvalidArgs();
  const TMag nm = n->Magnitude();
  const TMag x = Magnitude();
  const std::size_t k = nm.size();
  // Barrett's bound needs x < b^(2k); other values take the long division.
  if (IsNegative() || x.size() > 2 * k) return Mod_(n);
  n->FLock.Enter();
  auto leave = Finally([&] { n->FLock.Leave(); });
  const TMag mu = n->FConstant->Magnitude();
  // Drops k - 1 words of x, multiplies by mu and drops k + 1 words, which estimates x / n. For n =
  // 7 and x = 100 the estimate is 14, and 100 - 14 * 7 leaves 2.
  const TMag q1 = x.size() > k - 1 ? TMag(x.begin() + std::ptrdiff_t(k - 1), x.end()) : TMag();
  TMag q3 = MulM(q1, mu);
  q3 = q3.size() > k + 1 ? TMag(q3.begin() + std::ptrdiff_t(k + 1), q3.end()) : TMag();
  TMag r1(x.begin(), x.begin() + std::ptrdiff_t(std::min(x.size(), k + 1)));
  // Cutting can leave zero words on top, and Cmp below needs trimmed operands.
  Trim(r1);
  TMag r2 = MulM(q3, nm);
  if (r2.size() > k + 1) r2.resize(k + 1);
  Trim(r2);
  TMag r;
  if (Cmp(r1, r2) >= 0) {
    r = SubM(r1, r2);
  } else {
    // Both parts were cut to k + 1 words, so r1 may be the smaller one. Adding b^(k+1) makes the
    // difference positive without changing it modulo that power.
    TMag big(k + 2, 0);
    big.back() = 1;
    r = SubM(AddM(r1, big), r2);
  }
  while (Cmp(r, nm) >= 0) r = SubM(r, nm);
  return MakeUnsigned(r);
}

TBigIntegerPtr TBigInteger::ModMul(const TBigInteger* value, TBigInteger* modulus) const {
  // The full product is formed first and then reduced, so the modulus has to be prepared
  // beforehand.
  const TBigIntegerPtr product = Mul(value);
  return product->BarrettReduction(modulus);
}

// n has to be this number's own magnitude: the result is cached and returned later without looking
// at the argument again.
const std::vector<UInt64>& TBigInteger::Barrett64(const TMag& n) {
  FLock.Enter();
  auto leave = Finally([&] { FLock.Leave(); });
  if (FConstant64.empty()) {
    const std::size_t k = (n.size() + 1) / 2;
    // 4k words of 32 bits are 2k limbs, so this is b^(2k) for b = 2^64, which TBarrett64 expects.
    TMag power(4 * k + 1, 0);
    power.back() = 1;
    TMag q, r;
    DivModM(power, n, q, r);
    FConstant64 = ToLimbs(q, (q.size() + 1) / 2);
  }
  return FConstant64;
}

TBigIntegerPtr TBigInteger::ModPow(const TBigInteger* exponent, TBigInteger* n) const {
  if (exponent->IsNegative() || IsNegative()) throw Exception(SOnlyPositiveExponent);
  if (!n) InvalidArgs();
  const TMag nm = n->Magnitude();
  if (nm.empty()) DivideByZero();
  // Modulo 1 everything is 0, also a power with exponent 0.
  if (nm.size() == 1 && nm[0] == 1) return std::make_unique<TBigInteger>();
  const TMag e = exponent->Magnitude();
  const std::size_t k = (nm.size() + 1) / 2;
  const TLimbs N = ToLimbs(nm, k);
  // A copy is taken because the cached vector is cleared when the modulus changes its value.
  const TLimbs mu = n->Barrett64(nm);
  TBarrett64 barrett(N, mu);
  TLimbs wide(2 * k);
  // A fixed 4-bit window from the top: table[i] = base^i mod n.
  std::vector<TLimbs> table(16, TLimbs(k, 0));
  table[0][0] = 1;
  table[1] = ToLimbs(ModM(Magnitude(), nm), k);
  for (std::size_t i = 2; i < 16; ++i) {
    MulLimbs(table[i - 1].data(), k, table[1].data(), k, wide.data());
    barrett.Reduce(wide.data(), table[i].data());
  }
  // Starts as base^0, so an exponent of 0, which has no windows, gives 1.
  TLimbs result = table[0];
  const std::size_t bits = BitLength(e);
  const std::size_t windows = (bits + 3) / 4;
  bool started = false;
  for (std::size_t w = windows; w-- > 0;) {
    // Four squarings raise the result to the 16th power before the next digit comes in. Exponent
    // 83 has the digits 5 and 3: base^5 becomes base^80, and times base^3 gives base^83.
    if (started) {
      for (int s = 0; s < 4; ++s) {
        SqrLimbs(result.data(), k, wide.data());
        barrett.Reduce(wide.data(), result.data());
      }
    }
    const unsigned digit = (BitOf(e, 4 * w) ? 1u : 0u) | (BitOf(e, 4 * w + 1) ? 2u : 0u) |
                           (BitOf(e, 4 * w + 2) ? 4u : 0u) | (BitOf(e, 4 * w + 3) ? 8u : 0u);
    if (digit == 0) continue;
    if (!started) {
      result = table[digit];
      started = true;
    } else {
      MulLimbs(result.data(), k, table[digit].data(), k, wide.data());
      barrett.Reduce(wide.data(), result.data());
    }
  }
  // The powers of the base and the last product are wiped before their memory is freed.
  for (TLimbs& entry : table) SecureZero(entry.data(), entry.size() * sizeof(UInt64));
  SecureZero(wide.data(), wide.size() * sizeof(UInt64));
  return MakeUnsigned(FromLimbs(result.data(), k));
}

TBigIntegerPtr TBigInteger::ModInverse(const TBigInteger* modulus) const {
  const TMag m = modulus->Magnitude();
  if (m.empty()) DivideByZero();
  if (FDataLength == 1 && FData[0] == 1 && !IsNegative()) return std::make_unique<TBigInteger>(Int64(1));
  // Extended Euclid on (m, a): old_s * a = old_r (mod m) on every turn.
  TBigIntegerPtr oldR = MakeUnsigned(m), r = Mod_(modulus);
  TBigIntegerPtr oldS = std::make_unique<TBigInteger>(), s = std::make_unique<TBigInteger>(Int64(1));
  while (!(r->FDataLength == 1 && r->FData[0] == 0)) {
    TBigIntegerPtr q = oldR->Div_(r.get());
    // The temporary product lives until the end of the statement, so the pointer taken from it
    // stays valid for Minus.
    TBigIntegerPtr nextR = oldR->Minus(q->Mul(r.get()).get());
    TBigIntegerPtr nextS = oldS->Minus(q->Mul(s.get()).get());
    oldR = std::move(r);
    r = std::move(nextR);
    oldS = std::move(s);
    s = std::move(nextS);
  }
  // The last non-zero remainder is the greatest common divisor; an inverse exists if it is 1.
  if (!(oldR->FDataLength == 1 && oldR->FData[0] == 1 && !oldR->IsNegative()))
    throw Exception(SBigIntegerNoInverse);
  const TBigInteger mod(modulus);
  // The coefficient may be negative, and Mod_ brings it into range. For 3 modulo 7 it is -2, which
  // becomes 5, and 3 * 5 = 15 leaves 1.
  return oldS->Mod_(&mod);
}

TBigIntegerPtr TBigInteger::gcd(const TBigInteger* value) const {
  TMag a = Magnitude(), b = value->Magnitude();
  // Signs are ignored. If one value is zero the other's magnitude is the result; 12 and 18 give 6.
  while (!b.empty()) {
    TMag r = ModM(a, b);
    a = std::move(b);
    b = std::move(r);
  }
  return MakeUnsigned(a);
}

// ---- Primes ----

void TBigInteger::GenRandomBits(Integer bits, IScRandom* rand) {
  if (!rand) throw Exception(SBigIntegerInternalError);
  if (bits < 1) InvalidArgs();
  ReleasePreparation();
  const std::size_t words = (std::size_t(bits) + 31) / 32;
  TBytes bytes(words * 4);
  rand->Random(bytes.data(), Integer(bytes.size()));
  TMag w(words);
  for (std::size_t i = 0; i < words; ++i) w[i] = GetIntLE(bytes.data(), 4 * i);
  SecureZero(bytes);
  if (bits % 32) {
    // Clears the bits above the requested length and sets the highest one, so the length is exact:
    // 10 bits give a value from 512 to 1023.
    const UInt32 top = UInt32(1) << (bits % 32 - 1);
    w.back() = (w.back() & (top - 1)) | top;
  } else {
    // For whole words the two top bits are set, which puts the value at three quarters of the
    // range or more. The product of two such numbers of equal length then has the full double
    // length.
    w.back() |= 0xC0000000u;
  }
  SetSignMagnitude(false, w);
}

void TBigInteger::GenPseudoPrime(Integer bits, Integer confidence, IScRandom* rand) {
  do {
    GenRandomBits(bits, rand);
    // An even candidate is made odd; one that fails the test is thrown away and a fresh number is
    // drawn.
    SetBit(0);
  } while (!IsProbablePrime(confidence));
}

bool TBigInteger::IsProbablePrime(Integer confidence) const {
  const TMag n = Magnitude();
  for (UInt32 p : SmallPrimes) {
    // Stops at primes not below n, so a small prime is not rejected for dividing itself: 7 is
    // tried with 2, 3 and 5.
    if (Cmp(TMag{p}, n) >= 0) break;
    TMag copy = n;
    if (DivSmall(copy, p) == 0) return false;
  }
  return RabinMillerTest(confidence);
}

bool TBigInteger::RabinMillerTest(Integer confidence) const {
  if (!RandomGenerator) throw Exception(SBigIntegerInternalError);
  const TMag nm = Magnitude();
  if (nm.empty() || (nm.size() == 1 && nm[0] == 1)) return false;
  if (nm.size() == 1 && (nm[0] == 2 || nm[0] == 3)) return true;
  if ((nm[0] & 1) == 0) return false;
  TBigIntegerPtr n = MakeUnsigned(nm);
  const TBigIntegerPtr nMinus1 = n->Minus(Int64(1));
  // Splits n - 1 into 2^s * t with t odd: for 13 this is 4 * 3, so s = 2. The search ends because
  // n - 1 is not zero here.
  std::size_t s = 0;
  while (!nMinus1->GetBit(Integer(s))) ++s;
  const TBigIntegerPtr t = nMinus1->Shr_(Integer(s));
  const Integer bits = n->BitCount();
  // More rounds make a wrong yes less likely, while a no is certain. With a confidence below 1 no
  // round runs, and an odd value above 3 is accepted.
  for (Integer round = 0; round < confidence; ++round) {
    // A random length between 2 and the value's, then a base of that length; a base that is
    // the value itself (or one more) says nothing and is drawn again.
    TBigInteger a;
    while (true) {
      Integer length;
      do {
        Byte b[4];
        RandomGenerator->Random(b, 4);
        // The remainder gives a length from 0 to bits; 0 and 1 are drawn again.
        length = Integer(GetIntLE(b, 0) & 0x7FFFFFFFu) % (bits + 1);
      } while (length < 2);
      a.GenRandomBits(length, RandomGenerator);
      const TBigIntegerPtr reduced = a.Mod_(n.get());
      if (reduced->BitCount() > 1) break;
    }
    // A common divisor above 1 is a factor of n, since the reduced base is neither 0 nor 1 and
    // lies below n.
    const TBigIntegerPtr g = a.gcd(n.get());
    if (!(g->FDataLength == 1 && g->FData[0] == 1)) return false;
    TBigIntegerPtr y = a.ModPow(t.get(), n.get());
    if ((y->FDataLength == 1 && y->FData[0] == 1) || y->Equal(nMinus1.get())) continue;
    bool passed = false;
    // Squares up to s - 1 times, looking for n - 1. For 13 and base 2, 2^3 is 8 and 8^2 leaves 12,
    // so the round passes.
    for (std::size_t j = 1; j < s && !passed; ++j) {
      y = y->Mul(y.get())->Mod_(n.get());
      passed = y->Equal(nMinus1.get());
    }
    if (!passed) return false;
  }
  return true;
}

// ---- GF(2^m) ----

void TBigInteger::PrepareForGF2mCalc() {
  FLock.Enter();
  auto leave = Finally([&] { FLock.Leave(); });
  if (!FPolyArrray.empty()) return;
  const TMag m = Magnitude();
  std::vector<Integer> exponents;
  for (std::size_t bit = BitLength(m); bit-- > 0;)
    if (BitOf(m, bit)) exponents.push_back(Integer(bit));
  // The bit positions are listed from the highest down, so x^4 + x + 1 gives {4, 1, 0}.
  // Polynomials with other than three or five terms are refused.
  if (exponents.size() != 3 && exponents.size() != 5) throw Exception(SInvalidInputArgs);
  FPolyArrray = exponents;
  FIsPrepared = true;
}

const std::vector<Integer>& TBigInteger::GetSetBitsArray() {
  PrepareForGF2mCalc();
  // The reference points at the member itself and follows its changes, so it should not be kept
  // across a change of the value.
  return FPolyArrray;
}

namespace {

const std::vector<Integer>& PreparedPoly(TBigInteger* modulus, const std::vector<Integer>& poly) {
  // An empty list means that PrepareForGF2mCalc has not been run on the modulus.
  if (!modulus || poly.empty()) InvalidArgs();
  return poly;
}

}  // namespace

TBigIntegerPtr TBigInteger::Mod_GF2m(TBigInteger* modulus) const {
  // This test has to come first, because the call below already reads FPolyArrray through the
  // pointer.
  if (!modulus) InvalidArgs();
  return MakeUnsigned(ModGF2(Magnitude(), PreparedPoly(modulus, modulus->FPolyArrray)));
}

TBigIntegerPtr TBigInteger::ModSqr_GF2m(TBigInteger* modulus) const {
  if (!modulus) InvalidArgs();
  return MakeUnsigned(ModGF2(Spread(Magnitude()), PreparedPoly(modulus, modulus->FPolyArrray)));
}

TBigIntegerPtr TBigInteger::ModMul_GF2m(const TBigInteger* value, TBigInteger* modulus) const {
  // A square needs no products, so multiplying a number by itself takes the shorter way. It is
  // recognised by the same object, not by an equal value.
  if (value == this) return ModSqr_GF2m(modulus);
  if (!modulus) InvalidArgs();
  return MakeUnsigned(ModGF2(ClMul(Magnitude(), value->Magnitude()), PreparedPoly(modulus, modulus->FPolyArrray)));
}

TBigIntegerPtr TBigInteger::ModInv_GF2m(TBigInteger* modulus) const {
  if (!modulus) InvalidArgs();
  const std::vector<Integer>& poly = PreparedPoly(modulus, modulus->FPolyArrray);
  // Extended Euclid over GF(2)[x]: g1 * a = u and g2 * a = v (mod p) on every turn.
  TMag u = ModGF2(Magnitude(), poly), v = modulus->Magnitude();
  TMag g1{1}, g2;
  if (u.empty()) InvalidArgs();
  while (!(u.size() == 1 && u[0] == 1)) {
    // u runs out when the value and the modulus share a factor, and then there is no inverse.
    if (u.empty()) InvalidArgs();
    std::ptrdiff_t j = std::ptrdiff_t(BitLength(u)) - std::ptrdiff_t(BitLength(v));
    // The operand of higher degree is kept in u, and its coefficient moves along with it.
    if (j < 0) {
      std::swap(u, v);
      std::swap(g1, g2);
      j = -j;
    }
    // Adding v shifted by the difference in degree cancels the top bit of u. For x modulo x^4 + x
    // + 1, u goes 19, 3, 1 while g1 goes 0, 8, 9, so the inverse is x^3 + 1.
    TMag vShift = ShlM(v, std::size_t(j)), gShift = ShlM(g2, std::size_t(j));
    if (vShift.size() > u.size()) u.resize(vShift.size(), 0);
    for (std::size_t i = 0; i < vShift.size(); ++i) u[i] ^= vShift[i];
    if (gShift.size() > g1.size()) g1.resize(gShift.size(), 0);
    for (std::size_t i = 0; i < gShift.size(); ++i) g1[i] ^= gShift[i];
    Trim(u);
    Trim(g1);
  }
  return MakeUnsigned(ModGF2(g1, poly));
}

TBigIntegerPtr TBigInteger::ModDiv_GF2m(const TBigInteger* value, TBigInteger* modulus) const {
  // Dividing means multiplying by the inverse of value, so a value that has none raises an error.
  const TBigIntegerPtr inverse = value->ModInv_GF2m(modulus);
  return ModMul_GF2m(inverse.get(), modulus);
}

// ---- Conversions ----

String TBigInteger::ToString(Integer radix) const {
  if (radix < 2 || radix > 36) throw Exception(SInvalidRadix);
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  TMag m = Magnitude();
  if (m.empty()) return u"0";
  // Divides by the largest power of the radix that fits a word, then splits each remainder.
  UInt32 chunk = UInt32(radix);
  Integer perChunk = 1;
  // The comparison in 64 bits keeps chunk within a word; radix 10 ends at 10^9 with nine digits to
  // a chunk.
  while (UInt64(chunk) * UInt32(radix) <= 0xFFFFFFFFull) {
    chunk *= UInt32(radix);
    ++perChunk;
  }
  std::u16string digits;
  while (!m.empty()) {
    UInt32 rem = DivSmall(m, chunk);
    // Inner chunks give all their digits, zeros included, while the topmost one stops at its last
    // non-zero digit. 1000000005 splits into 5, written with eight zeros, and then 1.
    for (Integer i = 0; i < perChunk && (!m.empty() || rem != 0); ++i) {
      digits.push_back(Char(kDigits[rem % UInt32(radix)]));
      rem /= UInt32(radix);
    }
  }
  if (IsNegative()) digits.push_back(u'-');
  std::reverse(digits.begin(), digits.end());
  return String(digits);
}

TBytes TBigInteger::GetBytes() const {
  // BitCount raises an error for a negative number, so the byte forms exist for non-negative
  // values alone.
  const Integer bits = BitCount();
  // The shortest form, most significant byte first; zero still takes one byte.
  const std::size_t count = bits == 0 ? 1 : (std::size_t(bits) + 7) / 8;
  const TMag m = Magnitude();
  TBytes bytes(count, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t word = i / 4;
    if (word < m.size()) bytes[count - 1 - i] = Byte(m[word] >> (8 * (i % 4)));
  }
  return bytes;
}

TBytes TBigInteger::GetBytes(Integer count) const {
  TBytes minimal = GetBytes();
  if (count == -1) return minimal;
  const bool zero = FDataLength == 1 && FData[0] == 0;
  // A value that does not fit raises an error and is not cut. 0x0102 with a count of 4 gives 00 00
  // 01 02, and -1 asks for the shortest form.
  if (count < 1 || (!zero && std::size_t(count) < minimal.size())) InvalidArgs();
  if (zero) return TBytes(std::size_t(count), 0);
  TBytes bytes(std::size_t(count) - minimal.size(), 0);
  bytes.insert(bytes.end(), minimal.begin(), minimal.end());
  return bytes;
}

TBytes TBigInteger::GetBytesLE() const {
  TBytes bytes = GetBytes();
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

// Writes the shortest form and returns its length. Bytes of dest after it are left alone, so the
// caller needs the returned length to read the value back.
Integer TBigInteger::PutBigIntegerLE(const TBigInteger* value, TBytes& dest, Integer offset) {
  const TBytes bytes = value->GetBytesLE();
  if (offset < 0 || std::size_t(offset) + bytes.size() > dest.size()) InvalidArgs();
  std::copy(bytes.begin(), bytes.end(), dest.begin() + offset);
  return Integer(bytes.size());
}

TBytes TBigInteger::GetBigIntegerLE(const TBytes& data) { return GetBigIntegerLE(data, 0, Integer(data.size())); }

// Turns little-endian bytes into the most significant first order that the byte constructor reads,
// without leading zeros: 05 00 00 gives 05. One byte is kept, so zeros or no input give a single
// 0.
TBytes TBigInteger::GetBigIntegerLE(const TBytes& data, Integer offset, Integer count) {
  if (offset < 0 || count < 0 || std::size_t(offset) + std::size_t(count) > data.size()) InvalidArgs();
  TBytes bytes(data.begin() + offset, data.begin() + offset + count);
  std::reverse(bytes.begin(), bytes.end());
  std::size_t zeros = 0;
  while (zeros + 1 < bytes.size() && bytes[zeros] == 0) ++zeros;
  bytes.erase(bytes.begin(), bytes.begin() + std::ptrdiff_t(zeros));
  if (bytes.empty()) bytes.push_back(0);
  return bytes;
}
