/*
 * Checks the transaction component TKyTransaction: its start and use counts, its engine
 * transaction, and its ties to connections, data sets and SQL components. The first fixture uses a
 * connected connection and a separate transaction whose events go into the same server log as the
 * engine's requests, so one list shows both in order. The tests then script failing commits and
 * rollbacks and look at what is raised, what is passed to the application's handler and what state
 * is left. The second group opens data sets and SQL components through a transaction and checks
 * which of them let go when it ends, is reset or is freed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>

#include "KyDataSetFixture.h"
#include "KyMetaData.h"

namespace {

// Records the events of a transaction in the server log, beside the engine's requests.
struct TTransactionEvents {
  TScriptedServer* Server;
  void Start(TObject*) { Server->Log.push_back(u"OnStart"); }
  void Commit(TObject*) { Server->Log.push_back(u"OnCommit"); }
  void Rollback(TObject*) { Server->Log.push_back(u"OnRollback"); }
  void CommitRetaining(TObject*) { Server->Log.push_back(u"OnCommitRetaining"); }
  void RollbackRetaining(TObject*) { Server->Log.push_back(u"OnRollbackRetaining"); }
  // The handlers point at this object, so it must exist whenever the transaction can still raise
  // an event.
  void Install(TKyTransaction& t) {
    t.SetOnStart(TNotifyEvent::Bind(this, &TTransactionEvents::Start));
    t.SetOnCommit(TNotifyEvent::Bind(this, &TTransactionEvents::Commit));
    t.SetOnRollback(TNotifyEvent::Bind(this, &TTransactionEvents::Rollback));
    t.SetOnCommitRetaining(TNotifyEvent::Bind(this, &TTransactionEvents::CommitRetaining));
    t.SetOnRollbackRetaining(TNotifyEvent::Bind(this, &TTransactionEvents::RollbackRetaining));
  }
};

// A connection with a transaction component of its own; the exception hook records what the
// components hand to HandleException.
class KyAccessTransaction : public KyAccessTest {
protected:
  void SetUp() override {
    KyAccessTest::SetUp();
    Handled().clear();
    // Catches what the components report instead of raising, such as an error met while a
    // transaction is being destroyed.
    ApplicationHandleException = TNotifyEvent::Function(&RecordHandled);
    // Connected before the transaction is attached, and the log and the notices are cleared at the
    // end, so that a test sees nothing of the setup.
    Conn.Connect();
    Tr.SetDefaultConnection(&Conn);
    Events.Install(Tr);
    Server.Log.clear();
    TRecordingSQLMonitor::Clear();
  }
  void TearDown() override {
    // The hook is global and is removed here, so that tests of other fixtures do not end up in
    // this record.
    ApplicationHandleException = TNotifyEvent();
    KyAccessTest::TearDown();
  }
  static std::vector<String>& Handled() {
    // Static because the hook is a plain function without access to the fixture; SetUp empties it
    // for that reason.
    static std::vector<String> handled;
    return handled;
  }
  static void RecordHandled(TObject*) {
    try {
      // Raises the exception being handled once more to get at its message. This works only while
      // a handler is active; called at any other time, it would end the program.
      throw;
    } catch (const Exception& e) {
      Handled().push_back(e.GetMessage());
    }
  }

  // Declared before the transaction, so it is destroyed after it and the transaction never
  // outlives its default connection.
  TFixtureConnection Conn;
  TFixtureTransaction Tr{nullptr};
  TTransactionEvents Events{&Server};
};

TEST_F(KyAccessTransaction, StartCommitAndRollbackWithNoticesAndEvents) {
  Tr.StartTransaction();
  EXPECT_TRUE(Tr.GetActive());
  EXPECT_TRUE(Tr.GetExplicitlyStarted());
  EXPECT_EQ(Tr.GetTrStartCount(), 1);
  EXPECT_FALSE(Conn.GetIConnection()->GetAutoCommit()) << "a one-transaction connection stops auto-committing";
  // The refused second start leaves no trace: the log below shows just one "start" before the
  // first commit.
  EXPECT_EQ(MessageOf([&] { Tr.StartTransaction(); }), u"Can't perform operation on active transaction");
  Tr.Commit();
  EXPECT_FALSE(Tr.GetActive());
  EXPECT_FALSE(Tr.GetPrepared());
  EXPECT_TRUE(Conn.GetIConnection()->GetAutoCommit()) << "and takes it back at the end";
  Tr.StartTransaction();
  Tr.Rollback();
  // An event follows the engine's request it belongs to, so a handler runs when the work is
  // already done.
  EXPECT_EQ(Server.Log, (std::vector<String>{u"start", u"OnStart", u"commit", u"OnCommit", u"start", u"OnStart",
                                             u"rollback", u"OnRollback"}));
  EXPECT_EQ(Notices(), (std::vector<String>{u"TRStart start", u"TRStart end", u"TRCommit start", u"TRCommit end",
                                            u"TRStart start", u"TRStart end", u"TRRollback start",
                                            u"TRRollback end"}));
}

TEST_F(KyAccessTransaction, RetainingAndSavepoints) {
  EXPECT_EQ(MessageOf([&] { Tr.CommitRetaining(); }), u"Can't perform operation on inactive transaction");
  Tr.StartTransaction();
  // Stands for a statement that ended without auto-commit: it is counted as uncommitted until
  // CommitRetaining sets the count back to 0.
  Tr.AutoCommitTransaction(false);
  EXPECT_EQ(Tr.GetUnCommitedStatementCount(), 1);
  Tr.CommitRetaining();
  EXPECT_EQ(Tr.GetUnCommitedStatementCount(), 0);
  Tr.RollbackRetaining();
  Tr.Savepoint(u"S1");
  Tr.RollbackToSavepoint(u"S1");
  Tr.ReleaseSavepoint(u"S1");
  EXPECT_TRUE(Tr.GetActive());
  Tr.Rollback();
  EXPECT_EQ(Server.Log, (std::vector<String>{u"start", u"OnStart", u"commit retaining", u"OnCommitRetaining",
                                             u"rollback retaining", u"OnRollbackRetaining", u"savepoint S1",
                                             u"rollback to S1", u"release S1", u"rollback", u"OnRollback"}));
  const std::vector<String> notices = Notices();
  // The first two notices belong to StartTransaction. The eight after them are the start and end
  // of two retaining calls and two savepoint calls; a savepoint notice carries the savepoint's
  // name.
  EXPECT_EQ(std::vector<String>(notices.begin() + 2, notices.begin() + 10),
            (std::vector<String>{u"TRCommitRetaining start", u"TRCommitRetaining end", u"TRRollbackRetaining start",
                                 u"TRRollbackRetaining end", u"TRSavepoint start S1", u"TRSavepoint end S1",
                                 u"TRRollbackToSavepoint start S1", u"TRRollbackToSavepoint end S1"}));
}

// Disconnected mode lets StartTransaction connect on its own, but a savepoint makes sense only
// inside work already under way, so it reports the closed connection instead.
TEST_F(KyAccessTransaction, SavepointNeedsConnectedConnections) {
  Conn.Disconnect();
  Conn.GetOptions()->SetDisconnectedMode(true);
  EXPECT_EQ(MessageOf([&] { Tr.Savepoint(u"S1"); }), u"One of the connections in the transaction is not active");
  EXPECT_FALSE(Conn.GetConnected()) << "nothing is connected for a savepoint";
}

TEST_F(KyAccessTransaction, DisconnectedModeConnectsForTheTransactionOnly) {
  Conn.Disconnect();
  Conn.GetOptions()->SetDisconnectedMode(true);
  Tr.StartTransaction();
  EXPECT_TRUE(Conn.GetConnected()) << "connected implicitly";
  Tr.Commit();
  EXPECT_FALSE(Conn.GetConnected()) << "and let go at the end";
  // With the mode off again and the connection closed, the start has to refuse; connecting by
  // itself is reserved for disconnected mode.
  Conn.GetOptions()->SetDisconnectedMode(false);
  EXPECT_EQ(MessageOf([&] { Tr.StartTransaction(); }), u"One of the connections in the transaction is not active");
}

struct TCounterStep {
  const char* Step;
  Integer StartCount;
  bool Active;
};

// Follows the count through several implicit users. The first gain starts the transaction and the
// second raises the count to 2. An auto-commit then may not end the transaction, as the other user
// still needs it, so it commits retaining. After a release lowers the count to 1, the next
// auto-commit is a real commit and the count goes to 0. The log confirms one start for both gains.
TEST_F(KyAccessTransaction, ImplicitUsersCountTheirStarts) {
  auto expect = [&](const TCounterStep& s) {
    EXPECT_EQ(Tr.GetTrStartCount(), s.StartCount) << s.Step;
    EXPECT_EQ(Tr.GetActive(), s.Active) << s.Step;
  };
  Tr.GainTransaction();
  expect({"first gain starts", 1, true});
  EXPECT_FALSE(Tr.GetExplicitlyStarted());
  Tr.GainTransaction();
  expect({"second gain only counts", 2, true});
  Tr.AutoCommitTransaction(true);
  expect({"auto-commit of two users commits retaining", 2, true});
  Tr.ReleaseTransaction();
  expect({"release lowers the count", 1, true});
  Tr.AutoCommitTransaction(false);
  EXPECT_EQ(Tr.GetUnCommitedStatementCount(), 1);
  Tr.AutoCommitTransaction(true);
  expect({"auto-commit of the last user commits", 0, false});
  EXPECT_EQ(Server.Log, (std::vector<String>{u"start", u"OnStart", u"commit retaining", u"OnCommitRetaining",
                                             u"commit", u"OnCommit"}));
}

TEST_F(KyAccessTransaction, ReleaseInDisconnectedModeClosesOrKeepsUncommittedWork) {
  Conn.Disconnect();
  Conn.GetOptions()->SetDisconnectedMode(true);
  // The first round has no statement between gain and release, so the release ends the transaction
  // and with it the connection's last use.
  Tr.GainTransaction();
  Tr.ReleaseTransaction();
  EXPECT_FALSE(Tr.GetActive()) << "nothing uncommitted: closed by the default close action";
  EXPECT_FALSE(Conn.GetConnected());
  Tr.GainTransaction();
  // Counts one uncommitted statement. The release then lowers the start count to 0 but leaves the
  // transaction active, since closing it by the default action could throw the work away. The
  // caller has to end it, as the Rollback below does.
  Tr.AutoCommitTransaction(false);
  Tr.ReleaseTransaction();
  EXPECT_TRUE(Tr.GetActive()) << "uncommitted work keeps the transaction";
  EXPECT_EQ(Tr.GetTrStartCount(), 0);
  Tr.Rollback();
}

// Compare the implicit case above, where an auto-commit commits. After an explicit start the same
// call merely adds to the uncommitted count, here up to 2, and sends nothing to the server.
TEST_F(KyAccessTransaction, ExplicitTransactionIsNeverCommittedByItsStatements) {
  Tr.StartTransaction();
  Tr.AutoCommitTransaction(true);
  Tr.AutoCommitTransaction(true);
  EXPECT_TRUE(Tr.GetActive()) << "the application's own Commit or Rollback decides";
  EXPECT_EQ(Tr.GetUnCommitedStatementCount(), 2);
  Tr.Rollback();
  EXPECT_EQ(Server.Log, (std::vector<String>{u"start", u"OnStart", u"rollback", u"OnRollback"}))
      << "nothing was committed before the rollback";
}

TEST_F(KyAccessTransaction, ConnectionsCannotJoinOrLeaveARunningNativeTransaction) {
  TFixtureConnection second;
  second.Connect();
  Tr.StartTransaction();
  EXPECT_EQ(MessageOf([&] { Tr.DoAddConnection(&second); }),
            u"Cannot add or remove a connection while the transaction is active");
  // The refusal comes before the list is touched, so the connection is not left half joined. The
  // same holds for the default connection below.
  EXPECT_EQ(Tr.GetConnectionsCount(), 1);
  EXPECT_EQ(MessageOf([&] { Tr.SetDefaultConnection(nullptr); }),
            u"Cannot add or remove a connection while the transaction is active");
  EXPECT_EQ(Tr.GetDefaultConnection(), &Conn);
  EXPECT_EQ(MessageOf([&] { Conn.SetDefaultTransaction(nullptr); }), u"no exception")
      << "the transaction was not the connection's default";
  EXPECT_TRUE(Tr.GetActive()) << "the work stays";
  EXPECT_EQ(MessageOf([&] { Tr.SetIsolationLevel(ilSnapshot); }), u"Can't perform operation on active transaction");
  EXPECT_EQ(MessageOf([&] { Tr.SetTransactionType(ttMTS); }), u"Can't perform operation on active transaction");
  Tr.Commit();
  Tr.DoAddConnection(&second);
  EXPECT_EQ(Tr.GetConnectionsCount(), 2);
  // Detached by hand, because this local connection is destroyed before the fixture's transaction.
  Tr.DoRemoveConnection(&second);
}

TEST_F(KyAccessTransaction, CloseTransactionNeverTakesAFailedCommitForSuccess) {
  Tr.SetDefaultCloseAction(taCommit);
  for (bool force : {true, false}) {
    SCOPED_TRACE(force);
    Tr.StartTransaction();
    // A count of commits still to fail: with 1 the next commit raises and later ones go through
    // again.
    TFixtureEngineTransaction::FailCommits() = 1;
    EXPECT_EQ(MessageOf([&] { Tr.CloseTransaction(force); }), u"commit failed");
    // With force the caller wants the transaction gone, so it is rolled back and unprepared first
    // and the error raised afterwards. Without force the error is raised at once and the
    // transaction stays active.
    if (force) {
      EXPECT_FALSE(Tr.GetActive()) << "cleaned up before raising";
      EXPECT_EQ(Server.Log.back(), u"rollback") << "the work that failed to commit is rolled back";
      EXPECT_FALSE(Tr.GetPrepared());
    } else {
      EXPECT_TRUE(Tr.GetActive()) << "without Force the transaction stays for another try";
      Tr.Rollback();
    }
  }
  // A failed rollback is dropped with Force: nothing was taken for committed.
  Tr.SetDefaultCloseAction(taRollback);
  Tr.StartTransaction();
  TFixtureEngineTransaction::FailRollbacks() = 1;
  EXPECT_EQ(MessageOf([&] { Tr.CloseTransaction(true); }), u"no exception");
  EXPECT_FALSE(Tr.GetActive());
  Tr.StartTransaction();
  TFixtureEngineTransaction::FailRollbacks() = 1;
  EXPECT_EQ(MessageOf([&] { Tr.CloseTransaction(false); }), u"rollback failed");
  // The scripted failure is used up, so this rollback succeeds and leaves nothing active for the
  // teardown.
  Tr.Rollback();
}

// A destructor must not raise, so errors go another way. A failed rollback is dropped in silence,
// while a failed commit is rolled back and handed to the application's handler, because the
// application would otherwise believe the work was saved.
TEST_F(KyAccessTransaction, DestroyingAnActiveTransactionEndsItWithoutRaising) {
  struct TCase {
    TNxTransactionAction Action;
    Integer FailCommits, FailRollbacks;
    std::vector<String> Log;
    std::vector<String> Handled;
  };
  const TCase cases[] = {
      {taRollback, 0, 0, {u"start", u"rollback"}, {}},
      {taRollback, 0, 1, {u"start"}, {}},
      {taCommit, 0, 0, {u"start", u"commit"}, {}},
      // A failed commit is rolled back and reported, never left looking committed.
      {taCommit, 1, 0, {u"start", u"rollback"}, {u"commit failed"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Action) * 10 + c.FailCommits + c.FailRollbacks);
    Server.Log.clear();
    Handled().clear();
    // Made on the heap because the test destroys it with Free. No events are installed on it, so
    // the expected logs hold the engine's requests alone.
    auto* tr = new TFixtureTransaction(nullptr);
    tr->SetDefaultConnection(&Conn);
    tr->SetDefaultCloseAction(c.Action);
    tr->StartTransaction();
    // Armed after the start, right before Free, so the failure meets the close that the destructor
    // performs.
    TFixtureEngineTransaction::FailCommits() = c.FailCommits;
    TFixtureEngineTransaction::FailRollbacks() = c.FailRollbacks;
    tr->Free();
    EXPECT_EQ(Server.Log, c.Log);
    EXPECT_EQ(Handled(), c.Handled);
    // It would be 3 if the connection still listed the destroyed transaction, leaving it with a
    // dangling pointer.
    EXPECT_EQ(Conn.GetTransactionsCount(), 2) << "the destroyed one left the connection's list";
  }
}

TEST_F(KyAccessTransaction, InternalTransactionIsSharedAndSendsNoDestroyNotice) {
  TKyTransaction* internal = Conn.GetDefaultTransaction();
  EXPECT_TRUE(internal->GetShareTransaction());
  EXPECT_EQ(internal->GetITransaction(), Conn.GetIConnection()->GetInternalTransaction());
  EXPECT_FALSE(internal->IsInternalTrStored());
  EXPECT_TRUE(Tr.IsInternalTrStored());
  {
    TFixtureConnection other;
    other.Connect();
    // The internal transaction is made on first use. Without this call there might be none to
    // destroy and the check would prove nothing.
    other.GetDefaultTransaction();
    // Cleared just before the block ends, so the notices checked below come from the destruction
    // of the connection and its transaction.
    TRecordingSQLMonitor::Clear();
  }
  for (const String& notice : Notices()) EXPECT_NE(notice, u"ObjectDestroyed TFixtureTransaction");
}

// Once Tr is the default, the connection's own StartTransaction and Commit act on it, as its
// active state before and after shows.
TEST_F(KyAccessTransaction, ConnectionDefaultTransactionRunsTheConnectionsOperations) {
  Conn.SetDefaultTransaction(&Tr);
  EXPECT_EQ(Conn.GetDefaultTransaction(), &Tr);
  Conn.StartTransaction();
  EXPECT_TRUE(Tr.GetActive());
  EXPECT_TRUE(Conn.GetInTransaction());
  EXPECT_EQ(Conn.UsedTransaction(), &Tr);
  Conn.Commit();
  EXPECT_FALSE(Tr.GetActive());
  Conn.SetDefaultTransaction(Conn.GetInternalDefTransaction());  // counts as none
  EXPECT_EQ(Conn.GetDefaultTransaction(), Conn.GetInternalDefTransaction());
}

TEST_F(KyAccessTransaction, FailedImplicitConnectGivesBackTheOnesBeforeIt) {
  TFixtureConnection second;
  Conn.Disconnect();
  Conn.GetOptions()->SetDisconnectedMode(true);
  second.GetOptions()->SetDisconnectedMode(true);
  Tr.DoAddConnection(&second);
  // Zeroed so that the 2 expected below covers this start alone: one connect that succeeds and one
  // that is refused.
  Server.Connects = 0;
  // The first connection connects, the second fails: the first is let go again.
  struct TSecondFails {
    TScriptedServer* Server;
    // The failure is armed from the second connection's own BeforeConnect. Armed any earlier, it
    // would hit the first connection, and there would be nothing to let go again.
    void Before(TObject*) { Server->FailConnect({u"refused", 4, sekError}); }
  } arm{&Server};
  second.SetBeforeConnect(TNotifyEvent::Bind(&arm, &TSecondFails::Before));
  EXPECT_EQ(MessageOf([&] { Tr.StartTransaction(); }), u"refused");
  EXPECT_EQ(Server.Connects, 2);
  EXPECT_FALSE(Conn.GetConnected());
  EXPECT_FALSE(second.GetConnected());
  EXPECT_FALSE(Tr.GetActive());
  EXPECT_FALSE(Tr.GetPrepared());
  Tr.DoRemoveConnection(&second);
}

TEST_F(KyAccessTransaction, FatalErrorOfTheEngineTransactionClosesIt) {
  struct TErrors {
    Integer Calls = 0;
    void Error(TObject*, EKyError*, bool&) { ++Calls; }
  } errors;
  Tr.SetOnError(TKyTransactionErrorEvent::Bind(&errors, &TErrors::Error));
  Tr.StartTransaction();
  EKyError plain(3, u"deadlock");
  bool fail = true;
  // Calls the handler the component installed on its engine transaction, just as the engine does
  // when it meets an error.
  Tr.GetITransaction()->GetOnError()(&plain, fail);
  EXPECT_TRUE(Tr.GetActive()) << "a plain error leaves the transaction";
  EKyLostConnection lost;
  // A lost connection is fatal: OnError is told as before, so the count reaches 2, but this time
  // the transaction is closed as well.
  Tr.GetITransaction()->GetOnError()(&lost, fail);
  EXPECT_EQ(errors.Calls, 2);
  EXPECT_FALSE(Tr.GetActive());
  // A commit that fails while a fatal error closes the transaction is reported, not dropped.
  Tr.SetDefaultCloseAction(taCommit);
  Tr.StartTransaction();
  TFixtureEngineTransaction::FailCommits() = 1;
  Tr.GetITransaction()->GetOnError()(&lost, fail);
  EXPECT_FALSE(Tr.GetActive());
  // The error goes to the application's handler, since the caller here is an engine callback and
  // not the code that asked for a commit.
  EXPECT_EQ(Handled(), std::vector<String>{u"commit failed"});
}

// The bookkeeping of a transaction that the tests look at.
class TInspectedTransaction : public TFixtureTransaction {
  PL_CLASS(TInspectedTransaction, TFixtureTransaction)
public:
  TInspectedTransaction() : TFixtureTransaction(nullptr) {}
  using TFixtureTransaction::FDisconnectedMode;
};

// The engine connections of the engine transaction.
std::vector<TNxConnection*> EngineConnectionsOf(TKyTransaction& t) {
  // Keeps the engine's order, so a comparison with a list also checks the order in which the
  // connections joined.
  std::vector<TNxConnection*> result;
  TNxConnections* list = t.GetITransaction()->GetConnections();
  for (Integer i = 0; i < list->GetCount(); ++i) result.push_back(list->GetItem(i));
  return result;
}

TEST_F(KyAccessTransaction, PrepareConnectsOnlyConnectionsInDisconnectedModeAndUnprepareLetsThemGo) {
  TInspectedTransaction lone;
  lone.PrepareTransaction(false);
  EXPECT_TRUE(lone.FDisconnectedMode) << "no connections: nothing keeps it out of disconnected mode";
  EXPECT_TRUE(lone.GetPrepared());
  lone.UnPrepareTransaction();
  EXPECT_FALSE(lone.GetPrepared());

  struct TCase {
    bool FirstDisconnected, SecondDisconnected;
  };
  for (const TCase& c : {TCase{true, false}, TCase{true, true}}) {
    SCOPED_TRACE(c.SecondDisconnected ? "both in disconnected mode" : "one in disconnected mode");
    TFixtureConnection a, b;
    a.GetOptions()->SetDisconnectedMode(c.FirstDisconnected);
    b.GetOptions()->SetDisconnectedMode(c.SecondDisconnected);
    // A connection outside disconnected mode is not connected by PrepareTransaction, so it has to
    // be open beforehand.
    if (!c.SecondDisconnected) b.Connect();
    // Made before the count is taken. If an internal transaction appeared later, the comparison at
    // the end of the loop would be off by one.
    a.GetDefaultTransaction();  // the internal transactions, made on first use
    b.GetDefaultTransaction();
    const Integer before = a.GetTransactionsCount();
    TInspectedTransaction t;
    t.DoAddConnection(&a);
    t.DoAddConnection(&b);
    t.PrepareTransaction(false);
    EXPECT_TRUE(a.GetConnected()) << "connected for the transaction";
    EXPECT_TRUE(b.GetConnected());
    EXPECT_EQ(t.FDisconnectedMode, c.SecondDisconnected) << "only when every connection is in disconnected mode";
    EXPECT_EQ(EngineConnectionsOf(t), (std::vector<TNxConnection*>{a.GetIConnection(), b.GetIConnection()}));
    // Cleared here so that the two entries below belong to UnPrepareTransaction, one for a
    // connection.
    PushedProps().clear();
    t.UnPrepareTransaction();
    EXPECT_EQ(PushedProps(), (std::vector<String>{u"5=True", u"5=True"})) << "auto-commit given back to both";
    EXPECT_FALSE(a.GetConnected()) << "its last internal use ended";
    EXPECT_EQ(b.GetConnected(), !c.SecondDisconnected);
    EXPECT_EQ(a.GetConnectCount(), 0);
    t.UnPrepareTransaction();  // not prepared: nothing
    EXPECT_EQ(a.GetConnectCount(), 0);

    // CheckOnly connects nothing and needs every connection connected.
    b.Connect();
    try {
      t.PrepareTransaction(true);
      ADD_FAILURE() << "no exception";
    } catch (const EDatabaseError&) {
      ADD_FAILURE() << "a plain exception, not a database error";
    } catch (const Exception& e) {
      EXPECT_EQ(e.GetMessage(), u"One of the connections in the transaction is not active");
    }
    EXPECT_FALSE(a.GetConnected());
    // With both connections open the check passes, yet it leaves the transaction unprepared:
    // CheckOnly reports and changes no prepared state.
    a.Connect();
    t.PrepareTransaction(true);
    EXPECT_FALSE(t.GetPrepared()) << "a check does not prepare";
    t.DoClearConnections();
    EXPECT_EQ(t.GetConnectionsCount(), 0);
    EXPECT_EQ(a.GetTransactionsCount(), before) << "the connections let go of it too";
    EXPECT_EQ(b.GetTransactionsCount(), before);
  }
}

TEST_F(KyAccessTransaction, ConnectionsJoinAndLeaveOnBothSidesAndInTheEngineTransaction) {
  TFixtureConnection second;
  second.Connect();
  // This type is what allows the changes below while the transaction is active; with the native
  // type the same calls are refused.
  Tr.SetTransactionType(ttMTS);
  Tr.StartTransaction();
  const Integer before = second.GetTransactionsCount();
  Tr.DoAddConnection(&second);
  EXPECT_EQ(Tr.GetConnection(1), &second);
  ASSERT_EQ(second.GetTransactionsCount(), before + 1);
  // The new transaction goes to the end of the connection's list, so its index equals the count
  // taken before.
  EXPECT_EQ(second.GetTransaction(before), &Tr);
  EXPECT_EQ(EngineConnectionsOf(Tr), (std::vector<TNxConnection*>{Conn.GetIConnection(), second.GetIConnection()}))
      << "an MTS transaction takes the connection into the running engine transaction";
  Tr.DoRemoveConnection(&second);
  EXPECT_TRUE(Tr.GetActive()) << "and lets it go without ending";
  EXPECT_EQ(EngineConnectionsOf(Tr), (std::vector<TNxConnection*>{Conn.GetIConnection()}));
  EXPECT_EQ(second.GetTransactionsCount(), before);
  Tr.Commit();

  // Leaving: the default connection is cleared and the engine transaction lets it go.
  Tr.SetTransactionType(ttNative);
  // Although this is just a check, it puts the connection into the engine transaction, which gives
  // the removal below something to take out.
  Tr.PrepareTransaction(true);
  ASSERT_EQ(EngineConnectionsOf(Tr).size(), 1u);
  // Started from the connection's side this time. The transaction has to follow in three places:
  // its default connection, its own list and the engine transaction's list.
  Conn.DoRemoveTransaction(&Tr);
  EXPECT_EQ(Tr.GetDefaultConnection(), nullptr);
  EXPECT_EQ(Tr.GetConnectionsCount(), 0);
  EXPECT_TRUE(EngineConnectionsOf(Tr).empty());

  // The shared internal transaction never lets the engine connection go from its engine transaction.
  TKyTransaction* internal = Conn.GetDefaultTransaction();
  TNxTransaction* shared = internal->GetITransaction();
  ASSERT_NE(shared, nullptr);
  const Integer sharedBefore = shared->GetConnections()->GetCount();
  TFixtureConnection third;
  third.Connect();
  internal->DoAddConnection(&third);
  internal->DoRemoveConnection(&third);
  EXPECT_EQ(shared->GetConnections()->GetCount(), sharedBefore);
}

// Three gains make a count of 3. Reset ends the transaction and sets the count to 0, but first
// saves the 3 as the failover status if the engine transaction can be restored, and saves 0 if
// not. Restore then starts again and brings the count back to 3, so that the three users can
// release as if nothing had happened; with 0 saved, it does nothing.
TEST_F(KyAccessTransaction, ResetKeepsTheUseCountForRestoreOnlyWhenTheTransactionCanBeRestored) {
  for (bool restorable : {true, false}) {
    SCOPED_TRACE(restorable ? "restorable" : "not restorable");
    TFixtureEngineTransaction::CanRestore() = restorable;
    Tr.GainTransaction();
    Tr.GainTransaction();
    Tr.GainTransaction();
    ASSERT_EQ(Tr.GetTrStartCount(), 3);
    Server.Log.clear();
    Tr.Reset();
    EXPECT_EQ(Server.Log, std::vector<String>{u"rollback"}) << "ended by the default close action";
    EXPECT_FALSE(Tr.GetActive());
    EXPECT_FALSE(Tr.GetPrepared());
    EXPECT_EQ(Tr.GetTrStartCount(), 0);
    EXPECT_EQ(Tr.GetFailOverStatus(), restorable ? 3 : 0);
    Tr.Restore();
    EXPECT_EQ(Tr.GetActive(), restorable);
    EXPECT_EQ(Tr.GetTrStartCount(), restorable ? 3 : 0) << "the saved use count comes back";
    EXPECT_EQ(Tr.GetFailOverStatus(), restorable ? 3 : 0) << "kept until the next reset";
    // Only the restored transaction is active; a rollback in the other case would raise.
    if (restorable) Tr.Rollback();
  }
  // An inactive transaction only clears its counters.
  Server.Log.clear();
  Tr.Reset();
  EXPECT_EQ(Tr.GetFailOverStatus(), 0);
  EXPECT_TRUE(Server.Log.empty());
}

// Separates three results of a reset: the error raised, the error kept in GetCloseError, and
// whether work was lost. A failed commit is raised, but only when the transaction is already
// reset, so the caller finds it inactive and unprepared.
TEST_F(KyAccessTransaction, ResetReportsAFailedCommitOnceTheTransactionIsReset) {
  TFixtureEngineTransaction::CanRestore() = true;
  Tr.SetDefaultCloseAction(taCommit);
  Tr.StartTransaction();
  TFixtureEngineTransaction::FailCommits() = 1;
  EXPECT_EQ(MessageOf([&] { Tr.Reset(); }), u"commit failed");
  EXPECT_FALSE(Tr.GetActive()) << "the engine transaction is reset";
  EXPECT_FALSE(Tr.GetPrepared());
  EXPECT_EQ(Tr.GetTrStartCount(), 0);
  // No statement was counted as uncommitted in this round, so the failed commit had nothing to
  // lose.
  EXPECT_FALSE(Tr.GetWorkLost()) << "nothing was uncommitted";
  EXPECT_EQ(Tr.GetCloseError(), u"commit failed");

  // A failed rollback loses nothing the default close action would have kept: not raised.
  Tr.SetDefaultCloseAction(taRollback);
  Tr.StartTransaction();
  TFixtureEngineTransaction::FailRollbacks() = 1;
  EXPECT_EQ(MessageOf([&] { Tr.Reset(); }), u"no exception");
  EXPECT_EQ(Tr.GetCloseError(), u"rollback failed");
  EXPECT_FALSE(Tr.GetActive());

  // Uncommitted work that the default close action committed is not lost.
  Tr.SetDefaultCloseAction(taCommit);
  Tr.StartTransaction();
  // Counts a statement as uncommitted, because the start was explicit. The commit made by Reset
  // saves it, so no work is lost; in the next round the same commit fails, and the work is.
  Tr.AutoCommitTransaction(true);
  Tr.Reset();
  EXPECT_FALSE(Tr.GetWorkLost());
  Tr.StartTransaction();
  Tr.AutoCommitTransaction(true);
  TFixtureEngineTransaction::FailCommits() = 1;
  EXPECT_EQ(MessageOf([&] { Tr.Reset(); }), u"commit failed");
  EXPECT_TRUE(Tr.GetWorkLost());
}

// Reconnecting and repeating after a commit that failed would hide that work is gone. So even
// though the application asks for a retry, DoError has to reset both transactions, drop the link
// and raise the commit's error to its caller.
TEST_F(KyAccessTransaction, FailedCommitAtALostConnectionReachesTheCallerInsteadOfAFailover) {
  TFixtureEngineTransaction::CanRestore() = true;
  TDataSetConnection conn(nullptr, true);
  conn.GetOptions()->SetLocalFailover(true);
  struct TRetry {
    Integer Calls = 0;
    void Lost(TObject*, TComponent*, TConnLostCause, TRetryMode& mode) {
      ++Calls;
      // Asks for the strongest answer, reconnect and execute again, so that the false flags below
      // show it was overruled.
      mode = rmReconnectExecute;
    }
  } retry;
  conn.SetOnConnectionLost(TConnectionLostEvent::Bind(&retry, &TRetry::Lost));
  conn.Connect();
  TFixtureTransaction first(nullptr), second(nullptr);
  for (TKyTransaction* t : {&first, &second}) {
    t->SetDefaultConnection(&conn);
    t->SetDefaultCloseAction(taCommit);
    t->StartTransaction();
  }
  // One failure for two transactions: whichever is reset first meets it, and the other must still
  // be committed.
  TFixtureEngineTransaction::FailCommits() = 1;
  Server.Log.clear();
  // Gives DoError an operation under way that could be repeated; it is popped by hand, since no
  // component is there to do it.
  conn.PushOperation(clOpen, true);
  EKyLostConnection lost(&conn);
  bool fail = true, reconnect = false, reexecute = false;
  TConnLostCause cause = clUnknown;
  EXPECT_EQ(MessageOf([&] { conn.DoError(&lost, fail, reconnect, reexecute, 0, cause); }), u"commit failed");
  conn.PopOperation();
  EXPECT_EQ(retry.Calls, 1) << "failover was offered before the reset";
  EXPECT_FALSE(reconnect) << "but no reconnect carries on after the failed commit";
  EXPECT_FALSE(reexecute);
  EXPECT_FALSE(conn.GetConnected()) << "the broken link is dropped";
  EXPECT_FALSE(first.GetActive());
  EXPECT_FALSE(second.GetActive()) << "every transaction is reset, the failure raised after";
  // A failed commit writes no log entry, so the single "commit" is that of the other transaction.
  EXPECT_EQ(std::count(Server.Log.begin(), Server.Log.end(), String(u"commit")), 1) << "the second one committed";
}

TEST_F(KyAccessTransaction, ErrorCallbackTellsTheMonitorAndTheApplication) {
  struct TErrors {
    std::vector<String> Seen;
    void Error(TObject* sender, EKyError* e, bool& fail) {
      // A missing sender would be recorded as "?", which makes the comparison below fail without a
      // separate check.
      Seen.push_back(static_cast<TComponent*>(sender) == nullptr ? u"?" : e->GetMessage());
      fail = false;
    }
  } errors;
  Tr.SetOnError(TKyTransactionErrorEvent::Bind(&errors, &TErrors::Error));
  Tr.StartTransaction();
  TRecordingSQLMonitor::Clear();
  EKyError plain(3, u"deadlock");
  bool fail = true;
  Tr.GetITransaction()->GetOnError()(&plain, fail);
  EXPECT_EQ(Notices(), std::vector<String>{u"DBError deadlock"});
  EXPECT_EQ(errors.Seen, std::vector<String>{u"deadlock"});
  // The flag went in as true and the handler set it to false, so the component must pass the
  // handler's value back to the engine.
  EXPECT_FALSE(fail) << "the application's answer is kept";
  Tr.Rollback();
}

using KyAccessTransactionClients = KyDataSetTest;

// The data set closes at the commit in one case of three: several transactions outside
// disconnected mode. With one transaction, or in disconnected mode, it stays open and keeps its
// rows.
TEST_F(KyAccessTransactionClients, EndClosesTheDataSetsOfConnectionsWithSeveralTransactionsOutsideDisconnectedMode) {
  struct TCase {
    bool Multiple, DisconnectedMode, StaysOpen;
  };
  for (const TCase& c : {TCase{true, false, false}, TCase{true, true, true}, TCase{false, false, true}}) {
    SCOPED_TRACE(String(c.Multiple ? u"several transactions" : u"one transaction") +
                 (c.DisconnectedMode ? u", disconnected mode" : u""));
    AnswerPeople();
    TDataSetConnection conn(nullptr, c.Multiple);
    conn.GetOptions()->SetDisconnectedMode(c.DisconnectedMode);
    conn.Connect();
    TFixtureTransaction tr(nullptr);
    tr.SetDefaultConnection(&conn);
    TCustomKyDataSet reader;
    reader.SetConnection(&conn);
    reader.SetTransaction(&tr);
    SetText(reader, u"SELECT ID, NAME FROM PEOPLE");
    tr.StartTransaction();
    reader.Open();
    // Makes sure the data set really reads through this transaction; otherwise staying open would
    // prove nothing.
    ASSERT_EQ(reader.UsedTransaction(), &tr);
    tr.Commit();
    EXPECT_EQ(reader.GetActive(), c.StaysOpen);
    reader.Close();
  }
}

// Freeing a transaction must clear the pointers to it. Components that named it get null, one that
// named another transaction keeps its own, and the connection goes back to its internal
// transaction.
TEST_F(KyAccessTransactionClients, ClearRefsLeavesOnlyComponentsThatNamedTheTransaction) {
  TDataSetConnection conn(nullptr, true);
  // On the heap, because Free is the step under test.
  auto* tr = new TFixtureTransaction(nullptr);
  tr->SetDefaultConnection(&conn);
  TFixtureTransaction kept(nullptr);
  kept.SetDefaultConnection(&conn);
  TCustomKyDataSet named, byConnection, other;
  TKyMetaData metaData;
  for (TCustomKyDataSet* ds : {&named, &byConnection, &other}) ds->SetConnection(&conn);
  metaData.SetConnection(&conn);
  named.SetTransaction(tr);
  metaData.SetTransaction(tr);
  other.SetTransaction(&kept);
  conn.SetDefaultTransaction(tr);
  // This data set has no transaction set and gets this one through the connection's default, so it
  // has no pointer of its own to clear.
  ASSERT_EQ(byConnection.UsedTransaction(), tr) << "reads through it without naming it";
  tr->Free();
  EXPECT_EQ(named.GetTransaction(), nullptr);
  EXPECT_EQ(metaData.GetTransaction(), nullptr);
  EXPECT_EQ(other.GetTransaction(), &kept);
  EXPECT_EQ(byConnection.GetTransaction(), nullptr);
  EXPECT_TRUE(conn.GetDefaultTransaction()->GetShareTransaction()) << "the connection let go of it";
  ASSERT_EQ(conn.GetTransactionsCount(), 2) << "the kept one and the internal one";
  EXPECT_EQ(conn.GetTransaction(0), &kept);
}

TEST_F(KyAccessTransactionClients, SQLComponentsReadingThroughTheTransactionLetGoAtItsEndAndAtReset) {
  for (bool multiple : {true, false}) {
    SCOPED_TRACE(multiple ? "several transactions" : "one transaction");
    TDataSetConnection conn(nullptr, multiple);
    conn.Connect();
    TFixtureTransaction tr(nullptr);
    tr.SetDefaultConnection(&conn);
    TCustomKySQL mine(nullptr), other(nullptr);
    for (TCustomKySQL* sql : {&mine, &other}) {
      sql->SetConnection(&conn);
      sql->GetSQL()->SetText(u"DELETE FROM T");
    }
    mine.SetTransaction(&tr);
    tr.StartTransaction();
    mine.Prepare();
    // Prepared only in the case with several transactions, where the commit of another transaction
    // must leave it alone. In the other case it was never prepared, which is why the expectation
    // below is simply the value of multiple.
    if (multiple) other.Prepare();
    tr.Commit();
    EXPECT_EQ(mine.GetPrepared(), !multiple) << "unprepared only on a connection with several transactions";
    EXPECT_EQ(other.GetPrepared(), multiple) << "it reads through the connection's own transaction";
    // Ends whatever the commit left prepared, so that the second round starts alike in both cases.
    mine.UnPrepare();
    other.UnPrepare();

    tr.StartTransaction();
    mine.Prepare();
    // Unlike a commit, a reset unprepares the statement on a connection of either kind, since the
    // server side it belongs to is no longer to be relied on.
    tr.Reset();
    EXPECT_FALSE(mine.GetPrepared()) << "a reset lets go of the statement";
    EXPECT_FALSE(tr.GetActive());
  }
}

// The same rule as for data sets, here for SQL components, which have to be reached as well when a
// transaction is freed.
TEST_F(KyAccessTransactionClients, ClearRefsReachesTheSQLComponentsThatNamedTheTransaction) {
  TDataSetConnection conn(nullptr, true);
  auto* tr = new TFixtureTransaction(nullptr);
  tr->SetDefaultConnection(&conn);
  TFixtureTransaction kept(nullptr);
  kept.SetDefaultConnection(&conn);
  TCustomKySQL named(nullptr), other(nullptr);
  named.SetConnection(&conn);
  other.SetConnection(&conn);
  named.SetTransaction(tr);
  other.SetTransaction(&kept);
  tr->Free();
  EXPECT_EQ(named.GetTransaction(), nullptr);
  EXPECT_EQ(other.GetTransaction(), &kept);
}

TEST_F(KyAccessTransactionClients, InternalSQLComponentIsMadeOnceWithTheConnectionsDebug) {
  auto* conn = new TDataSetConnection;
  conn->SetDebug(true);
  // The first call makes the component and later ones return the same object. It takes the debug
  // setting the connection has by then and follows later changes, as the switch to false shows.
  TCustomKySQL* sql = conn->InternalGetSQL();
  EXPECT_EQ(conn->InternalGetSQL(), sql);
  EXPECT_EQ(sql->GetConnection(), conn);
  EXPECT_TRUE(sql->GetDebug());
  conn->SetDebug(false);
  EXPECT_FALSE(sql->GetDebug());
  // It is listed among the connection's SQL components like any other.
  ASSERT_EQ(conn->GetSQLsCount(), 1);
  EXPECT_EQ(conn->GetSQLs(0), sql);
  conn->Free();  // frees its internal SQL component
}

// Two data sets on one connection are prepared through different transactions. Resetting one must
// unprepare the engine command of its own reader and leave the other's prepared.
TEST_F(KyAccessTransactionClients, ResetLetsGoOfTheStatementsOfTheDataSetsReadingThroughIt) {
  AnswerPeople();
  TDataSetConnection conn(nullptr, true);
  conn.Connect();
  TFixtureTransaction tr(nullptr);
  tr.SetDefaultConnection(&conn);
  TCustomKyDataSet reader, other;
  for (TCustomKyDataSet* ds : {&reader, &other}) {
    ds->SetConnection(&conn);
    SetText(*ds, u"SELECT ID, NAME FROM PEOPLE");
  }
  reader.SetTransaction(&tr);
  tr.StartTransaction();
  reader.Prepare();
  other.Prepare();
  tr.Reset();
  EXPECT_FALSE(reader.GetIRecordSet()->GetCommand()->GetPrepared()) << "its engine record set let go of the server";
  EXPECT_TRUE(other.GetIRecordSet()->GetCommand()->GetPrepared()) << "it reads through another transaction";
  EXPECT_FALSE(tr.GetActive());
  // Gives back the use its preparation still holds before the connection is destroyed.
  other.UnPrepare();
}

}  // namespace
