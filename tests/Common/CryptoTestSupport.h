// Helpers of the cipher, digest and generator tests: hexadecimal bytes, the switch that forces
// the portable code instead of the processor's instructions, and libcrypto as the oracle.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>
#include <random>
#include <string>

#include "NxDECUtil.h"
#include "PlString.h"

namespace crypto_test {

inline TBytes Hex(const std::string& text) {
  TBytes out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<Byte>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

inline std::string ToHex(const TBytes& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (Byte b : bytes) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

inline TBytes Text(const std::string& s) { return TBytes(s.begin(), s.end()); }

inline TBytes Repeat(Byte value, std::size_t count) { return TBytes(count, value); }

// Turns the processor's cryptographic instructions off (or leaves them on) for a scope.
class TCpuCryptoScope {
public:
  explicit TCpuCryptoScope(bool use) : FSaved(UseCpuCryptoInstructions.exchange(use)) {}
  ~TCpuCryptoScope() { UseCpuCryptoInstructions = FSaved; }

private:
  bool FSaved;
};

// The two ways to run: the processor's instructions where it has them, and the portable code.
enum TCryptoPath { cpHardware, cpPortable };
inline const char* PathName(TCryptoPath path) { return path == cpHardware ? "hardware" : "portable"; }

inline TBytes RandomBytes(std::mt19937& rng, std::size_t count) {
  TBytes b(count);
  for (Byte& x : b) x = static_cast<Byte>(rng());
  return b;
}

// OpenSSL 3 keeps DES, Blowfish, CAST-128, RC2, RC4 and MD4 in its legacy provider. The
// providers are unloaded at exit, before libcrypto's own clean-up, so that the leak check sees
// nothing of them.
class TProviders {
public:
  TProviders() : FDefault(OSSL_PROVIDER_load(nullptr, "default")), FLegacy(OSSL_PROVIDER_load(nullptr, "legacy")) {}
  ~TProviders() {
    if (FLegacy) OSSL_PROVIDER_unload(FLegacy);
    if (FDefault) OSSL_PROVIDER_unload(FDefault);
  }
  bool Loaded() const { return FDefault && FLegacy; }

private:
  OSSL_PROVIDER* FDefault;
  OSSL_PROVIDER* FLegacy;
};

inline void LoadProviders() {
  static const TProviders providers;
  ASSERT_TRUE(providers.Loaded()) << "OpenSSL's legacy provider is not available";
}

struct TCipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct TCipherFree {
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
};

// libcrypto's transform of `data` by the cipher `name` ("AES-128-CBC", "BF-ECB", ...), without
// padding. For GCM, `tag` receives (encrypt) or supplies (decrypt) the 16-byte tag and `aad` is
// authenticated; a failed GCM check returns false.
inline bool Evp(const char* name, const TBytes& key, const TBytes& iv, const TBytes& data, bool encrypt, TBytes& out,
                const TBytes& aad = {}, TBytes* tag = nullptr) {
  LoadProviders();
  std::unique_ptr<EVP_CIPHER, TCipherFree> cipher(EVP_CIPHER_fetch(nullptr, name, nullptr));
  if (!cipher) ADD_FAILURE() << "libcrypto has no " << name;
  if (!cipher) return false;
  std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  const bool gcm = EVP_CIPHER_get_mode(cipher.get()) == EVP_CIPH_GCM_MODE;
  EVP_CipherInit_ex(ctx.get(), cipher.get(), nullptr, nullptr, nullptr, encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(key.size()));
  if (gcm) EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr);
  EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  int n = 0;
  if (!aad.empty()) EVP_CipherUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size()));
  out.assign(data.size() + 64, 0);
  int total = 0;
  if (!data.empty()) {
    EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size()));
    total = n;
  }
  if (gcm && !encrypt) EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag->data());
  const int ok = EVP_CipherFinal_ex(ctx.get(), out.data() + total, &n);
  total += n;
  out.resize(static_cast<std::size_t>(total));
  if (gcm && encrypt) {
    tag->assign(16, 0);
    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag->data());
  }
  return ok == 1;
}

inline TBytes EvpDigest(const char* name, const TBytes& data) {
  LoadProviders();
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  EXPECT_NE(md, nullptr) << name;
  EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
  EVP_MD_free(md);
  out.resize(n);
  return out;
}

}  // namespace crypto_test
