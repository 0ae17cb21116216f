// Record locks: the transaction and savepoint a lock runs in and how it ends, the locks of a
// cache, a lock select that returns the row (CheckMode), a lock that is also the refresh, and
// the comparison of locked values.
#include "ExceptionMessage.h"
#include "KyDataSetUpdaterFixture.h"
#include "NxMemData.h"
#include "PlSqlTimeStamp.h"
#include "PlVarCustom.h"

namespace {

// Setting ID to itself changes no value, but the count of touched rows tells whether the row is
// still there. This is the text as the dataset holds it; LockSent below is the same statement as
// the server gets it, with the named parameter turned into a question mark.
constexpr const char16_t* LockSQL = u"UPDATE PEOPLE SET ID = ID WHERE ID = :OLD_ID";
constexpr const char16_t* LockSent = u"UPDATE PEOPLE SET ID = ID WHERE ID = ?";

class KyDataSetUpdaterLocks : public KyDataSetUpdaterTest {
protected:
  // The lock and update statements are answered with one row touched, because a lock that touches
  // none is reported as a changed record and a strict update needs exactly one.
  void OpenLocked() {
    DS.SetLockMode(lmPessimistic);
    DS.GetUpdateSQL(stLock)->SetText(LockSQL);
    OpenPeople();
    Touches(LockSent, 1);
    Touches(u"UPDATE PEOPLE\nSET\n  NAME = ?\nWHERE\n  ID = ?", 1);
  }
  // The server's log since the last call.
  std::vector<String> Log() {
    // Reading empties the log, so an expectation covers just the steps since the previous call. A
    // bare Log() throws away steps a test does not look at.
    std::vector<String> log = ServerLog();
    Server.Log.clear();
    return log;
  }
  TKyTransaction* Transaction() { return Connection.GetDefaultTransaction(); }
};

// An edition that sets no savepoints.
class TNoSavepointUpdater : public TKyDataSetUpdater {
  PL_CLASS(TNoSavepointUpdater, TKyDataSetUpdater)
public:
  using TKyDataSetUpdater::TKyDataSetUpdater;
  bool SavepointAllowed() override { return false; }
};

TEST_F(KyDataSetUpdaterLocks, SavepointsFollowHowTheTransactionBecameActive) {
  OpenPeople();
  TKyDataSetUpdater* u = Updater();
  // The steps run in order on one updater, and a step starts from the state the one before left.
  // `fixed` tells whether the updater holds on to a transaction for a lock.
  struct Step {
    const char* what;
    std::function<void()> run;
    std::vector<String> log;
    TLockTrStarted state;
    bool fixed;
  };
  // Passed straight to the updater, these names reach the log without quotes; those the updater
  // builds itself appear quoted.
  const String lock = u"LOCK_", cu = u"LOCK_CU_";
  // With no active transaction the lock starts one, and its undo rolls all of it back. In an
  // active transaction the lock is a savepoint, the state stays ltsNone, and the undo leaves the
  // transaction running. The third step shows that an undo without a lock does nothing.
  const Step steps[] = {
      {"lock starts the transaction", [&] { u->SetSavepoint(lock, false); }, {u"start"}, ltsOnLock, true},
      {"its rollback ends it", [&] { u->RollbackToSavepoint(lock, false); }, {u"rollback"}, ltsNone, false},
      {"nothing pending", [&] { u->RollbackToSavepoint(lock, false); }, {}, ltsNone, false},
      {"an active transaction", [&] { Transaction()->StartTransaction(); }, {u"start"}, ltsNone, false},
      {"gets a savepoint", [&] { u->SetSavepoint(lock, false); }, {u"savepoint LOCK_"}, ltsNone, true},
      {"rolled back to", [&] { u->RollbackToSavepoint(lock, false); }, {u"rollback to LOCK_"}, ltsNone, false},
      {"end of the transaction", [&] { Transaction()->Rollback(); }, {u"rollback"}, ltsNone, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    EXPECT_EQ(Log(), s.log);
    EXPECT_EQ(u->GetLockTrStarted(), s.state);
    EXPECT_EQ(u->GetFixedTransaction() != nullptr, s.fixed);
  }

  // In cached-updates mode a cache lock that started the transaction keeps it across the locks
  // of single records until its own rollback.
  DS.Close();
  DS.SetCachedUpdates(true);
  DS.Open();
  Log();
  // The state remembers who began the transaction. With ltsOnLockCachedUpdates the cache's lock
  // did, so undoing a record's lock returns to LOCK_ and keeps both state and fixed transaction,
  // and undoing the cache's lock rolls back everything. With ltsBeforeLockCachedUpdates it was
  // already active, so the undo goes back to LOCK_CU_ and the transaction lives on.
  const Step cached[] = {
      {"cache lock starts it", [&] { u->SetSavepoint(cu, true); }, {u"start"}, ltsOnLockCachedUpdates, true},
      {"a record lock", [&] { u->SetSavepoint(lock, false); }, {u"savepoint LOCK_"}, ltsOnLockCachedUpdates, true},
      {"record unlocked", [&] { u->RollbackToSavepoint(lock, false); }, {u"rollback to LOCK_"},
       ltsOnLockCachedUpdates, true},
      {"cache unlocked", [&] { u->RollbackToSavepoint(cu, true); }, {u"rollback"}, ltsNone, false},
      {"an active transaction", [&] { Transaction()->StartTransaction(); }, {u"start"}, ltsNone, false},
      {"the cache's savepoint", [&] { u->SetSavepoint(cu, true); }, {u"savepoint LOCK_CU_"},
       ltsBeforeLockCachedUpdates, true},
      {"back to it", [&] { u->RollbackToSavepoint(cu, true); }, {u"rollback to LOCK_CU_"}, ltsNone, false},
      {"the transaction goes on", [&] { Transaction()->Rollback(); }, {u"rollback"}, ltsNone, false},
  };
  for (const Step& s : cached) {
    SCOPED_TRACE(s.what);
    s.run();
    EXPECT_EQ(Log(), s.log);
    EXPECT_EQ(u->GetLockTrStarted(), s.state);
    EXPECT_EQ(u->GetFixedTransaction() != nullptr, s.fixed);
  }
}

TEST_F(KyDataSetUpdaterLocks, WithoutSavepointsAnUnlockRollsBack) {
  UseMultipleTransactions();
  OpenPeople();
  DS.CheckDataSetService();
  auto* service = static_cast<TKyDataSetService*>(DS.GetDataSetService());
  service->SetDataSetUpdater(new TNoSavepointUpdater(service));
  Updater()->SetSavepoint(u"LOCK_", false);
  EXPECT_EQ(Log(), std::vector<String>{}) << "the open's transaction is active: no savepoint";
  Updater()->RollbackToSavepoint(u"LOCK_", false);
  // With no savepoint to go back to, the undo covers the whole transaction's work; retaining keeps
  // the transaction itself open for the dataset that is still open in it.
  EXPECT_EQ(Log(), std::vector<String>{u"rollback retaining"});
  EXPECT_EQ(Updater()->GetFixedTransaction(), nullptr);
}

TEST_F(KyDataSetUpdaterLocks, APessimisticEditLocksAndCancelUnlocks) {
  OpenLocked();
  const String lockExecute = u"execute " + String(LockSent);
  DS.Edit();
  EXPECT_EQ(Log(), (std::vector<String>{u"start", lockExecute})) << "the lock started the transaction";
  DS.Cancel();
  EXPECT_EQ(Log(), std::vector<String>{u"rollback"});

  EditName(u"Ann2");
  Log();
  DS.Post();
  EXPECT_EQ(Log(), (std::vector<String>{u"savepoint \"UPD_\"", u"execute UPDATE PEOPLE SET NAME = ? WHERE ID = ?",
                                        u"release \"UPD_\"", u"commit"}))
      << "the post commits the transaction its lock started";
  EXPECT_EQ(Updater()->GetFixedTransaction(), nullptr);

  Transaction()->StartTransaction();
  Log();
  DS.Edit();
  // The transaction was active before the edit, so the lock is a savepoint and Cancel goes back to
  // it instead of ending work the lock did not begin.
  EXPECT_EQ(Log(), (std::vector<String>{u"savepoint \"LOCK_\"", lockExecute}));
  DS.Cancel();
  EXPECT_EQ(Log(), std::vector<String>{u"rollback to \"LOCK_\""});
  EXPECT_TRUE(Transaction()->GetActive()) << "the application's transaction stays";
  Transaction()->Rollback();

  // A lock that finds no row.
  Touches(LockSent, 0);
  Log();
  EXPECT_EQ(MessageOf([&] { DS.Edit(); }), u"Record was changed by another user");
  // Zero rows touched means the row was not found, and the transaction the lock started is rolled
  // back at once. The edit never begins, so no Cancel is needed.
  EXPECT_EQ(Log(), (std::vector<String>{u"start", lockExecute, u"rollback"}));
  EXPECT_EQ(DS.GetState(), dsBrowse);
}

TEST_F(KyDataSetUpdaterLocks, ALockThatReturnsTheRowFollowsTheCheckMode) {
  DS.SetLockMode(lmPessimistic);
  // This lock reads the row, so its values can be compared with those the dataset holds; the
  // update in LockSQL gives just a row count.
  DS.GetUpdateSQL(stLock)->SetText(u"SELECT ID, NAME FROM PEOPLE WHERE ID = :OLD_ID WITH LOCK");
  OpenPeople();
  TScriptedAnswer row;
  row.Columns = {{u"ID", dtInt32}, {u"NAME", dtWideString, 20}};
  struct Case {
    TCheckMode mode;
    const char16_t* server;
    String error;
    const char16_t* name;
  };
  // The dataset was opened with Ann. When the server has Changed, cmException refuses the edit,
  // cmNone goes on with Ann, and cmRefresh takes the server's value into the record. With Ann on
  // both sides cmException has nothing to object to.
  const Case cases[] = {
      {cmException, u"Ann", u"no exception", u"Ann"},
      {cmException, u"Changed", u"Record was changed by another user", u"Ann"},
      {cmNone, u"Changed", u"no exception", u"Ann"},
      {cmRefresh, u"Changed", u"no exception", u"Changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << ", server " << String(c.server).ToUtf8());
    row.Rows = {{Variant(1), Variant(c.server)}};
    Server.Answer(u"SELECT ID, NAME FROM PEOPLE WHERE ID = ? WITH LOCK", row);
    DS.SetCheckMode(c.mode);
    EXPECT_EQ(MessageOf([&] { DS.Edit(); }), c.error);
    EXPECT_EQ(DS.FieldByName(u"NAME")->GetAsString(), c.name);
    if (DS.GetState() == dsEdit) DS.Cancel();
  }
}

// An edition whose generator writes a lock select.
class TLockingGenerator : public TKySQLGenerator {
  PL_CLASS(TLockingGenerator, TKySQLGenerator)
public:
  using TKySQLGenerator::TKySQLGenerator;
  String GenerateSQL(TKyParamsInfo* paramsInfo, _TStatementType statementType, bool modifiedFieldsOnly,
                     Integer index) override {
    if (statementType == _stLock) return u"SELECT ID, NAME FROM PEOPLE WHERE ID = 1 WITH LOCK";
    return TKySQLGenerator::GenerateSQL(paramsInfo, statementType, modifiedFieldsOnly, index);
  }
};

TEST_F(KyDataSetUpdaterLocks, ARefreshBeforeEditIsFoldedIntoTheLock) {
  DS.SetLockMode(lmPessimistic);
  DS.SetRefreshOptions(TRefreshOptions{roBeforeEdit});
  DS.CheckDataSetService();
  auto* service = static_cast<TKyDataSetService*>(DS.GetDataSetService());
  service->SetSQLGenerator(new TLockingGenerator(TSQLGeneratorServiceClass::Of<TKySQLGeneratorService>()));
  OpenPeople();
  TScriptedAnswer row;
  row.Columns = {{u"ID", dtInt32}, {u"NAME", dtWideString, 20}};
  row.Rows = {{Variant(1), Variant(u"Fresh")}};
  Server.Answer(u"SELECT ID, NAME FROM PEOPLE WHERE ID = 1 WITH LOCK", row);
  EXPECT_TRUE(Updater()->CanRefreshByLock());
  DS.Edit();
  // The one entry carries both types, Lock and Refresh: the row the lock returns also supplies the
  // fresh values, and no second select is sent.
  EXPECT_EQ(Statements(), std::vector<String>{u"Lock,Refresh: SELECT ID, NAME FROM PEOPLE WHERE ID = 1 WITH LOCK\n"})
      << "one statement";
  EXPECT_EQ(DS.FieldByName(u"NAME")->GetAsString(), u"Fresh");
  DS.Cancel();

  DS.GetUpdateSQL(stRefresh)->SetText(u"WHERE ID = :ID");
  EXPECT_FALSE(Updater()->CanRefreshByLock()) << "a refresh text of its own";
  DS.GetUpdateSQL(stRefresh)->Clear();
  DS.GetOptions()->SetFullRefresh(true);
  EXPECT_FALSE(Updater()->CanRefreshByLock());
}

TEST_F(KyDataSetUpdaterLocks, TheCacheKeepsItsLocksUntilItIsApplied) {
  DS.SetCachedUpdates(true);
  OpenLocked();
  const String lockExecute = u"execute " + String(LockSent);
  DS.Edit();
  // Two locks are taken: the cache's starts the transaction and needs no savepoint, then the
  // record's sets one within it.
  EXPECT_EQ(Log(), (std::vector<String>{u"start", u"savepoint \"LOCK_\"", lockExecute}));
  EXPECT_EQ(Updater()->GetLockTrStarted(), ltsOnLockCachedUpdates);
  DS.FieldByName(u"NAME")->SetAsString(u"Ann2");
  DS.Post();
  EXPECT_EQ(Log(), std::vector<String>{}) << "the change stays in the cache";

  DS.Next();
  DS.Edit();
  // The transaction is already held for the cache, so the second record adds just its savepoint.
  EXPECT_EQ(Log(), (std::vector<String>{u"savepoint \"LOCK_\"", lockExecute}));
  DS.Cancel();
  EXPECT_EQ(Log(), std::vector<String>{u"rollback to \"LOCK_\""}) << "the cache's lock stays";
  EXPECT_EQ(Updater()->GetLockTrStarted(), ltsOnLockCachedUpdates);

  DS.ApplyUpdates();
  // The write has its own savepoint, UPD_, inside the transaction the cache's lock began. The
  // commit ends that transaction, and the fixed transaction and the lock state are cleared with
  // it.
  EXPECT_EQ(Log(), (std::vector<String>{u"savepoint \"UPD_\"", u"execute UPDATE PEOPLE SET NAME = ? WHERE ID = ?",
                                        u"release \"UPD_\"", u"commit"}))
      << "applied: the transaction of the cache's lock commits";
  EXPECT_EQ(Updater()->GetFixedTransaction(), nullptr);
  EXPECT_EQ(Updater()->GetLockTrStarted(), ltsNone);
}

TEST_F(KyDataSetUpdaterLocks, LockCompareAllowsTheDateDelta) {
  OpenPeople();
  const Double day = 46000.0;
  TSQLTimeStamp stamp{};
  stamp.Year = 2026;
  stamp.Month = 12;
  stamp.Day = 27;
  TSQLTimeStamp later = stamp;
  later.Second = 1;
  struct Case {
    const char* what;
    Variant a, b;
    bool equal;
  };
  // Two dates are equal within DateTimeValueDelta: half of it passes, twice it does not. The last
  // case has the same half-delta gap, but one side is a plain number, and the tolerance does not
  // apply.
  const Case cases[] = {
      {"same integers", Variant(5), Variant(5), true},
      {"different integers", Variant(5), Variant(6), false},
      {"nulls", Null(), Null(), true},
      {"dates within the delta", VarFromDateTime(day), VarFromDateTime(day + DateTimeValueDelta / 2), true},
      {"dates beyond it", VarFromDateTime(day), VarFromDateTime(day + DateTimeValueDelta * 2), false},
      {"same stamps", VarSQLTimeStampCreate(stamp), VarSQLTimeStampCreate(stamp), true},
      {"stamps a second apart", VarSQLTimeStampCreate(stamp), VarSQLTimeStampCreate(later), false},
      {"a date and a number", VarFromDateTime(day), Variant(day + DateTimeValueDelta / 2), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Updater()->LockCompare(c.a, c.b), c.equal);
  }
}

}  // namespace

namespace {

TEST_F(KyDataSetUpdaterLocks, OptimisticLocksOnPostPessimisticOnDelete) {
  OpenLocked();
  Touches(u"DELETE FROM PEOPLE\nWHERE\n  ID = ?", 1);
  const String lockExecute = u"execute " + String(LockSent);
  DS.SetLockMode(lmOptimistic);
  EditName(u"Ann2");
  EXPECT_EQ(Log(), std::vector<String>{}) << "no lock while editing";
  DS.Post();
  // The lock comes first and starts the transaction, so the update's savepoint lies inside it and
  // the commit ends both lock and write.
  EXPECT_EQ(Log(), (std::vector<String>{u"start", lockExecute, u"savepoint \"UPD_\"",
                                        u"execute UPDATE PEOPLE SET NAME = ? WHERE ID = ?", u"release \"UPD_\"",
                                        u"commit"}));

  // A lock that fails on post undoes itself and leaves the record being edited.
  Touches(LockSent, 0);
  EditName(u"Ann3");
  EXPECT_EQ(MessageOf([&] { DS.Post(); }), u"Record was changed by another user");
  EXPECT_EQ(Log(), (std::vector<String>{u"start", lockExecute, u"rollback"}));
  // Unlike a pessimistic lock, which fails before editing starts, this one fails with edits
  // already made, so the record stays open and Cancel is up to the caller.
  EXPECT_EQ(DS.GetState(), dsEdit);
  DS.Cancel();

  Touches(LockSent, 1);
  DS.SetLockMode(lmPessimistic);
  DS.Delete();
  EXPECT_EQ(Log(), (std::vector<String>{u"start", lockExecute, u"savepoint \"UPD_\"",
                                        u"execute DELETE FROM PEOPLE WHERE ID = ?", u"release \"UPD_\"", u"commit"}));
  EXPECT_EQ(DS.GetRecordCount(), 1);
}

}  // namespace

namespace {

TEST_F(KyDataSetUpdaterLocks, SavepointNamesAreQuotedAndUniqueWithinTheLimit) {
  struct Case {
    const char16_t* name;
    const char16_t* lock;
    const char16_t* cached;
  };
  // The 25-letter name fits exactly: LOCK_ takes 5 characters, 30 in all. LOCK_CU_ takes 8 and
  // would make 33, so the cached form is not compared for it, which the null marks. Case is kept:
  // ORDERS and Orders give different names.
  const Case cases[] = {
      {u"ORDERS", u"\"LOCK_ORDERS\"", u"\"LOCK_CU_ORDERS\""},
      {u"Orders", u"\"LOCK_Orders\"", u"\"LOCK_CU_Orders\""},
      {u"ABCDEFGHIJKLMNOPQRSTUVWXY", u"\"LOCK_ABCDEFGHIJKLMNOPQRSTUVWXY\"", nullptr},
  };
  DS.CheckDataSetService();
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.name).ToUtf8());
    DS.SetName(c.name);
    EXPECT_EQ(Updater()->GetSavepointName(false), c.lock);
    if (c.cached) {
      EXPECT_EQ(Updater()->GetSavepointName(true), c.cached);
    }
  }
  // Beyond 30 characters the name keeps its start and ends in a hash of the whole name.
  const String common = u"CustomerOrdersWithAVeryLongName";
  // The two names are 32 characters long and differ in the last one, so cutting alone would give
  // the same savepoint for both.
  DS.SetName(common + u"A");
  const String first = Updater()->GetSavepointName(false);
  const String firstCached = Updater()->GetSavepointName(true);
  DS.SetName(common + u"B");
  const String second = Updater()->GetSavepointName(false);
  EXPECT_NE(first, second);
  EXPECT_NE(first, firstCached);
  for (const String& name : {first, second, firstCached}) {
    EXPECT_EQ(name.size(), 32u) << name.ToUtf8() << ": 30 characters in quotes";
    EXPECT_EQ(name.substr(0, 1), u"\"");
  }
  EXPECT_EQ(first.substr(0, 22), u"\"LOCK_CustomerOrdersWi");
}

