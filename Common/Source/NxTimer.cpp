/*
 * Calls a handler periodically from a thread that sleeps on an event. Setters store the value
 * before they signal, and the loop resets the event before it reads the settings again, so a
 * change made between two waits is not lost.
 */
#include "NxTimer.h"

#include "NxFunctions.h"
#include "PlExceptions.h"

// ---- TNxIntervalThread ----

TNxIntervalThread::TNxIntervalThread(TComponent*) : TThread(true), FIntervalEvent(CreateEvent(false)) { Start(); }

TNxIntervalThread::~TNxIntervalThread() {
  // Terminate must precede the signal: a thread woken earlier could reset the event, find itself
  // not terminated and sleep on without limit.
  Terminate();
  FEnabled = false;
  FIntervalEvent->SetEvent();
  if (!IsThread(GetThreadID())) WaitFor();
}

TNotifyEvent TNxIntervalThread::GetOnTimer() const {
  std::lock_guard lock(FLock);
  return FOnTimer;
}

void TNxIntervalThread::SetEnabled(bool value) {
  if (FEnabled.exchange(value) != value) UpdateThread();
}

void TNxIntervalThread::SetInterval(Cardinal value) {
  if (FInterval.exchange(value) != value) UpdateThread();
}

void TNxIntervalThread::SetOnTimer(const TNotifyEvent& value) {
  {
    std::lock_guard lock(FLock);
    if (FOnTimer == value) return;
    FOnTimer = value;
  }
  UpdateThread();
}

void TNxIntervalThread::UpdateThread() {
  // Disabling needs no signal: the current wait runs out, sees FEnabled false and does not tick.
  if (FInterval != 0 && FEnabled && GetOnTimer()) FIntervalEvent->SetEvent();
}

void TNxIntervalThread::Execute() {
  try {
    while (!GetTerminated()) {
      const Cardinal interval = FInterval;
      if (interval != 0 && FEnabled && GetOnTimer()) {
        // Only a wait that timed out ticks: a changed setting or destruction never does.
        if (FIntervalEvent->WaitFor(interval) == wrTimeout && FEnabled) {
          // The handler is called on a copy with FLock released, so it may itself call SetOnTimer.
          if (const TNotifyEvent handler = GetOnTimer()) handler(this);
        }
      } else {
        FIntervalEvent->WaitFor(INFINITE);
      }
      FIntervalEvent->ResetEvent();
    }
  } catch (...) {
    HandleException(this, std::current_exception());
  }
}

// ---- TNxIntervalProcessor ----

TNxIntervalProcessor::TNxIntervalProcessor(TComponent* AOwner) : FIntervalThread(new TNxIntervalThread(AOwner)) {}

TNxIntervalProcessor::~TNxIntervalProcessor() {
  if (IsThread(FIntervalThread->GetThreadID())) {
    // Freed by its own handler: the thread cannot wait for itself, so it frees itself after
    // the handler has returned.
    FIntervalThread->SetFreeOnTerminate(true);
    FIntervalThread->Terminate();
    return;
  }
  delete FIntervalThread;
}
