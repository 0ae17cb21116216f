// An interval timer that needs no message loop: TNxIntervalProcessor calls its handler every
// Interval milliseconds on a thread of its own, a TNxIntervalThread.
//
// Ticks never overlap and never catch up: each wait starts after the previous handler call has
// returned. Changing a setting restarts the wait; a disabled timer, one without a handler and
// one with an interval of 0 sleep without limit. A handler that raises stops its timer for
// good after the exception has been reported (HandleException).
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "PlSync.h"
#include "PlThreads.h"

class TComponent;

class TNxIntervalThread : public TThread {
  PL_CLASS(TNxIntervalThread, TThread)
public:
  // Starts the thread: enabled, an interval of 1000 ms, no handler. `AOwner` is not used.
  explicit TNxIntervalThread(TComponent* AOwner);
  // Stops the thread and waits for its end (a thread that frees itself only stops).
  ~TNxIntervalThread() override;

  bool GetEnabled() const { return FEnabled; }
  Cardinal GetInterval() const { return FInterval; }
  TNotifyEvent GetOnTimer() const;
  // A setter that changes the setting wakes the thread; the same value changes nothing.
  void SetEnabled(bool value);
  void SetInterval(Cardinal value);
  void SetOnTimer(const TNotifyEvent& value);

protected:
  void Execute() override;

private:
  void UpdateThread();

  std::unique_ptr<TEvent> FIntervalEvent;  // manual reset: a setting changed, or destruction
  std::atomic<Cardinal> FInterval = 1000;
  mutable std::mutex FLock;  // guards FOnTimer, which the thread copies before each wait
  TNotifyEvent FOnTimer;
  std::atomic<bool> FEnabled = true;
};

class TNxIntervalProcessor : public TObject {
  PL_CLASS(TNxIntervalProcessor, TObject)
public:
  // `AOwner` is not used.
  explicit TNxIntervalProcessor(TComponent* AOwner);
  // Stops the interval thread and frees it. Freed from its own handler, the processor lets the
  // thread end and free itself once the handler has returned, so that no thread waits for itself.
  ~TNxIntervalProcessor() override;

  bool GetEnabled() const { return FIntervalThread->GetEnabled(); }
  void SetEnabled(bool value) { FIntervalThread->SetEnabled(value); }
  Cardinal GetInterval() const { return FIntervalThread->GetInterval(); }
  void SetInterval(Cardinal value) { FIntervalThread->SetInterval(value); }
  TNotifyEvent GetOnTimer() const { return FIntervalThread->GetOnTimer(); }
  void SetOnTimer(const TNotifyEvent& value) { FIntervalThread->SetOnTimer(value); }

private:
  TNxIntervalThread* FIntervalThread;
};
