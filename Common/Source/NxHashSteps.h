// Steps the digest units share; only NxHash*.cpp include this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "PlTypes.h"

// Feeds `count` bytes through a block buffer: bytes first complete a partly filled buffer, then
// whole blocks are transformed straight from the input (`transform(blocks, n)`), and the rest is
// kept in the buffer.
template <std::size_t Block, class Transform>
void FeedBlocks(Byte* buffer, Integer& bufferCount, const Byte* data, std::size_t count, Transform transform) {
  if (bufferCount > 0) {
    const std::size_t take = std::min(count, Block - static_cast<std::size_t>(bufferCount));
    std::memcpy(buffer + bufferCount, data, take);
    bufferCount += static_cast<Integer>(take);
    data += take;
    count -= take;
    if (static_cast<std::size_t>(bufferCount) < Block) return;
    transform(buffer, 1);
    bufferCount = 0;
  }
  if (const std::size_t whole = count / Block) {
    transform(data, whole);
    data += whole * Block;
    count -= whole * Block;
  }
  if (count) {
    std::memcpy(buffer, data, count);
    bufferCount = static_cast<Integer>(count);
  }
}

// SHA-256's round constants (FIPS 180-4), 16-byte aligned.
extern const UInt32 kSha256K[64];

// The SHA-1 and SHA-256 compression on the processor's SHA instructions (NxHashShaNi.cpp); call
// only when UseShaInstructions().
void ShaNiTransform1(UInt32* state, const Byte* blocks, std::size_t count);
void ShaNiTransform256(UInt32* state, const Byte* blocks, std::size_t count);
