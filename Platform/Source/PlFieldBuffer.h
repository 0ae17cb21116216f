// The zeroed buffer a field's value passes through between a field and its dataset: on the
// stack when it is small. An empty one is passed as no buffer, so that a read only answers
// whether the value is null.
#pragma once

#include <cstring>

#include "PlFields.h"

class TFieldBuffer {
public:
  explicit TFieldBuffer(std::size_t size) : FSize(size) {
    if (size > sizeof FLocal) {
      UseHeap();
    } else {
      std::memset(FLocal, 0, size);
    }
  }
  TFieldBuffer(const TFieldBuffer&) = delete;
  TFieldBuffer& operator=(const TFieldBuffer&) = delete;

  Byte* Data() { return FData; }
  Byte* Target() { return FSize == 0 ? nullptr : FData; }
  std::size_t Size() const { return FSize; }

private:
  // Out of line: the small buffer's path stays short.
  [[gnu::noinline]] void UseHeap() {
    FHeap.resize(FSize);
    FData = FHeap.data();
  }

  std::size_t FSize;
  Byte* FData = FLocal;
  Byte FLocal[256];
  TValueBuffer FHeap;
};
