// The cipher base: key set-up, IV handling, ECB, CBC and CTR, the transform interface.
// GCM and GHASH are in NxSymmetricAlgorithmGCM.cpp.
#include "NxSymmetricAlgorithm.h"

#include <cstring>

#include "KyConsts.h"
#include "NxDECUtil.h"
#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlGuid.h"

namespace {

// Offset and Count inside a byte array of `size` bytes.
void CheckRange(std::size_t size, Integer offset, Integer count) {
  // Both numbers are widened before they are added, so two large values cannot overflow Integer
  // and slip under the size.
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > size)
    throw Exception(SInvalidInputArgs);
}

void FillRandom(TBytes& bytes) {
  if (bytes.empty()) return;
  if (const Integer error = SystemRandomBytes(bytes.data(), bytes.size()))
    throw Exception(Format(SRandomSourceFailed, {String(std::strerror(error))}));
}

}  // namespace

// With sizes 128 to 256 in steps of 64, 192 is legal and 160 is not, since 160 - 128 leaves 32. A
// step of 0 allows the minimum alone and must be handled before the division.
bool TKeySizes::IsLegal(Integer bitLength) const {
  if (bitLength < MinSize || bitLength > MaxSize) return false;
  if (SkipSize == 0) return bitLength == MinSize;
  return (bitLength - MinSize) % SkipSize == 0;
}

TSymmetricAlgorithm::TSymmetricAlgorithm(const TCipherContext& context)
    : FLegalKeySizes(context.MinKeyBits, context.MaxKeyBits, context.SkipKeyBits),
      FBlockSize(context.BlockSize),
      FIntSize(context.BlockSize / 4),
      FKeySize(context.MaxKeyBits / 8),
      FVector(context.BlockSize),
      FFeedback(context.BlockSize),
      FBuffer(context.BlockSize),
      FTag(context.BlockSize),
      FGHASH(context.BlockSize),
      FUser(static_cast<std::size_t>(context.UserSize) / 4) {}

TSymmetricAlgorithm::~TSymmetricAlgorithm() {
  // Named with its class because the derived part is already gone here. Protect leaves the
  // additional data and the received tag alone, so they are wiped separately.
  TSymmetricAlgorithm::Protect();
  SecureZero(FAAD);
  SecureZero(FReceivedTag);
}

void TSymmetricAlgorithm::GetContext(Integer& blockSize, Integer& userSize, TKeySizes& keySizes) const {
  FillContext({0, 0, 0, 0, 0}, blockSize, userSize, keySizes);
}

void TSymmetricAlgorithm::FillContext(const TCipherContext& context, Integer& blockSize, Integer& userSize,
                                      TKeySizes& keySizes) {
  blockSize = context.BlockSize;
  userSize = context.UserSize;
  keySizes.MinSize = context.MinKeyBits;
  keySizes.MaxSize = context.MaxKeyBits;
  keySizes.SkipSize = context.SkipKeyBits;
}

// The base has no cipher, so these do nothing. InternalCode passes the byte count of a partial
// tail as the last argument; the decoding loops pass 0 for a whole block.
void TSymmetricAlgorithm::Encode(Pointer, Integer, Integer) {}
void TSymmetricAlgorithm::Decode(Pointer, Integer, Integer) {}
void TSymmetricAlgorithm::Init(const TBytes&, const void*) {}

// Wipes everything derived from the key or the data and drops the initialized state, so
// CheckInitialized throws until a key is set again.
void TSymmetricAlgorithm::Protect() {
  FInitialized = false;
  for (TBytes* block : {&FVector, &FFeedback, &FBuffer, &FTag, &FGHASH}) SecureZero(*block);
  SecureZero(FUser.data(), FUser.size() * sizeof(UInt32));
  SecureZero(FGcmPreCalc, sizeof FGcmPreCalc);
  SecureZero(FGcmPowers, sizeof FGcmPowers);
  FGcmReady = false;
}

// Old key material is wiped before the new length is tested, so a refused key leaves the cipher
// uninitialized. The wipe covers FVector as well.
void TSymmetricAlgorithm::InitBegin(Integer keyLength) {
  FInitialized = false;
  Protect();
  if (!ValidKeySize(keyLength * 8))
    throw Exception(Format(SInvalidEncryptionKeyLength,
                           {ClassName(), FLegalKeySizes.MinSize / 8, FLegalKeySizes.MaxSize / 8}));
}

// Needs the key schedule in place, since without an IV the vector is made by encrypting the
// current contents of FVector. An IV that already is FVector is not copied onto itself.
void TSymmetricAlgorithm::InitEnd(const void* IV) {
  if (!IV) {
    EncodeOne(FVector.data());
  } else if (IV != FVector.data()) {
    std::memcpy(FVector.data(), IV, FVector.size());
  }
  FFeedback = FVector;
  FInitialized = true;
  // Protect has cleared FGcmReady, so GCM needs its set-up again for each new key.
  if (FMode == cmGCM) InitGCM();
}

