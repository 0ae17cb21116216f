// The edition's transaction component against the real engine, over TCP and embedded: starting,
// ending, retaining and savepoints, isolation levels and Params lines as the server sees them,
// Active and the close action, several connections, the error event and Active in form files.
#include <gtest/gtest.h>

#include "ExceptionMessage.h"
#include "FormText.h"
#include "MorAccessSetup.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

// Runs without a connection: it checks only how the edition's settings are carried by the core
// class beneath, so it is a plain test and not repeated for each mode.
TEST(MorTransaction, IsolationLevelsAndCloseActionsMapToTheCore) {
  TMorTransaction transaction(nullptr);
  EXPECT_EQ(transaction.GetIsolationLevel(), iblReadCommitted);
  EXPECT_EQ(transaction.GetDefaultCloseAction(), TMorTransactionAction(taRollback));
  struct TLevelCase {
    TMorIsolationLevel Level;
    TNxIsolationLevel Core;
    bool ReadOnly;
  };
  // Two edition levels can share one core level and are then told apart by the read-only flag:
  // iblReadCommitted and iblReadOnlyReadCommitted both give ilReadCommitted, with false and true.
  // One transaction goes through the whole list, so iblTableStability, coming after a read-only
  // level, also proves that choosing a level clears the flag again.
  const TLevelCase levels[] = {{iblSnapshot, ilSnapshot, false},
                               {iblReadCommitted, ilReadCommitted, false},
                               {iblReadOnlyReadCommitted, ilReadCommitted, true},
                               {iblTableStability, ilIsolated, false},
                               {iblReadOnlyTableStability, ilIsolated, true},
                               {iblCustom, ilCustom, false}};
  for (const TLevelCase& c : levels) {
    transaction.SetIsolationLevel(c.Level);
    EXPECT_EQ(transaction.GetIsolationLevel(), c.Level);
    // The qualified call reads the core's own value; the unqualified one above gives the edition's
    // name for it.
    EXPECT_EQ(transaction.TKyTransaction::GetIsolationLevel(), c.Core);
    EXPECT_EQ(transaction.GetReadOnly(), c.ReadOnly);
  }
  // The core's repeatable read has no edition name: an internal inconsistency.
  transaction.TKyTransaction::SetIsolationLevel(ilRepeatableRead);
  EXPECT_THROW(transaction.GetIsolationLevel(), EAssertionFailed);

  struct TActionCase {
    TMorTransactionAction Action;
    TNxTransactionAction Core;
  };
  // The core knows no retaining close actions: taCommitRetaining is kept as taCommit there, yet
  // the edition's getter must still return taCommitRetaining. The first element names its type
  // because the type of the braced list is deduced from it.
  for (const TActionCase& c : {TActionCase{TMorTransactionAction(taCommit), taCommit},
                               {TMorTransactionAction(taRollback), taRollback},
                               {taCommitRetaining, taCommit},
                               {taRollbackRetaining, taRollback}}) {
    transaction.SetDefaultCloseAction(c.Action);
    EXPECT_EQ(transaction.GetDefaultCloseAction(), c.Action);
    EXPECT_EQ(transaction.TKyTransaction::GetDefaultCloseAction(), c.Core);
  }
}

// A connected transaction of the test's connection.
class MorTransactionTest : public MorAccessTest {
protected:
  // Table T is created and committed through the connection's default transaction. Transaction is
  // a separate one and is left inactive, so each test chooses its settings before starting it.
  void SetUp() override {
    MorAccessTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // asked for here before the connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    Connection.Connect();
    RunStatement(*Connection.GetDefaultTransaction(), u"CREATE TABLE T (ID INTEGER)");
    Transaction.SetDefaultConnection(&Connection);
  }
  void TearDown() override {
    // A test that stops halfway can leave the transaction running. It is ended before the base
    // class disconnects, and only when active, because Rollback on an inactive transaction raises
    // an error.
    if (Transaction.GetActive()) Transaction.Rollback();
    MorAccessTest::TearDown();
  }
  // Counts through the connection's default transaction, not through Transaction, so uncommitted
  // rows of Transaction are not included. The tests use this to tell committed work from pending
  // work.
  Integer Count(TMorConnection& connection) {
    return Column(connection, *connection.GetDefaultTransaction(), u"SELECT COUNT(*) FROM T").at(0).AsInteger();
  }
  Integer Count() { return Count(Connection); }

