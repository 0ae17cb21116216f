/*
 * Implements streams over memory, over byte arrays and over POSIX file descriptors. The base class
 * builds exact-length reads, writes and copies from the Read, Write and Seek of the concrete
 * stream. Memory streams keep pointer, size, capacity and position apart, and pass each change of
 * capacity through Realloc, which the byte-array stream replaces. The buffered file stream tracks
 * its own position and uses positioned reads and writes, so its one buffer holds either bytes read
 * ahead or bytes waiting to be written. System failures become exceptions with the system's text,
 * and interrupted reads, writes, truncations and opens are retried.
 */
#include "PlStreams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "PlExceptions.h"

namespace {

constexpr const char16_t* kReadError = u"Stream read error";
constexpr const char16_t* kWriteError = u"Stream write error";
constexpr const char16_t* kSeekError = u"Stream seek error";
constexpr const char16_t* kSizeError = u"Stream size error";
constexpr const char16_t* kMemoryStreamError = u"Out of memory while expanding memory stream";
constexpr const char16_t* kArgumentOutOfRange = u"Argument out of range";
constexpr const char16_t* kFileLocked = u"The file is in use by another process or stream";

constexpr Integer kMaxInteger = std::numeric_limits<Integer>::max();
constexpr Int64 kMaxInt64 = std::numeric_limits<Int64>::max();
constexpr Int64 kMemoryDelta = 0x2000;  // memory streams allocate in steps of 8 KB
constexpr Int64 kCopyBufferSize = 0x10000;

// Clears the half-open range from..to, so `to` must not be below `from`.
void ZeroFill(Pointer memory, Int64 from, Int64 to) {
  std::memset(static_cast<Byte*>(memory) + from, 0, static_cast<std::size_t>(to - from));
}

// "<what>. <system error text>", the form of every operating-system failure of a stream.
template <class E> [[noreturn]] void RaiseSystemError(const char16_t* what, int error) {
  throw E(String(what) + u". " + SysErrorMessage(error));
}

// base + offset, refusing results outside the 64-bit range.
Int64 OffsetPosition(Int64 base, Int64 offset) {
  Int64 result;
  if (__builtin_add_overflow(base, offset, &result)) RaiseSystemError<EStreamError>(kSeekError, EOVERFLOW);
  return result;
}

void CheckOrigin(TSeekOrigin origin) { PL_ASSERT_MSG(origin <= soEnd, "Invalid seek origin"); }

int Whence(TSeekOrigin origin) {
  CheckOrigin(origin);
  return origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
}

Int64 SeekHandle(THandle handle, Int64 offset, int whence) {
  const off_t result = ::lseek(handle, offset, whence);
  if (result < 0) RaiseSystemError<EStreamError>(kSeekError, errno);
  return result;
}

void TruncateHandle(THandle handle, Int64 newSize) {
  while (::ftruncate(handle, newSize) != 0) {
    if (errno != EINTR) RaiseSystemError<EStreamError>(kSizeError, errno);
  }
}

// With a position it uses pread, which leaves the descriptor's own position alone. The result may
// be less than count, and 0 means the end of the file.
Integer ReadHandle(THandle handle, Pointer buffer, Integer count, const Int64* position) {
  for (;;) {
    const ssize_t n = position ? ::pread(handle, buffer, count, *position) : ::read(handle, buffer, count);
    if (n >= 0) return static_cast<Integer>(n);
    if (errno != EINTR) RaiseSystemError<EReadError>(kReadError, errno);
  }
}

// Writes all count bytes, at *position when given, else at the descriptor's position.
void WriteHandle(THandle handle, const void* buffer, Integer count, const Int64* position) {
  auto* p = static_cast<const Byte*>(buffer);
  Int64 at = position ? *position : 0;
  while (count > 0) {
    // The system may accept only part of the bytes, so the loop goes on with the rest and moves
    // both the pointer and the position.
    const ssize_t n = position ? ::pwrite(handle, p, count, at) : ::write(handle, p, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError<EWriteError>(kWriteError, errno);
    }
    // No progress without an error code would otherwise repeat forever.
    if (n == 0) RaiseSystemError<EWriteError>(kWriteError, EIO);
    p += n;
    at += n;
    count -= static_cast<Integer>(n);
  }
}

// Opens the file of a TFileStream; on failure closes what it opened and raises.
THandle OpenFile(const String& fileName, Word mode, Cardinal rights) {
  // All bits of fmCreate must be present, not just some of them.
  const bool create = (mode & fmCreate) == fmCreate;
  const auto fail = [&](int error) -> THandle {
    // EWOULDBLOCK is what the non-blocking flock below reports when another holder has a
    // conflicting lock.
    const String text = error == EWOULDBLOCK ? String(kFileLocked) : SysErrorMessage(error);
    if (create) throw EFCreateError(u"Cannot create file \"" + fileName + u"\". " + text);
    throw EFOpenError(u"Cannot open file \"" + fileName + u"\". " + text);
  };

  const std::string path = fileName.ToUtf8();
  // A NUL would silently cut the name short and open another file.
  if (path.find('\0') != std::string::npos) return fail(EINVAL);
  const Word share = mode & 0x00F0;
  if (share > fmShareDenyNone) return fail(EINVAL);
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT;  // truncated below, once the lock is held
  } else {
    switch (mode & 0x0003) {
      case fmOpenRead:
        flags |= O_RDONLY;
        break;
      case fmOpenWrite:
        flags |= O_WRONLY;
        break;
      case fmOpenReadWrite:
        flags |= O_RDWR;
        break;
      default:
        return fail(EINVAL);
    }
  }

