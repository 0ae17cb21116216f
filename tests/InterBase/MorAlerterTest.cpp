// The edition's alerter component against the real engine, over TCP and embedded: events posted
// by another attachment and by a procedure arrive with their counts on the listening thread, or
// on the main thread when asked; AutoRegister follows the connection; a lost connection reaches
// OnError once and the alerter starts again; the names, SendEvent and a form file.
#include "MorAlerterFixture.h"

#include "ExceptionMessage.h"
#include "FormText.h"
#include "IsqlScript.h"
#include "KyConsts.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

TEST_P(MorAlerterTest, EventsArriveWithTheirCountsOnTheListeningThread) {
  Connection.Connect();
  RunStatement(*Connection.GetDefaultTransaction(),
               u"CREATE PROCEDURE SIGNAL AS BEGIN POST_EVENT 'FROM_PROC'; POST_EVENT 'FROM_PROC'; END");
  Alerter.GetEvents()->SetText(u"READY\nTWICE\nFROM_PROC\nFROM_ISQL");
  Alerter.SetActive(true);
  ASSERT_TRUE(Alerter.GetActive());
  WaitListening("READY");

  Post({"TWICE"}, 2);
  OtherSession().Execute("EXECUTE PROCEDURE SIGNAL");
  ASSERT_TRUE(Seen.WaitUntil([&] { return Seen.Saw(u"TWICE") && Seen.Saw(u"FROM_PROC"); }));
  if (GetParam() == FbMode::Remote) {
    // isql-fb is the other application here.
    const std::string output =
        fenwa::test::RunIsql(scratch(), "SET TERM ^;\nEXECUTE BLOCK AS BEGIN POST_EVENT 'FROM_ISQL'; END^\n"
                                           "SET TERM ;^\nCOMMIT;\n");
    EXPECT_EQ(output, "");
    ASSERT_TRUE(Seen.WaitUntil([&] { return Seen.Saw(u"FROM_ISQL"); }));
  }
  for (const auto& event : Seen.Take()) {
    if (event.Name == u"TWICE" || event.Name == u"FROM_PROC") {
      EXPECT_EQ(event.Count, 2) << event.Name;
    }
    if (event.Name == u"FROM_ISQL") {
      EXPECT_EQ(event.Count, 1);
    }
    EXPECT_NE(event.Thread, MainThreadID);
  }
}

