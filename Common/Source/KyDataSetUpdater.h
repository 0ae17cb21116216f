// The updater of an SQL dataset: it writes the dataset's posted and cached changes, its record
// locks and its record refreshes to the database. For each operation it chooses the statement
// (the update object's component or text, the dataset's update-SQL text for the type, else the
// SQL generator's), prepares the update component that runs it (an internal dataset made by the
// connection, or the update object's dataset or SQL command), fills its parameters from
// the old and new values of the record, executes it, checks the rows it touched, copies returned
// values into the record, and keeps the transaction and savepoint that a pessimistic lock needs.
//
// A strictly checked write is never committed when its row count is wrong: the update component
// then runs without auto-commit inside the update transaction (with a savepoint when the
// transaction already holds other work), the count is checked, and only then is the statement
// committed as auto-commit would have done it, or rolled back when the check fails.
//
// Ownership: the dataset's service owns its updater (through TDataSetService); the updater owns
// the update components it creates (one per statement type), its parameter-occurrence list and
// its batch buffers. FUpdateQuery is the component of the statement in hand, not owned.
//
// Threads: an updater belongs to one dataset and runs on its thread; it takes no locks.
#pragma once

#include <functional>
#include <vector>

#include "KyAccess.h"
#include "KySQLGenerator.h"
#include "NxCLRClasses.h"

class TKyDataSetService;

// The names of the statement types without their "st", joined by ",".
String TypesText(TStatementTypes types);

enum TLockTrStarted : Byte { ltsNone, ltsOnLock, ltsOnLockCachedUpdates, ltsBeforeLockCachedUpdates };

class TKyDataSetUpdater : public TDataSetUpdater {
  PL_CLASS(TKyDataSetUpdater, TDataSetUpdater)
public:
  // The service must not be nil.
  explicit TKyDataSetUpdater(TDataSetService* dataSetService);
  ~TKyDataSetUpdater() override;

  // ---- What the in-memory dataset calls ----
  bool PerformAppend() override;
  bool PerformDelete() override { return PerformUpdateDelete(stDelete); }
  bool PerformUpdate() override { return PerformUpdateDelete(stUpdate); }
  bool CacheChanged() override;
  bool CacheApplied() override;
  bool CacheCanceled() override;
  // The end of an apply of the cache, whether it failed or not: the update components it kept
  // prepared only for itself (PrepareUpdateSQL off) are unprepared, and the savepoint its checked
  // writes left standing is released.
  void EndApply();
  // True while the cache is applied with UpdateBatchSize above 1 and no update object.
  bool BatchUpdate() override;
  bool CanFlushBatch() override;
  void FlushBatch() override;

  // ---- Hooks of an edition ----
  // False: the updater sets each parameter's direction.
  virtual bool UseParamType(TKyParam*) { return false; }
  virtual void SetDefaultParamType(TKyParam* param) { param->SetParamType(ptInput); }
  virtual bool NeedReturnParams();
  virtual bool ReturnParamsAsFields() { return false; }
  virtual String GetSQLSeparator() { return u";"; }
  virtual bool RefreshAfterInsertAllowed();
  virtual bool IsNeedInsertPreconnect() { return false; }
  virtual bool IsNeedEditPreconnect() { return false; }
  virtual bool IsPreconnected();
  virtual bool RefreshByLockAllowed() { return true; }
  virtual bool GetIdentityFieldValue(Variant&) { return false; }
  virtual bool SavepointAllowed() { return true; }
  virtual bool BatchUpdateAllowed() { return true; }
  virtual String PrepareBatch(const String& sql) { return sql; }
  virtual bool GetDefaultExpressionValue(const String&, Variant&) { return false; }
  virtual void SetUpdateQueryOptions(TStatementType, bool) {}
  virtual bool IsRefreshQuickField(TFieldDesc*) { return false; }
  virtual void SaveMaxRefreshQuickValue(TFieldDesc*, const Variant&) {}

