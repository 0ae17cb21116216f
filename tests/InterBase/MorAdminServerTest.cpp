// The services components against the Firebird server: server facts, database properties,
// backup and restore (logical and nbackup), validation, sweep, statistics, the log, users
// through the services manager and through SQL, and trace sessions. Each test works on its own
// scratch database and keeps its files in a folder of its own, removed afterwards; users and
// trace sessions it makes are removed whatever happens.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>

#include "ClientSession.h"
#include "ExceptionMessage.h"
#include "FbScratchDatabase.h"
#include "FormText.h"
#include "GDSConnectionSetup.h"
#include "MorAdmin.h"
#include "MorProps.h"
#include "PlFinally.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbDatabaseTest;
using fenwa::test::FbMode;

// The two ways the tests address the services manager. SetUpService turns TcpPort into "localhost"
// with both IP versions allowed, and Inet4 into the configured host with IPv4 only; the tests mix
// them so that both forms run against the server.
enum class TManagerName { TcpPort, Inet4 };

class MorAdminServerTest : public FbDatabaseTest {
protected:
  void SetUp() override {
    FbDatabaseTest::SetUp();
    // GoogleTest's skip and fatal failure only return from the base SetUp, so control still
    // arrives here. Folder then stays empty, which TearDown takes as nothing to remove.
    if (IsSkipped() || HasFatalFailure()) return;
    // The process id separates test processes running in parallel, the counter the tests within
    // one process: the second test of process 4711 gets svc-4711-2.
    static std::atomic<unsigned> counter{0};
    Folder = std::filesystem::path(scratch().settings().scratchDir) /
             ("svc-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(Folder);
    // The server writes backups and restored databases here.
    chmod(Folder.c_str(), 0777);
  }
  void TearDown() override {
    // The error_code overload reports a failed removal instead of throwing, so the base TearDown
    // is reached in any case.
    std::error_code ignored;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ignored);
    FbDatabaseTest::TearDown();
  }

  // The login of the test's server; the services manager as host/port or as an inet4 URL.
  void SetUpService(TCustomMorService& service, TManagerName name = TManagerName::TcpPort) {
    // Call this on a detached service, since a user name cannot be changed while attached. A
    // second call puts the right login back, which the failure test uses after its wrong password.
    const auto& settings = scratch().settings();
    service.SetLoginPrompt(false);
    service.SetServer(name == TManagerName::TcpPort ? String(u"localhost") : String(settings.host));
    service.SetPort(String(settings.port));
    service.SetIPVersion(name == TManagerName::TcpPort ? ivIPBoth : ivIPv4);
    service.SetUsername(String(settings.user));
    service.SetPassword(String(settings.password));
  }
  String DatabasePath() { return String(scratch().path()); }
  String File(const char* name) const { return String((Folder / name).string()); }

