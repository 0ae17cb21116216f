/*
 * Keeps a window of record buffers over a cursor that descendants drive through the Internal hooks
 * and GetRecord, and builds opening, navigation, editing, field access and change notices on that
 * window. FBuffers holds FBufferCount records plus one spare; FRecordCount says how many are
 * filled, FActiveRecord which one is active and FCurrentRecord where the cursor really stands,
 * with -1 for unknown. Moves and edits first leave a pending edit through CheckBrowseMode, then
 * position the cursor, call the hook, refill the window and send a data event to the data sources.
 * FState decides which operations are allowed and which links count as active or editing.
 * SetTempState and DisableControls both raise FDisableCount, so each call needs its counterpart or
 * the links stay silent.
 */
#include "PlDataSet.h"

#include <algorithm>
#include <cstring>

#include "PlDataLinks.h"
#include "PlDbConsts.h"
#include "PlFieldBuffer.h"
#include "PlFinally.h"
#include "PlStringList.h"
#include "PlVarArrays.h"

namespace {

// The type a field type is compatible with: types that share a field class or a storage.
TFieldType BaseFieldType(TFieldType type) {
  // Two types are compatible when they reduce to the same base: ftCurrency and ftFloat both give
  // ftFloat, while ftInteger and ftString stay apart. The blob types without a case of their own
  // fold into ftBlob.
  switch (type) {
    case ftCurrency: return ftFloat;
    case ftDate: case ftTime: return ftDateTime;
    case ftAutoInc: return ftInteger;
    case ftFixedChar: return ftString;
    case ftFixedWideChar: return ftWideString;
    case ftOraTimeStamp: return ftTimeStamp;
    default: return IsBlobFieldType(type) ? ftBlob : type;
  }
}

// Copies the bytes out instead of casting the pointer, because a raw field buffer need not be
// aligned for T.
template <class T> T ReadValue(const void* buffer) {
  T value;
  std::memcpy(&value, buffer, sizeof(T));
  return value;
}

template <class T> void WriteValue(void* buffer, const T& value) { std::memcpy(buffer, &value, sizeof(T)); }

// DataConvert of a date, time or date-time field.
void ConvertDateTime(TFieldType type, const void* source, void* dest, bool toNative) {
  // The native forms are milliseconds as a Double for a date-time, a day number as an Integer for
  // a date, and milliseconds since midnight as an Integer for a time.
  if (toNative) {
    if (type == ftDateTime) {
      WriteValue(dest, DateTimeToMSecs(ReadValue<TDateTime>(source)));
      return;
    }
    const TTimeStamp ts = DateTimeToTimeStamp(ReadValue<TDateTime>(source));
    WriteValue(dest, type == ftDate ? ts.Date : ts.Time);
    return;
  }
  if (type == ftDateTime) {
    WriteValue(dest, MSecsToDateTime(ReadValue<Double>(source)));
    return;
  }
  // A time is put on day DateDelta, which is day zero of TDateTime, so 43,200,000 milliseconds
  // come back as 0.5. A date gets time 0, which is midnight.
  const Integer part = ReadValue<Integer>(source);
  const TTimeStamp ts = type == ftDate ? TTimeStamp{0, part} : TTimeStamp{part, DateDelta};
  WriteValue(dest, TimeStampToDateTime(ts));
}

// DataConvert of a BCD field. Out of line: its frame stays off the dates' path.
[[gnu::noinline]] void ConvertBcd(TDataSet* dataSet, TField* field, const void* source, void* dest, bool toNative) {
  // The unconverted side is the raw 64-bit integer of a Currency, not a floating-point number. The
  // field's own scale is tried first, then the four decimals a Currency can hold; the value is
  // refused when neither fits.
  if (toNative) {
    const Currency value = Currency::FromRaw(ReadValue<Int64>(source));
    TBcd bcd = NullBcd;
    if (!CurrToBCD(value, bcd, 32, field->GetSize()) && !CurrToBCD(value, bcd, 32, 4))
      DatabaseErrorFmt(SFieldValueError, {field->GetDisplayName()}, dataSet);
    WriteValue(dest, bcd);
    return;
  }
  // A BCD can hold more than a Currency, so this direction can fail too and then raises instead of
  // storing a cut value.
  Currency value;
  if (!BCDToCurr(ReadValue<TBcd>(source), value)) DatabaseErrorFmt(SFieldValueError, {field->GetDisplayName()}, dataSet);
  WriteValue(dest, value.Raw());
}

}  // namespace

// dsSetKey counts as editing here, so UpdateRecord and SetFields accept it; Post and Cancel tell
// it apart again.
bool IsEditState(TDataSetState state) { return state == dsEdit || state == dsInsert || state == dsSetKey; }

bool IsWriteState(TDataSetState state) {
  return IsEditState(state) || state == dsCalcFields || state == dsFilter || state == dsNewValue ||
         state == dsInternalCalc;
}

// ---------------------------------------------------------------------------------------------
// Constraints

void TCheckConstraint::Assign(TPersistent* source) {
  // The fields are copied directly and Changed is called once at the end; going through the
  // setters would notify the collection for every property. A null or foreign source is left to
  // the inherited method.
  if (!source || !source->Is<TCheckConstraint>()) {
    inherited::Assign(source);
    return;
  }
  auto* other = static_cast<TCheckConstraint*>(source);
  FCustomConstraint = other->FCustomConstraint;
  FErrorMessage = other->FErrorMessage;
  FFromDictionary = other->FFromDictionary;
  FImportedConstraint = other->FImportedConstraint;
  Changed(false);
}

String TCheckConstraint::GetDisplayName() {
  // An imported constraint wins over a custom one, and the inherited name serves when both are
  // empty.
  if (!FImportedConstraint.empty()) return FImportedConstraint;
  if (!FCustomConstraint.empty()) return FCustomConstraint;
  return inherited::GetDisplayName();
}

void TCheckConstraint::SetCustomConstraint(const String& value) {
  // There is no test for an equal value, so assigning the same text again still notifies the
  // collection.
  FCustomConstraint = value;
  Changed(false);
}

void TCheckConstraint::SetErrorMessage(const String& value) {
  FErrorMessage = value;
  Changed(false);
}

void TCheckConstraint::SetImportedConstraint(const String& value) {
  FImportedConstraint = value;
  Changed(false);
}

void TCheckConstraint::DeclarePublished(TPublishedOf<TCheckConstraint>& p) {
  using C = TCheckConstraint;
  p.Prop(u"CustomConstraint", &C::GetCustomConstraint, &C::SetCustomConstraint);
  p.Prop(u"ErrorMessage", &C::GetErrorMessage, &C::SetErrorMessage);
  p.Prop(u"FromDictionary", &C::GetFromDictionary, &C::SetFromDictionary).Default(false);
  p.Prop(u"ImportedConstraint", &C::GetImportedConstraint, &C::SetImportedConstraint);
}

// The class reference tells the collection which item class to create, so its items are
// TCheckConstraint objects.
TCheckConstraints::TCheckConstraints(TPersistent* owner)
    : TOwnedCollection(owner, TClassRef<TCollectionItem>::Of<TCheckConstraint>()) {}

void TFieldOptions::DeclarePublished(TPublishedOf<TFieldOptions>& p) {
  p.Prop(u"AutoCreateMode", &TFieldOptions::GetAutoCreateMode, &TFieldOptions::SetAutoCreateMode).Default(acExclusive);
}

void TFieldOptions::Assign(TPersistent* source) {
  if (auto* options = dynamic_cast<TFieldOptions*>(source)) {
    // Going through the setter keeps its check: copying a different mode to an open dataset raises
    // at run time, while copying an equal mode does nothing.
    SetAutoCreateMode(options->FAutoCreateMode);
    return;
  }
  TPersistent::Assign(source);
}