  // ---- Statements ----
  // The dataset's update-SQL text of the type; a refresh text starting with WHERE becomes the
  // dataset's statement with that condition, a lock text starting with FOR is appended to the
  // refresh statement.
  virtual String GetUpdateStatement(TStatementType statementType);
  // The update component of the type, created on first use and given its settings; a SQL
  // command component gets the connection and transaction only.
  virtual void CheckUpdateQuery(TStatementType statementType);
  // The transaction an update component of the type runs in.
  TKyTransaction* UpdateQueryTransaction(TStatementType statementType);
  // Puts the statement text into the update component (generated when there is none and
  // useGenerator); in batch mode insert, update and delete texts are collected instead.
  virtual void CheckUpdateSQL(const String& sql, TStatementTypes statementTypes, bool useGenerator);
  // Executes the update component, with SQL monitor notices when the dataset's are due.
  virtual void UpdateExecute(TStatementTypes statementTypes);
  // Runs one statement; false when there is no statement text.
  virtual bool PerformSQL(const String& sql, TStatementTypes statementTypes);
  // Whether a statement that PerformSQL runs in the use of the connection lent by its caller
  // may run its component in that use too (TCustomKyDataSet::ExecuteInHeldUse): the component
  // stands set up as for the previous write (whose setup recorded the transactions), and it
  // runs in the dataset's transaction, active, without auto-commit.
  bool ComponentUseHeld();
  // Fills the update component's parameters from the record (or appends them to the batch).
  void WriteUQParams(TStatementTypes statementTypes);
  // The parameters of the generator's occurrences, new, in `params`: those it holds are made new
  // again (TKyParam::ResetToNew) when their names and directions are the occurrences', in order.
  // With typesHeld (the occurrences are those that gave the parameters their types and settings
  // for the previous write, and nothing changed the parameters since) such parameters of no
  // object type get a new value only (TKyParam::ResetValue), and true is answered.
  bool SetGeneratedParams(TKyParams* params, bool typesHeld = false);
  // The field a parameter name of user SQL stands for: "OLD_" names an old value, "MAS_" a field
  // of the active master, a decimal number a field number; nil when none.
  virtual TField* FieldByParamName(String& paramName, bool& old, Integer& fieldNo, bool& master);
  // The first column of a custom query.
  Variant SelectDbValue(const String& operationName, const String& sql);
  // Runs `step` between the dataset's SQL monitor notices of an execution, when they are due.
  void WithNotices(const String& sql, TKyParams* params, const String& caption, const std::function<void()>& step);
  void SetUpdateQuery(TComponent* value);
  TComponent* GetUpdateQuery() const { return FUpdateQuery; }

  // ---- Operations around editing ----
  virtual void PrepareAppend() {}
  virtual void PrepareUpdate();
  virtual void PrepareDelete();
  virtual void UnPrepareAppendUpdateDelete();
  virtual void PrepareCachedUpdate();
  virtual void FinishCachedUpdate();
  virtual void UnPrepareCachedUpdate();
  virtual void UnLockCachedUpdate();
  virtual bool PerformLock();
  virtual bool PerformUnLock();
  virtual bool PerformUpdateDelete(TStatementType statementType);
  // PerformUpdateDelete's work while it holds the dataset's use of the connection.
  bool PerformUpdateDeleteHeld(TStatementType statementType);
  // Whether a write without a lock, whose setup is held (SetupHeld), may run without taking the
  // dataset's use of the connection: connected, not in disconnected mode, the transaction active
  // with a use count of 1 or more (one that a use ending at 1 leaves), so that the use would
  // change no count that is read meanwhile (no auto-commit runs).
  bool DatasetUseHeld(TStatementType statementType);
  // CheckUpdateSQL's work inside its restore of the occurrences.
  void CheckUpdateSQLSet(const String& sql, TStatementTypes statementTypes, bool useGenerator);
  // Whether the update component of a write of the type may stay set up for the next write of
  // the type: the cache is being applied, and no application code runs between the writes (no
  // update-record handler, update-execute events, monitor notices or auto-commit).
  bool CanHoldSetup(TStatementType statementType);
  // Whether the component of the type stands as CheckUpdateQuery set it up for the previous
  // write of the type: no update-error handler ran and the connection processed no error since.
  bool SetupHeld(TStatementType statementType);
  // PerformSQL of the statement within the use of the connection that PerformUpdateDelete holds,
  // where that use suffices.
  bool PerformSQLInHeldConnection(TStatementType statementType, TLockMode lockMode);
  virtual bool PerformRefreshRecord();
  virtual bool PerformRefreshRecordInUpdate();
  // The quick refresh: deleted rows first (with checkDeleted), then changed and new rows.
  bool PerformRefreshQuick(bool checkDeleted);
  // Two values count as equal when VarEqual says so or both are dates (or both timestamps)
  // within DateTimeValueDelta.
  virtual bool LockCompare(const Variant& value1, const Variant& value2);

