// The external monitor client against the test receiver: ids, start/end pairs, the start-up
// notice on every new connection, the finished notice, the full ring and its drop notice, the
// reconnect delay on an injected clock, producers on several threads and the drain when the
// client is destroyed. These tests run threads and are run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "MonitorReceiver.h"
#include "NetPeers.h"
#include "PellamClient.h"

using fenwa::test::MonitorReceiver;

namespace {

using Clock = std::chrono::steady_clock;

// A client whose sender can be held before its connection decision, and whose ring can be
// watched.
class TTestPellam : public TPellam {
public:
  // The sender has to stop here, while the lock, the condition and the flag below still exist:
  // they are destroyed before the base destructor runs.
  ~TTestPellam() override { StopSender(); }
  // The gate lock is released before the base method is called, so Hold() and Release() never wait
  // for whatever the base does.
  bool IsMonitorActive() override {
    {
      std::unique_lock guard(gateLock);
      gateChanged.wait(guard, [&] { return open; });
    }
    return TPellam::IsMonitorActive();
  }
  // A sender that has already passed the gate is not called back; the hold applies from its next
  // check.
  void Hold() {
    std::lock_guard guard(gateLock);
    open = false;
  }
  void Release() {
    {
      std::lock_guard guard(gateLock);
      open = true;
    }
    gateChanged.notify_all();
  }
  // Waits until the sender has taken every queued message.
  bool WaitIdle(int timeoutMs = 5000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Equal head and tail mean an empty ring. That says the messages were taken, not that the
    // receiver has them, so tests that need arrival wait on the receiver instead. The result is
    // false when the time runs out.
    while (FCacheHead.load() != FCacheTail.load()) {
      if (Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

private:
  std::mutex gateLock;
  std::condition_variable gateChanged;
  bool open = true;
};

TMonitorEvent Event(Integer type, const String& description) {
  TMonitorEvent event;
  event.EventType = type;
  event.Description = description;
  return event;
}

// Atomic because the test sets the clock while the client's sender thread may be reading it.
std::atomic<Cardinal> gTicks = 0;
Cardinal FakeTicks() { return gTicks.load(); }

template <class T> const T* As(const MonitorReceiver::Received& r) { return &MonitorReceiver::as<T>(r); }

}  // namespace

TEST(PellamClient, IdsPairStartsWithEndsAndEveryConnectionBeginsWithTheStartupNotice) {
  MonitorReceiver receiver;
  TTestPellam pellam;
  pellam.SetCaption(u"FENWA");
  pellam.SetPort(receiver.port());
  // The starting id is read rather than assumed, and only the step of one is checked.
  const Cardinal before = pellam.GetLastEventID();
  TMonitorEvent first = Event(8, u"SQL Prepare: SELECT 1\r\n");
  // SendEventStart writes the new id into the event, and passing the same event to SendEventEnd is
  // what ties the pair together.
  pellam.SendEventStart(first);
  EXPECT_EQ(first.EventID, before + 1);
  pellam.SendEventEnd(first);
  TMonitorEvent error = Event(16, u"Error: lost");
  error.Failed = true;
  error.ErrorText = u"lost";
  pellam.SendEventEnd(error);  // id 0: the last id handed out
  // Four messages: the start-up notice, one start and two ends.
  ASSERT_TRUE(receiver.waitFor(4)) << receiver.error();
  auto messages = receiver.messages();
  const auto* startup = As<TStartupMessage>(messages[0]);
  EXPECT_EQ(startup->EventType, 0);
  EXPECT_EQ(startup->Description, u"FENWA monitoring is started");
  EXPECT_FALSE(startup->ExeName.IsEmpty());
  EXPECT_EQ(As<TEventStartMessage>(messages[1])->EventID, Integer(first.EventID));
  EXPECT_EQ(As<TEventEndMessage>(messages[2])->EventID, Integer(first.EventID));
  EXPECT_EQ(As<TEventEndMessage>(messages[3])->EventID, Integer(first.EventID));
  EXPECT_EQ(As<TEventEndMessage>(messages[3])->Failed, 1);
  EXPECT_EQ(As<TEventEndMessage>(messages[3])->ErrorText, u"lost");

  // The caption changes; the start-up notice keeps the one it was built with.
  pellam.SetCaption(u"Other");
  // The receiver ends the connection: the next messages reconnect, the start-up notice first.
  receiver.dropConnection();
  ASSERT_TRUE(receiver.waitForClose());
  const auto end = Clock::now() + std::chrono::seconds(5);
  // A write just after the peer has closed can still succeed and its data be lost, so events are
  // repeated until a second connection shows up or five seconds pass.
  while (receiver.connections() < 2 && Clock::now() < end) {
    TMonitorEvent again = Event(16, u"again");
    pellam.SendEvent(again);
    ASSERT_TRUE(pellam.WaitIdle());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(receiver.connections(), 2);
  ASSERT_TRUE(pellam.WaitIdle());
  const std::size_t count = receiver.messages().size();
  ASSERT_TRUE(receiver.waitFor(count));
  messages = receiver.messages();
  // Connections are numbered from 0, so the first message with another number opens the second
  // connection.
  std::size_t firstOfSecond = 0;
  while (messages[firstOfSecond].connection == 0) ++firstOfSecond;
  ASSERT_LT(firstOfSecond, messages.size());
  EXPECT_EQ(As<TStartupMessage>(messages[firstOfSecond])->Description, u"FENWA monitoring is started");
  EXPECT_EQ(receiver.error(), "");
}

TEST(PellamClient, FinishedNoticeClosesAndNeverOpensAConnection) {
  TTestPellam pellam;
  pellam.SetCaption(u"FENWA");
  {
    MonitorReceiver receiver;
    pellam.SetPort(receiver.port());
    pellam.Startup();
    pellam.Finish();
    // Two messages: the start-up notice and the finished notice.
    ASSERT_TRUE(receiver.waitFor(2));
    ASSERT_TRUE(receiver.waitForClose());  // the client closed after the notice
    const auto messages = receiver.messages();
    EXPECT_EQ(As<TEventMessage>(messages[1])->EventType, 1);
    EXPECT_EQ(As<TEventMessage>(messages[1])->Description, u"FENWA monitoring is finished");
    // Down now: a finished notice alone opens nothing.
    pellam.Finish();
    ASSERT_TRUE(pellam.WaitIdle());
    // The pause gives an unwanted connection time to appear before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(receiver.connections(), 1);
    // A later event opens a new connection, which begins with the start-up notice.
    TMonitorEvent event = Event(16, u"later");
    pellam.SendEvent(event);
    // Two messages from the first connection plus three from the second: start-up notice, start
    // and end of the event. The new connection therefore begins at index 2.
    ASSERT_TRUE(receiver.waitFor(5));
    const auto after = receiver.messages();
    EXPECT_EQ(after[2].connection, 1);
    EXPECT_EQ(after[2].message->MessageType, mtStartupMessage);
    EXPECT_EQ(after[3].message->MessageType, mtEventStartMessage);
  }
}

TEST(PellamClient, AFullRingDropsAndCountsAndTheNextMessageReportsIt) {
  MonitorReceiver receiver;
  TTestPellam pellam;
  pellam.SetPort(receiver.port());
  // The sender is held before anything is queued, so it takes nothing out while the loop fills the
  // ring.
  pellam.Hold();
  for (int i = 0; i < 1001; ++i) {
    TMonitorEvent event = Event(16, u"m" + IntToStr(i));
    pellam.SendEventStart(event);
  }
  // Equal head and tail stand for empty, so one slot has to stay free. The messages m0 to m999 are
  // queued and m1000 is the one dropped.
  EXPECT_EQ(pellam.GetDroppedCount(), 1);  // 1000 fit in the 1001 slots
  pellam.Release();
  // 1002 is the start-up notice, the drop notice and the 1000 queued messages, which puts m0 at
  // index 2 and m999 at index 1001.
  ASSERT_TRUE(receiver.waitFor(1002)) << receiver.messages().size();
  const auto messages = receiver.messages();
  EXPECT_EQ(messages[0].message->MessageType, mtStartupMessage);
  const auto* notice = As<TEventMessage>(messages[1]);
  EXPECT_EQ(notice->MessageType, mtEventMessage);
  EXPECT_EQ(notice->EventType, PellamDroppedEventType);
  EXPECT_EQ(notice->Description, u"1 monitor message(s) dropped: the queue was full");
  EXPECT_EQ(As<TEventStartMessage>(messages[2])->Description, u"m0");
  EXPECT_EQ(As<TEventStartMessage>(messages[1001])->Description, u"m999");
  // Reporting the loss sets the count back to zero.
  EXPECT_EQ(pellam.GetDroppedCount(), 0);
}

TEST(PellamClient, ReconnectDelayOnTheInjectedClockAcrossTheWrap) {
  MonitorReceiver receiver;
  // The second start lies 256 ticks before the 32-bit wrap: start + 4999 becomes 4743 and start +
  // 5000 becomes 4744. The delay holds only if elapsed time is an unsigned difference, not a
  // comparison of the two tick values.
  for (const Cardinal start : {Cardinal(100), Cardinal(0xFFFFFF00)}) {
    SCOPED_TRACE(start);
    TTestPellam pellam;
    pellam.SetTickCount(&FakeTicks);
    pellam.SetPort(fenwa::test::FreeLoopbackPort());  // nobody listens there
    gTicks = start;
    TMonitorEvent event = Event(16, u"lost");
    pellam.SendEvent(event);
    // The failed attempt must be over before port and clock change, or it could reach the live
    // receiver or be timed from a later tick.
    ASSERT_TRUE(pellam.WaitIdle());
    // The receiver is there now, but no attempt is made before the delay has passed.
    pellam.SetPort(receiver.port());
    gTicks = start + 4999;
    TMonitorEvent waiting = Event(16, u"waiting");
    pellam.SendEvent(waiting);
    ASSERT_TRUE(pellam.WaitIdle());
    // Both passes share one receiver, so the count is taken relative to what it was before this
    // attempt.
    const int connections = receiver.connections();
    gTicks = start + 5000;
    TMonitorEvent sent = Event(16, u"sent");
    pellam.SendEvent(sent);
    ASSERT_TRUE(receiver.waitFor(receiver.messages().size() + 1));
    ASSERT_TRUE(pellam.WaitIdle());
    EXPECT_EQ(receiver.connections(), connections + 1);
    const auto messages = receiver.messages();
    // Messages taken while there is no connection are discarded, not kept for the next one.
    for (const auto& m : messages) {
      if (auto* e = dynamic_cast<TEventMessage*>(m.message.get())) {
        EXPECT_NE(e->Description, u"lost");
        EXPECT_NE(e->Description, u"waiting");
      }
    }
  }
}

TEST(PellamClient, ProducersOnSeveralThreadsGetDistinctIdsAndEveryMessageArrives) {
  MonitorReceiver receiver;
  TTestPellam pellam;
  pellam.SetPort(receiver.port());
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  std::vector<std::thread> producers;
  std::mutex idsLock;
  std::set<Cardinal> ids;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        TMonitorEvent event = Event(10, u"x");
        pellam.SendEvent(event);
        // The set is shared by the producers and needs the lock. The guard lasts to the end of the
        // loop body, so it is also held during WaitIdle.
        std::lock_guard guard(idsLock);
        ids.insert(event.EventID);
        if (i % 10 == 0) pellam.WaitIdle();  // keeps the ring from filling
      }
    });
  }
  for (auto& p : producers) p.join();
  EXPECT_EQ(ids.size(), std::size_t(kThreads * kEach));
  // One start-up notice plus a start and an end for each of the 400 events: 801 messages.
  ASSERT_TRUE(receiver.waitFor(1 + 2 * kThreads * kEach)) << receiver.messages().size();
  // Every end follows the start with its id.
  std::set<Integer> started;
  for (const auto& m : receiver.messages()) {
    if (m.message->MessageType == mtEventStartMessage) started.insert(As<TEventStartMessage>(m)->EventID);
    if (m.message->MessageType == mtEventEndMessage) {
      // Pairs of different threads may interleave; only the order within one id is fixed.
      EXPECT_TRUE(started.count(As<TEventEndMessage>(m)->EventID));
    }
  }
  EXPECT_EQ(pellam.GetDroppedCount(), 0);
}

