// A connection lost in the middle of a dataset's own work, against the real engine over TCP and
// embedded: a second attachment ends the dataset's attachment (MON$ATTACHMENTS) while a query is
// partly fetched, being refreshed, or holding changes not yet written. The operation raises the
// connection's error; the dataset stays one the application can look at and close, and nothing
// it could not write is thrown away. A second attachment judges what reached the table.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "CuttingProxy.h"
#include "ExceptionMessage.h"
#include "IsqlScript.h"
#include "MorAccessSetup.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

constexpr Integer ManyRows = 100000;

class MorLostConnectionTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    Run(u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
    SetUpConnection(Other, scratch());
    Other.Connect();
  }
  void TearDown() override {
    Other.Disconnect();
    MorAccessTest::TearDown();
  }
  void FillMany() {
    Run(u"EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= " + String(std::to_string(ManyRows)) +
        u") DO BEGIN INSERT INTO T VALUES (:I, 'row ' || :I); I = I + 1; END END");
  }
  // The rows "ID:NAME;" as the other attachment sees them, in key order.
  String Rows() {
    String text;
    for (const Variant& row : Column(Other, *Other.GetDefaultTransaction(),
                                     u"SELECT ID || ':' || COALESCE(NAME, '') FROM T ORDER BY ID"))
      text += row.AsString() + u";";
    return text;
  }
  void EndOwnAttachment() { EndAttachment(AttachmentId()); }

  TMorConnection Other{nullptr};
};

// Lost while the query has fetched only part of its rows: the next fetch raises the lost
// connection, and the dataset can still be read where it is, moved within what it holds and
// closed.
TEST_P(MorLostConnectionTest, AFetchThatLosesTheConnectionRaisesAndTouchesNothingFreed) {
  FillMany();
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(u"SELECT ID, NAME FROM T ORDER BY ID");
  query.Open();
  for (Integer i = 1; i < 1000; ++i) query.Next();
  ASSERT_EQ(query.FieldByName(u"ID")->GetAsInteger(), 1000);
  EndOwnAttachment();
  bool raised = false;
  try {
    for (Integer i = 0; i < ManyRows && !query.GetEof(); ++i) query.Next();
  } catch (const EKyError& e) {
    raised = true;
    EXPECT_TRUE(e.IsFatalError()) << e.GetMessage().ToUtf8();
  }
  EXPECT_TRUE(raised) << "the lost connection reaches the caller";
  if (query.GetActive()) {
    query.First();
    EXPECT_EQ(query.FieldByName(u"ID")->GetAsInteger(), 1);
  }
  query.Close();
  EXPECT_FALSE(query.GetActive());
}

// Refresh of a dataset whose connection is gone: the refresh raises, and the dataset is left
// whole.
TEST_P(MorLostConnectionTest, ARefreshThatLosesTheConnectionRaisesAndTouchesNothingFreed) {
  Run(u"INSERT INTO T VALUES (1, 'one')");
  Run(u"INSERT INTO T VALUES (2, 'two')");
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(u"SELECT ID, NAME FROM T ORDER BY ID");
  query.Open();
  query.Next();
  EndOwnAttachment();
  EXPECT_THROW(query.Refresh(), EKyError);
  if (query.GetActive()) query.First();
  query.Close();
  EXPECT_FALSE(query.GetActive());
}

// How the application answers a lost connection: no failover, or failover with each of the
// answers of OnConnectionLost.
struct TLostAnswer {
  const char* Name;
  bool Failover;
  TRetryMode Mode;
};
constexpr TLostAnswer LostAnswers[] = {{"no failover", false, rmRaise},
                                       {"failover, raise", true, rmRaise},
                                       {"failover, reconnect", true, rmReconnect},
                                       {"failover, reconnect and repeat", true, rmReconnectExecute}};

struct TLostAnswerHandler {
  TRetryMode Mode = rmRaise;
  void Lost(TObject*, TComponent*, TConnLostCause, TRetryMode& mode) { mode = Mode; }
};

