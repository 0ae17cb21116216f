// The edition's SQL monitor: its caption, type names and value texts, the class-level instance,
// and, on the server, the texts and events of query, SQL, stored procedure, transaction, pool
// and service use as the handler and the test receiver get them; with no receiver listening the
// statements run unhindered. The external client's sender is a thread: these tests run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "MonitorReceiver.h"
#include "MorAccessSetup.h"
#include "MorAdmin.h"
#include "MorConnectionPool.h"
#include "MorSQLMonitor.h"
#include "MorScript.h"
#include "NetPeers.h"
#include "PellamClient.h"

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using fenwa::test::MonitorReceiver;

namespace {

// Runs database operations under an SQL monitor and checks what it reports, both to its handler
// and to a receiver on a local port. TRecorder is bound as the handler and keeps texts and flags
// in the order of the calls; since the monitor holds a plain pointer to it, it must be declared
// first and outlive the monitor. The fixture prepares a table and a procedure, and UseEverything
// performs one operation of each kind. A monitor has to exist before the work it is to report, and
// it has to be gone before the receiver's last message can be expected.
struct TRecorder {
  std::vector<String> texts;
  std::vector<TKyTraceFlag> flags;
  void Record(TObject*, const String& text, TKyTraceFlag flag) {
    texts.push_back(text);
    flags.push_back(flag);
  }
  bool Has(const String& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
  bool HasPrefix(const String& prefix) const {
    return std::any_of(texts.begin(), texts.end(), [&](const String& t) { return t.rfind(prefix, 0) == 0; });
  }
  std::string Dump() const {
    std::string all;
    for (const String& t : texts) all += t.ToUtf8() + "\n";
    return all;
  }
};

// The cast holds only for a collection built with TMorParam as its item class. The collection owns
// the parameter, so the caller must not delete it.
TMorParam* AddParam(TKyParams& params, const String& name, TFieldType type) {
  auto* param = static_cast<TMorParam*>(params.Add());
  param->SetName(name);
  param->SetParamType(ptInput);
  param->SetDataType(type);
  return param;
}

}  // namespace

TEST(MorSQLMonitor, CaptionTypeNamesAndValueTexts) {
  EXPECT_EQ(TMorSQLMonitor::GetCaption(), u"FENWA");
  // Several codes share a name, 1 and 24 both being VARCHAR, so a name cannot be turned back into
  // a code. A code without a name gives an empty text.
  struct Case {
    Integer code;
    const char16_t* name;
  } cases[] = {{0, u"Unknown"},   {1, u"VARCHAR"},  {2, u""},         {3, u"INTEGER"},      {5, u"BOOLEAN"},
               {6, u"FLOAT"},     {8, u"NUMERIC"},  {9, u"DATE"},     {10, u"TIME"},        {11, u"TIMESTAMP"},
               {23, u"CHAR"},     {24, u"VARCHAR"}, {25, u"INTEGER"}, {26, u"ARRAY"},       {27, u"ARRAY"},
               {36, u"TIMESTAMP"}, {37, u"NUMERIC"}, {38, u"CHAR"},    {39, u""},            {110, u"ARRAY"},
               {114, u"MORTIMETZ"}, {115, u"MORTIMESTAMPTZ"}, {200, u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TMorSQLMonitor::GetDataType(c.code), String(c.name));
  }
  TKyParams params(nullptr, TClassRef<TCollectionItem>::Of<TMorParam>());
  TMorParam* text = AddParam(params, u"S", ftString);
  text->SetAsString(u"abcde");
  TMorParam* number = AddParam(params, u"I", ftInteger);
  number->SetAsInteger(7);
  TMorParam* small = AddParam(params, u"W", ftSmallint);
  small->SetAsSmallInt(1);
  TMorParam* zoned = AddParam(params, u"Z", ftMorTimeStampTZ);
  // The meta record leads the base class's GetParam to the edition's type names and value texts.
  const TKySQLMonitorMeta* meta = TKySQLMonitorMeta::Of<TMorSQLMonitor>();
  TMsgSQLParam record;
  // The text is built from name, type, length, direction and value. The five characters of abcde
  // give VARCHAR[5], and an integer shows no length. The smallint type has an empty name in the
  // table above, so its brackets hold the direction alone: :W(IN)=1.
  EXPECT_EQ(TCustomKySQLMonitor::GetParam(meta, text, record), u":S(VARCHAR[5],IN)='abcde'");
  EXPECT_EQ(TCustomKySQLMonitor::GetParam(meta, number, record), u":I(INTEGER,IN)=7");
  EXPECT_EQ(TCustomKySQLMonitor::GetParam(meta, small, record), u":W(IN)=1");
  // A time-zone parameter whose value object holds nothing: an empty value, not <NULL>.
  EXPECT_EQ(TMorSQLMonitor::GetParamDataType(zoned), u"MorTimeStampTZ");
  EXPECT_EQ(TMorSQLMonitor::GetParamValue(zoned), zoned->GetIsNull() ? u"<NULL>" : u"");
}

TEST(MorSQLMonitor, TheFirstMonitorAloneReportsAndNoneTakesOver) {
  TRecorder first, second;
  // The first monitor is on the heap so that it can be deleted while the second still exists.
  auto* one = new TMorSQLMonitor(nullptr);
  // Without options the handler is the only outlet, and no sender is involved.
  one->SetOptions({});
  one->SetOnSQL(TOnSQLEvent::Bind(&first, &TRecorder::Record));
  TMorSQLMonitor two(nullptr);
  two.SetOptions({});
  two.SetOnSQL(TOnSQLEvent::Bind(&second, &TRecorder::Record));
  const TKySQLMonitorClass* hooks = TMorSQLMonitor::Hooks();
  TMorConnection connection(nullptr);
  // Connections and transactions lead to the same hooks object, so whichever of them reports, the
  // text reaches the same monitor.
  EXPECT_EQ(connection.SQLMonitorClass(), hooks);
  EXPECT_EQ(TMorTransaction(nullptr).SQLMonitorClass(), hooks);
  hooks->CustomMessage(&connection, u"hello");
  EXPECT_EQ(first.texts, std::vector<String>{u"hello"});
  EXPECT_TRUE(second.texts.empty());
  delete one;
  // The second monitor still lives, yet it does not count as the reporting one, so the next
  // message reaches nobody.
  EXPECT_FALSE(hooks->HasMonitor());
  hooks->CustomMessage(&connection, u"again");
  EXPECT_TRUE(second.texts.empty());
}

// Creates the database objects before a monitor exists and then disconnects, so that their
// statements stay out of the records and each test sees a connect of its own.
class MorSQLMonitorServerTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    Run(u"CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), DATA BLOB SUB_TYPE 0)");
    Run(u"INSERT INTO ITEMS (ID, NAME) VALUES (1, 'one')");
    // OLD_NAME gives the monitor an output parameter to show. The procedure has no SUSPEND and is
    // run by EXECUTE PROCEDURE.
    Run(u"CREATE PROCEDURE RENAME_ITEM (ID INTEGER, NAME VARCHAR(40)) RETURNS (OLD_NAME VARCHAR(40)) AS "
        u"BEGIN SELECT NAME FROM ITEMS WHERE ID = :ID INTO :OLD_NAME; UPDATE ITEMS SET NAME = :NAME WHERE ID = :ID; END");
    Connection.Disconnect();
  }

  // Query, SQL with NULL, BLOB and batch parameters, stored procedure, an explicit transaction,
  // a pooled connection and a service: what an application does with the monitor attached.
  void UseEverything() {
    Connection.Connect();
    TMorQuery query(nullptr);
    // The receiver test finds the events of this query and of Sql1 by these names.
    query.SetName(u"Query1");
    query.SetConnection(&Connection);
    query.GetSQL()->SetText(u"SELECT ID, NAME FROM ITEMS WHERE ID = :ID");
    query.ParamByName(u"ID")->SetAsInteger(1);
    query.Open();
    query.Close();

    TMorSQL sql(nullptr);
    sql.SetName(u"Sql1");
    sql.SetConnection(&Connection);
    sql.GetSQL()->SetText(u"INSERT INTO ITEMS (ID, NAME, DATA) VALUES (:ID, :NAME, :DATA)");
    sql.ParamByName(u"ID")->SetAsInteger(2);
    // The type is set by hand because a null value has none to offer. The monitor then shows
    // VARCHAR[0] with <NULL>.
    sql.ParamByName(u"NAME")->SetDataType(ftString);
    sql.ParamByName(u"NAME")->Clear();
    sql.ParamByName(u"DATA")->SetAsBlob(TBytes{1, 2, 3});
    sql.Execute();

    TMorQuery batch(nullptr);
    batch.SetConnection(&Connection);
    batch.GetSQL()->SetText(u"INSERT INTO ITEMS (ID, NAME) VALUES (:ID, :NAME)");
    TKyParam* id = batch.ParamByName(u"ID");
    TKyParam* name = batch.ParamByName(u"NAME");
    id->SetDataType(ftInteger);
    name->SetDataType(ftString);
    // The value count makes the parameter an array, and both counts must match the three rows
    // passed to Execute.
    id->SetValueCount(3);
    name->SetValueCount(3);
    for (Integer i = 0; i < 3; ++i) {
      // The keys 10 to 12 keep clear of 1 and 2, which are already in the table.
      id->GetParamValue(i)->SetAsInteger(10 + i);
      name->GetParamValue(i)->SetAsString(u"N");
    }
    batch.Execute(3, 0);

    TMorStoredProc proc(nullptr);
    proc.SetConnection(&Connection);
    proc.SetStoredProcName(u"RENAME_ITEM");
    // Preparing fills the parameter list from the procedure's description; ParamByName finds ID
    // and NAME only after that.
    proc.Prepare();
    proc.ParamByName(u"ID")->SetAsInteger(1);
    proc.ParamByName(u"NAME")->SetAsString(u"uno");
    proc.ExecProc();

    TMorTransaction transaction(nullptr);
    transaction.SetName(u"Tr1");
    transaction.SetDefaultConnection(&Connection);
    transaction.StartTransaction();
    transaction.Commit();
    Connection.Disconnect();

    TMorConnection pooled(nullptr);
    SetUpConnection(pooled, scratch());
    pooled.SetPooling(true);
    pooled.Connect();
    pooled.Disconnect();
    MorConnectionPoolManagerClass().Clear();  // the scratch database must be free to drop

    // The service is reached by host and port, which only the remote mode has.
    if (scratch().mode() == FbMode::Remote) {
      TMorServerProperties properties(nullptr);
      properties.SetLoginPrompt(false);
      properties.SetServer(String(scratch().settings().host));
      properties.SetPort(String(scratch().settings().port));
      properties.SetUsername(String(scratch().settings().user));
      properties.SetPassword(String(scratch().settings().password));
      properties.SetOptions({poVersion});
      properties.Attach();
      properties.Fetch();
      properties.Detach();
    }
  }
};

