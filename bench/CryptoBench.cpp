// The ciphers, digests and HMAC against libcrypto's EVP in the same run: AES-128/256 in CBC, CTR
// and GCM over 64 MiB, SHA-1, SHA-256, SHA-512 and MD5 over 256 MiB, HMAC-SHA256 over a million
// 64-byte messages. Each pair works on the same bytes; compare the pair's times.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <memory>
#include <random>

#include "BenchSmoke.h"
#include "NxCipher.h"
#include "NxHMAC.h"
#include "NxHash.h"

namespace {

using bench_smoke::BenchSize;

// Both sizes are whole multiples of the 16-byte AES block, which CBC needs once padding is off,
// and both fit the int length that each side's encrypt call takes.
const std::size_t kCipherBytes = BenchSize<std::size_t>(64 << 20, 64 << 10);
const std::size_t kDigestBytes = BenchSize<std::size_t>(256 << 20, 256 << 10);
const std::size_t kMessages = BenchSize<std::size_t>(1000000, 1000);
// A fixed number of passes gives both sides of a pair the same amount of work.
const Integer kRuns = BenchSize(5, 1);

// The bytes depend only on n and seed, so the two sides of a pair get equal data, key and IV by
// passing the same seeds. Each byte is the low 8 bits of one generator output.
TBytes Random(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  TBytes b(n);
  for (Byte& x : b) x = static_cast<Byte>(rng());
  return b;
}

// The order matters: EvpName uses these values as column numbers 0, 1 and 2.
enum TBenchMode { bmCBC, bmCTR, bmGCM };

// The row is the result of a comparison: 32 gives row 1, and any other key length falls to row 0.
// For example, (32, bmGCM) reads names[1][2], "AES-256-GCM".
const char* EvpName(Integer keyBytes, TBenchMode mode) {
  static const char* names[2][3] = {{"AES-128-CBC", "AES-128-CTR", "AES-128-GCM"},
                                    {"AES-256-CBC", "AES-256-CTR", "AES-256-GCM"}};
  return names[keyBytes == 32][mode];
}

void BM_Ours_Aes(benchmark::State& state, Integer keyBytes, TBenchMode mode) {
  TBytes data = Random(kCipherBytes, 1);
  // GCM takes a 12-byte IV, which is also EVP's default for it, so the EVP side need not set a
  // length; CBC and CTR take a full 16-byte block.
  const TBytes key = Random(static_cast<std::size_t>(keyBytes), 2), iv = Random(mode == bmGCM ? 12 : 16, 3);
  TCipher_Rijndael aes;
  aes.SetMode(mode == bmCBC ? cmCBC : mode == bmCTR ? cmCTR : cmGCM);
  aes.SetKey(key);
  for (auto _ : state) {
    // Setting the IV inside the loop starts a new message at each pass, as the EVP side does. The
    // data is encrypted in place, so a pass works on the output of the one before.
    aes.SetIV(iv);
    aes.EncodeBuffer(data.data(), data.data(), static_cast<Integer>(data.size()));
    // Fetched inside the loop so that the tag is part of the measured work on both sides.
    if (mode == bmGCM) benchmark::DoNotOptimize(aes.GetTag());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<Int64>(state.iterations() * data.size()));
}

void BM_Evp_Aes(benchmark::State& state, Integer keyBytes, TBenchMode mode) {
  TBytes data = Random(kCipherBytes, 1);
  const TBytes key = Random(static_cast<std::size_t>(keyBytes), 2), iv = Random(mode == bmGCM ? 12 : 16, 3);
  // The fetch looks the algorithm up among the providers; done once here, it stays out of the
  // timed loop.
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, EvpName(keyBytes, mode), nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
  // With padding on, CBC would add a whole extra block to input that already ends on a block
  // boundary, and the final call would write 16 bytes past the end of data.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  Byte tag[16];
  for (auto _ : state) {
    // Null cipher and key keep those set before the loop; only the IV is replaced.
    EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv.data());
    int n = 0;
    EVP_EncryptUpdate(ctx, data.data(), &n, data.data(), static_cast<int>(data.size()));
    // No bytes are left to write here, but for GCM this call completes the tag, so it must come
    // before the tag is read.
    EVP_EncryptFinal_ex(ctx, data.data() + n, &n);
    if (mode == bmGCM) EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag);
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  state.SetBytesProcessed(static_cast<Int64>(state.iterations() * data.size()));
}