class MorLostWorkTest : public MorLostConnectionTest {
protected:
  void Answer(const TLostAnswer& answer) {
    Handler.Mode = answer.Mode;
    Connection.GetOptions()->SetLocalFailover(answer.Failover);
    Connection.SetOnConnectionLost(
        answer.Failover ? TConnectionLostEvent::Bind(&Handler, &TLostAnswerHandler::Lost) : TConnectionLostEvent{});
  }
  void Reset() {
    if (!Connection.GetConnected()) Connection.Connect();
    Run(u"DELETE FROM T");
  }
  void Open(TMorQuery& query, bool cached) {
    query.SetConnection(&Connection);
    query.SetCachedUpdates(cached);
    query.GetSQL()->SetText(u"SELECT ID, NAME FROM T ORDER BY ID");
    query.Open();
  }
  static void Add(TDataSet& dataSet, Integer id, const char16_t* name) {
    dataSet.Append();
    dataSet.FieldByName(u"ID")->SetAsInteger(id);
    dataSet.FieldByName(u"NAME")->SetAsString(name);
  }
  // Runs `write`, which meets the lost connection unless failover carried it over; true when it
  // raised.
  static bool Raised(const std::function<void()>& write) {
    try {
      write();
    } catch (const Exception&) {
      return true;
    }
    return false;
  }
  TLostAnswerHandler Handler;
};

// Cached changes that an apply could not write stay in the dataset, and a later apply after a
// reconnect writes each of them once.
TEST_P(MorLostWorkTest, CachedUpdatesThatCouldNotBeAppliedAreKept) {
  for (const TLostAnswer& answer : LostAnswers) {
    SCOPED_TRACE(answer.Name);
    Reset();
    Run(u"INSERT INTO T VALUES (1, 'one')");
    Answer(answer);
    TMorQuery query(nullptr);
    Open(query, true);
    query.Edit();
    query.FieldByName(u"NAME")->SetAsString(u"uno");
    query.Post();
    Add(query, 2, u"two");
    query.Post();
    EndOwnAttachment();
    const bool raised = Raised([&] { query.ApplyUpdates(); });
    ASSERT_TRUE(query.GetActive());
    if (raised) {
      EXPECT_TRUE(query.GetUpdatesPending()) << "the changes were not written";
      EXPECT_EQ(Rows(), u"1:one;");
      if (!Connection.GetConnected()) Connection.Connect();
      query.ApplyUpdates();
    }
    EXPECT_FALSE(query.GetUpdatesPending());
    EXPECT_EQ(Rows(), u"1:uno;2:two;") << "each change reached the table once";
    query.Close();
  }
}

// A row being inserted or edited when the post meets the lost connection stays in the dataset's
// insert or edit state; a post after a reconnect writes it once.
TEST_P(MorLostWorkTest, ARowThatCouldNotBePostedStaysBeingEdited) {
  for (const TLostAnswer& answer : LostAnswers) {
    for (bool insert : {true, false}) {
      SCOPED_TRACE(std::string(answer.Name) + (insert ? ", insert" : ", edit"));
      Reset();
      Run(u"INSERT INTO T VALUES (1, 'one')");
      Answer(answer);
      TMorQuery query(nullptr);
      Open(query, false);
      if (insert) {
        Add(query, 2, u"two");
      } else {
        query.Edit();
        query.FieldByName(u"NAME")->SetAsString(u"uno");
      }
      EndOwnAttachment();
      const bool raised = Raised([&] { query.Post(); });
      ASSERT_TRUE(query.GetActive());
      if (raised) {
        EXPECT_EQ(query.GetState(), insert ? dsInsert : dsEdit);
        EXPECT_EQ(query.FieldByName(u"NAME")->GetAsString(), insert ? u"two" : u"uno");
        EXPECT_EQ(Rows(), u"1:one;");
        if (!Connection.GetConnected()) Connection.Connect();
        query.Post();
      }
      EXPECT_EQ(query.GetState(), dsBrowse);
      EXPECT_EQ(Rows(), insert ? u"1:one;2:two;" : u"1:uno;") << "the row reached the table once";
      query.Close();
    }
  }
}

