/*
 * Drives the interval timer with real ticks and checks how exceptions that leave a handler are
 * reported. A TTicker is bound as the handler: it counts the tick, runs the test's action and
 * signals an event, on which the test waits long when a tick must come and briefly when none may.
 * Its counters are atomic because ticks run beside the test. Tickers are declared ahead of their
 * timers, so a timer on the stack is destroyed first. The HandleException tests call the reporter
 * directly, without a timer.
 */
#include "NxTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "PlExceptions.h"
#include "PlFinally.h"

namespace {

constexpr Cardinal kDeadline = 10000;  // generous: only a broken timer takes this long
constexpr Cardinal kQuiet = 60;        // a wait that must end without a tick

// Counts ticks and runs an optional action in each; Ticked is signalled at every tick.
struct TTicker : TObject {
  std::atomic<int> Count = 0;
  std::atomic<int> Active = 0;
  std::atomic<int> MaxActive = 0;
  TEvent Ticked{false, false};  // auto-reset
  std::function<void(int tick)> Action;

  void OnTimer(TObject*) {
    // Active rises before Count, so WaitForCount cannot see the new count while Active still
    // misses this tick. An overlapping tick would read 2 here.
    const int active = ++Active;
    if (active > MaxActive) MaxActive = active;
    const int tick = ++Count;
    if (Action) Action(tick);
    Ticked.SetEvent();
    --Active;  // last: once Active is 0, every tick so far has signalled
  }
  TNotifyEvent Handler() { return TNotifyEvent::Bind(this, &TTicker::OnTimer); }
  // Waits until `count` ticks have ended.
  bool WaitForCount(int count) {
    const UInt64 start = GetTickCount64();
    // Count alone is not enough: tick 3 makes it 3 while its action is still running and Active is
    // 1.
    while (Count < count || Active > 0) {
      if (GetTickCount64() - start > kDeadline) return false;
      // The signal comes just before Active drops, so a wake may find it still 1; the 100 ms slice
      // then brings another look without a further signal.
      Ticked.WaitFor(100);
    }
    return true;
  }
};

TEST(TNxIntervalProcessor, DefaultsAndIdleSettingsNeverTick) {
  TTicker ticker;
  TNxIntervalProcessor timer(nullptr);
  EXPECT_TRUE(timer.GetEnabled());
  EXPECT_EQ(timer.GetInterval(), 1000u);
  EXPECT_FALSE(timer.GetOnTimer());

  timer.SetInterval(1);  // no handler yet
  EXPECT_EQ(ticker.Ticked.WaitFor(kQuiet), wrTimeout);
  timer.SetEnabled(false);
  timer.SetOnTimer(ticker.Handler());  // disabled
  EXPECT_EQ(ticker.Ticked.WaitFor(kQuiet), wrTimeout);
  timer.SetInterval(0);
  timer.SetEnabled(true);  // interval 0
  EXPECT_EQ(ticker.Ticked.WaitFor(kQuiet), wrTimeout);
  EXPECT_EQ(ticker.Count, 0);

  // Handler and enabled state are already in place, so leaving interval 0 must by itself start the
  // ticks.
  timer.SetInterval(1);
  EXPECT_EQ(ticker.Ticked.WaitFor(kDeadline), wrSignaled);
}

TEST(TNxIntervalProcessor, DisablingStopsTicksAtOnce) {
  TTicker ticker;
  TNxIntervalProcessor timer(nullptr);
  ticker.Action = [&](int tick) {
    if (tick == 3) timer.SetEnabled(false);
  };
  timer.SetInterval(1);
  timer.SetOnTimer(ticker.Handler());
  ASSERT_TRUE(ticker.WaitForCount(3));
  // WaitForCount can return on the counters alone and leave a signal pending, which would end the
  // quiet wait at once.
  ticker.Ticked.ResetEvent();
  EXPECT_EQ(ticker.Ticked.WaitFor(kQuiet), wrTimeout);
  EXPECT_EQ(ticker.Count, 3);
}

TEST(TNxIntervalProcessor, TicksNeverOverlap) {
  TTicker ticker;
  TEvent entered, release;
  ticker.Action = [&](int tick) {
    if (tick == 1) {
      entered.SetEvent();
      release.WaitFor(kDeadline);
    }
  };
  TNxIntervalProcessor timer(nullptr);
  timer.SetInterval(1);
  timer.SetOnTimer(ticker.Handler());
  ASSERT_EQ(entered.WaitFor(kDeadline), wrSignaled);
  timer.SetInterval(2);  // a change while the handler runs does not start another tick
  // Ticked is set after the action, so it stays unset while tick 1 is held in the handler.
  EXPECT_EQ(ticker.Ticked.WaitFor(kQuiet), wrTimeout);
  EXPECT_EQ(ticker.Count, 1);
  release.SetEvent();
  ASSERT_TRUE(ticker.WaitForCount(3));
  timer.SetEnabled(false);
  EXPECT_EQ(ticker.MaxActive, 1);
}

TEST(TNxIntervalProcessor, SettingTheCurrentValueDoesNotRestartTheWait) {
  TTicker ticker;
  TNxIntervalProcessor timer(nullptr);
  timer.SetInterval(100);
  timer.SetOnTimer(ticker.Handler());
  // Were the wait restarted by these calls, no tick would come before the deadline.
  const UInt64 start = GetTickCount64();
  // With 5 ms polls, about twenty rounds of these calls fall within one interval of 100 ms.
  while (ticker.Ticked.WaitFor(5) == wrTimeout) {
    timer.SetInterval(100);
    timer.SetEnabled(true);
    timer.SetOnTimer(ticker.Handler());
    ASSERT_LT(GetTickCount64() - start, kDeadline);
  }
}

TEST(TNxIntervalProcessor, SameMethodOfAnotherObjectReplacesTheHandler) {
  TTicker first, second;
  TNxIntervalProcessor timer(nullptr);
  timer.SetOnTimer(first.Handler());
  timer.SetOnTimer(second.Handler());
  // Both handlers bind the same method, so this holds only if the comparison includes the object.
  EXPECT_TRUE(timer.GetOnTimer() == second.Handler());
  timer.SetInterval(1);
  ASSERT_EQ(second.Ticked.WaitFor(kDeadline), wrSignaled);
  timer.SetEnabled(false);
  EXPECT_EQ(first.Count, 0);
}

TEST(TNxIntervalThread, HandlerThatRaisesStopsTheTimerAfterTheReport) {
  TTicker ticker;
  ticker.Action = [](int) { throw EConvertError(u"tick failed"); };
  testing::internal::CaptureStderr();
  TNxIntervalThread thread(nullptr);
  thread.SetInterval(1);
  thread.SetOnTimer(ticker.Handler());
  // Joining the thread first makes both the report and the count final.
  thread.WaitFor();  // the loop ended
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "EConvertError: tick failed\n");
  EXPECT_EQ(ticker.Count, 1);
}

