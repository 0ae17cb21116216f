// Failover of the edition's connection against the real engine, over TCP and embedded: a second
// attachment deletes the connection's attachment from MON$ATTACHMENTS, the server ends it, and
// the next statement meets the lost connection. Work that cannot be lost (a read-only read
// committed transaction without uncommitted statements) is reconnected and repeated; work that
// went with the connection is reported, never repeated in part.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "MorAccessSetup.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// Answers OnConnectionLost with reconnect-and-repeat and records the causes.
struct TLostHandler {
  std::vector<TConnLostCause> Causes;
  void Lost(TObject*, TComponent*, TConnLostCause cause, TRetryMode& mode) {
    Causes.push_back(cause);
    mode = rmReconnectExecute;
  }
};

class MorFailoverTest : public MorAccessTest {
protected:
  void SetUp() override {
    MorAccessTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.GetOptions()->SetLocalFailover(true);
    Connection.SetOnConnectionLost(TConnectionLostEvent::Bind(&Handler, &TLostHandler::Lost));
    Connection.Connect();
    RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE T (ID INTEGER)");
    RunStatement(*Connection.GetDefaultTransaction(), u"INSERT INTO T VALUES (1)");
    Transaction.SetDefaultConnection(&Connection);
  }
  void TearDown() override {
    if (Transaction.GetActive()) Transaction.Rollback();
    MorAccessTest::TearDown();
  }

  // Runs `statement` as a dataset runs its statement: the cause on the connection's stack, and
  // after a reconnect the transactions restored and the whole attempt repeated.
  void RunWithFailOver(const std::function<void()>& statement) {
    RunWithFailOverRetry(&Connection, clExecute, [&] {
      Connection.PushOperation(clExecute, Connection.IsFailOverAllowed());
      auto pop = Finally([&] { Connection.PopOperation(); });
      ++Runs;
      statement();
    });
  }
  Integer Count(TMorTransaction& transaction) {
    return Column(Connection, transaction, u"SELECT COUNT(*) FROM T").at(0).AsInteger();
  }

  TLostHandler Handler;
  TMorTransaction Transaction{nullptr};
  Integer Runs = 0;
};

TEST_P(MorFailoverTest, ReadOnlyWorkIsReconnectedAndRepeated) {
  for (bool explicitStart : {true, false}) {
    SCOPED_TRACE(explicitStart ? "started by the application" : "started for the statement");
    Transaction.SetIsolationLevel(iblReadOnlyReadCommitted);
    if (explicitStart) Transaction.StartTransaction();
    const Integer before = AttachmentId();
    EndAttachment(before);
    Runs = 0;
    Handler.Causes.clear();
    Integer count = 0;
    RunWithFailOver([&] {
      Transaction.GainTransaction();
      auto release = Finally([&] { Transaction.ReleaseTransaction(); });
      count = Count(Transaction);
      Transaction.AutoCommitTransaction(false);
    });
    EXPECT_EQ(count, 1);
    // The statement of a running transaction meets the lost connection and is repeated; a
    // statement that starts its transaction meets it at the start, which is repeated alone.
    EXPECT_EQ(Runs, explicitStart ? 2 : 1);
    EXPECT_EQ(Handler.Causes, std::vector<TConnLostCause>{explicitStart ? clExecute : clTransStart});
    EXPECT_TRUE(Connection.GetConnected());
    EXPECT_NE(AttachmentId(), before) << "a new attachment";
    EXPECT_EQ(Transaction.GetActive(), true) << "restored on the new attachment";
    EXPECT_EQ(Transaction.GetExplicitlyStarted(), explicitStart) << "it stays the application's, or not";
    Transaction.Rollback();
  }
}

TEST_P(MorFailoverTest, LostUncommittedWorkIsReportedAndNotRepeated) {
  Transaction.StartTransaction();
  RunWithFailOver([&] { RunStatement(Transaction, u"INSERT INTO T VALUES (2)"); });
  EndAttachment(AttachmentId());
  Runs = 0;
  String message;
  try {
    RunWithFailOver([&] { RunStatement(Transaction, u"INSERT INTO T VALUES (3)"); });
  } catch (const EKyError& e) {
    message = e.GetMessage();
    EXPECT_FALSE(e.IsFatalError());
  }
  EXPECT_EQ(message.ToUtf8().rfind("The transaction was lost with the connection; its uncommitted work is gone: ", 0),
            0u)
      << message.ToUtf8();
  EXPECT_EQ(Runs, 1) << "the statement is not repeated alone";
  EXPECT_TRUE(Handler.Causes.empty()) << "no failover is offered";
  EXPECT_FALSE(Transaction.GetActive());
  EXPECT_FALSE(Connection.GetConnected()) << "the broken link is dropped";

  Connection.Connect();
  EXPECT_EQ(Count(*Connection.GetDefaultTransaction()), 1) << "neither insert reached the database";
}

// A read-write transaction cannot be restored on a new attachment: even without uncommitted
// statements the lost connection is raised, and nothing is repeated.
TEST_P(MorFailoverTest, AReadWriteTransactionIsNotRestored) {
  Transaction.StartTransaction();
  EndAttachment(AttachmentId());
  Runs = 0;
  const EMorError error = MorErrorOf([&] { RunWithFailOver([&] { Count(Transaction); }); });
  EXPECT_TRUE(error.IsFatalError()) << error.GetMessage().ToUtf8();
  EXPECT_EQ(Runs, 1);
  EXPECT_TRUE(Handler.Causes.empty());
  EXPECT_FALSE(Transaction.GetActive());
}

INSTANTIATE_TEST_SUITE_P(Modes, MorFailoverTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
