#include "NxThread.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlExceptions.h"

namespace {

constexpr Cardinal kDeadline = 10000;  // generous: only a broken wrapper takes this long

// A wrapper whose body is a test's lambda. It stops its worker in its own destructor, as a
// descendant whose body uses its members must, and signals Destroyed as it goes.
class TTestWrapper : public TNxThreadWrapper {
public:
  explicit TTestWrapper(bool forceStartTimer = false) : TNxThreadWrapper(forceStartTimer) {}
  ~TTestWrapper() override {
    WaitForExit();
    if (Destroyed) Destroyed->SetEvent();
  }

  std::function<void(TTestWrapper&)> Body;
  TEvent* Destroyed = nullptr;

protected:
  void InternalExecute() override {
    if (Body) Body(*this);
  }
};

// Records every handler call as text, with "@worker" when it ran on the worker thread, and
// signals Changed after each.
struct TRecorder : TObject {
  std::mutex Lock;
  std::vector<std::string> Log;
  TEvent Changed{false, false};
  std::function<void(Pointer event)> OnPostAction;
  std::function<void()> OnExceptionAction;
  bool FailResult = false;
  std::atomic<int> Active = 0;
  std::atomic<int> MaxActive = 0;

  void Add(TObject* sender, std::string entry) {
    if (static_cast<TNxThreadWrapper*>(sender)->InThread()) entry += "@worker";
    {
      std::lock_guard lock(Lock);
      Log.push_back(std::move(entry));
    }
    Changed.SetEvent();
  }
  void Enter() {
    const int active = ++Active;
    if (active > MaxActive) MaxActive = active;
  }
  void OnPost(TObject* sender, Pointer event) {
    Enter();
    if (OnPostAction) OnPostAction(event);
    Add(sender, "post " + std::to_string(*static_cast<int*>(event)));
    --Active;
  }
  void OnSend(TObject* sender, Pointer event) {
    Enter();
    Add(sender, "send " + std::to_string(*static_cast<int*>(event)));
    --Active;
  }
  void OnException(TObject* sender, Exception* e, bool& fail) {
    auto* wrapper = static_cast<TNxThreadWrapper*>(sender);
    Add(sender, "exception " + e->ClassName().ToUtf8() + " " + e->what() +
                    (wrapper->GetLastException() == e ? " pending" : ""));
    if (OnExceptionAction) OnExceptionAction();
    fail = FailResult;
  }
  void OnTerminate(TObject* sender) { Add(sender, "terminate"); }

  void Attach(TNxThreadWrapper& w) {
    w.SetOnPostEvent(TNxThreadEvent::Bind(this, &TRecorder::OnPost));
    w.SetOnSendEvent(TNxThreadEvent::Bind(this, &TRecorder::OnSend));
    w.SetOnException(TNxThreadExceptionEvent::Bind(this, &TRecorder::OnException));
    w.SetOnTerminate(TNxThreadTerminateEvent::Bind(this, &TRecorder::OnTerminate));
  }
  std::vector<std::string> Entries() {
    std::lock_guard lock(Lock);
    return Log;
  }
  // Waits until the log holds `count` entries.
  bool WaitForEntries(std::size_t count) {
    const UInt64 start = GetTickCount64();
    while (Entries().size() < count) {
      if (GetTickCount64() - start > kDeadline) return false;
      Changed.WaitFor(100);
    }
    return true;
  }
};

using Lines = std::vector<std::string>;

// Wrappers are freed with delete on the main thread, which also waits for a pass running on
// the timer thread; Free would return at once then, leaving the pass to free the wrapper.
struct TNxThreadWrapperTest : ::testing::Test {
  bool Saved = UseAsyncEventProcessor;
  ~TNxThreadWrapperTest() override { UseAsyncEventProcessor = Saved; }

