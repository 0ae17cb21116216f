// Data sources and data links: how controls and other datasets follow a dataset.
//
// A TDataSource connects one dataset to any number of TDataLink objects. The dataset sends
// every data event to its data sources, and each source passes it to its links (visual
// controls first) while it is enabled and its dataset is not inactive. A link turns the events
// into calls of its virtual hooks: ActiveChanged and EditingChanged when the dataset's state
// changes, RecordChanged for a field or record change, DataSetChanged, DataSetScrolled with the
// distance its view moved, LayoutChanged, UpdateData before a post, CheckBrowseMode before the
// dataset moves, FocusControl. A link asks for BufferCount records of the window around the
// active record (a grid asks for its visible rows); ActiveRecord is the active record's index
// in the link's part of the window.
//
// A TDetailDataLink is the link through which a dataset follows its master: DetailDataSet names
// that dataset. A data source refuses a dataset that would follow itself through a chain of
// masters (SCircularDataLink).
#pragma once

#include "PlDataSet.h"

class TDataLink;

using TDataChangeEvent = TDelegate<void(TObject* Sender, TField* Field)>;

// Published: AutoEdit and Enabled (both default true), DataSet and the three events.
class TDataSource : public TComponent {
  PL_CLASS(TDataSource, TComponent)
  PL_PUBLISHED(TDataSource)
public:
  explicit TDataSource(TComponent* owner);
  // Detaches the links and leaves the dataset.
  ~TDataSource() override;

  // Puts the dataset into edit state when AutoEdit is on and it is browsing.
  void Edit();
  // Whether this source follows `dataSet`, directly or through its masters.
  bool IsLinkedTo(TDataSet* dataSet);

  TDataSet* GetDataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool GetAutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool value) { FAutoEdit = value; }
  // The dataset's state while enabled, dsInactive otherwise.
  TDataSetState GetState() const { return FState; }

  TNotifyEvent GetOnStateChange() const { return FOnStateChange; }
  void SetOnStateChange(TNotifyEvent handler) { FOnStateChange = handler; }
  TDataChangeEvent GetOnDataChange() const { return FOnDataChange; }
  void SetOnDataChange(TDataChangeEvent handler) { FOnDataChange = handler; }
  TNotifyEvent GetOnUpdateData() const { return FOnUpdateData; }
  void SetOnUpdateData(TNotifyEvent handler) { FOnUpdateData = handler; }

protected:
  friend class TDataSet;
  friend class TDataLink;

  virtual void DataEvent(TDataEvent event, NativeInt info);

private:
  void AddDataLink(TDataLink* dataLink);
  void RemoveDataLink(TDataLink* dataLink);
  void NotifyDataLinks(TDataEvent event, NativeInt info);
  void SetState(TDataSetState value);
  void UpdateState();

  TDataSet* FDataSet = nullptr;
  TList FDataLinks;
  TDataSetState FState = dsInactive;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TNotifyEvent FOnStateChange;
  TDataChangeEvent FOnDataChange;
  TNotifyEvent FOnUpdateData;
};

class TDataLink : public TPersistent {
  PL_CLASS(TDataLink, TPersistent)
public:
  TDataLink() = default;
  // Leaves the data source without calling the hooks.
  ~TDataLink() override;

  // Edit on the data source unless read-only; answers whether the link is editing.
  bool Edit();
  // UpdateData, marked so that the dataset's own field-change notices are not reported back.
  void UpdateRecord();

  TDataSource* GetDataSource() const { return FDataSource; }
  // Raises SDataSourceChange while DataSourceFixed.
  void SetDataSource(TDataSource* value);
  TDataSet* GetDataSet() const { return FDataSource ? FDataSource->GetDataSet() : nullptr; }
  bool GetDataSourceFixed() const { return FDataSourceFixed; }
  void SetDataSourceFixed(bool value) { FDataSourceFixed = value; }
  // The data source is linked to an active dataset.
  bool GetActive() const { return FActive; }
  // The dataset is in an edit state and the link is not read-only.
  bool GetEditing() const { return FEditing; }
  bool GetReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value);
  virtual Integer GetActiveRecord();
  virtual void SetActiveRecord(Integer value);
  virtual Integer GetBufferCount() { return FBufferCount; }
  virtual void SetBufferCount(Integer value);
  // The records of the window the link sees (at most BufferCount).
  virtual Integer GetRecordCount();
  // Controls are told of events before the other links.
  bool GetVisualControl() const { return FVisualControl; }
  void SetVisualControl(bool value) { FVisualControl = value; }

protected:
  friend class TDataSet;
  friend class TDataSource;

  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataEvent(TDataEvent event, NativeInt info);
  // RecordChanged(nullptr) unless overridden.
  virtual void DataSetChanged();
  // DataSetChanged unless overridden.
  virtual void DataSetScrolled(Integer distance);
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field);
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField* field);
  virtual void UpdateData() {}

private:
  void UpdateState();
  void UpdateRange();
  void SetActive(bool value);
  void SetEditing(bool value);

  TDataSource* FDataSource = nullptr;
  Integer FFirstRecord = 0;
  Integer FBufferCount = 1;
  bool FActive = false;
  bool FEditing = false;
  bool FReadOnly = false;
  bool FUpdating = false;
  bool FDataSourceFixed = false;
  bool FVisualControl = false;
};

// The link of a detail dataset to its master's data source.
class TDetailDataLink : public TDataLink {
  PL_CLASS(TDetailDataLink, TDataLink)
public:
  // The detail; nullptr unless overridden.
  virtual TDataSet* GetDetailDataSet() { return nullptr; }
};
