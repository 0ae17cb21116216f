// The virtual dataset: a dataset whose records the application owns. It answers the record
// count and each field value of a record through events (or, in a descendant of
// TCustomVirtualDataSet, through virtual methods), and is told of inserts, changes and deletes
// the same way; navigation, filters, master/detail and calculated fields work as in every memory
// dataset. Nothing is kept: a record is asked for again each time it is read.
//
// Record numbers: the application's item numbers run from 1 to the record count the events
// give; the dataset's RecNo is the rank among the records the filter lets through (the same
// without a filter). The events always receive item numbers.
#pragma once

#include "NxMemDS.h"

class TCustomVirtualDataSet;

using TOnGetRecordCountEvent = TDelegate<void(TObject* Sender, Integer& Count)>;
using TOnGetFieldValueEvent = TDelegate<void(TObject* Sender, TField* Field, Integer RecNo, Variant& Value)>;
using TOnModifyRecordEvent = TDelegate<void(TObject* Sender, Integer& RecNo)>;
using TOnDeleteRecordEvent = TDelegate<void(TObject* Sender, Integer RecNo)>;

// The record store of a virtual dataset without filtering: its position is the item number.
class TCustomVirtualDataSetData : public TData {
  PL_CLASS(TCustomVirtualDataSetData, TData)
public:
  explicit TCustomVirtualDataSetData(TCustomVirtualDataSet* owner) : FOwner(owner) {}
  ~TCustomVirtualDataSetData() override;

  // The application's record count.
  virtual Integer GetItemCount();
  // The item under the cursor, and a move onto an item (the position itself here).
  virtual Integer GetItemNo() { return FRecordNo; }
  virtual void SetItemNo(Integer itemNo) { TCustomVirtualDataSetData::SetRecordNo(itemNo); }
  // Reads an item into a record buffer (nothing at BOF or EOF or for an item outside the count).
  void GetRecordBufer(Integer itemNo, Pointer recBuf);
  // One field of an item: the value the application gives, null when it gives none.
  void GetRecordField(Integer itemNo, Pointer recBuf, TFieldDesc* fieldDesc);

  Integer GetRecordCount() override { return GetItemCount(); }
  // The records live in the application: a refresh reads them where the cursor stands.
  void Reopen() override { DataChanged(); }
  Integer GetRecordNo() override { return FRecordNo; }
  void SetRecordNo(Integer value) override;
  void SetToBegin() override;
  void SetToEnd() override;
  void GetRecord(Pointer recBuf) override { GetRecordBufer(GetItemNo(), recBuf); }
  void GetNextRecord(Pointer recBuf) override;
  void GetPriorRecord(Pointer recBuf) override;
  void GetBookmark(TRecBookmark* bookmark) override;
  void SetToBookmark(TRecBookmark* bookmark) override;

  // The values live in the application: writing a record back, starting an edit and cancelling
  // one keep nothing.
  void PutRecord(Pointer) override {}
  void EditRecord(Pointer) override {}
  void CancelRecord(Pointer) override {}
  void InsertRecord(Pointer recBuf) override { InternalAppend(recBuf); }
  void AppendRecord(Pointer recBuf) override;
  void UpdateRecord(Pointer recBuf) override { InternalUpdate(recBuf); }
  void PostRecord(Pointer recBuf) override { UpdateRecord(recBuf); }
  void DeleteRecord() override { InternalDelete(); }

  // What the updater performs: the application's insert, change and delete, and where the
  // store stands afterwards.
  void PerformInsertRecord();
  void PerformUpdateRecord();
  void PerformDeleteRecord();
  // The data changed: what the store counted of it is dropped.
  virtual void DataChanged() {}

protected:
  friend class TCustomVirtualDataSet;

  void InitData() override;
  void InternalOpen(bool disableInitFields) override;
  void CreateFieldDescs() override;

  TCustomVirtualDataSet* FOwner;
  Integer FRecordNo = 0;
};

// The record store of TVirtualDataSet: it also filters, keeping the item under the cursor apart
// from the position, and counts the visible records on first demand.
class TVirtualDataSetData : public TCustomVirtualDataSetData {
  PL_CLASS(TVirtualDataSetData, TCustomVirtualDataSetData)
public:
  using TCustomVirtualDataSetData::TCustomVirtualDataSetData;
  ~TVirtualDataSetData() override;

  Integer GetItemNo() override { return IsFiltered() ? FItemNo : FRecordNo; }
  void SetItemNo(Integer itemNo) override;
  Integer GetRecordCount() override;
  void SetRecordNo(Integer value) override;
  void SetToBegin() override;
  void SetToEnd() override;
  void GetNextRecord(Pointer recBuf) override;
  void GetPriorRecord(Pointer recBuf) override;
  void FilterUpdated() override { FRecordCount = -1; }
  void DataChanged() override { FRecordCount = -1; }
  // A filter, a master, an expression or a range decides what is visible.
  bool IsFiltered() const;

protected:
  void InitData() override;
  void InternalClose() override;

private:
  // Whether the filters hide the item; an item past the count is never hidden.
  bool OmitItem(Integer itemNo);
  void FreeFilterRecBuf();
  // The state a failed search puts back.
  struct TState {
    Integer RecordNo, ItemNo;
    bool AtBegin, AtEnd;
  };
  TState Save() const { return {FRecordNo, FItemNo, FBOF, FEOF}; }
  void Restore(const TState& state);

