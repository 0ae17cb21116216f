// HMAC (RFC 2104) over any digest of NxHash: THMAC owns its inner digest; the key's pads are
// 64 bytes, or 128 for digests longer than 32 bytes (SHA-384, SHA-512). Each pad is fed once,
// when the key is set, into a digest of its own, whose state every message then resumes from.
// The pads and those states are wiped when the object is freed.
#pragma once

#include "NxHashAlgorithm.h"

class TKeyedHashAlgorithm : public THashAlgorithm {
  PL_CLASS(TKeyedHashAlgorithm, THashAlgorithm)
public:
  ~TKeyedHashAlgorithm() override;

protected:
  TKeyedHashAlgorithm() = default;
  TBytes FKeyValue;
};

class THMAC : public TKeyedHashAlgorithm {
  PL_CLASS(THMAC, TKeyedHashAlgorithm)
public:
  // Raises "Invalid input arguments" without a digest class.
  THMAC(const THashAlgorithmClass& HashAlgorithmClass, const TBytes& rgbKey);
  ~THMAC() override;

  void Initialize() override;
  Integer GetHashSize() const override;
  Integer Get_HashSize() override { return GetHashSize(); }

protected:
  void HashCore(const void* Data, Integer Offset, Integer Count) override;
  TBytes HashFinal() override;

private:
  THashAlgorithm* FHashAlgorithm = nullptr;
  // The digest after the inner pad, and after the outer pad.
  THashAlgorithm* FInnerStart = nullptr;
  THashAlgorithm* FOuterStart = nullptr;
  bool FIsHashing = false;
  TBytes FPadded36, FPadded5C;
  Integer FBlockSize = 64;
};
