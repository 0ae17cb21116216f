/*
 * Queues bytes first in, first out, in chunks of one fixed size. New chunks go in at index 0 and
 * reading takes the last one, so a higher index means older data. Writing adds chunks and reading
 * frees them once used up; only the chunk at index 0 may be partly filled.
 */
#include "NxDataBuffer.h"

#include <algorithm>
#include <cstring>

#include "NxCLRClasses.h"
#include "PlExceptions.h"

TDataBuffer::TDataBuffer(Integer chunkSize) : FChunkSize(chunkSize) {
  if (chunkSize < 1) throw EArgumentOutOfRangeException(u"Chunk size must be at least 1");
  AddWriteChunk();
  FReadBuffer = FWriteBuffer;
}

TDataBuffer::~TDataBuffer() { FreeChunks(); }

// Leaves FWritePos alone, so the caller must set it to 0 for the new chunk.
void TDataBuffer::AddWriteChunk() {
  auto* chunk = static_cast<Byte*>(Marshal::AllocHGlobal(FChunkSize));
  try {
    // Until the list holds the chunk nothing else would free it, hence the handler.
    FReceiveBuffer.Insert(0, chunk);
  } catch (...) {
    Marshal::FreeHGlobal(chunk);
    throw;
  }
  FWriteBuffer = chunk;
}

void TDataBuffer::FreeChunks() {
  for (Integer i = FReceiveBuffer.GetCount() - 1; i >= 0; --i) Marshal::FreeHGlobal(FReceiveBuffer.Get(i));
  FReceiveBuffer.Clear();
  FReadBuffer = FWriteBuffer = nullptr;
}

void TDataBuffer::Clear() {
  FreeChunks();
  FReadPos = FWritePos = 0;
  AddWriteChunk();
  FReadBuffer = FWriteBuffer;
}

void TDataBuffer::Write(const TBytes& data, Integer offset, Integer count) {
  while (count > 0) {
    const Integer n = std::min(FChunkSize - FWritePos, count);
    std::memcpy(FWriteBuffer + FWritePos, data.data() + offset, static_cast<std::size_t>(n));
    FWritePos += n;
    // A full chunk is followed by a new one at once, so FWritePos stays below FChunkSize and the
    // next pass has room for at least one byte. With chunk size 4, writing 4 bytes leaves two
    // chunks.
    if (FWritePos >= FChunkSize) {
      AddWriteChunk();
      FWritePos = 0;
    }
    count -= n;
    offset += n;
  }
}

void TDataBuffer::Read(TBytes& data, Integer offset, Integer count) {
  while (count > 0) {
    // With a single chunk, reader and writer share it and the data ends at FWritePos; otherwise
    // the oldest chunk is full.
    const Integer end = FReceiveBuffer.GetCount() == 1 ? FWritePos : FChunkSize;
    const Integer n = std::min(end - FReadPos, count);
    // Bytes copied by earlier passes are already consumed when this raises.
    if (n < 1) throw Exception(u"There is not enough data to read");
    std::memcpy(data.data() + offset, FReadBuffer + FReadPos, static_cast<std::size_t>(n));
    FReadPos += n;
    offset += n;
    count -= n;
    if (FReadPos >= FChunkSize) {
      if (FReceiveBuffer.GetCount() < 2) throw Exception(u"There is not enough data to read");
      const Integer last = FReceiveBuffer.GetCount() - 1;
      Marshal::FreeHGlobal(FReceiveBuffer.Get(last));
      FReceiveBuffer.Delete(last);
      FReadBuffer = static_cast<Byte*>(FReceiveBuffer.Last());
      FReadPos = 0;
    }
  }
}

Integer TDataBuffer::SearchFromIndex(Byte searchByte, Integer index) const {
  if (index < 0) throw EArgumentOutOfRangeException(u"Search index must not be negative");
  const Integer last = FReceiveBuffer.GetCount() - 1;
  // Int64: index + FReadPos may exceed the 32-bit range for an index near its top.
  const Int64 position = static_cast<Int64>(index) + FReadPos;
  // With chunk size 4, FReadPos 3 and index 2, position is 5: skip one chunk and start at its
  // offset 1. A match there returns 4 + 1 - 3 = 2, again counted from the read position.
  const Int64 skip = position / FChunkSize;
  if (skip > last) return -1;
  Integer k = last - static_cast<Integer>(skip);
  Integer i = static_cast<Integer>(position - skip * FChunkSize);
  for (; k >= 0; --k, i = 0) {
    const auto* chunk = static_cast<const Byte*>(FReceiveBuffer.Get(k));
    const Integer end = k == 0 ? FWritePos : FChunkSize;
    for (; i < end; ++i) {
      if (chunk[i] == searchByte) return (last - k) * FChunkSize + i - FReadPos;
    }
  }
  return -1;
}

Integer TDataBuffer::GetDataLength() const {
  if (FReceiveBuffer.GetCount() == 0) return 0;
  // Three chunks of 4 with FWritePos 1 and FReadPos 2 hold 8 + 1 - 2 = 7 unread bytes.
  return (FReceiveBuffer.GetCount() - 1) * FChunkSize + FWritePos - FReadPos;
}
