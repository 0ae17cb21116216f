// The engine connection: property ids, lending of the internal objects, error processing.
#include <gtest/gtest.h>

#include "EchoIOHandler.h"
#include "EngineTestSupport.h"
#include "NxFunctions.h"
#include "ScriptedEngine.h"

namespace {

// Counts the internal objects the connection makes, and can refuse idle ones.
class TCountingConnection : public TScriptedConnection {
  PL_CLASS(TCountingConnection, TScriptedConnection)
public:
  using TScriptedConnection::TScriptedConnection;
  // The answer decides whether GetCommand may lend the idle command again. With AcceptIdle false
  // the connection has to make another one, which shows as one more in CommandsMade.
  bool CheckCommand(TNxCommand*) override { return AcceptIdle; }
  // Runs for a newly made command and not for one lent again, so the counter counts creations. Two
  // commands lent at once give 2, and lending the idle one later leaves it at 2.
  void InitCommandProp(TNxCommand*) override { ++CommandsMade; }
  void InitRecordSetProp(TNxRecordSet* recordSet) override {
    ++RecordSetsMade;
    // The inherited set-up still has to run, since the record set tests use the record set
    // afterwards; the command hook above only counts.
    TScriptedConnection::InitRecordSetProp(recordSet);
  }
  bool AcceptIdle = true;
  Integer CommandsMade = 0;
  Integer RecordSetsMade = 0;
};

// Each row gives the id, the access it allows, the value written and the value expected back. Ids
// marked paSetOnly have nothing to read back, so their last column is empty and getters check some
// of them after the table.
TEST(NxAccessConnection, PropertyTable) {
  TScriptedServer server;
  TNxConnection& conn = *new TScriptedConnection(&server);
  // Declared after the server, so the connection is destroyed first, while the server it points to
  // still exists.
  std::unique_ptr<TNxConnection> owner(&conn);
  CheckPropTable(conn, {
      {piUsername, paBoth, u"user", u"user"},
      {piPassword, paBoth, u"secret", u"secret"},
      {piServer, paBoth, u"host", u"host"},
      {piAutoCommit, paBoth, true, true},
      {piIsolationLevel, paBoth, Integer(ilSnapshot), Integer(ilSnapshot)},
      {piUuidWithBraces, paBoth, false, false},
      {piUseHttp, paBoth, true, true},
      {piHttpUrl, paBoth, u"http://h/t.php", u"http://h/t.php"},
      {piHttpUsername, paBoth, u"hu", u"hu"},
      {piHttpPassword, paBoth, u"hp", u"hp"},
      {piHttpTrustServerCertificate, paBoth, true, true},
      {piProxyHostname, paBoth, u"proxy", u"proxy"},
      {piProxyPort, paBoth, 3128, 3128},
      {piProxyUsername, paBoth, u"pu", u"pu"},
      {piProxyPassword, paBoth, u"pp", u"pp"},
      {piProxySocksVersion, paBoth, Integer(svSocks5), Integer(svSocks5)},
      {piProxyResolveDNS, paBoth, false, false},
      {piUseSSL, paBoth, true, true},
      {piSSLCA, paBoth, u"ca.pem", u"ca.pem"},
      {piSSLCert, paBoth, u"cert.pem", u"cert.pem"},
      {piSSLKey, paBoth, u"key.pem", u"key.pem"},
      {piSSLCipher, paBoth, u"AES256", u"AES256"},
      {piSSLIgnoreServerCertificateValidity, paBoth, true, true},
      {piSSLIgnoreServerCertificateConstraints, paBoth, true, true},
      {piSSLTrustServerCertificate, paBoth, true, true},
      {piSSLIgnoreServerCertificateInsecurity, paBoth, true, true},
      {piConvertEOL, paSetOnly, true, {}},
      {piDisconnectedMode, paSetOnly, true, {}},
      {piDatabase, paSetOnly, u"db", {}},
      {piPort, paSetOnly, u"3050", {}},
      {piEnableBCD, paSetOnly, true, {}},
      {piEnableFMTBCD, paSetOnly, true, {}},
      {piDefaultSortType, paSetOnly, Integer(stBinary), {}},
      {piMaxStringSize, paGetOnly, 1, 0},
      {piLastInsertId, paGetOnly, 1, Int64(0)},
  });
  // The settings behind the ids.
  EXPECT_EQ(conn.GetUsername(), u"user");
  // These getters rely on the values the table check left in the connection, so they must come
  // after it.
  EXPECT_EQ(conn.GetIsolationLevel(), ilSnapshot);
  // From here to the sort type the ids are write-only in the table, so the getters alone show that
  // the write reached the setting.
  EXPECT_TRUE(conn.GetConvertEOL());
  EXPECT_TRUE(conn.GetDisconnectedMode());
  EXPECT_TRUE(conn.GetEnableBCD());
  EXPECT_TRUE(conn.GetEnableFMTBCD());
  EXPECT_EQ(conn.GetDefaultSortType(), stBinary);
  // Proxy, HTTP and SSL settings live in three separate option objects; one member of each shows
  // that the ids of its group are routed there.
  EXPECT_EQ(conn.GetProxyOptions()->Port, 3128);
  EXPECT_EQ(conn.GetHttpOptions()->Url, u"http://h/t.php");
  EXPECT_EQ(conn.GetSSLOptions()->Cipher, u"AES256");
}

TEST(NxAccessConnection, UnknownAndEditionIds) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  // Both directions are passed in as lambdas, so the helper can try reading and writing each
  // listed id without knowing the connection class.
  CheckUnknownIds([&](Integer id, Variant& v) { return conn.GetProp(id, v); },
                  [&](Integer id, const Variant& v) { return conn.SetProp(id, v); },
                  {0, 6, 13, piSQLType, piFetchAll, piReadOnly, piIPVersion, piUseUnicode, 999, 1001});

