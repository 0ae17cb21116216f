// Database events through the engine alerter against the real engine: names registered in
// groups, events posted by a second attachment and counted, handlers that stop the alerter or
// raise, and client errors of a thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ClientSession.h"
#include "GDSCommandFixture.h"
#include "MorConsts.h"
#include "PlFinally.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using namespace std::chrono_literals;

// What the handlers saw, waited for by the test's thread.
struct Recorder {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<std::pair<String, Integer>> Events;
  std::vector<String> CoreEvents;
  std::vector<String> Errors;

  void OnEventCount(const String& name, Integer count) {
    std::lock_guard lock(Lock);
    Events.emplace_back(name, count);
    Changed.notify_all();
  }
  void OnEvent(const String& name, const String& message) {
    std::lock_guard lock(Lock);
    CoreEvents.push_back(name + u"|" + message);
  }
  void OnError(Exception* e) {
    std::lock_guard lock(Lock);
    Errors.push_back(e->GetMessage());
    Changed.notify_all();
  }
  // Waits until `done` holds, checked whenever a handler reports; the bound only ends a test
  // whose event never comes, however slow a loaded machine delivers it.
  template <class F> bool WaitUntil(F done) {
    std::unique_lock lock(Lock);
    return Changed.wait_for(lock, Patience, done);
  }
  // Sets a flag of the test under the lock and wakes the waiting test.
  void Set(bool& flag) {
    std::lock_guard lock(Lock);
    flag = true;
    Changed.notify_all();
  }
  static constexpr auto Patience = 120s;
  std::vector<std::pair<String, Integer>> TakeEvents() {
    std::lock_guard lock(Lock);
    return std::exchange(Events, {});
  }
};

class GDSAlerterTest : public GDSCommandFixture {
protected:
  void SetUp() override {
    GDSCommandFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Alerter.SetConnection(&Connection);
    Alerter.SetTransaction(&Transaction);
    Alerter.SetOnEventCount(TGDSAlerterEventCallback::Bind(&Events, &Recorder::OnEventCount));
    Alerter.SetOnEvent(TNxAlerterEventCallback::Bind(&Events, &Recorder::OnEvent));
    Alerter.SetOnError(TNxAlerterErrorCallback::Bind(&Events, &Recorder::OnError));
    Other.emplace(*Connection.GetGDS(), scratch().connectionString(), scratch().dpb());
  }
  void TearDown() override {
    Alerter.Stop();
    Other.reset();
    GDSCommandFixture::TearDown();
  }

  void SetNames(std::initializer_list<String> names) {
    TStringList list;
    for (const String& name : names) list.Add(name);
    Alerter.SetEventNames(&list);
  }
  // Posts each name `times` times in one transaction of the second attachment.
  void Post(const std::vector<std::string>& names, int times = 1) {
    std::string body;
    for (int i = 0; i < times; ++i)
      for (const std::string& name : names) body += "POST_EVENT '" + name + "'; ";
    Other->Execute("EXECUTE BLOCK AS BEGIN " + body + "END");
  }
  // Posts a marker event until the alerter reports it, then lets stray notifications settle
  // and forgets what came: from then on every thread of the marker's group is listening.
  void WaitListening(const std::string& marker) {
    const String name(marker);
    auto seen = [&] {
      for (const auto& event : Events.Events)
        if (event.first == name) return true;
      return false;
    };
    // A marker posted before the thread listens is taken by its first activation: post again
    // each second until one is reported.
    bool reported = false;
    const auto until = std::chrono::steady_clock::now() + Recorder::Patience;
    while (!reported && std::chrono::steady_clock::now() < until) {
      Post({marker});
      std::unique_lock lock(Events.Lock);
      reported = Events.Changed.wait_for(lock, 1s, seen);
    }
    ASSERT_TRUE(reported) << marker;
    std::this_thread::sleep_for(300ms);
    Events.TakeEvents();
  }

  TGDSAlerter Alerter;
  Recorder Events;
  std::optional<ClientSession> Other;
};

TEST(GDSAlerterOffline, NamesAreCheckedBeforeAnythingStarts) {
  TGDSConnection connection;
  TGDSAlerter alerter;
  alerter.SetConnection(&connection);
  TStringList list;
  list.Add(u"EV");
  list.Add(String(65, u'x'));
  alerter.SetEventNames(&list);
  EXPECT_EQ(MessageOf([&] { alerter.Start(); }), Format(SEventNameTooLong, {64}));
  EXPECT_FALSE(alerter.IsActive());
  EXPECT_EQ(alerter.GetThreadCount(), 0);
  list.Clear();
  alerter.SetEventNames(&list);
  EXPECT_THROW(alerter.Start(), EAssertionFailed);  // no names

  Variant handler;
  EXPECT_TRUE(alerter.GetProp(piEventHandler, handler));
  EXPECT_EQ(handler.AsInteger(), ehNativeAlerter);
  EXPECT_TRUE(alerter.SetProp(piEventHandler, Integer(ehMainThread)));
  EXPECT_EQ(alerter.GetEventHandler(), ehMainThread);
  EXPECT_TRUE(alerter.SetProp(piAutoCommit, true));
}

