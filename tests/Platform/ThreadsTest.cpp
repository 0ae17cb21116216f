#include "PlThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "PlExceptions.h"

namespace {

constexpr Cardinal kDeadline = 30000;  // ms; only a bound for a test that would otherwise hang

// A thread running a function, with the protected members opened up for the tests.
class TTestThread : public TThread {
public:
  explicit TTestThread(std::function<void(TTestThread&)> body) : TThread(true), FBody(std::move(body)) {}
  // Execute uses FBody: stop before it goes.
  ~TTestThread() override {
    Terminate();
    WaitFor();
  }

  using TThread::GetTerminated;
  using TThread::Queue;
  using TThread::SetReturnValue;
  using TThread::Synchronize;

protected:
  void Execute() override { FBody(*this); }

private:
  std::function<void(TTestThread&)> FBody;
};

// Pumps the main-thread queue until `done` holds; false when the deadline passed.
bool PumpUntil(const std::function<bool()>& done) {
  const UInt64 start = GetTickCount64();
  while (!done()) {
    if (GetTickCount64() - start > kDeadline) return false;
    CheckSynchronize(10);
  }
  return true;
}

template <class E> std::string MessageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    return e.GetMessage().ToUtf8();
  } catch (...) {
    ADD_FAILURE() << "another exception class";
  }
  return {};
}

TEST(Thread, RunsExecuteAndReturnsItsValue) {
  EXPECT_EQ(GetCurrentThreadId(), MainThreadID);  // the tests run on the thread that loaded the library
  std::atomic<TThreadID> seen = 0;
  TTestThread thread([&](TTestThread& self) {
    seen = GetCurrentThreadId();
    self.SetReturnValue(42);
  });
  EXPECT_EQ(thread.WaitFor(), 0u);  // never started: nothing to wait for
  thread.Start();
  EXPECT_EQ(thread.WaitFor(), 42u);
  EXPECT_TRUE(thread.GetFinished());
  EXPECT_EQ(thread.GetThreadID(), seen.load());
  EXPECT_NE(thread.GetThreadID(), MainThreadID);
  EXPECT_FALSE(thread.GetFatalException());
  EXPECT_EQ(thread.WaitFor(), 42u);  // again, once finished
}

TEST(Thread, MisuseRaises) {
  class TEager : public TThread {
  public:
    TEager() : TThread(false) {}
    void Execute() override {}
  };
  EXPECT_THROW(TEager(), EThread);

  TTestThread thread([](TTestThread&) {});
  thread.Start();
  EXPECT_THROW(thread.Start(), EThread);
  thread.WaitFor();
  EXPECT_THROW(thread.Start(), EThread);

  std::exception_ptr waitedForItself;
  TTestThread selfWaiter([&](TTestThread& self) {
    try {
      self.WaitFor();
    } catch (const EThread&) {
      waitedForItself = std::current_exception();
    }
  });
  selfWaiter.Start();
  selfWaiter.WaitFor();
  EXPECT_TRUE(waitedForItself);

  std::exception_ptr pumpedElsewhere;
  TTestThread pumper([&](TTestThread&) {
    try {
      CheckSynchronize();
    } catch (const EThread&) {
      pumpedElsewhere = std::current_exception();
    }
  });
  pumper.Start();
  pumper.WaitFor();
  EXPECT_TRUE(pumpedElsewhere);
}

TEST(Thread, FatalExceptionIsCaptured) {
  TTestThread thread([](TTestThread&) { throw EListError("worker failed"); });
  thread.Start();
  thread.WaitFor();
  ASSERT_TRUE(thread.GetFatalException());
  EXPECT_EQ(MessageOf<EListError>(thread.GetFatalException()), "worker failed");
}

TEST(Thread, DestructorTerminatesAndWaits) {
  TEvent running;
  std::atomic<bool> ended = false;
  auto* thread = new TTestThread([&](TTestThread& self) {
    running.SetEvent();
    while (!self.GetTerminated()) Sleep(1);
    ended = true;
  });
  thread->Start();
  ASSERT_EQ(running.WaitFor(kDeadline), wrSignaled);
  delete thread;
  EXPECT_TRUE(ended);
}

