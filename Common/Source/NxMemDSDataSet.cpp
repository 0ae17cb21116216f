// The memory dataset: binding a store, record buffers, opening and closing, navigation,
// bookmarks, refresh and cloned cursors.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "NxMemDS.h"
#include "NxMemDSSteps.h"
#include "PlDbConsts.h"
#include "PlFinally.h"

// Read by DoAfterOpen, which sends deDataSetChange after opening while this is true.
bool SendDataSetChangeEventAfterOpen = true;
// When true, SetDefaultExpressionValues assigns a default expression with its quotes left on.
bool DefaultExpressionOldBehavior = false;
// When true, a uaFail from the FOnUpdateRecord handler is returned to the store instead of being
// raised as an error.
bool DoNotRaiseExcetionOnUaFail = false;
bool LocateExOldBehavior = false;
bool RefreshParamsOnInsert = false;

namespace {

void ReadBookmark(const void* source, TRecBookmark& bookmark) {
  std::memcpy(&bookmark, source, sizeof(bookmark));
}

void ReadBookmark(const TBookmark& source, TRecBookmark& bookmark) {
  // The caller's bookmark may have any length. A short one leaves the remaining members at their
  // initial values, and a long one is cut at the size of TRecBookmark.
  bookmark = TRecBookmark();
  std::memcpy(&bookmark, source.data(), std::min(source.size(), sizeof(bookmark)));
}

// Bookmarks compare byte for byte, so the padding is written as zero. Each member is copied on
// its own: reads as wide as the store's writes of them are served at once.
void WriteBookmark(Byte* dest, const TRecBookmark& bookmark) {
  std::memset(dest, 0, sizeof(bookmark));
  auto put = [dest](std::size_t offset, const auto& member) { std::memcpy(dest + offset, &member, sizeof(member)); };
  put(offsetof(TRecBookmark, RefreshIteration), bookmark.RefreshIteration);
  put(offsetof(TRecBookmark, Item), bookmark.Item);
  put(offsetof(TRecBookmark, Order), bookmark.Order);
  put(offsetof(TRecBookmark, ItemStamp), bookmark.ItemStamp);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TMemDataSet::TMemDataSet(TComponent* owner) : TDataSet(owner) {
  // Lets the stamp holder call back into the dataset, so that bookmarks still waiting for a stamp
  // can be filled in before the holder is let go.
  FStampHolder.TakeStamps = TDelegate<void()>::Bind(this, &TMemDataSet::TakeStamps);
  FDataLink = new TKyDetailDataLink(this);
  // The mask names the two events that DataEvent acts on itself. Keep the two in step.
  SetHeardDataEvents(DataEventBit(deDataSetChange) | DataEventBit(deParentScroll));
}

TMemDataSet::~TMemDataSet() {
  // Sets csDestroying, which UnPrepare tests before it touches the field definitions.
  Destroying();
  // The waiting bookmarks need both the record buffers and the store's items, so their stamps are
  // taken before the dataset is closed and the store freed.
  LeaveStampHolder();
  FreeAndNil(FDataLink);
  // Closes the dataset while Data is still alive, as CloseCursor and InternalClose both use it.
  UnPrepare();
  FreeAndNil(Data);
  SetIRecordSet(nullptr);
  SetDataSetService(nullptr);
}

// Copies settings, not records. The cached updates setter raises an error if the target is open
// and its value differs.
void TMemDataSet::AssignTo(TPersistent* dest) {
  auto* target = dynamic_cast<TMemDataSet*>(dest);
  if (!target) {
    inherited::AssignTo(dest);
    return;
  }
  target->SetCachedUpdates(FCachedUpdates);
  target->FLocalConstraints = FLocalConstraints;
  target->SetLocalUpdate(FLocalUpdate);
  target->SetMasterSource(GetMasterSource());
  target->SetMasterFields(FMasterFields);
  target->SetDetailFields(FDetailFields);
  target->SetDetailDelay(FDetailDelay);
}

void TMemDataSet::CreateIRecordSet() { SetIRecordSet(new TMemData()); }

void TMemDataSet::SetIRecordSet(TData* value) {
  // The bookmarks in the buffers point at items of the former store, so they are stamped while
  // that store is still reachable.
  LeaveStampHolder();
  // The former store is not freed here. The destructor frees it itself before it passes null.
  Data = value;
  if (!Data) return;
  // Properties may have been set before a store existed, when their setters could just remember
  // the value. They are handed over here, so a property added to the dataset and passed on to the
  // store needs a line here too.
  Data->SetCachedUpdates(FCachedUpdates);
  Data->SetLocalUpdate(FLocalUpdate);
  Data->SetSparseArrays(GetSparseArrays());
  Data->SetFilterItemTypes(ConvertUpdateRecordTypes(FUpdateRecordTypes));
  // From here on the store calls back into the dataset for closing, for the statements of append,
  // delete and update, and for the cache events. The Perform methods and GetUpdater find the
  // service at call time, so it may be replaced later without binding again.
  Data->SetOnClose(TOnModifyRecord::Bind(this, &TMemDataSet::DoPerformClose));
  Data->SetOnAppend(TOnModifyRecord::Bind(this, &TMemDataSet::DoPerformAppend));
  Data->SetOnDelete(TOnModifyRecord::Bind(this, &TMemDataSet::DoPerformDelete));
  Data->SetOnUpdate(TOnModifyRecord::Bind(this, &TMemDataSet::DoPerformUpdate));
  Data->SetOnApplyRecord(TOnApplyRecord::Bind(this, &TMemDataSet::DoApplyRecord));
  Data->SetOnCacheChanged(TOnModifyRecord::Bind(this, &TMemDataSet::DoCacheChanged));
  Data->SetOnCacheApplied(TOnModifyRecord::Bind(this, &TMemDataSet::DoCacheApplied));
  Data->SetOnCacheCanceled(TOnModifyRecord::Bind(this, &TMemDataSet::DoCacheCanceled));
  Data->SetAfterApplyUpdates(TOnModifyRecord::Bind(this, &TMemDataSet::DoAfterApplyUpdates));
  if (auto* memData = dynamic_cast<TMemData*>(Data)) memData->SetIndexFieldNames(FIndexFieldNames);
  if (FCreateCalcFieldDescs) {
    Data->SetOnGetCachedFields(TOnGetCachedFields::Bind(this, &TMemDataSet::DoGetCachedFields));
    Data->SetOnGetCachedBuffer(TOnGetCachedBuffer::Bind(this, &TMemDataSet::DoGetCachedBuffer));
  }
  SetLocalDetailFilter();
}

// ---------------------------------------------------------------------------------------------
// The service

TDataSetServiceClass TMemDataSet::GetDataSetServiceClass() const { return TDataSetServiceClass::Of<TDataSetService>(); }

void TMemDataSet::SetDataSetService(TDataSetService* value) {
  // The dataset owns its service, so the former one is freed before the new one is taken.
  FreeDataSetService();
  FDataSetService = value;
}

void TMemDataSet::CreateDataSetService() { SetDataSetService(GetDataSetServiceClass().Create(this)); }

void TMemDataSet::FreeDataSetService() { FreeAndNil(FDataSetService); }

void TMemDataSet::CheckDataSetService() {
  // A service of another class is replaced as well, so a change in what GetDataSetServiceClass
  // returns takes effect at the next check.
  if (!FDataSetService || &FDataSetService->ClassType() != GetDataSetServiceClass().Meta()) CreateDataSetService();
}

TFieldTypeMapClass TMemDataSet::GetFieldTypeMapClass() const { return &TFieldTypeMap::ClassInfo(); }

// ---------------------------------------------------------------------------------------------
// Preparing

bool TMemDataSet::GetPrepared() const { return Data && Data->GetPrepared(); }

void TMemDataSet::SetPrepared(bool value) {
  if (value) {
    Prepare();
  } else {
    UnPrepare();
  }
}

void TMemDataSet::CheckPrepared() {
  if (!GetPrepared()) DatabaseError(SDataSetIsNotPrepared, this);
}

void TMemDataSet::Prepare() {
  // Calling this twice does no harm, and without a store there is nothing to prepare.
  if (GetPrepared() || !Data) return;
  if (GetFieldCount() == 0) CreateFields();
  Data->Prepare();
  CheckDataSetService();
  FDataSetService->PreInitCursor();
  CreateFieldDefs();
}

void TMemDataSet::UnPrepare() {
  if (GetActive()) Close();
  if (Data) Data->UnPrepare();
  // The next Prepare or open then builds the field definitions again from the store.
  if (!GetComponentState().Contains(csDestroying)) GetFieldDefs()->SetUpdated(false);
}

// ---------------------------------------------------------------------------------------------
// Opening and closing

void TMemDataSet::OpenCursor(bool infoQuery) {
  inherited::OpenCursor(infoQuery);
  // An info query wants the field definitions alone, so no record buffers are needed.
  if (infoQuery) return;
  // Allocated after the inherited call, because InternalOpen works out FRecBufSize during it.
  for (TRecordBuffer* buffer : {&FOldRecBuf, &FRangeStartBuffer, &FRangeEndBuffer}) {
    if (*buffer) FreeRecordBuffer(*buffer);
    *buffer = AllocRecordBuffer();
  }
}

void TMemDataSet::InternalOpen() {
  NXMEMDS_ASSERT(Data, "FIRecordSet must be setted to this time");
  Data->Open();
  CheckDataSetService();
  FDataSetService->PreInitCursor();
  CreateFieldDefs();
  CreateFields();
  // Persistent string fields keep the size they were designed with, so they are given the size of
  // the column as it is now. Fields the dataset created itself already have it.
  if (!GetDefaultFields()) {
    for (Integer i = 0; i < GetFieldDefs()->GetCount(); ++i) {
      TFieldDef* def = GetFieldDefs()->GetItems(i);
      if (def->GetDataType() != ftString) continue;
      TField* field = FindField(def->GetName());
      if (!field || field->GetFieldKind() != fkData) continue;
      CheckFieldCompatibility(field, def);
      field->SetSize(def->GetSize());
    }
  }
  if (FNumberRange)
    for (Integer i = 0; i < GetFieldDefs()->GetCount(); ++i) FDataSetService->SetNumberRange(GetFieldDefs()->GetItems(i));
  BindFields(true);
  if (auto* memData = dynamic_cast<TMemData*>(Data)) {
    // Testing the last descriptor is enough as long as cached fields are placed after the data
    // fields.
    TFieldDescs* descs = memData->GetFields();
    if (descs->GetCount() > 0 && descs->GetItems(descs->GetCount() - 1)->GetFieldDescKind() == fdkCached)
      memData->UpdateCachedBuffer(nullptr, nullptr);
  }
  if (GetObjectView()) GetObjectTypeNames(GetFields());

  SetBookmarkSize(MemDataSetBookmarkSize);
  // The calculated values get room in the buffer in two cases: the dataset's own calculated area
  // when no descriptors are made for them, or the store's calculated size when descriptors exist
  // but are not cached. With cached descriptors the extra size is 0.
  Integer calcSize = 0;
  if (!FCreateCalcFieldDescs) {
    calcSize = GetCalcFieldsSize();
  } else if (!FCacheCalcFields) {
    calcSize = Data->GetCalcRecordSize();
  }
  // A buffer holds the record, the calculated values, the record info and the bookmark, in that
  // order. With a record of 100 bytes and 20 for calculated values, the record info starts at 120
  // and the bookmark at 120 + RecInfoSize.
  FRecInfoOfs = Data->GetRecordSize() + calcSize;
  FBookmarkOfs = FRecInfoOfs + RecInfoSize;
  FRecBufSize = FBookmarkOfs + MemDataSetBookmarkSize;
  if (auto* memData = dynamic_cast<TMemData*>(Data); memData && memData->GetIndexFieldCount() > 0)
    memData->SortItems();
  CreateConstraints();
  // Cached updates, a filter and a local master-detail link each call for filtering. The flag
  // gathers them so the store filters once, after all the conditions are in place.
  bool refilter = FCachedUpdates;
  if (GetFiltered()) {
    ActivateFilters();
    refilter = true;
  }
  if (IsMasterDatasetActive() && UseLocalMasterDetailFilter()) {
    MDLinksRefreshed(nullptr);
    refilter = true;
  }
  if (refilter) Data->FilterUpdated();
}

void TMemDataSet::DoAfterOpen() {
  inherited::DoAfterOpen();
  // DataEvent also passes this on to the cursors cloned from the store.
  if (SendDataSetChangeEventAfterOpen) DataEvent(deDataSetChange, 0);
  NotifyNestedDataSets(deParentScroll);
}

void TMemDataSet::InternalClose() {
  if (!Data) return;
  // The fields are unbound and destroyed while the store still has the descriptors they were bound
  // to.
  BindFields(false);
  DestroyFields();
  Data->Close();
  DeactivateFilters();
}

void TMemDataSet::CloseCursor() {
  // Done first, while the record buffers and their bookmarks still exist.
  LeaveStampHolder();
  // The range ends with the cursor; its bounds are freed below.
  if (Data) Data->SetFilterRangeFunc(TFilterFunc());
  // Closing in the middle of an insert or edit skips InternalCancel, so the complex values of the
  // active buffer are freed here by hand.
  if (Data && Data->GetHasComplexFields() && (FInInserting || FInEditing) && GetBufferCount() > 0) {
    TRecordBuffer active = ActiveBuffer();
    FreeRefComplexFields(active);
    // An edit buffer holds the stored record's blobs besides its own values.
    if (FInEditing) RestoreReplacedBlobs(active);
    Data->FreeComplexFields(active, !FInEditing);
  }
  // The edit ends with the cursor whatever the store holds: a flag left standing would free
  // the values of a later store's record at the next close.
  FInInserting = false;
  FInEditing = false;
  for (TRecordBuffer* buffer : {&FOldRecBuf, &FRangeStartBuffer, &FRangeEndBuffer})
    if (*buffer) FreeRecordBuffer(*buffer);
  FRanged = false;
  // The links to the master go before the inherited close, and the parent is forgotten after it.
  FreeLocalMDLinks();
  inherited::CloseCursor();
  FParentDataSet = nullptr;
}

void TMemDataSet::InternalInitFieldDefs() {
  if (!Data) return;
  if (!Data->GetActive()) {
    // The count is taken before ExplicitInitFields runs, so that a change in it marks the field
    // definitions stale before CreateFieldDefs is called.
    const Integer count = Data->GetFields()->GetCount();
    Data->ExplicitInitFields();
    if (Data->GetFields()->GetCount() != count) GetFieldDefs()->SetUpdated(false);
  }
  CheckDataSetService();
  FDataSetService->PreInitCursor();
  CreateFieldDefs();
}

void TMemDataSet::InternalHandleException() {
  HandleException(this, std::current_exception());
}

void TMemDataSet::DataReopen() { Data->Reopen(); }

// ---------------------------------------------------------------------------------------------
// Record buffers

TRecordBuffer TMemDataSet::AllocRecordBuffer() {
  // FRecBufSize is known once InternalOpen has run. Buffers made before a reopen may have another
  // layout and must not be kept.
  auto* buffer = static_cast<TRecordBuffer>(Marshal::AllocHGlobal(FRecBufSize));
  // Zeroed bytes give a bookmark without an item, which TakeStamp passes over.
  std::memset(buffer, 0, static_cast<std::size_t>(FRecBufSize));
  TRecInfo info = ReadRecInfo(buffer);
  info.RefComplexFields = false;
  WriteRecInfo(buffer, info);
  return buffer;
}

void TMemDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
  if (!buffer) return;
  // The references are released while the record info that tracks them can still be read. The
  // pointer is set to null, so a second call does nothing.
  FreeRefComplexFields(buffer);
  Marshal::FreeHGlobal(buffer);
  buffer = nullptr;
}

TGetResult TMemDataSet::GetRecord(TRecordBuffer buffer, TGetMode getMode, bool) {
  // The buffer is reused from another record, so that record's references are released before the
  // new bytes overwrite them.
  FreeRefComplexFields(buffer);
  TData::TRecordStep step;
  // With a holder, the store may hand out a bookmark whose ItemStamp is still 0. TakeStamp fills
  // it in when the bookmark is really needed.
  step.StampHolder = &FStampHolder;
  const TGetResult result = Data->ReadRecord(buffer, getMode, step);
  // At the beginning, at the end or on an error, the buffer keeps its former record info and
  // bookmark.
  if (result != grOK) return result;
  // The info is read, changed and written back, so members not set here keep their values,
  // RefComplexFields among them.
  TRecInfo info = ReadRecInfo(buffer);
  info.RecordNumber = step.RecordNo;
  info.UpdateStatus = static_cast<TUpdateStatus>(step.Status);
  info.BookmarkFlag = bfCurrent;
  WriteRecInfo(buffer, info);
  AddRefComplexFields(buffer);
  // Cached calculated fields are kept by the store, so they are not worked out for each read.
  if (!FCacheCalcFields) GetCalcFields(buffer);
  WriteBookmark(buffer + FBookmarkOfs, step.Bookmark);
  return grOK;
}

void TMemDataSet::FreeRefBuffers() {
  if (!FNeedAddRef) return;
  // The loop includes index GetBufferCount, one past the visible rows, as that extra buffer can
  // hold references too.
  for (Integer i = 0; i <= GetBufferCount(); ++i)
    if (GetBuffer(i)) FreeRefComplexFields(GetBuffer(i));
}

// ---------------------------------------------------------------------------------------------
// Queries

Integer TMemDataSet::GetRecordCount() { return GetActive() ? Data->GetRecordCount() : 0; }

Integer TMemDataSet::GetRecNo() {
  TRecordBuffer buffer = nullptr;
  if (!GetActiveRecBuf(buffer)) return 0;
  // A record being inserted gives -1, the number InitRecord writes, and 0 means there is no active
  // record.
  return ReadRecInfo(buffer).RecordNumber;
}

void TMemDataSet::SetRecNo(Integer value) {
  // Settles a pending edit before the cursor moves away from it.
  CheckBrowseMode();
  DoBeforeScroll();
  Data->SetRecordNo(value);
  Resync({});
  DoAfterScroll();
}

bool TMemDataSet::GetCloned() const { return Data && Data->GetCloned(); }

bool TMemDataSet::GetUpdatesPending() { return Data && Data->GetUpdatesPending(); }

// ---------------------------------------------------------------------------------------------
// Navigation

void TMemDataSet::InternalFirst() { Data->SetToBegin(); }

void TMemDataSet::InternalLast() { Data->SetToEnd(); }

void TMemDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  // The store gets the whole bookmark, so its stamp has to be there first.
  TakeStamp(buffer);
  TRecBookmark bookmark;
  ReadBookmark(buffer + FBookmarkOfs, bookmark);
  Data->SetToBookmark(&bookmark);
  // A record still being inserted is not in the store yet, and reading it again would overwrite
  // the values typed so far.
  if (Data->NeedGetRecordAfterGotoBookmark() && GetBookmarkFlag(buffer) != bfInserted)
    GetRecord(buffer, gmCurrent, true);
}

