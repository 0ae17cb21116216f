// The SQL monitor component on the core's classes: the notices' texts and gates, activation,
// options, and the events that reach the test receiver through the process-wide client. The
// client's sender is a thread: these tests run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "KyAccessFixture.h"
#include "KySQLMonitor.h"
#include "MonitorReceiver.h"
#include "PellamClient.h"
#include "PlStringList.h"

using fenwa::test::MonitorReceiver;

namespace {

// A concrete monitor class with a class-level instance, as an edition has.
class TTestMonitor : public TCustomKySQLMonitor {
  PL_CLASS(TTestMonitor, TCustomKySQLMonitor)
public:
  // AfterCreate is called from this body, when the object is already a TTestMonitor, so virtual
  // calls made from it reach the overrides here. From the base constructor they would stop at the
  // base's versions.
  explicit TTestMonitor(TComponent* owner) : TCustomKySQLMonitor(owner) { AfterCreate(); }
  ~TTestMonitor() override {
    // Clears the slot just for the monitor that holds it: a second monitor that is destroyed
    // leaves the first one registered, and the slot never keeps the address of a dead object.
    if (Instance == this) Instance = nullptr;
  }
  static TTestMonitor* GetMonitor() { return Instance; }
  static String GetCaption() { return u"TEST"; }
  const TKySQLMonitorMeta* GetMonitorClass() const override { return TKySQLMonitorMeta::Of<TTestMonitor>(); }

  struct Call {
    String text;
    TKyTraceFlag flag;
  };
  std::vector<Call> calls;
  void Record(TObject*, const String& text, TKyTraceFlag flag) { calls.push_back({text, flag}); }
  // Without this call Record is bound to nothing and calls stays empty, whatever the hooks are
  // given. The event holds this object's address, which is valid as long as the monitor itself.
  void Listen() { SetOnSQL(TOnSQLEvent::Bind(this, &TTestMonitor::Record)); }

protected:
  void SetMonitor() override {
    // The first monitor keeps the slot until its destructor empties it, so a test has to destroy
    // its monitor before the next one can register.
    if (Instance == nullptr) Instance = this;
  }
  static inline TTestMonitor* Instance = nullptr;
};

using Hooks = TKySQLMonitorHooks<TTestMonitor>;

// Drops the flags so that one comparison checks the wording, the order and the number of notices
// together.
std::vector<String> Texts(const TTestMonitor& m) {
  std::vector<String> texts;
  for (const auto& c : m.calls) texts.push_back(c.text);
  return texts;
}

}  // namespace

TEST(KySQLMonitor, StatementTextsAndTheParameterGate) {
  TTestMonitor monitor(nullptr);
  monitor.SetOptions({});
  monitor.Listen();
  TCustomKySQL sql(nullptr);
  TKyParams params;
  auto* id = static_cast<TKyParam*>(params.Add());
  id->SetName(u"ID");
  id->SetParamType(ptInput);
  id->SetAsInteger(5);
  Integer messageID = 0;
  // The three trailing blanks do not reach the handler: its text is "Prepare: SELECT 1 FROM T".
  Hooks::SQLPrepare(&sql, u"SELECT 1 FROM T   ", nullptr, messageID, true);
  Hooks::SQLPrepare(&sql, u"SELECT 1 FROM T   ", nullptr, messageID, false);  // after: no handler call
  Hooks::SQLExecute(&sql, u"UPDATE T SET A = :ID", &params, u"", messageID, true);
  // Parameters are listed here too, each on a line of its own below the statement: name, data
  // type, direction, then the value, as in :ID(Integer,IN)=5.
  Hooks::SQLUnprepare(&sql, u"X ", &params, messageID, true);
  // Takes only tfParams out of the default set: the next execute still reports its statement, but
  // without the :ID line.
  monitor.SetTraceFlags(TKyTraceFlags(DefaultTraceFlags()).Exclude(tfParams));
  Hooks::SQLExecute(&sql, u"UPDATE T SET A = :ID", &params, u"", messageID, true);
  // The literal after PASSWORD is masked with five asterisks. The six letters of secret become the
  // same five, so the mask does not show the length.
  Hooks::SQLExecute(&sql, u"CREATE USER BOB PASSWORD 'secret'", nullptr, u"", messageID, true);
  // Six hook calls give five texts, as the prepare call with false as its last argument adds none.
  EXPECT_EQ(Texts(monitor), (std::vector<String>{u"Prepare: SELECT 1 FROM T",
                                                 u"UPDATE T SET A = :ID\r\n:ID(Integer,IN)=5",
                                                 u"Unprepare: X\r\n:ID(Integer,IN)=5", u"UPDATE T SET A = :ID",
                                                 u"CREATE USER BOB PASSWORD '*****'"}));
  EXPECT_EQ(monitor.calls[0].flag, tfQPrepare);
  EXPECT_EQ(monitor.calls[1].flag, tfQExecute);
  // A gate that is off produces nothing.
  monitor.calls.clear();
  monitor.SetTraceFlags({});
  Hooks::SQLExecute(&sql, u"SELECT 2", nullptr, u"", messageID, true);
  EXPECT_TRUE(monitor.calls.empty());
}

