// The virtual table copying a query of the server (AssignDataSet), over TCP and embedded: the
// structure of the query's fields and every value of its rows, kept after the query closes.
#include <gtest/gtest.h>

#include "MorAccessSetup.h"
#include "PlBcd.h"
#include "PlDateUtils.h"
#include "VirtualTable.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// Each test runs once per connection mode against a SAMPLE table that SetUp creates and fills: row
// 1 holds values that are easy to damage in a copy, row 2 gives just ID and NAME. The test copies
// an open query into a virtual table, closes the query and then reads the copy, so a value still
// borrowed from the query would fail here.
class VirtualTableServerTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so without this
    // check the code would go on to connect.
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    Run(u"CREATE TABLE SAMPLE (ID INTEGER NOT NULL PRIMARY KEY, BIG BIGINT, NAME VARCHAR(20), AMOUNT NUMERIC(18,4), "
        u"RATIO DOUBLE PRECISION, BORN DATE, SEEN TIMESTAMP, NOTE BLOB SUB_TYPE TEXT, RAW BLOB SUB_TYPE BINARY, "
        u"FLAG BOOLEAN)");
    Run(u"INSERT INTO SAMPLE VALUES (1, -9223372036854775808, 'h\u00e9llo', -12345.6789, 0.30000000000000004, "
        u"'2024-02-29', '1999-12-31 23:59:58.1230', 'line 1' || ASCII_CHAR(13) || ASCII_CHAR(10) || 'line 2', "
        u"x'00FF10', TRUE)");
    Run(u"INSERT INTO SAMPLE (ID, NAME) VALUES (2, 'nulls')");
  }
};

TEST_P(VirtualTableServerTest, AssignDataSetCopiesAQuery) {
  TMorQuery query(nullptr);
  query.SetConnection(&Connection);
  query.GetSQL()->SetText(u"SELECT * FROM SAMPLE ORDER BY ID");
  query.Open();
  // Moving to row 2 lets the later ID check see that the copy starts at row 1 and still puts the
  // cursor back.
  query.Next();  // the query goes back to this record
  TVirtualTable table;
  table.AssignDataSet(&query);
  EXPECT_EQ(query.FieldByName(u"ID")->GetAsInteger(), 2);
  query.Close();

  ASSERT_EQ(table.GetFieldDefs()->GetCount(), 10);
  EXPECT_TRUE(table.GetFieldDefs()->Find(u"ID")->GetRequired());
  table.Open();
  ASSERT_EQ(table.GetRecordCount(), 2);
  EXPECT_EQ(table.FieldByName(u"ID")->GetAsInteger(), 1);
  EXPECT_EQ(table.FieldByName(u"BIG")->GetAsLargeInt(), INT64_MIN);
  EXPECT_EQ(table.FieldByName(u"NAME")->GetAsString(), u"h\u00e9llo");
  // Currency counts ten-thousandths, so -12345.6789 is exactly -123456789.
  EXPECT_EQ(table.FieldByName(u"AMOUNT")->GetAsCurrency(), Currency::FromRaw(-123456789));
  // This is the double just above 0.3; losing the last digit on the way would give 0.3 and fail.
  EXPECT_EQ(table.FieldByName(u"RATIO")->GetAsFloat(), 0.30000000000000004);
  EXPECT_EQ(table.FieldByName(u"BORN")->GetAsDateTime(), EncodeDate(2024, 2, 29));
  EXPECT_EQ(table.FieldByName(u"SEEN")->GetAsDateTime(), EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 58, 123));
  EXPECT_EQ(table.FieldByName(u"NOTE")->GetAsString(), u"line 1\r\nline 2");
  EXPECT_EQ(table.FieldByName(u"RAW")->GetAsBytes(), (TBytes{0x00, 0xFF, 0x10}));
  EXPECT_TRUE(table.FieldByName(u"FLAG")->GetAsBoolean());
  table.Next();
  EXPECT_EQ(table.FieldByName(u"NAME")->GetAsString(), u"nulls");
  // Row 2's INSERT left these columns out, so they must arrive as null, not as zero or empty text.
  for (const char16_t* name : {u"BIG", u"AMOUNT", u"RATIO", u"BORN", u"SEEN", u"NOTE", u"RAW", u"FLAG"})
    EXPECT_TRUE(table.FieldByName(name)->GetIsNull()) << String(name).ToUtf8();
}

INSTANTIATE_TEST_SUITE_P(Modes, VirtualTableServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