bool TMemDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  // Marks the cursor as moved. After a failed find there is no resync, and the next
  // UpdateCursorPos goes back to the active record.
  CursorPosChanged();
  // The filter text and OnFilterRecord pick the records a find stops at, filtered or not.
  const bool filtered = GetFiltered();
  // Filters switched on just for this search are switched off again in the guard below, even after
  // a throw.
  if (!filtered) ActivateFilters();
  Data->StartSearch();
  {
    auto endSearch = Finally([this, filtered] {
      Data->EndSearch();
      if (!filtered) DeactivateFilters();
    });
    if (goForward) {
      // With restart the search starts before the first record, or after the last one when going
      // back. Without it the search goes on from the current record.
      if (restart) Data->SetToBegin();
      Data->GetNextRecord(nullptr);
    } else {
      if (restart) Data->SetToEnd();
      Data->GetPriorRecord(nullptr);
    }
  }
  // Reaching either end means no record matched. Found stays false, and the buffers keep showing
  // the former record.
  if (!Data->GetBOF() && !Data->GetEOF()) {
    SetFound(true);
    Resync({rmExact, rmCenter});
  }
  if (GetFound()) DoAfterScroll();
  return GetFound();
}

void TMemDataSet::SetSparseArrays(bool value) {
  if (GetSparseArrays() == value) return;
  // The choice changes how the fields are laid out, so the dataset is closed and unprepared first.
  UnPrepare();
  inherited::SetSparseArrays(value);
  if (Data) Data->SetSparseArrays(value);
}