  // An engine connection to a database of the server (the scratch one by default).
  std::unique_ptr<TGDSConnection> Connect(const String& path = String()) {
    auto connection = std::make_unique<TGDSConnection>();
    SetUpConnection(*connection, scratch());
    // The path replaces the one SetUpConnection has set, so this must come after it; the login
    // stays that of the scratch database. The caller owns the connection, and the tests put it in
    // a block of its own to have it closed before the next service action.
    if (!path.IsEmpty()) connection->SetProp(piDatabase, path);
    connection->Connect(String());
    return connection;
  }
  void Execute(TGDSConnection* connection, const String& sql) {
    // One transaction per statement: Firebird lets a new table be filled only after the
    // transaction that created it has committed, so CreateRows could not run its statements in a
    // single one.
    TGDSTransaction transaction;
    transaction.AddConnection(connection);
    InTransaction(&transaction, [&] { transaction.ExecuteImmediate(sql); });
    transaction.RemoveConnection(connection);
  }
  std::vector<std::vector<Variant>> Select(TGDSConnection* connection, const String& sql) {
    TGDSTransaction transaction;
    transaction.AddConnection(connection);
    // Declared outside the transaction's lambda, so the fetched values outlive the transaction
    // that read them.
    std::vector<std::vector<Variant>> rows;
    InTransaction(&transaction, [&] { rows = SelectRows(connection, &transaction, sql, {}); });
    transaction.RemoveConnection(connection);
    return rows;
  }
  std::vector<String> Rows(TGDSConnection* connection) {
    std::vector<String> rows;
    // The fixed order makes two results comparable whatever the physical order of the records,
    // which a restore may change. The first row comes out as "1|one".
    for (const auto& row : Select(connection, u"SELECT ID, NAME FROM T ORDER BY ID"))
      rows.push_back(VarToStr(row[0]) + u"|" + VarToStr(row[1]));
    return rows;
  }
  void CreateRows() {
    auto connection = Connect();
    Execute(connection.get(), u"CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20))");
    // The statistics test looks for this index by its name.
    Execute(connection.get(), u"CREATE INDEX T_NAME ON T (NAME)");
    Execute(connection.get(), u"INSERT INTO T VALUES (1, 'one')");
    Execute(connection.get(), u"INSERT INTO T VALUES (2, 'zwei')");
    Execute(connection.get(), u"INSERT INTO T VALUES (3, 'трое')");
  }
  // Drops a database the test restored.
  void Drop(const String& path) {
    // The server has to give up the file itself, so the database is dropped through an attachment.
    // Firebird refuses the drop while others are attached, so close every other connection to that
    // path first.
    auto connection = Connect(path);
    connection->DropDatabase();
  }
  // Every line of a started action's output.
  static std::vector<String> ReadAll(TMorControlAndQueryService& service) {
    std::vector<String> lines;
    // Also used just to wait for an action to finish, with the result ignored. The guard ends the
    // loop after 100000 reads if the end is never reported; empty reads count towards it but are
    // not returned.
    for (int guard = 0; guard < 100000 && !service.GetEof(); ++guard) {
      const String line = service.GetNextLine();
      if (!line.IsEmpty()) lines.push_back(line);
    }
    return lines;
  }
  static bool AnyContains(const std::vector<String>& lines, const char16_t* text) {
    // Pos counts from 1 and gives 0 for no match, so a line that starts with the text gives 1 and
    // is found.
    for (const String& line : lines)
      if (Pos(text, line) > 0) return true;
    return false;
  }

  std::filesystem::path Folder;
};

// ---- Server facts and database properties ----

TEST_P(MorAdminServerTest, ServerVersionConfigurationAndDatabases) {
  for (TManagerName name : {TManagerName::TcpPort, TManagerName::Inet4}) {
    SCOPED_TRACE(name == TManagerName::TcpPort ? "localhost/3050:service_mgr" : "inet4://");
    TMorServerProperties properties(nullptr);
    SetUpService(properties, name);
    properties.SetOptions({poVersion, poConfigParameters, poDatabase, poDBAlias});
    // Held open during Fetch, so the counts of attachments and databases are at least 1. Parallel
    // tests may add their own, hence the comparisons by "at least".
    auto attachment = Connect();
    properties.Attach();
    properties.Fetch();
    // The dot closes the number: with version 5 the text sought is "V5.", which "V50" would not
    // satisfy.
    EXPECT_NE(Pos(String(u"V") + IntToStr(fenwa::test::fbVersion()) + u".", properties.GetVersionInfo()->GetServerVersion()), 0)
        << properties.GetVersionInfo()->GetServerVersion().ToUtf8();
    EXPECT_FALSE(properties.GetVersionInfo()->GetServerImplementation().IsEmpty());
    EXPECT_GT(properties.GetVersionInfo()->GetServiceVersion(), 0);
    EXPECT_FALSE(properties.GetConfigParams()->GetBaseLocation().IsEmpty());
    EXPECT_FALSE(properties.GetConfigParams()->GetSecurityDatabaseLocation().IsEmpty());
    EXPECT_GE(properties.GetDatabaseInfo()->GetNoOfAttachments(), 1);
    EXPECT_GE(properties.GetDatabaseInfo()->GetNoOfDatabases(), 1);
    EXPECT_EQ(properties.GetAliasCount(), 0) << "Firebird has no alias service: the alias read is skipped";
    EXPECT_FALSE(properties.IsServiceRunning()) << "no action was started";
    properties.Detach();
    EXPECT_FALSE(properties.GetActive());
  }
}