void TSymmetricAlgorithm::SetKey(const TBytes& value) { SetKey(value.data(), static_cast<Integer>(value.size())); }

void TSymmetricAlgorithm::SetKey(const void* key, Integer length) {
  if (length < 0) throw Exception(SInvalidInputArgs);
  TBytes copy(static_cast<const Byte*>(key), static_cast<const Byte*>(key) + length);
  // GenerateKey makes keys of this length from now on; until a key is set it uses the longest
  // legal one.
  FKeySize = length;
  // The copy of the key is wiped on both ways out, also when Init refuses it.
  try {
    Init(copy, FVector.data());
  } catch (...) {
    SecureZero(copy);
    throw;
  }
  SecureZero(copy);
}

void TSymmetricAlgorithm::SetMode(TCipherMode value) {
  if (value == cmGCM && FMode != cmGCM) {
    if (FBlockSize != 16) throw Exception(SGCMBlockSize);
    // Without a key the set-up has to wait; InitEnd runs it once the mode is GCM and a key
    // arrives. FMode changes last, so a failure here leaves the old mode.
    if (FInitialized) InitGCM();
  }
  FMode = value;
}

void TSymmetricAlgorithm::SetIV(const TBytes& value) { SetIV(value, 0, static_cast<Integer>(value.size())); }

void TSymmetricAlgorithm::SetIV(const TBytes& Value, Integer Offset, Integer Count) {
  CheckRange(Value.size(), Offset, Count);
  SetIV(Value.data() + Offset, Count);
}

void TSymmetricAlgorithm::SetIV(const void* value, Integer count) {
  // A cipher with an output block of 1 may come without an IV, so an empty one is ignored here
  // instead of being refused.
  if (Get_OutputBlockSize() == 1 && count == 0) return;
  if (count <= 0 || count > FBlockSize) throw Exception(SInvalidIV);
  if (FMode != cmGCM) {
    std::memcpy(FVector.data(), value, static_cast<std::size_t>(count));
    // Chaining restarts from the new vector; CTR uses FVector itself as its counter.
    FFeedback = FVector;
    return;
  }
  if (count == 12) {
    std::memcpy(FVector.data(), value, 12);
    // A 12-byte IV is used as it is, followed by the 32-bit big-endian number 1, so bytes 12 to 15
    // become 00 00 00 01.
    PutIntBE(FVector.data(), 12, 1);
    return;
  }
  // J0 := GHASH(IV zero-padded to a block, then a block holding the IV's length in bits).
  CheckInitialized();
  if (!FGcmReady) InitGCM();
  Byte state[16] = {};
  GhashBlocks(state, static_cast<const Byte*>(value), static_cast<std::size_t>(count));
  Byte lengths[16] = {};
  // A 16-byte IV is 128 bits long, so the last byte of this block becomes 0x80 and the others stay
  // 0.
  PutInt64BE(lengths, 8, static_cast<UInt64>(count) * 8);
  GhashBlocks(state, lengths, 16);
  std::memcpy(FVector.data(), state, 16);
}

TBytes TSymmetricAlgorithm::GetTag() const {
  if (FMode != cmGCM) throw Exception(SGCMModeMustBeUsed);
  return FTag;
}

void TSymmetricAlgorithm::SetReceivedTag(const TBytes& Value, Integer Offset, Integer Count) {
  CheckRange(Value.size(), Offset, Count);
  FReceivedTag.assign(Value.begin() + Offset, Value.begin() + Offset + Count);
}

void TSymmetricAlgorithm::CheckInitialized() const {
  if (!FInitialized) throw Exception(Format(SCipherNotInitialized, {ClassName()}));
}

void TSymmetricAlgorithm::EncodeBuffer(const void* Source, void* Dest, Integer DataSize) {
  CheckInitialized();
  if (DataSize < 0) throw Exception(SInvalidInputArgs);
  // The data is encrypted in place at Dest, so it is moved there first; memmove allows the two
  // ranges to overlap.
  if (Source != Dest && DataSize > 0) std::memmove(Dest, Source, static_cast<std::size_t>(DataSize));
  InternalEncodeBuffer(static_cast<Byte*>(Dest), DataSize);
}

void TSymmetricAlgorithm::EncodeBuffer(const void* Source, Integer SrcOffset, Integer DataSize, void* Dest,
                                       Integer DstOffset) {
  EncodeBuffer(static_cast<const Byte*>(Source) + SrcOffset, static_cast<Byte*>(Dest) + DstOffset, DataSize);
}

