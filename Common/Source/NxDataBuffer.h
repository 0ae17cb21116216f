// A first-in, first-out byte buffer that grows in chunks of one fixed size.
//
// Writes append at the tail, reads take from the head. Buffered bytes never move: a full write
// chunk stays where it is and a new one is put in front, and a chunk is given back as soon as
// reading has passed its end. One thread at a time uses a buffer.
#pragma once

#include "PlLists.h"
#include "PlString.h"

class TDataBuffer : public TObject {
  PL_CLASS(TDataBuffer, TObject)
public:
  // chunkSize must be at least 1 (EArgumentOutOfRangeException otherwise).
  explicit TDataBuffer(Integer chunkSize);
  ~TDataBuffer() override;

  void Clear();
  // Appends `count` bytes of data from `offset`; nothing for a count <= 0. The caller passes
  // a range that lies inside `data`.
  void Write(const TBytes& data, Integer offset, Integer count);
  // Takes `count` bytes from the head into data at `offset`; nothing for a count <= 0. When
  // fewer are buffered, those are stored and consumed, then "There is not enough data to read"
  // is raised (a plain Exception); the buffer stays usable.
  void Read(TBytes& data, Integer offset, Integer count);
  // Distance from the head (0: the byte Read would return next) of the first byte equal to
  // searchByte at a distance of index or more; -1 when there is none. Consumes nothing. A
  // negative index raises EArgumentOutOfRangeException.
  Integer SearchFromIndex(Byte searchByte, Integer index) const;
  Integer GetDataLength() const;

private:
  void AddWriteChunk();
  void FreeChunks();

  TList FReceiveBuffer;  // the chunks, newest first: [0] is written, the last one is read
  Byte* FReadBuffer = nullptr;
  Byte* FWriteBuffer = nullptr;
  Integer FReadPos = 0;
  Integer FWritePos = 0;
  Integer FChunkSize;
};
