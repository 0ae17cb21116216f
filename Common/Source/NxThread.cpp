#include "NxThread.h"

#include <utility>

#include "NxFunctions.h"
#include "NxTimer.h"
#include "PlFinally.h"

std::atomic<bool> UseAsyncEventProcessor = false;

namespace {

// Wrappers whose timer a pass of the processor wrapper is still to start.
TThreadList* PendingList = nullptr;
TNxThreadWrapper* ProcessorWrapper = nullptr;
std::mutex ProcessorLock;  // guards ProcessorWrapper
// Wrappers whose destruction a running pass owes (Free was asked for during the pass). The
// shut-down waits until they are gone: their destructors, on a timer thread, use the pending list.
constinit std::atomic<Integer> PassDestructions = 0;

}  // namespace

void NxThreadInitialization() {
  UseAsyncEventProcessor = false;
  PendingList = new TThreadList;
}

void NxThreadFinalization() {
  FreeAndNil(ProcessorWrapper);  // waits for a pass of its timer, which uses the pending list
  for (Integer owed = PassDestructions; owed != 0; owed = PassDestructions) PassDestructions.wait(owed);
  FreeAndNil(PendingList);
}

void StartAsyncEventProcessor(bool allowNotMainThread) {
  if (!UseAsyncEventProcessor || (!allowNotMainThread && !IsMainThread())) {
    throw Exception(u"Async processor must be started from the main thread only");
  }
  std::lock_guard lock(ProcessorLock);
  if (ProcessorWrapper) return;
  ProcessorWrapper = new TNxThreadWrapper(true);
  ProcessorWrapper->Release();
}

// ---- TNxThread ----

TNxThread::TNxThread(TNxThreadWrapper* Owner) : TThread(true), FOwner(Owner) {
  PL_ASSERT(Owner != nullptr);
  FStartedEvent.reset(CreateEvent(false));
  FResumedEvent.reset(CreateEvent(false));
  Start();
}

TNxThread::~TNxThread() {
  Terminate();
  FResumedEvent->SetEvent();
  WaitFor();
}

void TNxThread::Execute() {
  FResumedEvent->WaitFor(INFINITE);
  FStartedEvent->SetEvent();
  try {
    if (!GetTerminated()) FOwner->InternalExecute();
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    FOwner->DoException(e);
  } catch (const std::exception& e) {
    FOwner->DoException(Exception(String(e.what())));
  }
}

// The thread runs this after Execute, also when it was terminated before Execute could start.
void TNxThread::DoTerminate() {
  FOwner->DoTerminate();
  TThread::DoTerminate();
}

// ---- TNxThreadWrapper ----

TNxThreadWrapper::TNxThreadWrapper(bool ForceStartTimer)
    : FLockState(std::make_unique<TCriticalSection>()),
      FEvents(std::make_unique<TThreadList>()),
      FSendEventProcessed(CreateEvent(false)) {
  FThread = new TNxThread(this);
  if (!UseAsyncEventProcessor) return;
  try {
    if (IsMainThread() || ForceStartTimer) {
      SetTimer();
    } else {
      PendingList->Add(this);
    }
  } catch (...) {
    delete FThread;
    throw;
  }
}

TNxThreadWrapper::~TNxThreadWrapper() {
  {
    std::lock_guard lock(FTimerLock);
    FLockDestroy = true;
  }
  try {
    WaitForExit();
  } catch (...) {
    HandleException(this, std::current_exception());
  }
  if (PendingList) PendingList->Remove(this);
  // The timer goes first: its thread may be in a pass, which uses what follows.
  std::unique_ptr<TNxIntervalProcessor> timer;
  {
    std::lock_guard lock(FTimerLock);
    timer = std::move(FIntervalProcessor);
  }
  timer.reset();
  delete FThread;
  FThread = nullptr;
  FEvents.reset();
  FSendEventProcessed.reset();
  FLockState.reset();
  delete FException.exchange(nullptr);
}

void TNxThreadWrapper::Free() {
  {
    std::lock_guard lock(FTimerLock);
    if (FLockDestroy) return;
    if (FDoTimerProcessing) {
      if (!std::exchange(FDestroyAfterTimer, true)) ++PassDestructions;
      return;
    }
    FLockDestroy = true;
  }
  Destroy();
}

void TNxThreadWrapper::Destroy() {
  auto free = Finally([this] { delete this; });
  WaitForExit();
}

void TNxThreadWrapper::Resume() {
  std::lock_guard lock(*FLockState);
  if (FThreadState != tsSuspended) return;
  FThreadState = tsExecuting;
  FThread->FResumedEvent->SetEvent();
  SetTimer();
  FThread->FStartedEvent->WaitFor(INFINITE);
}

void TNxThreadWrapper::Release() {
  FThreadState = tsExecuting;
  FThread->FResumedEvent->SetEvent();
}

void TNxThreadWrapper::PostEvent(Pointer Event) {
  if (UseAsyncEventProcessor) {
    PL_ASSERT(FEvents != nullptr);
    FEvents->Add(Event);
  } else if (FOnPostEvent) {
    FOnPostEvent(this, Event);
  }
}

void TNxThreadWrapper::SendEvent(Pointer Event) {
  if (Terminated()) return;
  if (UseAsyncEventProcessor) {
    FSendEvent = Event;
    FSendEventProcessed->WaitFor(INFINITE);
    FSendEventProcessed->ResetEvent();
  } else if (FOnSendEvent) {
    FOnSendEvent(this, Event);
  }
}