TEST_P(MorAdminServerTest, DatabaseProperties) {
  TMorConfigService config(nullptr);
  SetUpService(config, TManagerName::Inet4);
  config.SetDatabase(DatabasePath());
  config.SetActive(true);
  // With the service active, a setter carries out its change on the server by itself; no
  // ServiceStart follows. The results are then read back through a new engine connection,
  // independently of the service.
  config.SetSweepInterval(12345);
  config.SetPageBuffers(300);
  config.SetDBSqlDialect(1);
  config.SetAsyncMode(true);
  {
    auto connection = Connect();
    TGDSDatabaseInfo* info = connection->GetDatabaseInfo();
    EXPECT_EQ(info->GetSweepInterval(), 12345);
    EXPECT_EQ(info->GetNumBuffers(), 300);
    EXPECT_EQ(info->GetDBSQLDialect(), 1);
    // Asynchronous mode is the same setting seen from the other side: forced writes off.
    EXPECT_EQ(info->GetForcedWrites(), 0);
  }
  config.SetDBSqlDialect(3);
  config.SetReadOnly(true);
  {
    auto connection = Connect();
    EXPECT_TRUE(connection->GetDatabaseInfo()->GetReadOnly());
    EXPECT_THROW(Execute(connection.get(), u"CREATE TABLE R (I INTEGER)"), EMorError);
  }
  config.SetReadOnly(false);

  // Full shutdown keeps out even the owner and SYSDBA. The service can still bring the database
  // back, because it is attached to the services manager and not to the database.
  config.ShutdownDatabase(smForced, 0, soFull);
  EXPECT_THROW(Connect(), EMorError) << "the database is shut down";
  config.BringDatabaseOnline(soNormal);
  {
    auto connection = Connect();
    EXPECT_FALSE(connection->GetDatabaseInfo()->GetReadOnly());
    EXPECT_EQ(connection->GetDatabaseInfo()->GetDBSQLDialect(), 3);
    // Succeeds only if the database is both writable and online again; the same statement failed
    // above while it was read-only.
    Execute(connection.get(), u"CREATE TABLE R (I INTEGER)");
  }
  // InterBase's SQL settings are refused on Firebird before anything runs.
  EXPECT_EQ(MessageOf([&] { config.SweepDatabase(); }), String(u"This function is not supported in Firebird."));
  config.SetActive(false);
}

TEST_P(MorAdminServerTest, AnActiveServiceReadFromAFormAttachesWhenLoaded) {
  const auto& settings = scratch().settings();
  // The password comes through a parameter line: form files never store the Password property.
  const std::string form = "object Root: TComponent\n  object Log: TMorLogService\n    Active = True\n"
                           "    Server = '" + settings.host + "'\n    Port = '" + settings.port + "'\n"
                           "    LoginPrompt = False\n    Username = '" + settings.user + "'\n"
                           "    Params.Strings = (\n      'password=" + settings.password + "')\n  end\nend\n";
  // The form text names the class, and the reader can create the component only if that name is
  // registered.
  RegisterClass(TMorLogService::ClassInfo());
  auto unregister = Finally([] { UnRegisterClass(TMorLogService::ClassInfo()); });
  // Declared after the unregistering guard and so destroyed before it: the loaded component is
  // gone by the time its class is unregistered, also when the ASSERT below returns early.
  TComponent root(nullptr);
  root.SetName(u"Root");
  // Active stands before the server and the login in the form, so attaching at that line would
  // have nothing to log in with. The component has to wait until all its properties are read.
  LoadForm(form, &root);
  auto* log = dynamic_cast<TMorLogService*>(root.FindComponent(u"Log"));
  ASSERT_NE(log, nullptr);
  EXPECT_TRUE(log->GetActive());
  EXPECT_FALSE(log->GetClientLibrary().IsEmpty()) << "attached: the loaded library's file";
}

// ---- Backup and restore ----

