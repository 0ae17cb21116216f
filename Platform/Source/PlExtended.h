// The framework's extended floating-point type.
//
// On x86-64 `Extended` is the x87 80-bit format: ten significant bytes (64-bit mantissa, sign
// and 15-bit exponent) held in a 16-byte slot. Elsewhere it is a 64-bit double, as the framework
// has it on arm64. Stored values are read and written through ReadExtended/WriteExtended, which
// copy bytes and never cast the buffer.
#pragma once

#include <cfloat>
#include <cstring>

#include "PlTypes.h"

#if defined(__x86_64__) || defined(__i386__)
using Extended = long double;
#define PL_EXTENDED_IS_LONG_DOUBLE 1
static_assert(LDBL_MANT_DIG == 64, "Extended must be the x87 80-bit format");
// Bytes of an Extended that carry the value; the rest of its slot is padding.
inline constexpr std::size_t ExtendedValueSize = 10;
#else
using Extended = double;
#define PL_EXTENDED_IS_LONG_DOUBLE 0
inline constexpr std::size_t ExtendedValueSize = 8;
#endif

// Size of the slot that holds an Extended in records and buffers.
inline constexpr std::size_t ExtendedSize = sizeof(Extended);

// Reads the Extended stored at `buffer`; the padding bytes of the slot are ignored.
inline Extended ReadExtended(const void* buffer) {
  Extended value = 0;
  std::memcpy(&value, buffer, ExtendedValueSize);
  return value;
}

// Writes the whole slot at `buffer`: the value, then zero padding.
inline void WriteExtended(void* buffer, Extended value) {
  Byte slot[ExtendedSize] = {};
  std::memcpy(slot, &value, ExtendedValueSize);
  std::memcpy(buffer, slot, ExtendedSize);
}