TEST_F(KyDataSetUpdaterLocks, DatasetsWithALongCommonNamePrefixKeepSeparateLocks) {
  const String common = u"CustomerOrdersWithAVeryLongName";
  DS.SetName(common + u"A");
  OpenLocked();
  // TearDown closes the fixture's dataset but not this one, so the test closes it itself at the
  // end.
  TScriptedDataSet other;
  other.SetName(common + u"B");
  other.SetConnection(&Connection);
  other.SetKeyFields(u"ID");
  other.SetLockMode(lmPessimistic);
  other.GetUpdateSQL(stLock)->SetText(LockSQL);
  SetText(other, PeopleSQL);
  other.Open();
  const String mine = Updater()->GetSavepointName(false);
  const String theirs = other.KyUpdater()->GetSavepointName(false);
  // With the transaction started here, both locks set savepoints; otherwise the first would start
  // the transaction, and undoing it would roll back the second as well.
  Transaction()->StartTransaction();
  Log();
  DS.Edit();
  other.Edit();
  EXPECT_EQ(Log(), (std::vector<String>{u"savepoint " + mine, u"execute " + String(LockSent), u"savepoint " + theirs,
                                        u"execute " + String(LockSent)}));
  // The later lock is undone first. Going back to the earlier savepoint would also drop the one
  // set after it.
  other.Cancel();
  EXPECT_EQ(Log(), std::vector<String>{u"rollback to " + theirs}) << "the first dataset's lock stays";
  DS.Cancel();
  EXPECT_EQ(Log(), std::vector<String>{u"rollback to " + mine});
  Transaction()->Rollback();
  other.Close();
}

TEST_F(KyDataSetUpdaterLocks, ALockTextOfForStillRefreshesByLock) {
  DS.SetRefreshOptions(TRefreshOptions{roBeforeEdit});
  OpenPeople();
  struct Case {
    const char16_t* lock;
    bool byLock;
  };
  // An empty text, or one beginning with FOR in either case and after blanks, still lets the
  // refresh be folded into the lock. A whole statement, such as this select of ID without NAME,
  // does not.
  const Case cases[] = {
      {u"", true}, {u"FOR UPDATE WITH LOCK", true}, {u"  for update", true}, {u"SELECT ID FROM PEOPLE", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.lock).ToUtf8());
      DS.GetUpdateSQL(stLock)->SetText(c.lock);
    EXPECT_EQ(Updater()->CanRefreshByLock(), c.byLock);
  }
}

}  // namespace
