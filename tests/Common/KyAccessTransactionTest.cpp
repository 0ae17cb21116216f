#include <gtest/gtest.h>

#include <exception>

#include "KyAccessFixture.h"

namespace {

// Records the events of a transaction in the server log, beside the engine's requests.
struct TTransactionEvents {
  TScriptedServer* Server;
  void Start(TObject*) { Server->Log.push_back(u"OnStart"); }
  void Commit(TObject*) { Server->Log.push_back(u"OnCommit"); }
  void Rollback(TObject*) { Server->Log.push_back(u"OnRollback"); }
  void CommitRetaining(TObject*) { Server->Log.push_back(u"OnCommitRetaining"); }
  void RollbackRetaining(TObject*) { Server->Log.push_back(u"OnRollbackRetaining"); }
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
    ApplicationHandleException = TNotifyEvent::Function(&RecordHandled);
    Conn.Connect();
    Tr.SetDefaultConnection(&Conn);
    Events.Install(Tr);
    Server.Log.clear();
    TRecordingSQLMonitor::Clear();
  }
  void TearDown() override {
    ApplicationHandleException = TNotifyEvent();
    KyAccessTest::TearDown();
  }
  static std::vector<String>& Handled() {
    static std::vector<String> handled;
    return handled;
  }
  static void RecordHandled(TObject*) {
    try {
      throw;
    } catch (const Exception& e) {
      Handled().push_back(e.GetMessage());
    }
  }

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
  EXPECT_EQ(MessageOf([&] { Tr.StartTransaction(); }), u"Can't perform operation on active transaction");
  Tr.Commit();
  EXPECT_FALSE(Tr.GetActive());
  EXPECT_FALSE(Tr.GetPrepared());
  EXPECT_TRUE(Conn.GetIConnection()->GetAutoCommit()) << "and takes it back at the end";
  Tr.StartTransaction();
  Tr.Rollback();
  EXPECT_EQ(Server.Log, (std::vector<String>{u"start", u"OnStart", u"commit", u"OnCommit", u"start", u"OnStart",
                                             u"rollback", u"OnRollback"}));
  EXPECT_EQ(Notices(), (std::vector<String>{u"TRStart start", u"TRStart end", u"TRCommit start", u"TRCommit end",
                                            u"TRStart start", u"TRStart end", u"TRRollback start",
                                            u"TRRollback end"}));
}

TEST_F(KyAccessTransaction, RetainingAndSavepoints) {
  EXPECT_EQ(MessageOf([&] { Tr.CommitRetaining(); }), u"Can't perform operation on inactive transaction");
  Tr.StartTransaction();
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
  EXPECT_EQ(std::vector<String>(notices.begin() + 2, notices.begin() + 10),
            (std::vector<String>{u"TRCommitRetaining start", u"TRCommitRetaining end", u"TRRollbackRetaining start",
                                 u"TRRollbackRetaining end", u"TRSavepoint start S1", u"TRSavepoint end S1",
                                 u"TRRollbackToSavepoint start S1", u"TRRollbackToSavepoint end S1"}));
}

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
  Conn.GetOptions()->SetDisconnectedMode(false);
  EXPECT_EQ(MessageOf([&] { Tr.StartTransaction(); }), u"One of the connections in the transaction is not active");
}

struct TCounterStep {
  const char* Step;
  Integer StartCount;
  bool Active;
};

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
  Tr.GainTransaction();
  Tr.ReleaseTransaction();
  EXPECT_FALSE(Tr.GetActive()) << "nothing uncommitted: closed by the default close action";
  EXPECT_FALSE(Conn.GetConnected());
  Tr.GainTransaction();
  Tr.AutoCommitTransaction(false);
  Tr.ReleaseTransaction();
  EXPECT_TRUE(Tr.GetActive()) << "uncommitted work keeps the transaction";
  EXPECT_EQ(Tr.GetTrStartCount(), 0);
  Tr.Rollback();
}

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
  Tr.DoRemoveConnection(&second);
}

TEST_F(KyAccessTransaction, CloseTransactionNeverTakesAFailedCommitForSuccess) {
  Tr.SetDefaultCloseAction(taCommit);
  for (bool force : {true, false}) {
    SCOPED_TRACE(force);
    Tr.StartTransaction();
    TFixtureEngineTransaction::FailCommits() = 1;
    EXPECT_EQ(MessageOf([&] { Tr.CloseTransaction(force); }), u"commit failed");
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
  Tr.Rollback();
}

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
    auto* tr = new TFixtureTransaction(nullptr);
    tr->SetDefaultConnection(&Conn);
    tr->SetDefaultCloseAction(c.Action);
    tr->StartTransaction();
    TFixtureEngineTransaction::FailCommits() = c.FailCommits;
    TFixtureEngineTransaction::FailRollbacks() = c.FailRollbacks;
    tr->Free();
    EXPECT_EQ(Server.Log, c.Log);
    EXPECT_EQ(Handled(), c.Handled);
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
    other.GetDefaultTransaction();
    TRecordingSQLMonitor::Clear();
  }
  for (const String& notice : Notices()) EXPECT_NE(notice, u"ObjectDestroyed TFixtureTransaction");
}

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
  Server.Connects = 0;
  // The first connection connects, the second fails: the first is let go again.
  struct TSecondFails {
    TScriptedServer* Server;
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
  Tr.GetITransaction()->GetOnError()(&plain, fail);
  EXPECT_TRUE(Tr.GetActive()) << "a plain error leaves the transaction";
  EKyLostConnection lost;
  Tr.GetITransaction()->GetOnError()(&lost, fail);
  EXPECT_EQ(errors.Calls, 2);
  EXPECT_FALSE(Tr.GetActive());
  // A commit that fails while a fatal error closes the transaction is reported, not dropped.
  Tr.SetDefaultCloseAction(taCommit);
  Tr.StartTransaction();
  TFixtureEngineTransaction::FailCommits() = 1;
  Tr.GetITransaction()->GetOnError()(&lost, fail);
  EXPECT_FALSE(Tr.GetActive());
  EXPECT_EQ(Handled(), std::vector<String>{u"commit failed"});
}

}  // namespace
