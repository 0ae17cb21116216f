/*
 * Drives a digest through three hooks that a concrete class supplies: HashCore absorbs bytes,
 * HashFinal closes the message, Initialize sets up the next one. The TBytes overloads check their
 * range and pass a raw pointer on to the pointer overloads, which do no range check of their own.
 * One-shot calls run all three hooks, while the streaming calls leave Initialize to the caller.
 */
#include "NxHashAlgorithm.h"

#include <cstring>

#include "KyConsts.h"
#include "NxDECUtil.h"
#include "PlExceptions.h"

namespace {

void CheckRange(std::size_t size, Integer offset, Integer count) {
  // The sign tests come first because a negative value cast to size_t would turn huge. With size
  // 10, offset 8 and count 3 give 11 and throw, while offset 10 with count 0 passes.
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > size)
    throw Exception(SInvalidInputArgs);
}

}  // namespace

void THashAlgorithm::AssignState(const THashAlgorithm& source) {
  // Compares the exact class, so an override may downcast the source once this call has returned.
  if (&source.ClassType() != &ClassType()) throw Exception(SInvalidInputArgs);
  FState = source.FState;
}

TBytes THashAlgorithm::ComputeHash(const TBytes& Buffer) {
  return ComputeHash(Buffer.data(), static_cast<Integer>(Buffer.size()));
}

TBytes THashAlgorithm::ComputeHash(const TBytes& Buffer, Integer Offset, Integer Count) {
  CheckRange(Buffer.size(), Offset, Count);
  return ComputeHash(Buffer.data() + Offset, Count);
}

TBytes THashAlgorithm::ComputeHash(const void* Data, Integer Count) {
  HashCore(Data, 0, Count);
  FHashBlock = HashFinal();
  Initialize();
  return FHashBlock;
}

void THashAlgorithm::ComputeHash(const void* Data, Integer Count, Byte* Digest) {
  HashCore(Data, 0, Count);
  HashFinalTo(Digest);
  Initialize();
}

void THashAlgorithm::HashFinalTo(Byte* Digest) {
  TBytes digest = HashFinal();
  std::memcpy(Digest, digest.data(), digest.size());
  // The temporary holds a second copy of the digest, so it is wiped before it is released.
  SecureZero(digest);
}

void THashAlgorithm::TransformBlock(const TBytes& Data, Integer Offset, Integer Count) {
  CheckRange(Data.size(), Offset, Count);
  TransformBlock(Data.data() + Offset, Count);
}

void THashAlgorithm::TransformBlock(const void* Data, Integer Count) {
  FState = 1;
  HashCore(Data, 0, Count);
}

Integer THashAlgorithm::TransformBlock(const TBytes& InputBuffer, Integer InputOffset, Integer InputCount,
                                       TBytes& OutputBuffer, Integer OutputOffset) {
  CheckRange(InputBuffer.size(), InputOffset, InputCount);
  // With the same buffer and offset, the input check has already covered the output range.
  if (&OutputBuffer != &InputBuffer || OutputOffset != InputOffset) CheckRange(OutputBuffer.size(), OutputOffset, InputCount);
  TransformBlock(InputBuffer.data() + InputOffset, InputCount);
  // Input and output may overlap within one buffer, hence memmove. The bytes are hashed before the
  // copy can overwrite them.
  if ((&OutputBuffer != &InputBuffer || OutputOffset != InputOffset) && InputCount > 0)
    std::memmove(OutputBuffer.data() + OutputOffset, InputBuffer.data() + InputOffset,
                 static_cast<std::size_t>(InputCount));
  return InputCount;
}

void THashAlgorithm::TransformFinalBlock(const TBytes& InputBuffer, Integer InputOffset, Integer InputCount) {
  CheckRange(InputBuffer.size(), InputOffset, InputCount);
  TransformFinalBlock(InputBuffer.data() + InputOffset, InputCount);
}

void THashAlgorithm::TransformFinalBlock(const TBytes& InputBuffer, Integer InputCount) {
  TransformFinalBlock(InputBuffer, 0, InputCount);
}

void THashAlgorithm::TransformFinalBlock(const void* Data, Integer Count) {
  HashCore(Data, 0, Count);
  FHashBlock = HashFinal();
  FState = 0;
}
