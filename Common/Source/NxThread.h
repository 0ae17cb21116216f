// A worker thread wrapper: TNxThreadWrapper owns one TNxThread and runs its virtual body
// InternalExecute there. The body posts events (fire and forget) or sends them (waiting until
// delivered); an exception that escapes it is handed back as a plain Exception clone, and the
// end of the run is reported.
//
// How these reach the owner's handlers depends on UseAsyncEventProcessor:
//   - direct mode (false, the default): each handler runs at once on the thread that posts,
//     sends, fails or ends;
//   - queued mode (true): events, the exception and the end are stored in the wrapper and
//     delivered by passes of timer processing, which the wrapper's own interval timer runs
//     every 10 ms while the wrapper executes (and WaitFor runs once more on its caller).
// Passes of one wrapper never overlap. StartAsyncEventProcessor makes the processor wrapper
// that starts the timers of wrappers created away from the main thread in queued mode.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "PlExceptions.h"
#include "PlLists.h"
#include "PlSync.h"
#include "PlThreads.h"

class TNxIntervalProcessor;
class TNxThreadWrapper;

enum TNxThreadState : Byte { tsSuspended, tsExecuting, tsTerminating, tsFinished };

using TNxThreadEvent = TDelegate<void(TObject* Sender, Pointer Event)>;
// `Fail` is true on entry; a handler that sets it false keeps the exception from being reported.
using TNxThreadExceptionEvent = TDelegate<void(TObject* Sender, Exception* E, bool& Fail)>;
using TNxThreadTerminateEvent = TDelegate<void(TObject* Sender)>;

// Queued mode when true; false at unit start-up. Set it before creating wrappers. Workers and
// timer threads read it, hence the atomic.
extern std::atomic<bool> UseAsyncEventProcessor;

// Creates the processor wrapper once (later calls do nothing). Raises "Async processor must be
// started from the main thread only" when UseAsyncEventProcessor is off, or when called away
// from the main thread without allowNotMainThread.
void StartAsyncEventProcessor(bool allowNotMainThread);

// The worker: blocks until its wrapper releases it, then runs the wrapper's body unless it was
// asked to terminate first, and reports the end to the wrapper in every case.
class TNxThread : public TThread {
  PL_CLASS(TNxThread, TThread)
  PL_CONSTRUCTOR(TNxThread, TNxThreadWrapper*)
public:
  // Starts the thread; `Owner` must not be nullptr.
  explicit TNxThread(TNxThreadWrapper* Owner);
  // Releases a thread that was never resumed (it ends without the body) and waits for its end.
  ~TNxThread() override;

protected:
  void Execute() override;
  // Reports the end to the wrapper in every case.
  void DoTerminate() override;

private:
  friend class TNxThreadWrapper;

  TNxThreadWrapper* FOwner;
  std::unique_ptr<TEvent> FStartedEvent;  // the thread was released and runs the body
  std::unique_ptr<TEvent> FResumedEvent;  // releases the thread
};

class TNxThreadWrapper : public TObject {
  PL_CLASS(TNxThreadWrapper, TObject)
public:
  // Creates the worker, suspended. In queued mode the timer starts at once on the main thread
  // or with forceStartTimer; a wrapper made elsewhere waits in the pending list until a pass
  // of the processor wrapper starts it.
  explicit TNxThreadWrapper(bool ForceStartTimer);
  // Stops the worker (WaitForExit), then frees the timer, the worker and the event queue
  // (undelivered posted pointers are dropped, not freed). A descendant whose body uses its own
  // members calls WaitForExit in its own destructor, or is freed with Free. Must not run while
  // a pass of the wrapper runs on the calling thread: a handler frees its wrapper with Free.
  ~TNxThreadWrapper() override;
  // Frees the wrapper, stopping the worker before any destructor runs. Asked for while a pass
  // of timer processing runs for the wrapper (from one of its handlers, or from another
  // thread), the wrapper stays alive and the pass frees it when it ends; asked for again while
  // destruction is under way, it is ignored.
  void Free();

  // Releases the worker, once, from tsSuspended, and waits until it runs.
  void Resume();
  void PostEvent(Pointer Event);
  // For the worker: delivers the event and waits for the delivery; returns at once once
  // Terminated.
  void SendEvent(Pointer Event);
  // Waits for the worker's end; then, while the timer is armed, runs one pass on this thread.
  void WaitFor();
  // Asks the body to stop (it polls Terminated).
  void TryTerminate();
  // TryTerminate, release a worker blocked in SendEvent, then WaitFor.
  void WaitForExit();
  bool Terminated() const;
  // The caller runs on the worker thread.
  bool InThread() const;

  TNxThreadState GetThreadState() const { return FThreadState; }
  const TNxThreadEvent& GetOnPostEvent() const { return FOnPostEvent; }
  void SetOnPostEvent(const TNxThreadEvent& value) { FOnPostEvent = value; }
  const TNxThreadEvent& GetOnSendEvent() const { return FOnSendEvent; }
  void SetOnSendEvent(const TNxThreadEvent& value) { FOnSendEvent = value; }
  const TNxThreadExceptionEvent& GetOnException() const { return FOnException; }
  void SetOnException(const TNxThreadExceptionEvent& value) { FOnException = value; }
  const TNxThreadTerminateEvent& GetOnTerminate() const { return FOnTerminate; }
  void SetOnTerminate(const TNxThreadTerminateEvent& value) { FOnTerminate = value; }
  // The clone of the body's exception while it waits to be processed, else nullptr.
  Exception* GetLastException() const { return FException; }

protected:
  // The body, run on the worker; empty here. Heirs poll Terminated.
  virtual void InternalExecute() {}
  // A new plain Exception with the message of `E`.
  virtual Exception* CloneException(const Exception& E);

private:
  friend class TNxThread;
  friend void StartAsyncEventProcessor(bool allowNotMainThread);

  void DoException(const Exception& E);
  void DoTerminate();
  void SetTimer();
  // Hands the clone to OnException and frees it; reports the end too when `finished`.
  void ProcessException(bool finished);
  // The timer's handler: one pass of timer processing.
  void DoTimer(TObject* Sender);
  // One pass, while the timer is armed and no pass is running; it disarms the timer and arms
  // it again at its end while the wrapper executes.
  void RunPass();
  void StartPendingTimers();
  void DeliverPostedEvents();
  // Stops the worker and frees the wrapper.
  void Destroy();
  // Resume without the lock, the timer and the wait for the start: for the processor wrapper.
  void Release();

  std::unique_ptr<TNxIntervalProcessor> FIntervalProcessor;
  TNxThread* FThread = nullptr;  // owned; stays set while it is freed, as its end is reported
  TNxThreadEvent FOnPostEvent;
  TNxThreadEvent FOnSendEvent;
  TNxThreadExceptionEvent FOnException;
  TNxThreadTerminateEvent FOnTerminate;
  std::unique_ptr<TCriticalSection> FLockState;
  std::unique_ptr<TThreadList> FEvents;
  std::atomic<Exception*> FException = nullptr;
  std::atomic<TNxThreadState> FThreadState = tsSuspended;
  std::mutex FTimerLock;  // guards FIntervalProcessor and the three flags below
  bool FDoTimerProcessing = false;
  bool FLockDestroy = false;
  bool FDestroyAfterTimer = false;
  std::atomic<Pointer> FSendEvent = nullptr;
  std::unique_ptr<TEvent> FSendEventProcessed;
};

// The unit's start-up and shut-down sections. The shut-down first waits until every wrapper
// whose Free a running pass deferred is gone.
void NxThreadInitialization();
void NxThreadFinalization();
