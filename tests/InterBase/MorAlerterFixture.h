// The alerter component on a scratch database: an alerter on the test's connection, a second
// attachment that posts events, and a recorder of what the handlers saw, waited for by the
// test's thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "MorAccessSetup.h"
#include "MorAlerter.h"

struct TAlerterRecorder {
  struct TEvent {
    String Name;
    Integer Count;
    TThreadID Thread;
  };
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<TEvent> Events;
  std::vector<String> Errors;

  void OnEvent(TObject*, const String& name, Integer count) {
    std::lock_guard lock(Lock);
    Events.push_back({name, count, GetCurrentThreadId()});
    Changed.notify_all();
  }
  void OnError(TKyAlerter*, Exception* e) {
    std::lock_guard lock(Lock);
    Errors.push_back(e->GetMessage());
    Changed.notify_all();
  }
  // Waits up to `limit` until `done` holds.
  template <class F> bool WaitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(Lock);
    return Changed.wait_for(lock, limit, done);
  }
  std::vector<TEvent> Take() {
    std::lock_guard lock(Lock);
    return std::exchange(Events, {});
  }
  bool Saw(const String& name) {
    for (const TEvent& event : Events)
      if (event.Name == name) return true;
    return false;
  }
};

class MorAlerterTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Alerter.SetOnEvent(TMorAlertEvent::Bind(&Seen, &TAlerterRecorder::OnEvent));
    Alerter.SetOnError(TAlerterErrorEvent::Bind(&Seen, &TAlerterRecorder::OnError));
    Alerter.SetConnection(&Connection);
  }
  void TearDown() override {
    Alerter.Stop();
    Alerter.SetConnection(nullptr);
    Other.reset();
    while (CheckSynchronize()) {
    }
    MorAccessTest::TearDown();
  }

  ClientSession& OtherSession() {
    if (!Other) Other.emplace(Gds(), scratch().connectionString(), scratch().dpb());
    return *Other;
  }
  // Posts each name `times` times in one transaction of the second attachment.
  void Post(const std::vector<std::string>& names, int times = 1) {
    std::string body;
    for (int i = 0; i < times; ++i)
      for (const std::string& name : names) body += "POST_EVENT '" + name + "'; ";
    OtherSession().Execute("EXECUTE BLOCK AS BEGIN " + body + "END");
  }
  // Posts the marker until it is reported (delivering queued events meanwhile when asked), then
  // forgets what came: from then on the alerter is listening.
  void WaitListening(const std::string& marker, bool deliverQueued = false) {
    using namespace std::chrono_literals;
    const String name(marker);
    bool reported = false;
    for (int i = 0; i < 40 && !reported; ++i) {
      Post({marker});
      if (deliverQueued) {
        for (int j = 0; j < 20 && !reported; ++j) {
          CheckSynchronize(50);
          std::lock_guard lock(Seen.Lock);
          reported = Seen.Saw(name);
        }
      } else {
        reported = Seen.WaitUntil([&] { return Seen.Saw(name); }, 1s);
      }
    }
    ASSERT_TRUE(reported) << marker;
    std::this_thread::sleep_for(300ms);
    if (deliverQueued) CheckSynchronize(0);
    Seen.Take();
  }

  TMorAlerter Alerter{nullptr};
  TAlerterRecorder Seen;
  std::optional<ClientSession> Other;
};
