// The edition's script on the Firebird server, over TCP and embedded: a whole script that
// creates its database, switches AUTODDL, creates a table, a generator, a procedure and a trigger
// with SET TERM, inserts, uses savepoints, COMMIT RETAIN and ROLLBACK, reconnects and drops the
// database, with isql judging what is committed after each commit and running the same script
// for the final state; error actions on a bad statement in the middle; the client statements one
// by one; the option that refuses statements changing the connection or a database; batches.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "MorAccessSetup.h"
#include "MorScript.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using fenwa::test::FbSettings;

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

// isql's output of a script, the login passed through its environment rather than its
// command line; `database` may be empty when the script names its own.
std::string IsqlOutput(const FbSettings& settings, const std::string& database, const std::string& script) {
  static int runs = 0;
  const std::string file = settings.scratchDir + "/fenwa-script-isql-" + std::to_string(::getpid()) + "-" +
                           std::to_string(++runs) + ".sql";
  std::ofstream(file) << script;
  ::setenv("ISC_USER", settings.user.c_str(), 1);
  ::setenv("ISC_PASSWORD", settings.password.c_str(), 1);
  const std::string command =
      "isql-fb -q -ch UTF8 " + (database.empty() ? std::string() : "'" + database + "' ") + "-i '" + file + "' 2>&1";
  std::string output;
  if (std::FILE* out = ::popen(command.c_str(), "r")) {
    char line[4096];
    while (std::fgets(line, sizeof line, out)) output += line;
    ::pclose(out);
  }
  ::unsetenv("ISC_PASSWORD");
  std::remove(file.c_str());
  return output;
}

// The lines isql prints for queries without headings, trimmed, empty ones left out.
std::vector<std::string> IsqlRows(const FbSettings& settings, const std::string& database, const std::string& queries) {
  std::vector<std::string> rows;
  std::string text = IsqlOutput(settings, database, "SET HEADING OFF;\n" + queries);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string row = Trimmed(text.substr(start, end - start));
    if (!row.empty()) rows.push_back(row);
    start = end + 1;
  }
  return rows;
}

const char* const kRowsQuery = "SELECT ID || '|' || NAME || '|' || COALESCE(CREATED_BY, '') FROM T ORDER BY ID;\n";
const char* const kFinalQuery =
    "SELECT ID || '|' || NAME || '|' || COALESCE(CREATED_BY, '') FROM T ORDER BY ID;\n"
    "SELECT 'GEN=' || GEN_ID(G_T, 0) FROM RDB$DATABASE;\n"
    "SELECT 'PROC=' || TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0;\n"
    "SELECT 'TRIG=' || TRIM(RDB$TRIGGER_NAME) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;\n";

// The script of the whole run, up to its last statement, DROP DATABASE.
std::string WholeScript(const FbSettings& s, const std::string& database) {
  const std::string login = " USER '" + s.user + "' PASSWORD '" + s.password + "'";
  return "CREATE DATABASE '" + database + "'" + login + " PAGE_SIZE 8192 DEFAULT CHARACTER SET UTF8;\n"
         "SET AUTODDL OFF;\n"
         "CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), CREATED_BY VARCHAR(20));\n"
         "CREATE GENERATOR G_T;\n"
         "COMMIT;\n"
         "SET AUTODDL ON;\n"
         "SET TERM ^ ;\n"
         "CREATE PROCEDURE ADD_T (A_NAME VARCHAR(40)) RETURNS (NEW_ID INTEGER)\n"
         "AS\n"
         "BEGIN\n"
         "  NEW_ID = GEN_ID(G_T, 1);\n"
         "  INSERT INTO T (ID, NAME) VALUES (:NEW_ID, :A_NAME);\n"
         "END^\n"
         "CREATE TRIGGER T_BI FOR T ACTIVE BEFORE INSERT POSITION 0\n"
         "AS\n"
         "BEGIN\n"
         "  IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_T, 1);\n"
         "  NEW.CREATED_BY = CASE WHEN NEW.NAME STARTING WITH 'x' THEN 'x-rule' ELSE 'trigger' END;\n"
         "END^\n"
         "SET TERM ; ^\n"
         "INSERT INTO T (NAME) VALUES ('one');\n"
         "INSERT INTO T (NAME) VALUES ('two; with a semicolon');\n"
         "EXECUTE PROCEDURE ADD_T('three');\n"
         "COMMIT;\n"
         "SAVEPOINT S1;\n"
         "INSERT INTO T (NAME) VALUES ('four');\n"
         "SAVEPOINT S2;\n"
         "INSERT INTO T (NAME) VALUES ('five');\n"
         "ROLLBACK TO SAVEPOINT S2;\n"
         "RELEASE SAVEPOINT S1;\n"
         "COMMIT RETAIN;\n"
         "UPDATE T SET NAME = 'gone' WHERE ID = 1;\n"
         "ROLLBACK;\n"
         "INSERT INTO T (NAME) VALUES ('x six');\n"
         "COMMIT;\n"
         "COMMIT;\n"
         "CONNECT '" + database + "'" + login + ";\n"
         "INSERT INTO T (NAME) VALUES ('after connect');\n"
         "COMMIT;\n";
}