TEST_P(MorAdminServerTest, BackupAndRestoreKeepTheRows) {
  CreateRows();
  std::vector<String> original;
  {
    auto connection = Connect();
    original = Rows(connection.get());
  }
  // Without rows the later comparisons would hold for an empty restore too, so the test stops
  // here.
  ASSERT_EQ(original.size(), 3u);

  TMorBackupService backup(nullptr);
  SetUpService(backup);
  backup.SetDatabase(DatabasePath());
  backup.GetBackupFile()->Add(File("t.fbk"));
  backup.SetVerbose(true);
  std::vector<String> progress;
  struct Sink {
    std::vector<String>* lines;
    void Add(TObject*, const String& text) { lines->push_back(text); }
  } sink{&progress};
  backup.SetOnProgress(TServiceProgressEvent::Bind(&sink, &Sink::Add));
  backup.Attach();
  backup.ServiceStart();
  const std::vector<String> lines = ReadAll(backup);
  backup.Detach();
  EXPECT_TRUE(AnyContains(lines, u"writing data for table T")) << lines.size();
  // ReadAll leaves out empty lines, so equality also means that the event is not raised for an
  // empty one.
  EXPECT_EQ(progress, lines) << "every verbose line is reported as it is read";
  ASSERT_TRUE(std::filesystem::exists(Folder / "t.fbk"));

  TMorRestoreService restore(nullptr);
  SetUpService(restore, TManagerName::Inet4);
  restore.GetBackupFile()->Add(File("t.fbk"));
  restore.GetDatabase()->Add(File("r.fdb"));
  restore.SetVerbose(true);
  restore.Attach();
  restore.ServiceStart();
  EXPECT_TRUE(AnyContains(ReadAll(restore), u"restoring data for table T"));
  {
    auto connection = Connect(File("r.fdb"));
    EXPECT_EQ(Rows(connection.get()), original);
    // Emptying the table makes the later replacement visible: the three rows can only come back
    // from the backup file.
    Execute(connection.get(), u"DELETE FROM T");
  }
  // A second restore onto the same file needs the replace option.
  restore.SetVerbose(false);
  // The refusal may come from the start or only while the output is read, so both are inside the
  // expected throw.
  EXPECT_THROW(
      {
        restore.ServiceStart();
        ReadAll(restore);
      },
      EMorError);
  EXPECT_FALSE(restore.GetActive()) << "a failed query forgets the service";
  // The failure has detached the service, so it needs a new attachment before the next start.
  restore.Attach();
  restore.SetOptions({roReplace});
  restore.ServiceStart();
  ReadAll(restore);
  restore.Detach();
  {
    auto connection = Connect(File("r.fdb"));
    EXPECT_EQ(Rows(connection.get()), original) << "replaced by the backup again";
  }
  Drop(File("r.fdb"));
}

TEST_P(MorAdminServerTest, NBackupLevelsZeroAndOne) {
  CreateRows();
  TMorBackupService backup(nullptr);
  SetUpService(backup);
  backup.SetDatabase(DatabasePath());
  backup.SetUseNBackup(true);
  backup.Attach();
  // SetText replaces the whole list, so each run names one file; Add would leave the level 0 file
  // in the list for the level 1 run.
  backup.GetBackupFile()->SetText(File("t.nbk0"));
  backup.ServiceStart();
  ReadAll(backup);
  {
    auto connection = Connect();
    // This row exists only in the level 1 file. Three rows from level 0 and this one make the 4
    // expected after the restore; with level 0 alone there would be 3.
    Execute(connection.get(), u"INSERT INTO T VALUES (4, 'vier')");
  }
  backup.SetNBackupLevel(1);
  backup.GetBackupFile()->SetText(File("t.nbk1"));
  backup.ServiceStart();
  ReadAll(backup);
  backup.Detach();
  EXPECT_TRUE(std::filesystem::exists(Folder / "t.nbk0"));
  EXPECT_TRUE(std::filesystem::exists(Folder / "t.nbk1"));
  // Level 1 holds only the pages changed since level 0, so its file must be the smaller one.
  EXPECT_GT(std::filesystem::file_size(Folder / "t.nbk0"), std::filesystem::file_size(Folder / "t.nbk1"));

  TMorRestoreService restore(nullptr);
  SetUpService(restore);
  restore.SetUseNBackup(true);
  // One file per line, in the order of the levels: the increment can be applied only on top of the
  // level 0 copy.
  restore.GetBackupFile()->SetText(File("t.nbk0") + u"\n" + File("t.nbk1"));
  restore.GetDatabase()->Add(File("n.fdb"));
  restore.Attach();
  restore.ServiceStart();
  ReadAll(restore);
  restore.Detach();
  {
    auto connection = Connect(File("n.fdb"));
    EXPECT_EQ(Rows(connection.get()).size(), 4u);
  }
  Drop(File("n.fdb"));
}

// ---- Validation, sweep, statistics and log ----

