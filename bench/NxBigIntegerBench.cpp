// TBigInteger's ModPow against libcrypto's BN_mod_exp in the same run, with 2048-bit base,
// exponent and (odd) modulus: the same numbers on both sides.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>

#include <random>

#include "BenchSmoke.h"
#include "NxBigInteger.h"

namespace {

// The generator is seeded explicitly, so equal seeds give equal bytes and both benchmarks work on
// identical operands. Setting the top bit of the first byte keeps a big-endian number at its full
// 8 * n bits, and the low bit of the last byte makes it odd. n must be at least 1.
TBytes Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  TBytes b(n);
  for (Byte& x : b) x = static_cast<Byte>(rng());
  b[0] |= 0x80;
  b[n - 1] |= 1;
  return b;
}

// 256 bytes make 2048-bit numbers; the reduced size of 64 bytes makes 512-bit ones.
const std::size_t kBytes = bench_smoke::BenchSize<std::size_t>(256, 64);

void BM_Ours_ModPow(benchmark::State& state) {
  const TBigInteger base(Random(kBytes, 1)), exponent(Random(kBytes, 2));
  TBigInteger modulus(Random(kBytes, 3));
  for (auto _ : state) benchmark::DoNotOptimize(base.ModPow(&exponent, &modulus));
}

void BM_BN_ModExp(benchmark::State& state) {
  const TBytes b = Random(kBytes, 1), e = Random(kBytes, 2), m = Random(kBytes, 3);
  BIGNUM* base = BN_bin2bn(b.data(), int(b.size()), nullptr);
  BIGNUM* exponent = BN_bin2bn(e.data(), int(e.size()), nullptr);
  BIGNUM* modulus = BN_bin2bn(m.data(), int(m.size()), nullptr);
  BIGNUM* result = BN_new();
  // One context and one result serve all iterations, so their setup stays outside the timing.
  BN_CTX* ctx = BN_CTX_new();
  for (auto _ : state) benchmark::DoNotOptimize(BN_mod_exp(result, base, exponent, modulus, ctx));
  BN_CTX_free(ctx);
  for (BIGNUM* x : {base, exponent, modulus, result}) BN_free(x);
}

}  // namespace

BENCHMARK(BM_Ours_ModPow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BN_ModExp)->Unit(benchmark::kMillisecond);