bool FileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// A database file of the test's own beside the scratch databases; dropped at the end when the
// test left it behind.
class TOwnDatabase {
public:
  TOwnDatabase(const FbSettings& settings, const char* tag) : FSettings(settings) {
    Path = settings.scratchDir + "/fenwa-script-" + tag + "-" + std::to_string(::getpid()) + ".fdb";
    Name = settings.host + "/" + settings.port + ":" + Path;
  }
  ~TOwnDatabase() {
    if (!FileExists(Path)) return;
    IsqlOutput(FSettings, std::string(), "CONNECT '" + Name + "';\nDROP DATABASE;\n");
  }
  std::string Path;
  std::string Name;

private:
  const FbSettings& FSettings;
};

// What isql sees committed after each statement that ends a transaction (client statements
// are not sent, so AfterExecute does not see them: the next statement's BeforeExecute looks),
// and the checks of AUTODDL on the way.
struct TWatcher {
  const FbSettings* Settings = nullptr;
  std::string Database;
  std::vector<std::pair<std::string, std::vector<std::string>>> Ends;
  std::vector<std::string> Final;
  std::vector<std::string> TableSeenBeforeFirstCommit;
  std::vector<std::string> ProcedureSeenAtOnce;
  std::string PendingEnd;

  std::vector<std::string> Rows(const char* queries) const { return IsqlRows(*Settings, Database, queries); }
  void Before(TObject*, String& sql, bool&) {
    const std::string text = sql.ToUtf8();
    if (!PendingEnd.empty()) Ends.emplace_back(PendingEnd, Rows(kRowsQuery));
    const bool ends = text.starts_with("COMMIT") || (text.starts_with("ROLLBACK") && !text.starts_with("ROLLBACK TO"));
    PendingEnd = ends ? text : std::string();
    if (text == "COMMIT" && Ends.empty())
      TableSeenBeforeFirstCommit = Rows("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'T';\n");
    if (text == "DROP DATABASE") Final = Rows(kFinalQuery);
  }
  void After(TObject*, const String& sql) {
    if (sql.starts_with(u"CREATE PROCEDURE"))
      ProcedureSeenAtOnce = Rows("SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0;\n");
  }
};