void TSymmetricAlgorithm::DecodeBuffer(const void* Source, void* Dest, Integer DataSize) {
  CheckInitialized();
  if (DataSize < 0) throw Exception(SInvalidInputArgs);
  if (FMode == cmGCM) {
    // The tag is checked on the source before a byte of the destination changes.
    GcmDecode(static_cast<Byte*>(Dest), static_cast<std::size_t>(DataSize), static_cast<const Byte*>(Source));
    return;
  }
  if (Source != Dest && DataSize > 0) std::memmove(Dest, Source, static_cast<std::size_t>(DataSize));
  InternalDecodeBuffer(static_cast<Byte*>(Dest), DataSize, static_cast<const Byte*>(Dest));
}

void TSymmetricAlgorithm::DecodeBuffer(const void* Source, Integer SrcOffset, Integer DataSize, void* Dest,
                                       Integer DstOffset) {
  DecodeBuffer(static_cast<const Byte*>(Source) + SrcOffset, static_cast<Byte*>(Dest) + DstOffset, DataSize);
}

void TSymmetricAlgorithm::CodeBuffer(void* Buffer, Integer BufferSize) {
  EncodeBuffer(Buffer, Buffer, BufferSize);
  Done();
}

// Ends a message: the feedback goes back to the vector, so the next CBC buffer starts a new chain,
// and FBuffer keeps the last feedback. The CTR counter lives in FVector and is not wound back.
void TSymmetricAlgorithm::Done() {
  if (FFeedback != FVector) {
    FBuffer = FFeedback;
    FFeedback = FVector;
  }
}

// The key schedule stays, so the cipher remains initialized and can go on with a new IV.
void TSymmetricAlgorithm::ClearIV() {
  for (TBytes* block : {&FVector, &FFeedback, &FTag, &FGHASH}) SecureZero(*block);
}

// Returns this same object, not a new one. Encryptor and decryptor share FTransformBlockMethod, so
// the later of the two calls decides the direction for both. The cast picks the overload with
// offsets.
ICryptoTransform* TSymmetricAlgorithm::CreateEncryptor() {
  FTransformBlockMethod = static_cast<void (TSymmetricAlgorithm::*)(const void*, Integer, Integer, void*, Integer)>(
      &TSymmetricAlgorithm::EncodeBuffer);
  return this;
}

ICryptoTransform* TSymmetricAlgorithm::CreateDecryptor() {
  FTransformBlockMethod = static_cast<void (TSymmetricAlgorithm::*)(const void*, Integer, Integer, void*, Integer)>(
      &TSymmetricAlgorithm::DecodeBuffer);
  return this;
}

void TSymmetricAlgorithm::TransformBlock(TBytes& Data, Integer Offset, Integer Count) {
  CheckRange(Data.size(), Offset, Count);
  if (!FTransformBlockMethod) throw Exception(STransformNotSelected);
  (this->*FTransformBlockMethod)(Data.data(), Offset, Count, Data.data(), Offset);
}

Integer TSymmetricAlgorithm::TransformBlock(const TBytes& InputBuffer, Integer InputOffset, Integer InputCount,
                                            TBytes& OutputBuffer, Integer OutputOffset) {
  CheckRange(InputBuffer.size(), InputOffset, InputCount);
  CheckRange(OutputBuffer.size(), OutputOffset, InputCount);
  if (!FTransformBlockMethod) throw Exception(STransformNotSelected);
  (this->*FTransformBlockMethod)(InputBuffer.data(), InputOffset, InputCount, OutputBuffer.data(), OutputOffset);
  return InputCount;
}

// No padding is added or removed; the final block is treated like the others.
void TSymmetricAlgorithm::TransformFinalBlock(TBytes& InputBuffer, Integer InputOffset, Integer InputCount) {
  TransformBlock(InputBuffer, InputOffset, InputCount);
}

void TSymmetricAlgorithm::GenerateIV() {
  TBytes iv(static_cast<std::size_t>(FBlockSize));
  FillRandom(iv);
  // The IV is a full block long, so in GCM mode it takes the hashed path of SetIV and needs a key
  // first.
  SetIV(iv);
}

void TSymmetricAlgorithm::GenerateKey() {
  TBytes key(static_cast<std::size_t>(FKeySize));
  FillRandom(key);
  try {
    SetKey(key);
  } catch (...) {
    SecureZero(key);
    throw;
  }
  SecureZero(key);
}

void TSymmetricAlgorithm::InternalEncodeBuffer(Byte* data, Integer size) { InternalCode(data, size, true); }

void TSymmetricAlgorithm::InternalDecodeBuffer(Byte* data, Integer size, const Byte*) { InternalCode(data, size, false); }

