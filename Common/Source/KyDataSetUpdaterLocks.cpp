// Record locks: when the dataset locks its current row (pessimistic on edit and delete,
// optimistic on post), the transaction and savepoint a lock runs in, and how cancelling or
// posting ends it. In cached-updates mode a savepoint of its own keeps the locks of the cache.
#include "KyDataSetUpdater.h"

#include "NxFunctions.h"
#include "PlFinally.h"
#include "PlNumText.h"
#include "PlStrUtils.h"

bool TKyDataSetUpdater::CachedLocksOn() {
  return FDataSet->GetCachedUpdates() && GetLockMode() == lmPessimistic && !OldCachedUpdateLockMode;
}

// A quoted name has to fit the limit of 30 before quoting, so a longer one keeps its first 21
// characters and gets "_" and 8 hex digits. With the prefix "LOCK_CU_" and a dataset name of 25
// characters, 33 characters become 21 + 1 + 8 = 30. The hash is taken over the full name, so two
// long names that start alike still differ.
String TKyDataSetUpdater::SavepointName(const String& prefix) {
  constexpr std::size_t limit = 30, hashDigits = 8;
  String name = prefix + FDataSet->GetName();
  if (name.size() > limit)
    name = String(name.substr(0, limit - hashDigits - 1)) + u"_" + IntToHex(BobJenkinsHashStr(name, 0), hashDigits);
  return FDataSet->GetSQLInfo()->Quote(name);
}

String TKyDataSetUpdater::GetSavepointName(bool cachedUpdates) {
  return SavepointName(cachedUpdates ? u"LOCK_CU_" : u"LOCK_");
}

// Tells PrepareUpdate whether the refresh before an edit can travel in the same PerformSQL call as
// the lock. A refresh statement of the dataset's own, or a full refresh, has to run separately
// when roBeforeEdit is set.
bool TKyDataSetUpdater::CanRefreshByLock() {
  if (!RefreshByLockAllowed()) return false;
  // A lock text of the dataset's own that starts with FOR is a clause of the refresh select.
  const String lock = Trim(GetUpdateSQL(stLock));
  if (!lock.empty() && UpperCase(lock).rfind(u"FOR", 0) != 0) return false;
  return !(FDataSet->GetRefreshOptions().Contains(roBeforeEdit) &&
           (!GetUpdateStatement(stRefresh).empty() || FDataSet->GetOptions()->GetFullRefresh()));
}

// ---------------------------------------------------------------------------------------------
// Transaction and savepoint of a lock

void TKyDataSetUpdater::SetSavepoint(const String& name, bool cachedUpdates) {
  TKyTransaction* transaction = UsedUpdateTransaction();
  PL_ASSERT(transaction);
  // Inside an active transaction only a savepoint is set, so undoing the lock spares earlier work.
  // Otherwise the lock starts the transaction, and FLockTrStarted records which kind of lock did,
  // because only that kind may later roll all of it back.
  if (transaction->GetActive()) {
    if (SavepointAllowed()) transaction->DoSavepoint(name);
    // A row lock in cached-updates mode leaves FLockTrStarted alone, since it may still describe
    // the outer lock of the cache.
    if (!FDataSet->GetCachedUpdates())
      FLockTrStarted = ltsNone;
    else if (cachedUpdates)
      FLockTrStarted = ltsBeforeLockCachedUpdates;
  } else {
    transaction->StartTransaction();
    FLockTrStarted = cachedUpdates ? ltsOnLockCachedUpdates : ltsOnLock;
  }
  FFixedTransaction = transaction;
}

void TKyDataSetUpdater::RollbackToSavepoint(const String& name, bool cachedUpdates) {
  if (!FFixedTransaction) return;
  TKyTransaction* transaction = FFixedTransaction;
  // The whole transaction goes only when the same kind of lock started it. If the cache's lock
  // started it (ltsOnLockCachedUpdates) and a single row is unlocked, cachedUpdates is false and
  // only the row's savepoint is rolled back.
  if ((FLockTrStarted == ltsOnLock && !cachedUpdates) || (FLockTrStarted == ltsOnLockCachedUpdates && cachedUpdates)) {
    FLockTrStarted = ltsNone;
    transaction->Rollback();
  } else if (SavepointAllowed()) {
    transaction->DoRollbackToSavepoint(name);
    if (cachedUpdates && FLockTrStarted == ltsBeforeLockCachedUpdates) FLockTrStarted = ltsNone;
  } else {
    // Without savepoints there is no partial undo: everything done in the transaction is lost, so
    // no lock state may survive either.
    FLockTrStarted = ltsNone;
    if (UsedConnection()->IsMultipleTransactionsSupported())
      transaction->DoRollbackRetaining();
    else
      transaction->Rollback();
  }
  // In cached-updates mode the transaction stays remembered while the cache's lock stands, because
  // a later rollback returns at once when FFixedTransaction is null.
  if (!FDataSet->GetCachedUpdates() || FLockTrStarted == ltsNone) FFixedTransaction = nullptr;
}

// Only forgets the lock's state; the transaction itself is neither committed nor rolled back here.
void TKyDataSetUpdater::ResetLockCachedUpdatesSavepoint() {
  FFixedTransaction = nullptr;
  FLockTrStarted = ltsNone;
}

