/*
 * Checks how a connection component reacts when the engine reports a lost link: which operation is
 * named as the cause, whether a reconnect or a repeat follows, and what becomes of transactions,
 * events and pooled connections. Many tests push an operation, hand an EKyLostConnection to
 * DoError and read back its fail, reconnect, reexecute and cause arguments. TFailoverScript plays
 * the application's event handlers, and TStatementRunner plays a dataset that repeats its
 * statement after an EFailOver. CanRestore, FailCommits and FailRollbacks are static switches
 * shared by the engine transactions; SetUp resets them, so a test sets them itself before the step
 * that needs them.
 */
#include <gtest/gtest.h>

#include "KyAccessFixture.h"
#include "PlFinally.h"

namespace {

using KyAccessFailover = KyAccessTest;

// Without LocalFailover a push stores nothing and returns 0, and a pop yields clUnknown, so
// callers can pair the two without asking for the option first.
TEST_F(KyAccessFailover, OperationStackIsKeptOnlyWithLocalFailover) {
  TFixtureConnection conn;
  EXPECT_EQ(conn.PushOperation(clOpen, true), 0);
  EXPECT_EQ(conn.GetOperationsStackLen(), 0);
  EXPECT_EQ(conn.PopOperation(), clUnknown);

  conn.GetOptions()->SetLocalFailover(true);
  // A push returns the index of its entry. These return 0 to 49 and fill the capacity of 50
  // exactly, so the next one, index 50, is the first that has to grow the stack.
  for (Integer i = 0; i < 50; ++i) EXPECT_EQ(conn.PushOperation(clExecute, true), i);
  EXPECT_EQ(conn.GetOperationsStackCapacity(), 50);
  EXPECT_EQ(conn.PushOperation(clRefresh, true), 50);
  EXPECT_EQ(conn.GetOperationsStackCapacity(), 100) << "the 51st push lengthens the stack by 50";
  EXPECT_EQ(conn.PopOperation(), clRefresh);
  EXPECT_EQ(conn.GetOperationsStackLen(), 50);
}

struct TCauseCase {
  const char* Name;
  std::vector<TFailOverOperation> Stack;  // bottom first
  bool ImplicitlyConnected;               // no prompt would show on a reconnect
  TConnLostCause Expected;
};

// Rank decides, not position. In the second case clExecute lies on top and forbids failover, but
// clOpen below outranks it and is reported. In the fourth, clApply outranks clExecute and is not
// allowed, so the permitted clExecute does not step in and the answer is clUnknown.
TEST_F(KyAccessFailover, ConnLostCauseIsTheHighestOperationOnTheStack) {
  const TCauseCase cases[] = {
      {"empty stack", {}, false, clUnknown},
      {"outranked entry does not decide", {{clOpen, true}, {clExecute, false}}, false, clOpen},
      {"not allowed", {{clOpen, false}}, false, clUnknown},
      {"highest is not allowed", {{clExecute, true}, {clApply, false}}, false, clUnknown},
      {"connect that may prompt", {{clConnect, true}}, false, clUnknown},
      {"connect without prompt", {{clConnect, true}}, true, clConnect},
      {"connect ends the walk", {{clApply, true}, {clConnect, true}}, true, clConnect},
      {"multi-dataset apply", {{clExecute, true}, {clConnectionApply, true}}, false, clConnectionApply},
  };
  for (const TCauseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFixtureConnection conn;
    conn.GetOptions()->SetLocalFailover(true);
    // This pair leaves the connection in the state where a reconnect shows no prompt. Without it
    // the same clConnect entry gives clUnknown.
    if (c.ImplicitlyConnected) {
      conn.InternalConnect();
      conn.InternalDisconnect();
    }
    // The entries are not popped; the connection lives for one pass, so the next case starts with
    // an empty stack.
    for (const TFailOverOperation& op : c.Stack) conn.PushOperation(op.Operation, op.AllowFailOver);
    EXPECT_EQ(conn.DetectConnLostCause(&conn), c.Expected);
  }
}

// The clOpen entry is pushed as allowed, so the changing answers come from the transaction alone:
// refused, then allowed once it can be restored, then refused again once it holds uncommitted
// work.
TEST_F(KyAccessFailover, UncommittedWorkOrAnUnrestorableTransactionAllowsNoFailover) {
  TFixtureConnection conn;
  conn.GetOptions()->SetLocalFailover(true);
  conn.Connect();
  TKyTransaction* tr = conn.GetDefaultTransaction();
  tr->StartTransaction();
  conn.PushOperation(clOpen, true);
  EXPECT_FALSE(conn.IsFailOverAllowed()) << "the engine transaction cannot be restored";
  EXPECT_EQ(conn.DetectConnLostCause(&conn), clUnknown);
  // The switch is read when the question is asked, so it also affects the transaction already
  // started.
  TFixtureEngineTransaction::CanRestore() = true;
  EXPECT_TRUE(conn.IsFailOverAllowed());
  EXPECT_EQ(conn.DetectConnLostCause(&conn), clOpen);
  tr->AutoCommitTransaction(true);  // a statement of the explicit transaction, not committed
  EXPECT_FALSE(conn.IsFailOverAllowed()) << "repeating the next statement alone would drop this one";
  EXPECT_EQ(conn.DetectConnLostCause(&conn), clUnknown);
  conn.PopOperation();
  tr->Rollback();
}

// Answers OnConnectionLost with a fixed retry mode and records the calls of both events.
struct TFailoverScript {
  TRetryMode Mode = rmRaise;
  std::vector<TConnLostCause> Causes;
  Integer Errors = 0;
  // The answer goes back through the mode reference; the cause is logged so that a test can check
  // both its value and the number of calls.
  void Lost(TObject*, TComponent*, TConnLostCause cause, TRetryMode& mode) {
    Causes.push_back(cause);
    mode = Mode;
  }
  // The bool is left untouched, so counting does not alter the outcome of the error processing.
  void Error(TObject*, EKyError*, bool&) { ++Errors; }
  // The events are bound to this object's address, so install the script where it will stay. Mode
  // is read at each call and may be changed afterwards.
  void Install(TCustomKyConnection& c) {
    c.SetOnConnectionLost(TConnectionLostEvent::Bind(this, &TFailoverScript::Lost));
    c.SetOnError(TKyConnectionErrorEvent::Bind(this, &TFailoverScript::Error));
  }
};

// Cause and Mode are the input. Reconnect, Reexecute and Fail are what DoError must leave in its
// arguments, OnError tells whether that event fires, and Connected is the component's state
// afterwards.
struct TRetryCase {
  TConnLostCause Cause;
  TRetryMode Mode;
  bool Reconnect, Reexecute, Fail, OnError, Connected;
};

// For clOpen, rmReconnect renews the link but still reports the error; only rmReconnectExecute
// clears fail and asks for a repeat. For clConnect, rmReconnect is enough for both, since
// connecting again is the lost operation itself.
TEST_F(KyAccessFailover, OnConnectionLostDecidesReconnectAndRepeat) {
  const TRetryCase cases[] = {
      {clOpen, rmRaise, false, false, true, true, false},
      {clOpen, rmReconnect, true, false, true, true, true},
      {clOpen, rmReconnectExecute, true, true, false, false, true},
      {clConnect, rmReconnect, true, true, false, false, true},
      {clExecute, rmReconnectExecute, true, true, false, false, true},
  };
  for (const TRetryCase& c : cases) {
    // The trace packs the case into one number: cause 4 with mode 2 would show as 42.
    SCOPED_TRACE(int(c.Cause) * 10 + int(c.Mode));
    TFixtureConnection conn;
    conn.GetOptions()->SetLocalFailover(true);
    conn.Connect();
    if (c.Cause == clConnect) {  // a connect on behalf of a dataset shows no prompt
      conn.InternalConnect();
      conn.InternalDisconnect();
    }
    TFailoverScript script;
    script.Mode = c.Mode;
    script.Install(conn);
    conn.PushOperation(c.Cause, true);
    EKyLostConnection lost(&conn);
    // fail starts true, as for an error about to be raised, so a false result shows that DoError
    // cleared it.
    bool fail = true, reconnect = false, reexecute = false;
    TConnLostCause cause = clUnknown;
    conn.DoError(&lost, fail, reconnect, reexecute, 0, cause);
    EXPECT_EQ(cause, c.Cause);
    EXPECT_EQ(script.Causes, std::vector<TConnLostCause>{c.Cause});
    EXPECT_EQ(reconnect, c.Reconnect);
    EXPECT_EQ(reexecute, c.Reexecute);
    EXPECT_EQ(fail, c.Fail);
    EXPECT_EQ(script.Errors, c.OnError ? 1 : 0);
    EXPECT_EQ(conn.GetConnected(), c.Connected) << "dropped only when no reconnect follows";
    // The engine connection is invalid even in rows where the component still counts as connected:
    // DoError only asks for the reconnect and leaves the renewal to its caller.
    EXPECT_FALSE(conn.GetIConnection()->GetIsValid());
    conn.PopOperation();
  }
}

TEST_F(KyAccessFailover, NonFatalErrorOnlyReachesOnError) {
  TFixtureConnection conn;
  conn.GetOptions()->SetLocalFailover(true);
  conn.Connect();
  TFailoverScript script;
  script.Install(conn);
  EKyError plain(5, u"syntax");
  bool fail = false, reconnect = false, reexecute = false;
  // Starts from a value other than the expected one, which proves that DoError resets the cause
  // even for an ordinary error.
  TConnLostCause cause = clOpen;
  conn.DoError(&plain, fail, reconnect, reexecute, 0, cause);
  EXPECT_FALSE(fail) << "as the engine passed it";
  EXPECT_EQ(cause, clUnknown);
  EXPECT_FALSE(reconnect);
  EXPECT_EQ(script.Errors, 1);
  EXPECT_TRUE(script.Causes.empty());
  EXPECT_TRUE(conn.GetConnected());
  EXPECT_TRUE(conn.GetIConnection()->GetIsValid());
  // Notices drops the message id: "DBError #7 syntax" would become "DBError syntax".
  EXPECT_EQ(Notices().back(), u"DBError syntax");
}

TEST_F(KyAccessFailover, FatalErrorWithoutReconnectDisconnectsWithItsEvents) {
  TFixtureConnection conn;
  conn.Connect();
  std::vector<String> events;
  struct TEvents {
    std::vector<String>* Log;
    void Before(TObject*) { Log->push_back(u"before"); }
    void After(TObject*) { Log->push_back(u"after"); }
  } handler{&events};
  conn.SetBeforeDisconnect(TNotifyEvent::Bind(&handler, &TEvents::Before));
  conn.SetAfterDisconnect(TNotifyEvent::Bind(&handler, &TEvents::After));
  EKyLostConnection lost(&conn);
  bool fail = true, reconnect = false, reexecute = false;
  TConnLostCause cause = clUnknown;
  // Without LocalFailover a connected connection is reconnected once, nothing repeated.
  conn.DoError(&lost, fail, reconnect, reexecute, 0, cause);
  EXPECT_TRUE(reconnect);
  EXPECT_FALSE(reexecute);
  // A pending reconnect is not a disconnect for the application, so neither event fires.
  EXPECT_TRUE(events.empty());
  // With LocalFailover and the application answering rmRaise the component is dropped.
  conn.GetOptions()->SetLocalFailover(true);
  TFailoverScript script;
  script.Mode = rmRaise;
  script.Install(conn);
  // The push has to follow SetLocalFailover, as it would store nothing before it.
  conn.PushOperation(clOpen, true);
  // reconnect still holds true from the first call, so the false expected below shows that it is
  // written anew.
  conn.DoError(&lost, fail, reconnect, reexecute, 0, cause);
  conn.PopOperation();
  EXPECT_FALSE(reconnect);
  EXPECT_TRUE(fail);
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_EQ(events, (std::vector<String>{u"before", u"after"}));
}

// Runs one statement of the test's own the way a dataset does: the operation is pushed, the
// engine's error goes through the connection's error processing, and an EFailOver repeats it
// once after the transactions are restored.
struct TStatementRunner {
  TFixtureConnection* Conn;
  Integer Runs = 0;
  Integer FailRuns = 0;  // the first ones are lost connections
  void Run() {
    // Each pass is one attempt. The loop ends by the return or by an exception that is not an
    // EFailOver for clExecute.
    for (;;) {
      // The permission is asked again for each attempt and stored with the entry, because the
      // transaction's state may have changed.
      Conn->PushOperation(clExecute, Conn->IsFailOverAllowed());
      // Declared outside the try block, so the entry is still on the stack while the handler
      // restores, and is popped before the next attempt pushes its own.
      auto pop = Finally([this] { Conn->PopOperation(); });
      try {
        ++Runs;
        // Counts down on each pass, also below zero. With 1 the first pass fails and leaves 0, and
        // the second succeeds and leaves -1, so a later failure needs the field set again.
        if (FailRuns-- > 0) {
          EKyLostConnection lost(Conn);
          bool fail = true;
          // If a repeat is granted, this call is left by an EFailOver; otherwise the lost
          // connection is thrown below when fail is still set.
          Conn->GetIConnection()->DoError(&lost, fail);
          if (fail) throw lost;
        }
        return;
      } catch (const EFailOver& e) {
        // A different cause belongs to an outer operation, which has to do the repeating.
        if (e.GetConnLostCause() != clExecute) throw;
        Conn->RestoreAfterFailOver();
      }
    }
  }
};

TEST_F(KyAccessFailover, WorkThatCannotBeLostIsRetriedOnce) {
  TFixtureEngineTransaction::CanRestore() = true;
  for (bool explicitFirst : {false, true}) {
    SCOPED_TRACE(explicitFirst ? "first statement of an explicit transaction" : "auto-commit statement");
    TFixtureConnection conn;
    conn.GetOptions()->SetLocalFailover(true);
    TFailoverScript script;
    script.Mode = rmReconnectExecute;
    script.Install(conn);
    conn.Connect();
    TKyTransaction* tr = conn.GetDefaultTransaction();
    if (explicitFirst)
      tr->StartTransaction();
    else
      tr->GainTransaction();
    // Drops the entries of the first connect and start, so the log holds the recovery alone.
    Server.Log.clear();
    TStatementRunner runner{&conn};
    runner.FailRuns = 1;
    runner.Run();
    EXPECT_EQ(runner.Runs, 2) << "repeated once";
    EXPECT_EQ(Server.Log, (std::vector<String>{u"rollback", u"disconnect mode=1", u"connect", u"start"}))
        << "the transaction is ended, the link renewed and the transaction started again";
    EXPECT_TRUE(tr->GetActive());
    // The restart replaces the lost start instead of nesting on it, so the count is 1 and not 2.
    EXPECT_EQ(tr->GetTrStartCount(), 1);
    EXPECT_EQ(tr->GetExplicitlyStarted(), explicitFirst) << "an explicit transaction stays the application's";
    tr->AutoCommitTransaction(true);
    EXPECT_EQ(tr->GetActive(), explicitFirst) << "only the implicit one is committed by its statement";
    if (explicitFirst) tr->Commit();
  }
}

// The first statement succeeds and stays uncommitted, so Runs is 1 before the failing one and 2
// after it; a repeat would make it 3.
TEST_F(KyAccessFailover, LostUncommittedWorkIsAnErrorNotARepeat) {
  TFixtureEngineTransaction::CanRestore() = true;
  TFixtureConnection conn;
  conn.GetOptions()->SetLocalFailover(true);
  TFailoverScript script;
  script.Mode = rmReconnectExecute;
  script.Install(conn);
  conn.Connect();
  TKyTransaction* tr = conn.GetDefaultTransaction();
  tr->StartTransaction();
  TStatementRunner runner{&conn};
  runner.Run();
  tr->AutoCommitTransaction(true);  // the first statement stays uncommitted in the transaction
  runner.FailRuns = 1;
  String message;
  try {
    runner.Run();
  } catch (const EKyError& e) {
    message = e.GetMessage();
    // The lost connection is fatal, but the error raised in its place is an ordinary one that
    // carries the first message at its end.
    EXPECT_FALSE(e.IsFatalError());
  }
  EXPECT_EQ(message, u"The transaction was lost with the connection; its uncommitted work is gone: connection lost");
  EXPECT_EQ(runner.Runs, 2) << "the second statement is not repeated";
  EXPECT_TRUE(script.Causes.empty()) << "no failover is offered";
  EXPECT_FALSE(tr->GetActive());
  EXPECT_EQ(tr->GetTrStartCount(), 0);
  EXPECT_FALSE(conn.GetConnected()) << "the broken link is dropped";
}

TEST_F(KyAccessFailover, FailedCommitOfLostWorkIsPartOfTheError) {
  TFixtureEngineTransaction::CanRestore() = true;
  TFixtureConnection conn;
  conn.Connect();
  TKyTransaction* tr = conn.GetDefaultTransaction();
  // The close action decides how the lost transaction is ended, so taCommit leads into the commit
  // that is made to fail.
  tr->SetDefaultCloseAction(taCommit);
  tr->StartTransaction();
  tr->AutoCommitTransaction(true);
  TFixtureEngineTransaction::FailCommits() = 1;
  EKyLostConnection lost(&conn);
  bool fail = true, reconnect = false, reexecute = false;
  TConnLostCause cause = clUnknown;
  EXPECT_EQ(MessageOf([&] { conn.DoError(&lost, fail, reconnect, reexecute, 0, cause); }),
            u"The transaction was lost with the connection; its uncommitted work is gone: connection lost; commit failed");
  EXPECT_FALSE(tr->GetActive());

  // Nothing uncommitted: the failed end loses nothing and is reported to the monitor only.
  conn.Connect();
  tr->StartTransaction();
  // No AutoCommitTransaction call follows this start, so the transaction holds no work that could
  // be lost.
  TFixtureEngineTransaction::FailRollbacks() = 1;
  tr->SetDefaultCloseAction(taRollback);
  TRecordingSQLMonitor::Clear();
  EXPECT_EQ(MessageOf([&] { conn.DoError(&lost, fail, reconnect, reexecute, 0, cause); }), u"no exception");
  EXPECT_EQ(Notices(), (std::vector<String>{u"DBError connection lost", u"DBError rollback failed"}));
}

TEST_F(KyAccessFailover, PooledConnectionIsInvalidatedAndClosedAfterAFatalError) {
  // Declared ahead of the connection because locals are destroyed in reverse order: the manager
  // must go after the connection that uses its pool.
  TFixturePoolManager::TGuard manager;
  TFixtureConnection conn;
  conn.SetPooling(true);
  conn.Connect();
  TNxConnection* engine = conn.GetIConnection();
  auto* pool = static_cast<TFixturePool*>(engine->GetPool());
  conn.GetOptions()->SetLocalFailover(true);
  EKyLostConnection lost(&conn);
  bool fail = true, reconnect = false, reexecute = false;
  TConnLostCause cause = clUnknown;
  // No operation is pushed and LocalFailover is on, so there is no cause to fail over for and the
  // connection is closed.
  conn.DoError(&lost, fail, reconnect, reexecute, 0, cause);
  EXPECT_EQ(pool->Invalidations, 1);
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_EQ(conn.GetIConnection(), engine) << "not given back to the pool";
  conn.SetPooling(false);  // frees the invalid engine connection through its pool
  EXPECT_EQ(pool->GetPooledConnectionsCount(), 0);
}

}  // namespace
