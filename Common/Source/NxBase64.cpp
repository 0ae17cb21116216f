/*
 * Converts bytes to Base64 text and back, for whole buffers and for streams. The buffer calls size
 * their result first and hand the work to InternalEncode or InternalDecode; the stream calls run
 * the same two routines chunk by chunk over buffers of their own. Encoded chunks can simply be
 * written one after another because the chunk size is a multiple of three. Decoding has no such
 * luck, as skipped bytes can split a group anywhere, so it carries the characters of a split group
 * into the next chunk.
 */
#include "NxBase64.h"

#include <algorithm>
#include <array>
#include <vector>

#include "KyConsts.h"
#include "PlExceptions.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr Byte kPad = '=';
// A multiple of 3, so that only the last chunk of a stream is padded.
constexpr Integer kChunkSize = 65535;

// Inverts kAlphabet at compile time: 'A' gives 0, '/' gives 63, and a byte outside the alphabet
// keeps -1. The count stops at 64, so the closing zero of the string gets no entry.
constexpr std::array<signed char, 256> MakeDecodeTable() {
  std::array<signed char, 256> table{};
  for (auto& value : table) value = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<Byte>(kAlphabet[i])] = static_cast<signed char>(i);
  return table;
}
constexpr auto kDecodeTable = MakeDecodeTable();

// One stream for both sides is refused because reading and writing would move the same position.
void CheckStreams(TStream* inStream, TStream* outStream) {
  if (!inStream || !outStream || inStream == outStream) throw Exception(SInvalidInputArgs);
}

// Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, and 0 bytes give 0.
Integer EncodedLength(Integer count) { return (count + 2) / 3 * 4; }
}  // namespace

void TBase64::InternalEncode(const Byte* data, Integer offset, Integer count, Byte* outBuf, Integer outOffset,
                             Integer& outCount) {
  const Byte* in = data + offset;
  Byte* out = outBuf + outOffset;
  Integer i = 0;
  for (; i + 3 <= count; i += 3) {
    const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  // One byte left over gives two characters and two pads, two bytes give three characters and one
  // pad. The bits that are missing count as zero.
  if (const Integer rest = count - i; rest > 0) {
    const unsigned v = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    *out++ = kAlphabet[(v >> 18) & 63];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : kPad;
    *out++ = kPad;
  }
  outCount = static_cast<Integer>(out - (outBuf + outOffset));
}

void TBase64::InternalDecode(const Byte* inBuf, Integer inOffset, Integer inCount, Byte* outBuf, Integer outOffset,
                             Integer& outCount, Integer& unReadCount, bool& isFinised) {
  unsigned accumulator = 0;
  int bits = 0;
  Integer out = outOffset;
  int groupChars = 0;
  Integer groupEnd = inOffset;  // input after the last complete group
  Integer groupOut = out;       // output of the complete groups
  const Integer end = inOffset + inCount;
  for (Integer i = inOffset; i < end; ++i) {
    const Byte b = inBuf[i];
    if (b == kPad) {
      isFinised = true;
      break;
    }
    const int value = kDecodeTable[b];
    if (value < 0) continue;
    accumulator = (accumulator << 6) | static_cast<unsigned>(value);
    bits += 6;
    // A group yields its bytes when 12, 10 and 8 bits are waiting. Bits already written stay in
    // the accumulator, but the cast to Byte drops them.
    if (bits >= 8) {
      bits -= 8;
      outBuf[out++] = static_cast<Byte>(accumulator >> bits);
    }
    if (++groupChars == 4) {
      groupChars = 0;
      groupEnd = i + 1;
      groupOut = out;
    }
  }
  // Bytes of a split group already lie in outBuf past groupOut. They are left out of the count,
  // and the caller passes their characters in again.
  outCount = (isFinised ? out : groupOut) - outOffset;
  unReadCount = end - groupEnd;
}

TBytes TBase64::Encode(const TBytes& data) { return Encode(data, 0, static_cast<Integer>(data.size())); }

TBytes TBase64::Encode(const TBytes& data, Integer offset, Integer count) {
  TBytes result(static_cast<std::size_t>(EncodedLength(count)));
  Integer written = 0;
  InternalEncode(data.data(), offset, count, result.data(), 0, written);
  return result;
}

void TBase64::Encode(TStream* inStream, TStream* outStream) {
  CheckStreams(inStream, outStream);
  std::vector<Byte> in(kChunkSize);
  std::vector<Byte> out(static_cast<std::size_t>(EncodedLength(kChunkSize)));
  for (;;) {
    const Integer n = inStream->Read(in.data(), kChunkSize);
    if (n <= 0) break;
    Integer written = 0;
    InternalEncode(in.data(), 0, n, out.data(), 0, written);
    outStream->WriteBuffer(out.data(), written);
    // A short read is taken as the end: its output may carry padding, so no further chunk may
    // follow it.
    if (n < kChunkSize) break;
  }
}

TBytes TBase64::Decode(const TBytes& data) { return Decode(data, 0, static_cast<Integer>(data.size())); }

TBytes TBase64::Decode(const TBytes& data, Integer offset, Integer count) {
  TBytes result(static_cast<std::size_t>(count) * 3 / 4);
  Integer decoded = 0, unread = 0;
  bool finished = true;  // every decoded byte counts, also of an incomplete last group
  InternalDecode(data.data(), offset, count, result.data(), 0, decoded, unread, finished);
  result.resize(static_cast<std::size_t>(decoded));
  return result;
}

void TBase64::Decode(TStream* inStream, TStream* outStream) {
  CheckStreams(inStream, outStream);
  // The characters of an incomplete last group are carried into the next chunk. Only they are
  // kept (not the skipped bytes among them), so a chunk of nothing but skipped bytes still moves on.
  constexpr Integer kCarryMax = 3;
  std::vector<Byte> in(kCarryMax + kChunkSize);
  std::vector<Byte> out((kCarryMax + kChunkSize) * 3 / 4 + 1);
  Integer carried = 0;
  for (;;) {
    const Int64 remaining = inStream->GetSize() - inStream->GetPosition();
    // Input of exactly one chunk is not yet last. The next turn then reads nothing and either
    // stops or flushes the carried characters.
    const bool last = remaining < kChunkSize;
    const Integer n = remaining <= 0 ? 0 : inStream->Read(in.data() + carried, last ? static_cast<Integer>(remaining) : kChunkSize);
    if (n <= 0 && carried == 0) break;
    const Integer total = carried + std::max(n, 0);
    Integer decoded = 0, unread = 0;
    bool finished = last || n <= 0;
    InternalDecode(in.data(), 0, total, out.data(), 0, decoded, unread, finished);
    outStream->WriteBuffer(out.data(), decoded);
    if (finished) break;
    carried = 0;
    // Compacts in place, which works because the write index cannot overtake the read index.
    for (Integer i = total - unread; i < total; ++i) {
      if (kDecodeTable[in[i]] >= 0) in[carried++] = in[i];
    }
  }
  outStream->SetSize(outStream->GetPosition());
}
