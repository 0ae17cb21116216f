// Big integers against libcrypto's BN on random operands up to 4096 bits, negatives included:
// the four operations, shifts, modular power, inverse and product, gcd, primality and the
// GF(2^m) operations; then the edge cases and messages of the unit.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>
#include <string>

#include "ExceptionMessage.h"
#include "NxBigInteger.h"
#include "NxRNG.h"

namespace {

// Lets unique_ptr release a BIGNUM through libcrypto, so a failing test doesn't leak its operands.
struct TBNFree {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using TBN = std::unique_ptr<BIGNUM, TBNFree>;
struct TCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

// One scratch context, made on first use and shared by the tests of this file. A BN_CTX must not
// be used by two threads at once, so this is for single-threaded tests only.
BN_CTX* Ctx() {
  static std::unique_ptr<BN_CTX, TCtxFree> ctx(BN_CTX_new());
  return ctx.get();
}

TBN ToBN(const TBigInteger& v) {
  // BN_hex2bn allocates the number itself when the pointer it is given is null; the returned TBN
  // then owns it.
  BIGNUM* b = nullptr;
  BN_hex2bn(&b, v.ToString(16).ToUtf8().c_str());
  return TBN(b);
}

// Brings BN's text into the form of ToString(16), so that results can be compared as strings.
std::string Hex(const BIGNUM* b) {
  char* text = BN_bn2hex(b);
  std::string s(text);
  // The text belongs to the caller and is freed only after it has been copied.
  OPENSSL_free(text);
  // BN writes whole bytes ("0F"); our text has no leading zero digit.
  const bool negative = !s.empty() && s[0] == '-';
  // For "-0F" the scan starts behind the sign and skips the zero, giving "-F". It stops short of
  // the last digit, so "0" remains "0".
  std::size_t start = negative ? 1 : 0;
  while (start + 1 < s.size() && s[start] == '0') ++start;
  return (negative ? "-" : "") + s.substr(start);
}

// Taking the pointer by const reference lets a temporary result such as x->Add(...) be passed
// directly.
std::string Hex(const TBigIntegerPtr& v) { return v->ToString(16).ToUtf8(); }

// A random value of 1 to `maxBits` bits, negative about half the time when `signedToo`.
TBN RandomBN(std::mt19937& rng, int maxBits, bool signedToo) {
  TBN b(BN_new());
  const int bits = 1 + int(rng() % unsigned(maxBits));
  // The bits come from libcrypto's own generator and not from rng, so the fixed seeds don't repeat
  // the operands. A failure can be reproduced only from the values in its trace. The top bits may
  // be zero, so the value can be shorter than asked for, or zero.
  BN_rand(b.get(), bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
  // BN leaves a zero unsigned here. That matters, since the text constructor refuses "-0".
  if (signedToo && (rng() & 1)) BN_set_negative(b.get(), 1);
  return b;
}

// The value goes over as hex text, so each comparison with BN also rests on the text constructor
// and ToString(16).
TBigIntegerPtr FromBN(const BIGNUM* b) { return std::make_unique<TBigInteger>(String(Hex(b)), 16); }

// Sizes: mostly small, some up to 4096 bits.
int MaxBits(std::mt19937& rng) {
  // Each size is as likely as the others. 64 and 65 lie on either side of a boundary between
  // 32-bit words.
  static const int sizes[] = {32, 64, 65, 200, 1024, 2048, 4096};
  return sizes[rng() % 7];
}

TEST(NxBigInteger, ArithmeticMatchesBN) {
  std::mt19937 rng(63);
  for (int i = 0; i < 400; ++i) {
    const int bits = MaxBits(rng);
    // The second operand draws its own size, so long and short numbers meet in both orders.
    TBN a = RandomBN(rng, bits, true), b = RandomBN(rng, MaxBits(rng), true);
    // The second operand is also the divisor and the modulus below, so it must not be zero.
    if (BN_is_zero(b.get())) BN_one(b.get());
    const TBigIntegerPtr x = FromBN(a.get()), y = FromBN(b.get());
    SCOPED_TRACE(Hex(a.get()) + " , " + Hex(b.get()));
    TBN r(BN_new()), rem(BN_new());
    BN_add(r.get(), a.get(), b.get());
    EXPECT_EQ(Hex(x->Add(y.get())), Hex(r.get()));
    BN_sub(r.get(), a.get(), b.get());
    EXPECT_EQ(Hex(x->Minus(y.get())), Hex(r.get()));
    BN_mul(r.get(), a.get(), b.get(), Ctx());
    EXPECT_EQ(Hex(x->Mul(y.get())), Hex(r.get()));
    // The quotient is cut towards zero: -7 / 3 gives -2.
    BN_div(r.get(), rem.get(), a.get(), b.get(), Ctx());
    EXPECT_EQ(Hex(x->Div_(y.get())), Hex(r.get()));
    // The remainder isn't negative, whatever the signs: -7 mod 3 gives 2. For negative values Div_
    // and Mod_ therefore don't belong together: -2 * 3 + 2 is not -7.
    BN_nnmod(r.get(), a.get(), b.get(), Ctx());
    EXPECT_EQ(Hex(x->Mod_(y.get())), Hex(r.get()));
    EXPECT_EQ(x->Less(y.get()), BN_cmp(a.get(), b.get()) < 0);
    EXPECT_EQ(x->Equal(x->Add(Int64(0)).get()), true);
    BN_gcd(r.get(), a.get(), b.get(), Ctx());
    EXPECT_EQ(Hex(x->gcd(y.get())), Hex(r.get()));
    // Shifts: Shr_ is floor division, BN's shift truncates the magnitude.
    const int s = int(rng() % 200);
    BN_lshift(r.get(), a.get(), s);
    EXPECT_EQ(Hex(x->Shl_(s)), Hex(r.get()));
    // Floor division by p = 2^s is put together from BN's truncating one. For -9 and s = 1 BN
    // gives -4 with remainder -1, and taking off one more gives -5. A negative value without
    // remainder needs no correction.
    TBN p(BN_new());
    BN_one(p.get());
    BN_lshift(p.get(), p.get(), s);
    BN_div(r.get(), rem.get(), a.get(), p.get(), Ctx());
    if (BN_is_negative(a.get()) && !BN_is_zero(rem.get())) BN_sub_word(r.get(), 1);
    EXPECT_EQ(Hex(x->Shr_(s)), Hex(r.get()));
    // Back through bytes and decimal text.
    if (!x->IsNegative()) {
      // GetBytes and BitCount refuse negative values, so this part is for the others only.
      std::vector<unsigned char> bin(std::size_t(BN_num_bytes(a.get())));
      BN_bn2bin(a.get(), bin.data());
      // BN gives zero no bytes at all, GetBytes gives it one zero byte.
      if (bin.empty()) bin.push_back(0);
      EXPECT_EQ(x->GetBytes(), TBytes(bin.begin(), bin.end()));
      EXPECT_EQ(Hex(std::make_unique<TBigInteger>(TBytes(bin.begin(), bin.end()))), Hex(a.get()));
      EXPECT_EQ(x->BitCount(), BN_num_bits(a.get()));
    }
    // The text is the caller's to free. The EXPECT checks go on after a failure, so the free below
    // is still reached.
    char* dec = BN_bn2dec(a.get());
    EXPECT_EQ(x->ToString().ToUtf8(), dec);
    EXPECT_EQ(TBigInteger(String(dec), 10).ToString(16).ToUtf8(), Hex(a.get()));
    OPENSSL_free(dec);
  }
}

TEST(NxBigInteger, ModularOperationsMatchBN) {
  std::mt19937 rng(64);
  for (int i = 0; i < 60; ++i) {
    // The first six rounds draw from up to 4096 bits, so long operands are covered whatever the
    // later sizes turn out to be.
    const int bits = i < 6 ? 4096 : MaxBits(rng);
    TBN a = RandomBN(rng, bits, false), e = RandomBN(rng, bits, false), m = RandomBN(rng, bits, false);
    // Zero is no modulus, and modulo one each result would be zero and prove little.
    if (BN_is_zero(m.get()) || BN_is_one(m.get())) BN_set_word(m.get(), 97);
    const TBigIntegerPtr x = FromBN(a.get()), y = FromBN(e.get()), n = FromBN(m.get());
    SCOPED_TRACE(Hex(a.get()) + " ^ " + Hex(e.get()) + " mod " + Hex(m.get()));
    TBN r(BN_new());
    BN_mod_exp(r.get(), a.get(), e.get(), m.get(), Ctx());
    EXPECT_EQ(Hex(x->ModPow(y.get(), n.get())), Hex(r.get()));
    // A negative modulus counts by its magnitude.
    const TBigIntegerPtr negative = n->Negate();
    EXPECT_EQ(Hex(x->ModPow(y.get(), negative.get())), Hex(r.get()));
    // BarrettReduction refuses a modulus that hasn't been prepared, so this has to come before the
    // call below.
    n->PrepareForBarrettReduction();
    BN_mod_mul(r.get(), a.get(), e.get(), m.get(), Ctx());
    // Both operands are brought below n first. The residue of their product stays the same, so it
    // can be compared with BN's result for the full values.
    const TBigIntegerPtr ar = x->Mod_(n.get()), er = y->Mod_(n.get());
    BN_mod_mul(r.get(), a.get(), e.get(), m.get(), Ctx());
    EXPECT_EQ(Hex(ar->ModMul(er.get(), n.get())), Hex(r.get()));
    // With ar below n the square lies below n squared, the range Barrett's method is meant for.
    const TBigIntegerPtr sq = ar->Mul(ar.get());
    BN_mod_sqr(r.get(), a.get(), m.get(), Ctx());
    EXPECT_EQ(Hex(sq->BarrettReduction(n.get())), Hex(r.get()));
    // Null means that a and m have a common factor. The random moduli are even as often as odd, so
    // both branches get used. Given a null target, BN allocates the result, and it is freed here.
    BIGNUM* inv = BN_mod_inverse(nullptr, a.get(), m.get(), Ctx());
    if (inv) {
      // The expected inverse is the one between 0 and the modulus.
      EXPECT_EQ(Hex(x->ModInverse(n.get())), Hex(inv));
      BN_free(inv);
    } else {
      EXPECT_EQ(MessageOf([&] { x->ModInverse(n.get()); }), u"The BigInteger value has no inverse");
    }
  }
}

TEST(NxBigInteger, PrimalityMatchesBN) {
  const char* primes[] = {"2", "3", "5", "7", "1999", "2003", "65537", "2147483647",
                          "170141183460469231731687303715884105727",  // 2^127 - 1
                          "618970019642690137449562111"};             // 2^89 - 1
  for (const char* p : primes) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(TBigInteger(String(p), 10).IsProbablePrime(30));
  }
  // Carmichael numbers pass Fermat's test for every base prime to them, not Rabin-Miller.
  const char* carmichael[] = {"561", "1105", "1729", "2465", "2821", "6601", "8911", "41041", "825265",
                              "321197185", "5394826801", "232250619601", "9746347772161",
                              "1436697831295441", "60977817398996785", "7156857700403137441"};
  for (const char* c : carmichael) {
    SCOPED_TRACE(c);
    EXPECT_FALSE(TBigInteger(String(c), 10).IsProbablePrime(30));
    // Asked directly as well, so that the answer doesn't rest on whatever else IsProbablePrime may
    // try.
    EXPECT_FALSE(TBigInteger(String(c), 10).RabinMillerTest(30));
  }
  // Neither 0 nor 1 is prime, 4 and 9 are squares of small primes, and 2001 = 3 * 23 * 29.
  for (const char* c : {"1", "0", "2001", "4", "9"}) EXPECT_FALSE(TBigInteger(String(c), 10).IsProbablePrime(10)) << c;
  std::mt19937 rng(65);
  for (int i = 0; i < 150; ++i) {
    TBN a = RandomBN(rng, i < 20 ? 512 : 64, false);
    // An odd number is the harder case, as an even one is ruled out at a glance. A random zero
    // becomes 1 here.
    BN_set_bit(a.get(), 0);
    const TBigIntegerPtr x = FromBN(a.get());
    // BN_check_prime returns 1 for a prime, 0 for a composite number and -1 for an error, so only
    // 1 counts as prime.
    EXPECT_EQ(x->IsProbablePrime(20), BN_check_prime(a.get(), Ctx(), nullptr) == 1) << Hex(a.get());
  }
  // Generated primes are primes to libcrypto too.
  TScRandomLFSR rand;
  TBigInteger p;
  p.GenPseudoPrime(256, 20, &rand);
  EXPECT_EQ(p.BitCount(), 256);
  // The temporary BIGNUM lives until the end of the whole expression, so the raw pointer is valid
  // during the call.
  EXPECT_EQ(BN_check_prime(ToBN(p).get(), Ctx(), nullptr), 1);
}

TEST(NxBigInteger, GF2mMatchesBN) {
  // NIST's binary fields (pentanomials and trinomials) and one whose middle term sits just
  // below the top, which folds back into the word being reduced.
  struct Field {
    // The exponents of the polynomial's terms, highest first and ending in 0. As a number, the
    // polynomial has exactly these bits set.
    std::vector<int> exponents;
    // Inverse and division are compared only where this is set, since in a field each nonzero
    // element has an inverse.
    bool irreducible;
  };
  const Field fields[] = {{{163, 7, 6, 3, 0}, true}, {{233, 74, 0}, true}, {{283, 12, 7, 5, 0}, true},
                          {{409, 87, 0}, true},      {{571, 10, 5, 2, 0}, true}, {{100, 99, 0}, false},
                          {{64, 63, 62, 61, 0}, false}};
  std::mt19937 rng(66);
  for (const Field& f : fields) {
    TBN poly(BN_new());
    // BN's _arr functions take the exponents in falling order with -1 behind the last. Five terms
    // and the end mark fit in eight.
    int arr[8] = {};
    for (std::size_t i = 0; i < f.exponents.size(); ++i) {
      BN_set_bit(poly.get(), f.exponents[i]);
      arr[i] = f.exponents[i];
    }
    arr[f.exponents.size()] = -1;
    TBigIntegerPtr modulus = FromBN(poly.get());
    // No other method of modulus is called before Mod_GF2m, which refuses an unprepared modulus,
    // so this call does more than supply the bits for the check: the operations below depend on
    // it.
    const std::vector<Integer>& set = modulus->GetSetBitsArray();
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), f.exponents);
    for (int i = 0; i < 40; ++i) {
      SCOPED_TRACE(testing::Message() << "x^" << f.exponents[0] << " case " << i);
      // The first operand has up to twice the degree in bits, like an unreduced product. The
      // second has at most as many bits as the degree and is therefore already reduced.
      TBN a = RandomBN(rng, 2 * f.exponents[0], false), b = RandomBN(rng, f.exponents[0], false);
      const TBigIntegerPtr x = FromBN(a.get()), y = FromBN(b.get());
      TBN r(BN_new());
      BN_GF2m_mod_arr(r.get(), a.get(), arr);
      EXPECT_EQ(Hex(x->Mod_GF2m(modulus.get())), Hex(r.get()));
      BN_GF2m_mod_mul_arr(r.get(), a.get(), b.get(), arr, Ctx());
      EXPECT_EQ(Hex(x->ModMul_GF2m(y.get(), modulus.get())), Hex(r.get()));
      BN_GF2m_mod_sqr_arr(r.get(), a.get(), arr, Ctx());
      EXPECT_EQ(Hex(x->ModSqr_GF2m(modulus.get())), Hex(r.get()));
      // r still holds BN's square from above, so multiplying by the same object must give the same
      // value as ModSqr_GF2m.
      EXPECT_EQ(Hex(x->ModMul_GF2m(x.get(), modulus.get())), Hex(r.get())) << "the same operand squares";
      // Zero has no inverse in any field, so a random zero is passed over as well.
      if (!f.irreducible || BN_is_zero(b.get())) continue;
      BN_GF2m_mod_inv(r.get(), b.get(), poly.get(), Ctx());
      EXPECT_EQ(Hex(y->ModInv_GF2m(modulus.get())), Hex(r.get()));
      BN_GF2m_mod_div(r.get(), a.get(), b.get(), poly.get(), Ctx());
      EXPECT_EQ(Hex(x->ModDiv_GF2m(y.get(), modulus.get())), Hex(r.get()));
    }
  }
  TBigInteger fourBits(Int64(0x1B));  // x^4 + x^3 + x + 1: four set bits
  EXPECT_EQ(MessageOf([&] { fourBits.PrepareForGF2mCalc(); }), u"Invalid input arguments");
  // 0x13 is x^4 + x + 1, a trinomial of the accepted kind. It is refused only because it hasn't
  // been prepared.
  TBigInteger unprepared(Int64(0x13)), value(Int64(5));
  EXPECT_EQ(MessageOf([&] { value.Mod_GF2m(&unprepared); }), u"Invalid input arguments");
  EXPECT_EQ(MessageOf([&] { TBigInteger().ModInv_GF2m(TBigInteger(Int64(0x13)).Abs().get()); }),
            u"Invalid input arguments");
}