TEST_P(MorAlerterTest, EventsQueuedToTheMainThreadArriveAtCheckSynchronize) {
  Alerter.SetEventHandler(ehMainThread);
  Alerter.GetEvents()->SetText(u"READY\nLATER");
  Alerter.Start();
  WaitListening("READY", true);
  Post({"LATER"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  {
    std::lock_guard lock(Seen.Lock);
    EXPECT_FALSE(Seen.Saw(u"LATER"));  // nothing delivers until the main thread asks
  }
  for (int i = 0; i < 100 && !Seen.Saw(u"LATER"); ++i) CheckSynchronize(50);
  const auto events = Seen.Take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Name, u"LATER");
  EXPECT_EQ(events[0].Thread, MainThreadID);
  // Stopping drops what was queued and not delivered.
  Post({"LATER"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Alerter.Stop();
  CheckSynchronize(0);
  EXPECT_TRUE(Seen.Take().empty());
}

TEST_P(MorAlerterTest, AutoRegisterFollowsTheConnection) {
  Alerter.GetEvents()->SetText(u"READY");
  Alerter.SetAutoRegister(true);
  EXPECT_FALSE(Alerter.GetActive());  // nothing to register on yet
  Connection.Connect();
  EXPECT_TRUE(Alerter.GetActive());
  WaitListening("READY");
  Connection.Disconnect();
  EXPECT_FALSE(Alerter.GetActive());
  Connection.Connect();
  EXPECT_TRUE(Alerter.GetActive());
  WaitListening("READY");
}

// The server has ended the attachment when listening begins: the listening thread's failure
// reaches OnError once, ends the active state at once, and the connection use of the session goes
// back on the owner's thread; the alerter starts again on a new attachment.
TEST_P(MorAlerterTest, ALostConnectionReachesOnErrorOnceAndTheAlerterStartsAgain) {
  Connection.Connect();
  Alerter.GetEvents()->SetText(u"READY");
  const Integer uses = Connection.GetConnectCount();
  const Integer lost = AttachmentId();
  EndAttachment(lost);
  Alerter.Start();
  ASSERT_TRUE(Seen.WaitUntil([&] { return !Seen.Errors.empty(); }));
  EXPECT_FALSE(Alerter.GetActive());
  EXPECT_EQ(Connection.GetConnectCount(), uses + 1);
  // The connection hears of its loss here, on its own thread.
  CheckSynchronize(0);
  EXPECT_EQ(Connection.GetConnectCount(), uses);
  // The connection has processed its loss (a reconnect, the failover being allowed).
  EXPECT_NE(AttachmentId(), lost);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard lock(Seen.Lock);
    EXPECT_EQ(Seen.Errors.size(), 1u);
    Seen.Errors.clear();
  }
  Connection.Disconnect();
  Connection.Connect();
  Alerter.Start();
  WaitListening("READY");
  std::lock_guard lock(Seen.Lock);
  EXPECT_TRUE(Seen.Errors.empty());
}

TEST_P(MorAlerterTest, NamesSendEventAndTheirRules) {
  EXPECT_EQ(MessageOf([&] { Alerter.SetActive(true); }), SEventsNotDefined);
  EXPECT_FALSE(Alerter.GetActive());
  TMorAlerter unconnected(nullptr);
  unconnected.GetEvents()->SetText(u"A");
  EXPECT_EQ(MessageOf([&] { unconnected.Start(); }), SConnectionNotDefined);

  Alerter.GetEvents()->SetText(u"READY\nSENT");
  Alerter.Start();
  WaitListening("READY");
  // Changing the names stops listening, for good.
  Alerter.GetEvents()->Add(u"MORE");
  EXPECT_FALSE(Alerter.GetActive());
  EXPECT_EQ(Alerter.TKyAlerter::GetEvents(), u"READY;SENT;MORE");

  // SendEvent while not listening: connects for the call and commits, so a listener hears it.
  TMorConnection second(nullptr);
  SetUpConnection(second, scratch());
  TMorAlerter listener(nullptr);
  TAlerterRecorder heard;
  listener.SetOnEvent(TMorAlertEvent::Bind(&heard, &TAlerterRecorder::OnEvent));
  listener.SetConnection(&second);
  listener.GetEvents()->SetText(u"SENT");
  listener.Start();
  bool received = false;
  for (int i = 0; i < 40 && !received; ++i) {
    Alerter.SendEvent(u"SENT");
    EXPECT_FALSE(Connection.GetDefaultTransaction()->GetActive());
    received = heard.WaitUntil([&] { return heard.Saw(u"SENT"); }, std::chrono::seconds(1));
  }
  EXPECT_TRUE(received);
  listener.Stop();
}

// A form with a connection stored as connected and an active alerter: after loading, the alerter
// listens, because the connection keeps its designed connection (the default).
TEST_P(MorAlerterTest, AnActiveAlerterOfAFormListensAfterLoading) {
  if (GetParam() == FbMode::Embedded) GTEST_SKIP() << "the form names a server";
  RegisterClass(TMorConnection::ClassInfo());
  RegisterClass(TMorAlerter::ClassInfo());
  const auto& s = scratch().settings();
  const std::string form = "object Root: TFormRoot\n"
                           "  object Db: TMorConnection\n"
                           "    Server = '" + s.host + "'\n"
                           "    Port = '" + s.port + "'\n"
                           "    Database = '" + scratch().path() + "'\n"
                           "    Username = '" + s.user + "'\n"
                           "    LoginPrompt = False\n"
                           "    Connected = True\n"
                           "  end\n"
                           "  object Events: TMorAlerter\n"
                           "    Active = True\n"
                           "    Connection = Db\n"
                           "    Events.Strings = (\n"
                           "      'READY')\n"
                           "  end\n"
                           "end\n";
  TFormRoot root(nullptr);
  // The password is no form property: the client library takes it from the environment.
  // Later tests connect without a password on purpose: the environment goes back as it was.
  const char* previous = std::getenv("ISC_PASSWORD");
  auto restore = Finally([saved = previous ? std::optional<std::string>(previous) : std::nullopt] {
    saved ? ::setenv("ISC_PASSWORD", saved->c_str(), 1) : ::unsetenv("ISC_PASSWORD");
  });
  ::setenv("ISC_PASSWORD", s.password.c_str(), 1);
  LoadForm(form, &root);
  auto* db = static_cast<TMorConnection*>(root.FindComponent(u"Db"));
  auto* alerter = static_cast<TMorAlerter*>(root.FindComponent(u"Events"));
  ASSERT_NE(alerter, nullptr);
  EXPECT_TRUE(db->GetConnected());
  EXPECT_TRUE(alerter->GetActive());
  alerter->Stop();
}

INSTANTIATE_TEST_SUITE_P(Modes, MorAlerterTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