  // ---- Locks and savepoints ----
  virtual void SetSavepoint(const String& name, bool cachedUpdates);
  virtual void RollbackToSavepoint(const String& name, bool cachedUpdates);
  // "LOCK_" (or "LOCK_CU_") + the dataset's name, quoted (SavepointName).
  String GetSavepointName(bool cachedUpdates);
  void SetLockSavepoint() { SetSavepoint(GetSavepointName(false), false); }
  void SetLockCachedUpdatesSavepoint() { SetSavepoint(GetSavepointName(true), true); }
  void RollbackToLockSavepoint() { RollbackToSavepoint(GetSavepointName(false), false); }
  void RollbackToLockCachedUpdatesSavepoint() { RollbackToSavepoint(GetSavepointName(true), true); }
  void ResetLockCachedUpdatesSavepoint();
  // After a post: an optimistic lock of a failed one is undone; a lock transaction that the lock
  // started is committed as the dataset's auto-commit asks.
  void EndUpdate(bool success);
  bool CanRefreshByLock();

  // ---- Services ----
  void UnprepareUpdateObjects();
  void ClearBatch();
  void ReleaseParams(TComponent* component, bool releaseAll);
  void ReleaseParams(TKyParams* params, TNxCommand* command, bool releaseAll);
  bool UseSQLGeneratorParams(TStatementTypes statementTypes);
  String GetUpdateSQL(TStatementType statementType);
  TComponent* GetUpdateComponent(TStatementType statementType) const { return FUpdateComponents[statementType]; }
  TKyTransaction* GetFixedTransaction() const { return FFixedTransaction; }
  void SetFixedTransaction(TKyTransaction* value) { FFixedTransaction = value; }
  TLockTrStarted GetLockTrStarted() const { return FLockTrStarted; }
  TKyParamsInfo* GetParamsInfo() const { return FParamsInfo; }
  Integer GetBatchStatements() const { return FBatchStatements; }
  String GetBatchSQL() const { return FBatchSQLs->ToString(); }
  // Applies a provider's delta record through the dataset's update SQL of its kind (no generated
  // SQL); false without such text (KyDataSetUpdaterProvider.cpp).
  bool PerformPSUpdateRecord(TUpdateKind updateKind, TDataSet* delta);