TEST(MorScriptServer, AWholeScriptLeavesTheStateIsqlLeaves) {
  if (fenwa::test::fbTestsSkipped()) GTEST_SKIP() << "FENWA_FB_SKIP=1";
  const FbSettings settings = FbSettings::fromEnvironment();
  ASSERT_FALSE(settings.password.empty()) << "FENWA_FB_PASSWORD is not set: isql and the script log in over TCP";
  ::mkdir(settings.scratchDir.c_str(), 0777);
  TOwnDatabase ours(settings, "ours");
  TOwnDatabase isqls(settings, "isql");

  TMorConnection connection(nullptr);
  connection.SetLoginPrompt(false);
  connection.GetOptions()->SetCharset(u"UTF8");
  TMorScript script(nullptr);
  script.SetConnection(&connection);
  // Nothing to connect to before the script creates its database.
  script.SetNoPreconnect(true);
  TWatcher watcher;
  watcher.Settings = &settings;
  watcher.Database = ours.Name;
  script.SetBeforeExecute(TBeforeStatementExecuteEvent::Bind(&watcher, &TWatcher::Before));
  script.SetAfterExecute(TAfterStatementExecuteEvent::Bind(&watcher, &TWatcher::After));
  script.GetSQL()->SetText(String(WholeScript(settings, ours.Name) + "DROP DATABASE;\n"));
  script.Execute();

  EXPECT_FALSE(connection.GetConnected());
  EXPECT_FALSE(FileExists(ours.Path));
  // AUTODDL OFF: the table is the script's transaction's until its COMMIT; ON: the procedure is
  // committed with its statement.
  EXPECT_EQ(watcher.TableSeenBeforeFirstCommit, std::vector<std::string>{"0"});
  EXPECT_EQ(watcher.ProcedureSeenAtOnce, std::vector<std::string>{"ADD_T"});
  const std::vector<std::string> three = {"1|one|trigger", "2|two; with a semicolon|trigger", "3|three|trigger"};
  std::vector<std::string> four = three;
  four.push_back("4|four|trigger");
  std::vector<std::string> six = four;
  six.push_back("6|x six|x-rule");
  std::vector<std::string> seven = six;
  seven.push_back("7|after connect|trigger");
  const std::vector<std::pair<std::string, std::vector<std::string>>> ends = {
      {"COMMIT", {}},        {"COMMIT", three}, {"COMMIT RETAIN", four}, {"ROLLBACK", four},
      {"COMMIT", six},       {"COMMIT", six},   {"COMMIT", seven}};
  EXPECT_EQ(watcher.Ends, ends);

  // The same script through isql, and the state it leaves.
  const std::string output = IsqlOutput(settings, std::string(), WholeScript(settings, isqls.Name));
  EXPECT_EQ(output.find("Statement failed"), std::string::npos) << output;
  const std::vector<std::string> isqlFinal = IsqlRows(settings, isqls.Name, kFinalQuery);
  std::vector<std::string> expectedFinal = seven;
  for (const char* line : {"GEN=7", "PROC=ADD_T", "TRIG=T_BI"}) expectedFinal.push_back(line);
  EXPECT_EQ(isqlFinal, expectedFinal);
  EXPECT_EQ(watcher.Final, isqlFinal);
}

// ---- On the scratch database, over TCP and embedded ----

class MorScriptTest : public MorAccessTest {
public:
  using MorAccessTest::EndAttachment;

protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Script.SetConnection(&Connection);
    Connection.Connect();
    RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)");
  }
  void TearDown() override {
    if (TMorTransaction* t = Connection.GetDefaultTransaction(); t && t->GetActive()) t->Rollback();
    MorAccessTest::TearDown();
  }
  // The ids committed in T, as a second attachment reads them.
  std::vector<Integer> Committed() {
    TMorConnection other(nullptr);
    SetUpConnection(other, scratch());
    other.Connect();
    std::vector<Integer> ids;
    for (const Variant& v : Column(other, *other.GetDefaultTransaction(), u"SELECT ID FROM T ORDER BY ID"))
      ids.push_back(v.AsInteger());
    return ids;
  }
  void Run(const String& text) {
    Script.GetSQL()->SetText(text);
    Script.Execute();
  }

  TMorScript Script{nullptr};
};

