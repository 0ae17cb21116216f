/*
 * Carries dataset events through a TDataSource to its TDataLinks, each of which shows a window of
 * the dataset's record buffers. The source turns deUpdateState into its own FState, which is
 * dsInactive while it is disabled or has no dataset; other events go to the links first and then
 * to the source's handlers. A link derives FActive and FEditing from the source's state and keeps
 * FFirstRecord, the buffer index where its window starts. AddDataLink and RemoveDataLink keep the
 * source's list and the link's FDataSource pointer in step.
 */
#include "PlDataLinks.h"

#include <algorithm>
#include <vector>

#include "PlDbConsts.h"
#include "PlFinally.h"

// ---------------------------------------------------------------------------------------------
// TDataSource

void TDataSource::DeclarePublished(TPublishedOf<TDataSource>& p) {
  p.Prop(u"AutoEdit", &TDataSource::GetAutoEdit, &TDataSource::SetAutoEdit).Default(true);
  p.Prop(u"DataSet", &TDataSource::GetDataSet, &TDataSource::SetDataSet);
  p.Prop(u"Enabled", &TDataSource::GetEnabled, &TDataSource::SetEnabled).Default(true);
  p.Prop(u"OnStateChange", &TDataSource::GetOnStateChange, &TDataSource::SetOnStateChange);
  p.Prop(u"OnDataChange", &TDataSource::GetOnDataChange, &TDataSource::SetOnDataChange);
  p.Prop(u"OnUpdateData", &TDataSource::GetOnUpdateData, &TDataSource::SetOnUpdateData);
}

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
  // The handlers are cleared first, so nothing the unlinking below sets off can call them.
  FOnStateChange = nullptr;
  FOnDataChange = nullptr;
  FOnUpdateData = nullptr;
  if (FDataSet) FDataSet->RemoveDataSource(this);
  while (FDataLinks.GetCount() > 0) RemoveDataLink(static_cast<TDataLink*>(FDataLinks.Last()));
}