void TMemDataSet::SetBlockReadSize(Integer value) {
  if (value == GetBlockReadSize()) return;
  // Values such as 1 or -2 bring the store's cursor to the active record first, while 0 and -1
  // skip that step.
  if (value > 0 || value < -1) UpdateCursorPos();
  inherited::SetBlockReadSize(value);
}

// ---------------------------------------------------------------------------------------------
// Bookmarks

void TMemDataSet::GetBookmarkData(TRecordBuffer buffer, TBookmark& data) {
  // The copy leaves the buffer and can no longer be filled in later, so the stamp is taken before
  // copying.
  TakeStamp(buffer);
  data.assign(buffer + FBookmarkOfs, buffer + FBookmarkOfs + MemDataSetBookmarkSize);
}

void TMemDataSet::TakeStamps() {
  for (Integer i = 0; i <= GetBufferCount(); ++i) TakeStamp(GetBuffer(i));
}

void TMemDataSet::TakeStamp(TRecordBuffer buffer) {
  TRecBookmark bookmark;
  ReadBookmark(buffer + FBookmarkOfs, bookmark);
  // There is nothing to do without an item or when the stamp is already known, so a repeated call
  // costs little.
  if (!bookmark.Item || bookmark.ItemStamp != 0) return;
  PL_ASSERT_MSG(FStampHolder.Manager, "a bookmark that waits for its stamp has a registered holder");
  // The stamp lets the store tell the item from another one that later takes the same place in
  // memory.
  bookmark.ItemStamp = FStampHolder.Manager->GetItemStamp(bookmark.Item);
  WriteBookmark(buffer + FBookmarkOfs, bookmark);
}

