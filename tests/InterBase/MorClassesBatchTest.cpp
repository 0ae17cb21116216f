// Array DML through the real engine: rows packed into EXECUTE BLOCK runs of the batch command
// or executed one by one, the savepoint around several runs, the limits a block is sized by,
// a failing row named and undone; the block texts themselves; the list batch of InterBase
// clients, which a Firebird client does not link.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ExceptionMessage.h"
#include "GDSCommandFixture.h"
#include "KyConsts.h"
#include "MorConsts.h"
#include "PlFormat.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

namespace {

using fenwa::test::FbDatabaseTest;
using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// What the commands of a test ran: the rows bound per execution, batch command or not, and the
// texts the batch command was given.
struct RunLog {
  std::vector<Integer> BlockRuns;  // rows of each batch-command execution
  Integer RowRuns = 0;             // single-row executions of the statement itself
  std::vector<String> BlockTexts;
  std::vector<std::string> Savepoints;  // "set", "release", "rollback"
};
RunLog Log;

class LoggingCommand : public TGDSCommand {
  PL_CLASS(LoggingCommand, TGDSCommand)
public:
  void SetSQL(const String& value) override {
    if (IsBatchCommand()) Log.BlockTexts.push_back(value);
    TGDSCommand::SetSQL(value);
  }

protected:
  // Read once per binding, that is once per execution.
  TParamBindContext ReadParamBindContext() override {
    if (IsBatchCommand())
      Log.BlockRuns.push_back(GetNextBatchIters());
    else
      ++Log.RowRuns;
    return TGDSCommand::ReadParamBindContext();
  }
};

const TNxCommandClassOf<LoggingCommand, TGDSCommandClass> LoggingCommandClass;

class LoggingConnection : public TGDSConnection {
public:
  const TNxCommandClass& GetCommandClass() override { return LoggingCommandClass; }
};

class LoggingTransaction : public TGDSTransaction {
public:
  void Savepoint(const String& name) override {
    Log.Savepoints.push_back("set");
    TGDSTransaction::Savepoint(name);
  }
  void ReleaseSavepoint(const String& name) override {
    Log.Savepoints.push_back("release");
    TGDSTransaction::ReleaseSavepoint(name);
  }
  void RollbackToSavepoint(const String& name) override {
    Log.Savepoints.push_back("rollback");
    TGDSTransaction::RollbackToSavepoint(name);
  }
};

class BatchTest : public GDSCommandFixtureOf<LoggingConnection, LoggingTransaction, LoggingCommand> {
protected:
  void SetUp() override {
    GDSCommandFixtureOf::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Run(u"CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))");
    Transaction.Commit();
    Transaction.StartTransaction();
    Log = RunLog();
  }
  void Run(const String& sql) {
    TGDSCommand command;
    command.SetConnection(&Connection);
    command.SetTransaction(&Transaction);
    command.SetSQL(sql);
    command.Execute();
  }
  Variant Scalar(const String& sql) { return SelectRows(&Connection, &Transaction, sql, {}).at(0).at(0); }
  // The statement with its parameters as arrays of `rows` values: ID i + 1, NAME `name(i)`.
  template <class F> void Arrays(const String& sql, Integer rows, F name) {
    Command.SetSQL(sql);
    Values.assign(Command.GetParams()->GetCount(), TVariantArray());
    for (Integer p = 0; p < Command.GetParams()->GetCount(); ++p) {
      TParamDesc* param = Command.GetParams()->GetItem(p);
      const bool isId = param->GetName() == u"ID";
      param->SetDataType(isId ? dtInt32 : dtString);
      Integer size = 0;
      for (Integer i = 0; i < rows; ++i) {
        Values[p].push_back(isId ? Variant(i + 1) : Variant(name(i)));
        if (!isId) size = std::max(size, Integer(name(i).size()));
      }
      if (!isId) param->SetSize(size);
      param->SetValueArr(&Values[p]);
    }
  }
  void Insert(Integer rows, Integer nameLength = 3) {
    Arrays(u"INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)", rows,
           [nameLength](Integer i) { return StringOfChar(Char(u'a' + i % 26), nameLength); });
  }
  // The savepoint of the batch can no longer be rolled back to: it was released.
  void ExpectSavepointGone() {
    EXPECT_ANY_THROW(Transaction.TGDSTransaction::RollbackToSavepoint(
        u"SAVEPOINT_BU_" + IntToHex(UInt64(reinterpret_cast<std::uintptr_t>(&Command)), 16)));
  }

