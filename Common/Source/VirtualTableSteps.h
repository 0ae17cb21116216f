// Steps the source files of the virtual table share; nothing outside the unit includes this.
#pragma once

#include <algorithm>
#include <cstring>

#include "KyConsts.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "VirtualTable.h"

namespace virtual_table {

// The field type that marks an auto-increment field of this unit in the persistent-field section.
inline constexpr Word AutoIncMarker = 555;
// The version the writer writes and the newest layout the reader knows.
inline constexpr SmallInt CurrentVersion = 4;

// The storage layout: the store's data type, length and scale of a field of the type, size,
// precision and scale source; false for a type the table cannot store. A large integer is kept
// in 64 bits whatever its precision, a short integer in the store's 8-bit slot.
bool StorageOf(TFieldType fieldType, Integer size, Integer precision, Integer scaleSource, Word& dataType,
               Word& length, Word& scale);

// The field types whose definitions take a precision from a file (the decimal types among them).
bool TakesPrecision(TFieldType type);

// The bytes of a value of a fixed-size storage type in the binary format (its record slot), 0
// for texts, variable bytes, blobs and variants.
Integer FixedValueSize(Word dataType, Word length);

// A slot of fixed bytes or a GUID copied from a file: its length word is kept to what the slot
// holds (a GUID's text ends with a zero).
void ClampSlotLength(Byte* slot, Word dataType, Integer size);

// Raises EReadError naming the damage.
[[noreturn]] void Damaged(const String& what);

// Reads a stream in blocks of its own, so that the many small values of a table cost no call of
// the stream each. Finish leaves the stream just after what was read.
class TBlockReader {
public:
  explicit TBlockReader(TStream* stream) : FStream(stream), FStart(stream->GetPosition()) {
    const Int64 size = stream->GetSize();
    FRemaining = size > FStart ? size - FStart : 0;
  }
  ~TBlockReader() { Finish(); }
  TBlockReader(const TBlockReader&) = delete;
  TBlockReader& operator=(const TBlockReader&) = delete;

  // Bytes left in the stream after the read position.
  Int64 Remaining() const { return FRemaining + Int64(FEnd - FPos); }
  bool AtEnd() { return FPos == FEnd && !Fill(); }
  // Exactly `count` bytes, or EReadError.
  void Read(void* dest, std::size_t count) {
    if (count <= FEnd - FPos) {
      std::memcpy(dest, FBuffer.data() + FPos, count);
      FPos += count;
      return;
    }
    ReadSlow(static_cast<Byte*>(dest), count);
  }
  template <class T> T Get() {
    T value;
    Read(&value, sizeof value);
    return value;
  }
  // A view of `count` bytes, valid until the next read; nullptr for 0.
  const Byte* View(std::size_t count);
  // Puts the stream's position after the bytes consumed.
  void Finish();

private:
  bool Fill();
  void ReadSlow(Byte* dest, std::size_t count);

  TStream* FStream;
  Int64 FStart;
  Int64 FConsumed = 0;  // bytes handed out, before FBuffer's current block
  Int64 FRemaining;     // bytes of the stream not loaded yet
  TBytes FBuffer;
  std::size_t FPos = 0, FEnd = 0;
  TBytes FLarge;  // the bytes of a view longer than the buffer
  bool FFinished = false;
};

// Writes to a stream in blocks of its own; Flush hands them over.
class TBlockWriter {
public:
  explicit TBlockWriter(TStream* stream) : FStream(stream), FBuffer(kBlock) {}
  TBlockWriter(const TBlockWriter&) = delete;
  TBlockWriter& operator=(const TBlockWriter&) = delete;

  void Write(const void* source, std::size_t count) {
    if (FUsed + count > kBlock) {
      Flush();
      if (count > kBlock) {
        FStream->WriteBuffer(source, Int64(count));
        return;
      }
    }
    std::memcpy(FBuffer.data() + FUsed, source, count);
    FUsed += count;
  }
  template <class T> void Put(T value) { Write(&value, sizeof value); }
  void Flush() {
    if (FUsed == 0) return;
    FStream->WriteBuffer(FBuffer.data(), Int64(FUsed));
    FUsed = 0;
  }

private:
  static constexpr std::size_t kBlock = 65536;
  TStream* FStream;
  TBytes FBuffer;
  std::size_t FUsed = 0;
};

// The percentage of `done` out of `total`, rounded to the nearest integer, halves to even.
Integer ProgressPercent(Int64 done, Int64 total);

}  // namespace virtual_table