  THandle fd;
  do {
    // The rights matter only when the call creates the file, and the process's umask still reduces
    // them.
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(rights));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(errno);
  // The error code arrives by value, so close cannot overwrite it through errno before it is
  // reported.
  const auto closeAndFail = [&](int error) {
    ::close(fd);
    return fail(error);
  };

  struct stat info;
  if (::fstat(fd, &info) != 0) return closeAndFail(errno);
  // Opening a directory read-only succeeds on POSIX systems, so it has to be refused here.
  if (S_ISDIR(info.st_mode)) return closeAndFail(EISDIR);
  // Denying writers takes a shared lock, so several such readers can coexist; exclusive use and
  // denying readers take an exclusive one. Other share modes take none. These locks are advisory:
  // they hold back only openers that ask for a lock too. They belong to the open file, so two
  // streams of one process can also conflict.
  const int lock = share == fmShareDenyWrite                                ? LOCK_SH
                   : share == fmShareExclusive || share == fmShareDenyRead ? LOCK_EX
                                                                            : 0;
  if (lock && ::flock(fd, lock | LOCK_NB) != 0) return closeAndFail(errno);
  // Emptying the file only now means that a create refused by the lock leaves the existing content
  // untouched.
  if (create && ::ftruncate(fd, 0) != 0) return closeAndFail(errno);
  return fd;
}

}  // namespace

// TStream