  TCheckMode FCheckMode = cmException;
  bool FOptionsForAutoGeneratedSQL = false;

protected:
  void BeginConnection() { FDataSet->BeginConnection(true); }
  void EndConnection() { FDataSet->EndConnection(); }
  TCustomKyConnection* UsedConnection() { return FDataSet->UsedConnection(); }
  TKyTransaction* UsedTransaction() { return FDataSet->UsedTransaction(); }
  TKyTransaction* UsedUpdateTransaction() { return FDataSet->UsedUpdateTransaction(); }
  TNxRecordSet* GetIRecordSet() { return FDataSet->GetIRecordSet(); }
  TLockMode GetLockMode() { return FDataSet->GetLockMode(); }
  TKySQLGenerator* SQLGenerator();
  // The record applied now or being edited: urApplied or unchanged in cached-updates mode.
  bool CachedRecordAppliedOrUnchanged();
  bool CachedLocksOn();
  // After a failed lock or statement: PerformUnLock, then UnPrepareCachedUpdate when cached;
  // an error of these steps is dropped, the failure being cleaned up is reported.
  void UndoLock(bool cached);
  // PrepareCachedUpdate when cached, then PerformLock; a failed lock is undone (UndoLock).
  void LockRecord(bool cached);
  // The update component, a dataset or a SQL command: its parameters, SQL text, rows affected,
  // auto-commit and transaction.
  TKyParams* UQParams();
  String UQSQL();
  // The component's SQL lines are those that `text` would give it.
  bool UQHoldsText(const String& text);
  bool UQIsQuery();
  Integer UQRowsAffected();
  bool UQAutoCommit();
  void SetUQAutoCommit(bool value);
  TKyTransaction* UQUsedTransaction();
  TCustomKyDataSet* UQDataSet() const { return FUQDataSet; }
  TCustomKySQL* UQSQLComponent() const { return FUQSQL; }
  // The update component's SQL lines: those of the dataset or of the SQL command.
  TStringList* UQSQLLines() const;
  // The update component's command: the SQL component itself or the dataset's.
  TCustomKySQL* UQCommand() const;
  // No line of the component's SQL holds more than blanks.
  bool UQSQLBlank() const;

  // Assigns P from a field of this dataset or its master.
  void AssignParamFromField(TKyParam* param, TField* field, bool old, bool master);
  // Takes the row of the update component into the record.
  void UpdateActiveRecord(TStatementTypes statementTypes);
  void UpdateActiveRecordFromParams();
  // Copies the values of a returned row into the current record (or, in lock-compare mode,
  // compares them with it); `changed` tells whether an IsRefreshQuickField value differed.
  void CopyRecBufToActiveRecord(TData* data, Pointer recBuf, TStatementTypes statementTypes, bool& changed);
  // The dataset's descriptor a returned column fills: by the generator's field index when the
  // statement names columns so, else by name; nil when none.
  TFieldDesc* TargetFieldDesc(TFieldDesc* source);
  // Puts a shared object into the record's slot of `dest`, which holds one reference of it.
  void PutObjectValue(TFieldDesc* dest, Pointer target, TSharedObject* value, bool isNull);
  // The update component's fields of the dataset's key fields (by field name, else by descriptor
  // name); nil where it has none.
  void GetUQFields(const TFieldDescArray& keyDescs, const std::vector<TField*>& keyFields,
                   std::vector<TField*>& uqFields);
  void SetIdentityFieldValue();
  void CheckDeletedRecords();
  void RefreshQuickDataSet();
  // The results of an executed statement (step 5 of PerformSQL).
  void CheckResults(TStatementTypes statementTypes);
  // A strictly checked write: its transaction, how its work is kept apart until the check, and
  // whether its component would have auto-committed it.
  struct TCheckedWrite {
    TKyTransaction* Transaction = nullptr;
    bool Active = false;
    bool StartedHere = false;
    bool Savepoint = false;
    // The write needs no savepoint (WriteLeavesNothingToUndo): a failure leaves the server's
    // state as the write found it, so nothing is rolled back.
    bool NothingToUndo = false;
    // The savepoint stays after the check, for the next held write of the apply to replace and
    // the apply's end to release (EndApply).
    bool Standing = false;
    String SavepointName;  // the savepoint's name, when one is set
    bool Commit = false;
    bool ComponentAutoCommit = false;
    Integer UnCommitted = 0;
  };
  // Whether the row count of this write is checked before it may be committed.
  bool IsCheckedWrite(TStatementTypes statementTypes);
  // Whether the checked write of an apply can go without its savepoint: the generator's UPDATE
  // or DELETE over a row key of its table (FWriteOverRowKey) changes one row or none, and the
  // server undoes a statement it refuses; nothing that runs after the execution could fail
  // with the row written (values taken back into the record, the monitor's notice, the
  // component's after-execute handler).
  bool WriteLeavesNothingToUndo(TStatementTypes statementTypes);
  // Before the execution: auto-commit off; the transaction started, or a savepoint set when it
  // already holds work and the write leaves something to undo.
  void BeginCheckedWrite(TCheckedWrite& write, bool nothingToUndo);
  // After the check: the commit the component's auto-commit would have made.
  void CommitCheckedWrite(TCheckedWrite& write);
  // After a failure: only this statement is undone.
  void RollbackCheckedWrite(TCheckedWrite& write);
  // "UPD_" + the dataset's name, quoted (SavepointName).
  String GetStatementSavepointName();
  // The prefix + the dataset's name, quoted by the dataset's dialect. A name beyond 30
  // characters keeps its first 21, "_" and 8 hexadecimal digits of a hash of the whole name,
  // so datasets whose names share a long prefix keep savepoints of their own.
  String SavepointName(const String& prefix);