void TNxThreadWrapper::WaitFor() {
  const TNxThreadState state = FThreadState;
  if (state == tsExecuting || state == tsTerminating) FThread->WaitFor();
  RunPass();
}

void TNxThreadWrapper::TryTerminate() {
  std::lock_guard lock(*FLockState);
  if (FThreadState != tsExecuting) return;
  FThreadState = tsTerminating;
  FThread->Terminate();
}

void TNxThreadWrapper::WaitForExit() {
  switch (FThreadState) {
    case tsExecuting:
      TryTerminate();
      FSendEventProcessed->SetEvent();
      WaitFor();
      break;
    case tsTerminating:
    case tsFinished:
      WaitFor();
      break;
    case tsSuspended:
      break;
  }
}

bool TNxThreadWrapper::Terminated() const {
  const TNxThreadState state = FThreadState;
  return state == tsTerminating || state == tsFinished;
}

bool TNxThreadWrapper::InThread() const { return IsThread(FThread->GetThreadID()); }

Exception* TNxThreadWrapper::CloneException(const Exception& E) { return new Exception(E.GetMessage()); }

void TNxThreadWrapper::DoException(const Exception& E) {
  PL_ASSERT(FException == nullptr);
  FException = CloneException(E);
  if (!UseAsyncEventProcessor) ProcessException(FThreadState == tsFinished);
}

void TNxThreadWrapper::DoTerminate() {
  {
    std::lock_guard lock(*FLockState);
    FThreadState = tsFinished;
  }
  if (!UseAsyncEventProcessor && FOnTerminate) FOnTerminate(this);
}

void TNxThreadWrapper::ProcessException(bool finished) {
  Exception* clone = FException;
  auto release = Finally([&] {
    FException = nullptr;
    delete clone;
  });
  bool fail = true;
  if (FOnException) FOnException(this, clone, fail);
  if (finished && FOnTerminate) FOnTerminate(this);
  if (fail && IsMainThread()) HandleException(this, std::make_exception_ptr(*clone));
}

void TNxThreadWrapper::SetTimer() {
  std::lock_guard lock(FTimerLock);
  if (FLockDestroy) return;  // the timer is going or gone
  if (!FIntervalProcessor) {
    auto timer = std::make_unique<TNxIntervalProcessor>(nullptr);
    timer->SetEnabled(false);
    timer->SetInterval(10);
    timer->SetOnTimer(TNotifyEvent::Bind(this, &TNxThreadWrapper::DoTimer));
    FIntervalProcessor = std::move(timer);
  }
  FIntervalProcessor->SetEnabled(true);
}

void TNxThreadWrapper::DoTimer(TObject*) { RunPass(); }

// The armed check and the running mark are taken together, so that a tick that fires as
// another pass disarms the timer does not run one more pass. The state is read once, before
// anything is delivered, and the pass goes by that reading: when the worker ends during the
// pass, the timer is armed once more and the next pass delivers what came last and reports
// the end, once.
void TNxThreadWrapper::RunPass() {
  {
    std::lock_guard lock(FTimerLock);
    if (FDoTimerProcessing || !FIntervalProcessor || !FIntervalProcessor->GetEnabled()) return;
    FDoTimerProcessing = true;
    FIntervalProcessor->SetEnabled(false);
  }
  const TNxThreadState state = FThreadState;
  std::exception_ptr error;
  try {
    StartPendingTimers();
    if (const Pointer event = FSendEvent) {
      if (FOnSendEvent) FOnSendEvent(this, event);
      FSendEvent = nullptr;
      FSendEventProcessed->SetEvent();
    }
    DeliverPostedEvents();
    // In direct mode the worker processes its exception and reports its end itself; a pass
    // that runs meanwhile (Resume arms the timer in both modes) must not take them up again.
    if (UseAsyncEventProcessor) {
      if (FException) {
        ProcessException(state == tsFinished);
      } else if (state == tsFinished && FOnTerminate) {
        FOnTerminate(this);
      }
    }
  } catch (...) {
    error = std::current_exception();
  }
  bool destroy;
  {
    std::lock_guard lock(FTimerLock);
    FDoTimerProcessing = false;
    destroy = FDestroyAfterTimer;
    if (destroy) {
      FDestroyAfterTimer = false;  // the pass that the destruction runs is not to destroy again
      FLockDestroy = true;
    }
  }
  if (destroy) {
    auto owed = Finally([] {
      --PassDestructions;
      PassDestructions.notify_all();
    });
    Destroy();
  } else if (state == tsExecuting) {
    SetTimer();
  }
  if (error) std::rethrow_exception(error);
}

void TNxThreadWrapper::StartPendingTimers() {
  TList* list = PendingList->LockList();
  auto unlock = Finally([] { PendingList->UnlockList(); });
  while (list->GetCount() > 0) {
    auto remove = Finally([list] { list->Delete(0); });
    static_cast<TNxThreadWrapper*>(list->Get(0))->SetTimer();
  }
}

// The queue stays locked for the whole delivery: a worker posting meanwhile waits.
void TNxThreadWrapper::DeliverPostedEvents() {
  TList* list = FEvents->LockList();
  auto unlock = Finally([this] { FEvents->UnlockList(); });
  while (list->GetCount() > 0) {
    try {
      if (FOnPostEvent) FOnPostEvent(this, list->Get(0));
    } catch (...) {
      HandleException(this, std::current_exception());
    }
    list->Delete(0);
  }
}
