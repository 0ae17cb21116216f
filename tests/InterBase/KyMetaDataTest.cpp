// The metadata dataset on the server: the edition's connection component
// opens the kinds of a schema the test creates, closes on a kind change, and stays open in
// disconnected mode.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "GDSConnectionSetup.h"
#include "KyMetaData.h"
#include "MorAccessSetup.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// Creates a table and a role through the engine connection, then opens metadata datasets on a
// separate component connection, Conn, and checks their rows and the state of both. Conn is a
// second attachment, so it sees the schema only because the set-up commits it first. Each test
// starts with Conn configured but not connected, so opening a dataset can be seen to connect it.
class KyMetaDataTest : public GDSSessionTest {
protected:
  String Schema() const override { return u"CREATE TABLE EMP (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))"; }
  void SetUp() override {
    GDSSessionTest::SetUp();
    // A skip or fatal failure in the base set-up only returns from that function, so it is checked
    // again here before the transaction is used.
    if (IsSkipped() || HasFatalFailure()) return;
    Transaction.ExecuteImmediate(u"CREATE ROLE R_READER");
    Transaction.Commit();
    Transaction.StartTransaction();
    Conn = std::make_unique<TMorConnection>(nullptr);
    SetUpConnection(*Conn, scratch());
  }
  // Conn goes first, while the scratch database still exists; after a skipped set-up it is null
  // and reset() does nothing.
  void TearDown() override {
    Conn.reset();
    GDSSessionTest::TearDown();
  }

  // Collects the field from every row, dropping names that start with a system prefix:
  // rfind(prefix, 0) can match only at position 0, so RDB$ names go and R_READER stays. The walk
  // leaves the dataset at its end.
  std::vector<String> Values(TDataSet& ds, const char16_t* field) {
    std::vector<String> values;
    for (ds.First(); !ds.GetEof(); ds.Next()) {
      const String value = ds.FieldByName(field)->GetAsString();
      if (value.rfind(u"RDB$", 0) != 0 && value.rfind(u"MON$", 0) != 0 && value.rfind(u"SEC$", 0) != 0)
        values.push_back(value);
    }
    return values;
  }

  std::unique_ptr<TMorConnection> Conn;
};

TEST_P(KyMetaDataTest, OpensKindsAndClosesOnAKindChange) {
  TKyMetaData md;
  md.SetConnection(Conn.get());
  TStringList kinds;
  md.GetMetaDataKinds(&kinds);
  EXPECT_EQ(kinds.GetCount(), 12);
  EXPECT_GE(kinds.IndexOf(u"Generators"), 0);

  md.SetMetaDataKind(u"Tables");
  md.GetRestrictions()->Add(u"TABLE_TYPE=TABLE");
  md.Open();
  EXPECT_TRUE(Conn->GetConnected());
  EXPECT_EQ(Values(md, u"TABLE_NAME"), std::vector<String>{u"EMP"});
  EXPECT_EQ(md.FieldByName(u"TABLE_TYPE")->GetAsString(), u"TABLE");

  md.SetMetaDataKind(u"Columns");
  EXPECT_FALSE(md.GetActive());
  // SetText replaces the whole list, so the TABLE_TYPE restriction of the previous kind is gone.
  // The lower-case emp still has to find EMP.
  md.GetRestrictions()->SetText(u"TABLE_NAME=emp");
  md.Open();
  EXPECT_EQ(Values(md, u"COLUMN_NAME"), (std::vector<String>{u"ID", u"NAME"}));
  EXPECT_NE(md.FindField(u"NULLABLE"), nullptr) << "the new kind's layout";
  EXPECT_EQ(md.FindField(u"TABLE_TYPE"), nullptr);
  // Values() ran to the end, so this returns to the ID row, whose NOT NULL column gives 0.
  md.First();
  EXPECT_EQ(md.FieldByName(u"NULLABLE")->GetAsInteger(), 0);

  md.SetMetaDataKind(u"Users");
  // Setting an unsupported kind raises nothing; the error comes from Open().
  EXPECT_EQ(MessageOf([&] { md.Open(); }), u"Unsupported metadata kind");
  EXPECT_EQ(Conn->GetConnectCount(), 0) << "the failed opening gave its use back";
  EXPECT_FALSE(md.GetActive());
}

TEST_P(KyMetaDataTest, StaysOpenInDisconnectedMode) {
  Conn->GetOptions()->SetDisconnectedMode(true);
  TKyMetaData roles;
  roles.SetConnection(Conn.get());
  roles.SetMetaDataKind(u"Roles");
  roles.Open();
  EXPECT_FALSE(Conn->GetConnected()) << "the opening's use was the last";
  EXPECT_TRUE(roles.GetActive());
  // These rows are read while the connection is down, so they come from what the dataset already
  // holds.
  EXPECT_EQ(Values(roles, u"ROLE_NAME"), std::vector<String>{u"R_READER"});

  TKyMetaData tables;
  tables.SetConnection(Conn.get());
  tables.SetMetaDataKind(u"Tables");
  tables.GetRestrictions()->Add(u"SCOPE=LOCAL");
  tables.Open();
  EXPECT_FALSE(Conn->GetConnected());
  EXPECT_TRUE(roles.GetActive()) << "the connection going away again kept the record set's rows";
  EXPECT_EQ(Values(roles, u"ROLE_NAME"), std::vector<String>{u"R_READER"});
  EXPECT_TRUE(tables.GetActive());
  EXPECT_EQ(Values(tables, u"TABLE_NAME"), std::vector<String>{u"EMP"});
}

TEST_P(KyMetaDataTest, AnExplicitTransactionClosesItsMetaDataWhenItEnds) {
  TMorTransaction tr(nullptr);
  tr.SetDefaultConnection(Conn.get());
  // Declared after tr, so it is destroyed before the transaction it refers to.
  TKyMetaData md;
  md.SetConnection(Conn.get());
  md.SetTransaction(&tr);
  EXPECT_EQ(md.UsedTransaction(), &tr);
  md.SetMetaDataKind(u"Generators");
  Conn->Connect();
  tr.StartTransaction();
  md.Open();
  EXPECT_TRUE(md.GetActive());
  EXPECT_TRUE(tr.GetActive()) << "the application's transaction stays open";
  tr.Commit();
  EXPECT_FALSE(md.GetActive());
}

INSTANTIATE_TEST_SUITE_P(Modes, KyMetaDataTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