// An apply of several datasets that fails on a later one rolls back what it wrote: every
// dataset whose changes did not reach the database still has them pending, and a second apply
// writes them once. The later dataset fails on a refused row, or all of them on a lost connection.
TEST_P(MorLostWorkTest, AFailedApplyOfSeveralDataSetsLeavesEveryChangePending) {
  Run(u"CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
  for (bool lostConnection : {false, true}) {
    SCOPED_TRACE(lostConnection ? "lost connection" : "refused row");
    Reset();
    Run(u"DELETE FROM U");
    Run(u"INSERT INTO T VALUES (1, 'one')");
    Run(u"INSERT INTO U VALUES (1, 'first')");
    TMorQuery first(nullptr);
    Open(first, true);
    first.Edit();
    first.FieldByName(u"NAME")->SetAsString(u"uno");
    first.Post();
    TMorQuery second(nullptr);
    second.SetConnection(&Connection);
    second.SetCachedUpdates(true);
    second.GetSQL()->SetText(u"SELECT ID, NAME FROM U ORDER BY ID");
    second.Open();
    Add(second, lostConnection ? 2 : 1, u"second");
    second.Post();
    if (lostConnection) EndOwnAttachment();
    EXPECT_THROW(Connection.ApplyUpdates({&first, &second}), EKyError);
    EXPECT_EQ(Rows(), u"1:one;");
    ASSERT_TRUE(first.GetActive());
    ASSERT_TRUE(second.GetActive());
    EXPECT_TRUE(first.GetUpdatesPending());
    EXPECT_TRUE(second.GetUpdatesPending());
    EXPECT_EQ(first.FieldByName(u"NAME")->GetAsString(), u"uno");
    if (!lostConnection) {
      second.Edit();
      second.FieldByName(u"ID")->SetAsInteger(2);
      second.Post();
    }
    if (!Connection.GetConnected()) Connection.Connect();
    Connection.ApplyUpdates({&first, &second});
    EXPECT_FALSE(first.GetUpdatesPending());
    EXPECT_FALSE(second.GetUpdatesPending());
    EXPECT_EQ(Rows(), u"1:uno;");
    String other;
    for (const Variant& row : Column(Other, *Other.GetDefaultTransaction(), u"SELECT ID || ':' || NAME FROM U ORDER BY ID"))
      other += row.AsString() + u";";
    EXPECT_EQ(other, u"1:first;2:second;");
  }
}

// A cached insert that the server refused (a duplicate key) stays the current row: it can be
// edited and the apply tried again, which writes it once.
TEST_P(MorLostWorkTest, ARefusedCachedInsertCanBeEditedAndAppliedAgain) {
  Run(u"INSERT INTO T VALUES (1, 'one')");
  TMorQuery query(nullptr);
  Open(query, true);
  Add(query, 1, u"two");
  query.Post();
  EXPECT_THROW(query.ApplyUpdates(), EKyError);
  EXPECT_TRUE(query.GetUpdatesPending());
  query.Edit();
  query.FieldByName(u"ID")->SetAsInteger(2);
  query.Post();
  query.ApplyUpdates();
  EXPECT_FALSE(query.GetUpdatesPending());
  EXPECT_EQ(Rows(), u"1:one;2:two;");
}

// A detail with cached updates keeps what was changed under one master row: following the
// master to another row is refused while the detail holds changes not applied (a detail that
// filters locally keeps every row and follows). After the apply the detail follows again, and
// each change reached the table once.
TEST_P(MorLostWorkTest, ADetailKeepsItsCachedChangesWhenTheMasterMoves) {
  Run(u"CREATE TABLE D (ID INTEGER NOT NULL PRIMARY KEY, T_ID INTEGER, NAME VARCHAR(20))");
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "by link fields");
    Reset();
    Run(u"DELETE FROM D");
    Run(u"INSERT INTO T VALUES (1, 'one')");
    Run(u"INSERT INTO T VALUES (2, 'two')");
    Run(u"INSERT INTO D VALUES (10, 1, 'ten')");
    Run(u"INSERT INTO D VALUES (20, 2, 'twenty')");
    TMorQuery master(nullptr);
    Open(master, false);
    TDataSource source(nullptr);
    source.SetDataSet(&master);
    TMorQuery detail(nullptr);
    detail.SetConnection(&Connection);
    detail.SetCachedUpdates(true);
    detail.GetSQL()->SetText(u"SELECT ID, T_ID, NAME FROM D ORDER BY ID");
    detail.GetOptions()->SetLocalMasterDetail(local);
    detail.SetMasterSource(&source);
    detail.SetMasterFields(u"ID");
    detail.SetDetailFields(u"T_ID");
    detail.Open();
    detail.Edit();
    detail.FieldByName(u"NAME")->SetAsString(u"TEN");
    detail.Post();
    if (local) {
      master.Next();
      EXPECT_EQ(detail.FieldByName(u"ID")->GetAsInteger(), 20);
      master.Prior();
    } else {
      const String message = MessageOf([&] { master.Next(); });
      EXPECT_NE(message.find(u"changes that are not applied"), String::npos) << message.ToUtf8();
      EXPECT_EQ(detail.FieldByName(u"ID")->GetAsInteger(), 10) << "the detail stays where it was";
    }
    EXPECT_TRUE(detail.GetUpdatesPending());
    EXPECT_EQ(detail.FieldByName(u"NAME")->GetAsString(), u"TEN");
    detail.ApplyUpdates();
    EXPECT_FALSE(detail.GetUpdatesPending());
    master.First();
    EXPECT_EQ(detail.FieldByName(u"ID")->GetAsInteger(), 10);
    master.Next();
    EXPECT_EQ(detail.FieldByName(u"ID")->GetAsInteger(), 20) << "after the apply the detail follows";
    String rows;
    for (const Variant& row : Column(Other, *Other.GetDefaultTransaction(), u"SELECT ID || ':' || NAME FROM D ORDER BY ID"))
      rows += row.AsString() + u";";
    EXPECT_EQ(rows, u"10:TEN;20:twenty;");
    detail.Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MorLostWorkTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

// The provider's key detection on a closed query opens it for its field information and closes
// it again: the key names are those of the table, read before the close frees them.
TEST_P(MorLostConnectionTest, KeyDetectionOnAClosedQueryNamesTheKey) {
  const bool prevent = PreventPSKeyFields;
  PreventPSKeyFields = false;
  auto back = Finally([prevent] { PreventPSKeyFields = prevent; });
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(u"SELECT ID, NAME FROM T");
  auto* provider = dynamic_cast<IProviderSupport*>(&query);
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->PSGetKeyFields(), u"ID");
  EXPECT_FALSE(query.GetActive()) << "closed again";
}