  TMorTransaction Transaction{nullptr};
};

TEST_P(MorTransactionTest, StartEndRetainAndSavepoints) {
  const String inactive = u"Can't perform operation on inactive transaction";
  EXPECT_EQ(MessageOf([&] { Transaction.Commit(); }), inactive);
  EXPECT_EQ(MessageOf([&] { Transaction.Rollback(); }), inactive);
  EXPECT_EQ(MessageOf([&] { Transaction.StartSavepoint(u"S1"); }), inactive);
  EXPECT_EQ(MessageOf([&] { Transaction.RollbackSavepoint(u"S1"); }), inactive);
  EXPECT_EQ(MessageOf([&] { Transaction.ReleaseSavepoint(u"S1"); }), inactive);

  Transaction.StartTransaction();
  EXPECT_TRUE(Transaction.GetActive());
  EXPECT_NE(Transaction.GetHandle(), 0u);
  EXPECT_FALSE(Transaction.GetHandleIsShared());
  // The application started this transaction, so RunStatement leaves the row uncommitted;
  // otherwise the savepoints below would have nothing to undo.
  RunStatement(Transaction, u"INSERT INTO T VALUES (1)");
  Transaction.StartSavepoint(u"S1");
  RunStatement(Transaction, u"INSERT INTO T VALUES (2)");
  Transaction.StartSavepoint(u"second point");  // not a plain identifier: sent quoted
  RunStatement(Transaction, u"INSERT INTO T VALUES (3)");
  // Going back to S1 undoes rows 2 and 3 and drops the later savepoint, but S1 itself remains,
  // which is why it can still be released on the next line. Row 1 was inserted before S1 and is
  // the one counted.
  Transaction.RollbackSavepoint(u"S1");
  Transaction.ReleaseSavepoint(u"S1");
  EXPECT_EQ(Column(Connection, Transaction, u"SELECT COUNT(*) FROM T").at(0).AsInteger(), 1);
  Transaction.CommitRetaining();
  EXPECT_TRUE(Transaction.GetActive()) << "retaining keeps it running";
  EXPECT_EQ(Count(), 1) << "committed";
  RunStatement(Transaction, u"INSERT INTO T VALUES (4)");
  // Undoes row 4 only, since row 1 was already made permanent by CommitRetaining. The count after
  // the final Commit is therefore still 1.
  Transaction.RollbackRetaining();
  EXPECT_TRUE(Transaction.GetActive());
  Transaction.Commit();
  EXPECT_FALSE(Transaction.GetActive());
  EXPECT_EQ(Count(), 1);
}