TEST(KySQLMonitor, ConnectionAndTransactionTexts) {
  TTestMonitor monitor(nullptr);
  monitor.SetOptions({});
  monitor.Listen();
  TFixtureConnection connection;
  connection.SetUsername(u"SYSDBA");
  connection.SetServer(u"db.host");
  // Nothing attaches a connection to this transaction, so the place of user@server stays empty in
  // its notices: "Rollback: " and "Savepoint SP1 " end in a blank.
  TFixtureTransaction transaction(nullptr);
  Integer id = 0;
  Hooks::DBConnect(&connection, id, true);
  Hooks::DBConnect(&connection, id, false);
  Hooks::DBDisconnect(&connection, id, true);
  // The transaction hooks accept a connection as well as a transaction. Given the connection, the
  // text ends in its user and server.
  Hooks::TRStart(&connection, id, true);
  Hooks::TRCommit(&connection, id, true);
  Hooks::TRRollback(&transaction, id, true);
  Hooks::TRCommitRetaining(&transaction, id, true);
  Hooks::TRRollbackRetaining(&transaction, id, true);
  Hooks::TRSavepoint(&transaction, u"SP1", id, true);
  Hooks::TRRollbackToSavepoint(&transaction, u"SP1", id, true);
  Hooks::TRReleaseSavepoint(&transaction, u"SP1", id, true);
  Hooks::CustomMessage(&connection, u"note");
  EDatabaseError error(u"boom");
  Hooks::DBError(&error);
  // Thirteen calls give twelve texts: the second DBConnect, with false, is the silent one. A
  // custom message comes through without a prefix, an error with "Error: ".
  EXPECT_EQ(Texts(monitor),
            (std::vector<String>{u"Connect: SYSDBA@db.host", u"Disconnect: SYSDBA@db.host", u"Start: SYSDBA@db.host",
                                 u"Commit: SYSDBA@db.host", u"Rollback: ", u"CommitRetaining: ",
                                 u"RollbackRetaining: ", u"Savepoint SP1 ", u"Rollback to savepoint SP1 ",
                                 u"Release savepoint SP1 ", u"note", u"Error: boom"}));
  // With the transaction gate off, none of the transaction notices says anything.
  monitor.calls.clear();
  monitor.SetTraceFlags(TKyTraceFlags(DefaultTraceFlags()).Exclude(tfTransact));
  Hooks::TRStart(&transaction, id, true);
  Hooks::TRSavepoint(&transaction, u"SP1", id, true);
  EXPECT_TRUE(monitor.calls.empty());
  // Labels with moHandled: the prefix, the label, then the rest.
  monitor.SetTraceFlags(DefaultTraceFlags());
  connection.SetName(u"Conn");
  monitor.SetOptions({moHandled});
  Hooks::DBConnect(&connection, id, true);
  EXPECT_EQ(monitor.calls.back().text.substr(0, 30), u"Connect: SYSDBA@db.host [Conn$");
}