void TDataSource::Edit() {
  // UpdateState yields dsBrowse only with a dataset present, so FDataSet needs no test of its own.
  if (FAutoEdit && FState == dsBrowse) FDataSet->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) {
  std::vector<TDataSet*> visited;
  // Climbs from a dataset to the source it reads from, then to that source's dataset, and so on.
  // If dataSet itself reads from this source, the first step returns true and SetDataSet refuses
  // it; nullptr skips the loop and gives false.
  while (dataSet) {
    TDataSource* source = dataSet->GetDataSource();
    if (!source) return false;
    if (source == this) return true;
    // A chain that loops elsewhere never reaches this source.
    if (std::find(visited.begin(), visited.end(), dataSet) != visited.end()) return false;
    visited.push_back(dataSet);
    dataSet = source->GetDataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* value) {
  if (value == FDataSet) return;
  // Checked before anything is unlinked, so a refused dataset leaves the present link as it was.
  if (IsLinkedTo(value)) DatabaseError(SCircularDataLink, this);
  if (FDataSet) FDataSet->RemoveDataSource(this);
  if (value) value->AddDataSource(this);
}

void TDataSource::SetEnabled(bool value) {
  FEnabled = value;
  UpdateState();
}

void TDataSource::UpdateState() { SetState(FEnabled && FDataSet ? FDataSet->GetState() : dsInactive); }

void TDataSource::SetState(TDataSetState value) {
  if (FState == value) return;
  const TDataSetState prior = FState;
  // Stored before the links are told, because their UpdateState reads it back through GetState.
  FState = value;
  NotifyDataLinks(deUpdateState, 0);
  if (GetComponentState().Contains(csDestroying)) return;
  if (FOnStateChange) FOnStateChange(this);
  // Leaving dsInactive counts as a data change too: dsInactive to dsBrowse calls both handlers,
  // dsBrowse to dsEdit only OnStateChange.
  if (prior == dsInactive && FOnDataChange) FOnDataChange(this, nullptr);
}

void TDataSource::DataEvent(TDataEvent event, NativeInt info) {
  // Handled ahead of the dsInactive test, since this is the event that can bring an inactive
  // source back to life.
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (FState == dsInactive) return;
  NotifyDataLinks(event, info);
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (FOnDataChange) FOnDataChange(this, reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      if (FOnDataChange) FOnDataChange(this, nullptr);
      break;
    case deUpdateRecord:
      if (FOnUpdateData) FOnUpdateData(this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyDataLinks(TDataEvent event, NativeInt info) {
  // Controls first, then the other links; a link may leave while others are told.
  const std::vector<Pointer> links = FDataLinks.List();
  for (bool visual : {true, false})
    for (Pointer p : links) {
      auto* link = static_cast<TDataLink*>(p);
      // IndexOf compares the pointer with the current list before link is read, so a link freed
      // during the walk is not touched. Links added meanwhile are not told.
      if (FDataLinks.IndexOf(p) >= 0 && link->FVisualControl == visual) link->DataEvent(event, info);
    }
}

void TDataSource::AddDataLink(TDataLink* dataLink) {
  FDataLinks.Add(dataLink);
  dataLink->FDataSource = this;
  // Comes before the link turns active, because activation runs UpdateRange, which reads the
  // dataset's buffer count.
  if (FDataSet) FDataSet->UpdateBufferCount();
  dataLink->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* dataLink) {
  // With the pointer cleared, the UpdateState call below makes the link inactive and ends its
  // editing.
  dataLink->FDataSource = nullptr;
  FDataLinks.Remove(dataLink);
  dataLink->UpdateState();
  if (FDataSet) FDataSet->UpdateBufferCount();
}

// ---------------------------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
  // The flags are set directly and the link takes itself off the list, instead of going through
  // RemoveDataLink, so ActiveChanged and EditingChanged are not called during destruction.
  FActive = false;
  FEditing = false;
  if (!FDataSource) return;
  FDataSource->FDataLinks.Remove(this);
  TDataSet* dataSet = FDataSource->FDataSet;
  FDataSource = nullptr;
  if (dataSet) dataSet->UpdateBufferCount();
}

void TDataLink::SetDataSource(TDataSource* value) {
  if (value == FDataSource) return;
  if (FDataSourceFixed) DatabaseError(SDataSourceChange, value);
  if (FDataSource) FDataSource->RemoveDataLink(this);
  if (value) value->AddDataLink(this);
}

void TDataLink::UpdateState() {
  // Activity is settled before editing, so ActiveChanged runs while FEditing still has its old
  // value.
  SetActive(FDataSource && FDataSource->GetState() != dsInactive);
  SetEditing(FDataSource && IsEditState(FDataSource->GetState()) && !FReadOnly);
}

void TDataLink::SetActive(bool value) {
  if (FActive == value) return;
  FActive = value;
  if (value) {
    // The window is placed before ActiveChanged, so that hook already sees a valid FFirstRecord.
    UpdateRange();
  } else {
    FFirstRecord = 0;
  }
  ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
  if (FEditing == value) return;
  FEditing = value;
  EditingChanged();
}

void TDataLink::SetReadOnly(bool value) {
  if (FReadOnly == value) return;
  FReadOnly = value;
  UpdateState();
}

bool TDataLink::Edit() {
  if (!FReadOnly && FDataSource) FDataSource->Edit();
  // Reports the state reached, not the request: false when the link is read-only or the source did
  // not enter an edit state, for example with AutoEdit off.
  return FEditing;
}

void TDataLink::UpdateRecord() {
  FUpdating = true;
  // Clears the flag even when UpdateData raises; left set, it would keep DataEvent from passing on
  // field and record changes.
  auto done = Finally([this] { FUpdating = false; });
  UpdateData();
}

Integer TDataLink::GetActiveRecord() {
  TDataSet* dataSet = GetDataSet();
  if (!FActive || !dataSet || FDataSource->GetState() == dsSetKey) return 0;
  // Relative to the link's window: active buffer 7 with FFirstRecord 5 gives 2.
  return dataSet->FActiveRecord - FFirstRecord;
}

void TDataLink::SetActiveRecord(Integer value) {
  TDataSet* dataSet = GetDataSet();
  if (!FActive || !dataSet || FDataSource->GetState() == dsSetKey) return;
  const Integer index = value + FFirstRecord;
  // An index outside the dataset's filled buffers is ignored. The active record moves without any
  // event being sent from here.
  if (index >= 0 && index < dataSet->FRecordCount) dataSet->FActiveRecord = index;
}

void TDataLink::SetBufferCount(Integer value) {
  value = std::max(value, 1);
  if (FBufferCount == value) return;
  FBufferCount = value;
  if (!FActive) return;
  // Run once to fit the new size to the present buffers, and again below because UpdateBufferCount
  // may change the dataset's side.
  UpdateRange();
  GetDataSet()->UpdateBufferCount();
  UpdateRange();
}

Integer TDataLink::GetRecordCount() {
  TDataSet* dataSet = GetDataSet();
  if (!FActive || !dataSet) return 0;
  if (FDataSource->GetState() == dsSetKey) return 1;
  // With 10 filled buffers, FFirstRecord 8 and FBufferCount 5, the link has 2 records.
  return std::clamp(dataSet->FRecordCount - FFirstRecord, 0, FBufferCount);
}

void TDataLink::UpdateRange() {
  TDataSet* dataSet = GetDataSet();
  if (!dataSet) return;
  // The active record stays within the link's BufferCount records from FFirstRecord.
  const Integer min = std::max(0, dataSet->FActiveRecord - FBufferCount + 1);
  // With active record 7, link size 5 and 10 dataset buffers, min is 3 and max is 5, so a first
  // record of 0 becomes 3 and 6 becomes 5. The outer max keeps the bounds in order, as std::clamp
  // requires, when the dataset has fewer buffers than the link.
  const Integer max = std::max(min, std::min(dataSet->FBufferCount - FBufferCount, dataSet->FActiveRecord));
  FFirstRecord = std::clamp(FFirstRecord, min, max);
}

void TDataLink::DataEvent(TDataEvent event, NativeInt info) {
  if (event == deUpdateState) {
    UpdateState();
    return;
  }
  if (!FActive) return;
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      // Changes that the link's own UpdateData causes are not reported back to it.
      if (!FUpdating) RecordChanged(reinterpret_cast<TField*>(info));
      break;
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange: {
      Integer distance = 0;
      if (FDataSource->GetState() != dsSetKey) {
        // The window moved by `info` buffers; the view follows the records it showed, then
        // moves as far as it must to keep the active record in it.
        const Integer shown = FFirstRecord + (event == deDataSetScroll ? static_cast<Integer>(info) : 0);
        FFirstRecord = shown;
        UpdateRange();
        // With 10 dataset buffers, link size 5, active record 7 and FFirstRecord 3, a scroll by -1
        // gives shown 2; UpdateRange pulls it back to 3, so distance is 1.
        distance = FFirstRecord - shown;
      }
      if (event == deDataSetChange) {
        DataSetChanged();
      } else if (event == deDataSetScroll) {
        DataSetScrolled(distance);
      } else {
        LayoutChanged();
      }
      break;
    }
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    case deFocusControl:
      FocusControl(reinterpret_cast<TField*>(info));
      break;
    default:
      break;
  }
}

// By default a scroll ends in DataSetChanged and that in RecordChanged(nullptr), where nullptr
// stands for no single field.
void TDataLink::DataSetChanged() { RecordChanged(nullptr); }
void TDataLink::DataSetScrolled(Integer) { DataSetChanged(); }
void TDataLink::FocusControl(TField*) {}
void TDataLink::RecordChanged(TField*) {}