TEST(TNxIntervalProcessor, FreedFromItsOwnHandler) {
  TTicker ticker;
  TEvent freed;
  auto* timer = new TNxIntervalProcessor(nullptr);
  ticker.Action = [&](int) {
    // The rest of OnTimer touches only the ticker, which outlives the timer.
    delete timer;
    freed.SetEvent();
  };
  timer->SetInterval(1);
  timer->SetOnTimer(ticker.Handler());
  ASSERT_EQ(freed.WaitFor(kDeadline), wrSignaled);
  ASSERT_TRUE(ticker.WaitForCount(1));  // the handler returned
  ticker.Ticked.ResetEvent();
  EXPECT_EQ(ticker.Ticked.WaitFor(kQuiet), wrTimeout);
  EXPECT_EQ(ticker.Count, 1);
}

TEST(HandleException, EAbortIsSilent) {
  testing::internal::CaptureStderr();
  HandleException(nullptr, std::make_exception_ptr(EAbort(u"Operation aborted")));
  // This second report shows that the capture works, so the missing EAbort line means silence.
  HandleException(nullptr, std::make_exception_ptr(Exception(u"shown")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception: shown\n");
}

// Records what the application hook was handed.
struct THookRecorder : TObject {
  TObject* Sender = nullptr;
  String Message;
  void Handle(TObject* sender) {
    Sender = sender;
    try {
      // Rethrows the exception being handled, so the hook has to be called from within a catch
      // block; elsewhere a bare throw terminates the program.
      throw;
    } catch (const Exception& e) {
      Message = e.GetMessage();
    }
  }
};

TEST(HandleException, GoesToTheApplicationHookWhenInstalled) {
  THookRecorder recorder;
  ApplicationHandleException = TNotifyEvent::Bind(&recorder, &THookRecorder::Handle);
  // The hook is global and the recorder local: left installed, it would point at a dead object.
  auto restore = Finally([] { ApplicationHandleException = nullptr; });
  testing::internal::CaptureStderr();
  HandleException(&recorder, std::make_exception_ptr(EListError(u"from a handler")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(recorder.Sender, &recorder);
  EXPECT_EQ(recorder.Message, u"from a handler");
}

}  // namespace
