// Globally unique identifiers.
#pragma once

#include <cstddef>

#include "PlString.h"

struct TGUID {
  Cardinal D1;
  Word D2;
  Word D3;
  Byte D4[8];

  friend bool operator==(const TGUID&, const TGUID&) = default;
};

static_assert(sizeof(TGUID) == 16);

// Fills `count` bytes from the operating system's cryptographic random source (getrandom), in
// pieces, retrying when a signal interrupts. Returns 0, or the system's error number when the
// source fails (the buffer then holds no usable bytes); it never falls back to a weaker source.
Integer SystemRandomBytes(void* buffer, std::size_t count);

// A random (version 4) identifier from the system's random source. Returns 0 (S_OK), or the
// system's error number when no random bytes could be read (the GUID is then unchanged).
Integer CreateGUID(TGUID& guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case: D1, D2, D3, D4[0..1], D4[2..7].
String GUIDToString(const TGUID& guid);
// The text GUIDToString writes, hexadecimal digits in either case; any other text raises
// EConvertError "'<s>' is not a valid GUID value".
TGUID StringToGUID(const String& s);