  // The edition handles piDisconnectMode itself; the core only accepts it and reads 0.
  EXPECT_TRUE(conn.SetProp(piDisconnectMode, 1));
  EXPECT_EQ(conn.DisconnectMode, 1);
  Variant value;
  // The qualified names switch off virtual dispatch, so these two calls reach the TNxConnection
  // versions although the object is a TScriptedConnection. The 5 is accepted but not kept, hence
  // the 0 read back.
  EXPECT_TRUE(conn.TNxConnection::SetProp(piDisconnectMode, 5));
  EXPECT_TRUE(conn.TNxConnection::GetProp(piDisconnectMode, value));
  EXPECT_EQ(value.AsInteger(), 0);
  // Database and port are accepted and change nothing the connection reads.
  EXPECT_TRUE(conn.SetProp(piDatabase, u"x.fdb"));
  // Reading an id that can only be written is an assertion, not a false result as a caller might
  // expect.
  EXPECT_EQ(AssertionOf([&] { conn.GetProp(piDatabase, value); }), u"24");
}

TEST(NxAccessConnection, ConstructionDefaultsAndOwnedObjects) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_TRUE(conn.GetNativeConnection());
  EXPECT_TRUE(conn.GetIsValid());
  EXPECT_TRUE(conn.GetUuidWithBraces());
  EXPECT_TRUE(conn.GetProxyOptions()->ResolveDNS);
  EXPECT_EQ(conn.GetProxyOptions()->SocksVersion, svNoSocks);
  TNxTransaction* internal = conn.GetInternalTransaction();
  ASSERT_TRUE(internal->Is<TScriptedTransaction>());
  // The internal transaction has this connection as its one entry, and asking for it again must
  // return the same object instead of making a second.
  EXPECT_EQ(internal->GetConnections()->GetCount(), 1);
  EXPECT_EQ(internal->GetConnections()->GetItem(0), &conn);
  EXPECT_EQ(conn.GetInternalTransaction(), internal);
  EXPECT_TRUE(conn.GetSQLInfo()->Is<TScriptedSQLInfo>());
  // The metaclass addresses are compared, so a class derived from TSQLParser would not pass here.
  EXPECT_EQ(conn.GetSQLInfo()->GetParserClass().Meta(), &TSQLParser::ClassInfo());
  EXPECT_TRUE(conn.GetDataTypeMap()->Is<TNxMapRules>());
  EXPECT_EQ(MessageOf([&] { conn.CreateObject(dtObject, nullptr); }), u"Operation is not supported by the database");
}