TEST(NxBigInteger, EdgeCasesAndMessages) {
  auto big = [](const char* text, Integer radix = 10) { return TBigInteger(String(text), radix); };
  EXPECT_EQ(MessageOf([&] { big("-0"); }), u"Value negative underflow");
  EXPECT_EQ(big("00012").ToString(), u"12");
  // 1 * 36 + 35 = 71; a small letter is taken as a digit too.
  EXPECT_EQ(big("1z", 36).ToString(), u"71");
  // Blanks around the number are passed over, while the list below shows that a blank inside it
  // isn't.
  EXPECT_EQ(big("  -ff ", 16).ToString(), u"-255");
  for (const char* bad : {"12", "", "  ", "-", "1-0", "1 0"})
    EXPECT_EQ(MessageOf([&] { big(bad, 2); }), u"Invalid input arguments") << bad;
  EXPECT_EQ(MessageOf([&] { big("1", 37); }), u"Radix must be in following range: [2..36]");
  EXPECT_EQ(MessageOf([&] { big("1").ToString(1); }), u"Radix must be in following range: [2..36]");

  const TBigInteger minusOne(Int64(-1));
  // Negative values are kept in two's complement: -1 is a single word with all bits set, and the
  // sign word extends it upwards.
  EXPECT_EQ(minusOne.GetData(), std::vector<UInt32>{0xFFFFFFFFu});
  EXPECT_EQ(minusOne.GetSignWord(), 0xFFFFFFFFu);
  EXPECT_TRUE(minusOne.IsNegative());
  EXPECT_EQ(minusOne.LongValue(), -1);
  // The second argument has the same 64 bits read as unsigned, which gives 2^64 - 1.
  EXPECT_EQ(TBigInteger(Int64(-1), true).ToString(), u"18446744073709551615");
  EXPECT_EQ(TBigInteger(Int64(-7)).Mod_(Int64(3))->ToString(), u"2");
  // The methods take pointers; Abs().get() supplies one from a temporary that lives until the end
  // of the expression.
  EXPECT_EQ(TBigInteger(Int64(-7)).Div_(TBigInteger(Int64(3)).Abs().get())->ToString(), u"-2");
  EXPECT_EQ(TBigInteger(Int64(-6)).Mod_(Int64(3))->ToString(), u"0");
  // The modulus counts by its magnitude here too: 7 mod 3 = 1.
  EXPECT_EQ(TBigInteger(Int64(7)).Mod_(Int64(-3))->ToString(), u"1");
  EXPECT_EQ(MessageOf([&] { TBigInteger(Int64(7)).Div_(TBigInteger().Abs().get()); }), u"Division by zero");

  TBigInteger four(Int64(4)), thirteen(Int64(13)), n497(Int64(497));
  // 4^13 = 67108864 = 135027 * 497 + 445.
  EXPECT_EQ(four.ModPow(&thirteen, &n497)->ToString(), u"445");
  EXPECT_EQ(four.ModPow(TBigInteger().Abs().get(), &n497)->ToString(), u"1");
  // Modulo one the answer is 0.
  EXPECT_EQ(four.ModPow(&thirteen, TBigInteger(Int64(1)).Abs().get())->ToString(), u"0");
  EXPECT_EQ(MessageOf([&] { four.ModPow(TBigInteger(Int64(-1)).Abs()->Negate().get(), &n497); }),
            u"Only positive exponent is allowed");
  // A negative base is refused with the same message as a negative exponent.
  EXPECT_EQ(MessageOf([&] { TBigInteger(Int64(-4)).ModPow(&thirteen, &n497); }), u"Only positive exponent is allowed");
  EXPECT_EQ(TBigInteger(Int64(3)).ModInverse(TBigInteger(Int64(11)).Abs().get())->ToString(), u"4");
  EXPECT_EQ(MessageOf([&] { TBigInteger(Int64(2)).ModInverse(TBigInteger(Int64(4)).Abs().get()); }),
            u"The BigInteger value has no inverse");
  EXPECT_EQ(TBigInteger(Int64(1)).ModInverse(TBigInteger(Int64(4)).Abs().get())->ToString(), u"1");
  // -3 is 8 modulo 11, and 8 * 7 = 56 = 5 * 11 + 1.
  EXPECT_EQ(TBigInteger(Int64(-3)).ModInverse(TBigInteger(Int64(11)).Abs().get())->ToString(), u"7");

  TBigInteger unprepared(Int64(97));
  EXPECT_EQ(MessageOf([&] { TBigInteger(Int64(1000)).BarrettReduction(&unprepared); }), u"Invalid input arguments");

  const TBigInteger v0102(Int64(0x0102));
  EXPECT_EQ(v0102.GetBytes(), (TBytes{1, 2}));
  // A longer length pads with zeros in front, -1 asks for the natural length, and a length too
  // short for the value is an error rather than a cut.
  EXPECT_EQ(v0102.GetBytes(4), (TBytes{0, 0, 1, 2}));
  EXPECT_EQ(v0102.GetBytes(-1), (TBytes{1, 2}));
  EXPECT_EQ(v0102.GetBytesLE(), (TBytes{2, 1}));
  EXPECT_EQ(MessageOf([&] { v0102.GetBytes(1); }), u"Invalid input arguments");
  EXPECT_EQ(MessageOf([&] { v0102.GetBytes(0); }), u"Invalid input arguments");
  EXPECT_EQ(TBigInteger().GetBytes(), (TBytes{0}));
  EXPECT_EQ(TBigInteger().GetBytes(3), (TBytes{0, 0, 0}));
  EXPECT_EQ(MessageOf([&] { minusOne.GetBytes(); }), u"Value negative underflow");
  EXPECT_EQ(MessageOf([&] { minusOne.BitCount(); }), u"Value negative underflow");
  // Filled with 9 so that a byte written outside the two at offset 1 would show.
  TBytes dest(4, 9);
  EXPECT_EQ(TBigInteger::PutBigIntegerLE(&v0102, dest, 1), 2);
  EXPECT_EQ(dest, (TBytes{9, 2, 1, 9}));
  // From offset 3 there is room for one byte, but the value needs two.
  EXPECT_EQ(MessageOf([&] { TBigInteger::PutBigIntegerLE(&v0102, dest, 3); }), u"Invalid input arguments");
  // The bytes are turned round and the zeros that end up in front are dropped; of an all-zero
  // input one zero remains.
  EXPECT_EQ(TBigInteger::GetBigIntegerLE(TBytes{2, 1, 0, 0}), (TBytes{1, 2}));
  EXPECT_EQ(TBigInteger::GetBigIntegerLE(TBytes{0, 0}), (TBytes{0}));
  // Offset 1 and count 2 pick the bytes 2 and 1. From offset 2 the same count would run past the
  // end.
  EXPECT_EQ(TBigInteger::GetBigIntegerLE(TBytes{5, 2, 1}, 1, 2), (TBytes{1, 2}));
  EXPECT_EQ(MessageOf([&] { TBigInteger::GetBigIntegerLE(TBytes{5, 2, 1}, 2, 2); }), u"Invalid input arguments");
  EXPECT_EQ(MessageOf([&] { TBigInteger(TBytes{1, 2}, 1, 2); }), u"Invalid input arguments");
  // The words are given highest first: 1 * 2^32 + 0.
  EXPECT_EQ(TBigInteger(std::vector<UInt32>{1, 0}).ToString(16), u"100000000");

  EXPECT_EQ(TBigInteger(Int64(255)).ToString(16), u"FF");
  EXPECT_EQ(TBigInteger(Int64(-255)).ToString(16), u"-FF");
  EXPECT_EQ(TBigInteger().ToString(7), u"0");

  TScRandomLFSR rand;
  TBigInteger r;
  for (int i = 0; i < 20; ++i) {
    r.GenRandomBits(64, &rand);
    EXPECT_EQ(r.BitCount(), 64);
    // With bit 63 already proved by the count, this shows that the two top bits are both set, so a
    // product of two such values has the full 128 bits.
    EXPECT_TRUE(r.GetBit(62));
    r.GenRandomBits(65, &rand);
    EXPECT_EQ(r.BitCount(), 65);
  }
  EXPECT_EQ(MessageOf([&] { r.GenRandomBits(8, nullptr); }), u"Internal Error");

  // Bit operations on the used words, extended by the sign.
  const TBigInteger ones(Int64(0xFFFFFFFF)), high(Int64(1) << 32);
  EXPECT_EQ(ones.Or_(&high)->ToString(16), u"1FFFFFFFF");
  EXPECT_EQ(ones.And_(&high)->ToString(16), u"0");
  EXPECT_EQ(ones.Xor_(&high)->ToString(16), u"1FFFFFFFF");
  TBigInteger x(Int64(0x0F));
  x.XorSelf(&high);
  EXPECT_EQ(x.ToString(16), u"10000000F");
  // Bit 32 moves down to bit 31, across the word boundary, and must not turn the value negative.
  x.Shr_1();
  EXPECT_EQ(x.ToString(16), u"80000007");
  x.SetBit(40);
  EXPECT_EQ(x.ToString(16), u"10080000007");
  EXPECT_TRUE(x.GetBit(40));
  EXPECT_FALSE(x.GetBit(41));
  x.SetToZero();
  EXPECT_TRUE(x.IsNegativeOrZero());
  // Rounded down, not towards zero, which would give -4.
  EXPECT_TRUE(TBigInteger(Int64(-9)).Shr_(1)->Equal(TBigInteger(Int64(-5)).Abs()->Negate().get()));

  // BCD: all digits, whatever the sign and places.
  TBcd bcd = StrToBcd(u"-1234567890123456789012.345");
  EXPECT_EQ(TBigInteger(bcd).ToString(), u"1234567890123456789012345");
}

// One modulus prepared and used by several threads at once is covered by the lock; here the
// preparation is made once and reused across values.
TEST(NxBigInteger, PreparedModulusIsReused) {
  TBigInteger n(String(u"FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD1"), 16);
  n.PrepareForBarrettReduction();
  // Preparing again must leave the constants usable.
  n.PrepareForBarrettReduction();
  // Squares are not negative, even that of -5, and these are all far below the 192-bit modulus.
  // The reduction therefore has to return them unchanged, zero included.
  for (Int64 a : {Int64(0), Int64(1), Int64(123456789), Int64(-5)}) {
    TBigInteger v(a);
    const TBigIntegerPtr sq = v.Mul(&v);
    EXPECT_EQ(sq->BarrettReduction(&n)->ToString(), sq->Mod_(&n)->ToString()) << a;
  }
}

}  // namespace
