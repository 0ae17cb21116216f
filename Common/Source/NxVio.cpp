// The transport base: buffered read, retrying write, close-once and the receive thread.
#include "NxVio.h"

#include <algorithm>
#include <cstring>

#include "KyConsts.h"
#include "PlExceptions.h"
#include "PlFormat.h"

namespace {
constexpr Integer kReadAheadSize = 32768;
// Reads up to this size are served from the read-ahead buffer; larger ones go straight into
// the caller's buffer.
constexpr Integer kSmallRead = 2047;
constexpr Integer kWriteAttempts = 3;
constexpr Cardinal kWriteRetryPauseMs = 10;
}  // namespace

// ---- SocketException ----

SocketException::SocketException(const String& message, Integer errorCode) : Exception(message), FErrorCode(errorCode) {}

SocketException SocketException::CreateFmt(const String& message, std::initializer_list<TVarRec> args,
                                           Integer errorCode) {
  return SocketException(Format(message, args), errorCode);
}

// ---- TNxVio ----

TNxVio::TNxVio() = default;

// The transport is closed by the concrete class's destructor (CloseForDestroy), through its own
// Close; here only a receive thread still running is stopped.
TNxVio::~TNxVio() { StopReceiveThread(); }

void TNxVio::CloseForDestroy() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot pass a failure of OnClose on.
  }
  StopReceiveThread();
}

void TNxVio::StopReceiveThread() {
  TThreadRef thread;
  {
    std::lock_guard guard(FThreadLock);
    thread = std::move(FReceiveThread);
  }
  // Once it has finished, this is the last reference.
  if (thread && !thread->IsCurrent()) {
    thread->Terminate();
    thread->WaitFor();
  }
}

void TNxVio::SetTimeout(Integer value) {
  SetReceiveTimeout(value);
  SetConnectionTimeout(value);
}

String TNxVio::GetLastError() const {
  std::lock_guard guard(FErrorLock);
  return FLastError;
}

Integer TNxVio::GetLastErrorCode() const {
  std::lock_guard guard(FErrorLock);
  return FLastErrorCode;
}

void TNxVio::SetLastError(const String& text, Integer code) {
  std::lock_guard guard(FErrorLock);
  FLastError = text;
  FLastErrorCode = code;
}

TNotifyEvent TNxVio::GetOnClose() const {
  std::lock_guard guard(FEvClose);
  return FOnClose;
}

void TNxVio::SetOnClose(const TNotifyEvent& value) {
  std::lock_guard guard(FEvClose);
  FOnClose = value;
}

TNotifyEvent TNxVio::GetOnAsyncReceive() const {
  std::lock_guard guard(FEvClose);
  return FOnAsyncReceive;
}

void TNxVio::SetOnAsyncReceive(const TNotifyEvent& value) {
  std::lock_guard guard(FEvClose);
  FOnAsyncReceive = value;
}

TNxVio::TThreadRef TNxVio::ReceiveThread() {
  std::lock_guard guard(FThreadLock);
  return FReceiveThread;
}

bool TNxVio::TryConnect() {
  FClosing = false;
  FBufferLen = 0;
  FBufferPos = 0;
  FBuffer.resize(kReadAheadSize);
  // A receive thread that ended with the previous connection (closed from its own callback)
  // is gone for good; the next BeginReceive starts a new one.
  TThreadRef finished;
  {
    std::lock_guard guard(FThreadLock);
    if (FReceiveThread && FReceiveThread->GetLoopFinished() && !FReceiveThread->IsCurrent()) {
      finished = std::move(FReceiveThread);
    }
  }
  return false;
}

bool TNxVio::WaitForData(Integer) {
  PL_ASSERT(false);
  return false;
}

Integer TNxVio::CopyFromBuffer(Byte* buffer, Integer offset, Integer count) {
  const Integer n = std::min(FBufferLen - FBufferPos, count);
  if (n <= 0) return 0;
  std::memcpy(buffer + offset, FBuffer.data() + FBufferPos, static_cast<std::size_t>(n));
  FBufferPos += n;
  if (FBufferPos == FBufferLen) {
    FBufferPos = 0;
    FBufferLen = 0;
  }
  return n;
}

Integer TNxVio::Read(Byte* buffer, Integer offset, Integer count) {
  Integer total = CopyFromBuffer(buffer, offset, count);
  offset += total;
  count -= total;
  if (count <= 0) return total;
  PL_ASSERT(FBufferPos == 0);
  if (count <= kSmallRead) {
    if (FBuffer.size() < static_cast<std::size_t>(kReadAheadSize)) FBuffer.resize(kReadAheadSize);
    FBufferLen = std::max(ReadNoWait(FBuffer.data(), 0, kReadAheadSize), 0);
    if (FBufferLen == 0 && GetLastErrorCode() != 0) return total;
    const Integer copied = CopyFromBuffer(buffer, offset, count);
    total += copied;
    offset += copied;
    count -= copied;
  }
  while (count > 0) {
    const Integer n = ReadNoWait(buffer, offset, count);
    if (n <= 0) break;
    offset += n;
    total += n;
    count -= n;
  }
  return total;
}

Integer TNxVio::Write(const Byte* buffer, Integer offset, Integer count) {
  Integer attempts = kWriteAttempts;
  Integer total = 0;
  while (count > 0) {
    const Integer n = WriteNoWait(buffer, offset, count);
    if (n > 0) {
      offset += n;
      total += n;
      count -= n;
      attempts = kWriteAttempts;
      continue;
    }
    if (GetLastErrorCode() != 0) break;
    if (--attempts == 0) break;
    Sleep(kWriteRetryPauseMs);
  }
  return total;
}