TEST_P(GDSAlerterTest, GroupsOfFifteenAndCountsOfRepeatedPostings) {
  // 16 names: two threads of 15 and 1; the empty entry and a repeat that differs in case go.
  std::vector<std::string> names;
  for (int i = 0; i < 15; ++i) names.push_back("EV" + std::to_string(i));
  names.push_back(std::string(64, 'L'));
  {
    TStringList list;
    for (const std::string& name : names) list.Add(String(name));
    list.Insert(3, u"ev1");
    list.Add(u"  ");
    Alerter.SetEventNames(&list);
  }
  // Posted before the alerter listens: never reported.
  Post({"EV0"}, 5);
  Alerter.Start();
  EXPECT_TRUE(Alerter.IsActive());
  EXPECT_EQ(Alerter.GetThreadCount(), 2);
  EXPECT_EQ(Alerter.GetEventNames()->GetCount(), 16);
  Alerter.Start();  // nothing when active
  EXPECT_EQ(Alerter.GetThreadCount(), 2);

  WaitListening("EV14");
  WaitListening(names[15]);

  // Three postings in one transaction come as one report with count 3, in each group.
  Post({"EV2", names[15]}, 3);
  ASSERT_TRUE(Events.WaitUntil([&] { return Events.Events.size() >= 2; }));
  std::this_thread::sleep_for(200ms);
  auto events = Events.TakeEvents();
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::pair<String, Integer>>{{u"EV2", 3}, {String(names[15]), 3}}));
  {
    std::lock_guard lock(Events.Lock);
    EXPECT_NE(std::find(Events.CoreEvents.begin(), Events.CoreEvents.end(), u"EV2|"), Events.CoreEvents.end());
    EXPECT_EQ(std::count(Events.CoreEvents.begin(), Events.CoreEvents.end(), u"EV0|"), 0);
  }

  // Posted by the alerter itself through the server: reported once the transaction commits.
  Alerter.SendEvent(u"EV7", u"not sent");
  Alerter.SendEvent(u"EV7", u"");
  Transaction.Commit();
  ASSERT_TRUE(Events.WaitUntil([&] { return !Events.Events.empty(); }));
  EXPECT_EQ(Events.TakeEvents(), (std::vector<std::pair<String, Integer>>{{u"EV7", 2}}));
  Transaction.StartTransaction();

  Alerter.Stop();
  EXPECT_FALSE(Alerter.IsActive());
  EXPECT_EQ(Alerter.GetThreadCount(), 0);
  Post({"EV2"});
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(Events.TakeEvents().empty());
}

// A handler may stop its own alerter (Stop returns without waiting for the thread it runs
// on) and stop or start another alerter; one that raises is reported and the thread goes on.
TEST_P(GDSAlerterTest, HandlersStopAlertersAndRaise) {
  TGDSAlerter second;
  second.SetConnection(&Connection);
  {
    TStringList list;
    list.Add(u"OTHER");
    second.SetEventNames(&list);
  }
  second.Start();

  struct Handler {
    TGDSAlerter* Own;
    TGDSAlerter* Second;
    Recorder* Events;
    bool StoppedInside = false;  // guarded by the recorder's lock
    void OnEventCount(const String& name, Integer count) {
      if (name == u"STOP") {
        Second->Stop();
        Own->Stop();
        if (!Own->IsActive()) Events->Set(StoppedInside);
      }
      if (name == u"RAISE") throw Exception(u"handler failed");
      Events->OnEventCount(name, count);
    }
  } handler{&Alerter, &second, &Events};
  Alerter.SetOnEventCount(TGDSAlerterEventCallback::Bind(&handler, &Handler::OnEventCount));
  SetNames({u"READY", u"RAISE", u"STOP"});
  Alerter.Start();
  WaitListening("READY");

  Post({"RAISE"});
  ASSERT_TRUE(Events.WaitUntil([&] { return !Events.Errors.empty(); }));
  EXPECT_EQ(Events.Errors.at(0), u"handler failed");
  EXPECT_TRUE(Alerter.IsActive());
  Post({"READY"});
  ASSERT_TRUE(Events.WaitUntil([&] { return !Events.Events.empty(); }));
  EXPECT_EQ(Events.TakeEvents().at(0).first, u"READY");

  Post({"STOP"});
  EXPECT_TRUE(Events.WaitUntil([&] { return handler.StoppedInside; }));
  EXPECT_FALSE(second.IsActive());
  EXPECT_EQ(second.GetThreadCount(), 0);
  // The thread that stopped itself is collected by the next Start.
  Alerter.SetOnEventCount(TGDSAlerterEventCallback::Bind(&Events, &Recorder::OnEventCount));
  Alerter.Start();
  EXPECT_EQ(Alerter.GetThreadCount(), 1);
  WaitListening("READY");
}

