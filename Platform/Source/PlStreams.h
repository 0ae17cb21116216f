// Streams of the platform layer.
//
// `TStream` is the abstract byte stream: Read and Write move up to `count` bytes at the current
// position and return how many they moved (0 at the end, never negative); ReadBuffer and
// WriteBuffer move exactly `count` bytes or raise EReadError/EWriteError. Positions and sizes are
// 64-bit. Descendants:
//   - TMemoryStream: a growable block of memory (Memory); TBytesStream keeps it in a TBytes.
//     Reading past the end gives fewer bytes; a position past the end is allowed, and a write
//     there zero-fills the gap.
//   - THandleStream over a POSIX file descriptor it does not own; TFileStream opens a file by
//     name and closes it when freed; TBufferedFileStream adds a read and write buffer.
#pragma once

#include <bit>
#include <type_traits>

#include "PlObject.h"

enum TSeekOrigin : Byte { soBeginning, soCurrent, soEnd };

// A POSIX file descriptor.
using THandle = Integer;

// File modes: one access mode, optionally or-ed with one share mode; fmCreate creates the file
// (an existing one is truncated) and opens it for reading and writing.
inline constexpr Word fmCreate = 0xFF00;
inline constexpr Word fmOpenRead = 0x0000;
inline constexpr Word fmOpenWrite = 0x0001;
inline constexpr Word fmOpenReadWrite = 0x0002;
inline constexpr Word fmShareCompat = 0x0000;
inline constexpr Word fmShareExclusive = 0x0010;
inline constexpr Word fmShareDenyWrite = 0x0020;
inline constexpr Word fmShareDenyRead = 0x0030;
inline constexpr Word fmShareDenyNone = 0x0040;

class TStream : public TObject {
  PL_CLASS(TStream, TObject)
public:
  virtual Integer Read(void* buffer, Integer count) = 0;
  virtual Integer Write(const void* buffer, Integer count) = 0;
  // Moves the position and returns the new one.
  virtual Int64 Seek(Int64 offset, TSeekOrigin origin) = 0;

  // Raise EReadError / EWriteError ("Stream read error" / "Stream write error") when fewer than
  // `count` bytes could be moved.
  void ReadBuffer(void* buffer, Int64 count);
  void WriteBuffer(const void* buffer, Int64 count);
  // Copies `count` bytes from the source's position, or the whole source from its start when
  // `count` is 0; returns the number of bytes copied. A source too short raises EReadError.
  Int64 CopyFrom(TStream* source, Int64 count);

  // Scalars in little-endian byte order, with Read and Write semantics: the bytes moved.
  template <class T> Integer ReadData(T& value) {
    static_assert(std::is_arithmetic_v<T> && std::endian::native == std::endian::little);
    return Read(&value, sizeof(T));
  }
  template <class T> Integer WriteData(T value) {
    static_assert(std::is_arithmetic_v<T> && std::endian::native == std::endian::little);
    return Write(&value, sizeof(T));
  }

  Int64 GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(Int64 position) { Seek(position, soBeginning); }
  virtual Int64 GetSize();
  // Does nothing here; streams that can change their size override it.
  virtual void SetSize(Int64 newSize);
};

// A stream over a block of memory that a descendant provides (SetPointer).
class TCustomMemoryStream : public TStream {
  PL_CLASS(TCustomMemoryStream, TStream)
public:
  Integer Read(void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  Int64 GetSize() override { return FSize; }
  // Writes the whole content at the destination's position.
  void SaveToStream(TStream* stream);
  void SaveToFile(const String& fileName);
  Pointer GetMemory() const { return FMemory; }

protected:
  void SetPointer(Pointer memory, Int64 size);
  Int64 FPosition = 0;

private:
  Pointer FMemory = nullptr;
  Int64 FSize = 0;
};

class TMemoryStream : public TCustomMemoryStream {
  PL_CLASS(TMemoryStream, TCustomMemoryStream)
public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  Integer Write(const void* buffer, Integer count) override;
  // Growing zero-fills the new bytes; shrinking moves a position beyond the end to the end.
  void SetSize(Int64 newSize) override;
  void Clear();
  // Replaces the content with the whole source, read from its start.
  void LoadFromStream(TStream* stream);
  void LoadFromFile(const String& fileName);

protected:
  Int64 GetCapacity() const { return FCapacity; }
  void SetCapacity(Int64 newCapacity);
  // Resizes the memory to at least newCapacity bytes (updating it to the size chosen) and
  // returns the block; the content up to the smaller of both sizes is kept. Raises EOutOfMemory.
  virtual Pointer Realloc(Int64& newCapacity);
  // The capacity to allocate for newCapacity bytes: rounded up, growing large blocks by a quarter.
  Int64 GrowCapacity(Int64 newCapacity);

private:
  Int64 FCapacity = 0;
};

// A memory stream whose block is a TBytes. GetBytes is that block: as long as the capacity,
// which may exceed the size; GetSize says how many bytes are content.
class TBytesStream : public TMemoryStream {
  PL_CLASS(TBytesStream, TMemoryStream)
public:
  explicit TBytesStream(TBytes bytes = {});
  ~TBytesStream() override;

