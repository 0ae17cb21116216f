// A query with smart fetch on the real engine, over TCP and embedded: it opens by the keys,
// reads the other fields of each window of rows by key, loses rows deleted on the server since
// the open, and scrolls back and forth through windows that the live block gave back.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "MorAccessSetup.h"
#include "PlDataLinks.h"
#include "PlNumText.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

class MorSmartFetchTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    Run(u"CREATE TABLE ITEMS (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), NOTE BLOB SUB_TYPE TEXT)");
    for (Integer id = 1; id <= 7; ++id)
      Run(u"INSERT INTO ITEMS VALUES (" + IntToStr(id) + u", 'n" + IntToStr(id) + u"', 'note " + IntToStr(id) +
          u"')");
    Query.SetConnection(&Connection);
    Query.SetFetchRows(3);
    Query.GetSmartFetch()->SetEnabled(true);
    Query.GetSQL()->SetText(u"SELECT ID, NAME, NOTE FROM ITEMS ORDER BY ID");
  }
  void TearDown() override {
    Query.Close();
    MorAccessTest::TearDown();
  }
  // The fetch state of every row in order: 0 keys only, 1 fetched, 2 given back but still
  // shown by a dataset buffer.
  String States() {
    TNxRecordSet* rs = Query.GetIRecordSet();
    String text;
    for (PItemHeader item = rs->GetFirstItem(); item; item = item->GetNext())
      text += IntToStr(rs->GetFetchedStatus(item->Record()));
    return text;
  }
  String CommandSQL() { return Query.GetIRecordSet()->GetCommand()->GetSQL(); }
  // "ID:NAME:NOTE;" of every row from the current one on.
  String Rows(bool forward = true) {
    String text;
    while (forward ? !Query.GetEof() : !Query.GetBof()) {
      text += Query.FieldByName(u"ID")->GetAsString() + u":" + Query.FieldByName(u"NAME")->GetAsString() + u":" +
              Query.FieldByName(u"NOTE")->GetAsString() + u";";
      if (forward)
        Query.Next();
      else
        Query.Prior();
    }
    return text;
  }

  TMorQuery Query{nullptr};
};

TEST_P(MorSmartFetchTest, OpensByKeysAndReadsTheRestByKey) {
  Query.GetSmartFetch()->SetPrefetchedFields(u"NAME");
  Query.Open();
  EXPECT_EQ(CommandSQL(), u"SELECT ID, NAME FROM ITEMS ORDER BY ID");
  EXPECT_EQ(Query.GetRecordCount(), 7);
  EXPECT_EQ(Query.FieldByName(u"NAME")->GetAsString(), u"n1");
  EXPECT_EQ(States(), u"0000000") << "the prefetched field came with the keys";
  EXPECT_EQ(Query.FieldByName(u"NOTE")->GetAsString(), u"note 1");
  EXPECT_EQ(CommandSQL(), u"SELECT ID, NAME, NOTE FROM ITEMS\nWHERE ((ID=?) OR (ID=?) OR (ID=?))  ORDER BY ID");
  EXPECT_EQ(States(), u"1110000");
  EXPECT_EQ(Rows(), u"1:n1:note 1;2:n2:note 2;3:n3:note 3;4:n4:note 4;5:n5:note 5;6:n6:note 6;7:n7:note 7;");
  Query.Last();
  EXPECT_EQ(Rows(false), u"7:n7:note 7;6:n6:note 6;5:n5:note 5;4:n4:note 4;3:n3:note 3;2:n2:note 2;1:n1:note 1;");
}

TEST_P(MorSmartFetchTest, ARowDeletedOnTheServerDisappears) {
  Query.Open();
  {
    ClientSession other(Gds(), scratch().connectionString(), scratch().dpb());
    other.Execute("DELETE FROM ITEMS WHERE ID = 5");
  }
  EXPECT_EQ(Query.GetRecordCount(), 7);
  EXPECT_EQ(Rows(), u"1:n1:note 1;2:n2:note 2;3:n3:note 3;4:n4:note 4;6:n6:note 6;7:n7:note 7;");
  EXPECT_EQ(Query.GetRecordCount(), 6);
  Query.First();
  Query.MoveBy(4);
  EXPECT_EQ(Query.FieldByName(u"ID")->GetAsInteger(), 6);
}