TEST(PellamClient, DestroyingTheClientSendsWhatIsQueued) {
  MonitorReceiver receiver;
  {
    TTestPellam pellam;
    pellam.SetPort(receiver.port());
    // Holding the sender keeps everything in the ring until the client is about to be destroyed.
    pellam.Hold();
    pellam.Startup();
    for (int i = 0; i < 50; ++i) {
      TMonitorEvent event = Event(16, u"queued");
      pellam.SendEvent(event);
    }
    pellam.Finish();
    // The gate must open before the scope ends, or the sender would still be waiting at it when
    // the destructor stops it.
    pellam.Release();
  }
  // 102 is the start-up notice, 50 events of two messages each, and the finished notice, which
  // must come last.
  ASSERT_TRUE(receiver.waitFor(102));
  const auto messages = receiver.messages();
  EXPECT_EQ(As<TEventMessage>(messages.back())->EventType, 1);
}

TEST(PellamClient, WithoutAReceiverEventsAreDroppedWithoutBlocking) {
  TTestPellam pellam;
  pellam.SetPort(fenwa::test::FreeLoopbackPort());
  for (int i = 0; i < 200; ++i) {
    TMonitorEvent event = Event(10, u"nobody");
    pellam.SendEvent(event);
  }
  EXPECT_TRUE(pellam.WaitIdle());
  // The count covers only messages refused by a full ring. These 400 fit in it, and discarding
  // them for lack of a connection does not count.
  EXPECT_EQ(pellam.GetDroppedCount(), 0);
}

TEST(PellamClient, ProcessWideClientAndInstalledMonitor) {
  // Repeated calls return the same client, and no monitor is installed unless something does so
  // explicitly.
  EXPECT_EQ(GetPellam(), GetPellam());
  EXPECT_FALSE(HasMonitor());
  EXPECT_TRUE(WhereMonitor().IsEmpty());
}
