// The pool key: comparison, property ids, text form, and the keyed digest of the password.
#include <cstring>
#include <random>

#include "NxConnectionPool.h"
#include "PlFormat.h"
#include "PlStrUtils.h"

namespace {

// SipHash-2-4 of `data` under a 128-bit key.
UInt64 SipHash24(const std::array<UInt64, 2>& key, const Byte* data, size_t length) {
  UInt64 v0 = key[0] ^ 0x736f6d6570736575ULL, v1 = key[1] ^ 0x646f72616e646f6dULL;
  UInt64 v2 = key[0] ^ 0x6c7967656e657261ULL, v3 = key[1] ^ 0x7465646279746573ULL;
  auto rotl = [](UInt64 x, int b) { return (x << b) | (x >> (64 - b)); };
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  auto word = [&](UInt64 m) {
    v3 ^= m;
    round();
    round();
    v0 ^= m;
  };
  const size_t whole = length - length % 8;
  for (size_t i = 0; i < whole; i += 8) {
    UInt64 m = 0;
    for (int b = 0; b < 8; ++b) m |= UInt64(data[i + b]) << (8 * b);
    word(m);
  }
  UInt64 last = UInt64(length & 0xFF) << 56;
  for (size_t b = 0; whole + b < length; ++b) last |= UInt64(data[whole + b]) << (8 * b);
  word(last);
  v2 ^= 0xFF;
  for (int i = 0; i < 4; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Two independent random keys, drawn once per process.
const std::array<std::array<UInt64, 2>, 2>& DigestKeys() {
  static const std::array<std::array<UInt64, 2>, 2> keys = [] {
    std::random_device source;
    std::array<std::array<UInt64, 2>, 2> k{};
    for (auto& pair : k)
      for (UInt64& half : pair) half = (UInt64(source()) << 32) | source();
    return k;
  }();
  return keys;
}

// 128 bits: two keyed 64-bit digests of the UTF-16 code units, low byte first.
std::array<UInt64, 2> PasswordDigest(const String& password) {
  std::vector<Byte> bytes;
  bytes.reserve(password.size() * 2);
  for (char16_t c : password) {
    bytes.push_back(static_cast<Byte>(c & 0xFF));
    bytes.push_back(static_cast<Byte>(c >> 8));
  }
  const auto& keys = DigestKeys();
  return {SipHash24(keys[0], bytes.data(), bytes.size()), SipHash24(keys[1], bytes.data(), bytes.size())};
}

// Absent on both sides, or present on both and equal by the options' own comparison.
template <class T> bool SameOptions(const T* a, const T* b) { return a ? a->Equals(b) : !b; }

}  // namespace

std::array<UInt64, 2> TNxConnectionParameters::SecretDigest(const String& secret) {
  return secret.empty() ? std::array<UInt64, 2>{} : PasswordDigest(secret);
}

TNxConnectionParameters::~TNxConnectionParameters() {
  delete FSslOptions;
  delete FHttpOptions;
  delete FProxyOptions;
}

void TNxConnectionParameters::SetPassword(const String& value) {
  FPassword = value;
  FPasswordDigest = SecretDigest(value);
}

void TNxConnectionParameters::CreateSecureOptions() {
  if (!FSslOptions) FSslOptions = new TSSLOptions;
  if (!FProxyOptions) FProxyOptions = new TProxyOptions;
  if (!FHttpOptions) {
    FHttpOptions = new THttpOptions;
    FHttpOptions->SetProxyOptions(FProxyOptions);
  }
}

void TNxConnectionParameters::AssignTo(TPersistent* dest) {
  auto* d = dynamic_cast<TNxConnectionParameters*>(dest);
  if (!d) return TPersistent::AssignTo(dest);
  d->PoolId = PoolId;
  d->MinPoolSize = MinPoolSize;
  d->MaxPoolSize = MaxPoolSize;
  d->Username = Username;
  d->FPassword = FPassword;
  d->FPasswordDigest = FPasswordDigest;
  d->Server = Server;
  d->ConnectionLifeTime = ConnectionLifeTime;
  d->Validate = Validate;
  d->IOHandler = IOHandler;
  d->OnError = OnError;
  if (d->FSslOptions && FSslOptions) d->FSslOptions->Assign(FSslOptions);
  if (d->FHttpOptions && FHttpOptions) d->FHttpOptions->Assign(FHttpOptions);
  if (d->FProxyOptions && FProxyOptions) d->FProxyOptions->Assign(FProxyOptions);
}

bool TNxConnectionParameters::Equals(TNxConnectionParameters* other) {
  if (!other) return false;
  // Whether tunnelling is on and where a SOCKS proxy resolves names change the channel as
  // much as the settings the option objects compare.
  const bool sameChannel =
      (!FHttpOptions || !other->FHttpOptions || FHttpOptions->Enabled == other->FHttpOptions->Enabled) &&
      (!FProxyOptions || !other->FProxyOptions || FProxyOptions->ResolveDNS == other->FProxyOptions->ResolveDNS);
  const bool samePassword =
      ((FPasswordDigest[0] ^ other->FPasswordDigest[0]) | (FPasswordDigest[1] ^ other->FPasswordDigest[1])) == 0;
  return PoolId == other->PoolId && MinPoolSize == other->MinPoolSize && MaxPoolSize == other->MaxPoolSize &&
         ConnectionLifeTime == other->ConnectionLifeTime && SameText(Username, other->Username) &&
         SameText(Server, other->Server) && samePassword && Validate == other->Validate &&
         IOHandler == other->IOHandler && SameOptions(FSslOptions, other->FSslOptions) &&
         SameOptions(FHttpOptions, other->FHttpOptions) && SameOptions(FProxyOptions, other->FProxyOptions) &&
         sameChannel;
}

// Every TLS setting is part of the key, piUseSSL and the certificate switches included, so
// that a pooled connection keeps the policy it was asked with.
bool TNxConnectionParameters::SetProp(Integer prop, const Variant& value) {
  if (!SetSecureOptionProp(FSslOptions, FHttpOptions, FProxyOptions, prop, value)) return NX_UNKNOWN_PROP(prop);
  return true;
}

String TNxConnectionParameters::ConnectParamsToString() {
  return Format(u"Username=%s\rServer=%s\r", {Username, Server});
}

String TNxConnectionParameters::PoolParamsToString() {
  return Format(u"PoolId=%d\rMinPoolSize=%d\rMaxPoolSize=%d\rConnectionLifeTime=%d\rValidate=",
                {PoolId, MinPoolSize, MaxPoolSize, ConnectionLifeTime}) +
         (Validate ? u"True" : u"False");
}
