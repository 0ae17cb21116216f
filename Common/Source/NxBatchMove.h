// Batch move: copies the records of one dataset into another, appending them, updating the
// matching ones, doing either, or deleting the matching ones. Records match by the destination's
// key fields (a data access dataset's key columns, else the provider's key fields, else every
// field); source fields pair with destination fields by position, by name or by a mapping list.
// The move counts what it did, reports its progress, can stop after a number of records, and can
// group its changes into transactions of CommitCount records through the destination's provider
// support. A key violation either stops the move or is counted and passed over; any other error
// stops it, and then the batch that was open is rolled back.
#pragma once

#include <vector>

#include "PlComponent.h"
#include "PlDataSet.h"
#include "PlStringList.h"

enum TNxBatchMode : Byte { bmAppend, bmUpdate, bmAppendUpdate, bmDelete };
PL_ENUM_INFO(TNxBatchMode, bmAppend, bmUpdate, bmAppendUpdate, bmDelete)
enum TNxFieldMappingMode : Byte { mmFieldIndex, mmFieldName };
PL_ENUM_INFO(TNxFieldMappingMode, mmFieldIndex, mmFieldName)

using TNxBatchMoveProgressEvent = TDelegate<void(TObject* Sender, Integer Percent)>;

class TNxBatchMove : public TComponent {
  PL_CLASS(TNxBatchMove, TComponent)
  PL_PUBLISHED(TNxBatchMove)
public:
  explicit TNxBatchMove(TComponent* owner = nullptr);
  ~TNxBatchMove() override;

  // Runs the move. Missing or identical datasets raise "Invalid batch move parameters", a mapping
  // of a missing field "Field %s not found", both before any record moves. An error that stops
  // the move rolls back the batch the move had open; its message then says how many records the
  // move had committed.
  void Execute();

  TDataSet* GetSource() const { return FSource; }
  void SetSource(TDataSet* value);
  TDataSet* GetDestination() const { return FDestination; }
  void SetDestination(TDataSet* value);
  TNxBatchMode GetMode() const { return FMode; }
  void SetMode(TNxBatchMode value) { FMode = value; }
  // Lines "Dest=Source", or a name standing for both sides.
  TStrings* GetMappings() const { return FMappings; }
  void SetMappings(TStrings* value) { FMappings->Assign(value); }
  TNxFieldMappingMode GetFieldMappingMode() const { return FFieldMappingMode; }
  void SetFieldMappingMode(TNxFieldMappingMode value) { FFieldMappingMode = value; }
  bool GetAbortOnKeyViol() const { return FAbortOnKeyViol; }
  void SetAbortOnKeyViol(bool value) { FAbortOnKeyViol = value; }
  bool GetAbortOnProblem() const { return FAbortOnProblem; }
  void SetAbortOnProblem(bool value) { FAbortOnProblem = value; }
  // 0: every record from the first; otherwise at most this many records from the current one.
  Integer GetRecordCount() const { return FRecordCount; }
  void SetRecordCount(Integer value) { FRecordCount = value; }
  // Above 0: the changes are committed in transactions of this many records.
  Integer GetCommitCount() const { return FCommitCount; }
  void SetCommitCount(Integer value) { FCommitCount = value; }
  TNxBatchMoveProgressEvent GetOnBatchMoveProgress() const { return FOnBatchMoveProgress; }
  void SetOnBatchMoveProgress(TNxBatchMoveProgressEvent value) { FOnBatchMoveProgress = value; }

  // What the last Execute did: source records visited, destination records changed (updated or
  // deleted), key violations and problems (fields that could not be copied).
  Integer GetMovedCount() const { return FMovedCount; }
  Integer GetChangedCount() const { return FChangedCount; }
  Integer GetKeyViolCount() const { return FKeyViolCount; }
  Integer GetProblemCount() const { return FProblemCount; }

protected:
  void Notification(TComponent* component, TOperation operation) override;
  virtual void DoBatchMoveProgress(Integer percent);

private:
  using TRecordOperation = void (TNxBatchMove::*)();

  void BuildFieldMap();
  void BuildKeys();
  void AddKey(Integer destIndex);
  Variant GetKeyValues();
  bool LocateKey();
  bool IsKeyViolation(const std::exception_ptr& error);
  // Per record: the operation of the mode.
  void AppendRecord();
  void UpdateRecord();
  void AppendUpdateRecord();
  void DeleteRecord();
  void StartBatch();
  void CommitBatch();
  void SetFieldsValues(bool append);
  // A value that is not null.
  void CopyField(TField* dest, TField* source);
  void CopyBlob(TField* dest, TField* source);

  std::vector<TField*> FFldDestKeys;
  String FStrDestKeys;
  std::vector<TField*> FSrcKeyFields;
  std::vector<bool> FDestKeyFields;
  std::vector<Word> FFieldMap;
  IProviderSupport* FPSDestination = nullptr;
  bool FDataAccessDestination = false;
  TDataSet* FDestination = nullptr;
  TDataSet* FSource = nullptr;
  TNxBatchMode FMode = bmAppend;
  bool FAbortOnKeyViol = true;
  bool FAbortOnProblem = true;
  Integer FRecordCount = 0;
  Integer FMovedCount = 0;
  Integer FKeyViolCount = 0;
  Integer FProblemCount = 0;
  Integer FChangedCount = 0;
  TStringList* FMappings;
  TNxFieldMappingMode FFieldMappingMode = mmFieldIndex;
  Integer FCommitCount = 0;
  TNxBatchMoveProgressEvent FOnBatchMoveProgress;
  bool FTransactionNeeds = false;
  Integer FAppliedCount = 0;
  // Records applied in the batches committed so far.
  Integer FCommittedCount = 0;
};