// The client goes on with its delivery of a notification after the alerter has had it. A
// handler woken by it that stops its alerter must not cancel that request then: the embedded
// engine's delivery would go on in what the cancel freed (a crash, or a hang in the next
// detach). The client's delivery here lingers after each notification, so the handler's Stop
// always meets it.
struct LingeringDelivery {
  static inline decltype(&::isc_que_events) Real = nullptr;
  static void Callback(void* handle, ISC_USHORT length, const ISC_UCHAR* updated) {
    TGDSAlerterThread::EventCallback(handle, length, updated);
    std::this_thread::sleep_for(100ms);
  }
  // The length's type is the client header's own (Firebird 4's is unsigned), deduced where the
  // entry is replaced.
  template <class Length>
  static ISC_STATUS Queue(ISC_STATUS* status, isc_db_handle* db, ISC_LONG* id, Length length, const ISC_UCHAR* events,
                          ISC_EVENT_CALLBACK, void* arg) {
    return Real(status, db, id, length, events, &Callback, arg);
  }
};

TEST_P(GDSAlerterTest, AHandlerStopsWhileTheClientStillDelivers) {
  struct Handler {
    TGDSAlerter* Own;
    Recorder* Events;
    bool Stopped = false;  // guarded by the recorder's lock
    void OnEventCount(const String& name, Integer count) {
      if (name == u"STOP") {
        Own->Stop();
        Events->Set(Stopped);
        return;
      }
      Events->OnEventCount(name, count);
    }
  } handler{&Alerter, &Events};
  Alerter.SetOnEventCount(TGDSAlerterEventCallback::Bind(&handler, &Handler::OnEventCount));
  SetNames({u"READY", u"STOP"});
  {
    TGDS& gds = *Connection.GetGDS();
    LingeringDelivery::Real = gds.isc_que_events;
    gds.isc_que_events = &LingeringDelivery::Queue;
    auto restore = Finally([&] {
      Alerter.Stop();
      gds.isc_que_events = LingeringDelivery::Real;
    });
    for (int round = 0; round < 3; ++round) {
      {
        std::lock_guard lock(Events.Lock);
        handler.Stopped = false;
      }
      Alerter.Start();
      WaitListening("READY");
      Post({"STOP"});
      ASSERT_TRUE(Events.WaitUntil([&] { return handler.Stopped; })) << round;
      EXPECT_FALSE(Alerter.IsActive());
    }
  }
  // The connection detaches with the last delivery possibly still lingering, and attaches again.
  Transaction.Rollback();
  Connection.Disconnect();
  Connection.Connect(String());
}

// A client error of a thread: reported through the error callback, and the alerter is no
// longer active, with every group stopped.
TEST_P(GDSAlerterTest, AThreadErrorStopsListening) {
  std::vector<String> names;
  for (int i = 0; i < 20; ++i) names.push_back(u"E" + String(std::to_string(i)));
  TStringList list;
  for (const String& name : names) list.Add(name);
  Alerter.SetEventNames(&list);
  // The server ends the alerter's attachment.
  const Variant id =
      SelectRows(&Connection, &Transaction, u"SELECT CURRENT_CONNECTION FROM RDB$DATABASE", {}).at(0).at(0);
  Transaction.Reset();
  Other->Execute("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id.AsString().ToUtf8());
  Alerter.Start();
  ASSERT_TRUE(Events.WaitUntil([&] { return !Events.Errors.empty(); }));
  for (int i = 0; i < 100 && Alerter.IsActive(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(Alerter.IsActive());
  Alerter.Stop();
  EXPECT_EQ(Alerter.GetThreadCount(), 0);
  Connection.Disconnect();
  Connection.Connect(String());
  // And it starts again on a sound attachment.
  SetNames({u"AGAIN"});
  {
    std::lock_guard lock(Events.Lock);
    Events.Errors.clear();
  }
  Alerter.Start();
  WaitListening("AGAIN");
  std::lock_guard lock(Events.Lock);
  EXPECT_TRUE(Events.Errors.empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, GDSAlerterTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