TEST_P(MorScriptTest, ErrorActionsOnABadStatementInTheMiddle) {
  const String text = u"INSERT INTO T VALUES (1);\nINSERT INTO T VALUES (2);\nINSERT INTO NO_SUCH_TABLE VALUES (3);\n"
                      u"INSERT INTO T VALUES (4);\nCOMMIT;";
  struct TCase {
    const char16_t* Name;
    bool Handler;
    TErrorAction Action;
    bool Raises;
    Integer Rows;
    std::vector<Integer> Committed;
  };
  const TCase cases[] = {
      {u"no handler", false, eaException, true, 2, {}},
      {u"fail", true, eaFail, true, 2, {}},
      {u"abort", true, eaAbort, false, 2, {}},
      {u"continue", true, eaContinue, false, 3, {1, 2, 4}},
  };
  struct THandler {
    TErrorAction Action;
    Integer Calls = 0;
    void OnError(TObject*, Exception*, const String&, TErrorAction& action) {
      ++Calls;
      action = Action;
    }
  };
  TMorTransaction* transaction = Connection.GetDefaultTransaction();
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Name).ToUtf8());
    THandler handler{c.Action};
    Script.SetOnError(c.Handler ? TOnErrorEvent::Bind(&handler, &THandler::OnError) : TOnErrorEvent());
    const String message = MessageOf([&] { Run(text); });
    EXPECT_EQ(Script.GetRowsAffected(), c.Rows);
    EXPECT_EQ(Committed(), c.Committed);
    if (c.Raises) {
      // The server's error, where the statement stands, and the statement.
      EXPECT_TRUE(message.find(u"NO_SUCH_TABLE") != String::npos) << message.ToUtf8();
      EXPECT_TRUE(message.ends_with(u"\r\nThe script's statement at line 3, column 1 failed:\r\n"
                                    u"INSERT INTO NO_SUCH_TABLE VALUES (3)"))
          << message.ToUtf8();
      EXPECT_EQ(Script.GetErrorOffset(), 52);
    } else {
      EXPECT_EQ(message, u"no exception");
    }
    if (c.Handler) {
      EXPECT_EQ(handler.Calls, 1);
    }
    // Stopped: the work before the bad statement is still open in the transaction, not
    // committed; it is the application's to end.
    if (c.Committed.empty()) {
      ASSERT_TRUE(transaction->GetActive());
      EXPECT_EQ(Column(Connection, *transaction, u"SELECT COUNT(*) FROM T").at(0).AsInteger(), 2);
      transaction->Rollback();
    } else {
      EXPECT_FALSE(transaction->GetActive());
      RunStatement(*transaction, u"DELETE FROM T");
    }
  }
}

TEST_P(MorScriptTest, AConnectionLostInTheMiddleStopsTheScriptWithTheStatement) {
  struct TKiller {
    MorScriptTest* Test;
    Integer Attachment;
    void Before(TObject*, String& sql, bool&) {
      if (sql == u"INSERT INTO T VALUES (2)") Test->EndAttachment(Attachment);
    }
  } killer{this, AttachmentId()};
  Script.SetBeforeExecute(TBeforeStatementExecuteEvent::Bind(&killer, &TKiller::Before));
  const String message = MessageOf([&] { Run(u"INSERT INTO T VALUES (1);\nINSERT INTO T VALUES (2);\nINSERT INTO T VALUES (3);"); });
  EXPECT_TRUE(message.ends_with(u"The script's statement at line 2, column 1 failed:\r\nINSERT INTO T VALUES (2)"))
      << message.ToUtf8();
  EXPECT_TRUE(Committed().empty());
  // The script runs again once the connection is back.
  Script.SetBeforeExecute({});
  Connection.Disconnect();
  Connection.Connect();
  Run(u"INSERT INTO T VALUES (3); COMMIT;");
  EXPECT_EQ(Committed(), std::vector<Integer>{3});
}

TEST_P(MorScriptTest, TransactionStatementsAndSavepointsActOnTheScriptsTransaction) {
  TMorTransaction* transaction = Connection.GetDefaultTransaction();
  // COMMIT without an active transaction starts one and commits it.
  Run(u"COMMIT;");
  EXPECT_FALSE(transaction->GetActive());
  Run(u"INSERT INTO T VALUES (1); COMMIT RETAIN; INSERT INTO T VALUES (2); ROLLBACK RETAIN;"
      u"SAVEPOINT A; INSERT INTO T VALUES (3); ROLLBACK TO A; INSERT INTO T VALUES (4);"
      u"SAVEPOINT \"B b\"; INSERT INTO T VALUES (5); RELEASE SAVEPOINT \"B b\";");
  // The retaining ends keep the transaction open; ROLLBACK TO without SAVEPOINT undoes only what
  // followed the savepoint.
  ASSERT_TRUE(transaction->GetActive());
  EXPECT_EQ(Committed(), std::vector<Integer>{1});
  Run(u"ROLLBACK WORK TO SAVEPOINT A;");
  EXPECT_EQ(Column(Connection, *transaction, u"SELECT ID FROM T ORDER BY ID").size(), 1u);
  // SET TRANSACTION starts the transaction with the component's own settings; not a running one.
  EXPECT_TRUE(MessageOf([&] { Run(u"SET TRANSACTION;"); }).starts_with(SInTransaction));
  transaction->Rollback();
  Run(u"SET TRANSACTION; ");
  EXPECT_TRUE(transaction->GetActive());
  transaction->Rollback();
  Run(u"SET TRANSACTION READ ONLY;INSERT INTO T VALUES (6);COMMIT;");
  EXPECT_EQ(Committed(), (std::vector<Integer>{1, 6}));
  // A savepoint name that is no identifier.
  EXPECT_EQ(MessageOf([&] { Run(u"SAVEPOINT 'x'"); }),
            u"Invalid lexem \"'x'\" at position 11 in statement:\r\nSAVEPOINT 'x'\r\n"
            u"The script's statement at line 1, column 1 failed:\r\nSAVEPOINT 'x'");
}

