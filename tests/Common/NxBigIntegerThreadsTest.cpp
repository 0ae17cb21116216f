// One modulus shared by several threads: its Barrett constants are made once under its lock
// while the threads' ModPow, ModMul and BarrettReduction calls use it at the same time.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "NxBigInteger.h"

namespace {

TEST(NxBigIntegerThreads, APreparedModulusServesSeveralThreads) {
  TBigInteger modulus(String(u"FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
                             u"EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"),
                      16);
  const TBigInteger exponent(String(u"123456789ABCDEF0123456789ABCDEF"), 16);
  std::vector<String> expected, got(8);
  for (Int64 base = 2; base < 10; ++base) {
    const TBigInteger b(base);
    TBigInteger fresh(&modulus);
    expected.push_back(b.ModPow(&exponent, &fresh)->ToString(16));
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      const TBigInteger b(Int64(i + 2));
      modulus.PrepareForBarrettReduction();
      const TBigIntegerPtr square = b.Mul(&b);
      const TBigIntegerPtr reduced = square->BarrettReduction(&modulus);
      const TBigIntegerPtr product = b.ModMul(&b, &modulus);
      if (reduced->Equal(product.get())) got[i] = b.ModPow(&exponent, &modulus)->ToString(16);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(got, expected);
}

}  // namespace