TEST(NxAccessConnection, ConnectTakesTimeAndValidity) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  // A new connection is already valid, so the flag is cleared first. Otherwise the check after
  // connecting would pass even if connecting never set it.
  conn.SetIsValid(false);
  const Cardinal before = GetTickCount();
  conn.SetConnected(true);
  EXPECT_TRUE(conn.GetConnected());
  EXPECT_TRUE(conn.GetIsValid());
  // The connection time must lie within 1000 milliseconds after the tick taken just before
  // connecting. A time that was never set would normally fall outside that window.
  EXPECT_LE(GetTickInterval(before, conn.GetConnectionTime()), 1000u);
  conn.SetConnected(false);
  EXPECT_FALSE(conn.GetConnected());
  // An ordinary disconnect runs in mode 0. The reconnect in DoError uses mode 1, which the error
  // tests look for in the same log.
  EXPECT_EQ(server.Log, (std::vector<String>{u"connect", u"disconnect mode=0"}));
}

TEST(NxAccessConnection, AssignCopiesSettingsAndOptions) {
  TScriptedServer server;
  TScriptedConnection source(&server), dest(&server);
  TEchoIOHandler handler;
  source.SetProp(piServer, u"s");
  source.SetProp(piUsername, u"u");
  source.SetProp(piPassword, u"p");
  source.SetProp(piEnableBCD, true);
  source.SetProp(piEnableFMTBCD, true);
  source.SetProp(piProxyHostname, u"proxy");
  source.SetProp(piHttpUrl, u"url");
  source.SetProp(piSSLKey, u"k");
  // Set to true only so that the last check means something: the target stays at false, which
  // shows the setting was left out.
  source.SetProp(piAutoCommit, true);
  source.SetIOHandler(&handler);
  dest.Assign(&source);
  EXPECT_EQ(dest.GetServer(), u"s");
  EXPECT_EQ(dest.GetUsername(), u"u");
  EXPECT_EQ(dest.GetPassword(), u"p");
  EXPECT_TRUE(dest.GetEnableBCD());
  EXPECT_TRUE(dest.GetEnableFMTBCD());
  // The handler is shared by pointer, whereas the option objects are copied by content: they
  // compare equal but remain separate, so a later change on one side does not reach the other.
  EXPECT_EQ(dest.GetIOHandler(), &handler);
  EXPECT_TRUE(dest.GetProxyOptions()->Equals(source.GetProxyOptions()));
  EXPECT_TRUE(dest.GetHttpOptions()->Equals(source.GetHttpOptions()));
  EXPECT_TRUE(dest.GetSSLOptions()->Equals(source.GetSSLOptions()));
  EXPECT_NE(dest.GetSSLOptions(), source.GetSSLOptions());
  EXPECT_FALSE(dest.GetAutoCommit()) << "auto-commit is not part of Assign";
}