TEST_P(MorScriptTest, AutoDDLDecidesWhichTransactionADDLStatementRunsIn) {
  TMorTransaction* transaction = Connection.GetDefaultTransaction();
  TMorTransaction own(nullptr);
  own.SetDefaultConnection(&Connection);
  auto objects = [&] {
    TMorConnection other(nullptr);
    SetUpConnection(other, scratch());
    other.Connect();
    return Column(other, *other.GetDefaultTransaction(),
                  u"SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN ('X', 'Y') "
                  u"ORDER BY 1")
        .size();
  };
  // AUTODDL ON (the default): committed at once, and the script's settings as they were.
  Run(u"CREATE TABLE X (A INTEGER);");
  EXPECT_EQ(objects(), 1u);
  EXPECT_FALSE(transaction->GetActive());
  EXPECT_FALSE(Script.IsTransactionStored());
  Script.SetTransaction(&own);
  Run(u"DROP TABLE X;");
  EXPECT_EQ(Script.GetTransaction(), &own);
  EXPECT_EQ(objects(), 0u);
  Script.SetTransaction(nullptr);
  // AUTODDL OFF: in the script's own transaction, until it ends.
  Run(u"SET AUTODDL OFF; CREATE TABLE Y (A INTEGER);");
  EXPECT_FALSE(Script.GetAutoDDL());
  EXPECT_TRUE(transaction->GetActive());
  EXPECT_EQ(objects(), 0u);
  Run(u"ROLLBACK; SET AUTODDL ON;");
  EXPECT_TRUE(Script.GetAutoDDL());
  EXPECT_EQ(objects(), 0u);
  // A DDL statement that fails is not committed; the run goes on as OnError says.
  EXPECT_NE(MessageOf([&] { Run(u"CREATE TABLE T (ID INTEGER);"); }), u"no exception");
  EXPECT_FALSE(Script.GetProcessor()->GetDDLTransaction()->GetActive());
}