TEST_P(MorAdminServerTest, ValidationSweepStatisticsAndLog) {
  CreateRows();
  TMorValidationService validation(nullptr);
  SetUpService(validation);
  validation.SetDatabase(DatabasePath());
  validation.SetOptions({voValidateDB, voValidateFull});
  validation.Attach();
  validation.ServiceStart();
  ReadAll(validation);
  EXPECT_TRUE(validation.GetEof());
  // Runs on the same attachment, which is free again because the validation's output was read to
  // its end.
  validation.SweepDatabase();
  validation.FetchLimboTransactionInfo();
  EXPECT_EQ(validation.GetLimboTransactionInfoCount(), 0);
  validation.Detach();

  TMorStatisticalService stats(nullptr);
  SetUpService(stats, TManagerName::Inet4);
  stats.SetDatabase(DatabasePath());
  stats.SetOptions({soHeaderPages});
  stats.Attach();
  stats.ServiceStart();
  EXPECT_TRUE(AnyContains(ReadAll(stats), u"Database header page information"));
  // The server gives header pages alone, data and index pages together.
  stats.SetOptions({soDataPages, soIndexPages});
  stats.ServiceStart();
  // Kept in a variable because reading uses the output up, and two texts are sought in it.
  const std::vector<String> lines = ReadAll(stats);
  EXPECT_TRUE(AnyContains(lines, u"Data pages:"));
  EXPECT_TRUE(AnyContains(lines, u"Index T_NAME"));
  {
    auto connection = Connect();
    // A second table gives the name filter something to leave out: U must appear below and T must
    // not.
    Execute(connection.get(), u"CREATE TABLE U (ID INTEGER)");
  }
  // Statistics of the named tables only.
  stats.SetOptions({soDataPages, soStatTables});
  stats.SetTableNames(u"U");
  stats.ServiceStart();
  const std::vector<String> named = ReadAll(stats);
  stats.Detach();
  // The table's heading has its name followed by a parenthesis. Including it keeps other text with
  // these letters, such as T_NAME, from matching.
  EXPECT_TRUE(AnyContains(named, u"U ("));
  EXPECT_FALSE(AnyContains(named, u"T ("));

  TMorLogService log(nullptr);
  SetUpService(log);
  log.Attach();
  log.ServiceStart();
  String text;
  for (int guard = 0; guard < 100000 && !log.GetEof(); ++guard) text += log.GetNextChunk();
  log.Detach();
  EXPECT_FALSE(text.IsEmpty()) << "the server has written its log since it started";
}

// ---- Errors ----

TEST_P(MorAdminServerTest, FailuresEndWithAnErrorOrTheAbort) {
  TMorLogService log(nullptr);
  SetUpService(log);
  log.SetPassword(u"wrong-" + String(scratch().settings().password));
  // The service still holds the wrong password afterwards, so the next Attach, with the handler
  // set, fails for the same reason.
  const EMorError error = MorErrorOf([&] { log.Attach(); });
  EXPECT_EQ(error.GetMessage().find(log.GetPassword()), String::npos) << "no password in the message";
  EXPECT_FALSE(log.GetActive());
  EXPECT_NE(log.GetLastError(), 0);

  struct Handler {
    int calls = 0;
    void OnError(Exception*, bool& fail) {
      ++calls;
      fail = false;
    }
  } handler;
  log.SetOnError(TNxErrorProc::Bind(&handler, &Handler::OnError));
  EXPECT_THROW(log.Attach(), EAbort) << "a handler that takes the error over does not make it a success";
  EXPECT_EQ(handler.calls, 1);
  EXPECT_FALSE(log.GetActive());

  SetUpService(log);
  log.Attach();
  EXPECT_EQ(MessageOf([&] { log.SetUsername(u"OTHER"); }), String(u"Cann't perform operation - service is attached"));
  EXPECT_EQ(log.GetUsername(), String(scratch().settings().user));
  log.Detach();

  // A start the server refuses leaves the service detached.
  TMorConfigService config(nullptr);
  SetUpService(config);
  config.SetDatabase(File("missing.fdb"));
  // Attaching succeeds although the database file does not exist, since only the services manager
  // is contacted. The missing file shows up when an action needs it.
  config.Attach();
  EXPECT_THROW(config.SetSweepInterval(1), EMorError);
  EXPECT_FALSE(config.GetActive());
}

// ---- Users ----