void TFieldOptions::SetAutoCreateMode(TFieldsAutoCreationMode value) {
  if (value == FAutoCreateMode) return;
  // The mode decides which fields CreateFields makes, so it may change only while the dataset is
  // closed. CheckInactive closes the dataset itself at design time.
  FDataSet->CheckInactive();
  FAutoCreateMode = value;
}

TPersistent* TFieldOptions::GetOwner() { return FDataSet; }

// ---------------------------------------------------------------------------------------------
// Construction, opening and closing

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner),
      FFields(new TFields(this)),
      FFieldList(new TFieldList),
      FFieldDefs(new TFieldDefs(this)),
      FFieldDefList(new TFieldDefList),
      FConstraints(new TCheckConstraints(this)),
      FFieldOptions(new TFieldOptions(this)) {}

TDataSet::~TDataSet() {
  // Marks the component as being destroyed before anything is taken apart. The link to a dataset
  // field is cut next, so that the field keeps no pointer to this object.
  Destroying();
  SetDataSetField(nullptr);
  // An open cursor is the descendant's to close in its own destructor; its hooks are gone here.
  FState = dsInactive;
  // With this flag off, the UpdateBufferCount call inside RemoveDataSource returns at once, so no
  // records are read during destruction. The sources leave before the fields are deleted, and
  // their links hear of it while the fields still exist.
  FInternalOpenComplete = false;
  while (FDataSources.GetCount() > 0) RemoveDataSource(static_cast<TDataSource*>(FDataSources.Last()));
  delete FFields;
  delete FFieldList;
  delete FFieldDefs;
  delete FFieldDefList;
  delete FConstraints;
  delete FFieldOptions;
}

void TDataSet::SetActive(bool value) {
  const TComponentState componentState = GetComponentState();
  // While the component is being streamed in, the value is only remembered; Loaded applies it once
  // the other properties are there.
  if (componentState.Contains(csReading) || componentState.Contains(csLoading)) {
    FStreamedActive = value;
    return;
  }
  if (GetActive() == value) return;
  if (value) {
    // An exception from BeforeOpen leaves here before the try block, so nothing has been opened
    // and nothing is closed.
    DoBeforeOpen();
    try {
      // The cursor opens and the window is filled before the state changes. Links become active on
      // the state change and may then read records at once.
      OpenCursor(false);
      SetState(dsBrowse);
    } catch (...) {
      // The first error reaches the caller; closing what was opened must not replace it.
      try {
        SetState(dsInactive);
      } catch (...) {
      }
      try {
        CloseCursor();
      } catch (...) {
      }
      throw;
    }
    DoAfterOpen();
    // An empty dataset has no record to arrive at, so it gets AfterOpen without AfterScroll.
    if (!IsEmpty()) DoAfterScroll();
  } else {
    const bool destroying = componentState.Contains(csDestroying);
    if (!destroying) DoBeforeClose();
    // Closing runs in the opposite order: the links go inactive first and stop reading, and then
    // the buffers are freed. The events are skipped during destruction.
    SetState(dsInactive);
    CloseCursor();
    if (!destroying) DoAfterClose();
  }
}

void TDataSet::Loaded() {
  inherited::Loaded();
  try {
    if (FStreamedActive) SetActive(true);
  } catch (...) {
    // At design time a dataset that cannot open reports its error and loading goes on; at run time
    // the exception reaches whoever loads the component.
    if (!GetComponentState().Contains(csDesigning)) throw;
    InternalHandleException();
  }
}

void TDataSet::OpenCursor(bool infoQuery) {
  // An info query only fills the field definitions. It leaves FInternalOpenComplete false, so the
  // CloseCursor that follows it keeps the fields.
  if (infoQuery) {
    InternalInitFieldDefs();
  } else {
    DoInternalOpen();
  }
}

void TDataSet::DoInternalOpen() {
  InternalOpen();
  // Must be set before UpdateBufferCount, which does nothing until the open is complete. That call
  // allocates the buffers and reads the first records.
  FInternalOpenComplete = true;
  UpdateBufferCount();
  // Reading the first record clears FBOF in ActivateBuffers, so it is set again afterwards: a
  // freshly opened dataset stands at its beginning.
  FBOF = true;
}

void TDataSet::CloseCursor() {
  // Also runs after a failed open or an info query. Fields are destroyed only when the open had
  // been completed, so the old value is saved before the flag is cleared.
  const bool wasOpen = FInternalOpenComplete;
  FBlockReadSize = 0;
  FInternalOpenComplete = false;
  FreeFieldBuffers();
  // The counts go to zero before the buffers are freed, so no index refers to released memory.
  ClearBuffers();
  SetBufListSize(0);
  // With a count of 0 the next open sees a change in SetBufferCount even when it needs the same
  // number of buffers; otherwise it would return early and neither allocate nor read.
  FBufferCount = 0;
  FCalcBuffer = nullptr;
  InternalClose();
  if (wasOpen) DestroyFields();
}

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  // Set up before the query, so the cursor is closed even when reading the definitions raises.
  auto close = Finally([this] { CloseCursor(); });
  OpenCursor(true);
}

void TDataSet::CheckActive() {
  if (!GetActive()) DatabaseError(SDataSetClosed, this);
}

void TDataSet::CheckInactive() {
  if (!GetActive()) return;
  const TComponentState state = GetComponentState();
  // At design time, or while an ancestor form is being updated, an open dataset is closed silently
  // so that the property can change. At run time the caller gets an error instead.
  if (state.Contains(csUpdating) || state.Contains(csDesigning)) {
    Close();
  } else {
    DatabaseError(SDataSetOpen, this);
  }
}

void TDataSet::CheckBiDirectional() {
  if (FIsUniDirectional) DatabaseError(SDataSetUnidirectional, this);
}

// ---------------------------------------------------------------------------------------------
// States and data events

void TDataSet::SetState(TDataSetState value) {
  // Entering the same state again sends no event and keeps FModified. A real change clears it, so
  // every edit starts unmodified.
  if (FState == value) return;
  FState = value;
  FModified = false;
  SendDataEvent(deUpdateState, 0);
}

// Changes the state without telling anyone and holds back events until RestoreState. The counter
// is raised directly, so what DisableControls saved in FDisableState and FEnableEvent stays
// intact. Callers restore in a Finally, because an exception in between would leave the dataset
// silent and in the wrong state.
TDataSetState TDataSet::SetTempState(TDataSetState value) {
  const TDataSetState saved = FState;
  FState = value;
  ++FDisableCount;
  return saved;
}

void TDataSet::RestoreState(TDataSetState value) {
  FState = value;
  --FDisableCount;
}

void TDataSet::HandleDataEvent(TDataEvent event, NativeInt info) {
  // This bookkeeping runs even while controls are disabled: FModified, the calculated fields and
  // the validity of the field list must not depend on whether anybody listens.
  if (event == deFieldChange) {
    FieldChanged(reinterpret_cast<TField*>(info));
  } else if (event == deFieldListChange || event == deLayoutChange) {
    FFieldListValid = false;
  }
  // Reading blocks of records notifies nobody per record.
  if (FDisableCount == 0 && FState != dsBlockRead) {
    if (FDataSources.GetCount() > 0) NotifyDataSources(event, info);
  } else if ((event == deUpdateState && FState == dsInactive) || event == deLayoutChange) {
    // A close or layout change that happens while events are held back is remembered, so
    // EnableControls later sends deLayoutChange in place of the weaker deDataSetChange.
    FEnableEvent = deLayoutChange;
  }
}

// Out of line, so that an event nobody hears costs no frame.
void TDataSet::FieldChanged(TField* field) {
  // Changes to calculated and lookup fields do not count as modifications. CheckBrowseMode relies
  // on this: it posts a modified record and cancels an unmodified one.
  if (field->GetFieldKind() == fkData || field->GetFieldKind() == fkInternalCalc) FModified = true;
  UpdateCalcFields(field);
  field->Change();
}

