// The metadata dataset over the scripted engine: its settings, the reader it makes, the
// counted connection use of an opening, failover, and the connection going away.
#include <gtest/gtest.h>

#include <algorithm>

#include "KyAccessFixture.h"
#include "KyMetaData.h"
#include "ScriptedMetaData.h"

namespace {

// A reader whose tables kind is two rows of TABLE_NAME and TABLE_TYPE, and whose roles kind is
// the scripted record set of a query; a request may first raise EFailOver a number of times.
class TFixtureMetaData : public TScriptedMetaData {
  PL_CLASS(TFixtureMetaData, TScriptedMetaData)
public:
  // Held in a static because the connection hands out a class and the dataset makes the reader
  // from it: a test has no reader object to configure before opening. SetUp puts the count back to
  // 0, since it outlives each test.
  static Integer& FailOvers() {
    static Integer n = 0;
    return n;
  }
  // Fills the reader's memory store by hand: the fields are created before the store opens, and
  // one record buffer is allocated and reused for both rows. SetToBegin comes last, so that
  // reading starts at DEPT.
  TData* GetTables(TStrings*) override {
    FailOverIfAsked();
    CreateTablesFields();
    FMemData->Open();
    FMemDataHelper->AllocBuffer();
    for (const char16_t* name : {u"DEPT", u"EMP"}) {
      FMemDataHelper->InitRecord();
      FMemDataHelper->SetFieldValue(3, String(name));
      FMemDataHelper->SetFieldValue(4, String(u"TABLE"));
      FMemDataHelper->AppendRecord();
    }
    FMemData->SetToBegin();
    return FMemData;
  }
  // Returns the reader's record set instead of the memory store. The tests on disconnecting rely
  // on this difference between the two kinds.
  TData* GetRoles(TStrings*) override {
    FailOverIfAsked();
    TNxRecordSet* recordSet = GetRecordSet();
    recordSet->SetSQL(u"SELECT ROLE_NAME FROM ROLES");
    recordSet->Open();
    return recordSet;
  }

private:
  // Each call uses up one count, so with FailOvers at 2 the first two attempts throw and the third
  // gets its rows. The log entry lets a test count the attempts that failed.
  void FailOverIfAsked() {
    if (FailOvers() <= 0) return;
    --FailOvers();
    CurrentServer()->Log.push_back(u"failover");
    throw EFailOver(clOpen);
  }
};

class TOtherMetaData : public TFixtureMetaData {
  PL_CLASS(TOtherMetaData, TFixtureMetaData)
};

class TMetaDataConnection : public TFixtureConnection {
  PL_CLASS(TMetaDataConnection, TFixtureConnection)
public:
  using TFixtureConnection::TFixtureConnection;
  // Flipping Other makes the same connection name a different reader class, which forces the
  // dataset to replace the reader it keeps.
  TNxMetaDataClass GetIMetaDataClass() override {
    return Other ? TNxMetaDataClass::Of<TOtherMetaData>() : TNxMetaDataClass::Of<TFixtureMetaData>();
  }
  bool Other = false;
};

// Opens the dataset as the form reader does after reading it: the settings made while reading
// close nothing.
class TLoadingMetaData : public TKyMetaData {
  PL_CLASS(TLoadingMetaData, TKyMetaData)
public:
  void BeginReading() { IncludeComponentState(csReading); }
  void EndReading() { ExcludeComponentState(csReading); }
};

class KyMetaData : public KyAccessTest {
protected:
  void SetUp() override {
    KyAccessTest::SetUp();
    TFixtureMetaData::FailOvers() = 0;
    // Answers the query that GetRoles runs; the two texts have to stay the same.
    Server.Answer(u"SELECT ROLE_NAME FROM ROLES", {{{u"ROLE_NAME", dtString, 20}}, {{u"ADMIN"}, {u"READER"}}});
  }
};

std::vector<String> FieldNames(TDataSet& ds) {
  std::vector<String> names;
  for (Integer i = 0; i < ds.GetFieldCount(); ++i) names.push_back(ds.GetFields()->GetFields(i)->GetFieldName());
  return names;
}

TEST_F(KyMetaData, OpensTheReadersResultAndClosesOnAKindChange) {
  TMetaDataConnection conn;
  TKyMetaData md;
  EXPECT_EQ(MessageOf([&] { md.Open(); }), u"Connection is not defined");
  md.SetConnection(&conn);
  md.SetMetaDataKind(u"Tables");
  md.Open();
  EXPECT_TRUE(md.GetActive());
  EXPECT_TRUE(conn.GetConnected()) << "connected implicitly";
  // The opening connects, counts a use of the connection and gives it back. A count left above 0
  // would keep the connection in use after the dataset is done with it.
  EXPECT_EQ(conn.GetConnectCount(), 0) << "the opening gave its use back";
  EXPECT_EQ(md.GetData(), md.GetIMetaData()->GetMemData());
  EXPECT_EQ(md.GetRecordCount(), 2);
  EXPECT_EQ(md.FieldByName(u"TABLE_NAME")->GetAsString(), u"DEPT");

  md.SetConnection(&conn);  // the same connection: stays open
  md.SetMetaDataKind(u"Tables");
  EXPECT_TRUE(md.GetActive());
  md.SetMetaDataKind(u"tables");  // another text, though the reader takes it for the same kind
  EXPECT_FALSE(md.GetActive());
  EXPECT_EQ(md.GetData(), nullptr) << "a closed dataset shows no store";

  md.SetMetaDataKind(u"Roles");
  md.Open();
  EXPECT_EQ(FieldNames(md), std::vector<String>{u"ROLE_NAME"}) << "the field definitions are built again";
  EXPECT_EQ(md.GetData(), md.GetIMetaData()->GetRecordSet());
  md.Last();
  EXPECT_EQ(md.FieldByName(u"ROLE_NAME")->GetAsString(), u"READER");
  // The dataset hears of a change inside the list itself; no setter is called.
  md.GetRestrictions()->Add(u"ROLE_NAME=READER");
  EXPECT_FALSE(md.GetActive()) << "a change of the restrictions closes";

  md.SetMetaDataKind(u"Users");
  EXPECT_EQ(MessageOf([&] { md.Open(); }), u"Unsupported metadata kind");
  EXPECT_FALSE(md.GetActive());
  // An opening that throws must also give back its use of the connection and take its entry off
  // the operations stack.
  EXPECT_EQ(conn.GetConnectCount(), 0);
  EXPECT_EQ(conn.GetOperationsStackLen(), 0);
}

TEST_F(KyMetaData, KindsRestrictionsAndTheReadersClass) {
  TMetaDataConnection conn;
  TKyMetaData md;
  md.SetConnection(&conn);
  TStringList list;
  md.GetMetaDataKinds(&list);
  EXPECT_EQ(list.GetCount(), 10);
  // The list still holds the ten kinds from the call before, so the exact text also shows that it
  // is replaced and not added to.
  md.GetRestrictions(&list, u"Tables");
  EXPECT_EQ(list.GetCommaText(), u"TABLE_CATALOG,TABLE_SCHEMA,TABLE_NAME,TABLE_TYPE");
  TNxMetaData* first = md.GetIMetaData();
  md.GetMetaDataKinds(&list);
  EXPECT_EQ(md.GetIMetaData(), first) << "kept while the connection names its class";
  conn.Other = true;
  md.GetMetaDataKinds(&list);
  // Tests the class and not the address, since a new reader could be placed where the old one was.
  EXPECT_TRUE(md.GetIMetaData()->Is<TOtherMetaData>());

  TKyMetaData alone;
  EXPECT_NE(MessageOf([&] { alone.GetMetaDataKinds(&list); }).find(u"KyMetaData"), String::npos)
      << "an assertion naming the unit";
}

TEST_F(KyMetaData, FailOverRepeatsTheOpeningABoundedNumberOfTimes) {
  // Three retries after the first attempt make four attempts in all. With 3 failovers the fourth
  // attempt opens the dataset; with 4 it fails as well and the error reaches the caller; with 100
  // the log still counts min(100, 4) = 4.
  const std::pair<Integer, const char16_t*> cases[] = {
      {1, nullptr},
      {MaxFailOverRetries, nullptr},
      {MaxFailOverRetries + 1, u"The operation failed after 3 reconnects"},
      {100, u"The operation failed after 3 reconnects"},
  };
  for (const auto& [failovers, message] : cases) {
    SCOPED_TRACE(failovers);
    TMetaDataConnection conn;
    conn.GetOptions()->SetLocalFailover(true);
    TKyMetaData md;
    md.SetConnection(&conn);
    md.SetMetaDataKind(u"Tables");
    // Set anew in each round, because a round that gives up leaves a remainder: 100 less 4
    // attempts leaves 96.
    TFixtureMetaData::FailOvers() = failovers;
    EXPECT_EQ(MessageOf([&] { md.Open(); }), message ? String(message) : String(u"no exception"));
    EXPECT_EQ(std::count(Server.Log.begin(), Server.Log.end(), String(u"failover")),
              std::min(failovers, MaxFailOverRetries + 1));
    EXPECT_EQ(md.GetActive(), message == nullptr);
    EXPECT_EQ(conn.GetConnectCount(), 0);
    EXPECT_EQ(conn.GetOperationsStackLen(), 0);
    // The log belongs to the fixture and would otherwise carry this round's failovers into the
    // next count.
    Server.Log.clear();
  }
}

TEST_F(KyMetaData, ADisconnectClosesUnlessDisconnectedModeKeepsARecordSet) {
  struct Case {
    const char* name;
    bool disconnectedMode;
    const char16_t* kind;
    bool staysOpen;
  };
  const Case cases[] = {
      {"normal mode, record set", false, u"Roles", false},
      {"normal mode, result store", false, u"Tables", false},
      {"disconnected mode, record set", true, u"Roles", true},
      {"disconnected mode, result store", true, u"Tables", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMetaDataConnection conn;
    TKyMetaData md;
    md.SetConnection(&conn);
    md.SetMetaDataKind(c.kind);
    conn.GetOptions()->SetDisconnectedMode(c.disconnectedMode);
    // Without this extra use the opening's own would be the last one, and in disconnected mode the
    // connection would close as soon as Open is done, as the final part of the test shows.
    conn.InternalConnect();  // a use of another component keeps the connection open
    md.Open();
    EXPECT_TRUE(conn.GetConnected());
    conn.Disconnect();
    EXPECT_EQ(md.GetActive(), c.staysOpen);
    if (c.staysOpen) {
      EXPECT_EQ(md.GetRecordCount(), 2) << "with its rows";
    }
  }

  // In disconnected mode the opening's own use closes the connection, and the dataset stays.
  TMetaDataConnection conn;
  conn.GetOptions()->SetDisconnectedMode(true);
  TKyMetaData md;
  md.SetConnection(&conn);
  md.SetMetaDataKind(u"Tables");
  md.Open();
  EXPECT_FALSE(conn.GetConnected());
  // The memory store survives here, unlike in the table above, where an explicit Disconnect closed
  // it.
  EXPECT_TRUE(md.GetActive());
  EXPECT_EQ(md.GetRecordCount(), 2);
}

TEST_F(KyMetaData, SettingsReadFromAFormCloseNothing) {
  TMetaDataConnection conn;
  TMetaDataConnection other;
  TLoadingMetaData md;
  md.SetConnection(&conn);
  md.SetMetaDataKind(u"Tables");
  md.Open();
  md.BeginReading();
  md.SetMetaDataKind(u"Roles");
  md.GetRestrictions()->Add(u"ROLE_NAME=A");
  // Even another connection leaves the dataset open while it is reading.
  md.SetConnection(&other);
  EXPECT_TRUE(md.GetActive());
  md.EndReading();
  md.Close();
  // The dataset has moved from conn to other and back. The counts show that each move takes the
  // registration along: one dataset on conn, none left on other.
  md.SetConnection(&conn);
  EXPECT_EQ(conn.GetDataSetCount(), 1);
  EXPECT_EQ(other.GetDataSetCount(), 0) << "unregistered from the connection it left";
}

TEST_F(KyMetaData, TransactionAndConnectionLinks) {
  // Allocated on the heap so that it can be deleted while the open dataset still refers to it.
  auto* conn = new TMetaDataConnection;
  TFixtureTransaction tr(nullptr);
  TKyMetaData md;
  md.SetConnection(conn);
  EXPECT_EQ(md.UsedTransaction(), conn->UsedTransaction());
  md.SetTransaction(&tr);
  EXPECT_TRUE(md.IsTransactionStored());
  EXPECT_EQ(md.UsedTransaction(), conn->UsedTransaction()) << "one transaction a connection: the property is ignored";
  md.SetMetaDataKind(u"Tables");
  md.Open();
  // The dataset has to close and drop its pointer during this call; reading the connection
  // afterwards would otherwise reach a deleted object.
  delete conn;
  EXPECT_EQ(md.GetConnection(), nullptr);
  EXPECT_FALSE(md.GetActive());
  EXPECT_EQ(md.UsedTransaction(), nullptr);
}

}  // namespace