// A grid of four rows over windows of three: the rows that leave the window go back to their
// keys and come again by key when the grid scrolls back; a prefetched blob stays with its keys.
TEST_P(MorSmartFetchTest, ScrollsBackAndForth) {
  struct TCase {
    const char16_t* Prefetched;
    const char16_t* AtTheEnd;
    const char16_t* BackAtTheStart;
  } cases[] = {{u"", u"0002221", u"1112000"}, {u"NOTE", u"0002221", u"1112000"}, {u"NAME;NOTE", u"0000000", u"0000000"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Prefetched).ToUtf8());
    Query.GetSmartFetch()->SetPrefetchedFields(c.Prefetched);
    TDataSource source(nullptr);
    source.SetDataSet(&Query);
    TDataLink grid;
    grid.SetBufferCount(4);
    grid.SetDataSource(&source);
    Query.Open();
    auto shown = [&] {
      const Integer active = grid.GetActiveRecord();
      String text;
      for (Integer i = 0; i < grid.GetRecordCount(); ++i) {
        grid.SetActiveRecord(i);
        text += Query.FieldByName(u"NAME")->GetAsString() + String(Query.FieldByName(u"NOTE")->GetAsString().substr(4)) +
                u";";
      }
      grid.SetActiveRecord(active);
      return text;
    };
    EXPECT_EQ(shown(), u"n1 1;n2 2;n3 3;n4 4;");
    Query.MoveBy(6);
    EXPECT_EQ(shown(), u"n4 4;n5 5;n6 6;n7 7;");
    EXPECT_EQ(States(), c.AtTheEnd) << "rows 4 to 6 given back but shown, row 3 no longer shown";
    Query.MoveBy(-6);
    EXPECT_EQ(shown(), u"n1 1;n2 2;n3 3;n4 4;");
    EXPECT_EQ(States(), c.BackAtTheStart);
    Query.MoveBy(4);
    EXPECT_EQ(shown(), u"n2 2;n3 3;n4 4;n5 5;");
    Query.Close();
  }
}

// Edits, inserts and deletes write back through the keys; a locate reads the rows it passes;
// a refresh opens by the keys again.
TEST_P(MorSmartFetchTest, WritesBackAndRefreshes) {
  Query.Open();
  ASSERT_TRUE(Query.Locate(u"NAME", u"n5", {}));
  EXPECT_EQ(Query.FieldByName(u"ID")->GetAsInteger(), 5);
  Query.Edit();
  Query.FieldByName(u"NAME")->SetAsString(u"five");
  Query.Post();
  Query.Append();
  Query.FieldByName(u"ID")->SetAsInteger(8);
  Query.FieldByName(u"NAME")->SetAsString(u"n8");
  Query.Post();
  EXPECT_EQ(States().back(), u'1') << "an inserted record holds its row";
  Query.First();
  Query.Delete();
  EXPECT_EQ(Rows(), u"2:n2:note 2;3:n3:note 3;4:n4:note 4;5:five:note 5;6:n6:note 6;7:n7:note 7;8:n8:;");
  Query.Refresh();
  EXPECT_EQ(States(), u"0000000");
  Query.First();
  EXPECT_EQ(Rows(), u"2:n2:note 2;3:n3:note 3;4:n4:note 4;5:five:note 5;6:n6:note 6;7:n7:note 7;8:n8:;");
  Query.Close();
  Query.GetSmartFetch()->SetEnabled(false);
  Query.Open();
  EXPECT_EQ(Rows(), u"2:n2:note 2;3:n3:note 3;4:n4:note 4;5:five:note 5;6:n6:note 6;7:n7:note 7;8:n8:;")
      << "as the server has them";
}

// The statement's limits choose the keys; the windows read by key are not cut by them.
TEST_P(MorSmartFetchTest, LimitsChooseTheKeysOnly) {
  struct TCase {
    const char16_t* Sql;
    const char16_t* Keys;
    const char16_t* ByKey;
  } cases[] = {
      {u"SELECT FIRST 5 SKIP 1 ID, NAME, NOTE FROM ITEMS WHERE ID > :LOW ORDER BY ID",
       u"SELECT FIRST 5 SKIP 1 ID FROM ITEMS WHERE ID > ? ORDER BY ID",
       u"SELECT ID, NAME, NOTE FROM ITEMS WHERE (ID > ?) AND ((ID=?) OR (ID=?) OR (ID=?))  ORDER BY ID"},
      {u"SELECT ID, NAME, NOTE FROM ITEMS WHERE ID > :LOW ORDER BY ID ROWS 2 TO 6",
       u"SELECT ID FROM ITEMS WHERE ID > ? ORDER BY ID ROWS 2 TO 6",
       u"SELECT ID, NAME, NOTE FROM ITEMS WHERE (ID > ?) AND ((ID=?) OR (ID=?) OR (ID=?))  ORDER BY ID "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(String(c.Sql).ToUtf8());
    Query.GetSQL()->SetText(c.Sql);
    Query.ParamByName(u"LOW")->SetAsInteger(1);
    Query.Open();
    EXPECT_EQ(CommandSQL(), c.Keys);
    EXPECT_EQ(Rows(), u"3:n3:note 3;4:n4:note 4;5:n5:note 5;6:n6:note 6;7:n7:note 7;");
    EXPECT_EQ(Query.GetRecordCount(), 5);
    Query.Last();
    Query.First();
    Query.FieldByName(u"NAME")->GetAsString();
    EXPECT_EQ(CommandSQL(), c.ByKey);
    Query.Close();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MorSmartFetchTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
