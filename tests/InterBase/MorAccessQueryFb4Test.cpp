// Firebird 4 columns through the edition's query, over TCP and embedded: zoned timestamps and
// times as zoned fields whose value objects the dataset hands out, edited, cleared and inserted
// and written back through generated SQL; NUMERIC(38,4) as an FMT BCD field written back whole.
// Needs a Firebird 4 server and a build with the Firebird 4 interface; elsewhere the cases are
// skipped.
#include <gtest/gtest.h>

#include "MorAccessSetup.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

class MorQueryFb4Test : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!Fb4Lane()) GTEST_SKIP() << Fb4SkipReason();
    Connection.Connect();
    Run(u"CREATE TABLE Z (ID INTEGER NOT NULL PRIMARY KEY, TSZ TIMESTAMP WITH TIME ZONE, TMZ TIME WITH TIME ZONE, "
        u"N384 NUMERIC(38,4))");
    Run(u"INSERT INTO Z VALUES (1, TIMESTAMP '2016-06-01 12:00:00 Europe/Moscow', TIME '10:00:00 +05:30', "
        u"1234567890123456789012345678901234.5678)");
    Query.SetConnection(&Connection);
    Query.GetSQL()->SetText(u"SELECT ID, TSZ, TMZ, N384 FROM Z ORDER BY ID");
  }
  // How many rows of Z the server finds for the condition.
  Integer Count(const String& condition) {
    return Column(Connection, *Connection.GetDefaultTransaction(), u"SELECT COUNT(*) FROM Z WHERE " + condition)
        .at(0)
        .AsInteger();
  }
  TMorTimeStampTZField* Zoned(const char16_t* name) {
    return dynamic_cast<TMorTimeStampTZField*>(Query.FieldByName(name));
  }

  TMorQuery Query{nullptr};
};

TEST_P(MorQueryFb4Test, ZonedFieldsReadTheirObjectsAndWriteBack) {
  Query.Open();
  TMorTimeStampTZField* tsz = Zoned(u"TSZ");
  ASSERT_NE(tsz, nullptr);
  ASSERT_NE(Zoned(u"TMZ"), nullptr);
  EXPECT_EQ(tsz->GetDataType(), ftMorTimeStampTZ);
  EXPECT_EQ(Zoned(u"TMZ")->GetDataType(), ftMorTimeTZ);

  // The dataset and the field hand out the record's own value object.
  TMorTimeStampTZ* value = Query.GetTimeStampTZ(u"TSZ");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(tsz->GetAsTimeStampTZ(), value);
  EXPECT_EQ(value->GetTimeZone(), u"Europe/Moscow");
  EXPECT_EQ(Query.GetTimeStampTZ(u"TMZ")->GetTimeZone(), u"+05:30");
  EXPECT_NE(Pos(u"Europe/Moscow", tsz->GetAsString()), 0) << tsz->GetAsString();

  // An edit by offset reaches the server as that instant.
  Query.Edit();
  tsz->SetAsSQLTimeStampOffset(TSQLTimeStampOffset{2020, 1, 2, 3, 4, 5, 0, 5, 30});
  Query.Post();
  EXPECT_EQ(Count(u"ID = 1 AND TSZ = TIMESTAMP '2020-01-02 03:04:05 +05:30'"), 1);

  // Cleared, then a new row with a zoned value.
  Query.Edit();
  tsz->Clear();
  Query.Post();
  EXPECT_EQ(Count(u"ID = 1 AND TSZ IS NULL"), 1);
  Query.Append();
  Query.FieldByName(u"ID")->SetAsInteger(2);
  tsz->SetAsSQLTimeStampOffset(TSQLTimeStampOffset{2021, 12, 31, 23, 59, 59, 0, -3, 0});
  Query.Post();
  EXPECT_EQ(Count(u"ID = 2 AND TSZ = TIMESTAMP '2021-12-31 23:59:59 -03:00' AND TMZ IS NULL"), 1);

  // Reopened, the rows come back as written.
  Query.Close();
  Query.Open();
  EXPECT_TRUE(Zoned(u"TSZ")->GetIsNull());
  Query.Next();
  const TSQLTimeStampOffset back = Zoned(u"TSZ")->GetAsSQLTimeStampOffset();
  EXPECT_EQ(back, (TSQLTimeStampOffset{2021, 12, 31, 23, 59, 59, 0, -3, 0}));
}

TEST_P(MorQueryFb4Test, WideNumericsAreFmtBcdFieldsWrittenBackWhole) {
  // Wide numerics follow the connection's switch, not the dataset's.
  Connection.GetOptions()->SetEnableFMTBCD(true);
  Query.Open();
  TField* number = Query.FieldByName(u"N384");
  EXPECT_EQ(number->GetDataType(), ftFMTBcd);
  EXPECT_EQ(number->GetAsString(), u"1234567890123456789012345678901234.5678");
  Query.Edit();
  number->SetAsString(u"-9876543210987654321098765432109876.5432");
  Query.Post();
  EXPECT_EQ(Count(u"N384 = -9876543210987654321098765432109876.5432"), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, MorQueryFb4Test, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