TEST_P(MorScriptTest, AnAssignedDataSetRunsTheStatementsButDDL) {
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.SetDebug(false);
  Script.SetDataSet(&query);
  Script.SetDebug(true);
  EXPECT_EQ(Script.GetParams(), query.GetParams());
  struct TSeen {
    TMorQuery* Query;
    std::vector<String> Texts;
    std::vector<bool> Debug;
    void After(TObject*, const String&) {
      Texts.push_back(Trim(Query->GetSQL()->GetText()));
      Debug.push_back(Query->GetDebug());
    }
  } seen{&query, {}, {}};
  Script.SetAfterExecute(TAfterStatementExecuteEvent::Bind(&seen, &TSeen::After));
  Run(u"INSERT INTO T VALUES (1);\nCREATE TABLE Z (A INTEGER);\nINSERT INTO T VALUES (2);\nCOMMIT;");
  // The DDL statement ran through the command in the DDL transaction, the dataset put aside and
  // back; the dataset had the script's Debug while it ran the others, its own afterwards.
  EXPECT_EQ(seen.Texts, (std::vector<String>{u"INSERT INTO T VALUES (1)", u"INSERT INTO T VALUES (1)",
                                             u"INSERT INTO T VALUES (2)"}));
  EXPECT_EQ(seen.Debug, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(query.GetDebug());
  EXPECT_EQ(Script.GetDataSet(), &query);
  EXPECT_EQ(Committed(), (std::vector<Integer>{1, 2}));
  EXPECT_EQ(Column(Connection, *Connection.GetDefaultTransaction(),
                   u"SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'Z'")
                .at(0)
                .AsInteger(),
            1);
  Script.SetDataSet(nullptr);
}

TEST_P(MorScriptTest, ConnectionStatementsReconnectAndSwitchTheConnectionsSettings) {
  const Integer before = AttachmentId();
  Run(u"RECONNECT;");
  EXPECT_TRUE(Connection.GetConnected());
  EXPECT_NE(AttachmentId(), before);

  Run(u"SET NAMES WIN1252;");
  EXPECT_TRUE(Connection.GetConnected());
  EXPECT_EQ(Connection.GetOptions()->GetCharset(), u"WIN1252");
  EXPECT_EQ(Column(Connection, *Connection.GetDefaultTransaction(),
                   u"SELECT TRIM(C.RDB$CHARACTER_SET_NAME) FROM MON$ATTACHMENTS A JOIN RDB$CHARACTER_SETS C "
                   u"ON C.RDB$CHARACTER_SET_ID = A.MON$CHARACTER_SET_ID WHERE A.MON$ATTACHMENT_ID = CURRENT_CONNECTION")
                .at(0)
                .AsString(),
            u"WIN1252");
  Run(u"SET NAMES UTF8; SET SQL DIALECT 1;");
  EXPECT_EQ(Connection.GetSQLDialect(), 1);
  Run(u"SET SQL DIALECT 3;");
  EXPECT_EQ(Connection.GetSQLDialect(), 3);

  // CONNECT with the names unquoted; what is not given is empty.
  const FbSettings& s = scratch().settings();
  Connection.GetOptions()->SetRole(u"OLD");
  Run(String("CONNECT '" + scratch().connectionString() + "' USER \"" + s.user + "\" PASSWORD '" + s.password +
             "' ROLE \"RDB$ADMIN\";"));
  EXPECT_TRUE(Connection.GetConnected());
  EXPECT_EQ(Connection.GetUsername(), String(s.user));
  EXPECT_EQ(Connection.GetOptions()->GetRole(), u"RDB$ADMIN");
  const String connectUserOnly = String("CONNECT '" + scratch().connectionString() + "' USER '" + s.user + "';");
  if (GetParam() == FbMode::Embedded) {
    Run(connectUserOnly);
    EXPECT_TRUE(Connection.GetConnected());
  } else {
    // Over TCP the server wants the password the statement left out.
    EXPECT_NE(MessageOf([&] { Run(connectUserOnly); }), u"no exception");
  }
  EXPECT_EQ(Connection.GetPassword(), u"");
  EXPECT_EQ(Connection.GetOptions()->GetRole(), u"");
}

TEST_P(MorScriptTest, ARestrictedScriptRefusesStatementsThatChangeTheConnectionOrADatabase) {
  const Integer before = AttachmentId();
  Script.SetAllowConnectionStatements(false);
  struct TCase {
    const char16_t* Text;
    const char16_t* Named;
  } const cases[] = {
      {u"CONNECT 'elsewhere.fdb' USER 'X' PASSWORD 'Y'", u"CONNECT"},
      {u"RECONNECT", u"RECONNECT"},
      {u"SET NAMES WIN1252", u"SET NAMES"},
      {u"SET SQL DIALECT 1", u"SET SQL DIALECT"},
      {u"CREATE DATABASE '/tmp/fenwa-db/never.fdb'", u"CREATE DATABASE"},
      {u"create schema '/tmp/fenwa-db/never.fdb'", u"CREATE SCHEMA"},
      {u"DROP DATABASE", u"DROP DATABASE"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Text).ToUtf8());
    const String message = MessageOf([&] { Run(String(c.Text) + u";\nINSERT INTO T VALUES (1);"); });
    EXPECT_TRUE(message.starts_with(String(c.Named) + u" is not allowed in this script")) << message.ToUtf8();
    EXPECT_TRUE(message.ends_with(c.Text)) << message.ToUtf8();
  }
  // Nothing of them acted, and nothing after them ran.
  EXPECT_TRUE(Connection.GetConnected());
  EXPECT_EQ(AttachmentId(), before);
  EXPECT_EQ(Connection.GetOptions()->GetCharset(), u"UTF8");
  EXPECT_EQ(Connection.GetSQLDialect(), 3);
  EXPECT_FALSE(FileExists("/tmp/fenwa-db/never.fdb"));
  EXPECT_TRUE(Committed().empty());
  // Statements that change neither still run.
  Run(u"SET AUTODDL OFF; SET AUTODDL ON; INSERT INTO T VALUES (1); COMMIT;");
  EXPECT_EQ(Committed(), std::vector<Integer>{1});
}