TEST(NxAccessConnection, LendingKeepsOneIdleCommand) {
  TScriptedServer server;
  TCountingConnection conn(&server);
  TObject component;
  conn.SetComponent(&component);
  // Both commands are out at the same time, so the second call finds nothing idle and must make a
  // new object.
  TNxCommand* first = conn.GetCommand();
  TNxCommand* second = conn.GetCommand();
  EXPECT_NE(first, second);
  EXPECT_EQ(first->GetConnection(), &conn);
  EXPECT_EQ(first->GetComponent(), &component);
  EXPECT_EQ(conn.CommandsMade, 2);
  // ReleaseCommand sets the caller's variable to null, so the address is saved here to recognise
  // the command when it is lent again.
  TNxCommand* keptFirst = first;
  conn.ReleaseCommand(first);
  conn.ReleaseCommand(second);  // freed: one is idle already
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  TNxCommand* again = conn.GetCommand();
  EXPECT_EQ(again, keptFirst);
  EXPECT_EQ(conn.CommandsMade, 2);
  conn.ReleaseCommand(again);
  TNxCommand* none = nullptr;
  // Releasing a variable that is already null must be accepted.
  conn.ReleaseCommand(none);

  // A refused idle command is freed and replaced.
  conn.AcceptIdle = false;
  TNxCommand* fresh = conn.GetCommand();
  // The count is checked and not the address, because the new command may be allocated where the
  // freed one was. The idle command is refused, so the count goes from 2 to 3.
  EXPECT_EQ(conn.CommandsMade, 3);
  conn.ReleaseCommand(fresh);
}

TEST(NxAccessConnection, ExecuteSQLGivesTheCommandBackOnError) {
  TScriptedServer server;
  TCountingConnection conn(&server);
  conn.SetConnected(true);
  server.FailExecute(u"DELETE FROM T", {u"no table", 7, sekError});
  EXPECT_EQ(MessageOf([&] { conn.ExecuteSQL(u"DELETE FROM T"); }), u"no table");
  conn.ExecuteSQL(u"DELETE FROM U");
  // One command served both statements, so the failed one gave its command back although an
  // exception was on its way out. Had it been lost, the second call would have made another and
  // the count would be 2.
  EXPECT_EQ(conn.CommandsMade, 1);
  EXPECT_EQ(server.Log.back(), u"execute DELETE FROM U");
}

TEST(NxAccessConnection, OpenRecordSet) {
  TScriptedServer server;
  // An answer lists the fields as name, type and optional length, followed by the rows. The second
  // answer has a field but no rows, which is the case where OpenRecordSet returns nil.
  server.Answer(u"SELECT ID, NAME FROM T",
                {{{u"ID", dtInt32}, {u"NAME", dtString, 10}}, {{1, u"one"}, {2, u"two"}}});
  server.Answer(u"SELECT ID FROM EMPTY", {{{u"ID", dtInt32}}, {}});
  TCountingConnection conn(&server);
  conn.SetConnected(true);

  // No rows: nil, and the record set stays idle for the next call.
  EXPECT_EQ(conn.OpenRecordSet(u"SELECT ID FROM EMPTY"), nullptr);
  TNxRecordSet* rs = conn.OpenRecordSet(u"SELECT ID, NAME FROM T");
  ASSERT_NE(rs, nullptr);
  // Two calls were made but one record set was created: the set that found no rows was put back
  // and lent again for this query.
  EXPECT_EQ(conn.RecordSetsMade, 1);
  EXPECT_FALSE(rs->GetFlatBuffers());
  EXPECT_TRUE(rs->GetLongStrings());
  EXPECT_TRUE(rs->GetFetchAll());
  EXPECT_TRUE(rs->GetActive());
  EXPECT_EQ(rs->GetRecordCount(), 2);
  Pointer buf = nullptr;
  // The caller owns the record buffer. It is allocated from the open record set, filled by
  // GetNextRecord after SetToBegin, and freed before the set is released, because the release
  // clears rs.
  rs->AllocRecBuf(buf);
  rs->SetToBegin();
  rs->GetNextRecord(buf);
  Variant name;
  rs->GetFieldAsVariant(rs->FieldByName(u"NAME"), buf, name);
  EXPECT_EQ(name.AsString(), u"one");
  rs->FreeRecBuf(buf);
  conn.ReleaseRecordSet(rs);
  EXPECT_EQ(rs, nullptr);
  TNxRecordSet* idle = conn.GetRecordSet();
  EXPECT_FALSE(idle->GetActive()) << "a record set is closed when it is given back";
  conn.ReleaseRecordSet(idle);
}

// ---- Error processing ----

