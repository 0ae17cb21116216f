/*
 * Runs TThread objects on POSIX threads and carries calls from other threads to the main thread
 * through one process-wide queue. Synchronize and Queue post entries; CheckSynchronize, called by
 * the main thread directly or from WaitFor, runs them in posting order and wakes the caller
 * blocked in Synchronize. Start, ThreadProc, WaitFor and the destructor share the queue's mutex
 * and condition, so a single wait on the main thread notices both a finished thread and a new
 * entry. Posted calls, Execute and the wake handler run with that mutex released, because it is
 * not recursive and they may use the queue themselves.
 */
#include "PlThreads.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "PlExceptions.h"

// Constant-initialised, so no dynamic initialisation can run later and overwrite the id that
// RecordMainThread stores at load time.
constinit TThreadID MainThreadID = 0;

namespace {

__attribute__((constructor)) void RecordMainThread() { MainThreadID = GetCurrentThreadId(); }

bool IsMainThread() { return GetCurrentThreadId() == MainThreadID; }

struct TSyncEntry {
  TThreadProcedure Procedure;
  TThreadMethod Method;  // empty for a procedure
  TThread* Thread;
  bool Synchronous;
  UInt64 Sequence = 0;
  bool Done = false;
  std::exception_ptr Error{};
};

// The main-thread dispatch queue. Its condition is notified when an entry is queued, when a
// Synchronize entry has run and when a thread finishes.
struct TSyncQueue {
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<std::shared_ptr<TSyncEntry>> Entries;
  UInt64 LastSequence = 0;
  TNotifyEvent WakeMainThread;
};

// Never destroyed: a thread that frees itself may still be finishing, and signal the queue's
// condition, while the process destroys its static objects at exit.
TSyncQueue& SyncQueue() {
  static TSyncQueue* const queue = new TSyncQueue;
  return *queue;
}

void Post(const std::shared_ptr<TSyncEntry>& entry) {
  TSyncQueue& queue = SyncQueue();
  TNotifyEvent wake;
  {
    std::lock_guard lock(queue.Lock);
    // Numbered and appended under one lock, so the queue stays in ascending order of Sequence;
    // CheckSynchronize relies on that when it stops at the first entry past its limit.
    entry->Sequence = ++queue.LastSequence;
    queue.Entries.push_back(entry);
    // Copied under the lock but called after its release, so a handler may call SetWakeMainThread
    // or post again without blocking on the mutex.
    wake = queue.WakeMainThread;
  }
  queue.Changed.notify_all();
  if (wake) wake(entry->Thread);
}

void SynchronizeEntry(TThread* thread, const TThreadProcedure& procedure, const TThreadMethod& method) {
  // Posting and waiting here would block the only thread that can run the entry, so the call runs
  // directly and its exception goes straight to the caller.
  if (IsMainThread()) {
    procedure();
    return;
  }
  auto entry = std::make_shared<TSyncEntry>(TSyncEntry{procedure, method, thread, true});
  Post(entry);
  {
    TSyncQueue& queue = SyncQueue();
    std::unique_lock lock(queue.Lock);
    // Done is set under this lock after Error is written, so Error can be read below without it.
    // The shared pointer keeps the entry alive after the pump has dropped its own.
    queue.Changed.wait(lock, [&] { return entry->Done; });
  }
  if (entry->Error) std::rethrow_exception(entry->Error);
}

void QueueEntry(TThread* thread, const TThreadProcedure& procedure, const TThreadMethod& method) {
  if (IsMainThread()) {
    procedure();
    return;
  }
  Post(std::make_shared<TSyncEntry>(TSyncEntry{procedure, method, thread, false}));
}

template <class Match> void RemoveQueued(Match match) {
  TSyncQueue& queue = SyncQueue();
  std::lock_guard lock(queue.Lock);
  std::erase_if(queue.Entries, [&](const std::shared_ptr<TSyncEntry>& e) { return !e->Synchronous && match(*e); });
}

// Handed to a new thread; lives on the stack of Start, which waits until the thread took it.
struct TStartup {
  TThread* Thread;
  bool Running = false;
};

}  // namespace