void TMemDataSet::LeaveStampHolder() {
  if (!FStampHolder.Manager) return;
  // The stamps come first, because TakeStamp needs the manager that the next line leaves.
  TakeStamps();
  FStampHolder.Manager->ReleaseHolder(FStampHolder);
}

void TMemDataSet::SetBookmarkData(TRecordBuffer buffer, const TBookmark& data) {
  // A bookmark shorter than the buffer's slot changes just its leading bytes.
  std::memcpy(buffer + FBookmarkOfs, data.data(), std::min<std::size_t>(data.size(), MemDataSetBookmarkSize));
}

TBookmarkFlag TMemDataSet::GetBookmarkFlag(TRecordBuffer buffer) { return ReadRecInfo(buffer).BookmarkFlag; }

void TMemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag value) {
  TRecInfo info = ReadRecInfo(buffer);
  info.BookmarkFlag = value;
  WriteRecInfo(buffer, info);
}

void TMemDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  TRecBookmark recBookmark;
  ReadBookmark(bookmark, recBookmark);
  Data->SetToBookmark(&recBookmark);
}

bool TMemDataSet::BookmarkValid(const TBookmark& bookmark) {
  // An empty bookmark is what a dataset without a current record gives, so it never counts as
  // valid.
  if (!Data || bookmark.empty()) return false;
  TRecBookmark recBookmark;
  ReadBookmark(bookmark, recBookmark);
  return Data->BookmarkValid(&recBookmark);
}

