/*
 * Computes a keyed digest by running one working digest twice per message, first from a saved
 * state that has absorbed the inner pad, then from the one that has absorbed the outer pad.
 * HashCore loads the inner state when a message starts, and HashFinal switches to the outer one to
 * digest the inner result. FIsHashing links these calls: while it is set, further data continues
 * the current message.
 */
#include "NxHMAC.h"

#include "KyConsts.h"
#include "NxDECUtil.h"
#include "PlExceptions.h"

TKeyedHashAlgorithm::~TKeyedHashAlgorithm() { SecureZero(FKeyValue); }

THMAC::THMAC(const THashAlgorithmClass& HashAlgorithmClass, const TBytes& rgbKey) {
  if (!HashAlgorithmClass) throw Exception(SInvalidInputArgs);
  FHashAlgorithm = HashAlgorithmClass.Create();
  FBlockSize = FHashAlgorithm->GetHashSize() > 32 ? 128 : 64;
  // A 20-byte key is kept and gets 44 zeros from the resize for a 64-byte block; only a key longer
  // than the block is digested first.
  FKeyValue = rgbKey.size() > static_cast<std::size_t>(FBlockSize) ? FHashAlgorithm->ComputeHash(rgbKey) : rgbKey;
  FKeyValue.resize(static_cast<std::size_t>(FBlockSize), 0);
  FPadded36.resize(FKeyValue.size());
  FPadded5C.resize(FKeyValue.size());
  for (std::size_t i = 0; i < FKeyValue.size(); ++i) {
    FPadded36[i] = static_cast<Byte>(FKeyValue[i] ^ 0x36);
    FPadded5C[i] = static_cast<Byte>(FKeyValue[i] ^ 0x5C);
  }
  FInnerStart = HashAlgorithmClass.Create();
  FOuterStart = HashAlgorithmClass.Create();
  FInnerStart->TransformBlock(FPadded36.data(), static_cast<Integer>(FPadded36.size()));
  FOuterStart->TransformBlock(FPadded5C.data(), static_cast<Integer>(FPadded5C.size()));
  THMAC::Initialize();
}

THMAC::~THMAC() {
  SecureZero(FPadded36);
  SecureZero(FPadded5C);
  delete FHashAlgorithm;
  delete FInnerStart;
  delete FOuterStart;
}

Integer THMAC::GetHashSize() const { return FHashAlgorithm->GetHashSize(); }

void THMAC::Initialize() {
  FHashAlgorithm->Initialize();
  FIsHashing = false;
}

void THMAC::HashCore(const void* Data, Integer Offset, Integer Count) {
  if (!FIsHashing) {
    FHashAlgorithm->AssignState(*FInnerStart);  // the inner pad fed
    FIsHashing = true;
  }
  if (Count > 0) FHashAlgorithm->TransformBlock(static_cast<const Byte*>(Data) + Offset, Count);
}

TBytes THMAC::HashFinal() {
  // A message without data still needs the inner state loaded.
  if (!FIsHashing) HashCore(nullptr, 0, 0);
  FHashAlgorithm->TransformFinalBlock(nullptr, 0);
  TBytes inner = FHashAlgorithm->GetHash();
  FHashAlgorithm->AssignState(*FOuterStart);  // the outer pad fed
  FHashAlgorithm->TransformFinalBlock(inner.data(), static_cast<Integer>(inner.size()));
  SecureZero(inner);
  FIsHashing = false;
  return FHashAlgorithm->GetHash();
}