  Integer FItemNo = 0;
  Pointer FFilterRecBuf = nullptr;
};

class TCustomVirtualDataSet : public TMemDataSet {
  PL_CLASS(TCustomVirtualDataSet, TMemDataSet)
public:
  explicit TCustomVirtualDataSet(TComponent* owner = nullptr);
  ~TCustomVirtualDataSet() override;

  TDataSetServiceClass GetDataSetServiceClass() const override;
  bool GetCanModify() override { return GetActive() && !FReadOnly; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  // The field shown for a store descriptor: the one of its field number, nil when none.
  TField* GetField(TFieldDesc* fieldDesc);

  // What the application answers (the events of TVirtualDataSet, or a descendant's own).
  virtual void DoGetRecordCount(Integer& count) = 0;
  virtual void DoGetFieldValue(TFieldDesc* fieldDesc, Integer recNo, Variant& value) = 0;
  virtual void DoInsertRecord(Integer& recNo) = 0;
  virtual void DoUpdateRecord(Integer& recNo) = 0;
  virtual void DoDeleteRecord(Integer recNo) = 0;
  virtual void DoCancelRecord(Integer) {}

protected:
  friend class TCustomVirtualDataSetData;

  // Installs the store and makes it this dataset's.
  void SetIRecordSet(TData* value) override;
  TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(TRecordBuffer& buffer) override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalCancel() override;
  // The application's definitions are the structure; only persistent fields without them give
  // definitions of their descriptors.
  void CreateFieldDefs() override;
  // The storage types and sizes of the field types a virtual dataset shows.
  void CreateStoreFieldDescs(TCustomVirtualDataSetData* data);

private:
  bool FReadOnly = false;
};

class TVirtualDataSet : public TCustomVirtualDataSet {
  PL_CLASS(TVirtualDataSet, TCustomVirtualDataSet)
  PL_PUBLISHED(TVirtualDataSet)
public:
  explicit TVirtualDataSet(TComponent* owner = nullptr);

  // Each raises its not-specified message without a handler.
  void DoGetRecordCount(Integer& count) override;
  void DoGetFieldValue(TFieldDesc* fieldDesc, Integer recNo, Variant& value) override;
  void DoInsertRecord(Integer& recNo) override;
  void DoUpdateRecord(Integer& recNo) override;
  void DoDeleteRecord(Integer recNo) override;

  TOnGetRecordCountEvent GetOnGetRecordCount() const { return FOnGetRecordCount; }
  void SetOnGetRecordCount(TOnGetRecordCountEvent value) { FOnGetRecordCount = value; }
  TOnGetFieldValueEvent GetOnGetFieldValue() const { return FOnGetFieldValue; }
  void SetOnGetFieldValue(TOnGetFieldValueEvent value) { FOnGetFieldValue = value; }
  TOnModifyRecordEvent GetOnInsertRecord() const { return FOnInsertRecord; }
  void SetOnInsertRecord(TOnModifyRecordEvent value) { FOnInsertRecord = value; }
  TOnModifyRecordEvent GetOnModifyRecord() const { return FOnModifyRecord; }
  void SetOnModifyRecord(TOnModifyRecordEvent value) { FOnModifyRecord = value; }
  TOnDeleteRecordEvent GetOnDeleteRecord() const { return FOnDeleteRecord; }
  void SetOnDeleteRecord(TOnDeleteRecordEvent value) { FOnDeleteRecord = value; }

private:
  TOnGetRecordCountEvent FOnGetRecordCount;
  TOnGetFieldValueEvent FOnGetFieldValue;
  TOnModifyRecordEvent FOnInsertRecord;
  TOnModifyRecordEvent FOnModifyRecord;
  TOnDeleteRecordEvent FOnDeleteRecord;
};

// The service of the virtual datasets, whose updater hands every change to the application.
class TVirtualDataSetUpdater : public TDataSetUpdater {
  PL_CLASS(TVirtualDataSetUpdater, TDataSetUpdater)
public:
  using TDataSetUpdater::TDataSetUpdater;
  bool PerformAppend() override;
  bool PerformDelete() override;
  bool PerformUpdate() override;

private:
  TCustomVirtualDataSetData* Store() const;
};

class TVirtualDataSetService : public TDataSetService {
  PL_CLASS(TVirtualDataSetService, TDataSetService)
public:
  // Installs a TVirtualDataSetUpdater.
  explicit TVirtualDataSetService(TMemDataSet* dataSet);
  void CreateDataSetUpdater() override;
};
