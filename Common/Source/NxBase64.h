// Base64 (RFC 4648, section 4: the standard alphabet with "=" padding, no line breaks).
//
// Encoding always pads. Decoding skips every byte outside the alphabet (line breaks, blanks,
// bytes of 0x80 and above) and ends at the first "="; bytes of an incomplete last group count.
#pragma once

#include "PlStreams.h"
#include "PlString.h"

class TBase64 {
public:
  static TBytes Encode(const TBytes& data);
  static TBytes Encode(const TBytes& data, Integer offset, Integer count);
  // Encodes from the input's position to its end. Raises "Invalid input arguments" for a nil
  // stream or the same stream on both sides.
  static void Encode(TStream* inStream, TStream* outStream);
  static TBytes Decode(const TBytes& data);
  static TBytes Decode(const TBytes& data, Integer offset, Integer count);
  // Decodes from the input's position to its end (or its first "="), then cuts the output
  // stream at its position.
  static void Decode(TStream* inStream, TStream* outStream);

  // Four characters for every three bytes; `outBuf` holds 4 × ⌈count ÷ 3⌉ bytes from `outOffset`.
  static void InternalEncode(const Byte* data, Integer offset, Integer count, Byte* outBuf, Integer outOffset,
                             Integer& outCount);
  // Decodes `inCount` bytes. `outCount` counts the bytes of complete four-character groups, or
  // every decoded byte when `isFinised` is set at the end (given set, or set by a "=");
  // `unReadCount` is the number of input bytes after the last complete group.
  static void InternalDecode(const Byte* inBuf, Integer inOffset, Integer inCount, Byte* outBuf, Integer outOffset,
                             Integer& outCount, Integer& unReadCount, bool& isFinised);
};