TEST(Thread, TerminatedBeforeRunningSkipsExecute) {
  std::atomic<bool> ran = false;
  TTestThread thread([&](TTestThread&) { ran = true; });
  thread.Terminate();
  thread.Start();
  thread.WaitFor();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(thread.GetFinished());
}

TEST(Thread, TerminatedSetWakesAWaitingThread) {
  class TSleeper : public TThread {
  public:
    TSleeper() : TThread(true) {}
    ~TSleeper() override {
      Terminate();
      WaitFor();
    }
    TEvent Running;
    TEvent Wake;
    TWaitResult Result = wrError;

  protected:
    void Execute() override {
      Running.SetEvent();
      Result = Wake.WaitFor(INFINITE);
    }
    void TerminatedSet() override { Wake.SetEvent(); }
  };
  TSleeper sleeper;
  sleeper.Start();
  ASSERT_EQ(sleeper.Running.WaitFor(kDeadline), wrSignaled);
  sleeper.Terminate();
  sleeper.WaitFor();
  EXPECT_EQ(sleeper.Result, wrSignaled);
}

TEST(Synchronize, RunsOnTheMainThreadWhileItWaits) {
  std::vector<TThreadID> ranOn;
  TTestThread thread([&](TTestThread& self) {
    for (int i = 0; i < 3; ++i) self.Synchronize([&] { ranOn.push_back(GetCurrentThreadId()); });
  });
  thread.Start();
  thread.WaitFor();  // pumps the queue: no deadlock
  EXPECT_EQ(ranOn, std::vector<TThreadID>(3, MainThreadID));
}

TEST(Synchronize, WithAnExplicitPump) {
  struct TTarget {
    void Touch() { Count++; }
    int Count = 0;
  } target;
  std::atomic<bool> done = false;
  TTestThread thread([&](TTestThread&) {
    TThread::Synchronize(nullptr, TThreadMethod::Bind(&target, &TTarget::Touch));
    done = true;
  });
  thread.Start();
  EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
  EXPECT_EQ(target.Count, 1);

  TThread::Synchronize(nullptr, TThreadMethod::Bind(&target, &TTarget::Touch));  // on the main thread: at once
  EXPECT_EQ(target.Count, 2);
}

TEST(Synchronize, ExceptionReachesTheCallingThread) {
  std::exception_ptr caught;
  TTestThread thread([&](TTestThread& self) {
    try {
      self.Synchronize([] { throw EConvertError("bad value"); });
    } catch (const EConvertError&) {
      caught = std::current_exception();
    }
  });
  thread.Start();
  thread.WaitFor();
  ASSERT_TRUE(caught);
  EXPECT_EQ(MessageOf<EConvertError>(caught), "bad value");
  EXPECT_FALSE(thread.GetFatalException());
}

TEST(Queue, PostsAndPumpRunsInOrder) {
  std::vector<int> order;
  TTestThread thread([&](TTestThread& self) {
    for (int i = 1; i <= 3; ++i) self.Queue([&order, i] { order.push_back(i); });
  });
  thread.Start();
  thread.WaitFor();
  // WaitFor may have pumped some of them already; whatever is left runs now.
  CheckSynchronize();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(CheckSynchronize());

  TThread::Queue(nullptr, [&] { order.push_back(4); });  // on the main thread: at once
  EXPECT_EQ(order.back(), 4);
}

TEST(Queue, RemoveQueuedEvents) {
  struct TTarget {
    void Touch() { Count++; }
    int Count = 0;
  } kept, dropped;
  std::vector<std::string> ran;
  TTestThread other([](TTestThread&) {});
  TTestThread poster([&](TTestThread& self) {
    self.Queue([&] { ran.push_back("poster"); });
    TThread::Queue(&other, [&] { ran.push_back("other"); });
    TThread::Queue(nullptr, TThreadMethod::Bind(&dropped, &TTarget::Touch));
    TThread::Queue(nullptr, TThreadMethod::Bind(&kept, &TTarget::Touch));
  });
  // Posted entries stay queued until the main thread pumps; poster's WaitFor would pump them.
  std::atomic<bool> posted = false;
  TTestThread starter([&](TTestThread&) {
    poster.Start();
    poster.WaitFor();
    posted = true;
  });
  starter.Start();
  while (!posted) Sleep(1);

  TThread::RemoveQueuedEvents(&poster);
  TThread::RemoveQueuedEvents(TThreadMethod::Bind(&dropped, &TTarget::Touch));
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(ran, std::vector<std::string>{"other"});
  EXPECT_EQ(kept.Count, 1);
  EXPECT_EQ(dropped.Count, 0);
}

