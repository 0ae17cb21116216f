#include "PlSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "PlExceptions.h"

namespace {

TEST(Event, ManualAndAutoReset) {
  struct {
    bool manualReset;
    TWaitResult secondWait;
  } cases[] = {{true, wrSignaled}, {false, wrTimeout}};
  for (const auto& c : cases) {
    TEvent event(c.manualReset, false);
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
    event.SetEvent();
    EXPECT_EQ(event.WaitFor(0), wrSignaled);
    EXPECT_EQ(event.WaitFor(0), c.secondWait) << "manual reset " << c.manualReset;
    event.SetEvent();
    event.ResetEvent();
    EXPECT_EQ(event.WaitFor(0), wrTimeout);
  }
  TEvent signaled(true, true);
  EXPECT_EQ(signaled.WaitFor(0), wrSignaled);
  TSimpleEvent simple;
  EXPECT_TRUE(simple.GetManualReset());
  EXPECT_EQ(simple.WaitFor(0), wrTimeout);
}

TEST(Event, WaitTimesOutAfterTheTimeout) {
  TEvent event;
  const UInt64 start = GetTickCount64();
  EXPECT_EQ(event.WaitFor(50), wrTimeout);
  EXPECT_GE(GetTickCount64() - start, 49u);  // ticks are whole milliseconds
}

TEST(Event, AutoResetReleasesOneWaiterPerSignal) {
  TEvent event(false, false);
  std::atomic<int> released = 0;
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (event.WaitFor(30000) == wrSignaled) ++released;
    });
  }
  event.SetEvent();
  for (int i = 0; i < 3000 && released == 0; ++i) Sleep(10);
  EXPECT_EQ(released, 1);
  Sleep(100);  // a second waiter released by the same signal would show up here
  EXPECT_EQ(released, 1);
  event.SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 2);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  TEvent event(true, false);
  std::vector<std::thread> waiters;
  std::atomic<int> released = 0;
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (event.WaitFor(INFINITE) == wrSignaled) ++released;
    });
  }
  event.SetEvent();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released, 4);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  TCriticalSection section;
  section.Enter();
  section.Acquire();
  const auto otherThreadEnters = [&] {
    bool entered = false;
    std::thread([&] {
      entered = section.TryEnter();
      if (entered) section.Leave();
    }).join();
    return entered;
  };
  EXPECT_FALSE(otherThreadEnters());
  section.Release();
  EXPECT_FALSE(otherThreadEnters());  // still held once
  section.Leave();
  EXPECT_TRUE(otherThreadEnters());
  EXPECT_THROW(section.Leave(), EAssertionFailed);
  {
    std::lock_guard guard(section);
    EXPECT_FALSE(otherThreadEnters());
  }
  EXPECT_TRUE(otherThreadEnters());
}

TEST(CriticalSection, SerialisesUpdates) {
  TCriticalSection section;
  Int64 total = 0;  // a plain variable: only the section guards it
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        section.Enter();
        total += 3;
        section.Leave();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(total, 8 * 20000 * 3);
}

TEST(Interlocked, CountersUnderSeveralThreads) {
  Integer count = 0;
  Int64 wide = 0;
  Integer sum = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50000; ++i) {
        TInterlocked::Increment(count);
        TInterlocked::Add(wide, Int64(1) << 33);
        AtomicIncrement(sum, 3);
        AtomicDecrement(sum);
      }
      for (int i = 0; i < 10000; ++i) TInterlocked::Decrement(count);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(count, 8 * 40000);
  EXPECT_EQ(wide, Int64(8 * 50000) << 33);
  EXPECT_EQ(sum, 8 * 50000 * 2);
}

TEST(Interlocked, ResultsAndWrapAround) {
  Integer i = 5;
  EXPECT_EQ(TInterlocked::Increment(i), 6);
  EXPECT_EQ(TInterlocked::Add(i, -10), -4);
  EXPECT_EQ(TInterlocked::Exchange(i, 9), -4);
  EXPECT_EQ(TInterlocked::CompareExchange(i, 1, 8), 9);  // no match: unchanged
  EXPECT_EQ(i, 9);
  EXPECT_EQ(TInterlocked::CompareExchange(i, 1, 9), 9);
  EXPECT_EQ(i, 1);

  Int64 w = 7;
  EXPECT_EQ(TInterlocked::CompareExchange(w, Int64(1) << 40, Int64(7)), 7);
  EXPECT_EQ(w, Int64(1) << 40);
  EXPECT_EQ(TInterlocked::Exchange(w, 0), Int64(1) << 40);
  EXPECT_EQ(TInterlocked::Decrement(w), -1);

  Integer top = std::numeric_limits<Integer>::max();
  EXPECT_EQ(TInterlocked::Increment(top), std::numeric_limits<Integer>::min());
  EXPECT_EQ(AtomicDecrement(top), std::numeric_limits<Integer>::max());
  Int64 bottom = std::numeric_limits<Int64>::min();
  EXPECT_EQ(AtomicDecrement(bottom, std::numeric_limits<Int64>::min()), 0);
}

TEST(Ticks, MonotonicMilliseconds) {
  const UInt64 start = GetTickCount64();
  const Cardinal start32 = GetTickCount();
  EXPECT_LT(static_cast<Cardinal>(start32 - static_cast<Cardinal>(start)), 1000u);  // the low 32 bits
  Sleep(20);
  EXPECT_GE(GetTickCount64() - start, 19u);
  EXPECT_GE(static_cast<Cardinal>(GetTickCount() - start32), 19u);
}

}  // namespace