// What the server makes of each level: the parameter block sent and how the transaction acts.
TEST_P(MorTransactionTest, IsolationLevelsReachTheServer) {
  // TPB is the whole parameter block expected for the level. It is compared byte by byte, so an
  // item added, missing or in another order fails the case.
  struct TLevelCase {
    TMorIsolationLevel Level;
    std::vector<Byte> TPB;
  };
  const TLevelCase cases[] = {{iblSnapshot, {3, 2, 7, 9}},
                              {iblReadCommitted, {3, 15, 17, 7, 9}},
                              {iblReadOnlyReadCommitted, {3, 15, 17, 7, 8}},
                              {iblTableStability, {3, 1, 9}},
                              {iblReadOnlyTableStability, {3, 1, 8}}};
  for (const TLevelCase& c : cases) {
    SCOPED_TRACE(int(c.Level));
    Transaction.SetIsolationLevel(c.Level);
    Transaction.StartTransaction();
    const TBytes& tpb = Transaction.GetGDSTransaction()->GetTPB();
    EXPECT_EQ(std::vector<Byte>(tpb.begin(), tpb.end()), c.TPB);
    // The transaction must be ended before the next round, because the isolation level cannot be
    // set while it is active.
    Transaction.Rollback();
  }

  // Read-only refuses writes.
  Transaction.SetIsolationLevel(iblReadOnlyReadCommitted);
  Transaction.StartTransaction();
  // The refused insert leaves the transaction running: RunStatement gives back its use of it while
  // the error passes through, and the Rollback below ends it.
  EXPECT_EQ(MorErrorOf([&] { RunStatement(Transaction, u"INSERT INTO T VALUES (1)"); }).GetErrorNumber(),
            isc_read_only_trans);
  Transaction.Rollback();

  // A snapshot does not see what others commit after it started; read committed does.
  TMorTransaction writer(nullptr);
  // The writer is never started here, so RunStatement starts and commits it for each insert. Its
  // rows are thus committed while Transaction is still running.
  writer.SetDefaultConnection(&Connection);
  Transaction.SetIsolationLevel(iblSnapshot);
  Transaction.StartTransaction();
  RunStatement(writer, u"INSERT INTO T VALUES (1)");
  EXPECT_EQ(Column(Connection, Transaction, u"SELECT COUNT(*) FROM T").at(0).AsInteger(), 0);
  Transaction.Commit();
  Transaction.SetIsolationLevel(iblReadCommitted);
  Transaction.StartTransaction();
  RunStatement(writer, u"INSERT INTO T VALUES (2)");
  // Both of the writer's rows count: row 1 from the snapshot part and row 2, committed after this
  // transaction started. A snapshot taken at the start would have shown 1.
  EXPECT_EQ(Column(Connection, Transaction, u"SELECT COUNT(*) FROM T").at(0).AsInteger(), 2);
  Transaction.Commit();

  // Custom: the Params lines alone describe it.
  Transaction.SetIsolationLevel(iblCustom);
  // The lines mix the accepted spellings: with and without the isc_tpb_ prefix, in upper case and
  // with blanks around the name. They must give the same block as iblReadOnlyReadCommitted above.
  Transaction.GetParams()->SetText(u"isc_tpb_read_committed\nrec_version\n NOWAIT \nread");
  Transaction.StartTransaction();
  const TBytes& tpb = Transaction.GetGDSTransaction()->GetTPB();
  EXPECT_EQ(std::vector<Byte>(tpb.begin(), tpb.end()), (std::vector<Byte>{3, 15, 17, 7, 8}));
  EXPECT_EQ(MorErrorOf([&] { RunStatement(Transaction, u"INSERT INTO T VALUES (3)"); }).GetErrorNumber(),
            isc_read_only_trans);
  Transaction.Rollback();
  // A wrong name is accepted when the text is set and refused when the transaction starts. The
  // message names just the offending line, and no transaction is left open.
  Transaction.GetParams()->SetText(u"read_committed\nno_such_item");
  EXPECT_EQ(MessageOf([&] { Transaction.StartTransaction(); }), u"Unknown TPB constant (no_such_item)");
  EXPECT_FALSE(Transaction.GetActive());
}

TEST_P(MorTransactionTest, SettingsCannotChangeWhileActive) {
  Transaction.GetParams()->Add(u"no_auto_undo");
  Transaction.SetIsolationLevel(iblSnapshot);
  Transaction.StartTransaction();
  EXPECT_EQ(Transaction.GetGDSTransaction()->GetParams()->GetText(), u"no_auto_undo\n")
      << "the lines reached the engine transaction";
  const String active = u"Can't perform operation on active transaction";
  // The list is an object of its own, so the refusal has to come from the change to the list. The
  // count below checks that the refused line did not stay in it.
  EXPECT_EQ(MessageOf([&] { Transaction.GetParams()->Add(u"ignore_limbo"); }), active);
  EXPECT_EQ(Transaction.GetParams()->GetCount(), 1) << "left unchanged";
  EXPECT_EQ(MessageOf([&] { Transaction.SetIsolationLevel(iblReadCommitted); }), active);
  EXPECT_EQ(Transaction.GetIsolationLevel(), iblSnapshot);
  Transaction.Rollback();
  Transaction.GetParams()->Add(u"ignore_limbo");
  // The new line reaches the engine transaction without a start in between: no_auto_undo and
  // ignore_limbo make 2.
  EXPECT_EQ(Transaction.GetGDSTransaction()->GetParams()->GetCount(), 2) << "at once while inactive";
}