TEST(Queue, FailingCallReachesThePumpAndLeavesTheRest) {
  std::atomic<bool> posted = false;
  int later = 0;
  TTestThread thread([&](TTestThread& self) {
    self.Queue([] { throw EInvalidOperation("queued failure"); });
    self.Queue([&] { later++; });
    posted = true;
  });
  thread.Start();
  while (!posted) Sleep(1);
  EXPECT_THROW(CheckSynchronize(), EInvalidOperation);
  EXPECT_EQ(later, 0);
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(later, 1);
}

TEST(Queue, CheckSynchronizeWaitsForWork) {
  std::atomic<bool> ran = false;
  TTestThread thread([&](TTestThread& self) {
    Sleep(20);
    self.Queue([&] { ran = true; });
  });
  thread.Start();
  EXPECT_TRUE(PumpUntil([&] { return ran.load(); }));
}

TEST(Queue, WakeMainThreadHearsEveryPost) {
  struct TListener {
    void Wake(TObject* sender) {
      Senders.push_back(sender);  // only the poster runs here while the main thread waits
    }
    std::vector<TObject*> Senders;
  } listener;
  SetWakeMainThread(TNotifyEvent::Bind(&listener, &TListener::Wake));
  TTestThread thread([](TTestThread& self) {
    self.Queue([] {});
    TThread::Queue(nullptr, [] {});
  });
  thread.Start();
  thread.WaitFor();
  SetWakeMainThread(nullptr);
  CheckSynchronize();
  EXPECT_EQ(listener.Senders, (std::vector<TObject*>{&thread, nullptr}));
}

TEST(Thread, OnTerminateRunsOnTheMainThread) {
  struct TListener {
    void Terminated(TObject* sender) {
      Sender = sender;
      RanOn = GetCurrentThreadId();
    }
    TObject* Sender = nullptr;
    TThreadID RanOn = 0;
  } listener;
  TTestThread thread([](TTestThread&) {});
  thread.SetOnTerminate(TNotifyEvent::Bind(&listener, &TListener::Terminated));
  thread.Start();
  thread.WaitFor();
  EXPECT_EQ(listener.Sender, &thread);
  EXPECT_EQ(listener.RanOn, MainThreadID);
}

// Signals `freed` from its destructor.
class TSelfFreeingThread : public TThread {
public:
  TSelfFreeingThread(TEvent& freed, bool fail) : TThread(true), FFreed(freed), FFail(fail) {}
  ~TSelfFreeingThread() override { FFreed.SetEvent(); }

protected:
  void Execute() override {
    FPayload.assign(1000, 'x');  // freed with the object, or reported as a leak
    if (FFail) throw EAbort("stop");
  }

private:
  TEvent& FFreed;
  bool FFail;
  std::string FPayload;
};

TEST(Thread, FreeOnTerminate) {
  for (bool fail : {false, true}) {
    TEvent freed;
    bool terminated = false;
    struct TListener {
      void Terminated(TObject*) { *Flag = true; }
      bool* Flag;
    } listener{&terminated};
    auto* thread = new TSelfFreeingThread(freed, fail);
    thread->SetFreeOnTerminate(true);
    EXPECT_THROW(thread->WaitFor(), EThread);
    thread->SetOnTerminate(TNotifyEvent::Bind(&listener, &TListener::Terminated));
    thread->Start();
    // OnTerminate waits for the main thread; the object frees itself after it.
    EXPECT_TRUE(PumpUntil([&] { return freed.WaitFor(0) == wrSignaled; })) << "fail " << fail;
    EXPECT_TRUE(terminated);
  }
}

}  // namespace