// A component's error callback with a script of decisions per attempt.
struct TErrorScript {
  // Reconnect asked for at each attempt (missing: false); re-execute and cause on a reconnect.
  std::vector<bool> Reconnect;
  bool Reexecute = false;
  TConnLostCause Cause = clExecute;
  // What the callback writes into fail. The tests start with fail at true, so one that wants to
  // see the callback's answer come back sets this to false.
  bool SetFail = true;
  // The attempt numbers in the order received, counted from 0 for the original error.
  std::vector<Integer> Attempts;
  std::vector<bool> ReconnectOffered;
  Integer ReconnectErrors = 0;
  String ReconnectErrorMessage;
  Integer ReconnectSuccesses = 0;
  // The state as seen inside the handler, kept because it can differ from the state once DoError
  // has returned.
  bool ConnectedInReconnectError = false;
  TNxConnection* Conn = nullptr;
  std::function<void()> InCallback;

  // Every call checks that cause arrives as clUnknown and that the connection already marks itself
  // as processing an error. Conn is dereferenced here, so Install must have set it.
  void OnError(Exception*, bool& fail, bool& reconnect, bool& reexecute, Integer attempt, TConnLostCause& cause) {
    EXPECT_EQ(cause, clUnknown);
    EXPECT_TRUE(Conn->GetInProcessError());
    Attempts.push_back(attempt);
    // Must be recorded before the next statement overwrites reconnect, as the incoming value is
    // what the connection proposes.
    ReconnectOffered.push_back(reconnect);
    // Attempts beyond the script's end answer false, which stops the retries. With {true, false},
    // attempt 0 asks for a reconnect, and attempt 1 and later ones decline.
    reconnect = std::size_t(attempt) < Reconnect.size() && Reconnect[std::size_t(attempt)];
    reexecute = Reexecute;
    cause = Cause;
    fail = SetFail;
    // Runs after the answers are written and the attempt is recorded, so a hook that throws still
    // leaves its attempt in the list.
    if (InCallback) InCallback();
  }
  // Throws after recording, so that the tests can show DoError does not let an exception from this
  // handler out. A null error is recorded as an empty message.
  void OnReconnectError(Exception* error) {
    ++ReconnectErrors;
    ReconnectErrorMessage = error ? error->GetMessage() : String();
    ConnectedInReconnectError = Conn->GetConnected();
    throw Exception(u"dropped");
  }
  void OnReconnectSuccess() { ++ReconnectSuccesses; }
  // The three callbacks keep the script's address, so the script must stay in place while the
  // connection may report errors. A test that wants another success handler sets it after this
  // call, or it would be overwritten here.
  void Install(TNxConnection& conn) {
    Conn = &conn;
    conn.SetOnError(TErrorProc::Bind(this, &TErrorScript::OnError));
    conn.SetOnReconnectError(TReconnectErrorProc::Bind(this, &TErrorScript::OnReconnectError));
    conn.SetOnReconnectSuccess(TReconnectProc::Bind(this, &TErrorScript::OnReconnectSuccess));
  }
};

TEST(NxAccessConnectionDoError, WithoutCallbackNothingHappens) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  conn.SetConnected(true);
  // Connecting has already written to the log; clearing it makes an empty log prove that DoError
  // did not touch the server.
  server.Log.clear();
  Exception e(u"lost");
  bool fail = true;
  conn.DoError(&e, fail);
  EXPECT_TRUE(fail);
  EXPECT_TRUE(server.Log.empty());
  EXPECT_TRUE(conn.GetConnected());
}