void TNxVio::Close() {
  if (FClosing) return;
  {
    std::lock_guard guard(FEvClose);
    if (FClosing) return;
    FClosing = true;
  }
  // The receive thread is stopped and waited for (unless this is it) whatever the hooks do;
  // it closes the transport itself as it ends.
  TThreadRef thread = ReceiveThread();
  auto stopThread = [&] {
    if (!thread || thread->IsCurrent()) return;
    thread->WaitFor();
    {
      std::lock_guard guard(FThreadLock);
      if (FReceiveThread == thread) FReceiveThread.reset();
    }
    // A thread stopped before its loop began has closed nothing.
    if (!thread->GetLoopFinished()) InternalClose();
  };
  try {
    BeforeClosing();
    if (thread) {
      thread->Terminate();  // also resumes it
    } else {
      InternalClose();
    }
    stopThread();
    DoOnClose();
  } catch (...) {
    stopThread();
    throw;
  }
}

void TNxVio::DoOnClose() {
  TNotifyEvent handler;
  {
    std::lock_guard guard(FEvClose);
    handler = std::exchange(FOnClose, TNotifyEvent());
  }
  if (handler) handler(this);
}

void TNxVio::StartReceive(const AsyncCallback& callback, Byte* buffer, Integer offset, Integer size) {
  if (const TThreadRef thread = ReceiveThread()) {
    thread->Restart(this, callback, buffer, offset, size);
    return;
  }
  // Made outside FThreadLock, which is never held while a thread's FLock is taken.
  const TThreadRef thread = std::make_shared<TAsyncReceiveThread>(this, callback, buffer, offset, size);
  {
    std::lock_guard guard(FThreadLock);
    FReceiveThread = thread;
  }
  thread->Start();
}

IScAsyncResult* TNxVio::BeginReceive(Byte* buffer, Integer offset, Integer size, const AsyncCallback& callback,
                                     TObject*) {
  const TThreadRef thread = ReceiveThread();
  if (thread && thread->HasCallback()) throw Exception(SInputOutputError);
  StartReceive(callback, buffer, offset, size);
  return nullptr;
}

Integer TNxVio::EndReceive(IScAsyncResult*) {
  const TThreadRef thread = ReceiveThread();
  if (!thread || !thread->HasCallback()) throw Exception(SInputOutputError);
  thread->Pause();
  Byte* buffer;
  Integer offset, size;
  thread->GetRequest(buffer, offset, size);
  const Integer result = GetConnected() ? ReadNoWait(buffer, offset, size) : 0;
  if (result <= 0) {
    thread->Terminate();
    const String error = GetLastError();
    if (!error.empty() && !FClosing) throw SocketException(error, GetLastErrorCode());
  }
  return result;
}

void TNxVio::StopAsync() {
  if (const TThreadRef thread = ReceiveThread()) thread->Terminate();  // also resumes it
}

void TNxVio::SetNonBlocking(bool value) {
  if (value != FNonBlocking) {
    FNonBlocking = value;
    if (value) {
      StartReceive(AsyncCallback::Bind(this, &TNxVio::OnReceive), nullptr, 0, 0);
      return;
    }
  } else if (value) {
    return;
  }
  if (const TThreadRef thread = ReceiveThread()) thread->Pause();
}

void TNxVio::OnReceive(IScAsyncResult*) {
  if (const TNotifyEvent handler = GetOnAsyncReceive()) handler(this);
}

// ---- The receive thread ----

TAsyncThread::TAsyncThread(TNxVio* vio, const AsyncCallback& callback, Byte* buffer, Integer offset, Integer size)
    : TThread(true), FVio(vio) {
  Restart(vio, callback, buffer, offset, size);
}

TAsyncThread::~TAsyncThread() {
  Terminate();
  WaitFor();
}

void TAsyncThread::Restart(TNxVio* vio, const AsyncCallback& callback, Byte* buffer, Integer offset, Integer size) {
  {
    std::lock_guard guard(FLock);
    FVio = vio;
    FCallbackProc = callback;
    FBuffer = buffer;
    FOffset = offset;
    FSize = size;
  }
  FResumedEvent.SetEvent();
}

void TAsyncThread::Pause() {
  FResumedEvent.ResetEvent();
  std::lock_guard guard(FLock);  // waits for a running callback
  FCallbackProc = AsyncCallback();
}

bool TAsyncThread::HasCallback() {
  std::lock_guard guard(FLock);
  return static_cast<bool>(FCallbackProc);
}

void TAsyncThread::GetRequest(Byte*& buffer, Integer& offset, Integer& size) {
  std::lock_guard guard(FLock);
  buffer = FBuffer;
  offset = FOffset;
  size = FSize;
}

void TAsyncThread::FinishLoop() {
  struct TFinish {
    TAsyncThread* Thread;
    ~TFinish() {
      {
        std::lock_guard guard(Thread->FLock);
        Thread->FCallbackProc = AsyncCallback();
      }
      Thread->FFinished = true;
    }
  } finish{this};
  FVio->InternalClose();
  FVio->Close();  // nothing when the close is under way
}

// The owner stops the thread before the members its loop uses go.
TAsyncReceiveThread::~TAsyncReceiveThread() {
  Terminate();
  WaitFor();
}

void TAsyncReceiveThread::Execute() {
  try {
    while (!GetTerminated()) {
      if (FResumedEvent.WaitFor(INFINITE) != wrSignaled) continue;
      if (GetTerminated()) break;
      if (!FVio->WaitForData(-1) || GetTerminated()) continue;
      std::lock_guard guard(FLock);
      if (FCallbackProc) FCallbackProc(nullptr);
    }
  } catch (...) {
    FinishLoop();
    throw;
  }
  FinishLoop();
}