// Each block destroys its monitor before the next begins. Otherwise the class-level slot would
// still be taken and the hooks would go on talking to the earlier monitor.
TEST(KySQLMonitor, ActivationRules) {
  {
    // Created in code without an owner: off until its first notice switches it on.
    TTestMonitor monitor(nullptr);
    monitor.SetOptions({});
    EXPECT_FALSE(monitor.GetActive());
    Integer id = 0;
    TFixtureConnection connection;
    Hooks::DBConnect(&connection, id, true);
    EXPECT_TRUE(monitor.GetActive());
  }
  {
    TTestMonitor monitor(nullptr);
    monitor.SetOptions({});
    monitor.Listen();
    // The monitor was off before this call too, but an explicit false is remembered: the notice
    // below no longer switches it on, as it did in the first block.
    monitor.SetActive(false);
    Integer id = 0;
    TFixtureConnection connection;
    Hooks::DBConnect(&connection, id, true);
    EXPECT_FALSE(monitor.GetActive());
    EXPECT_TRUE(monitor.calls.empty());
  }
  {
    TComponent owner(nullptr);
    // The owner deletes this monitor at the end of the block. The second monitor is a later local,
    // so it is destroyed first, while the slot still points to this one.
    auto* monitor = new TTestMonitor(&owner);
    EXPECT_TRUE(monitor->GetActive());  // an owner that is not being read switches it on
    monitor->SetOptions({});
    EXPECT_EQ(TTestMonitor::GetMonitor(), monitor);
    // A second monitor never becomes the class-level instance.
    TTestMonitor second(nullptr);
    EXPECT_EQ(TTestMonitor::GetMonitor(), monitor);
  }
  // Empty again because the registered monitor's destructor ran with its owner; HasMonitor follows
  // the slot.
  EXPECT_EQ(TTestMonitor::GetMonitor(), nullptr);
  EXPECT_FALSE(Hooks::HasMonitor());
}

TEST(KySQLMonitor, OptionsCopyAndDefaults) {
  TTestMonitor monitor(nullptr);
  EXPECT_EQ(monitor.GetOptions(), DefaultMonitorOptions());
  EXPECT_EQ(monitor.GetTraceFlags(), DefaultTraceFlags());
  // The getter hands out the monitor's own options object, so the two writes are what Assign finds
  // below.
  monitor.GetPellamOptions()->Host = u"h";
  monitor.GetPellamOptions()->Port = 7;
  TPellamOptions copy;
  copy.Assign(monitor.GetPellamOptions());
  EXPECT_EQ(copy.Host, u"h");
  EXPECT_EQ(copy.Port, 7);
  TStringList other;
  EXPECT_NO_THROW(other.Assign(monitor.GetPellamOptions()));  // another destination: nothing, no error
  monitor.SetOptions({});
}