// A user name of this process and test, dropped at the end of the scope whatever happened.
class TScratchUser {
public:
  // Keeps a reference to the login, so the service must outlive this object: declare the service
  // first, as the tests do. Its server and login are read only at the end of the scope and must
  // still be valid then.
  explicit TScratchUser(MorAdminServerTest* test, TCustomMorService& login) : FLogin(login) {
    static std::atomic<unsigned> counter{0};
    // Process 4711 gets FENWA_U4711_1 for its first user, so parallel runs on one server do not
    // collide.
    FName = u"FENWA_U" + IntToStr(Integer(getpid())) + u"_" + IntToStr(Integer(++counter));
    (void)test;
  }
  ~TScratchUser() {
    // The destructor may run while a failed test unwinds, where an exception leaving it would end
    // the process. It uses a service of its own because the test's one may be detached or in the
    // middle of an action.
    try {
      TMorSecurityService cleanup(nullptr);
      cleanup.SetLoginPrompt(false);
      cleanup.SetServer(FLogin.GetServer());
      cleanup.SetPort(FLogin.GetPort());
      cleanup.SetUsername(FLogin.GetUsername());
      cleanup.SetPassword(FLogin.GetPassword());
      cleanup.Attach();
      cleanup.GetUserInfo()->SetUserName(FName);
      cleanup.DeleteUser();
    } catch (...) {
      // Already dropped by the test.
    }
  }
  const String& Name() const { return FName; }

private:
  TCustomMorService& FLogin;
  String FName;
};

const TMorUserInfo* FindUser(const TMorSecurityService& security, const String& name) {
  // The comparison ignores case. The result points into the service's own list, which the next
  // DisplayUsers or DisplayUser fills anew, so do not keep it across such a call.
  for (Integer i = 0; i < security.GetUserInfosCount(); ++i)
    if (SameText(security.GetUserInfos(i)->GetUserName(), name)) return security.GetUserInfos(i);
  return nullptr;
}

TEST_P(MorAdminServerTest, UsersThroughTheServicesManager) {
  TMorSecurityService security(nullptr);
  SetUpService(security);
  TScratchUser user(this, security);
  security.Attach();
  security.GetUserInfo()->SetUserName(user.Name());
  // The umlaut checks that a password outside ASCII is stored in the same form in which the login
  // below sends it.
  security.GetUserInfo()->SetPassword(u"Pw-1ü");
  security.GetUserInfo()->SetFirstName(u"Jürgen");
  security.GetUserInfo()->SetLastName(u"Admin");
  security.AddUser();

  security.DisplayUsers();
  const TMorUserInfo* listed = FindUser(security, user.Name());
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->GetFirstName(), String(u"Jürgen"));
  EXPECT_NE(FindUser(security, String(scratch().settings().user)), nullptr);

  security.GetUserInfo()->SetUserName(user.Name());
  security.GetUserInfo()->SetMiddleName(u"M");
  security.ModifyUser();
  security.DisplayUser(user.Name());
  ASSERT_EQ(security.GetUserInfosCount(), 1);
  EXPECT_EQ(security.GetUserInfos(0)->GetMiddleName(), String(u"M"));
  EXPECT_EQ(security.GetUserInfos(0)->GetFirstName(), String(u"Jürgen")) << "only what was set is changed";

  {
    // The new password logs in.
    TMorLogService login(nullptr);
    SetUpService(login);
    login.SetUsername(user.Name());
    login.SetPassword(u"Pw-1ü");
    // The call is the check: a refused login throws and fails the test.
    login.Attach();
  }

  security.GetUserInfo()->SetUserName(user.Name());
  security.DeleteUser();
  security.DisplayUsers();
  EXPECT_EQ(FindUser(security, user.Name()), nullptr);
}