  // The callers' values of the array parameters.
  std::vector<TVariantArray> Values;
};

// 1000 small rows: 256 per block at most, evened out to 250 (2 x 5 x 5 x 5 divides 1000), one
// text run four times under a savepoint that is released afterwards.
TEST_P(BatchTest, ThousandRowsInFourBlocks) {
  Insert(1000);
  Command.ExecuteBatch(1000, 0);
  EXPECT_EQ(Log.BlockRuns, (std::vector<Integer>{250, 250, 250, 250}));
  EXPECT_EQ(Log.BlockTexts.size(), 1u);
  EXPECT_EQ(Log.RowRuns, 0);
  EXPECT_EQ(Log.Savepoints, (std::vector<std::string>{"set", "release"}));
  ExpectSavepointGone();
  EXPECT_EQ(Command.GetRowsAffectedCount(), 1000);
  EXPECT_EQ(Command.GetParamsProcessed(), 1000);
  EXPECT_EQ(Command.GetLastBatchIters(), 250);
  EXPECT_EQ(Scalar(u"SELECT COUNT(*), SUM(ID) FROM T").AsInteger(), 1000);
  EXPECT_EQ(Scalar(u"SELECT SUM(ID) FROM T").AsInt64(), 500500);
  EXPECT_EQ(Scalar(u"SELECT NAME FROM T WHERE ID = 1000").AsString(), u"lll");
}

// Rows of the widest VARCHAR the server has (8191 UTF-8 characters, every one used) fit 7 to a
// block by the SQL length limit: the blocks, the texts built and the savepoint for row counts
// around that size.
TEST_P(BatchTest, WideRowsNearTheLimits) {
  Run(u"CREATE TABLE W (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(8191) CHARACTER SET UTF8)");
  Transaction.Commit();
  struct Case {
    Integer Rows;
    std::vector<Integer> Blocks;
    std::size_t Texts;
    std::vector<std::string> Savepoints;
  };
  const Case cases[] = {
      {11, {7, 4}, 2, {"set", "release"}},
      // 7 rows a block, evened out to 5 + 5.
      {10, {5, 5}, 1, {"set", "release"}},
      // One block of all rows needs no savepoint.
      {7, {7}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rows);
    Transaction.StartTransaction();
    Log = RunLog();
    Arrays(u"INSERT INTO W (ID, NAME) VALUES (:ID, :NAME)", c.Rows,
           [](Integer i) { return StringOfChar(Char(u'a' + i), 8190) + u"\u00E9"; });
    Command.ExecuteBatch(c.Rows, 0);
    EXPECT_EQ(Log.BlockRuns, c.Blocks);
    EXPECT_EQ(Log.BlockTexts.size(), c.Texts);
    EXPECT_EQ(Log.Savepoints, c.Savepoints);
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM W").AsInteger(), c.Rows);
    EXPECT_EQ(Scalar(u"SELECT MIN(CHAR_LENGTH(NAME)) FROM W").AsInteger(), 8191);
    EXPECT_EQ(Scalar(u"SELECT NAME FROM W WHERE ID = " + IntToStr(c.Rows)).AsString(),
              StringOfChar(Char(u'a' + c.Rows - 1), 8190) + u"\u00E9");
    Transaction.Rollback();
  }
}

// Firebird 3 takes the inputs of one block up to 10 MB ("request size limit exceeded" at
// 10485760 bytes); a block's inputs stay within the 256 KB of the longest SQL text.
TEST_P(BatchTest, ExecuteBlockInputLimit) {
  const auto block = [&](Integer bytes) {
    // Inputs of at most 32000 bytes each, their lengths adding up to `bytes` with the 4 bytes
    // (length word and null flag) of each.
    String declarations;
    std::vector<Integer> sizes;
    for (Integer left = bytes; left > 4;) {
      const Integer size = std::min(left - 4, Integer(32000));
      left -= size + 4;
      declarations += Format(u"%sp%d VARCHAR(%d) CHARACTER SET OCTETS = ?",
                             {sizes.empty() ? u"" : u",", Integer(sizes.size()), size});
      sizes.push_back(size);
    }
    TGDSCommand command;
    command.SetConnection(&Connection);
    command.SetTransaction(&Transaction);
    command.SetSQL(u"EXECUTE BLOCK (" + declarations + u") AS BEGIN END");
    command.SetProp(piDescribeParams, true);
    command.Prepare();
    for (Integer i = 0; i < command.GetParams()->GetCount(); ++i) {
      command.GetParams()->GetItem(i)->SetDataType(dtString);
      command.GetParams()->GetItem(i)->SetValue(StringOfChar(u'x', sizes[i]));
    }
    command.Execute();
  };
  EXPECT_NO_THROW(block(8 * 1024 * 1024));
  // Firebird 3 refuses inputs of 10 MB; Firebird 4 takes more.
  if (fenwa::test::fbVersion() < 4) {
    EXPECT_EQ(MessageOf([&] { block(10 * 1024 * 1024); }), u"request size limit exceeded");
  }
}

// Texts of the blocks: references renumbered per copy, the tail with its ";" after each copy,
// leading blanks of the text kept out of the copies, no declarations without parameters.
TEST_P(BatchTest, BlockTexts) {
  Run(u"CREATE SEQUENCE G");
  Transaction.Commit();
  Transaction.StartTransaction();
  Arrays(u"\r\n   INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)  ", 2, [](Integer) { return String(u"x"); });
  Command.ExecuteBatch(2, 0);
  Arrays(u"INSERT INTO T (NAME, ID) VALUES (:NAME, :ID + 10);", 2, [](Integer) { return String(u"y"); });
  Command.ExecuteBatch(2, 0);
  Arrays(u"INSERT INTO T (ID) VALUES (GEN_ID(G, 1) + 20)", 3, [](Integer) { return String(); });
  Command.ExecuteBatch(3, 0);
  const std::vector<String> expected = {
      u"EXECUTE BLOCK (p0 INTEGER = ?,p1 VARCHAR(20) = ?,p2 INTEGER = ?,p3 VARCHAR(20) = ?) AS BEGIN "
      u"INSERT INTO T (ID, NAME) VALUES (:p0, :p1);INSERT INTO T (ID, NAME) VALUES (:p2, :p3); END",
      u"EXECUTE BLOCK (p0 VARCHAR(20) = ?,p1 INTEGER = ?,p2 VARCHAR(20) = ?,p3 INTEGER = ?) AS BEGIN "
      u"INSERT INTO T (NAME, ID) VALUES (:p0, :p1 + 10);INSERT INTO T (NAME, ID) VALUES (:p2, :p3 + 10); END",
      u"EXECUTE BLOCK AS BEGIN INSERT INTO T (ID) VALUES (GEN_ID(G, 1) + 20);INSERT INTO T (ID) VALUES (GEN_ID(G, 1) "
      u"+ 20);INSERT INTO T (ID) VALUES (GEN_ID(G, 1) + 20); END",
  };
  EXPECT_EQ(Log.BlockTexts, expected);
  EXPECT_EQ(Scalar(u"SELECT CAST(LIST(ID, ',') AS VARCHAR(100)) FROM (SELECT ID FROM T ORDER BY ID)").AsString(), u"1,2,11,12,21,22,23");
}

// A statement prepared with its parameters described and executed once for a short value:
// the block still declares the column's full length.
TEST_P(BatchTest, DeclaresTheDescribedLengthAfterAnExecution) {
  Command.SetProp(piDescribeParams, true);
  Command.SetSQL(u"INSERT INTO T (ID, NAME) VALUES (:ID, :NAME)");
  Command.Prepare();
  Command.GetParams()->GetItem(0)->SetValue(100);
  Command.GetParams()->GetItem(1)->SetValue(String(u"a"));
  Command.Execute();
  Values.assign(2, TVariantArray());
  for (Integer i = 0; i < 4; ++i) {
    Values[0].push_back(i + 1);
    Values[1].push_back(StringOfChar(u'n', 20));
  }
  Command.GetParams()->GetItem(1)->SetSize(20);
  for (Integer p = 0; p < 2; ++p) Command.GetParams()->GetItem(p)->SetValueArr(&Values[p]);
  Command.ExecuteBatch(4, 0);
  ASSERT_EQ(Log.BlockTexts.size(), 1u);
  EXPECT_TRUE(Log.BlockTexts[0].starts_with(u"EXECUTE BLOCK (p0 INTEGER = ?,p1 VARCHAR(20) = ?,"))
      << Log.BlockTexts[0].ToUtf8();
  EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM T WHERE CHAR_LENGTH(NAME) = 20").AsInteger(), 4);
}

// INSERT ... RETURNING runs row by row under the savepoint; UPDATE OR INSERT is packed.
TEST_P(BatchTest, ReturningRowByRowAndUpdateOrInsertPacked) {
  Insert(5);
  Command.SetSQL(u"INSERT INTO T (ID, NAME) VALUES (:ID, :NAME) RETURNING ID");
  // RET_ID, an array too, takes each row's answer.
  Values.assign(3, TVariantArray(5));
  for (Integer i = 0; i < 5; ++i) {
    Values[0][i] = i + 1;
    Values[1][i] = String(u"r");
  }
  for (Integer p = 0; p < 3; ++p) {
    Command.GetParams()->GetItem(p)->SetDataType(p == 1 ? dtString : dtInt32);
    Command.GetParams()->GetItem(p)->SetSize(p == 1 ? 1 : 0);
    Command.GetParams()->GetItem(p)->SetValueArr(&Values[p]);
  }
  Command.ExecuteBatch(5, 0);
  EXPECT_TRUE(Log.BlockRuns.empty());
  EXPECT_EQ(Log.RowRuns, 5);
  EXPECT_EQ(Log.Savepoints, (std::vector<std::string>{"set", "release"}));
  EXPECT_EQ(Command.GetRowsAffectedCount(), 5);
  EXPECT_EQ(Command.GetParamsProcessed(), 5);
  for (Integer i = 0; i < 5; ++i) EXPECT_EQ(Values[2][i].AsInteger(), i + 1);

  Log = RunLog();
  Arrays(u"UPDATE OR INSERT INTO T (ID, NAME) VALUES (:ID, :NAME) MATCHING (ID)", 8,
         [](Integer) { return String(u"u"); });
  Command.ExecuteBatch(8, 0);
  EXPECT_EQ(Log.BlockRuns, (std::vector<Integer>{8}));
  EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM T WHERE NAME = 'u'").AsInteger(), 8);
}

// A failing row (a duplicate key) inside a block: the call's rows are all undone, the error is
// the server's with the row named, and the next call builds its text again.
TEST_P(BatchTest, FailingRowIsNamedAndUndone) {
  Run(u"INSERT INTO T (ID, NAME) VALUES (601, 'old')");
  struct Case {
    Integer Rows;
    Integer FailingRow;
    std::vector<std::string> Savepoints;
  };
  const Case cases[] = {
      // Third of four blocks: back to the savepoint, the block again row by row, back again.
      {1000, 600, {"set", "rollback", "rollback"}},
      // One block without a savepoint: one is set only to find the row, and released.
      {256, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rows);
    Log = RunLog();
    Insert(c.Rows);
    if (c.FailingRow < 0) Values[0][200] = 100;  // the ID of row 99 again
    const Integer failing = c.FailingRow < 0 ? 200 : c.FailingRow;
    try {
      Command.ExecuteBatch(c.Rows, 0);
      ADD_FAILURE() << "no error";
    } catch (EMorError& e) {
      EXPECT_TRUE(e.IsKeyViolation());
      EXPECT_TRUE(e.GetMessage().ends_with(u"\nBatch row: " + IntToStr(failing))) << e.GetMessage().ToUtf8();
    }
    if (c.FailingRow >= 0)
      EXPECT_EQ(Log.Savepoints, c.Savepoints);
    else
      EXPECT_EQ(Log.Savepoints, (std::vector<std::string>{"set", "rollback", "release"}));
    EXPECT_EQ(Command.GetLastBatchIters(), 0);
    EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM T").AsInteger(), 1);
  }
  Log = RunLog();
  Insert(600);
  Command.ExecuteBatch(600, 0);
  EXPECT_EQ(Log.BlockTexts.size(), 1u);
  EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM T").AsInteger(), 601);
}

// Refused before anything runs; the list batch is InterBase's and a Firebird client lacks it.
TEST_P(BatchTest, RefusalsAndTheListBatch) {
  Insert(3);
  EXPECT_EQ(MessageOf([&] { Command.ExecuteBatch(3, 1); }), String(SInvalidBatchParameters));
  Command.SetSQL(u"SELECT ID FROM T WHERE ID = :ID");
  EXPECT_EQ(MessageOf([&] { Command.ExecuteBatch(1, 0); }), String(SInvalidBatchOperation));
  EXPECT_EQ(MessageOf([&] { Command.ExecuteBatch(std::vector<String>{u"INSERT INTO T (ID) VALUES (1)"}); }),
            u"GDS function is not linked");
  EXPECT_NO_THROW(Command.ExecuteBatch(std::vector<String>{}));
  EXPECT_TRUE(Log.BlockRuns.empty());
  EXPECT_EQ(Log.RowRuns, 0);
  EXPECT_EQ(Scalar(u"SELECT COUNT(*) FROM T").AsInteger(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, BatchTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
