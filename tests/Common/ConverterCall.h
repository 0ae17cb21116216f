// One converter call for the converter tests: a source buffer, and a destination filled with
// kUntouched so that a test sees exactly which bytes the converter wrote.
#pragma once

#include <cstring>
#include <string>

#include "NxDataTypeMap.h"

inline constexpr Byte kUntouched = 0xAA;

struct TConverterCall {
  TConvertInfo Info;
  Byte Source[sizeof(TBcd)] = {};  // room for the largest source kind
  Byte Dest[64];

  TConverterCall(Integer destLen, Integer destScale, bool ignore) {
    std::memset(Dest, kUntouched, sizeof(Dest));
    Info.Source = Source;
    Info.Dest = Dest;
    Info.DestLen = destLen;
    Info.DestScale = destScale;
    Info.IgnoreConvertErrors = ignore;
  }
  TConverterCall(const TConverterCall&) = delete;
  TConverterCall& operator=(const TConverterCall&) = delete;

  bool Untouched(std::size_t size) const {
    for (std::size_t i = 0; i < size; ++i)
      if (Dest[i] != kUntouched) return false;
    return true;
  }
  UInt64 Low(std::size_t size) const {
    UInt64 value = 0;
    std::memcpy(&value, Dest, size);
    return value;
  }
  std::string Text(std::size_t count) const { return std::string(Dest, Dest + count); }
  // The first `size` bytes hold the low bytes of `expected` (or, when nothing was to be written,
  // are untouched), and the byte behind them is untouched.
  bool Holds(std::size_t size, bool written, UInt64 expected) const {
    const UInt64 mask = size >= 8 ? ~UInt64{0} : (UInt64{1} << (size * 8)) - 1;
    return (written ? Low(size) == (expected & mask) : Untouched(size)) && Dest[size] == kUntouched;
  }
};