Integer TMemDataSet::CompareBookmarks(const TBookmark& bookmark1, const TBookmark& bookmark2) {
  if (!Data) return 0;
  TRecBookmark first, second;
  ReadBookmark(bookmark1, first);
  ReadBookmark(bookmark2, second);
  // An empty bookmark goes to the store as null rather than as a zeroed record, so the store can
  // tell it from a real one.
  return Data->CompareBookmarks(bookmark1.empty() ? nullptr : &first, bookmark2.empty() ? nullptr : &second);
}

// ---------------------------------------------------------------------------------------------
// Refresh, data events, clones

void TMemDataSet::Resync(TResyncMode mode) {
  if (!GetActive()) {
    inherited::Resync(mode);
    return;
  }
  FIsResync = true;
  // The flag covers just the inherited call and is cleared even when that throws.
  auto reset = Finally([this] { FIsResync = false; });
  inherited::Resync(mode);
}

void TMemDataSet::InternalRefresh() {
  FreeRefBuffers();
  auto* memData = dynamic_cast<TMemData*>(Data);
  // Without sort columns there is no range or order to restore, so reopening and renewing the
  // constraints is enough.
  if (!memData || memData->GetIndexFieldCount() == 0) {
    DataReopen();
    CreateConstraints();
    return;
  }
  // A full reopen builds the sort columns anew; an applied range gives their bounds back to the
  // columns that are the same as before.
  struct TRangeColumn {
    Word DataType;
    String Name;
    bool UseForRangeStart;
    bool UseForRangeEnd;
  };
  std::vector<TRangeColumn> rangeColumns;
  // Without a full reopen the sort columns survive with their bounds, and nothing needs to be
  // saved.
  const bool keepRange = FRanged && memData->IsFullReopen();
  if (keepRange) {
    for (Integer i = 0; i < memData->GetIndexFieldCount(); ++i) {
      const TSortColumn* column = memData->GetIndexField(i);
      // Type and name are copied out, because the descriptors themselves are replaced by the
      // reopen.
      rangeColumns.push_back({column->FieldDesc->GetDataType(), column->FieldDesc->GetName(),
                              column->UseForRangeStart, column->UseForRangeEnd});
    }
  }
  DataReopen();
  if (keepRange) {
    const Integer count = std::min(memData->GetIndexFieldCount(), static_cast<Integer>(rangeColumns.size()));
    for (Integer i = 0; i < count; ++i) {
      TSortColumn* column = memData->GetIndexField(i);
      const TRangeColumn& saved = rangeColumns[static_cast<std::size_t>(i)];
      // Columns are compared by position. With a range on A in the order A;B, A gets its bounds
      // back if it is still first with the same type, and a column whose name or type changed
      // stays without bounds.
      if (column->FieldDesc->GetDataType() != saved.DataType || column->FieldDesc->GetName() != saved.Name) continue;
      column->UseForRangeStart = saved.UseForRangeStart;
      column->UseForRangeEnd = saved.UseForRangeEnd;
    }
    // The reopen filtered the records without the bounds.
    memData->ClearItemsOmittedStatus();
  }
  // The sort comes after the bounds are back in place, and the constraints are made for the
  // reopened store.
  memData->SortItems();
  CreateConstraints();
}