TThreadID GetCurrentThreadId() {
  static_assert(sizeof(pthread_t) <= sizeof(TThreadID));
  const pthread_t self = pthread_self();
  TThreadID id = 0;
  std::memcpy(&id, &self, sizeof(self));
  return id;
}

// TThread

TThread::TThread(bool createSuspended) {
  if (!createSuspended) {
    throw EThread(u"A thread cannot start from its constructor; create it suspended and call Start");
  }
}

TThread::~TThread() {
  const bool self = IsCurrentThread();
  if (FStarted && !FFinished && !self) {
    {
      std::lock_guard lock(SyncQueue().Lock);
      // Cleared so that WaitFor does not raise and ThreadProc does not delete the object a second
      // time.
      FFreeOnTerminate = false;
    }
    Terminate();
    try {
      WaitFor();
    } catch (...) {
      // A queued call pumped while waiting failed; a destructor cannot pass that on.
    }
  }
  // FFinished is set before ThreadProc returns, so a finished thread is joined too, which also
  // releases its system resources. A thread that deletes itself was detached instead.
  if (FJoinable && !self) pthread_join(FHandle, nullptr);
  RemoveQueuedEvents(this);
}

void TThread::Start() {
  TSyncQueue& queue = SyncQueue();
  {
    std::lock_guard lock(queue.Lock);
    if (FStarted) throw EThread(u"Cannot call Start on a running or finished thread");
    // Set before the thread exists, so that of two concurrent calls only one creates it. A failed
    // creation takes it back, and Start may be tried again.
    FStarted = true;
  }
  TStartup startup{this};
  pthread_t handle;
  if (const int error = pthread_create(&handle, nullptr, &TThread::ThreadProc, &startup)) {
    {
      std::lock_guard lock(queue.Lock);
      FStarted = false;
    }
    throw EThread(u"Thread creation error: " + SysErrorMessage(error));
  }
  std::unique_lock lock(queue.Lock);
  // A FreeOnTerminate thread may already have deleted this object when the wait ends, so the wait
  // uses only locals and nothing after it may touch a member.
  queue.Changed.wait(lock, [&] { return startup.Running; });
}

void* TThread::ThreadProc(void* startup) {
  TSyncQueue& queue = SyncQueue();
  auto* start = static_cast<TStartup*>(startup);
  TThread* thread = start->Thread;
  {
    std::lock_guard lock(queue.Lock);
    thread->FHandle = pthread_self();
    thread->FThreadID = GetCurrentThreadId();
    thread->FJoinable = true;
    start->Running = true;  // from here on Start may return and `start` is gone
  }
  queue.Changed.notify_all();

  // Terminate called before Start skips Execute, yet OnTerminate still runs.
  if (!thread->GetTerminated()) {
    try {
      thread->Execute();
    } catch (...) {
      thread->FFatalException = std::current_exception();
    }
  }
  try {
    thread->DoTerminate();
  } catch (...) {
    if (!thread->FFatalException) thread->FFatalException = std::current_exception();
  }

  bool freeThread;
  {
    std::lock_guard lock(queue.Lock);
    // Read only after DoTerminate, so an OnTerminate handler can still decide whether the thread
    // frees itself.
    freeThread = thread->FFreeOnTerminate;
    thread->FFreeOnTerminate = false;
    thread->FFinished = true;
    if (freeThread) thread->FJoinable = false;
  }
  // Unless it frees itself, the owner may free the object from here on: do not touch it.
  queue.Changed.notify_all();
  if (freeThread) {
    pthread_detach(pthread_self());
    delete thread;
  }
  return nullptr;
}

void TThread::Terminate() {
  FTerminated = true;
  TerminatedSet();
}