TEST_P(MorSQLMonitorServerTest, TextsPerOperationAndTheSameEventsAtTheReceiver) {
  MonitorReceiver receiver;
  TRecorder recorder;
  {
    // The inner scope destroys the monitor before the messages are read, because the finished
    // notice is sent when it shuts down.
    TMorSQLMonitor monitor(nullptr);
    monitor.SetOptions({moPellam});
    monitor.GetPellamOptions()->Port = receiver.port();
    monitor.GetPellamOptions()->ReconnectTimeout = 0;
    // The pool text expected below depends on this flag, which is added to the default ones.
    monitor.SetTraceFlags(TKyTraceFlags(DefaultTraceFlags()).Include(tfPool));
    monitor.SetOnSQL(TOnSQLEvent::Bind(&recorder, &TRecorder::Record));
    monitor.SetActive(true);
    UseEverything();
  }
  const String user = String(scratch().settings().user);
  const String server = Connection.GetServer();
  SCOPED_TRACE(recorder.Dump());
  EXPECT_TRUE(recorder.Has(u"Connect: " + user + u"@" + server));
  EXPECT_TRUE(recorder.Has(u"Disconnect: " + user + u"@" + server));
  // The statement comes first and each parameter follows on its own line. In a plain statement the
  // brackets hold the type without a direction.
  EXPECT_TRUE(recorder.Has(u"SELECT ID, NAME FROM ITEMS WHERE ID = :ID\r\n:ID(INTEGER)=1"));
  // The three bytes show as their length only, and the blob has no type name, which leaves its
  // brackets empty.
  EXPECT_TRUE(recorder.Has(u"INSERT INTO ITEMS (ID, NAME, DATA) VALUES (:ID, :NAME, :DATA)\r\n"
                           u":ID(INTEGER)=2 \r\n:NAME(VARCHAR[0])=<NULL> \r\n:DATA()=<BLOB:3>"));
  // For a batch the monitor gives the number of values, not the values themselves, and no string
  // length.
  EXPECT_TRUE(recorder.Has(u"INSERT INTO ITEMS (ID, NAME) VALUES (:ID, :NAME)\r\n"
                           u":ID(INTEGER)=<ARRAY[3]> \r\n:NAME(VARCHAR)=<ARRAY[3]>"));
  // A procedure's parameters carry their directions.
  EXPECT_TRUE(recorder.Has(u"EXECUTE PROCEDURE RENAME_ITEM(:ID, :NAME)\r\n:ID(INTEGER,IN)=1 \r\n"
                           u":NAME(VARCHAR[3],IN)='uno' \r\n:OLD_NAME(VARCHAR[0],OUT)=<NULL>"));
  // Has compares the whole text, so nothing may follow the colon here; for the commit only the
  // beginning is checked.
  EXPECT_TRUE(recorder.Has(u"Start: "));
  EXPECT_TRUE(recorder.HasPrefix(u"Commit: "));
  EXPECT_TRUE(recorder.Has(u"Connection taken from pool. Pool has 1 connection(s)"));
  if (scratch().mode() == FbMode::Remote) {
    EXPECT_TRUE(recorder.Has(u"Service attach: " + user + u"@" + String(scratch().settings().host)));
    EXPECT_TRUE(recorder.Has(u"Service query"));
    EXPECT_TRUE(recorder.Has(u"Service detach: " + user + u"@" + String(scratch().settings().host)));
  }
  // Every handler call but the errors' has a start and an end at the receiver; the first
  // message is the start-up notice with the edition's caption, the last the finished notice.
  ASSERT_TRUE(receiver.waitFor(1));
  // The sender is a thread and may still be delivering, so the loop polls until the last message
  // is the finished notice. After ten seconds the assertion ends the test instead of letting it
  // hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<MonitorReceiver::Received> messages;
  for (;;) {
    messages = receiver.messages();
    if (!messages.empty() && messages.back().message->MessageType == mtEventMessage &&
        MonitorReceiver::as<TEventMessage>(messages.back()).EventType == 1)
      break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << messages.size();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(receiver.error(), "");
  EXPECT_EQ(MonitorReceiver::as<TStartupMessage>(messages.front()).Description, u"FENWA monitoring is started");
  EXPECT_EQ(MonitorReceiver::as<TEventMessage>(messages.back()).Description, u"FENWA monitoring is finished");
  // The map and the two pointers below refer to messages held by the vector, which must not be
  // changed from here on.
  std::map<Integer, const TEventStartMessage*> starts;
  Integer ends = 0;
  const TEventStartMessage* insert = nullptr;
  const TEventStartMessage* queryExecute = nullptr;
  for (const auto& r : messages) {
    if (r.message->MessageType == mtEventStartMessage) {
      const auto& start = MonitorReceiver::as<TEventStartMessage>(r);
      starts[start.EventID] = &start;
      if (start.EventType == 10 && start.SQL.rfind(u"INSERT INTO ITEMS (ID, NAME, DATA)", 0) == 0) insert = &start;
      if (start.EventType == 10 && start.ObjectName == u"Query1") queryExecute = &start;
    } else if (r.message->MessageType == mtEventEndMessage) {
      const auto& end = MonitorReceiver::as<TEventEndMessage>(r);
      // The messages are walked in order of arrival, so this also requires each start to come
      // before its end.
      EXPECT_TRUE(starts.count(end.EventID)) << end.EventID;
      ++ends;
    }
  }
  // Together with the check in the loop, equal numbers show that no operation was left without its
  // end.
  EXPECT_EQ(static_cast<std::size_t>(ends), starts.size());
  ASSERT_NE(insert, nullptr);
  EXPECT_EQ(insert->ObjectName, u"Sql1");
  EXPECT_EQ(insert->ObjectTypeName, u"TMorSQL");
  // The two kinds of command are told apart by this number: 3 for a TMorSQL, 4 for the query
  // checked below.
  EXPECT_EQ(insert->ObjectType, 3);
  EXPECT_EQ(insert->ParentType, 2) << "the edition's parent of a command is its transaction";
  ASSERT_EQ(insert->Params.size(), 3u);
  EXPECT_EQ(insert->Params[1].Value, u"<NULL>");
  EXPECT_EQ(insert->Params[2].Value, u"<BLOB:3>");
  EXPECT_EQ(insert->Params[0].DataType, u"INTEGER");
  EXPECT_EQ(insert->Params[0].ParamType, u"");
  ASSERT_NE(queryExecute, nullptr);
  EXPECT_EQ(queryExecute->ObjectType, 4);
  EXPECT_EQ(queryExecute->ParentType, 2);
}

TEST_P(MorSQLMonitorServerTest, WithNoReceiverStatementsRunUnhindered) {
  TRecorder recorder;
  TMorSQLMonitor monitor(nullptr);
  monitor.SetOptions({moPellam});
  monitor.GetPellamOptions()->Port = fenwa::test::FreeLoopbackPort();  // nobody listens there
  monitor.SetOnSQL(TOnSQLEvent::Bind(&recorder, &TRecorder::Record));
  monitor.SetActive(true);
  Connection.Connect();
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(u"SELECT NAME FROM ITEMS WHERE ID = :ID");
  // Prepared once and then opened 200 times, so the reports follow quickly on one another while
  // the sender finds no peer.
  query.Prepare();
  for (Integer i = 0; i < 200; ++i) {
    query.ParamByName(u"ID")->SetAsInteger(1);
    query.Open();
    EXPECT_EQ(query.FieldByName(u"NAME")->GetAsString(), u"one");
    query.Close();
  }
  // The connect, the prepare and other steps may be reported too, hence a lower bound and not an
  // exact number.
  EXPECT_GE(recorder.texts.size(), 200u);
  // Stopping must also return while nobody listens on the port.
  monitor.SetActive(false);
}

TEST_P(MorSQLMonitorServerTest, PasswordsInUserStatementsAreMasked) {
  TRecorder recorder;
  TMorSQLMonitor monitor(nullptr);
  monitor.SetOptions({});
  monitor.SetOnSQL(TOnSQLEvent::Bind(&recorder, &TRecorder::Record));
  monitor.SetActive(true);
  Connection.Connect();
  TMorSQL sql(nullptr);
  sql.SetConnection(&Connection);
  // The statement fails on the server (no such user may be made by it here); what matters is the
  // text the monitor reports before it runs.
  sql.GetSQL()->SetText(u"ALTER USER NOBODY_FENWA PASSWORD 'TopSecret1'");
  try {
    sql.Execute();
  } catch (const Exception&) {
  }
  // A script's CONNECT carries the password too.
  const auto& settings = scratch().settings();
  TMorScript script(nullptr);
  // The script's CONNECT acts on this connection, which is why it has to be connected again
  // afterwards.
  script.SetConnection(&Connection);
  script.GetSQL()->SetText(String("CONNECT '" + scratch().connectionString() + "' USER '" + settings.user +
                                  "' PASSWORD '" + settings.password + "';\nSELECT 1 FROM RDB$DATABASE;"));
  script.Execute();
  EXPECT_TRUE(Connection.GetConnected());
  // All the texts are searched, not only the expected ones. The server's password is looked for in
  // its quoted form after PASSWORD, since the bare word could equal something harmless, such as
  // the user name.
  for (const String& text : recorder.texts) {
    EXPECT_EQ(text.find(u"TopSecret1"), String::npos) << text.ToUtf8();
    EXPECT_EQ(text.find(u"PASSWORD '" + String(settings.password) + u"'"), String::npos) << text.ToUtf8();
  }
  // The mask has a fixed width: the ten characters of TopSecret1 become five stars, so the length
  // is not shown either.
  EXPECT_TRUE(recorder.Has(u"ALTER USER NOBODY_FENWA PASSWORD '*****'")) << recorder.Dump();
}

TEST_P(MorSQLMonitorServerTest, ACachedArrayParameterShowsItsItemTypeAndBounds) {
  Connection.Connect();
  RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE GRID (ID INTEGER, A INTEGER [1:3, 0:4])");
  TMorTransaction* transaction = Connection.GetDefaultTransaction();
  transaction->StartTransaction();
  auto* array = new TMorArray(Connection.GetGDSConnection(), transaction->GetGDSTransaction(), u"GRID", u"A");
  // The test's own reference is released on every way out of the scope. Being declared before the
  // command, this runs after the command is destroyed.
  auto release = Finally([array] { array->Release(); });
  // Reads the item type and bounds of GRID.A from the server; the text checked below is made of
  // them.
  array->GetArrayInfo();
  array->SetCached(true);
  // The indices must lie within the declared bounds, here 2 in 1..3 and 3 in 0..4.
  array->SetItemAsInteger({2, 3}, 7);
  TMorSQL insert(nullptr);
  insert.SetConnection(&Connection);
  insert.GetSQL()->SetText(u"INSERT INTO GRID (ID, A) VALUES (1, :A)");
  insert.ParamByName(u"A")->SetAsArray(array);
  // The insert is never executed; the texts come straight from the parameter, with the bounds in
  // place of the items.
  EXPECT_EQ(TMorSQLMonitor::GetParamValue(insert.ParamByName(u"A")), u"<ARRAY: INTEGER[1..3, 0..4]>");
  EXPECT_EQ(TMorSQLMonitor::GetParamDataType(insert.ParamByName(u"A")), u"ARRAY");
  transaction->Rollback();
}

INSTANTIATE_TEST_SUITE_P(Modes, MorSQLMonitorServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);