void TKyDataSetUpdater::EndUpdate(bool success) {
  if (!success && GetLockMode() == lmOptimistic) PerformUnLock();
  if (!FFixedTransaction || !FDataSet->GetAutoCommit()) return;
  // A transaction that was already active before the lock belongs to whoever started it and is not
  // committed here.
  if (FLockTrStarted != ltsOnLock && FLockTrStarted != ltsOnLockCachedUpdates) return;
  TCustomKyConnection* connection = UsedConnection();
  if (connection->IsMultipleTransactionsSupported())
    FFixedTransaction->AutoCommitTransaction(connection->GetAutoCommit() && FDataSet->GetAutoCommit());
  else
    FFixedTransaction->Commit();
  FFixedTransaction = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The cached-updates lock savepoint

void TKyDataSetUpdater::PrepareCachedUpdate() {
  // Has to run before the record enters the cache as changed: an empty cache is what marks the
  // first lock, and later records share its savepoint.
  if (CachedLocksOn() && !FDataSet->GetData()->HasUpdatedOrDeletedRecords()) SetLockCachedUpdatesSavepoint();
}

void TKyDataSetUpdater::FinishCachedUpdate() {
  if (CachedLocksOn() && !FDataSet->GetData()->HasUpdatedOrDeletedRecords()) ResetLockCachedUpdatesSavepoint();
}

void TKyDataSetUpdater::UnPrepareCachedUpdate() {
  if (CachedLocksOn() && !FDataSet->GetData()->HasUpdatedOrDeletedRecords()) RollbackToLockCachedUpdatesSavepoint();
}

void TKyDataSetUpdater::UnLockCachedUpdate() {
  // The opposite test to UnPrepareCachedUpdate: this one acts while changed records are still in
  // the cache.
  if (CachedLocksOn() && FDataSet->GetData()->HasUpdatedOrDeletedRecords()) RollbackToLockCachedUpdatesSavepoint();
}

// ---------------------------------------------------------------------------------------------
// Locking around editing

bool TKyDataSetUpdater::PerformLock() {
  // At the end of the data there is no current row to lock, which counts as success.
  if (FDataSet->GetEof()) return true;
  FDataSet->UpdateCursorPos();
  SetLockSavepoint();
  PerformSQL(String(), TStatementTypes{stLock});
  return true;
}

bool TKyDataSetUpdater::PerformUnLock() {
  RollbackToLockSavepoint();
  return true;
}

void TKyDataSetUpdater::PrepareUpdate() {
  const bool cached = FDataSet->GetCachedUpdates();
  const bool cachedSwitchOff = cached && OldCachedUpdateLockMode;
  TStatementTypes wanted;
  // A record inserted in the cache and not yet applied has no database row to read again.
  const bool unappliedInsert = cached && FDataSet->UpdateStatus() == usInserted && FDataSet->UpdateResult() != urApplied;
  if (FDataSet->GetRefreshOptions().Contains(roBeforeEdit) && !unappliedInsert) {
    if (CanRefreshByLock())
      wanted.Include(stRefresh);
    else
      PerformRefreshRecord();
  }
  // With cached updates, a record that is already changed and not applied is not locked a second
  // time.
  const bool lockWanted = GetLockMode() == lmPessimistic && !cachedSwitchOff &&
                          (cached ? CachedRecordAppliedOrUnchanged() : FDataSet->GetState() != dsEdit);
  if (lockWanted) {
    // The cache's savepoint comes first so that it encloses the row's; rolling back the row's lock
    // then leaves it standing.
    if (cached) PrepareCachedUpdate();
    SetLockSavepoint();
    wanted.Include(stLock);
  }
  if (wanted.IsEmpty()) return;
  try {
    PerformSQL(String(), wanted);
  } catch (...) {
    if (lockWanted) UndoLock(cached);
    throw;
  }
}

// Undoes in reverse order of locking: the row's savepoint first, then the cache's, which
// UnPrepareCachedUpdate rolls back only if no changed record remains.
void TKyDataSetUpdater::UndoLock(bool cached) {
  try {
    PerformUnLock();
    if (cached) UnPrepareCachedUpdate();
  } catch (...) {
    // The failure being cleaned up is the one reported.
  }
}

void TKyDataSetUpdater::PrepareDelete() {
  const bool cached = FDataSet->GetCachedUpdates();
  if (GetLockMode() != lmPessimistic || (cached && OldCachedUpdateLockMode)) return;
  if (!(cached ? CachedRecordAppliedOrUnchanged() : FDataSet->GetState() != dsEdit)) return;
  LockRecord(cached);
}

void TKyDataSetUpdater::LockRecord(bool cached) {
  if (cached) PrepareCachedUpdate();
  try {
    PerformLock();
  } catch (...) {
    UndoLock(cached);
    throw;
  }
}

// Repeats the conditions under which PrepareUpdate and PrepareDelete lock, so that only a lock
// they could have taken is undone. Keep the three in step.
void TKyDataSetUpdater::UnPrepareAppendUpdateDelete() {
  const bool cached = FDataSet->GetCachedUpdates();
  if (GetLockMode() != lmPessimistic || FDataSet->GetState() == dsInsert || (cached && OldCachedUpdateLockMode))
    return;
  if (cached && !CachedRecordAppliedOrUnchanged()) return;
  PerformUnLock();
  if (cached) UnPrepareCachedUpdate();
}