  // A wrapper made away from the main thread: in queued mode its timer waits for Resume.
  static TTestWrapper* CreateOffMainThread() {
    TTestWrapper* w = nullptr;
    std::thread([&] { w = new TTestWrapper; }).join();
    return w;
  }
};

int kOne = 1, kTwo = 2, kThree = 3;

TEST_F(TNxThreadWrapperTest, DirectModeDeliversOnTheWorker) {
  UseAsyncEventProcessor = false;
  TRecorder recorder;
  TTestWrapper w;
  recorder.Attach(w);
  w.Body = [](TTestWrapper& self) {
    self.PostEvent(&kOne);
    self.PostEvent(&kOne);  // delivered again: direct mode keeps no queue
    self.SendEvent(&kTwo);
  };
  EXPECT_EQ(w.GetThreadState(), tsSuspended);
  w.Resume();
  w.WaitFor();
  EXPECT_EQ(w.GetThreadState(), tsFinished);
  EXPECT_TRUE(w.Terminated());
  EXPECT_EQ(recorder.Entries(), (Lines{"post 1@worker", "post 1@worker", "send 2@worker", "terminate@worker"}));
}

TEST_F(TNxThreadWrapperTest, QueuedModeDeliversFromPassesOnce) {
  UseAsyncEventProcessor = true;
  TRecorder recorder;
  TTestWrapper* w = CreateOffMainThread();
  recorder.Attach(*w);
  w->Body = [](TTestWrapper& self) { self.SendEvent(&kThree); };  // returns once a pass delivered it
  // No timer runs before Resume: both posts wait in the queue, the repeated one once.
  w->PostEvent(&kOne);
  w->PostEvent(&kOne);
  w->PostEvent(&kTwo);
  w->Resume();
  ASSERT_TRUE(recorder.WaitForEntries(4));
  w->WaitFor();
  Lines entries = recorder.Entries();
  ASSERT_EQ(entries.size(), 4u) << ::testing::PrintToString(entries);
  EXPECT_EQ(entries.back(), "terminate");  // the end comes after every delivery
  entries.pop_back();
  // The send may come before or after the first posts; posts keep their order.
  Lines posts;
  for (const std::string& e : entries) {
    if (e != "send 3") posts.push_back(e);
  }
  EXPECT_EQ(posts, (Lines{"post 1", "post 2"}));
  EXPECT_EQ(recorder.MaxActive, 1);
  delete w;
}

TEST_F(TNxThreadWrapperTest, BodyExceptionReachesTheHandlerAsPlainException) {
  for (const bool queued : {false, true}) {
    UseAsyncEventProcessor = queued;
    TRecorder recorder;
    auto* w = new TTestWrapper;
    recorder.Attach(*w);
    w->Body = [](TTestWrapper&) { throw EConvertError(u"bad value"); };
    w->Resume();
    ASSERT_TRUE(recorder.WaitForEntries(2));
    w->WaitFor();
    const std::string where = queued ? "" : "@worker";
    EXPECT_EQ(recorder.Entries(), (Lines{"exception Exception bad value pending" + where, "terminate" + where}))
        << "queued " << queued;
    if (!queued) {
      EXPECT_EQ(w->GetLastException(), nullptr);  // freed before the end is reported
    }
    delete w;
  }
}

// Resume arms the timer in direct mode too: its passes, which come every 10 ms while the
// handler is busy, must leave the exception that the worker is processing alone.
TEST_F(TNxThreadWrapperTest, DirectModeProcessesTheExceptionOnceWhileTheTimerRuns) {
  UseAsyncEventProcessor = false;
  TRecorder recorder;
  recorder.OnExceptionAction = [] { TEvent().WaitFor(100); };
  auto* w = new TTestWrapper;
  recorder.Attach(*w);
  w->Body = [](TTestWrapper&) { throw Exception(u"bad value"); };
  w->Resume();
  ASSERT_TRUE(recorder.WaitForEntries(2));
  w->WaitFor();
  EXPECT_EQ(recorder.Entries(), (Lines{"exception Exception bad value pending@worker", "terminate@worker"}));
  EXPECT_EQ(w->GetLastException(), nullptr);
  delete w;
}

TEST_F(TNxThreadWrapperTest, EAbortEndsSilently) {
  for (const bool queued : {false, true}) {
    UseAsyncEventProcessor = queued;
    TRecorder recorder;
    auto* w = new TTestWrapper;
    recorder.Attach(*w);
    w->Body = [](TTestWrapper&) { Abort(); };
    w->Resume();
    ASSERT_TRUE(recorder.WaitForEntries(1));
    w->WaitFor();
    EXPECT_EQ(recorder.Entries(), (Lines{queued ? "terminate" : "terminate@worker"})) << "queued " << queued;
    delete w;
  }
}

TEST_F(TNxThreadWrapperTest, NeverResumedWrapperSkipsItsBody) {
  UseAsyncEventProcessor = false;
  TRecorder recorder;
  bool ran = false;
  auto* w = new TTestWrapper;
  recorder.Attach(*w);
  w->Body = [&](TTestWrapper&) { ran = true; };
  w->WaitForExit();  // nothing to stop while suspended
  EXPECT_EQ(w->GetThreadState(), tsSuspended);
  delete w;
  EXPECT_FALSE(ran);
  EXPECT_EQ(recorder.Entries(), (Lines{"terminate@worker"}));
}

TEST_F(TNxThreadWrapperTest, SendEventAfterTryTerminateDeliversNothing) {
  for (const bool queued : {false, true}) {
    UseAsyncEventProcessor = queued;
    TRecorder recorder;
    TEvent started;
    auto* w = new TTestWrapper;
    recorder.Attach(*w);
    w->SetOnTerminate(nullptr);  // in queued mode the end may not be reported after TryTerminate
    w->Body = [&](TTestWrapper& self) {
      started.SetEvent();
      while (!self.Terminated()) started.WaitFor(1);
      self.SendEvent(&kOne);
    };
    w->Resume();
    ASSERT_EQ(started.WaitFor(kDeadline), wrSignaled);
    w->TryTerminate();
    const auto state = w->GetThreadState();  // the worker may already have ended
    EXPECT_TRUE(state == tsTerminating || state == tsFinished) << static_cast<int>(state);
    w->WaitFor();
    EXPECT_EQ(w->GetThreadState(), tsFinished);
    EXPECT_EQ(recorder.Entries(), Lines{}) << "queued " << queued;
    delete w;
  }
}

// A handler that frees its own wrapper: the pass that runs on the wrapper's timer thread
// frees it when it ends, and that thread does not wait for itself.
TEST_F(TNxThreadWrapperTest, FreedFromInsideAPass) {
  UseAsyncEventProcessor = true;
  TRecorder recorder;
  TEvent destroyed;
  TTestWrapper* w = CreateOffMainThread();
  recorder.Attach(*w);
  w->SetOnTerminate(nullptr);
  w->Destroyed = &destroyed;
  recorder.OnPostAction = [&](Pointer) {
    w->Free();
    EXPECT_EQ(destroyed.WaitFor(0), wrTimeout);  // still alive until the pass ends
  };
  w->Body = [](TTestWrapper& self) {
    self.PostEvent(&kOne);
    while (!self.Terminated()) TEvent().WaitFor(1);
  };
  w->Resume();
  ASSERT_EQ(destroyed.WaitFor(kDeadline), wrSignaled);
  EXPECT_EQ(recorder.Entries(), (Lines{"post 1"}));
}

// Asked for from another thread while a pass runs, destruction waits for the pass's end.
TEST_F(TNxThreadWrapperTest, FreeDuringAPassIsDeferredToItsEnd) {
  UseAsyncEventProcessor = true;
  TRecorder recorder;
  TEvent destroyed, inPass, release;
  TTestWrapper* w = CreateOffMainThread();
  recorder.Attach(*w);
  w->SetOnTerminate(nullptr);
  w->Destroyed = &destroyed;
  recorder.OnPostAction = [&](Pointer) {
    inPass.SetEvent();
    release.WaitFor(kDeadline);
  };
  w->PostEvent(&kOne);
  w->Resume();
  ASSERT_EQ(inPass.WaitFor(kDeadline), wrSignaled);
  w->Free();
  EXPECT_EQ(destroyed.WaitFor(0), wrTimeout);
  release.SetEvent();
  ASSERT_EQ(destroyed.WaitFor(kDeadline), wrSignaled);
  EXPECT_EQ(recorder.Entries(), (Lines{"post 1"}));
}

TEST_F(TNxThreadWrapperTest, CloneCarriesOnlyTheMessage) {
  struct TCloning : TNxThreadWrapper {
    TCloning() : TNxThreadWrapper(false) {}
    Exception* Clone(const Exception& e) { return CloneException(e); }
  } w;
  std::unique_ptr<Exception> clone(w.Clone(EListError(u"List index out of bounds (3)")));
  EXPECT_EQ(clone->ClassName(), "Exception");
  EXPECT_EQ(clone->GetMessage(), "List index out of bounds (3)");
}

// The processor wrapper starts the timers of wrappers made away from the main thread: a
// suspended wrapper's queued post is delivered once the processor's pass has started its
// timer. This test makes the process's only processor wrapper.
TEST_F(TNxThreadWrapperTest, StartAsyncEventProcessor) {
  auto expectRefused = [](bool allowNotMainThread) {
    try {
      StartAsyncEventProcessor(allowNotMainThread);
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), "Async processor must be started from the main thread only");
    }
  };
  UseAsyncEventProcessor = false;
  expectRefused(true);
  UseAsyncEventProcessor = true;
  std::thread([&] { expectRefused(false); }).join();

  TRecorder recorder;
  TTestWrapper* w = CreateOffMainThread();
  recorder.Attach(*w);
  w->PostEvent(&kOne);
  StartAsyncEventProcessor(false);
  StartAsyncEventProcessor(false);  // changes nothing
  ASSERT_TRUE(recorder.WaitForEntries(1));
  EXPECT_EQ(recorder.Entries(), (Lines{"post 1"}));
  EXPECT_EQ(w->GetThreadState(), tsSuspended);
  delete w;
}

}  // namespace