template <class H> void BM_Ours_Digest(benchmark::State& state) {
  const TBytes data = Random(kDigestBytes, 4);
  H hash;
  for (auto _ : state) benchmark::DoNotOptimize(hash.ComputeHash(data));
  state.SetBytesProcessed(static_cast<Int64>(state.iterations() * data.size()));
}

void BM_Evp_Digest(benchmark::State& state, const char* name) {
  const TBytes data = Random(kDigestBytes, 4);
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  // EVP_MAX_MD_SIZE covers the longest digest, so one buffer serves each name passed in.
  Byte out[EVP_MAX_MD_SIZE];
  for (auto _ : state) {
    EVP_Digest(data.data(), data.size(), out, nullptr, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  EVP_MD_free(md);
  state.SetBytesProcessed(static_cast<Int64>(state.iterations() * data.size()));
}

void BM_Ours_HmacSha256(benchmark::State& state) {
  const TBytes key = Random(32, 5), messages = Random(64 * kMessages, 6);
  THMAC mac(THashAlgorithmClass::Of<THash_SHA2_256>(), key);
  for (auto _ : state)
    for (std::size_t i = 0; i < kMessages; ++i) benchmark::DoNotOptimize(mac.ComputeHash(messages.data() + 64 * i, 64));
  state.SetItemsProcessed(static_cast<Int64>(state.iterations() * kMessages));
}

// The key is set once; each message re-initialises the MAC with it.
void BM_Evp_HmacSha256(benchmark::State& state) {
  const TBytes key = Random(32, 5), messages = Random(64 * kMessages, 6);
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(hmac);
  char digest[] = "SHA256";
  // The parameter holds a pointer to digest, so that array must live until EVP_MAC_init has read
  // it; length 0 means the string's length is measured.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
  EVP_MAC_init(ctx, key.data(), key.size(), params);
  Byte out[32];
  for (auto _ : state)
    for (std::size_t i = 0; i < kMessages; ++i) {
      std::size_t n = 0;
      EVP_MAC_init(ctx, nullptr, 0, nullptr);
      EVP_MAC_update(ctx, messages.data() + 64 * i, 64);
      EVP_MAC_final(ctx, out, &n, sizeof out);
      benchmark::DoNotOptimize(out);
    }
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(hmac);
  state.SetItemsProcessed(static_cast<Int64>(state.iterations() * kMessages));
}

void Runs(benchmark::internal::Benchmark* b) { b->Iterations(kRuns)->Unit(benchmark::kMillisecond); }

// Registration happens while the file's constants are initialised, before main. It must stay below
// kRuns, which is computed at run time and would still be zero if read earlier.
const bool kRegistered = [] {
  for (const Integer keyBytes : {16, 32})
    for (const TBenchMode mode : {bmCBC, bmCTR, bmGCM}) {
      const std::string name = EvpName(keyBytes, mode);
      // The extra arguments are stored with the benchmark and passed on at each call, so one
      // function serves all six key and mode pairs.
      Runs(benchmark::RegisterBenchmark(("Ours/" + name).c_str(), BM_Ours_Aes, keyBytes, mode));
      Runs(benchmark::RegisterBenchmark(("Evp/" + name).c_str(), BM_Evp_Aes, keyBytes, mode));
    }
  Runs(benchmark::RegisterBenchmark("Ours/SHA1", BM_Ours_Digest<THash_SHA1>));
  Runs(benchmark::RegisterBenchmark("Evp/SHA1", BM_Evp_Digest, "SHA1"));
  Runs(benchmark::RegisterBenchmark("Ours/SHA256", BM_Ours_Digest<THash_SHA2_256>));
  Runs(benchmark::RegisterBenchmark("Evp/SHA256", BM_Evp_Digest, "SHA256"));
  Runs(benchmark::RegisterBenchmark("Ours/SHA512", BM_Ours_Digest<THash_SHA2_512>));
  Runs(benchmark::RegisterBenchmark("Evp/SHA512", BM_Evp_Digest, "SHA512"));
  Runs(benchmark::RegisterBenchmark("Ours/MD5", BM_Ours_Digest<THash_MD5>));
  Runs(benchmark::RegisterBenchmark("Evp/MD5", BM_Evp_Digest, "MD5"));
  Runs(benchmark::RegisterBenchmark("Ours/HMAC-SHA256", BM_Ours_HmacSha256));
  Runs(benchmark::RegisterBenchmark("Evp/HMAC-SHA256", BM_Evp_HmacSha256));
  return true;
}();

}  // namespace
