// The buffered web handler: the read buffer, lines, write coalescing and the reference count.
#include <algorithm>
#include <cstring>

#include "NxCLRClasses.h"
#include "NxVio.h"
#include "PlExceptions.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStreams.h"

namespace {
constexpr Integer kLineEndBytes = 2;
// Reads of more than this go straight into the caller's buffer.
constexpr Integer kSmallRead = 2047;
constexpr Byte kCR = 13;
constexpr Byte kLF = 10;
}  // namespace

TNxWebHandler::TNxWebHandler() : FTmpBuffer(ReadBufferStep), FReadBuffer(ReadBufferStep) {}

// Drops one reference; the caller that takes the count from 1 to 0 deletes the object. When the
// exchange fails, it reloads `count`, so the check for a count below 1 runs again on the fresh
// value.
void TNxWebHandler::Release() {
  Integer count = FRefCount.load();
  for (;;) {
    if (count < 1) {
      const std::string text = (String(ClassName()) + u".Free RefCount = " + IntToStr(count)).ToUtf8();
      AssertionFailed(text.c_str(), __FILE__, __LINE__);
    }
    if (FRefCount.compare_exchange_weak(count, count - 1)) break;
  }
  if (count == 1) delete this;
}

// ---- Reading ----

void TNxWebHandler::Compact() {
  // The unread bytes are those from FReadStart up to FReadEnd. An empty buffer is rewound at no
  // cost; otherwise bytes move only once at least ReadBufferStep of them have been consumed, so
  // that small reads do not each cause a move.
  if (FReadStart == FReadEnd) {
    FReadStart = 0;
    FReadEnd = 0;
  } else if (FReadStart > ReadBufferStep - 1) {
    std::memmove(FReadBuffer.data(), FReadBuffer.data() + FReadStart, static_cast<std::size_t>(FReadEnd - FReadStart));
    FReadEnd -= FReadStart;
    FReadStart = 0;
  }
}

Integer TNxWebHandler::CopyData(Byte* buffer, Integer offset, Integer count) {
  if (count < 1) return 0;
  const Integer n = std::min(FReadEnd - FReadStart, count);
  if (n <= 0) return 0;
  // A null buffer skips the bytes: they count as read but are copied nowhere.
  if (buffer) std::memcpy(buffer + offset, FReadBuffer.data() + FReadStart, static_cast<std::size_t>(n));
  FReadStart += n;
  Compact();
  return n;
}

Integer TNxWebHandler::CopyData(TStream* stream, Integer count) {
  if (count < 1) return 0;
  PL_ASSERT(stream != nullptr);
  const Integer n = std::min(FReadEnd - FReadStart, count);
  if (n <= 0) return 0;
  stream->WriteBuffer(FReadBuffer.data() + FReadStart, n);
  FReadStart += n;
  Compact();
  return n;
}

// Looks only at what is buffered; the timeout is not used and nothing is waited for.
bool TNxWebHandler::WaitForData(Integer) { return FReadEnd > FReadStart; }

// Returns the number of unread bytes, which may be less than needCount, as at most one ReadNoWait
// is made. A negative timeout goes to that read without asking WaitForData.
Integer TNxWebHandler::CheckForDataOnSource(Integer needCount, Integer timeoutMSec) {
  if (FReadEnd - FReadStart < needCount && (timeoutMSec < 0 || WaitForData(timeoutMSec))) {
    if (FReadEnd + needCount > ReadBufferSize()) FReadBuffer.resize(FReadBuffer.size() + ReadBufferStep);
    const Integer n = ReadNoWait(FReadBuffer.data(), FReadEnd, ReadBufferSize() - FReadEnd);
    if (n > 0) FReadEnd += n;
  }
  return FReadEnd - FReadStart;
}

// Serves buffered bytes first and then makes at most one ReadNoWait, so the result can be smaller
// than `count`.
Integer TNxWebHandler::Read(Byte* buffer, Integer offset, Integer count) {
  Integer total = CopyData(buffer, offset, count);
  count -= total;
  if (count <= 0) return total;
  // If bytes were still buffered here, a direct read would deliver later data ahead of them.
  if (FReadEnd != FReadStart) throw Exception(u"ReadNoWait internal error");
  // With 300 bytes buffered and 5000 asked for, 300 are copied and the other 4700, being more than
  // 2047, are read straight to offset + 300.
  if (buffer && count > kSmallRead) {
    const Integer n = ReadNoWait(buffer, offset + total, count);
    return n > 0 ? total + n : total;
  }
  const Integer n = ReadNoWait(FReadBuffer.data(), 0, ReadBufferSize());
  if (n < 1) return total;
  FReadStart = 0;
  FReadEnd = n;
  return total + CopyData(buffer, offset + total, count);
}

Integer TNxWebHandler::Read(TStream* stream, Integer count) {
  Integer total = CopyData(stream, count);
  count -= total;
  if (count <= 0) return total;
  if (FReadEnd != FReadStart) throw Exception(u"ReadNoWait internal error");
  // A stream offers no memory to read into, so the data passes through the read buffer whatever
  // the count.
  const Integer n = ReadNoWait(FReadBuffer.data(), 0, ReadBufferSize());
  if (n < 1) return total;
  FReadStart = 0;
  FReadEnd = n;
  return total + CopyData(stream, count);
}