TEST(NxAccessConnectionDoError, ReconnectAndReexecuteRaisesFailOver) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  conn.SetConnected(true);
  TErrorScript script;
  script.Reconnect = {true};
  script.Reexecute = true;
  script.Cause = clOpen;
  script.Install(conn);
  server.FailExecute(u"", {u"connection lost", 335544726, sekConnectionLost});
  server.Log.clear();

  TNxCommand* command = conn.GetCommand();
  command->SetSQL(u"UPDATE T SET A = 1");
  TConnLostCause cause = clUnknown;
  // The failed Execute passes its error to the connection, whose callback asks for a reconnect and
  // a re-execution. DoError then disconnects, connects and raises EFailOver in place of the
  // server's error.
  try {
    command->Execute();
    ADD_FAILURE() << "no EFailOver";
  } catch (const EFailOver& e) {
    cause = e.GetConnLostCause();
    EXPECT_EQ(e.GetMessage(), u"");
  }
  conn.ReleaseCommand(command);
  // The callback chose clOpen although an Execute failed, so the value can only have come through
  // from the callback.
  EXPECT_EQ(cause, clOpen);
  // The statement is logged once: the connection does not run it again itself.
  EXPECT_EQ(server.Log, (std::vector<String>{u"execute UPDATE T SET A = 1", u"disconnect mode=1", u"connect"}));
  EXPECT_EQ(conn.DisconnectMode, 0) << "the disconnect mode is set back";
  EXPECT_EQ(script.Attempts, (std::vector<Integer>{0}));
  EXPECT_EQ(script.ReconnectSuccesses, 1);
  EXPECT_TRUE(conn.GetReconnected());
  EXPECT_TRUE(conn.GetConnected());
  EXPECT_FALSE(conn.GetInProcessError());
}

TEST(NxAccessConnectionDoError, ReconnectWithoutReexecuteReturnsTheCallbacksFail) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  conn.SetConnected(true);
  TErrorScript script;
  script.Reconnect = {true};
  // Since fail starts as true, the false read after DoError must come from the callback. Without a
  // request to re-execute, DoError returns normally and raises no EFailOver.
  script.SetFail = false;
  script.Install(conn);
  Exception e(u"lost");
  bool fail = true;
  conn.DoError(&e, fail);
  EXPECT_FALSE(fail);
  EXPECT_EQ(script.Attempts, (std::vector<Integer>{0}));
  EXPECT_EQ(script.ReconnectErrors, 0);
  EXPECT_TRUE(conn.GetConnected());
}

TEST(NxAccessConnectionDoError, RepeatedFailedAttemptsEndInReconnectError) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  conn.SetConnected(true);
  server.Log.clear();
  server.FailConnect({u"refused", 2, sekConnectionLost}, 3);
  TErrorScript script;
  // The server refuses three connects, matching the three true answers. Attempts 0, 1 and 2 each
  // end in a refusal, and attempt 3 declines, which leads to the reconnect-error handler.
  script.Reconnect = {true, true, true, false};
  script.Reexecute = true;
  script.Install(conn);
  Exception e(u"lost");
  bool fail = true;
  conn.DoError(&e, fail);  // neither the failed connects nor the reconnect-error handler raise here
  EXPECT_EQ(script.Attempts, (std::vector<Integer>{0, 1, 2, 3}));
  // The first error arrives with reconnect false; after a failed connect the next attempt arrives
  // with it already true.
  EXPECT_EQ(script.ReconnectOffered, (std::vector<bool>{false, true, true, true}));
  // There is a single disconnect, because from the second attempt on the connection is already
  // down.
  EXPECT_EQ(server.Log, (std::vector<String>{u"disconnect mode=1", u"connect", u"connect", u"connect"}));
  EXPECT_EQ(script.ReconnectErrors, 1);
  // Inside the handler the connection still reports itself connected, while after DoError it
  // reports false. Code in such a handler cannot use GetConnected to learn that the reconnect
  // failed.
  EXPECT_TRUE(script.ConnectedInReconnectError);
  // The last attempt's error is not swallowed: the handler gets it, and so does the error raised.
  EXPECT_EQ(script.ReconnectErrorMessage, u"refused");
  // The caller's own exception object is changed: the reconnect error is appended to its message
  // after a line break.
  EXPECT_EQ(e.GetMessage(), u"lost\r\nReconnect failed: refused");
  EXPECT_FALSE(conn.GetConnected());
  EXPECT_FALSE(conn.GetReconnected());
  EXPECT_FALSE(conn.GetInProcessError());
  EXPECT_EQ(script.ReconnectSuccesses, 0);
}