void TDataSet::NotifyDataSources(TDataEvent event, NativeInt info) {
  // Handlers may add or remove data sources during the loop, so it walks a copy and checks that a
  // source is still in the list before calling it. A source added meanwhile is not told of this
  // event.
  const std::vector<Pointer> sources = FDataSources.List();
  for (Pointer p : sources)
    if (FDataSources.IndexOf(p) >= 0) static_cast<TDataSource*>(p)->DataEvent(event, info);
}

void TDataSet::UpdateCalcFields(TField* field) {
  // Only a change of a data field recalculates. An OnCalcFields handler that assigns calculated
  // fields therefore does not start the calculation again.
  if ((FState == dsEdit || FState == dsInsert) && FAutoCalcFields && FCalcFieldsSize > 0 &&
      field->GetFieldKind() == fkData)
    CalculateFields(ActiveBuffer());
}

void TDataSet::DisableControls() {
  // Calls nest, and the outermost one alone records the state to compare with later.
  if (FDisableCount == 0) {
    FDisableState = FState;
    FEnableEvent = deDataSetChange;
  }
  ++FDisableCount;
}

void TDataSet::EnableControls() {
  // A call too many is ignored, so the count does not go below zero.
  if (FDisableCount == 0) return;
  if (--FDisableCount != 0) return;
  // The state is sent first, so links are active or inactive as they should be before they are
  // asked to redraw. A dataset closed and reopened in between has the same state as before and
  // sends no deUpdateState, but FEnableEvent is then deLayoutChange and the links rebuild.
  if (FDisableState != FState) SendDataEvent(deUpdateState, 0);
  if (FDisableState != dsInactive && FState != dsInactive) SendDataEvent(FEnableEvent, 0);
}

void TDataSet::AddDataSource(TDataSource* dataSource) {
  // The window grows to the size the new links ask for before deUpdateState reaches them, so the
  // records are there when they become active.
  FDataSources.Add(dataSource);
  dataSource->FDataSet = this;
  UpdateBufferCount();
  dataSource->DataEvent(deUpdateState, 0);
}

void TDataSet::RemoveDataSource(TDataSource* dataSource) {
  // The source loses its dataset before it gets deUpdateState, so it works out its state without
  // one. The window is measured last, when this source's links no longer count.
  dataSource->FDataSet = nullptr;
  FDataSources.Remove(dataSource);
  dataSource->DataEvent(deUpdateState, 0);
  UpdateBufferCount();
}

// ---------------------------------------------------------------------------------------------
// The window of record buffers

void TDataSet::SetBufListSize(Integer value) {
  auto size = static_cast<Integer>(FBuffers.size());
  if (value > size) {
    // Reserving first means push_back cannot fail after a buffer was allocated, which would lose
    // that buffer. If an allocation raises, the list still owns the ones made so far.
    FBuffers.reserve(static_cast<std::size_t>(value));
    for (; size < value; ++size) FBuffers.push_back(AllocRecordBuffer());
  } else {
    for (; size > value; --size) {
      TRecordBuffer buffer = FBuffers.back();
      FBuffers.pop_back();
      FreeRecordBuffer(buffer);
    }
  }
}

void TDataSet::UpdateBufferCount() {
  // Before the open is complete there is no cursor to read from; DoInternalOpen calls again when
  // there is.
  if (!FInternalOpenComplete) return;
  // The window is as large as the greediest link needs: a grid of 12 rows beside edits of one
  // record gives 12. Without links one record is kept.
  Integer count = 1;
  for (Pointer s : FDataSources.List())
    for (Pointer l : static_cast<TDataSource*>(s)->FDataLinks.List())
      count = std::max(count, static_cast<TDataLink*>(l)->GetBufferCount());
  SetBufferCount(count);
}

void TDataSet::SetBufferCount(Integer value) {
  value = std::max(value, 1);
  if (value == FBufferCount) return;
  // Shrinking from 10 records to 5 with index 7 active gives drop = 7 - 4 = 3. Records 0 to 2
  // rotate out, old records 3 to 7 become 0 to 4, and the active record ends at index 4.
  if (value < FRecordCount) {
    // Keep the active record in the window: the records before it go first.
    const Integer drop = std::max(0, FActiveRecord - (value - 1));
    for (Integer i = 0; i < drop; ++i) MoveBuffer(0, FRecordCount - 1);
    FActiveRecord -= drop;
    // The cursor has not moved, only its index. If its record left the window on either side, the
    // position becomes unknown.
    FCurrentRecord = FCurrentRecord >= drop ? FCurrentRecord - drop : -1;
    FRecordCount = value;
    if (FCurrentRecord >= FRecordCount) FCurrentRecord = -1;
    AdjustFirstRecord(-drop);
  }
  // One buffer more than the window holds: new records are read into this spare and then rotated
  // into place.
  SetBufListSize(value + 1);
  FBufferCount = value;
  if (FInternalOpenComplete) {
    // Room is filled below the window first and above it only when the data ends. Records added
    // above push the others down, so the links' first record moves by that count.
    GetNextRecords();
    AdjustFirstRecord(GetPriorRecords());
  }
}

void TDataSet::AdjustFirstRecord(Integer delta) {
  if (delta == 0) return;
  for (Pointer s : FDataSources.List())
    for (Pointer l : static_cast<TDataSource*>(s)->FDataLinks.List()) {
      auto* link = static_cast<TDataLink*>(l);
      // Inactive links are left alone, and the result is held at 0, the lowest index in the
      // window.
      if (link->GetActive()) link->FFirstRecord = std::max(0, link->FFirstRecord + delta);
    }
}

// Moves one buffer pointer and shifts those in between by one; no record data is copied. With A B
// C D, moving 0 to 3 gives B C D A, and moving 3 to 0 gives D A B C.
void TDataSet::RotateBuffer(Integer curIndex, Integer newIndex) {
  const auto cur = FBuffers.begin() + curIndex;
  const auto dest = FBuffers.begin() + newIndex;
  if (curIndex < newIndex) {
    std::rotate(cur, cur + 1, dest + 1);
  } else {
    std::rotate(dest, cur, cur + 1);
  }
}

void TDataSet::ClearBuffers() {
  FRecordCount = 0;
  FActiveRecord = 0;
  FCurrentRecord = -1;
  // FBOF and FEOF both true is how an empty dataset looks. The buffers themselves stay allocated.
  FBOF = true;
  FEOF = true;
}

void TDataSet::ActivateBuffers() {
  // The caller has already brought the record just read to index 0; this declares it the sole,
  // active record and the place of the cursor.
  FRecordCount = 1;
  FActiveRecord = 0;
  FCurrentRecord = 0;
  FBOF = false;
  FEOF = false;
}

void TDataSet::SetCurrentRecord(Integer index) {
  if (FCurrentRecord == index) return;
  TRecordBuffer buffer = FBuffers[static_cast<std::size_t>(index)];
  // Until the hook succeeds the position counts as unknown. If the hook raises, a later call then
  // positions again and does not trust a stale index.
  FCurrentRecord = -1;
  switch (GetBookmarkFlag(buffer)) {
    case bfCurrent: case bfInserted: InternalSetToRecord(buffer); break;
    // A record inserted into an empty dataset, or appended, has no neighbour's bookmark to go to,
    // so its flag sends the cursor to an end of the data.
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
  }
  FCurrentRecord = index;
}