String TNxWebHandler::ReadLine(TScCancellationToken* cancellationToken) { return ReadLine(nullptr, cancellationToken); }

String TNxWebHandler::ReadLine(Encoding* encoding, TScCancellationToken* cancellationToken) {
  if (!IsValid()) return String();
  // Invariant: the bytes from FReadStart to `scan` hold no CR LF pair, and `last` is the byte
  // before `scan` inside the line (0 at its start).
  Integer scan = FReadStart;
  // `last` outlives a refill, so a CR that ends one read and an LF that starts the next still end
  // the line. An LF without a CR before it is part of the line.
  Byte last = 0;
  Integer lineEnd = -1;  // the position of the CR
  for (;;) {
    for (; scan < FReadEnd; ++scan) {
      const Byte current = FReadBuffer[static_cast<std::size_t>(scan)];
      if (current == kLF && last == kCR) {
        lineEnd = scan - 1;
        break;
      }
      last = current;
    }
    if (lineEnd >= 0) break;
    if (FReadEnd > MaxLineBuffer) throw Exception(u"Read string is too large to process");
    // Makes room first, so that ReadNoWait is not asked for zero bytes.
    if (FReadEnd == ReadBufferSize()) FReadBuffer.resize(FReadBuffer.size() + ReadBufferStep);
    const Integer n = ReadNoWait(FReadBuffer.data(), FReadEnd, ReadBufferSize() - FReadEnd);
    if (n < 1) RaiseLastError();
    FReadEnd += n;
    if (cancellationToken) cancellationToken->ThrowIfCancellationRequested();
  }
  const Encoding* decoder = encoding ? encoding : Encoding::Default();
  const String line = decoder->GetString(FReadBuffer, FReadStart, lineEnd - FReadStart);
  // The line is decoded before this point because Compact may move or rewind the bytes it was
  // taken from.
  FReadStart = lineEnd + kLineEndBytes;
  Compact();
  return line;
}

// ---- Writing ----

Integer TNxWebHandler::Write(const Byte* buffer, Integer offset, Integer count) {
  if (!FIsWriteBuffering) return DirectWrite(buffer, offset, count);
  // Only an empty buffer lets a large block pass it by; with bytes waiting, the block would
  // overtake them.
  if (FWritePos > 0 || count < WriteBufferSize) {
    // With room for 10 bytes and 25 to write, 10 fill the buffer and it is sent. The other 15
    // start the next buffer if that is below DirectWriteRemainder, or else are sent directly.
    const Integer n = FWritePos + count <= WriteBufferSize ? count : WriteBufferSize - FWritePos;
    if (n > 0) std::memcpy(FWriteBuffer.data() + FWritePos, buffer + offset, static_cast<std::size_t>(n));
    FWritePos += n;
    if (FWritePos < WriteBufferSize) return count;
    DirectWrite(FWriteBuffer.data(), 0, WriteBufferSize);
    FWritePos = 0;
    const Integer remaining = count - n;
    if (remaining == 0) return count;
    if (remaining < DirectWriteRemainder) {
      std::memcpy(FWriteBuffer.data(), buffer + offset + n, static_cast<std::size_t>(remaining));
      FWritePos = remaining;
    } else {
      DirectWrite(buffer, offset + n, remaining);
    }
    return count;
  }
  DirectWrite(buffer, offset, count);
  return count;
}

void TNxWebHandler::WriteLine(const String& str, Encoding* encoding) {
  const Encoding* encoder = encoding ? encoding : Encoding::Default();
  const String line = str + u"\r\n";
  // Allows four bytes for each character, line end included: "ab" needs (2 + 2) * 4 = 16. The
  // buffer grows but does not shrink here.
  const std::size_t needed = (str.size() + kLineEndBytes) * 4;
  if (FTmpBuffer.size() < needed) FTmpBuffer.resize(needed);
  const Integer count = encoder->GetBytes(line, 1, static_cast<Integer>(line.size()), FTmpBuffer, 0);
  Write(FTmpBuffer.data(), 0, count);
}

void TNxWebHandler::BeginWriteBuffering() {
  // Allocated on first use and kept, so later rounds of buffering reuse it.
  if (FWriteBuffer.empty()) FWriteBuffer.resize(WriteBufferSize);
  FIsWriteBuffering = true;
}

void TNxWebHandler::EndWriteBuffering() {
  FIsWriteBuffering = false;
  if (FWritePos > 0) {
    DirectWrite(FWriteBuffer.data(), 0, FWritePos);
    FWritePos = 0;
  }
}

void TNxWebHandler::ClearBuffer() {
  // Discards unread bytes and brings a buffer that long lines have enlarged back to one step.
  // Bytes waiting in the write buffer are not touched.
  if (FReadBuffer.size() != static_cast<std::size_t>(ReadBufferStep)) FReadBuffer.assign(ReadBufferStep, 0);
  FReadStart = 0;
  FReadEnd = 0;
}