TEST_P(MorTransactionTest, ActiveAndTheCloseAction) {
  Transaction.SetActive(true);
  const isc_tr_handle handle = Transaction.GetHandle();
  Transaction.SetActive(true);
  EXPECT_EQ(Transaction.GetHandle(), handle) << "an active transaction is left alone";
  RunStatement(Transaction, u"INSERT INTO T VALUES (1)");
  Transaction.SetActive(false);
  EXPECT_FALSE(Transaction.GetActive());
  EXPECT_EQ(Count(), 0) << "rolled back by default";
  // Deactivating an inactive transaction does nothing, whereas Commit and Rollback raise an error
  // in that state.
  Transaction.SetActive(false);

  Transaction.SetDefaultCloseAction(taCommitRetaining);
  Transaction.SetActive(true);
  RunStatement(Transaction, u"INSERT INTO T VALUES (2)");
  Transaction.SetActive(false);
  // Only row 2 is there, as row 1 was rolled back by the default close action above.
  EXPECT_EQ(Count(), 1) << "committed";
}

// A handle taken over is shared: its work is seen, it is ended by its owner, and 0 lets go of it.
TEST_P(MorTransactionTest, TakesOverTheHandleOfAnotherTransaction) {
  Transaction.StartTransaction();
  RunStatement(Transaction, u"INSERT INTO T VALUES (1)");
  TMorTransaction adopter(nullptr);
  adopter.SetDefaultConnection(&Connection);
  // Taking over a handle makes the adopter active without a StartTransaction of its own.
  adopter.SetHandle(Transaction.GetHandle());
  EXPECT_TRUE(adopter.GetActive());
  EXPECT_TRUE(adopter.GetHandleIsShared());
  EXPECT_EQ(Column(Connection, adopter, u"SELECT COUNT(*) FROM T").at(0).AsInteger(), 1) << "the owner's work";
  // Commit on a shared handle does not reach the server. The proof is at the end: the owner's
  // Rollback still removes row 1, so the count is 0.
  adopter.Commit();
  EXPECT_TRUE(adopter.GetActive()) << "not its own: left running";
  adopter.SetHandle(0);
  EXPECT_FALSE(adopter.GetActive());
  EXPECT_TRUE(Transaction.GetActive()) << "the owner's transaction runs on";
  Transaction.Rollback();
  EXPECT_EQ(Count(), 0) << "the owner ended it";
}

// Both connections are attached to the same scratch database. A statement run on each of them
// therefore inserts its row twice into one table, and the count is 2.
TEST_P(MorTransactionTest, OneTransactionOverTwoConnections) {
  TMorConnection second(nullptr);
  SetUpConnection(second, scratch());
  second.Connect();
  Transaction.AddConnection(&second);
  EXPECT_EQ(Transaction.GetConnection(1), &second);
  EXPECT_EQ(Transaction.FindDefaultConnection(), &Connection);
  EXPECT_EQ(Transaction.UsedConnection(), &Connection);
  Transaction.StartTransaction();
  RunStatement(Transaction, u"INSERT INTO T VALUES (1)");  // on each connection
  Transaction.Commit();
  EXPECT_EQ(Count(second), 2);
  // The second connection is local to the test while Transaction belongs to the fixture and
  // outlives it, so the connection is taken out of the transaction before it goes.
  Transaction.RemoveConnection(&second);
  second.Disconnect();
}