void TStream::ReadBuffer(void* buffer, Int64 count) {
  if (count < 0) throw EReadError(kReadError);
  auto* p = static_cast<Byte*>(buffer);
  while (count > 0) {
    // Read takes an Integer count and may return less than asked, so large or partial transfers
    // need several turns. If the data runs out, the bytes already read stay in the buffer and the
    // position has moved.
    const Integer n = Read(p, static_cast<Integer>(std::min<Int64>(count, kMaxInteger)));
    if (n <= 0) throw EReadError(kReadError);
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, Int64 count) {
  if (count < 0) throw EWriteError(kWriteError);
  auto* p = static_cast<const Byte*>(buffer);
  while (count > 0) {
    const Integer n = Write(p, static_cast<Integer>(std::min<Int64>(count, kMaxInteger)));
    if (n <= 0) throw EWriteError(kWriteError);
    p += n;
    count -= n;
  }
}

Int64 TStream::CopyFrom(TStream* source, Int64 count) {
  if (count < 0) throw EArgumentOutOfRangeException(kArgumentOutOfRange);
  // A count of 0 means the whole source from its start; any other count copies from the source's
  // current position. An empty source then gives an empty buffer and no turn of the loop.
  if (count == 0) {
    source->SetPosition(0);
    count = source->GetSize();
  }
  std::vector<Byte> buffer(static_cast<std::size_t>(std::min(count, kCopyBufferSize)));
  for (Int64 rest = count; rest > 0;) {
    // Copying 150,000 bytes takes blocks of 65,536, 65,536 and 18,928.
    const Integer n = static_cast<Integer>(std::min<Int64>(rest, static_cast<Int64>(buffer.size())));
    source->ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    rest -= n;
  }
  return count;
}

// Measures by seeking to the end and back, so it works for a stream that can seek and restores the
// position afterwards.
Int64 TStream::GetSize() {
  const Int64 position = Seek(0, soCurrent);
  const Int64 size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

// Resizing does nothing unless a derived stream overrides it.
void TStream::SetSize(Int64) {}

// TCustomMemoryStream

Integer TCustomMemoryStream::Read(void* buffer, Integer count) {
  // Seek may leave the position negative or past the end; both read as no data.
  if (FPosition < 0 || count <= 0 || FPosition >= FSize) return 0;
  const Integer n = static_cast<Integer>(std::min<Int64>(count, FSize - FPosition));
  std::memcpy(buffer, static_cast<const Byte*>(FMemory) + FPosition, static_cast<std::size_t>(n));
  FPosition += n;
  return n;
}

Int64 TCustomMemoryStream::Seek(Int64 offset, TSeekOrigin origin) {
  CheckOrigin(origin);
  const Int64 base = origin == soCurrent ? FPosition : origin == soEnd ? FSize : 0;
  // The result is not limited to the content. Write later fills a gap past the end with zeros and
  // returns 0 for a negative position.
  FPosition = OffsetPosition(base, offset);
  return FPosition;
}

// Writes the whole content whatever FPosition is, and leaves FPosition alone.
void TCustomMemoryStream::SaveToStream(TStream* stream) { stream->WriteBuffer(FMemory, FSize); }

void TCustomMemoryStream::SaveToFile(const String& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(&file);
}

// Only records the block and its size; allocating and releasing are left to Realloc.
void TCustomMemoryStream::SetPointer(Pointer memory, Int64 size) {
  FMemory = memory;
  FSize = size;
}

// TMemoryStream

TMemoryStream::~TMemoryStream() { Clear(); }

// With size 4, position 10 and count 3, the new end is 13: bytes 4 to 9 are cleared, then 10 to 12
// written. GetMemory is called again after SetCapacity because the block may have moved.
Integer TMemoryStream::Write(const void* buffer, Integer count) {
  Int64 end;
  if (FPosition < 0 || count <= 0 || __builtin_add_overflow(FPosition, static_cast<Int64>(count), &end)) return 0;
  const Int64 size = GetSize();
  if (end > size) {
    if (end > FCapacity) SetCapacity(end);
    // Bytes between the old end and the position may hold earlier content.
    if (FPosition > size) ZeroFill(GetMemory(), size, FPosition);
    SetPointer(GetMemory(), end);
  }
  std::memcpy(static_cast<Byte*>(GetMemory()) + FPosition, buffer, static_cast<std::size_t>(count));
  FPosition = end;
  return count;
}

void TMemoryStream::SetSize(Int64 newSize) {
  if (newSize < 0) throw EArgumentOutOfRangeException(kArgumentOutOfRange);
  const Int64 oldSize = GetSize();
  // Comes first because it can raise, and then size and content are still as before. Growing
  // clears the added bytes, since the allocation does not.
  SetCapacity(newSize);
  if (newSize > oldSize) ZeroFill(GetMemory(), oldSize, newSize);
  SetPointer(GetMemory(), newSize);
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  const Int64 count = stream->GetSize();
  // Replaces the old content. FPosition is not reset, only pulled back if it lies past the new
  // end.
  SetSize(count);
  if (count != 0) stream->ReadBuffer(GetMemory(), count);
}

void TMemoryStream::LoadFromFile(const String& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}

void TMemoryStream::SetCapacity(Int64 newCapacity) {
  PL_ASSERT(newCapacity >= 0);
  // Realloc takes the capacity by reference and may round it up, so FCapacity must be set after
  // the call to match what was allocated. Shrinking below the size also cuts the size.
  Pointer memory = Realloc(newCapacity);
  FCapacity = newCapacity;
  SetPointer(memory, std::min(GetSize(), newCapacity));
}

// Raises before any field is changed. As a failed std::realloc keeps the old block, the stream
// then still describes valid memory.
Pointer TMemoryStream::Realloc(Int64& newCapacity) {
  newCapacity = GrowCapacity(newCapacity);
  if (newCapacity == FCapacity) return GetMemory();
  if (newCapacity == 0) {
    std::free(GetMemory());
    return nullptr;
  }
  Pointer memory = std::realloc(GetMemory(), static_cast<std::size_t>(newCapacity));
  if (!memory) throw EOutOfMemory(kMemoryStreamError);
  return memory;
}

Int64 TMemoryStream::GrowCapacity(Int64 newCapacity) {
  // An exact request for the current size (a stream adopting its content) is not rounded.
  if (newCapacity <= 0 || newCapacity == GetSize()) return newCapacity;
  // Above 64 KB, small steps grow by at least a quarter, so that many short writes do not each
  // reallocate. With a capacity of 81,920, a request for 81,921 becomes 102,400 and is then
  // rounded to 106,496.
  if (newCapacity > 64 * 1024 && newCapacity > FCapacity && newCapacity < FCapacity + FCapacity / 4) {
    newCapacity = FCapacity + FCapacity / 4;
  }
  if (newCapacity > kMaxInt64 - kMemoryDelta) throw EOutOfMemory(kMemoryStreamError);
  // Rounds up to a multiple of kMemoryDelta, which must be a power of two for the mask to work:
  // 8,193 becomes 16,384. The check above keeps the addition from overflowing.
  return (newCapacity + kMemoryDelta - 1) & ~(kMemoryDelta - 1);
}

// TBytesStream

TBytesStream::TBytesStream(TBytes bytes) : FBytes(std::move(bytes)) {
  // The size must be set before the capacity: GrowCapacity sees a request equal to the size and
  // leaves it unrounded, so the adopted array keeps its length.
  SetPointer(FBytes.data(), static_cast<Int64>(FBytes.size()));
  SetCapacity(static_cast<Int64>(FBytes.size()));
}

// Must clear while FBytes still exists. That leaves a null pointer and capacity 0, so the base
// destructor finds nothing to pass to std::free.
TBytesStream::~TBytesStream() { Clear(); }

// FBytes is as long as the capacity, not the content, so after growth GetSize tells how many of
// its bytes count.
Pointer TBytesStream::Realloc(Int64& newCapacity) {
  newCapacity = GrowCapacity(newCapacity);
  try {
    FBytes.resize(static_cast<std::size_t>(newCapacity));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory(kMemoryStreamError);
  } catch (const std::length_error&) {
    throw EOutOfMemory(kMemoryStreamError);
  }
  return newCapacity == 0 ? nullptr : FBytes.data();
}

// THandleStream

Integer THandleStream::Read(void* buffer, Integer count) {
  return count <= 0 ? 0 : ReadHandle(FHandle, buffer, count, nullptr);
}

Integer THandleStream::Write(const void* buffer, Integer count) {
  if (count <= 0) return 0;
  WriteHandle(FHandle, buffer, count, nullptr);
  return count;
}

Int64 THandleStream::Seek(Int64 offset, TSeekOrigin origin) { return SeekHandle(FHandle, offset, Whence(origin)); }

void THandleStream::SetSize(Int64 newSize) {
  const Int64 position = SeekHandle(FHandle, 0, SEEK_CUR);
  TruncateHandle(FHandle, newSize);
  // Truncating does not move the descriptor, so a position past the new end is brought back to it.
  if (position > newSize) SeekHandle(FHandle, newSize, SEEK_SET);
}

// TFileStream

TFileStream::TFileStream(const String& fileName, Word mode, Cardinal rights)
    : THandleStream(OpenFile(fileName, mode, rights)), FFileName(fileName) {}

// Closing the descriptor also gives up the lock that OpenFile may have taken.
TFileStream::~TFileStream() { ::close(FHandle); }

// TBufferedFileStream

TBufferedFileStream::TBufferedFileStream(const String& fileName, Word mode, Integer bufferSize)
    : TBufferedFileStream(fileName, mode, 0666, bufferSize) {}

// The size check runs while the base class's arguments are evaluated, before the file is opened. A
// bad buffer size therefore raises without creating or emptying a file.
TBufferedFileStream::TBufferedFileStream(const String& fileName, Word mode, Cardinal rights, Integer bufferSize)
    : TFileStream(CheckBufferSize(bufferSize, fileName), mode, rights), FBuffer(static_cast<std::size_t>(bufferSize)) {}

// Flushes here because the base destructor closes the descriptor next.
TBufferedFileStream::~TBufferedFileStream() {
  try {
    FlushBuffer();
  } catch (const Exception&) {
    // Nothing can report it here; FlushBuffer is the way to see it.
  }
}

const String& TBufferedFileStream::CheckBufferSize(Integer bufferSize, const String& fileName) {
  if (bufferSize < 1) throw EArgumentOutOfRangeException(kArgumentOutOfRange);
  return fileName;
}

Integer TBufferedFileStream::Read(void* buffer, Integer count) {
  if (count <= 0) return 0;
  // Puts waiting bytes into the file first, so the reads below see them and the buffer is free to
  // be refilled.
  FlushBuffer();
  auto* out = static_cast<Byte*>(buffer);
  const auto bufferSize = static_cast<Integer>(FBuffer.size());
  Integer done = 0;
  while (done < count) {
    const Int64 bufferEnd = FBufferStart + FBufferCount;
    Integer n;
    // Each turn copies from the buffer, reads straight into the caller's memory when at least a
    // bufferful is wanted, or refills the buffer and tries again. With an 8-byte buffer holding 3
    // usable bytes, a request for 6 copies 3, refills and copies 3 more; a request for 20 copies 3
    // and reads 17 directly.
    if (FFilePosition >= FBufferStart && FFilePosition < bufferEnd) {
      n = static_cast<Integer>(std::min<Int64>(count - done, bufferEnd - FFilePosition));
      std::memcpy(out + done, FBuffer.data() + (FFilePosition - FBufferStart), static_cast<std::size_t>(n));
    } else if (count - done >= bufferSize) {
      n = ReadHandle(FHandle, out + done, count - done, &FFilePosition);
    } else {
      FBufferStart = FFilePosition;
      FBufferCount = ReadHandle(FHandle, FBuffer.data(), bufferSize, &FFilePosition);
      if (FBufferCount == 0) break;
      continue;
    }
    if (n == 0) break;
    done += n;
    FFilePosition += n;
  }
  return done;
}

Integer TBufferedFileStream::Write(const void* buffer, Integer count) {
  if (count <= 0) return 0;
  Int64 end;
  if (__builtin_add_overflow(FFilePosition, static_cast<Int64>(count), &end)) {
    RaiseSystemError<EWriteError>(kWriteError, EFBIG);
  }
  // Buffered bytes are kept only while the writes continue them.
  if (FModified && FFilePosition != FBufferStart + FBufferCount) FlushBuffer();
  // Bytes read ahead are dropped here, so a later Read cannot return what this write has replaced.
  if (!FModified) {
    FBufferStart = FFilePosition;
    FBufferCount = 0;
  }
  const auto bufferSize = static_cast<Integer>(FBuffer.size());
  if (count >= bufferSize) {
    // Earlier bytes must reach the file before the large block that bypasses the buffer, which
    // keeps the writes in order.
    FlushBuffer();
    WriteHandle(FHandle, buffer, count, &FFilePosition);
    FFilePosition = end;
    return count;
  }
  auto* in = static_cast<const Byte*>(buffer);
  for (Integer done = 0; done < count;) {
    const Integer n = std::min(count - done, bufferSize - FBufferCount);
    std::memcpy(FBuffer.data() + FBufferCount, in + done, static_cast<std::size_t>(n));
    FBufferCount += n;
    FModified = true;
    done += n;
    FFilePosition += n;
    // With 8 bytes of buffer, 5 of them waiting from offset 100, a write of 6 adds 3, flushes 100
    // to 107 and buffers the last 3 from 108.
    if (FBufferCount == bufferSize) {
      FlushBuffer();
      FBufferStart = FFilePosition;
    }
  }
  return count;
}

Int64 TBufferedFileStream::Seek(Int64 offset, TSeekOrigin origin) {
  CheckOrigin(origin);
  Int64 base = 0;
  if (origin == soCurrent) {
    base = FFilePosition;
  } else if (origin == soEnd) {
    base = SeekHandle(FHandle, 0, SEEK_END);
    // Waiting bytes can reach beyond the file's present end: a file of 100 bytes with 20 waiting
    // from offset 95 ends at 115.
    if (FModified) base = std::max(base, FBufferStart + FBufferCount);
  }
  const Int64 position = OffsetPosition(base, offset);
  // Tested before the assignment, so a refused seek leaves the position as it was.
  if (position < 0) RaiseSystemError<EStreamError>(kSeekError, EINVAL);
  FFilePosition = position;
  return position;
}

void TBufferedFileStream::SetSize(Int64 newSize) {
  FlushBuffer();
  // FlushBuffer returns early when nothing is waiting, so bytes read ahead must be dropped here,
  // or they could be read back after being cut off. Flushing before the truncation keeps old
  // writes from extending the file again.
  FBufferCount = 0;
  TruncateHandle(FHandle, newSize);
  if (FFilePosition > newSize) FFilePosition = newSize;
}

void TBufferedFileStream::FlushBuffer() {
  if (!FModified) return;
  WriteHandle(FHandle, FBuffer.data(), FBufferCount, &FBufferStart);
  // Cleared only after the write has succeeded, so after a failure the bytes are still held and a
  // later flush tries them again.
  FModified = false;
  FBufferCount = 0;
}