  const TBytes& GetBytes() const { return FBytes; }

protected:
  Pointer Realloc(Int64& newCapacity) override;

private:
  TBytes FBytes;
};

// A stream over an open file descriptor, which it neither opens nor closes. Operating-system
// failures raise EReadError, EWriteError or EStreamError with the system's error text.
class THandleStream : public TStream {
  PL_CLASS(THandleStream, TStream)
public:
  explicit THandleStream(THandle handle) : FHandle(handle) {}

  Integer Read(void* buffer, Integer count) override;
  // Writes every byte (retrying short writes) or raises.
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  // Truncates or extends the file; a position beyond the new end moves to the end.
  void SetSize(Int64 newSize) override;
  THandle GetHandle() const { return FHandle; }

protected:
  THandle FHandle;
};

// A file opened by name (UTF-8 on the system side) and closed when the stream is freed.
//
// Share modes are advisory flock locks held while the stream is open; they bind only other
// streams that ask for a share mode. fmShareExclusive and fmShareDenyRead take an exclusive
// lock, fmShareDenyWrite a shared one (so several deny-write readers coexist and an exclusive
// opener is refused); fmShareCompat and fmShareDenyNone take none. A refused open raises
// EFOpenError (EFCreateError for fmCreate); fmCreate truncates only after the lock is held.
class TFileStream : public THandleStream {
  PL_CLASS(TFileStream, THandleStream)
public:
  // rights: the permission bits of a created file, less the process umask.
  TFileStream(const String& fileName, Word mode, Cardinal rights = 0666);
  ~TFileStream() override;

  const String& GetFileName() const { return FFileName; }

private:
  String FFileName;
};

// A file stream that reads and writes through a buffer of bufferSize bytes (at least 1). Seek
// only moves the position; reading after writing, changing the size and freeing the stream
// write the buffered bytes. The destructor cannot report a failed write: call FlushBuffer first
// to see it.
class TBufferedFileStream : public TFileStream {
  PL_CLASS(TBufferedFileStream, TFileStream)
public:
  TBufferedFileStream(const String& fileName, Word mode, Integer bufferSize = 32768);
  TBufferedFileStream(const String& fileName, Word mode, Cardinal rights, Integer bufferSize);
  ~TBufferedFileStream() override;

  Integer Read(void* buffer, Integer count) override;
  Integer Write(const void* buffer, Integer count) override;
  Int64 Seek(Int64 offset, TSeekOrigin origin) override;
  void SetSize(Int64 newSize) override;
  // Writes the buffered bytes to the file.
  void FlushBuffer();

private:
  static const String& CheckBufferSize(Integer bufferSize, const String& fileName);

  TBytes FBuffer;
  Int64 FBufferStart = 0;  // file offset of FBuffer[0]
  Integer FBufferCount = 0;  // bytes of FBuffer in use
  bool FModified = false;   // the bytes in use are waiting to be written
  Int64 FFilePosition = 0;  // the stream's position; the descriptor's is not used
};

// An object that saves itself to a stream and loads itself from one; callers find it with
// dynamic_cast<IStreamPersist*>.
class IStreamPersist {
public:
  virtual ~IStreamPersist() = default;
  virtual void LoadFromStream(TStream* stream) = 0;
  virtual void SaveToStream(TStream* stream) = 0;
};
