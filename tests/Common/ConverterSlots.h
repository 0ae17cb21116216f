// Slots of the converter tests: a string-heap slot of the Ext forms, a blob slot and a variant
// slot, each releasing what it holds; and the bytes of test values.
#pragma once

#include <cstring>
#include <string>

#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"
#include "PlVarArrays.h"

// The bytes of a value as they lie in memory.
template <class T> std::string BytesOf(const T& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// The bytes 1, 2, ... `length`.
inline std::string Pattern(Integer length) {
  std::string bytes;
  for (Integer i = 0; i < length; ++i) bytes.push_back(static_cast<char>(i + 1));
  return bytes;
}

// A slot of an Ext form, with the heap its buffers come from.
struct TExtSlot {
  TExtSlot() = default;
  TExtSlot(const TExtSlot&) = delete;
  TExtSlot& operator=(const TExtSlot&) = delete;
  ~TExtSlot() { Heap.DisposeBuf(Buffer()); }

  Pointer Buffer() const { return Marshal::ReadIntPtr(Slot); }
  // A new buffer of exactly `count` requested bytes holding `bytes`; none for 0.
  void Store(const char* bytes, Integer count) {
    Pointer buf = Heap.NewBuf(count);
    if (buf) std::memcpy(buf, bytes, count);
    Heap.DisposeBuf(Buffer());
    Marshal::WriteIntPtr(Slot, buf);
  }
  std::string Bytes(Integer offset, Integer count) const {
    return std::string(static_cast<const char*>(Buffer()) + offset, count);
  }

  TStringHeap Heap;
  Byte Slot[8] = {};
};

// A slot holding one reference to a blob.
struct TBlobSlot {
  explicit TBlobSlot(bool isUnicode = false) : Blob(new TBlob(isUnicode)) { Marshal::WriteIntPtr(Slot, Blob); }
  TBlobSlot(const TBlobSlot&) = delete;
  TBlobSlot& operator=(const TBlobSlot&) = delete;
  ~TBlobSlot() { Blob->Release(); }

  void Set(const std::string& bytes) { Blob->SetAsBytes(TBytes(bytes.begin(), bytes.end())); }
  std::string Content() const {
    const TBytes bytes = Blob->GetAsBytes();
    return std::string(bytes.begin(), bytes.end());
  }

  TBlob* Blob;
  Byte Slot[8] = {};
};

// A slot holding one reference to a variant object.
struct TVariantSlot {
  TVariantSlot() { Marshal::WriteIntPtr(Slot, Object); }
  TVariantSlot(const TVariantSlot&) = delete;
  TVariantSlot& operator=(const TVariantSlot&) = delete;
  ~TVariantSlot() { Object->Release(); }

  // The bytes of the byte array the variant holds.
  std::string ArrayBytes() const {
    const Variant& value = Object->GetValue();
    const Integer count = VarArrayHighBound(value, 1) - VarArrayLowBound(value, 1) + 1;
    const std::string bytes(static_cast<const char*>(VarArrayLock(value)), count);
    VarArrayUnlock(value);
    return bytes;
  }

  TVariantObject* Object = new TVariantObject;
  Byte Slot[8] = {};
};
