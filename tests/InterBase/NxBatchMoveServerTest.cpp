// Batch move from a virtual table into a server table with a primary key, over TCP and embedded:
// the four modes with their counters, transactions of CommitCount records as isql sees them
// while the move runs, key violations counted or stopping the move, and an error that is no key
// violation, which stops the move and rolls back the batch it interrupted.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "IsqlScript.h"
#include "KyConsts.h"
#include "LambdaEvent.h"
#include "MorAccessSetup.h"
#include "NxBatchMove.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "VirtualTable.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

class BatchMoveServerTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    Run(u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20), QTY INTEGER NOT NULL)");
    Updates.SetDefaultConnection(&Connection);
    Dest.SetConnection(&Connection);
    Dest.SetTableName(u"T");
    // Updates of a transaction of their own, which the move starts and ends for its batches.
    Dest.SetUpdateTransaction(&Updates);
    Source.AddField(u"ID", ftInteger);
    Source.AddField(u"NAME", ftString, 20);
    Source.AddField(u"QTY", ftInteger);
    Source.Open();
    Move.SetSource(&Source);
    Move.SetDestination(&Dest);
  }
  void TearDown() override {
    Dest.Close();
    if (Updates.GetActive()) Updates.Rollback();
    MorAccessTest::TearDown();
  }
  void Add(Integer id, const Variant& name, const Variant& qty = 1) { Source.AppendRecord({id, name, qty}); }
  // The rows "ID:NAME" the server holds, in key order.
  String Rows() {
    String text;
    for (const Variant& row :
         Column(Connection, *Connection.GetDefaultTransaction(),
                u"SELECT CAST(ID AS VARCHAR(10)) || ':' || COALESCE(NAME, '-') FROM T ORDER BY ID"))
      text += row.AsString() + u";";
    return text;
  }
  // The number of rows isql sees committed.
  Integer CommittedRows() {
    const auto rows = fenwa::test::IsqlQueryRows(scratch(), "SELECT COUNT(*) AS N FROM T");
    return rows.empty() ? -1 : std::stoi(rows.front().at("N"));
  }
  void ExpectCounts(Integer moved, Integer changed, Integer keyViol, Integer problems) {
    EXPECT_EQ(Move.GetMovedCount(), moved);
    EXPECT_EQ(Move.GetChangedCount(), changed);
    EXPECT_EQ(Move.GetKeyViolCount(), keyViol);
    EXPECT_EQ(Move.GetProblemCount(), problems);
  }

  TMorTransaction Updates{nullptr};
  TMorTable Dest{nullptr};
  TVirtualTable Source;
  TNxBatchMove Move;
};

// isql, in an attachment of its own, sees the rows of each batch once it is committed.
TEST_P(BatchMoveServerTest, CommitCountBatchesAsIsqlSeesThem) {
  if (GetParam() == FbMode::Embedded) GTEST_SKIP() << "isql attaches over TCP";
  for (Integer id = 1; id <= 5; ++id) Add(id, u"n" + IntToStr(id));
  std::vector<Integer> seen;
  TLambdaEvent<void(TObject*, Integer)> progress([&](TObject*, Integer) { seen.push_back(CommittedRows()); });
  Move.SetOnBatchMoveProgress(progress.Delegate());
  Move.SetCommitCount(2);
  Move.Execute();
  EXPECT_EQ(seen, (std::vector<Integer>{0, 2, 2, 4, 4}));
  EXPECT_EQ(CommittedRows(), 5);
  ExpectCounts(5, 0, 0, 0);
  EXPECT_FALSE(Updates.GetActive());
  EXPECT_FALSE(Dest.GetActive());
}

TEST_P(BatchMoveServerTest, UpdateAppendUpdateAndDeleteByThePrimaryKey) {
  Run(u"INSERT INTO T VALUES (1, 'old one', 1)");
  Run(u"INSERT INTO T VALUES (2, 'old two', 1)");
  Add(2, u"two");
  Add(3, u"three");
  Move.SetMode(bmUpdate);
  Move.Execute();
  ExpectCounts(2, 1, 0, 0);
  EXPECT_EQ(Rows(), u"1:old one;2:two;");
  Source.First();
  Source.Edit();
  Source.FieldByName(u"NAME")->SetAsString(u"TWO");
  Source.Post();
  Move.SetMode(bmAppendUpdate);
  Move.Execute();
  ExpectCounts(2, 1, 0, 0);
  EXPECT_EQ(Rows(), u"1:old one;2:TWO;3:three;");
  Source.First();
  Source.Edit();
  Source.FieldByName(u"ID")->SetAsInteger(1);
  Source.Post();
  Move.SetMode(bmDelete);
  Move.Execute();
  ExpectCounts(2, 2, 0, 0);
  EXPECT_EQ(Rows(), u"2:TWO;");
}

TEST_P(BatchMoveServerTest, KeyViolationsAreCountedWhenAllowed) {
  Run(u"INSERT INTO T VALUES (3, 'there', 1)");
  for (Integer id = 1; id <= 5; ++id) Add(id, u"n" + IntToStr(id));
  Move.SetAbortOnKeyViol(false);
  Move.SetCommitCount(2);
  Move.Execute();
  ExpectCounts(5, 0, 1, 0);
  EXPECT_EQ(Rows(), u"1:n1;2:n2;3:there;4:n4;5:n5;");
}

// With AbortOnKeyViol the violation stops the move: the batch it interrupted goes, the batches
// committed before stay, and the message says how many records they held.
TEST_P(BatchMoveServerTest, KeyViolationStopsTheMove) {
  Run(u"INSERT INTO T VALUES (3, 'there', 1)");
  for (Integer id = 1; id <= 5; ++id) Add(id, u"n" + IntToStr(id));
  Move.SetCommitCount(2);
  const String message = MessageOf([&] { Move.Execute(); });
  EXPECT_NE(message.find(u"violation of PRIMARY or UNIQUE KEY"), String::npos) << message.ToUtf8();
  EXPECT_NE(message.find(u"2 records were committed before"), String::npos) << message.ToUtf8();
  ExpectCounts(3, 0, 1, 0);
  EXPECT_EQ(Rows(), u"1:n1;2:n2;3:there;");
  EXPECT_FALSE(Updates.GetActive());
}

// An error that is no key violation stops the move although key violations would be passed
// over; the record posted before it in the same batch is rolled back with it.
TEST_P(BatchMoveServerTest, OtherErrorsStopTheMoveAndRollBackItsBatch) {
  for (Integer id = 1; id <= 5; ++id) Add(id, u"n" + IntToStr(id), id == 4 ? Variant(Null()) : Variant(id));
  Move.SetAbortOnKeyViol(false);
  Move.SetCommitCount(2);
  const String message = MessageOf([&] { Move.Execute(); });
  EXPECT_NE(message.find(u"QTY"), String::npos) << message.ToUtf8();
  EXPECT_NE(message.find(u"2 records were committed before"), String::npos) << message.ToUtf8();
  ExpectCounts(4, 0, 0, 0);
  EXPECT_EQ(Rows(), u"1:n1;2:n2;");
  EXPECT_FALSE(Updates.GetActive());
}

INSTANTIATE_TEST_SUITE_P(Modes, BatchMoveServerTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