INSTANTIATE_TEST_SUITE_P(Modes, MorLostConnectionTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);


// ---------------------------------------------------------------------------------------------
// Through a relay that breaks the TCP stream: the same operations meet a cut on their request,
// on the server's reply, a reply cut short, or a stall that ends in a cut. isql-fb, attached to
// the server directly, judges what reached the table.

struct TCutCase {
  const char* Name;
  fenwa::test::CuttingProxy::Cut Cut;
  std::size_t Bytes;
  int StallMs;
};
using CutKind = fenwa::test::CuttingProxy::Cut;
constexpr TCutCase CutCases[] = {{"cut on send", CutKind::OnSend, 0, 0},
                                 {"cut on reply", CutKind::OnReply, 0, 0},
                                 {"cut after 100 bytes", CutKind::AfterBytes, 100, 0},
                                 {"stall, then cut", CutKind::StallThenCut, 0, 500}};

class MorCutStreamTest : public MorLostWorkTest {
protected:
  void SetUp() override {
    MorLostWorkTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Proxy.emplace(scratch().settings().host, std::stoi(scratch().settings().port));
    Connection.Disconnect();
    Connection.SetPort(String(std::to_string(Proxy->port())));
    Connection.Connect();
  }
  void TearDown() override {
    Connection.Disconnect();
    MorLostWorkTest::TearDown();
    Proxy.reset();
  }
  void Cut(const TCutCase& c) { Proxy->arm(c.Cut, c.Bytes, c.StallMs); }
  // "ID:NAME;" of every row of `table` in key order, as isql-fb reads them.
  std::string IsqlRows(const std::string& table = "T") {
    std::string text;
    for (const auto& row : fenwa::test::IsqlQueryRows(scratch(), "SELECT ID, NAME FROM " + table + " ORDER BY ID;"))
      text += row.at("ID") + ":" + row.at("NAME") + ";";
    return text;
  }
  std::optional<fenwa::test::CuttingProxy> Proxy;
};