// ECB, CBC and CTR in either direction, and GCM encryption (DecodeBuffer runs GCM decryption).
void TSymmetricAlgorithm::InternalCode(Byte* data, Integer size, bool encode) {
  const std::size_t bs = static_cast<std::size_t>(FBlockSize);
  // With 16-byte blocks, 40 bytes make 2 whole blocks and a rest of 8, and tail points at byte 32.
  const std::size_t length = static_cast<std::size_t>(size), whole = length / bs, rest = length % bs;
  Byte* tail = data + whole * bs;
  switch (FMode) {
    case cmECB:
      if (rest && Get_OutputBlockSize() != 1) throw Exception(Format(SECBPartialBlock, {size, FBlockSize}));
      if (encode) {
        EncodeECB(data, whole);
        if (rest) Encode(tail, 0, static_cast<Integer>(rest));
      } else {
        DecodeECB(data, whole);
        if (rest) Decode(tail, 0, static_cast<Integer>(rest));
      }
      break;
    case cmCBC:
      if (encode) {
        EncodeCBC(data, whole, FFeedback.data());
      } else {
        DecodeCBC(data, whole, FFeedback.data());
      }
      if (rest) {
        // Both directions: K := E(F); the tail is XORed with K's first bytes; F := F xor K.
        FBuffer = FFeedback;
        // Encryption serves both directions here because the tail is only XORed with the result.
        // The output keeps the input's length, and both sides end with the same feedback.
        EncodeOne(FBuffer.data());
        XORBuffers(tail, 0, FBuffer.data(), static_cast<Integer>(rest));
        XORBuffers(FFeedback.data(), 0, FBuffer.data(), FBlockSize);
      }
      break;
    case cmCTR:
      // Encrypting and decrypting are the same operation. The counter moves on in FVector, so a
      // later call continues the stream, but from a new block: after a call of 20 bytes the 12
      // unused key bytes of the second block are lost.
      CryptCounter(data, length, FVector.data(), false);
      break;
    case cmGCM:
      if (encode) GcmEncode(data, length);
      break;
  }
}

void TSymmetricAlgorithm::EncodeECB(Byte* data, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i) EncodeOne(data + i * static_cast<std::size_t>(FBlockSize));
}

void TSymmetricAlgorithm::DecodeECB(Byte* data, std::size_t blocks) {
  for (std::size_t i = 0; i < blocks; ++i) Decode(data + i * static_cast<std::size_t>(FBlockSize), 0, 0);
}

void TSymmetricAlgorithm::EncodeCBC(Byte* data, std::size_t blocks, Byte* feedback) {
  const std::size_t bs = static_cast<std::size_t>(FBlockSize);
  for (std::size_t i = 0; i < blocks; ++i, data += bs) {
    XORBuffers(data, 0, feedback, FBlockSize);
    EncodeOne(data);
    // The last cipher block stays in feedback, so a message may be passed in several calls of
    // whole blocks.
    std::memcpy(feedback, data, bs);
  }
}

void TSymmetricAlgorithm::DecodeCBC(Byte* data, std::size_t blocks, Byte* feedback) {
  const std::size_t bs = static_cast<std::size_t>(FBlockSize);
  Byte cipherText[32];
  for (std::size_t i = 0; i < blocks; ++i, data += bs) {
    // Decode overwrites the block in place, yet its cipher text is needed as feedback for the next
    // one. The buffer limits the block size to 32 bytes.
    std::memcpy(cipherText, data, bs);
    Decode(data, 0, 0);
    XORBuffers(data, 0, feedback, FBlockSize);
    std::memcpy(feedback, cipherText, bs);
  }
  SecureZero(cipherText, sizeof cipherText);
}

void TSymmetricAlgorithm::CryptCounter(Byte* data, std::size_t bytes, Byte* counter, bool low32) {
  const std::size_t bs = static_cast<std::size_t>(FBlockSize);
  Byte key[32];
  for (std::size_t done = 0; done < bytes; done += bs) {
    std::memcpy(key, counter, bs);
    EncodeOne(key);
    const std::size_t n = bytes - done < bs ? bytes - done : bs;
    XORBuffers(data + done, 0, key, static_cast<Integer>(n));
    if (low32) {
      // Only the last four bytes count, with no carry into those before them, as GCM requires.
      PutIntBE(counter, bs - 4, GetIntBE(counter, bs - 4) + 1);
    } else {
      // The whole block is one big-endian number: a byte that wraps to 0 carries into the one
      // before it, so an ending of 01 FF becomes 02 00.
      for (std::size_t k = bs; k-- > 0;)
        if (++counter[k] != 0) break;
    }
  }
  SecureZero(key, sizeof key);
}