void TDataSet::UpdateCursorPos() {
  // Hooks such as InternalEdit and InternalDelete work where the cursor stands, and scrolling
  // within the window leaves it elsewhere. An empty window has no position to go to.
  if (FRecordCount > 0) SetCurrentRecord(FActiveRecord);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = gmNext;
  if (FRecordCount > 0) {
    // Reading starts from the window's last record, wherever the cursor was left. With an empty
    // window it starts from where the caller put the cursor, as First does after InternalFirst.
    SetCurrentRecord(FRecordCount - 1);
    // On an inserted record the cursor stands on the record after it, which is the next one.
    if (GetBookmarkFlag(FBuffers[static_cast<std::size_t>(FRecordCount - 1)]) == bfInserted) mode = gmCurrent;
  }
  if (GetRecord(TempBuffer(), mode, true) != grOK) {
    // The failed read may have moved the cursor, so the remembered position is dropped.
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else if (FRecordCount < FBufferCount) {
    ++FRecordCount;
  } else {
    // The new record sits in the spare at index FRecordCount. In a full window of three, A B C
    // plus D becomes B C D plus A, and A is the next spare. FActiveRecord is not touched here;
    // MoveBy sets it.
    MoveBuffer(0, FRecordCount);
  }
  FCurrentRecord = FRecordCount - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  CheckBiDirectional();
  if (FRecordCount > 0) SetCurrentRecord(0);
  if (GetRecord(TempBuffer(), gmPrior, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  if (FRecordCount == 0) {
    ActivateBuffers();
  } else {
    // The spare rotates to the front: A B C plus Z becomes Z A B C. In a full window C turns into
    // the spare; otherwise the window grows and FActiveRecord goes up by one to stay on the same
    // record.
    MoveBuffer(FRecordCount, 0);
    if (FRecordCount < FBufferCount) {
      ++FRecordCount;
      ++FActiveRecord;
    }
  }
  FCurrentRecord = 0;
  return true;
}

Integer TDataSet::GetNextRecords() {
  Integer count = 0;
  while (FRecordCount < FBufferCount && GetNextRecord()) ++count;
  return count;
}

Integer TDataSet::GetPriorRecords() {
  Integer count = 0;
  while (FRecordCount < FBufferCount && GetPriorRecord()) ++count;
  return count;
}

// Rebuilds the window around the record where the cursor stands, so callers position the cursor
// first.
void TDataSet::Resync(TResyncMode mode) {
  if (FIsUniDirectional) return;
  // With rmExact the current record must still be there or an error is raised. Otherwise the next
  // and then the previous record may replace it, and the dataset counts as empty when none of the
  // three can be read.
  if (mode.Contains(rmExact)) {
    CursorPosChanged();
    if (GetRecord(TempBuffer(), gmCurrent, true) != grOK) DatabaseError(SRecordNotFound, this);
  } else if (GetRecord(TempBuffer(), gmCurrent, false) != grOK && GetRecord(TempBuffer(), gmNext, false) != grOK &&
             GetRecord(TempBuffer(), gmPrior, false) != grOK) {
    ClearBuffers();
    SendDataEvent(deDataSetChange, 0);
    return;
  }
  // The number of records wanted above the active one. Centring in a window of 9 gives 4;
  // otherwise the active record keeps its row, so a grid does not jump.
  Integer count = mode.Contains(rmCenter) ? (FBufferCount - 1) / 2 : FActiveRecord;
  // Brings the record just read to the front; the other buffers are now free to be filled again.
  MoveBuffer(FRecordCount, 0);
  ActivateBuffers();
  // The notice also goes out when a read below raises, since the old window is already gone and
  // the links must not keep showing it.
  auto done = Finally([this] { SendDataEvent(deDataSetChange, 0); });
  while (count > 0 && GetPriorRecord()) --count;
  // Fills downwards first; if the data ends early, the remaining room is filled from above.
  GetNextRecords();
  GetPriorRecords();
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TDataSet::First() {
  // Posts or cancels a pending edit while its buffer still exists; the window is cleared further
  // down.
  CheckBrowseMode();
  DoBeforeScroll();
  {
    auto done = Finally([this] {
      // Reading the first record clears FBOF, so it is set after the reads, and also when one of
      // them raises.
      FBOF = true;
      SendDataEvent(deDataSetChange, 0);
    });
    ClearBuffers();
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
  }
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBiDirectional();
  CheckBrowseMode();
  DoBeforeScroll();
  {
    auto done = Finally([this] {
      FEOF = true;
      SendDataEvent(deDataSetChange, 0);
    });
    ClearBuffers();
    // Puts the cursor behind the last record, so that the first prior read delivers that record.
    // Every further read pushes it down, and it ends as the active record at the bottom of the
    // window.
    InternalLast();
    GetPriorRecord();
    GetPriorRecords();
  }
  DoAfterScroll();
}

void TDataSet::Next() {
  if (FBlockReadSize > 0) {
    BlockReadNext();
  } else {
    MoveBy(1);
  }
}

void TDataSet::Prior() { MoveBy(-1); }

void TDataSet::BlockReadNext() { MoveBy(1); }

// Flattened: the steps of this unit that every move takes are inlined into it.
[[gnu::flatten]] Integer TDataSet::MoveBy(Integer distance) {
  // Must come first: posting or cancelling rebuilds the window and can change the very flags and
  // indexes tested below.
  CheckBrowseMode();
  // The result is the signed distance really moved. With three records after the active one,
  // MoveBy(5) returns 3 and sets FEOF.
  Integer result = 0;
  DoBeforeScroll();
  // BeforeScroll has already fired at this point even if no move is possible; the scroll notice
  // and AfterScroll belong to the attempt made inside this block.
  if ((distance > 0 && !FEOF) || (distance < 0 && !FBOF)) {
    FBOF = false;
    FEOF = false;
    // Positions the buffers moved by; the links keep their view with it, also when a read
    // raises (an exception of the notice itself is then dropped for the first one).
    Integer scrollCount = 0;
    try {
      if (distance == 1 && FActiveRecord == FRecordCount - 1) {
        // Next from the window's last record, the common step: one record read, and a full
        // window shifts by one.
        const bool full = FRecordCount >= FBufferCount;
        // Keeps both loops below from running after this shortcut.
        distance = 0;
        if (GetNextRecord()) {
          if (full) scrollCount = -1;
          FActiveRecord = FRecordCount - 1;
          result = 1;
        } else {
          // FEOF is set by a read that fails, not by arriving at the last record. It takes one
          // more Next from there to set it.
          FEOF = true;
        }
      }
      while (distance > 0) {
        // Steps inside the window just change the index. With 4 full buffers and index 1 active,
        // MoveBy(5) takes two such steps and three reads, so scrollCount is -3.
        if (FActiveRecord < FRecordCount - 1) {
          ++FActiveRecord;
        } else {
          // Taken before the read, because GetNextRecord may itself fill the last free place. A
          // window that still grows does not shift its records.
          const bool full = FRecordCount >= FBufferCount;
          if (!GetNextRecord()) {
            FEOF = true;
            break;
          }
          if (full) --scrollCount;
          FActiveRecord = FRecordCount - 1;
        }
        --distance;
        ++result;
      }
      while (distance < 0) {
        if (FActiveRecord > 0) {
          --FActiveRecord;
        } else {
          const bool full = FRecordCount >= FBufferCount;
          if (!GetPriorRecord()) {
            FBOF = true;
            break;
          }
          if (full) ++scrollCount;
          // GetPriorRecord may have raised the index to stay on the old record; the move goes to
          // the new one at the top.
          FActiveRecord = 0;
        }
        ++distance;
        --result;
      }
    } catch (...) {
      try {
        SendDataEvent(deDataSetScroll, scrollCount);
      } catch (...) {
      }
      throw;
    }
    // Sent even for a count of 0, because the active record may have changed inside an unshifted
    // window. Links are up to date before AfterScroll runs.
    SendDataEvent(deDataSetScroll, scrollCount);
    DoAfterScroll();
  }
  return result;
}

// The base class knows neither a position nor a count and answers -1 for both; setting a record
// number does nothing.
Integer TDataSet::GetRecNo() { return -1; }
void TDataSet::SetRecNo(Integer) {}
Integer TDataSet::GetRecordCount() { return -1; }
bool TDataSet::IsSequenced() { return true; }

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  // Puts the cursor on the active record, so that the Resync afterwards comes back to it, or to a
  // neighbour if it is gone. Resync runs even when InternalRefresh raises.
  UpdateCursorPos();
  {
    auto done = Finally([this] { Resync({}); });
    InternalRefresh();
  }
  DoAfterRefresh();
}

// ---------------------------------------------------------------------------------------------
// Editing

template <class F> void TDataSet::CheckOperation(F operation, const TDataSetErrorEvent& errorEvent) {
  // Repeats the operation until it succeeds or the error handler gives up. Without a handler the
  // action stays daFail and the error goes on to the caller; daAbort leaves through Abort, and any
  // other action tries again. Exceptions that are not database errors are not offered to the
  // handler.
  for (;;) {
    try {
      // Done on every attempt, since the failed operation or the handler may have moved the
      // cursor.
      UpdateCursorPos();
      operation();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (errorEvent) errorEvent(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::Edit() {
  if (FState == dsEdit || FState == dsInsert) return;
  // There is no record to edit in an empty dataset, so editing starts a new one.
  if (FRecordCount == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
  DoBeforeEdit();
  // The state changes only after this succeeds, so a refused edit leaves the dataset browsing.
  CheckOperation([this] { InternalEdit(); }, FOnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(dsEdit);
  SendDataEvent(deRecordChange, 0);
  DoAfterEdit();
}

void TDataSet::BeginInsertAppend() {
  // The shared start of Insert, Append and AddRecord. An exception from a handler here stops the
  // insert before the window is touched.
  CheckBrowseMode();
  if (!GetCanModify()) DatabaseError(SDataSetReadOnly, this);
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::PrepareInsertBuffer(bool append) {
  if (append) {
    // An appended record starts a fresh window at index 0, and the records before it are read in
    // above. With 4 buffers and enough data it ends at index 3.
    ClearBuffers();
    TRecordBuffer buffer = FBuffers[0];
    InitRecord(buffer);
    // Replaces the bfInserted that InitRecord has just set. GetPriorRecords then positions through
    // InternalLast and reads back from the end.
    SetBookmarkFlag(buffer, bfEOF);
    FRecordCount = 1;
    FBOF = false;
    GetPriorRecords();
    return;
  }
  // Taken before the buffers move, because afterwards ActiveBuffer is the new record.
  const TBookmark current = GetBookmark();
  // The spare rotates into the active place and the old active record moves down. In a full window
  // A B C with B active, the result is A new B, and C drops into the spare.
  MoveBuffer(FRecordCount, FActiveRecord);
  TRecordBuffer buffer = ActiveBuffer();
  InitRecord(buffer);
  if (FRecordCount == 0) {
    SetBookmarkFlag(buffer, bfBOF);
  } else {
    // The new record borrows the bookmark of the record it stands in front of. Positioning on it
    // puts the cursor on that record, which is why GetNextRecord reads with gmCurrent after an
    // inserted one.
    SetBookmarkData(buffer, current);
  }
  if (FRecordCount < FBufferCount) ++FRecordCount;
  // The buffers moved under the cursor; UpdateCursorPos puts it on the new record's place.
  CursorPosChanged();
}

void TDataSet::EndInsertAppend() {
  // The state comes before OnNewRecord, so that the handler can assign fields.
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // Undoes the insert and returns to browsing. Errors of this clean-up are swallowed so that the
    // handler's own error reaches the caller.
    try {
      UpdateCursorPos();
      InternalCancel();
      FreeFieldBuffers();
      SetState(dsBrowse);
      Resync({});
    } catch (...) {
    }
    throw;
  }
  // Defaults set in OnNewRecord do not count as changes: leaving an otherwise untouched new record
  // cancels it and does not post it.
  FModified = false;
  SendDataEvent(deDataSetChange, 0);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  PrepareInsertBuffer(false);
  try {
    InternalInsert();
  } catch (...) {
    // The empty record is already in the window but the state is still dsBrowse; rereading the
    // window removes it.
    Resync({});
    throw;
  }
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  PrepareInsertBuffer(true);
  try {
    InternalInsert();
  } catch (...) {
    Resync({});
    throw;
  }
  EndInsertAppend();
}

void TDataSet::AddRecord(std::initializer_list<Variant> values, bool append) {
  BeginInsertAppend();
  PrepareInsertBuffer(append);
  // Set directly, not through SetState, so the links hear nothing of the short insert. The Resync
  // in the clean-up shows them the result, whether or not the record was added.
  FState = dsInsert;
  auto done = Finally([this] {
    FreeFieldBuffers();
    FState = dsBrowse;
    Resync({});
  });
  SetFields(values);
  DoBeforePost();
  UpdateCursorPos();
  InternalAddRecord(ActiveBuffer(), append);
}

void TDataSet::InsertRecord(std::initializer_list<Variant> values) {
  AddRecord(values, false);
  // Runs after the window was rebuilt, and is not reached when adding the record raised.
  DoAfterPost();
}

void TDataSet::AppendRecord(std::initializer_list<Variant> values) {
  AddRecord(values, true);
  DoAfterPost();
}

void TDataSet::SetFields(std::initializer_list<Variant> values) {
  if (!IsEditState(FState)) DatabaseError(SNotEditing, this);
  Integer i = 0;
  for (const Variant& value : values) {
    TField* field = FFields->GetFields(i++);
    // An empty Variant skips its field, while Null is assigned. Three values of 1, empty and 5 set
    // the first and third fields.
    if (!VarIsEmpty(value)) field->SetAsVariant(value);
  }
}

void TDataSet::Post() {
  // The links write their pending values into the fields first. This call also raises when the
  // dataset is not editing; in dsSetKey it passes and the method returns on the next line.
  UpdateRecord();
  if (FState != dsEdit && FState != dsInsert) return;
  SendDataEvent(deCheckBrowseMode, 0);
  DoBeforePost();
  // If posting fails, the exception leaves the edit state and the buffer as they were, so the
  // input can be corrected and posted again.
  CheckOperation([this] { InternalPost(); }, FOnPostError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  Resync({});
  DoAfterPost();
}

void TDataSet::Cancel() {
  switch (FState) {
    case dsEdit:
    case dsInsert: {
      SendDataEvent(deCheckBrowseMode, 0);
      DoBeforeCancel();
      // Remembered now, because the state is dsBrowse by the time AfterScroll is due. Cancelling
      // an insert leaves the new record for another one, hence the scroll events.
      const bool scrolls = FState == dsInsert;
      if (scrolls) DoBeforeScroll();
      UpdateCursorPos();
      InternalCancel();
      FreeFieldBuffers();
      SetState(dsBrowse);
      // Reads the stored record again, which discards the edited values in the buffer.
      Resync({});
      DoAfterCancel();
      if (scrolls) DoAfterScroll();
      break;
    }
    case dsSetKey:
      SendDataEvent(deCheckBrowseMode, 0);
      SetState(dsBrowse);
      SendDataEvent(deDataSetChange, 0);
      break;
    default:
      break;
  }
}

void TDataSet::Delete() {
  CheckActive();
  // The new record or search key is not in the data yet, so there is nothing to delete and
  // cancelling is enough. In dsEdit the record is deleted without posting its changes.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (FRecordCount == 0) DatabaseError(SDataSetEmpty, this);
  SendDataEvent(deCheckBrowseMode, 0);
  DoBeforeDelete();
  DoBeforeScroll();
  CheckOperation([this] { InternalDelete(); }, FOnDeleteError);
  FreeFieldBuffers();
  SetState(dsBrowse);
  // The cursor's record is gone, so Resync looks for the next one and then the previous one;
  // deleting the last record makes the one before it active.
  Resync({});
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  SendDataEvent(deCheckBrowseMode, 0);
  switch (FState) {
    case dsEdit:
    case dsInsert:
      // Must precede the test of FModified: text still waiting in a control reaches its field here
      // and marks the record as modified.
      UpdateRecord();
      if (FModified) {
        Post();
      } else {
        Cancel();
      }
      break;
    case dsSetKey:
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditState(FState)) DatabaseError(SNotEditing, this);
  SendDataEvent(deUpdateRecord, 0);
}

void TDataSet::InternalPost() {
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    TField* field = FFields->GetFields(i);
    // Read-only fields are exempt. The first missing field gets the focus before the error is
    // raised, and that error passes through OnPostError because Post runs this inside
    // CheckOperation.
    if (field->GetRequired() && !field->GetReadOnly() && field->GetFieldKind() == fkData && field->GetIsNull()) {
      field->FocusControl();
      DatabaseErrorFmt(SFieldRequired, {field->GetDisplayName()});
    }
  }
}

bool TDataSet::GetCanModify() { return true; }
TUpdateStatus TDataSet::UpdateStatus() { return usUnmodified; }

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  // Set last, so that PrepareInsertBuffer can replace it for a record at either end of the data.
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::FreeFieldBuffers() {
  TFieldList* list = GetFieldList();
  for (Integer i = 0; i < list->GetCount(); ++i) list->GetFields(i)->FreeBuffers();
}

// ---------------------------------------------------------------------------------------------
// Bookmarks

void TDataSet::GetBookmarkData(TRecordBuffer, TBookmark&) {}
void TDataSet::SetBookmarkData(TRecordBuffer, const TBookmark&) {}
// The defaults describe a dataset without bookmarks: records count as ordinary ones, so
// SetCurrentRecord uses InternalSetToRecord, and no bookmark is valid.
TBookmarkFlag TDataSet::GetBookmarkFlag(TRecordBuffer) { return bfCurrent; }
void TDataSet::SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) {}
bool TDataSet::BookmarkValid(const TBookmark&) { return false; }
Integer TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

bool TDataSet::GetBookmarkAvailable() {
  // A record being inserted has only a borrowed bookmark or none, so it is not offered as a place
  // to return to.
  return (FState == dsBrowse || FState == dsEdit || FState == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  // Stays empty when no bookmark is available. GotoBookmark ignores an empty one, so saving and
  // restoring a place also works on an empty dataset.
  TBookmark bookmark;
  if (GetBookmarkAvailable()) {
    bookmark.resize(static_cast<std::size_t>(FBookmarkSize));
    GetBookmarkData(ActiveBuffer(), bookmark);
  }
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  // An exact resync raises when the record has gone, so the caller does not land on a neighbour
  // unnoticed.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
}

// ---------------------------------------------------------------------------------------------
// Fields

TField* TDataSet::FindField(const String& fieldName) {
  // The dataset's own fields are searched first, then the flat list, which also reaches the
  // children of object fields.
  if (TField* field = FFields->FindField(fieldName)) return field;
  return GetFieldList()->Find(fieldName);
}

TField* TDataSet::FieldByName(const String& fieldName) {
  TField* field = FindField(fieldName);
  if (!field) DatabaseErrorFmt(SDataSetFieldNotFound, {fieldName}, this);
  return field;
}

TField* TDataSet::FieldByNumber(Integer fieldNo) { return FFields->FieldByNumber(fieldNo); }

TFieldDefList* TDataSet::GetFieldDefList() {
  // The flat list is rebuilt on demand, when the change count of the definitions differs from the
  // one it was built at.
  if (FFieldDefListChange != FFieldDefs->GetChangeCount()) {
    UpdateFieldDefList();
    FFieldDefListChange = FFieldDefs->GetChangeCount();
  }
  return FFieldDefList;
}

void TDataSet::UpdateFieldDefList() { FFieldDefList->Update(FFieldDefs); }

TFieldList* TDataSet::GetFieldList() {
  // HandleDataEvent clears this flag when fields or the layout change; the list is rebuilt at the
  // next use.
  if (!FFieldListValid) {
    FFieldList->Update(FFields);
    FFieldListValid = true;
  }
  return FFieldList;
}

Variant TDataSet::GetFieldValues(const String& fieldNames) {
  // One name gives the plain value; names separated by semicolons give an array of values in the
  // same order.
  if (fieldNames.find(u';') == String::npos) return FieldByName(fieldNames)->GetAsVariant();
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  std::vector<Variant> values;
  for (TField* field : fields) values.push_back(field->GetAsVariant());
  return VarArrayOf(values);
}

void TDataSet::SetFieldValues(const String& fieldNames, const Variant& value) {
  if (fieldNames.find(u';') == String::npos) {
    FieldByName(fieldNames)->SetAsVariant(value);
    return;
  }
  std::vector<TField*> fields;
  GetFieldList(fields, fieldNames);
  const Integer low = VarArrayLowBound(value, 1);
  // Checked before the first assignment, so an array of the wrong length changes no field. The
  // lower bound is free: an array from 1 to 2 fits two fields and is read at 1 and 2.
  if (VarArrayHighBound(value, 1) - low + 1 != static_cast<Integer>(fields.size()))
    throw EVariantBadIndexError(u"Variant or safe array index out of bounds");
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i]->SetAsVariant(VarArrayGet(value, {low + static_cast<Integer>(i)}));
}

void TDataSet::GetFieldList(std::vector<TField*>& list, const String& fieldNames) {
  // ExtractFieldName moves pos past the name it returns. Fields are appended to what the list
  // already holds, and an unknown name raises.
  Integer pos = 1;
  while (pos <= fieldNames.Length()) list.push_back(FieldByName(ExtractFieldName(fieldNames, pos)));
}

void TDataSet::GetFieldNames(TStrings* list) {
  if (FFields->GetCount() > 0) {
    FFields->GetFieldNames(list);
    return;
  }
  // A closed dataset without fields can still name its columns from the definitions.
  FFieldDefs->Update();
  FFieldDefs->GetItemNames(list);
}

bool TDataSet::GetDefaultFields() const {
  for (Integer i = 0; i < FFields->GetCount(); ++i)
    if (!FFields->GetFields(i)->FAutoCreated) return false;
  // Also true when there are no fields at all, so CreateFields goes ahead for a dataset without
  // any.
  return true;
}

void TDataSet::SetObjectView(bool value) {
  // CreateFields builds a tree or a flat set of fields by this value, so it may not change under
  // existing ones.
  CheckInactive();
  FObjectView = value;
}

void TDataSet::SetSparseArrays(bool value) {
  CheckInactive();
  FSparseArrays = value;
}

TClassRef<TField> TDataSet::GetFieldClass(TFieldType fieldType) { return DefaultFieldClass(fieldType); }

TClassRef<TField> TDataSet::GetFieldClass(TFieldDef* fieldDef) { return GetFieldClass(fieldDef->GetDataType()); }

void TDataSet::CheckFieldName(const String& fieldName) {
  if (fieldName.empty()) DatabaseError(SFieldNameMissing, this);
  if (FindField(fieldName)) DatabaseErrorFmt(SDuplicateFieldName, {fieldName}, this);
}

void TDataSet::CreateFields() {
  const auto computed = [this] {
    for (Integer i = 0; i < FFields->GetCount(); ++i) {
      const TFieldKind kind = FFields->GetFields(i)->GetFieldKind();
      if (kind != fkCalculated && kind != fkLookup) return false;
    }
    return true;
  };
  // With acExclusive one field made by hand stops the automatic creation. acCombineComputed still
  // allows it if the present fields are all calculated or lookup fields, and acCombineAlways adds
  // a field for every wanted definition whose name is not taken.
  switch (FFieldOptions->GetAutoCreateMode()) {
    case acExclusive:
      if (!GetDefaultFields()) return;
      break;
    case acCombineComputed:
      if (!GetDefaultFields() && !computed()) return;
      break;
    case acCombineAlways:
      break;
  }
  // Marks the children of object fields too. DestroyFields goes by this mark and leaves hand-made
  // fields in place.
  auto markAuto = [](TField* field, auto& self) -> void {
    field->FAutoCreated = true;
    if (field->Is<TObjectField>()) {
      TFields* children = static_cast<TObjectField*>(field)->GetFields();
      for (Integer i = 0; i < children->GetCount(); ++i) self(children->GetFields(i), self);
    }
  };
  auto wanted = [this](TFieldDef* def) {
    return def->GetDataType() != ftUnknown &&
           !(def->GetAttributes().Contains(faHiddenCol) && !FFieldDefs->GetHiddenFields());
  };
  // An object view creates fields for the top-level definitions. Otherwise the flat list is used
  // with its own names, and object types are skipped.
  if (FObjectView) {
    for (Integer i = 0; i < FFieldDefs->GetCount(); ++i) {
      TFieldDef* def = FFieldDefs->GetItems(i);
      if (wanted(def) && !FFields->FindField(def->GetName())) markAuto(def->CreateField(this), markAuto);
    }
  } else {
    TFieldDefList* defs = GetFieldDefList();
    for (Integer i = 0; i < defs->GetCount(); ++i) {
      TFieldDef* def = defs->GetFieldDefs(i);
      const String& name = defs->GetStrings(i);
      if (wanted(def) && !IsObjectFieldType(def->GetDataType()) && !FFields->FindField(name))
        markAuto(def->CreateField(this, nullptr, name), markAuto);
    }
  }
}

void TDataSet::DestroyFields() {
  // Goes backwards so that the remaining indexes stay right when a freed field leaves the list.
  for (Integer i = FFields->GetCount() - 1; i >= 0; --i) {
    TField* field = FFields->GetFields(i);
    if (field->FAutoCreated) field->Free();
  }
}

void TDataSet::BindFields(bool binding) {
  // Starts again on unbinding as well; at 0 GetCalcFields and UpdateCalcFields have nothing to do.
  FCalcFieldsSize = 0;
  auto bind = [this, binding](TFields* fields, auto& self) -> void {
    for (Integer i = 0; i < fields->GetCount(); ++i) {
      TField* field = fields->GetFields(i);
      if (!binding) {
        field->Bind(false);
        field->FFieldNo = 0;
      } else if (field->GetFieldKind() == fkCalculated || field->GetFieldKind() == fkLookup) {
        field->FFieldNo = 0;
        // Computed fields lie one after another in the calculation area, each with one byte beyond
        // its data. Data sizes of 4 and 20 give offsets 0 and 5 and a total of 26.
        field->FOffset = FCalcFieldsSize;
        FCalcFieldsSize += field->GetDataSize() + 1;
        field->Bind(true);
      } else {
        // The full name is used so that a child of an object field finds its own definition.
        TFieldDef* def = GetFieldDefList()->Find(field->GetFullName());
        if (!def) DatabaseErrorFmt(SDataSetFieldNotFound, {field->GetDisplayName()}, this);
        CheckFieldCompatibility(field, def);
        field->FFieldNo = def->GetFieldNo();
        if (field->IsBlob()) field->FSize = def->GetSize();
        field->Bind(true);
      }
      if (field->Is<TObjectField>()) self(static_cast<TObjectField*>(field)->GetFields(), self);
    }
  };
  bind(FFields, bind);
}

void TDataSet::CheckFieldCompatibility(TField* field, TFieldDef* fieldDef) {
  // Related types may differ: a currency field over a float column passes, while an integer field
  // over a string column raises.
  if (BaseFieldType(field->GetDataType()) != BaseFieldType(fieldDef->GetDataType()))
    DatabaseErrorFmt(SFieldTypeMismatch,
                     {field->GetDisplayName(), FieldTypeNames(field->GetDataType()), FieldTypeNames(fieldDef->GetDataType())},
                     this);
  const TFieldType type = field->GetDataType();
  // For these types the size must match exactly. A string field may differ in size from its
  // column, as no check is made here.
  if ((type == ftBytes || type == ftVarBytes || type == ftBCD || type == ftReference) &&
      field->GetSize() != fieldDef->GetSize())
    DatabaseErrorFmt(SFieldSizeMismatch, {field->GetDisplayName(), field->GetSize(), fieldDef->GetSize()}, this);
}

void TDataSet::DefChanged(TObject*) {}

// ---------------------------------------------------------------------------------------------
// Calculated fields

void TDataSet::ClearCalcFields(TRecordBuffer) {}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (FCalcFieldsSize > 0) CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  // Set even when the method returns on the next line: in dsInternalCalc the caller needs the
  // buffer but no calculation.
  FCalcBuffer = buffer;
  if (FState == dsInternalCalc) return;
  // In this state events are held back, so a handler that assigns fields does not notify the links
  // for each one.
  const TDataSetState saved = SetTempState(dsCalcFields);
  auto restore = Finally([&] { RestoreState(saved); });
  // Old results are cleared first, so a field the handler skips does not keep the value of another
  // record. Lookup fields are filled before OnCalcFields, whose handler can then use them.
  ClearCalcFields(buffer);
  TFieldList* list = GetFieldList();
  for (Integer i = 0; i < list->GetCount(); ++i)
    if (list->GetFields(i)->GetFieldKind() == fkLookup) list->GetFields(i)->CalcLookupValue();
  DoOnCalcFields();
}

// ---------------------------------------------------------------------------------------------
// Field values

Variant TDataSet::GetStateFieldValue(TDataSetState state, TField* field) {
  // Computed fields have no value of their own per state, so they answer Null. For the others the
  // state is switched briefly and the field is read as usual.
  if (field->GetFieldKind() != fkData && field->GetFieldKind() != fkInternalCalc) return Null();
  const TDataSetState saved = SetTempState(state);
  auto restore = Finally([&] { RestoreState(saved); });
  return field->GetAsVariant();
}

void TDataSet::SetStateFieldValue(TDataSetState state, TField* field, const Variant& value) {
  // Fields of other kinds are ignored without an error.
  if (field->GetFieldKind() != fkData) return;
  const TDataSetState saved = SetTempState(state);
  auto restore = Finally([&] { RestoreState(saved); });
  field->SetAsVariant(value);
}

bool TDataSet::GetFieldData(TField*, void*) { return false; }

bool TDataSet::GetFieldText(TField*, std::string_view&, bool&) { return false; }

bool TDataSet::GetFieldData(TField* field, void* buffer, bool nativeFormat) {
  // No conversion is needed when the caller wants the native form, when the type has no separate
  // one, or when there is no buffer to convert into.
  if (nativeFormat || !buffer || !HasNativeFormat(field->GetDataType())) return GetFieldData(field, buffer);
  TFieldBuffer native(static_cast<std::size_t>(field->GetDataSize()));
  // False means there is no value; the caller's buffer is then left untouched.
  if (!GetFieldData(field, native.Data())) return false;
  DataConvert(field, native.Data(), buffer, false);
  return true;
}

bool TDataSet::GetFieldData(Integer fieldNo, void* buffer) {
  TField* field = FieldByNumber(fieldNo);
  return field && GetFieldData(field, buffer);
}

bool TDataSet::GetFieldData(TField* field, TValueBuffer& buffer) {
  // An empty buffer is passed on as a null pointer, so it takes the same path as a call without a
  // buffer.
  return GetFieldData(field, buffer.empty() ? nullptr : static_cast<void*>(buffer.data()));
}

bool TDataSet::GetFieldData(TField* field, TValueBuffer& buffer, bool nativeFormat) {
  return GetFieldData(field, buffer.empty() ? nullptr : static_cast<void*>(buffer.data()), nativeFormat);
}

// The base class stores nothing, so a descendant that can write has to override this.
void TDataSet::SetFieldData(TField*, const void*) { DatabaseError(SDataSetReadOnly, this); }

void TDataSet::SetFieldData(TField* field, const void* buffer, bool nativeFormat) {
  // A null buffer goes straight through, since there is no value to convert.
  if (nativeFormat || !buffer || !HasNativeFormat(field->GetDataType())) {
    SetFieldData(field, buffer);
    return;
  }
  TFieldBuffer native(static_cast<std::size_t>(field->GetDataSize()));
  DataConvert(field, buffer, native.Data(), true);
  SetFieldData(field, native.Data());
}

void TDataSet::SetFieldData(TField* field, const TValueBuffer& buffer) {
  SetFieldData(field, buffer.empty() ? nullptr : static_cast<const void*>(buffer.data()));
}

void TDataSet::SetFieldData(TField* field, const TValueBuffer& buffer, bool nativeFormat) {
  SetFieldData(field, buffer.empty() ? nullptr : static_cast<const void*>(buffer.data()), nativeFormat);
}

void TDataSet::DataConvert(TField* field, const void* source, void* dest, bool toNative) {
  const TFieldType type = field->GetDataType();
  switch (type) {
    case ftDate:
    case ftTime:
    case ftDateTime:
      ConvertDateTime(type, source, dest, toNative);
      break;
    case ftBCD:
      ConvertBcd(this, field, source, dest, toNative);
      break;
    case ftVariant:
      // The buffers of ftVariant hold Variant objects.
      *static_cast<Variant*>(dest) = *static_cast<const Variant*>(source);
      break;
    default:
      // Other types look the same on both sides, so toNative does not matter and the field's data
      // size is copied.
      std::memcpy(dest, source, static_cast<std::size_t>(field->GetDataSize()));
      break;
  }
}

TStream* TDataSet::CreateBlobStream(TField*, TBlobStreamMode) { return nullptr; }

// ---------------------------------------------------------------------------------------------
// Data sources, search, filters

TDataSource* TDataSet::GetDataSource() { return nullptr; }

bool TDataSet::IsLinkedTo(TDataSource* dataSource) {
  // Follows the chain of masters upwards. If A follows B and B follows this dataset, a source on A
  // answers true, and linking this dataset to it would close a circle.
  std::vector<TDataSet*> visited;
  while (dataSource) {
    TDataSet* dataSet = dataSource->GetDataSet();
    if (!dataSet) return false;
    if (dataSet == this) return true;
    // A chain that loops elsewhere never reaches this dataset.
    if (std::find(visited.begin(), visited.end(), dataSet) != visited.end()) return false;
    visited.push_back(dataSet);
    dataSource = dataSet->GetDataSource();
  }
  return false;
}

void TDataSet::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
}

// ---------------------------------------------------------------------------------------------
// Nested datasets

void TDataSet::SetDataSetField(TDataSetField* value) {
  if (value == FDataSetField) return;
  // A field and its nested dataset point at each other one to one. The old field and the dataset
  // the new field held before both lose their pointer, so neither side keeps a stale one.
  if (FDataSetField) FDataSetField->FNestedDataSet = nullptr;
  FDataSetField = value;
  if (!value) return;
  if (value->FNestedDataSet) value->FNestedDataSet->FDataSetField = nullptr;
  value->FNestedDataSet = this;
}

std::vector<TDataSet*> TDataSet::GetNestedDataSets() {
  std::vector<TDataSet*> nested;
  TFieldList* list = GetFieldList();
  for (Integer i = 0; i < list->GetCount(); ++i) {
    auto* field = dynamic_cast<TDataSetField*>(list->GetFields(i));
    if (field && field->GetNestedDataSet()) nested.push_back(field->GetNestedDataSet());
  }
  return nested;
}

void TDataSet::NotifyNestedDataSets(TDataEvent event) {
  // Closed nested datasets are skipped, as they have no records to update.
  for (TDataSet* nested : GetNestedDataSets())
    if (nested->GetActive()) nested->DataEvent(event, 0);
}

// The base class has no search of its own: it finds no record and looks up Null.
bool TDataSet::Locate(const String&, const Variant&, TLocateOptions) { return false; }
Variant TDataSet::Lookup(const String&, const Variant&, const String&) { return Null(); }
bool TDataSet::FindRecord(bool, bool) { return false; }

// These setters only store their value; nothing is read again or filtered here.
void TDataSet::SetFilterText(const String& value) { FFilterText = value; }
void TDataSet::SetFiltered(bool value) { FFiltered = value; }
void TDataSet::SetFilterOptions(TFilterOptions value) { FFilterOptions = value; }
void TDataSet::SetOnFilterRecord(TFilterRecordEvent value) { FOnFilterRecord = value; }

void TDataSet::SetBlockReadSize(Integer value) {
  // In dsBlockRead record events do not reach the data sources and Next goes through
  // BlockReadNext. A size of 0 or less returns to browsing, but leaves any other state alone.
  if (value > 0) {
    CheckActive();
    SetState(dsBlockRead);
  } else if (FState == dsBlockRead) {
    SetState(dsBrowse);
  }
  FBlockReadSize = value;
}

// ---------------------------------------------------------------------------------------------
// Events

void TDataSet::DoOnNewRecord() {
  // The methods down to DoOnCalcFields call their handler if one is assigned. An exception from a
  // Before handler leaves the calling method before its Internal step for that operation.
  if (FOnNewRecord) FOnNewRecord(this);
}
void TDataSet::DoAfterCancel() {
  if (FAfterCancel) FAfterCancel(this);
}
void TDataSet::DoAfterClose() {
  if (FAfterClose) FAfterClose(this);
}
void TDataSet::DoAfterDelete() {
  if (FAfterDelete) FAfterDelete(this);
}
void TDataSet::DoAfterEdit() {
  if (FAfterEdit) FAfterEdit(this);
}
void TDataSet::DoAfterInsert() {
  if (FAfterInsert) FAfterInsert(this);
}
void TDataSet::DoAfterOpen() {
  if (FAfterOpen) FAfterOpen(this);
}
void TDataSet::DoAfterPost() {
  if (FAfterPost) FAfterPost(this);
}
void TDataSet::DoAfterRefresh() {
  if (FAfterRefresh) FAfterRefresh(this);
}
void TDataSet::DoAfterScroll() {
  if (FAfterScroll) FAfterScroll(this);
}
void TDataSet::DoBeforeCancel() {
  if (FBeforeCancel) FBeforeCancel(this);
}
void TDataSet::DoBeforeClose() {
  if (FBeforeClose) FBeforeClose(this);
}
void TDataSet::DoBeforeDelete() {
  if (FBeforeDelete) FBeforeDelete(this);
}
void TDataSet::DoBeforeEdit() {
  if (FBeforeEdit) FBeforeEdit(this);
}
void TDataSet::DoBeforeInsert() {
  if (FBeforeInsert) FBeforeInsert(this);
}
void TDataSet::DoBeforeOpen() {
  if (FBeforeOpen) FBeforeOpen(this);
}
void TDataSet::DoBeforePost() {
  if (FBeforePost) FBeforePost(this);
}
void TDataSet::DoBeforeRefresh() {
  if (FBeforeRefresh) FBeforeRefresh(this);
}
void TDataSet::DoBeforeScroll() {
  if (FBeforeScroll) FBeforeScroll(this);
}
void TDataSet::DoOnCalcFields() {
  if (FOnCalcFields) FOnCalcFields(this);
}

String IProviderSupport::PSGetKeyFields() {
  // The provider interface is a separate type, so the dataset behind it has to be found by a cast;
  // an object that is none gives an empty string.
  auto* dataSet = dynamic_cast<TDataSet*>(this);
  if (!dataSet) return String();
  String result;
  for (Integer i = 0; i < dataSet->GetFieldCount(); ++i) {
    TField* field = dataSet->GetFields()->GetFields(i);
    if (!field->GetProviderFlags().Contains(pfInKey)) continue;
    // The separator goes between names only: key fields ID and Line give ID;Line, in the form
    // GetFieldList can split again.
    if (!result.empty()) result += u';';
    result += field->GetFieldName();
  }
  return result;
}