TEST_P(MorCutStreamTest, AFetchThatMeetsACutRaisesAndLeavesTheDataSetToClose) {
  FillMany();
  for (const TCutCase& c : CutCases) {
    SCOPED_TRACE(c.Name);
    if (!Connection.GetConnected()) Connection.Connect();
    TMorQuery query(nullptr);
    query.SetConnection(&Connection);
    query.GetSQL()->SetText(u"SELECT ID, NAME FROM T ORDER BY ID");
    query.Open();
    for (Integer i = 1; i < 1000; ++i) query.Next();
    Cut(c);
    bool raised = false;
    try {
      for (Integer i = 0; i < ManyRows && !query.GetEof(); ++i) query.Next();
    } catch (const EKyError& e) {
      raised = true;
      EXPECT_TRUE(e.IsFatalError()) << e.GetMessage().ToUtf8();
    }
    EXPECT_TRUE(raised);
    EXPECT_EQ(Proxy->cuts(), &c - CutCases + 1);
    if (query.GetActive()) {
      query.First();
      EXPECT_EQ(query.FieldByName(u"ID")->GetAsInteger(), 1);
    }
    query.Close();
  }
}

TEST_P(MorCutStreamTest, WorkThatMeetsACutIsKeptAndWrittenOnceAfterAReconnect) {
  Run(u"CREATE TABLE U (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
  for (const TCutCase& c : CutCases) {
    SCOPED_TRACE(c.Name);
    Reset();
    Run(u"DELETE FROM U");
    Run(u"INSERT INTO T VALUES (1, 'one')");
    // A cached apply.
    TMorQuery cached(nullptr);
    Open(cached, true);
    cached.Edit();
    cached.FieldByName(u"NAME")->SetAsString(u"uno");
    cached.Post();
    Add(cached, 2, u"two");
    cached.Post();
    Cut(c);
    EXPECT_THROW(cached.ApplyUpdates(), EKyError);
    ASSERT_TRUE(cached.GetActive());
    EXPECT_TRUE(cached.GetUpdatesPending());
    EXPECT_EQ(IsqlRows(), "1:one;");
    Connection.Connect();
    cached.ApplyUpdates();
    EXPECT_EQ(IsqlRows(), "1:uno;2:two;");
    cached.Close();

    // A plain post.
    TMorQuery plain(nullptr);
    Open(plain, false);
    Add(plain, 3, u"three");
    Cut(c);
    EXPECT_THROW(plain.Post(), EKyError);
    ASSERT_TRUE(plain.GetActive());
    EXPECT_EQ(plain.GetState(), dsInsert);
    Connection.Connect();
    plain.Post();
    EXPECT_EQ(IsqlRows(), "1:uno;2:two;3:three;");
    plain.Close();

    // An apply of two datasets.
    TMorQuery first(nullptr);
    Open(first, true);
    first.Edit();
    first.FieldByName(u"NAME")->SetAsString(u"ONE");
    first.Post();
    TMorQuery second(nullptr);
    second.SetConnection(&Connection);
    second.SetCachedUpdates(true);
    second.GetSQL()->SetText(u"SELECT ID, NAME FROM U ORDER BY ID");
    second.Open();
    Add(second, 1, u"u");
    second.Post();
    Cut(c);
    EXPECT_THROW(Connection.ApplyUpdates({&first, &second}), EKyError);
    EXPECT_TRUE(first.GetUpdatesPending());
    EXPECT_TRUE(second.GetUpdatesPending());
    Connection.Connect();
    Connection.ApplyUpdates({&first, &second});
    EXPECT_EQ(IsqlRows(), "1:ONE;2:two;3:three;");
    EXPECT_EQ(IsqlRows("U"), "1:u;");
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MorCutStreamTest, ::testing::Values(FbMode::Remote), fbModeName);

}  // namespace