Cardinal TThread::WaitFor() {
  TSyncQueue& queue = SyncQueue();
  {
    std::lock_guard lock(queue.Lock);
    if (FFreeOnTerminate) throw EThread(u"Cannot wait for a thread that frees itself on termination");
  }
  if (!FStarted) return static_cast<Cardinal>(FReturnValue);
  if (!FFinished && IsCurrentThread()) throw EThread(u"A thread cannot wait for itself");
  if (IsMainThread()) {
    for (;;) {
      {
        std::unique_lock lock(queue.Lock);
        // Waiting for FFinished alone would deadlock with a thread blocked in Synchronize, its
        // OnTerminate call included. Calls still queued once FFinished is seen stay there for a
        // later pump.
        queue.Changed.wait(lock, [&] { return FFinished || !queue.Entries.empty(); });
        if (FFinished) break;
      }
      CheckSynchronize(0);
    }
  } else {
    std::unique_lock lock(queue.Lock);
    queue.Changed.wait(lock, [&] { return FFinished.load(); });
  }
  return static_cast<Cardinal>(FReturnValue);
}

bool TThread::GetFreeOnTerminate() const {
  std::lock_guard lock(SyncQueue().Lock);
  return FFreeOnTerminate;
}

void TThread::SetFreeOnTerminate(bool value) {
  std::lock_guard lock(SyncQueue().Lock);
  FFreeOnTerminate = value;
}

void TThread::DoTerminate() {
  if (FOnTerminate) Synchronize(TThreadMethod::Bind(this, &TThread::CallOnTerminate));
}

void TThread::Synchronize(TThread* thread, const TThreadMethod& method) {
  SynchronizeEntry(thread, [method] { method(); }, method);
}

void TThread::Synchronize(TThread* thread, const TThreadProcedure& procedure) {
  SynchronizeEntry(thread, procedure, nullptr);
}

void TThread::Queue(TThread* thread, const TThreadMethod& method) {
  QueueEntry(thread, [method] { method(); }, method);
}

void TThread::Queue(TThread* thread, const TThreadProcedure& procedure) { QueueEntry(thread, procedure, nullptr); }

void TThread::RemoveQueuedEvents(TThread* thread) {
  RemoveQueued([thread](const TSyncEntry& e) { return e.Thread == thread; });
}

void TThread::RemoveQueuedEvents(const TThreadMethod& method) {
  // Entries posted as a procedure carry an empty Method and are never matched here.
  RemoveQueued([&method](const TSyncEntry& e) { return e.Method && e.Method == method; });
}

// The main-thread pump

bool CheckSynchronize(Cardinal timeout) {
  if (!IsMainThread()) throw EThread(u"CheckSynchronize called from a thread other than the main thread");
  TSyncQueue& queue = SyncQueue();
  UInt64 last;
  {
    std::unique_lock lock(queue.Lock);
    const auto pending = [&] { return !queue.Entries.empty(); };
    if (timeout == INFINITE) {
      queue.Changed.wait(lock, pending);
    } else if (timeout > 0) {
      queue.Changed.wait_for(lock, std::chrono::milliseconds(timeout), pending);
    }
    // The limit of this round. If the last number is 7 and one of the calls makes another thread
    // post entry 8, the loop stops before 8, so steady posting cannot hold the main thread here.
    last = queue.LastSequence;
  }
  bool ran = false;
  for (;;) {
    // One entry at a time, so that a call that removes queued events also removes later ones
    // of this round.
    std::shared_ptr<TSyncEntry> entry;
    {
      std::lock_guard lock(queue.Lock);
      if (queue.Entries.empty() || queue.Entries.front()->Sequence > last) break;
      entry = std::move(queue.Entries.front());
      queue.Entries.pop_front();
    }
    ran = true;
    if (!entry->Synchronous) {
      // The entry is already off the queue, so a call that raises is not repeated; the entries
      // behind it wait for the next CheckSynchronize.
      entry->Procedure();
      continue;
    }
    try {
      entry->Procedure();
    } catch (...) {
      entry->Error = std::current_exception();
    }
    {
      std::lock_guard lock(queue.Lock);
      entry->Done = true;
    }
    queue.Changed.notify_all();
  }
  return ran;
}

TNotifyEvent GetWakeMainThread() {
  TSyncQueue& queue = SyncQueue();
  std::lock_guard lock(queue.Lock);
  return queue.WakeMainThread;
}

void SetWakeMainThread(const TNotifyEvent& value) {
  TSyncQueue& queue = SyncQueue();
  std::lock_guard lock(queue.Lock);
  queue.WakeMainThread = value;
}