TEST_P(MorAdminServerTest, UsersThroughSQL) {
  TMorSecurityService security(nullptr);
  SetUpService(security);
  TScratchUser user(this, security);
  // With a user database set, the user is managed by SQL statements in that database, so this
  // service is never attached to the services manager.
  security.SetUserDatabase(DatabasePath());
  security.GetUserInfo()->SetUserName(user.Name());
  // The apostrophes here and in O'Hara check the quoting: in an SQL literal each must be doubled,
  // as in 'O''Hara', or the statement breaks.
  security.GetUserInfo()->SetPassword(u"it's-a-secret");
  security.GetUserInfo()->SetFirstName(u"O'Hara");
  security.AddUser();
  security.GetUserInfo()->SetLastName(u"Last");
  security.ModifyUser();

  auto connection = Connect();
  const auto rows = Select(connection.get(), u"SELECT TRIM(SEC$FIRST_NAME), TRIM(SEC$LAST_NAME) FROM SEC$USERS "
                                             u"WHERE SEC$USER_NAME = '" + user.Name() + u"'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(VarToStr(rows[0][0]), String(u"O'Hara"));
  EXPECT_EQ(VarToStr(rows[0][1]), String(u"Last"));
  {
    // Displayed through the services manager as well.
    TMorSecurityService display(nullptr);
    SetUpService(display);
    display.Attach();
    display.DisplayUser(user.Name());
    ASSERT_EQ(display.GetUserInfosCount(), 1);
    EXPECT_EQ(display.GetUserInfos(0)->GetLastName(), String(u"Last"));
  }
  security.DeleteUser();
  // Select starts a new transaction, so it sees the deletion although this connection was opened
  // before it.
  EXPECT_TRUE(Select(connection.get(), u"SELECT 1 FROM SEC$USERS WHERE SEC$USER_NAME = '" + user.Name() + u"'").empty());
}

// ---- Trace ----

TEST_P(MorAdminServerTest, TraceSessions) {
  TMorTraceService trace(nullptr);
  SetUpService(trace);
  trace.SetSessionName(u"fenwa trace");
  // Limits the session to the scratch database and to connection events, which keeps out the
  // statements of other tests.
  trace.GetConfig()->SetText(u"database = " + DatabasePath() +
                             u"\n{\n  enabled = true\n  log_connections = true\n}\n");
  // Reads of the session's output come back at least once a second.
  trace.SetTimeout(1);
  trace.Attach();
  trace.StartTrace();
  // The first line names the session.
  String started;
  // An empty line means that a read timed out with nothing to report. At one second each, the 30
  // tries wait about half a minute for the session to start.
  for (int tries = 0; tries < 30 && started.IsEmpty(); ++tries) started = trace.GetNextLine();
  ASSERT_NE(Pos(u"Trace session ID", started), 0) << started.ToUtf8();
  Integer id = 0;
  {
    String digits;
    // The session number is the only number in the line, so its digits are simply joined: "Trace
    // session ID 12 started" gives 12.
    for (Char c : started)
      if (c >= u'0' && c <= u'9') digits += c;
    id = StrToInt(digits);
  }
  // The first service is occupied by the running session's output, so the session is controlled
  // through a second attachment.
  TMorTraceService control(nullptr);
  SetUpService(control);
  control.Attach();
  // Declared after control and so run before control is destroyed. It attaches again if a failed
  // action has detached the service; otherwise a failing test would leave its session running on
  // the server.
  auto stopTrace = Finally([&] {
    try {
      if (!control.GetActive()) control.Attach();
      control.StopTrace(id);
      ReadAll(control);
    } catch (...) {
      // Stopped by the test.
    }
  });

  control.ListTraceSessions();
  // Each action's output is read to the end before the next one starts on this attachment.
  const std::vector<String> sessions = ReadAll(control);
  EXPECT_TRUE(AnyContains(sessions, u"fenwa trace"));
  control.SuspendTrace(id);
  EXPECT_TRUE(AnyContains(ReadAll(control), u"paused"));
  control.ResumeTrace(id);
  EXPECT_TRUE(AnyContains(ReadAll(control), u"resumed"));
  {
    // Something to trace: an attachment to the traced database.
    auto connection = Connect();
  }
  // Every attachment to the server, the parallel tests' included, adds lines of its own (the
  // security database's attachment does not match the configured name): read by time, not by
  // a count of lines.
  bool traced = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // A read with nothing to report returns after about a second, so the deadline is checked
  // regularly even when the session is silent.
  while (!traced && !trace.GetEof() && std::chrono::steady_clock::now() < deadline)
    traced = Pos(u"ATTACH_DATABASE", trace.GetNextLine()) > 0;
  EXPECT_TRUE(traced) << "the session reports the attachment";
  control.StopTrace(id);
  EXPECT_TRUE(AnyContains(ReadAll(control), u"stopped"));
  // The session's own output ends once it is stopped.
  ReadAll(trace);
  // ReadAll may also stop at its guard, so the end is checked separately.
  EXPECT_TRUE(trace.GetEof());
  trace.Detach();
}

INSTANTIATE_TEST_SUITE_P(Modes, MorAdminServerTest, ::testing::Values(FbMode::Remote), fenwa::test::fbModeName);

}  // namespace