TEST(KySQLMonitor, EventsReachTheReceiver) {
  // Declared outside the inner block so that it still listens when the monitor is switched off and
  // destroyed.
  MonitorReceiver receiver;
  TFixtureConnection connection;
  connection.SetName(u"Conn");
  TCustomKySQL sql(nullptr);
  sql.SetName(u"Cmd");
  sql.SetConnection(&connection);
  Integer before = 0;
  {
    TTestMonitor monitor(nullptr);
    monitor.GetPellamOptions()->Port = receiver.port();
    monitor.GetPellamOptions()->ReconnectTimeout = 0;  // earlier tests' failed attempts do not delay this one
    monitor.SetOptions({moPellam});
    monitor.SetActive(true);  // queues the start-up notice with this port
    TKyParams params;
    auto* p = static_cast<TKyParam*>(params.Add());
    // A parameter of this name has its value masked, both in the description's text and in the
    // Params list the receiver gets.
    p->SetName(u"PASSWORD");
    p->SetAsString(u"hidden");
    Integer id = 0;
    Hooks::SQLExecute(&sql, u"SELECT 1  ", &params, u"", id, true);
    // Keeps the event's number beyond the inner block; the start message and the end message must
    // both carry it.
    before = id;
    // A handler hears nothing of an after call, but the receiver does: it gets the end message
    // with Failed 0.
    Hooks::SQLExecute(&sql, u"SELECT 1  ", &params, u"", id, false);
    EDatabaseError error(u"failed");
    Hooks::DBError(&error);
    // Changed options reach the client only at the next activation.
    monitor.GetPellamOptions()->Port = 1;
    monitor.SetActive(false);  // the finished notice
  }
  // An earlier test's notices, queued before this port was set, may arrive first: this test's
  // part begins with the start-up notice just before the first event.
  std::vector<MonitorReceiver::Received> m;
  // The sender is a thread, so the messages are polled for: at most 500 turns with 10 ms of sleep,
  // about five seconds.
  for (int turn = 0; turn < 500; ++turn) {
    // Works on a fresh copy each turn. Leading messages are dropped until the second is a start
    // event; with none there yet, one message is left and the loop waits on.
    m = receiver.messages();
    while (m.size() > 1 && m[1].message->MessageType != mtEventStartMessage) m.erase(m.begin());
    if (m.size() >= 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Has to stop the test here, as the lines below index up to m[4].
  ASSERT_GE(m.size(), 5u);
  EXPECT_EQ(MonitorReceiver::as<TStartupMessage>(m[0]).Description, u"TEST monitoring is started");
  const auto& start = MonitorReceiver::as<TEventStartMessage>(m[1]);
  EXPECT_EQ(start.EventType, 10);
  EXPECT_EQ(start.EventID, before);
  // Unlike the handler's text, this one has a prefix and keeps the statement's trailing blanks.
  // The parameter's direction was not set, so only its type stands in the brackets.
  EXPECT_EQ(start.Description, u"SQL Execute: SELECT 1  \r\n:PASSWORD(WideString)=*****");
  EXPECT_EQ(start.SQL, u"SELECT 1  ");
  EXPECT_EQ(start.ObjectName, u"Cmd");
  EXPECT_EQ(start.ObjectType, 3);
  EXPECT_EQ(start.ObjectTypeName, u"TCustomKySQL");
  EXPECT_EQ(start.ParentName, u"Conn");
  EXPECT_EQ(start.ParentType, 1);
  ASSERT_EQ(start.Params.size(), 1u);
  EXPECT_EQ(start.Params[0].Value, u"*****");
  const auto& end = MonitorReceiver::as<TEventEndMessage>(m[2]);
  EXPECT_EQ(end.EventID, before);
  EXPECT_EQ(end.Failed, 0);
  const auto& failed = MonitorReceiver::as<TEventEndMessage>(m[3]);
  EXPECT_EQ(failed.Failed, 1);
  EXPECT_EQ(failed.ErrorText, u"failed");
  EXPECT_EQ(failed.Description, u"Error: failed");
  // DBError takes no event number of its own; the message carries the client's last one.
  EXPECT_EQ(failed.EventID, Integer(GetPellam()->GetLastEventID()));
  EXPECT_EQ(MonitorReceiver::as<TEventMessage>(m[4]).Description, u"TEST monitoring is finished");
  sql.SetConnection(nullptr);
}

TEST(KySQLMonitor, ADestroyedInactiveMonitorSendsNoFinishedNotice) {
  MonitorReceiver receiver;
  {
    TTestMonitor monitor(nullptr);
    monitor.GetPellamOptions()->Port = receiver.port();
    monitor.SetActive(false);
  }
  TPellam* pellam = GetPellam();
  // The monitor was not activated, so the port is given to the process-wide client directly.
  pellam->SetPort(receiver.port());
  pellam->SetReconnectTimeout(0);
  TMonitorEvent marker;
  marker.EventType = 16;
  marker.Description = u"marker";
  // Sent after the monitor is gone, so the receiver has something to wait for even though the
  // monitor itself should have sent nothing.
  pellam->SendEvent(marker);
  ASSERT_TRUE(receiver.waitFor(3));
  for (const auto& r : receiver.messages())
    if (auto* e = dynamic_cast<TEventMessage*>(r.message.get())) {
      // The marker's own type is 16, so it does not trip this check.
      EXPECT_NE(e->EventType, 1);
    }
}
