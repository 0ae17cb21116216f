/*
 * Checks the SQL component TCustomKySQL against a scripted server, so no database is needed. A
 * test gives the component a text or a procedure name, runs it, and compares what was recorded:
 * the server's log, the properties pushed to the engine command, the events raised, and the use
 * counts of the connection and its transaction. The engine command and engine connection are
 * created behind the connection component, out of the tests' hands, so their switches are static
 * members, and the fixture's SetUp sets them back before a test runs. Many tests end with
 * ExpectBalanced, which fails when an execution or a preparation kept a use it should have given
 * back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "KyDataSetFixture.h"
#include "PlFinally.h"
#include "PlFormat.h"

namespace {

// The SQL component's engine command on the scripted server: it records what the component
// pushes (EnginePushes, from KyDataSetFixture.h) and can raise EFailOver (TFailOverScript); its
// stored-procedure calls are built from its descriptors, described ones when asked, and its
// preparation can fail.
class TSQLTestCommand : public TRecordingCommand {
  PL_CLASS(TSQLTestCommand, TRecordingCommand)
public:
  // Defined further down, because its instance is a TSQLTestCommandClass, which in turn needs this
  // class complete to create it.
  static const TNxCommandClass& Class();
  const TNxCommandClass& GetCommandClass() const override { return Class(); }

  // Makes ForceCreateSPParams answer true, so that a call is described although the caller did not
  // ask for it. It is static because the component creates the command itself and the test has no
  // object to set it on.
  static inline bool ForceDescribe = false;
  static inline bool DescribeOnPrepare = false;
  // How many of the coming preparations fail. With 1, the next Prepare raises and the one after it
  // goes through.
  static inline Integer FailPrepares = 0;
  // One entry for a requested call text, in order: "P", "P described", "P query" or "P described
  // query".
  static inline std::vector<String> Calls;

  void Prepare() override {
    if (FailPrepares > 0) {
      // Lowered before the throw, so that a failure is used up even though the method leaves by
      // exception. The base Prepare is not reached, so it changes nothing in this case.
      --FailPrepares;
      throw EKyError(3, u"prepare failed");
    }
    TRecordingCommand::Prepare();
  }
  bool GetProp(Integer prop, Variant& value) override {
    if (prop == piDescribeParams) {
      value = DescribeOnPrepare;
      return true;
    }
    return TRecordingCommand::GetProp(prop, value);
  }
  bool ForceCreateSPParams() override { return ForceDescribe; }
  // "EXECUTE PROCEDURE P(:A, :B)" or "SELECT * FROM P(:A, :B)"; described, the procedure has the
  // input X and the output Y.
  void CreateProcCall(const String& name, bool needDescribe, bool isQuery) override {
    // Recorded before the check for BROKEN, so a call that fails is in the list too.
    Calls.push_back(name + (needDescribe ? u" described" : u"") + (isQuery ? u" query" : u""));
    if (name == u"BROKEN") throw EKyError(4, u"no such procedure");
    if (needDescribe) {
      // A description replaces whatever parameters the component had handed over: a list holding A
      // becomes X and Y.
      FParams->Clear();
      AddParam()->SetName(u"X");
      TParamDesc* y = AddParam();
      y->SetName(u"Y");
      y->SetParamType(pdOutput);
    }
    String list;
    for (Integer i = 0; i < FParams->GetCount(); ++i) {
      // An output parameter stays in the list but gets no place in the call: X and Y give "P(:X)".
      if (FParams->GetItem(i)->GetParamType() == pdOutput) continue;
      // The first name gets a bare colon and later ones a comma before it: A and B give ":A, :B".
      // An output parameter in between leaves no stray comma, because the test is on the text
      // built so far and not on the index.
      list += (list.empty() ? u":" : u", :") + FParams->GetItem(i)->GetName();
    }
    // Without input parameters the parentheses are left out as well: "EXECUTE PROCEDURE P".
    FUserSQL = (isQuery ? u"SELECT * FROM " : u"EXECUTE PROCEDURE ") + name + (list.empty() ? u"" : u"(" + list + u")");
    // The engine text keeps the named marks, so the server log shows "P(:A, :B)" for a call, where
    // an ordinary text is logged with "?".
    FSQL = FUserSQL;
  }
};

// The factory the connection hands to its components; overriding Create is what puts
// TSQLTestCommand behind a TCustomKySQL.
class TSQLTestCommandClass : public TScriptedCommandClass {
public:
  TNxCommand* Create() const override { return new TSQLTestCommand; }
};

const TNxCommandClass& TSQLTestCommand::Class() {
  // One instance for the whole run: callers get a reference or its address, so it must outlive the
  // connections and commands that use it.
  static const TSQLTestCommandClass instance;
  return instance;
}

// Reports the last generated key the test sets.
class TSQLEngineConnection : public TFixtureEngineConnection {
  PL_CLASS(TSQLEngineConnection, TFixtureEngineConnection)
public:
  // Static for the same reason as the command's switches: the connection component creates its
  // engine connection itself.
  static inline Int64 LastInsertId = 0;
  bool GetProp(Integer prop, Variant& value) override {
    // Just this one property is answered here; other ids keep the fixture's answers.
    if (prop != piLastInsertId) return TFixtureEngineConnection::GetProp(prop, value);
    value = LastInsertId;
    return true;
  }
};

// Several transactions, the test command, and a count of the restores after failover.
class TSQLConnection : public TDataSetConnection {
  PL_CLASS(TSQLConnection, TDataSetConnection)
public:
  TSQLConnection() : TDataSetConnection(nullptr, true) {}
  TClassRef<TNxConnection> GetIConnectionClass() override {
    return TClassRef<TNxConnection>::Of<TSQLEngineConnection>();
  }
  const TNxCommandClass* GetICommandClass() override { return &TSQLTestCommand::Class(); }
  void RestoreAfterFailOver() override {
    // Counted before the base call, so a restore that raises is counted too.
    ++Restores;
    TDataSetConnection::RestoreAfterFailOver();
  }
  // A running total that is not set back between the stages of a test, so later expectations add
  // to earlier ones.
  Integer Restores = 0;
};

// An edition's component that finds its connection elsewhere than in Connection.
class TBorrowingSQL : public TCustomKySQL {
  PL_CLASS(TBorrowingSQL, TCustomKySQL)
public:
  // The connection is kept beside the component and not given to SetConnection, so code that reads
  // Connection instead of calling UsedConnection finds none.
  explicit TBorrowingSQL(TCustomKyConnection* connection) : TCustomKySQL(nullptr), Borrowed(connection) {}
  TCustomKyConnection* UsedConnection() override { return Borrowed; }
  TCustomKyConnection* Borrowed;
};

// A component whose engine asks for the call text again before each execution.
class TRecreatingSQL : public TCustomKySQL {
  PL_CLASS(TRecreatingSQL, TCustomKySQL)
public:
  using TCustomKySQL::TCustomKySQL;
  bool NeedRecreateProcCall() override { return true; }
};

// Logs the two execute events in the order they arrive. The bound handlers point at this object,
// so it must exist for as long as the component may execute.
struct TExecuteEvents {
  std::vector<String> Log;
  bool FailBefore = false;
  void Before(TObject*) {
    Log.push_back(u"before");
    // Thrown after the entry is made: a refused execution still shows "before" in the log.
    if (FailBefore) throw Exception(u"refused");
  }
  void After(TObject*, bool result) { Log.push_back(result ? u"after ok" : u"after failed"); }
  void Bind(TCustomKySQL& sql) {
    sql.SetBeforeExecute(TNotifyEvent::Bind(this, &TExecuteEvents::Before));
    sql.SetAfterExecute(TAfterExecuteEvent::Bind(this, &TExecuteEvents::After));
  }
};

// Starts a test from known switch values. The switches are static and would otherwise carry over
// from the test that ran before.
class KyAccessSQL : public KyDataSetTest {
protected:
  void SetUp() override {
    KyDataSetTest::SetUp();
    TSQLTestCommand::ForceDescribe = false;
    TSQLTestCommand::DescribeOnPrepare = false;
    TSQLTestCommand::FailPrepares = 0;
    TSQLTestCommand::Calls.clear();
    TSQLEngineConnection::LastInsertId = 0;
    // The failover test leaves this at clOpen, a cause the component does not repeat, so it has to
    // be put back to clExecute.
    TFailOverScript::FailOverCause() = clExecute;
  }
  // No use of the connection or of its transaction is left counted: a transaction still
  // active keeps the count of its start only.
  void ExpectBalanced(TSQLConnection& conn) {
    // Usable only where nothing is prepared, running or explicitly connected, since those hold a
    // use of their own and the count would rightly be above zero.
    EXPECT_EQ(conn.GetConnectCount(), 0);
    TKyTransaction* tr = conn.GetDefaultTransaction();
    EXPECT_EQ(tr->GetTrStartCount(), tr->GetActive() ? 1 : 0);
  }
};

// Each row switches on at most one failure, at a different point between taking the use and giving
// it back. A null Message means that some exception must come, whatever its text. The connection,
// component and events are made anew for a row, so one failure cannot hide behind another.
TEST_F(KyAccessSQL, EveryExitGivesTheImplicitUseBack) {
  struct TCase {
    const char* Name;
    bool EngineFails, BadParam, FailBefore, PrepareFails, BrokenCall;
    const char* Message;
  };
  const TCase cases[] = {
      {"success", false, false, false, false, false, "no exception"},
      {"engine failure", true, false, false, false, false, "scripted failure"},
      {"parameter that cannot be written", false, true, false, false, false, nullptr},
      {"BeforeExecute raises", false, false, true, false, false, "refused"},
      {"prepare fails", false, false, false, true, false, "prepare failed"},
      {"call text cannot be re-created", false, false, false, false, true, "no such procedure"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSQLConnection conn;
    // In this mode the connection closes when its last use ends, so a leaked use also shows as a
    // connection that stays open.
    conn.GetOptions()->SetDisconnectedMode(true);
    TRecreatingSQL sql(nullptr);
    sql.SetConnection(&conn);
    sql.SetAutoCommit(true);
    sql.GetSQL()->SetText(u"UPDATE T SET D = :D");
    ASSERT_EQ(sql.GetParamCount(), 1);
    sql.ParamByName(u"D")->SetDataType(ftDate);
    sql.ParamByName(u"D")->SetAsVariant(c.BadParam ? Variant(u"no date") : VarFromDateTime(45000));
    TExecuteEvents events;
    events.FailBefore = c.FailBefore;
    events.Bind(sql);
    if (c.EngineFails) Server.FailExecute(String(), TScriptedFailure{});
    // Written straight to the field: the setter would also push a property to the engine command.
    // TRecreatingSQL then asks for the call text at Execute, and the command refuses this name.
    if (c.BrokenCall) sql.FStoredProcName = u"BROKEN";
    const String message = MessageOf([&] {
      if (c.PrepareFails) {
        // Armed right before the Prepare that uses it up, so that nothing is left over for the
        // next row.
        TSQLTestCommand::FailPrepares = 1;
        sql.Prepare();
      } else {
        sql.Execute();
      }
    });
    if (c.Message) {
      EXPECT_EQ(message, String(c.Message));
    } else {
      EXPECT_NE(message, u"no exception");
    }
    ExpectBalanced(conn);
    EXPECT_FALSE(conn.GetConnected()) << "the disconnected-mode connection closed at the last use";
  }
}

TEST_F(KyAccessSQL, BlockingExecutionEndsItsWaitCursor) {
  // Static, because the hooks are lambdas without captures and can reach no automatic variable.
  // They are zeroed by hand since a static keeps its value if the test runs again in the same
  // process.
  static Integer starts, stops;
  starts = stops = 0;
  StartWaitProc = [] { ++starts; };
  StopWaitProc = [] { ++stops; };
  // The hooks are global; they are cleared on the way out even when the test ends early, or a
  // later test would go on calling them.
  auto hooks = Finally([] { StartWaitProc = StopWaitProc = nullptr; });
  TSQLConnection conn;
  TCustomKySQL sql(nullptr);
  sql.SetConnection(&conn);
  sql.GetSQL()->SetText(u"DELETE FROM T");
  // The connect and the transaction's start show their own wait cursors.
  conn.Connect();
  conn.GetDefaultTransaction()->StartTransaction();
  // Zeroed again to drop the cursors of the connect and the start. From here one successful and
  // one failed execution make 2 starts and 2 stops.
  starts = stops = 0;
  sql.Execute();
  Server.FailExecute(String(), TScriptedFailure{});
  EXPECT_EQ(MessageOf([&] { sql.Execute(); }), u"scripted failure");
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(stops, 2) << "on success and on failure";
  sql.SetChangeCursor(false);
  sql.Execute();
  // Still 2 after a third execution, because SetChangeCursor(false) keeps the component from
  // showing a wait cursor.
  EXPECT_EQ(starts, 2);
  conn.GetDefaultTransaction()->Commit();
}

// Preparing takes one use of the connection and one start of the transaction, and they are held
// until UnPrepare. Both calls are made twice to show that repeating them neither takes a second
// use nor gives one back that was not taken.
TEST_F(KyAccessSQL, PreparedStatementHoldsOneUseUntilUnprepared) {
  TSQLConnection conn;
  TCustomKySQL sql(nullptr);
  sql.SetConnection(&conn);
  sql.GetSQL()->SetText(u"DELETE FROM T");
  sql.SetPrepared(true);
  sql.SetPrepared(true);
  EXPECT_TRUE(sql.GetPrepared());
  EXPECT_EQ(conn.GetConnectCount(), 1) << "prepared once";
  EXPECT_EQ(conn.GetDefaultTransaction()->GetTrStartCount(), 1);
  sql.Execute();
  EXPECT_EQ(conn.GetConnectCount(), 1) << "the execution gave its own use back";
  sql.UnPrepare();
  sql.UnPrepare();
  ExpectBalanced(conn);
}

TEST_F(KyAccessSQL, MissingConnectionIsReportedBeforeAnythingChanges) {
  TCustomKySQL sql(nullptr);
  sql.GetSQL()->SetText(u"DELETE FROM T");
  // The unary plus turns each lambda into a plain function pointer. Without it the lambdas have
  // different types and the list could not be deduced.
  for (auto run : {+[](TCustomKySQL& s) { s.Execute(); }, +[](TCustomKySQL& s) { s.Prepare(); },
                   +[](TCustomKySQL& s) { s.CheckConnection(); },
                   +[](TCustomKySQL& s) { s.InternalCreateProcCall(u"P", false, false); }})
    EXPECT_EQ(MessageOf([&] { run(sql); }), u"Connection is not defined");
  TSQLConnection conn;
  sql.SetConnection(&conn);
  // With a connection in place the missing procedure name is reported instead, and the check after
  // it shows that no use was taken on the way.
  EXPECT_EQ(MessageOf([&] { sql.InternalCreateProcCall(String(), false, false); }), u"StoredProcName must be defined");
  ExpectBalanced(conn);
}

// Compares the recorded pushes as whole lists, so a missing push, an extra one or a changed order
// fails. An entry reads "cmd", the property id and the value, and the list is cleared between the
// stages so that a comparison covers one stage only.
TEST_F(KyAccessSQL, PropertyIdsReachTheEngineCommand) {
  TSQLConnection conn;
  TCustomKySQL sql(nullptr);
  sql.SetConnection(&conn);
  sql.SetAutoCommit(true);
  sql.GetSQL()->SetText(u"UPDATE T SET A = :A");
  const std::vector<String> made{u"cmd 5=True", u"cmd 7=True", u"cmd 31=False", u"cmd 31=False"};
  EXPECT_EQ(EnginePushes(), made) << "the text made the command, and a hand-written text is no call";
  EnginePushes().clear();
  sql.Execute();
  EXPECT_EQ(EnginePushes(), (std::vector<String>{u"cmd 93=1", u"cmd 94=0", u"cmd 29=False"}))
      << "a single execution, then the output values taken";
  EnginePushes().clear();
  sql.SetNonBlocking(true);
  // The same value a second time: the list below holds a single "cmd 92=True" for both calls.
  sql.SetNonBlocking(true);
  sql.SetAutoCommit(false);
  sql.SetBatchIters(3);
  sql.SetBatchOffset(2);
  sql.SetStoredProcName(u"P");
  sql.SetParamCheck(false);
  sql.SetLockScanParams(true);
  // The setters before this account for the entries up to "cmd 7=False" in the order they are
  // called, for example "cmd 93=3" for SetBatchIters(3). The last "cmd 31=False" matches what a
  // hand-written text pushed at the top of the test.
  sql.GetSQL()->SetText(u"UPDATE T SET B = :B");
  EXPECT_EQ(EnginePushes(), (std::vector<String>{u"cmd 92=True", u"cmd 5=False", u"cmd 93=3", u"cmd 94=2",
                                                 u"cmd 31=True", u"cmd 7=False", u"cmd 20=True", u"cmd 20=False",
                                                 u"cmd 31=False"}))
      << "each setting once; a text under locked scanning goes with scanning disabled";
  EXPECT_EQ(sql.GetParamCount(), 1) << "the parameter list is kept";
  // The new text names B, yet the list still holds A: with SetParamCheck(false) the text no longer
  // rebuilds the parameters.
  EXPECT_EQ(sql.GetParams()->GetItems(0)->GetName(), u"A");
}

TEST_F(KyAccessSQL, ParametersGoAsOneExecutionOrAsABatch) {
  TSQLConnection conn;
  TCustomKySQL sql(nullptr);
  sql.SetConnection(&conn);
  sql.GetSQL()->SetText(u"INSERT INTO T VALUES (:A)");
  sql.ParamByName(u"A")->SetAsInteger(1);
  sql.Execute();
  TKyParam* a = sql.ParamByName(u"A");
  a->SetDataType(ftInteger);
  // Three values cover the largest batch below: offset 1 plus 2 iterations reaches exactly 3.
  a->SetValueCount(3);
  for (Integer i = 0; i < 3; ++i) a->GetParamValue(i)->SetAsInteger(i);
  // A single iteration given explicitly still goes as a batch, logged with "iters=1 offset=0",
  // whereas Execute without arguments logs neither.
  sql.Execute(1, 0);
  sql.Execute(2, 1);
  // There is one "start" for three executions, because the transaction stays active from the first
  // one on. ExpectBalanced therefore finds a start count of 1 here.
  EXPECT_EQ(Server.Log, (std::vector<String>{u"connect", u"start", u"execute INSERT INTO T VALUES (?)",
                                             u"execute INSERT INTO T VALUES (?) iters=1 offset=0",
                                             u"execute INSERT INTO T VALUES (?) iters=2 offset=1"}))
      << "one execution, then batches; without AutoCommit nothing is committed";
  ExpectBalanced(conn);
}

TEST_F(KyAccessSQL, FailoverRepeatsTheExecutionABoundedNumberOfTimes) {
  TSQLConnection conn;
  TExecuteEvents events;
  // The component finds its connection through UsedConnection only: the repeat must restore
  // the transactions of that connection.
  TBorrowingSQL sql(&conn);
  events.Bind(sql);
  sql.GetSQL()->SetText(u"DELETE FROM T");

  // One scripted failover: the first try raises, the connection restores, and the repeat succeeds.
  // The log has "before" once and an after event for both tries, so the repeat does not ask
  // BeforeExecute again.
  TFailOverScript::FailOvers() = 1;
  sql.Execute();
  EXPECT_EQ(conn.Restores, 1);
  EXPECT_EQ(events.Log, (std::vector<String>{u"before", u"after failed", u"after ok"}));
  ExpectBalanced(conn);

  Server.Log.clear();
  events.Log.clear();
  // Must stay above MaxFailOverRetries, or the script would run out and an execution would succeed
  // before the limit is reached.
  TFailOverScript::FailOvers() = 100;
  EXPECT_EQ(MessageOf([&] { sql.Execute(); }), Format(SFailOverRetriesExhausted, {MaxFailOverRetries}));
  // The 1 is the restore of the first stage. The server sees one try more than there are retries,
  // since the first execution is not a retry.
  EXPECT_EQ(conn.Restores, 1 + MaxFailOverRetries);
  EXPECT_EQ(std::count(Server.Log.begin(), Server.Log.end(), String(u"failover DELETE FROM T")),
            MaxFailOverRetries + 1);
  EXPECT_EQ(conn.GetOperationsStackLen(), 0);
  ExpectBalanced(conn);

  // Another cause is not this component's to repeat.
  TFailOverScript::FailOvers() = 1;
  TFailOverScript::FailOverCause() = clOpen;
  Server.Log.clear();
  bool raised = false;
  // Caught by hand instead of through MessageOf, since the exception's cause is what has to be
  // checked and not its message.
  try {
    sql.Execute();
  } catch (const EFailOver& e) {
    raised = e.GetConnLostCause() == clOpen;
  }
  EXPECT_TRUE(raised);
  EXPECT_EQ(conn.Restores, 1 + MaxFailOverRetries);
  ExpectBalanced(conn);
}

// Reads the length of the operation stack from inside the after-execute callback, the one place
// where the test gets control while the execution is under way. It must be 1 there and 0 once
// Execute has returned.
TEST_F(KyAccessSQL, FailoverRunsWithExecuteOnTheOperationStack) {
  TSQLConnection conn;
  conn.GetOptions()->SetLocalFailover(true);
  TCustomKySQL sql(nullptr);
  sql.SetConnection(&conn);
  sql.GetSQL()->SetText(u"DELETE FROM T");
  struct TProbe {
    TSQLConnection* Conn;
    std::vector<Integer> Depths;
    void After(TObject*, bool) { Depths.push_back(Conn->GetOperationsStackLen()); }
  } probe{&conn, {}};
  // The depth is seen inside the engine's run through the after-execute callback.
  sql.SetAfterExecute(TAfterExecuteEvent::Bind(&probe, &TProbe::After));
  sql.Execute();
  EXPECT_EQ(probe.Depths, (std::vector<Integer>{1})) << "clExecute is pushed while the engine runs";
  EXPECT_EQ(conn.GetOperationsStackLen(), 0);
}

TEST_F(KyAccessSQL, AfterExecuteReadsResultsOnlyOnSuccess) {
  TScriptedAnswer answer;
  answer.RowsAffected = 4;
  // The answer is registered under the text the engine sends, with "?" in place of ":A"; under the
  // component's own text it would not be found.
  Server.Answer(u"UPDATE T SET A = ?", answer);
  TRecordingSQLMonitor::Registered() = true;
  TSQLConnection conn;
  TCustomKySQL sql(nullptr);
  sql.SetName(u"Cmd");
  sql.SetConnection(&conn);
  TExecuteEvents events;
  events.Bind(sql);
  sql.GetSQL()->SetText(u"UPDATE T SET A = :A");
  sql.ParamByName(u"A")->SetAsInteger(7);
  TSQLEngineConnection::LastInsertId = 41;
  sql.Execute();
  EXPECT_EQ(sql.GetRowsAffected(), 4);
  EXPECT_EQ(sql.GetLastInsertId(), 41);
  EXPECT_EQ(events.Log, (std::vector<String>{u"before", u"after ok"}));

  // Changed from 41 before the failing execution: had the component read it again, the check below
  // would see 99.
  TSQLEngineConnection::LastInsertId = 99;
  events.Log.clear();
  TRecordingSQLMonitor::Clear();
  Server.FailExecute(String(), TScriptedFailure{});
  EXPECT_EQ(MessageOf([&] { sql.Execute(); }), u"scripted failure");
  EXPECT_EQ(sql.GetLastInsertId(), 41) << "a failed execution leaves it";
  EXPECT_EQ(events.Log, (std::vector<String>{u"before", u"after failed"}));
  std::vector<String> executes;
  // Keeps the notices that begin with "SQLExecute". A successful execution would have an end
  // notice beside the start, so a single entry shows that the failure produced none.
  for (const String& n : Notices())
    if (n.rfind(u"SQLExecute", 0) == 0) executes.push_back(n);
  ASSERT_EQ(executes.size(), 1u) << "no notice after a failed execution";
  EXPECT_NE(executes[0].find(u"start"), String::npos);
  ExpectBalanced(conn);
}

// Goes through who supplies the parameters of a call. Undescribed, the text is built from the
// component's own A. Described at the caller's wish, X and Y also replace the component's list.
// When the engine demands the description, the text uses X but the component's list stays at A.
TEST_F(KyAccessSQL, StoredProcedureCallTexts) {
  struct TCase {
    const char* Name;
    bool Describe, Force, IsQuery;
    const char* Call;
    const char* Text;
    std::vector<String> Params;
  };
  const TCase cases[] = {
      {"user's parameters", false, false, false, "P", "EXECUTE PROCEDURE P(:A)", {u"A"}},
      {"user's parameters, selected", false, false, true, "P query", "SELECT * FROM P(:A)", {u"A"}},
      {"described", true, false, false, "P described", "EXECUTE PROCEDURE P(:X)", {u"X", u"Y"}},
      {"engine demands a description", false, true, false, "P described", "EXECUTE PROCEDURE P(:X)", {u"A"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSQLTestCommand::Calls.clear();
    TSQLTestCommand::ForceDescribe = c.Force;
    TSQLConnection conn;
    TCustomKySQL sql(nullptr);
    sql.SetConnection(&conn);
    // Created before the call, so that finding A or X and Y afterwards tells whether the
    // component's list was replaced.
    sql.GetParams()->CreateParam(ftInteger, u"A", ptInput);
    sql.InternalCreateProcCall(u"P", c.Describe, c.IsQuery);
    EXPECT_EQ(TSQLTestCommand::Calls, (std::vector<String>{String(c.Call)}));
    EXPECT_EQ(Trim(sql.GetSQL()->GetText()), String(c.Text));
    std::vector<String> names;
    for (Integer i = 0; i < sql.GetParamCount(); ++i) names.push_back(sql.GetParams()->GetItems(i)->GetName());
    EXPECT_EQ(names, c.Params);
    EXPECT_EQ(sql.GetStoredProcName(), u"P") << "the component's own text keeps the name";
    EXPECT_EQ(sql.GetStoredProcIsQuery(), c.IsQuery);
    EXPECT_TRUE(sql.FIsSPInit);
    ExpectBalanced(conn);
    // A text written by hand is no call any more.
    sql.GetSQL()->SetText(u"SELECT 1 FROM T");
    EXPECT_EQ(sql.GetStoredProcName(), u"");
    EXPECT_FALSE(sql.FIsSPInit);
  }
}

// The parameter list changes after Prepare, so the prepared text P(:A) is out of date. Execute has
// to build P(:A, :B), keep the procedure name although the text changed, and prepare again, all
// while holding just the one use that the first Prepare took.
TEST_F(KyAccessSQL, CallTextReCreatedBeforeExecutionKeepsThePreparedState) {
  TSQLConnection conn;
  TRecreatingSQL sql(nullptr);
  sql.SetConnection(&conn);
  sql.GetParams()->CreateParam(ftInteger, u"A", ptInput);
  sql.InternalCreateProcCall(u"P", false, false);
  sql.Prepare();
  // The procedure gets another parameter: the call follows before the execution.
  sql.GetParams()->CreateParam(ftInteger, u"B", ptInput);
  // Cleared so that the single "P" expected below can only come from Execute.
  TSQLTestCommand::Calls.clear();
  Server.Log.clear();
  sql.Execute();
  EXPECT_EQ(TSQLTestCommand::Calls, (std::vector<String>{u"P"}));
  EXPECT_EQ(Trim(sql.GetSQL()->GetText()), u"EXECUTE PROCEDURE P(:A, :B)");
  EXPECT_EQ(sql.GetStoredProcName(), u"P");
  EXPECT_TRUE(sql.GetPrepared()) << "prepared again";
  EXPECT_EQ(Server.Log.back(), u"execute EXECUTE PROCEDURE P(:A, :B)");
  EXPECT_EQ(conn.GetConnectCount(), 1) << "the preparation's use only";
  sql.UnPrepare();
  ExpectBalanced(conn);
}

TEST_F(KyAccessSQL, FormFilesKeepParametersMacrosAndTheCall) {
  TCustomKySQL sql(nullptr);
  sql.SetName(u"Cmd");
  sql.GetSQL()->SetText(u"SELECT * FROM &tab WHERE A = :A");
  sql.MacroByName(u"tab")->SetValue(u"PEOPLE");
  TKyParam* a = sql.GetParams()->CreateParam(ftInteger, u"A", ptInput);
  a->SetAsInteger(5);
  // Has to follow SetText, because a text written by hand clears the procedure name.
  sql.SetStoredProcName(u"PROC");
  sql.FStoredProcIsQuery = true;
  const std::string form = SaveForm(&sql);
  for (const char* expected :
       {"ParamData = <", "MacroData = <", "CommandStoredProcName = 'PROC'", "StoredProcIsQuery = True"})
    EXPECT_NE(form.find(expected), std::string::npos) << expected << "\n" << form;

  // Starts out empty, so whatever it holds after LoadForm came from the form text.
  TCustomKySQL copy(nullptr);
  LoadForm(form, &copy);
  ASSERT_EQ(copy.GetParamCount(), 1);
  EXPECT_EQ(copy.ParamByName(u"A")->GetAsInteger(), 5);
  EXPECT_EQ(copy.ParamByName(u"A")->GetParamType(), ptInput);
  ASSERT_EQ(copy.GetMacroCount(), 1);
  EXPECT_EQ(copy.MacroByName(u"tab")->GetValue(), u"PEOPLE");
  EXPECT_EQ(copy.GetStoredProcName(), u"PROC");
  EXPECT_TRUE(copy.GetStoredProcIsQuery());

  TCustomKySQL plain(nullptr);
  plain.SetName(u"Plain");
  const std::string bare = SaveForm(&plain);
  // "StoredProc" is part of both procedure property names, so one search rules out the two of
  // them.
  for (const char* absent : {"ParamData", "MacroData", "StoredProc"})
    EXPECT_EQ(bare.find(absent), std::string::npos) << absent << "\n" << bare;
}

// Both components are set up alike, so neither block is written. Changing A from 1 to 2 brings
// ParamData into the form but not MacroData, which shows that the blocks are compared with the
// ancestor separately.
TEST_F(KyAccessSQL, InheritedFormWritesWhatDiffersFromTheAncestor) {
  TCustomKySQL ancestor(nullptr), descendant(nullptr);
  for (TCustomKySQL* sql : {&ancestor, &descendant}) {
    sql->SetName(u"Cmd");
    sql->GetSQL()->SetText(u"SELECT * FROM &tab");
    sql->MacroByName(u"tab")->SetValue(u"PEOPLE");
    sql->GetParams()->CreateParam(ftInteger, u"A", ptInput)->SetAsInteger(1);
  }
  const auto written = [&] { return SaveInheritedForm(&descendant, &ancestor); };
  std::string form = written();
  EXPECT_EQ(form.find("ParamData"), std::string::npos) << form;
  EXPECT_EQ(form.find("MacroData"), std::string::npos) << form;
  descendant.ParamByName(u"A")->SetAsInteger(2);
  form = written();
  EXPECT_NE(form.find("ParamData"), std::string::npos) << form;
  EXPECT_EQ(form.find("MacroData"), std::string::npos) << form;
}

TEST_F(KyAccessSQL, TextChangesAndCopies) {
  TSQLConnection conn;
  TCustomKySQL sql(nullptr);
  sql.SetConnection(&conn);
  sql.GetSQL()->SetText(u"  \r\n\tSELECT * FROM &tab WHERE A = :A \r\n ");
  EXPECT_EQ(sql.GetFinalSQL(), u"SELECT * FROM  WHERE A = :A") << "trimmed; a macro without value is empty";
  sql.MacroByName(u"tab")->SetValue(u"T");
  EXPECT_EQ(sql.GetFinalSQL(), u"SELECT * FROM T WHERE A = :A");
  sql.Prepare();
  TKyParam* a = sql.ParamByName(u"A");
  a->SetAsInteger(3);
  // The same text again does nothing.
  TStringList same;
  same.SetText(sql.GetSQL()->GetText());
  sql.SetSQL(&same);
  EXPECT_TRUE(sql.GetPrepared());
  // Compares the address and not just the value: a rebuilt list would hold another object, and
  // pointers kept by the application would dangle.
  EXPECT_EQ(sql.ParamByName(u"A"), a);
  // A new text unprepares and keeps the values of the same names.
  sql.GetSQL()->SetText(u"SELECT * FROM T WHERE A = :A AND B = :B");
  EXPECT_FALSE(sql.GetPrepared());
  EXPECT_EQ(sql.GetParamCount(), 2);
  EXPECT_EQ(sql.ParamByName(u"A")->GetAsInteger(), 3);
  // A blank text reaches the engine as empty.
  sql.GetSQL()->SetText(u" \t\r\n");
  EXPECT_EQ(sql.GetFinalSQL(), u"");
  EXPECT_EQ(sql.GetICommand()->GetUserSQL(), u"");
  // The new text unprepared the statement, so the use taken by Prepare must be back without a call
  // to UnPrepare.
  ExpectBalanced(conn);

  sql.GetSQL()->SetText(u"SELECT :X FROM T");
  sql.SetStoredProcName(u"PROC");
  sql.SetDebug(true);
  TCustomKySQL target(nullptr);
  // Cleared after the source is set up, because its SetStoredProcName pushes the very entry that
  // must not appear for the target.
  EnginePushes().clear();
  target.Assign(&sql);
  EXPECT_EQ(std::count(EnginePushes().begin(), EnginePushes().end(), String(u"cmd 31=True")), 0)
      << "the target's engine command is not told of the procedure";
  EXPECT_EQ(target.GetConnection(), &conn);
  EXPECT_EQ(target.GetSQL()->GetText(), sql.GetSQL()->GetText());
  EXPECT_EQ(target.GetParamCount(), 1);
  EXPECT_TRUE(target.GetDebug());
  EXPECT_EQ(target.GetStoredProcName(), u"PROC");
}

TEST_F(KyAccessSQL, ConnectionFactoryAndDisconnect) {
  TSQLConnection conn;
  // The component has no owner, so the caller must free it. Declared after the connection, it is
  // destroyed first.
  std::unique_ptr<TCustomKySQL> sql(conn.CreateSQL());
  EXPECT_EQ(sql->GetOwner(), nullptr);
  EXPECT_EQ(sql->GetConnection(), &conn);
  sql->GetSQL()->SetText(u"DELETE FROM T");
  sql->Prepare();
  conn.Disconnect();
  EXPECT_FALSE(sql->GetPrepared()) << "the connection's disconnect unprepares";
  ExpectBalanced(conn);
  sql->SetConnection(nullptr);
  EXPECT_EQ(sql->GetICommand()->GetConnection(), nullptr);
}

TEST_F(KyAccessSQL, ExecutingAndWaiting) {
  TSQLConnection conn;
  TCustomKySQL sql(nullptr);
  sql.SetConnection(&conn);
  sql.GetSQL()->SetText(u"DELETE FROM T");
  EXPECT_TRUE(sql.WaitExecuting(0)) << "nothing runs";
  sql.CheckConnection();
  // An execution that does not end within the wait: the wait gives up instead of spinning on.
  sql.GetICommand()->SetExecuting(true);
  EXPECT_FALSE(sql.WaitExecuting(20));
  Server.Log.clear();
  sql.Execute();
  EXPECT_TRUE(Server.Log.empty()) << "no second execution is started";
  EXPECT_EQ(conn.GetConnectCount(), 1) << "the explicit connect's only";
  // Cleared before the wait with -1, which would otherwise have no end to wait for.
  sql.GetICommand()->SetExecuting(false);
  EXPECT_TRUE(sql.WaitExecuting(-1));
}

}  // namespace