  TComponent* FUpdateQuery = nullptr;
  // FUpdateQuery as a dataset or as a SQL command (the other nil).
  TCustomKyDataSet* FUQDataSet = nullptr;
  TCustomKySQL* FUQSQL = nullptr;
  bool FIsUsedIndexNameForFields = false;
  TCustomKyDataSet* FDataSet;
  TKyDataSetService* FKyDataSetService;
  TKyTransaction* FFixedTransaction = nullptr;
  TLockTrStarted FLockTrStarted = ltsNone;
  TComponent* FUpdateComponents[stRecCount + 1] = {};  // owned
  TKyParamsInfo* FParamsInfo;                          // owned
  WideStringBuilder* FBatchSQLs;                       // owned
  TKyParams* FBatchParams = nullptr;                   // owned
  Integer FBatchStatements = 0;
  bool FRefreshInUpdate = false;
  // The statement in hand was generated (CheckUpdateSQL).
  bool FGenerated = false;
  // The next PerformSQL runs within its caller's use of the connection.
  bool FConnectionLent = false;
  // The update component that CheckUpdateQuery set up last for a write, and when.
  struct THeldSetup {
    TComponent* Query = nullptr;
    TStatementType Type = stCustom;
    UInt64 CacheProcessingChanges = 0;
    UInt64 ErrorsProcessed = 0;
    bool Generated = false;    // the write had the generator's text
    bool PlainParams = false;  // a held write found its parameters of no object type
    TKyTransaction* DataSetTransaction = nullptr;
    bool SharedTransaction = false;  // the component's transaction is the dataset's
  };
  THeldSetup FHeldSetup;
  // The statement in hand found its component's setup held (CheckUpdateSQL).
  bool FSetupHeldNow = false;
  // The type whose setup PerformUpdateDelete found held for the statement it runs (stCustom
  // when none).
  TStatementType FSetupHeldFor = stCustom;
  // The parameters of the statement in hand hold their types and settings (SetGeneratedParams).
  bool FParamTypesHeld = false;
  // The statement in hand is the previous write's, taken again from the generator: the
  // component holds its text.
  bool FTakenAgain = false;
  // The statement in hand is the generator's UPDATE or DELETE, whose WHERE tests exactly the
  // columns of a row key of its table (the service's ConditionIsRowKey).
  bool FWriteOverRowKey = false;
  // UpdateExecute runs the component within the use of the connection its caller holds.
  bool FExecuteInHeldUse = false;
  // The last text UQHoldsText found in SQL lines, and their stamp then (0 before any).
  String FUQHeldText;
  UInt64 FUQHeldStamp = 0;
  // The update components that the apply in hand keeps prepared without PrepareUpdateSQL.
  std::vector<TCustomKyDataSet*> FPreparedForApply;
  // The transaction holding the savepoint a checked write of the apply left standing, and its
  // name (nil while none stands).
  TKyTransaction* FStandingTransaction = nullptr;
  String FStandingSavepoint;
};
