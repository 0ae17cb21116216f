// Slots of the converter tests: a string-heap slot of the Ext forms and a blob slot, each
// releasing what it holds.
#pragma once

#include <cstring>
#include <string>

#include "NxCLRClasses.h"
#include "NxDataTypeMap.h"

// A slot of an Ext form, with the heap its buffers come from.
struct TExtSlot {
  TExtSlot() = default;
  TExtSlot(const TExtSlot&) = delete;
  TExtSlot& operator=(const TExtSlot&) = delete;
  ~TExtSlot() { Heap.DisposeBuf(Buffer()); }

  Pointer Buffer() const { return Marshal::ReadIntPtr(Slot); }
  // A new buffer of exactly `count` requested bytes holding `bytes`.
  void Store(const char* bytes, Integer count) {
    Pointer buf = Heap.NewBuf(count);
    std::memcpy(buf, bytes, count);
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
