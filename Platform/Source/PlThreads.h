// Threads and the main-thread dispatch queue.
//
// A `TThread` descendant puts its work in Execute, which polls GetTerminated to stop when asked.
// The thread runs from Start; C++ runs a base constructor before the descendant's members and
// overrides exist, so TThread cannot start it during construction as the framework does: create
// it suspended and call Start at the end of the most-derived constructor (or later).
//
// After Execute returns (or raises: the exception is kept as FatalException, it never ends the
// process), OnTerminate runs on the main thread through Synchronize, then the thread counts as
// finished. A FreeOnTerminate thread deletes itself at that point; nobody may wait for or free
// it. Otherwise the owner frees it; the destructor of a running thread terminates it and waits.
// A descendant whose Execute uses its own members must stop the thread in its own destructor
// (Terminate, wake it, WaitFor): ~TThread runs after those members are gone.
//
// Work for the main thread is a TThreadMethod (a delegate) or a TThreadProcedure (any callable),
// both without arguments. Synchronize runs it on the main thread and blocks until it has run;
// Queue posts it and returns; on the main thread both run it at once. Nothing pumps the queue on
// Linux: the main thread calls CheckSynchronize, and WaitFor on the main thread does so while it
// waits, so a thread that synchronizes while the main thread waits for it does not deadlock.
#pragma once

#include <atomic>
#include <exception>
#include <functional>

#include "PlDelegate.h"
#include "PlSync.h"

using TThreadID = NativeUInt;
using TThreadMethod = TDelegate<void()>;
using TThreadProcedure = std::function<void()>;

// The thread that loaded the platform library: the main thread of the application.
extern TThreadID MainThreadID;
TThreadID GetCurrentThreadId();

class TThread : public TObject {
  PL_CLASS(TThread, TObject)
public:
  // createSuspended must be true (see above); false raises EThread.
  explicit TThread(bool createSuspended);
  ~TThread() override;

  // Raises EThread when the thread was started before or cannot be created.
  void Start();
  // Sets the terminated flag that Execute polls, then calls TerminatedSet.
  void Terminate();
  // Waits until the thread has finished and returns its ReturnValue; pumps the main-thread
  // queue when called on the main thread. Returns at once for a thread that never started.
  // Raises EThread for a FreeOnTerminate thread and when a thread waits for itself.
  Cardinal WaitFor();

  bool GetFinished() const { return FFinished; }
  TThreadID GetThreadID() const { return FThreadID; }
  bool GetFreeOnTerminate() const;
  void SetFreeOnTerminate(bool value);
  const TNotifyEvent& GetOnTerminate() const { return FOnTerminate; }
  void SetOnTerminate(const TNotifyEvent& value) { FOnTerminate = value; }
  // What escaped Execute (or OnTerminate); empty when nothing did. Read it once finished.
  std::exception_ptr GetFatalException() const { return FFatalException; }

  // `thread` only tags the entry for RemoveQueuedEvents; it may be nullptr. An exception raised
  // by the method reaches the caller of Synchronize; one raised by a queued method reaches the
  // caller of CheckSynchronize.
  static void Synchronize(TThread* thread, const TThreadMethod& method);
  static void Synchronize(TThread* thread, const TThreadProcedure& procedure);
  static void Queue(TThread* thread, const TThreadMethod& method);
  static void Queue(TThread* thread, const TThreadProcedure& procedure);
  // Drops queued (not yet run) entries of a thread, or of a method. Synchronize calls, whose
  // callers are waiting, are never dropped.
  static void RemoveQueuedEvents(TThread* thread);
  static void RemoveQueuedEvents(const TThreadMethod& method);

protected:
  virtual void Execute() = 0;
  // Runs OnTerminate, if assigned, on the main thread.
  virtual void DoTerminate();
  // Called by Terminate; descendants wake a thread that is waiting here.
  virtual void TerminatedSet() {}
  bool GetTerminated() const { return FTerminated; }
  Integer GetReturnValue() const { return FReturnValue; }
  void SetReturnValue(Integer value) { FReturnValue = value; }
  void Synchronize(const TThreadMethod& method) { Synchronize(this, method); }
  void Synchronize(const TThreadProcedure& procedure) { Synchronize(this, procedure); }
  void Queue(const TThreadMethod& method) { Queue(this, method); }
  void Queue(const TThreadProcedure& procedure) { Queue(this, procedure); }

private:
  static void* ThreadProc(void* startup);
  void CallOnTerminate() { FOnTerminate(this); }
  bool IsCurrentThread() const { return FStarted && FThreadID == GetCurrentThreadId(); }

  std::atomic<bool> FTerminated = false;
  std::atomic<bool> FFinished = false;
  std::atomic<TThreadID> FThreadID = 0;
  bool FStarted = false;
  bool FJoinable = false;       // an OS thread exists that nobody has joined or detached
  bool FFreeOnTerminate = false;  // guarded by the dispatch queue's lock
  Integer FReturnValue = 0;
  TNotifyEvent FOnTerminate;
  std::exception_ptr FFatalException;
  pthread_t FHandle{};
};

// Runs the calls queued for the main thread, waiting up to `timeout` ms (INFINITE: without
// limit) for one when none is pending. Only calls already queued when it starts running are
// run. Returns whether any ran; raises EThread when called on another thread.
bool CheckSynchronize(Cardinal timeout = 0);

// Called with the posting thread (or nullptr) whenever a call is queued for the main thread, so
// that an event loop can schedule CheckSynchronize. Runs on the posting thread.
TNotifyEvent GetWakeMainThread();
void SetWakeMainThread(const TNotifyEvent& value);