// A processor whose batch call records the statements it was given.
class TRecordingBatchProcessor : public TMorScriptProcessor {
  PL_CLASS(TRecordingBatchProcessor, TMorScriptProcessor)
public:
  explicit TRecordingBatchProcessor(TKyScript* owner) : TMorScriptProcessor(owner) {}
  static inline std::vector<std::vector<String>> Batches;
  void ExecuteBatch(const std::vector<String>& statements) override { Batches.push_back(statements); }
};

class TBatchScript : public TMorScript {
  PL_CLASS(TBatchScript, TMorScript)
public:
  explicit TBatchScript(TComponent* owner) : TMorScript(owner) {}
  TKyScriptProcessorClass GetProcessorClass() override {
    return TKyScriptProcessorClass::Of<TRecordingBatchProcessor>();
  }
};

TEST_P(MorScriptTest, ABatchSendsItsStatementsInOneCallAndNothingBefore) {
  const String text = u"BATCH START;\nINSERT INTO T VALUES (1);\nINSERT INTO T VALUES (2);\nINSERT INTO T VALUES (3);\n"
                      u"BATCH EXECUTE;\nINSERT INTO T VALUES (4);";
  TBatchScript recording(nullptr);
  recording.SetConnection(&Connection);
  TRecordingBatchProcessor::Batches.clear();
  recording.GetSQL()->SetText(text);
  recording.Execute();
  EXPECT_EQ(TRecordingBatchProcessor::Batches,
            (std::vector<std::vector<String>>{
                {u"INSERT INTO T VALUES (1)", u"INSERT INTO T VALUES (2)", u"INSERT INTO T VALUES (3)"}}));
  // Only the statement after the batch reached the server here.
  EXPECT_EQ(Column(Connection, *Connection.GetDefaultTransaction(), u"SELECT ID FROM T").size(), 1u);
  Connection.GetDefaultTransaction()->Rollback();

  // The Firebird client has no batch call: BATCH EXECUTE fails, and no statement of the batch ran.
  EXPECT_TRUE(MessageOf([&] { Run(text); }).starts_with(u"GDS function is not linked"));
  EXPECT_FALSE(Script.GetProcessor()->GetInBatch());
  EXPECT_EQ(Column(Connection, *Connection.GetDefaultTransaction(), u"SELECT ID FROM T").size(), 0u);
}

TEST_P(MorScriptTest, EachPassOverATextStartsWithTheScriptsDelimiterAndNoOpenBatch) {
  // Run statement by statement, as a dump is restored: the next text is split at ";" again.
  auto runByStatements = [&](const String& text) {
    Script.GetSQL()->SetText(text);
    while (Script.ExecuteNext()) {
    }
  };
  runByStatements(u"SET TERM ^ ;\nINSERT INTO T VALUES (1)^");
  runByStatements(u"INSERT INTO T VALUES (2);\nINSERT INTO T VALUES (3);");
  EXPECT_EQ(Column(Connection, *Connection.GetDefaultTransaction(), u"SELECT ID FROM T ORDER BY ID").size(), 3u);
  Connection.GetDefaultTransaction()->Rollback();
  // A batch the last run left open takes nothing of the next run.
  Run(u"BATCH START; INSERT INTO T VALUES (1);");
  Run(u"INSERT INTO T VALUES (2); COMMIT;");
  EXPECT_EQ(Committed(), std::vector<Integer>{2});
}

INSTANTIATE_TEST_SUITE_P(Modes, MorScriptTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