void TMemDataSet::DataEvent(TDataEvent event, NativeInt info) {
  if (event == deDataSetChange && Data) {
    // Clones share the store's records, so they are told before the dataset's own listeners.
    Data->NotifyClonedData();
  } else if (event == deParentScroll && FParentDataSet) {
    ParentScrolled();
  }
  inherited::DataEvent(event, info);
}

void TMemDataSet::ParentScrolled() {
  // The detail keeps its place only while the parent stays on the same record.
  TBookmark parentBookmark;
  // A closed or empty parent leaves the bookmark empty. The test below does not accept an empty
  // one as the same record, so the detail then goes to its first record.
  if (FParentDataSet->GetActive() && !FParentDataSet->IsEmpty())
    FParentDataSet->GetBookmarkData(FParentDataSet->ActiveBuffer(), parentBookmark);
  if (!FLastParentBookmark.empty() && FLastParentBookmark == parentBookmark) {
    UpdateCursorPos();
    Resync({});
  } else {
    First();
    // Remembered so that a later event for the same parent record keeps the detail's place.
    FLastParentBookmark = parentBookmark;
  }
}

void TMemDataSet::DoOnDataChanged() {
  if (FDisableResync) {
    // The change is noted instead of shown, so that the code which disabled the resync can catch
    // up afterwards.
    FDataWasChanged = true;
    return;
  }
  FDataWasChanged = false;
  UpdateCursorPos();
  // The store's records may have moved, so the known cursor position is dropped before the buffers
  // are read again.
  CursorPosChanged();
  Resync({});
}

void TMemDataSet::DoPerformClose() { Close(); }

void TMemDataSet::CloneCursor(TMemDataSet* source, bool, bool) {
  NXMEMDS_ASSERT(Data, "FIRecordSet must be setted to this time");
  source->CheckActive();
  // The dataset must be closed before its store is bound to the source's data. Opening it again
  // then works on the shared records.
  Close();
  Data->BindData(source->Data);
  Open();
}