TEST(NxAccessConnectionDoError, SuccessAfterFailedAttempts) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  server.FailConnect({u"refused", 2, sekConnectionLost}, 2);
  TErrorScript script;
  script.Reconnect = {true, true, true, true};
  script.Reexecute = true;
  script.Cause = clApply;
  script.Install(conn);
  Exception e(u"lost");
  bool fail = true;
  TConnLostCause cause = clUnknown;
  try {
    conn.DoError(&e, fail);
  } catch (const EFailOver& f) {
    cause = f.GetConnLostCause();
  }
  EXPECT_EQ(cause, clApply);
  EXPECT_EQ(script.Attempts, (std::vector<Integer>{0, 1, 2}));
  // Two refused connects plus the one that worked. The success at attempt 2 ends the loop, so the
  // fourth true in the script is not used.
  EXPECT_EQ(server.Connects, 3);
  EXPECT_EQ(script.ReconnectErrors, 0);
}

TEST(NxAccessConnectionDoError, NestedErrorsAreNotProcessed) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  TErrorScript script;
  script.Reconnect = {true};
  script.Install(conn);
  Exception inner(u"inner");
  Integer nestedCalls = 0;
  // An error raised while the callback runs, and one met by the reconnect.
  script.InCallback = [&] {
    bool f = true;
    // The connection is already processing an error, so this call must return without invoking the
    // callback again; otherwise the callback would call itself without end. It uses its own flag
    // to leave the outer one alone.
    conn.DoError(&inner, f);
    // Reached only if the nested call returned normally.
    ++nestedCalls;
  };
  conn.SetOnReconnectSuccess(TReconnectProc::Function([] {}));
  Exception e(u"outer");
  bool fail = true;
  conn.DoError(&e, fail);
  EXPECT_EQ(nestedCalls, 1);
  EXPECT_EQ(script.Attempts, (std::vector<Integer>{0})) << "the nested error reached the callback";
}

TEST(NxAccessConnectionDoError, ErrorMetByTheReconnectIsNotProcessed) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  conn.SetConnected(true);
  TErrorScript script;
  script.Reconnect = {true, false};
  script.Install(conn);
  // The reconnect runs a statement that fails and offers its error to the connection.
  server.FailExecute(u"SET ROLE R", {u"role", 3, sekError});
  struct TRunner {
    TScriptedConnection* Conn;
    void Run() { Conn->ExecuteSQL(u"SET ROLE R"); }
  } runner{&conn};
  // Replaces the script's success handler, so it has to follow Install. Run is called as part of
  // the reconnect, and its failure therefore counts as a failed reconnect.
  conn.SetOnReconnectSuccess(TReconnectProc::Bind(&runner, &TRunner::Run));
  Exception e(u"lost");
  bool fail = true;
  conn.DoError(&e, fail);
  // The failing statement made the reconnect fail; its error was not offered again.
  EXPECT_EQ(script.Attempts, (std::vector<Integer>{0, 1}));
  EXPECT_FALSE(conn.GetReconnected());
  EXPECT_EQ(script.ReconnectErrors, 1);
}

TEST(NxAccessConnectionDoError, CallbackExceptionPropagates) {
  TScriptedServer server;
  TScriptedConnection conn(&server);
  TErrorScript script;
  script.InCallback = [] { throw Exception(u"from the callback"); };
  script.Install(conn);
  Exception e(u"lost");
  bool fail = true;
  EXPECT_EQ(MessageOf([&] { conn.DoError(&e, fail); }), u"from the callback");
  // The processing mark must be cleared on the exception path as well. If it stayed set, later
  // errors would be taken for nested ones and skipped.
  EXPECT_FALSE(conn.GetInProcessError());
  script.InCallback = nullptr;
  conn.DoError(&e, fail);
  // The first attempt counts although its callback threw, because OnError records it before
  // running the hook. The second call has no hook and an empty script, so it declines to reconnect
  // and returns.
  EXPECT_EQ(script.Attempts.size(), 2u) << "processing works again after the callback raised";
}

}  // namespace