TEST_P(MorTransactionTest, OnErrorReceivesTheEditionsError) {
  struct TErrors {
    std::vector<Integer> Numbers;
    TObject* Sender = nullptr;
    void Event(TObject* sender, EMorError* e) {
      Sender = sender;
      Numbers.push_back(e->GetErrorNumber());
    }
  } errors;
  Transaction.SetOnError(TMorTransactionErrorEvent::Bind(&errors, &TErrors::Event));
  TMorConnection second(nullptr);
  SetUpConnection(second, scratch());
  second.Connect();
  // A transaction over two connections reports through its own error routine.
  Transaction.AddConnection(&second);
  Transaction.StartTransaction();
  // The event does not replace the exception: the caller still gets the error, and the handler
  // must have been called exactly once, although the transaction spans two connections.
  EXPECT_EQ(MorErrorOf([&] { Transaction.GetGDSTransaction()->ExecuteImmediate(u"INSERT INTO NOWHERE VALUES (1)"); })
                .GetErrorCode(),
            -204);
  EXPECT_EQ(errors.Numbers.size(), 1u);
  EXPECT_EQ(errors.Sender, &Transaction);
  Transaction.Rollback();
  Transaction.RemoveConnection(&second);
}

// Active in a form is applied when the form is loaded, when the connection keeps its design
// connection or while designing; the embedded engine needs no password, which forms never hold.
TEST_P(MorTransactionTest, ActiveFromAFormFollowsKeepDesignConnected) {
  if (GetParam() == FbMode::Remote) GTEST_SKIP() << "forms hold no password";
  // The loader creates components from the class names in the form text, so both classes must be
  // registered first. The guard below unregisters them even when an ASSERT leaves the test early.
  RegisterClass(TMorConnection::ClassInfo());
  RegisterClass(TMorTransaction::ClassInfo());
  auto clear = Finally([] {
    UnRegisterClass(TMorConnection::ClassInfo());
    UnRegisterClass(TMorTransaction::ClassInfo());
  });
  struct TLoadCase {
    bool Keep, Designing, Active;
  };
  // The expected state is active when the connection is kept or the form is being designed; only
  // the case with neither stays inactive.
  for (const TLoadCase& c : {TLoadCase{true, false, true}, {false, false, false}, {false, true, true}}) {
    const bool keep = c.Keep;
    SCOPED_TRACE(std::string(keep ? "kept" : "not kept") + (c.Designing ? ", designing" : ""));
    // The option is written only to turn it off, so the kept case also shows that
    // KeepDesignConnected is on by default.
    const std::string form = "object Form1: TFormRoot\n"
                             "  object Conn: TMorConnection\n"
                             "    Database = '" + scratch().path() + "'\n"
                             "    Username = 'SYSDBA'\n"
                             "    LoginPrompt = False\n" +
                             (keep ? "" : "    Options.KeepDesignConnected = False\n") +
                             "    Connected = True\n"
                             "  end\n"
                             "  object Tr: TMorTransaction\n"
                             "    DefaultConnection = Conn\n"
                             "    Active = True\n"
                             "  end\n"
                             "end\n";
    TFormRoot root(nullptr);
    // Has to come before LoadForm, because the loading itself decides whether Connected and Active
    // are applied.
    root.SetDesigning(c.Designing);
    LoadForm(form, &root);
    auto* connection = dynamic_cast<TMorConnection*>(root.FindComponent(u"Conn"));
    auto* transaction = dynamic_cast<TMorTransaction*>(root.FindComponent(u"Tr"));
    ASSERT_NE(transaction, nullptr);
    EXPECT_EQ(connection->GetConnected(), c.Active);
    EXPECT_EQ(transaction->GetActive(), c.Active);
    EXPECT_EQ(SaveForm(&root).find("Active = True") != std::string::npos, c.Active)
        << "stored while the application's start holds";
    if (c.Active) {
      RunStatement(*transaction, u"INSERT INTO T VALUES (1)");
      EXPECT_EQ(Column(*connection, *transaction, u"SELECT COUNT(*) FROM T").at(0).AsInteger(), 1);
      // Leaves T empty again, so that the next active case also counts 1.
      transaction->Rollback();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, MorTransactionTest, ::testing::Values(FbMode::Remote, FbMode::Embedded), fbModeName);

}  // namespace
