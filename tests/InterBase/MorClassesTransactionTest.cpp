// The engine transaction against the real engine: ending, retaining, savepoints, the
// transaction id and one transaction over two databases.
#include <gtest/gtest.h>

#include "ClientSession.h"
#include "ExceptionMessage.h"
#include "GDSConnectionSetup.h"
#include "MorClassesSteps.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;
using fenwa::test::FbScratchDatabase;

class GDSTransactionTest : public GDSConnectionFixture {
protected:
  void SetUp() override {
    GDSConnectionFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Begin();
    Transaction.ExecuteImmediate(u"CREATE TABLE T (ID INTEGER)");
    Transaction.Commit();
  }
  // The number of rows of T as another transaction sees them.
  Integer Count() {
    TGDSTransaction reader;
    reader.AddConnection(&Connection);
    reader.StartTransaction();
    const auto rows = SelectRows(&Connection, &reader, u"SELECT COUNT(*) FROM T", {});
    reader.Commit();
    return static_cast<Integer>(rows.at(0).at(0).AsInt64());
  }
};

TEST_P(GDSTransactionTest, CommitRollbackAndRetaining) {
  Transaction.StartTransaction();
  EXPECT_EQ(MessageOf([&] { Transaction.StartTransaction(); }), u"Can't perform operation on active transaction");
  Transaction.ExecuteImmediate(u"INSERT INTO T VALUES (1)");
  Transaction.CommitRetaining();
  EXPECT_TRUE(Transaction.GetInTransaction());
  EXPECT_EQ(Count(), 1);
  Transaction.ExecuteImmediate(u"INSERT INTO T VALUES (2)");
  Transaction.RollbackRetaining();
  EXPECT_TRUE(Transaction.GetInTransaction());
  Transaction.ExecuteImmediate(u"INSERT INTO T VALUES (3)");
  Transaction.Rollback();
  EXPECT_FALSE(Transaction.GetInTransaction());
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(MessageOf([&] { Transaction.Commit(); }), u"Can't perform operation on inactive transaction");
  // A transaction over a closed connection does not start.
  Connection.Disconnect();
  EXPECT_EQ(MessageOf([&] { Transaction.StartTransaction(); }), u"Can't start transaction with closed connection");
  EXPECT_EQ(MessageOf([] { TGDSTransaction().StartTransaction(); }), u"There are no connections in the transaction");
  Connection.Connect(String());
}

TEST_P(GDSTransactionTest, Savepoints) {
  Transaction.StartTransaction();
  Transaction.ExecuteImmediate(u"INSERT INTO T VALUES (1)");
  Transaction.Savepoint(u"S1");
  Transaction.ExecuteImmediate(u"INSERT INTO T VALUES (2)");
  Transaction.RollbackToSavepoint(u"S1");
  // A name that is no plain identifier goes as one quoted name, never as SQL.
  const String odd = u"x\"; DELETE FROM T; --";
  Transaction.Savepoint(odd);
  Transaction.ExecuteImmediate(u"INSERT INTO T VALUES (3)");
  Transaction.ReleaseSavepoint(odd);
  EXPECT_THROW(Transaction.RollbackToSavepoint(odd), EMorError);  // released
  Transaction.Commit();
  EXPECT_EQ(Count(), 2);
}

TEST_P(GDSTransactionTest, TransactionIdAndSettings) {
  Transaction.StartTransaction();
  const Int64 first = Transaction.GetMultiTransactionID();
  EXPECT_GT(first, 0);
  Transaction.Commit();
  EXPECT_EQ(MessageOf([&] { Transaction.GetMultiTransactionID(); }), u"Can't perform operation on inactive transaction");
  // A read-only snapshot refuses writes; the block is rebuilt after the change.
  Transaction.SetProp(piIsolationLevel, Integer(ilSnapshot));
  Transaction.SetProp(piTransactionReadOnly, true);
  Transaction.StartTransaction();
  EXPECT_GT(Transaction.GetMultiTransactionID(), first);
  EXPECT_EQ(Transaction.GetTPB(), (TBytes{3, 2, 7, 8}));
  EXPECT_THROW(Transaction.ExecuteImmediate(u"INSERT INTO T VALUES (1)"), EMorError);
  Transaction.Rollback();
  // Bad lines raise at the start, every time, and leave nothing open.
  Transaction.SetProp(piIsolationLevel, Integer(ilCustom));
  Transaction.SetProp(piTransactionParams, String(u"concurrency;bogus"));
  EXPECT_EQ(MessageOf([&] { Transaction.StartTransaction(); }), u"Unknown TPB constant (bogus)");
  EXPECT_EQ(MessageOf([&] { Transaction.StartTransaction(); }), u"Unknown TPB constant (bogus)");
  EXPECT_FALSE(Transaction.GetInTransaction());
}

TEST_P(GDSTransactionTest, TakenOverTransactionIsEndedByItsOwner) {
  Transaction.StartTransaction();
  TGDSTransaction follower;
  follower.AddConnection(&Connection);
  follower.AssignConnect(&Transaction);
  EXPECT_EQ(follower.GetTransactionHandle(), Transaction.GetTransactionHandle());
  follower.ExecuteImmediate(u"INSERT INTO T VALUES (1)");
  follower.Commit();  // not its own: does nothing
  EXPECT_TRUE(follower.GetInTransaction());
  EXPECT_EQ(Count(), 0);
  Transaction.Commit();
  EXPECT_EQ(Count(), 1);
  follower.Reset();
}

// One transaction over two databases commits in two phases through its existence block.
TEST_P(GDSTransactionTest, TwoDatabases) {
  FbScratchDatabase second(GetParam());
  {
    TGDSConnection other;
    SetUpConnection(other, second);
    other.Connect(String());
    TGDSTransaction both;
    both.AddConnection(&Connection);
    both.AddConnection(&other);
    both.StartTransaction();
    // The statement runs on each database in turn.
    both.ExecuteImmediate(u"CREATE TABLE U (ID INTEGER)");
    both.Commit();
    both.StartTransaction();
    both.ExecuteImmediate(u"INSERT INTO U VALUES (1)");
    EXPECT_GT(both.GetMultiTransactionID(), 0);
    both.Commit();
    const auto rows = [&](TGDSConnection& c) {
      TGDSTransaction reader;
      reader.AddConnection(&c);
      reader.StartTransaction();
      const auto result = SelectRows(&c, &reader, u"SELECT COUNT(*) FROM U", {});
      reader.Commit();
      return result.at(0).at(0).AsInteger();
    };
    EXPECT_EQ(rows(Connection), 1);
    EXPECT_EQ(rows(other), 1);
    // Errors of a transaction over several databases go to its own callback.
    struct Handler {
      Integer Calls = 0;
      void OnError(Exception*, bool&) { ++Calls; }
    } handler;
    both.SetOnError(TNxErrorProc::Bind(&handler, &Handler::OnError));
    both.StartTransaction();
    EXPECT_THROW(both.ExecuteImmediate(u"INSERT INTO NOWHERE VALUES (1)"), EMorError);
    EXPECT_EQ(handler.Calls, 1);
    both.Rollback();
    other.Disconnect();
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, GDSTransactionTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
