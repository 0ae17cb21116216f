// Record sets: the editing protocol, default navigation and bookmarks, events, the cached-update
// defaults and clones.
#include "NxMemData.h"
#include "PlExceptions.h"
#include "PlSync.h"

namespace {

// A record buffer of the record set's size, freed on every way out.
class TTempRecBuf {
public:
  // Only the buffer itself is freed at scope end; complex values inside it are the caller's
  // business, as PostRecord shows. The reference means the record set must outlive this object.
  explicit TTempRecBuf(const TData& data) : FData(data) { data.AllocRecBuf(FBuf); }
  ~TTempRecBuf() { FData.FreeRecBuf(FBuf); }
  TTempRecBuf(const TTempRecBuf&) = delete;
  TTempRecBuf& operator=(const TTempRecBuf&) = delete;
  Pointer Get() const { return FBuf; }

private:
  const TData& FData;
  Pointer FBuf = nullptr;
};

[[noreturn]] void RaiseAbstract(const TData& data) { throw EAbstractError(u"Abstract error in " + data.ClassName()); }

// The blobs of the record's blob fields.
template <class Visit>
void ForEachBlob(TData& data, Pointer recBuf, Visit visit) {
  // Child fields and calculated fields are skipped, and so is a field whose slot holds no object.
  // The visitor therefore always gets a real blob and needs no null check.
  TFieldDescs* fields = data.GetFields();
  for (Integer i = 0; i < fields->GetCount(); ++i) {
    TFieldDesc* field = fields->GetItems(i);
    if (!field->GetIsBlob() || field->GetHasParent() || field->GetFieldDescKind() == fdkCalculated) continue;
    if (auto* blob = static_cast<TBlob*>(TData::InternalGetObject(static_cast<Byte*>(recBuf) + field->GetDataOffset())))
      visit(blob);
  }
}

}  // namespace

// TData: records

void TData::GetRecord(Pointer) { RaiseAbstract(*this); }
void TData::GetNextRecord(Pointer) { RaiseAbstract(*this); }
void TData::GetPriorRecord(Pointer) { RaiseAbstract(*this); }

// The record access methods report running off either end only through the BOF and EOF flags, so
// these are checked before anything else is read. BOF is tested first and wins when both flags are
// set. step is filled in only for grOK; on grBOF and grEOF it keeps its former content.
TGetResult TData::ReadRecord(Pointer recBuf, TGetMode mode, TRecordStep& step) {
  switch (mode) {
    case gmCurrent: GetRecord(recBuf); break;
    case gmNext: GetNextRecord(recBuf); break;
    case gmPrior: GetPriorRecord(recBuf); break;
  }
  if (GetBOF()) return grBOF;
  if (GetEOF()) return grEOF;
  step.RecordNo = GetRecordNo();
  step.Status = GetUpdateStatus();
  GetBookmark(&step.Bookmark);
  return grOK;
}
void TData::PutRecord(Pointer) { RaiseAbstract(*this); }
void TData::AppendRecord(Pointer) { RaiseAbstract(*this); }
void TData::InsertRecord(Pointer) { RaiseAbstract(*this); }
void TData::UpdateRecord(Pointer) { RaiseAbstract(*this); }
void TData::DeleteRecord() { RaiseAbstract(*this); }

// TData: editing

void TData::EditRecord(Pointer recBuf) {
  // The stored record is read into a scratch buffer, given newly created complex values and put
  // back, so it no longer refers to the ones it held when read. recBuf is not written to the store
  // here; that is left to PostRecord.
  TTempRecBuf temp(*this);
  CheckFetched(recBuf, nullptr);
  GetRecord(temp.Get());
  CreateComplexFields(temp.Get(), false);
  CopyComplexFields(recBuf, temp.Get(), false);
  PutRecord(temp.Get());
}

void TData::CommitBlobs(Pointer recBuf) {
  ForEachBlob(*this, recBuf, [](TBlob* blob) { blob->Commit(); });
}

void TData::PostRecord(Pointer recBuf) {
  struct TRollbackSwitch {
    bool& Value;
    // Clears the flag on every way out, including an exception from UpdateRecord or a blob commit.
    // While it is set, filter evaluation passes it on to each field read.
    ~TRollbackSwitch() { Value = false; }
  } rollbackSwitch{FFilterUseRollBack};
  FFilterUseRollBack = true;
  TTempRecBuf temp(*this);
  // The old record must be read before UpdateRecord overwrites it, because this copy is then the
  // only way to reach its complex values. They are freed last, once the update and the blob
  // commits have succeeded; if either throws, they are left alone.
  GetRecord(temp.Get());
  UpdateRecord(recBuf);
  if (FHasBlobFields) CommitBlobs(recBuf);
  FreeComplexFields(temp.Get(), false);
}

void TData::CancelRecord(Pointer recBuf) {
  // Blobs are cancelled before the complex fields are freed, since the blob objects are reached
  // through those very slots.
  if (FHasBlobFields) ForEachBlob(*this, recBuf, [](TBlob* blob) { blob->Cancel(); });
  FreeComplexFields(recBuf, false);
}

void TData::AppendBlankRecord() {
  TTempRecBuf temp(*this);
  InitRecord(temp.Get());
  AppendRecord(temp.Get());
}

// TData: navigation and bookmarks

void TData::SetToBegin() {
  // Only the flags change here, no record is read. Setting one flag clears the other, so after
  // either method exactly one of them is set.
  FBOF = true;
  FEOF = false;
}

void TData::SetToEnd() {
  FEOF = true;
  FBOF = false;
}

// The default bookmark is just the record number, and only Order is written. An Order of -1 marks
// a bookmark that points nowhere.
void TData::GetBookmark(TRecBookmark* bookmark) { bookmark->Order = GetRecordNo(); }

void TData::SetToBookmark(TRecBookmark* bookmark) {
  // A null or unset bookmark is ignored and the current position stays as it was.
  if (bookmark && bookmark->Order != -1) SetRecordNo(bookmark->Order);
}

bool TData::BookmarkValid(TRecBookmark* bookmark) { return bookmark && bookmark->Order != -1; }

// A missing bookmark sorts after an existing one, and two missing ones are equal. Orders 3 and 7
// give -1, 7 and 3 give 1.
Integer TData::CompareBookmarks(TRecBookmark* bookmark1, TRecBookmark* bookmark2) {
  if (!bookmark1 && !bookmark2) return 0;
  if (!bookmark2) return -1;
  if (!bookmark1) return 1;
  if (bookmark1->Order < bookmark2->Order) return -1;
  return bookmark1->Order > bookmark2->Order ? 1 : 0;
}

// TData: events and cached updates

void TData::InternalAppend(Pointer) {
  if (FOnAppend) FOnAppend();
}

void TData::InternalDelete() {
  if (FOnDelete) FOnDelete();
}

void TData::InternalUpdate(Pointer) {
  if (FOnUpdate) FOnUpdate();
}

void TData::InternalCacheChanged() {
  if (FOnCacheChanged) FOnCacheChanged();
}

void TData::InternalCacheApplied() {
  if (FOnCacheApplied) FOnCacheApplied();
}

void TData::InternalCacheCanceled() {
  if (FOnCacheCanceled) FOnCacheCanceled();
}

void TData::DoAfterApplyUpdates() {
  if (FAfterApplyUpdates) FAfterApplyUpdates();
}

void TData::ApplyRecord(TUpdateRecKind updateKind, TUpdateRecAction& action, bool lastItem) {
  // Without a handler the action keeps the value the caller passed in, so callers have to set a
  // default first.
  if (FOnApplyRecord) FOnApplyRecord(updateKind, action, lastItem);
}

void TData::SetCachedUpdates(bool value) {
  if (value == FCachedUpdates) return;
  // Pending changes are dropped while the mode is still on; the flag changes only afterwards.
  // Switching the mode either way resets the item types the filter lets through.
  if (!value) CancelUpdates();
  FCachedUpdates = value;
  SetFilterItemTypes(TItemTypes{isUnmodified, isUpdated, isAppended});
}

// TData: clones

void TData::BindData(TData* source) {
  Close();
  if (!source) return;
  // The set's own objects go first, because the assignments below overwrite the pointers to them.
  // From then on fields, string heap and constraints are shared with the source, not copied. A
  // null source only closes this set.
  FreeDataObjects();
  FFields = source->FFields;
  FStringHeap = source->FStringHeap;
  FConstraints = source->FConstraints;
  FFieldConstraints = source->FFieldConstraints;
  FPrepared = source->FPrepared;
  FHasBlobFields = source->FHasBlobFields;
  FHasComplexFields = source->FHasComplexFields;
  FDataSize = source->FDataSize;
  FRecordSize = source->FRecordSize;
  FCalcDataSize = source->FCalcDataSize;
  FCalcRecordSize = source->FCalcRecordSize;
  FHasCachedFields = source->FHasCachedFields;
  FRecordNoOffset = source->FRecordNoOffset;
  FRecordCount = source->FRecordCount;
  FBOF = source->FBOF;
  FEOF = source->FEOF;
  FSourceData = source;
  source->AddClonedData(this);
}

void TData::UnbindData() {
  if (!FSourceData) return;
  // The source must drop this clone from its list before new private objects replace the shared
  // ones. UnbindClonedData relies on this removal to end its loop.
  FSourceData->RemoveClonedData(this);
  FSourceData = nullptr;
  CreateDataObjects();
}

void TData::MoveData(TData* dest) {
  // Ownership is handed over by binding dest as a clone and then cutting the link by hand.
  // UnbindData would not do here, as it would give dest new objects instead of letting it keep
  // these. This set then builds new ones for itself.
  dest->BindData(this);
  dest->FSourceData = nullptr;
  RemoveClonedData(dest);
  CreateDataObjects();
  InitData();
}

void TData::AddClonedData(TData* clone) {
  if (!FClonedDataList) FClonedDataList = new TList;
  FClonedDataList->Add(clone);
}

void TData::RemoveClonedData(TData* clone) {
  if (FClonedDataList) FClonedDataList->Remove(clone);
}

Integer TData::GetClonedDataCount() const { return FClonedDataList ? FClonedDataList->GetCount() : 0; }

void TData::UpdateClonedData() {
  for (Integer i = 0; i < GetClonedDataCount(); ++i)
    static_cast<TData*>(FClonedDataList->Get(i))->InternalUpdateClonedData();
}

void TData::NotifyClonedData() {
  for (Integer i = 0; i < GetClonedDataCount(); ++i)
    static_cast<TData*>(FClonedDataList->Get(i))->InternalNotifyClonedData();
}

void TData::InternalUpdateClonedData() {
  FBOF = FSourceData->FBOF;
  FEOF = FSourceData->FEOF;
  FRecordCount = FSourceData->FRecordCount;
  // Passes the position flags and record count on to clones of this clone, so a whole tree of
  // clones is brought up to date.
  UpdateClonedData();
}

void TData::UnbindClonedData() {
  while (GetClonedDataCount() > 0) static_cast<TData*>(FClonedDataList->Last())->UnbindData();
}

TCriticalSection* TData::AcquireCloneSection() {
  // Returns null without locking when there are no clones. Otherwise the section is already
  // entered and the caller must leave it, on an exception too.
  if (GetClonedDataCount() == 0) return nullptr;
  if (!FCloneSection) FCloneSection = new TCriticalSection;
  FCloneSection->Enter();
  return FCloneSection;
}

void TData::CloseClonedData() {
  if (!FClonedDataList) return;
  TCriticalSection* section = AcquireCloneSection();
  try {
    for (Integer i = FClonedDataList->GetCount() - 1; i >= 0; --i) {
      // Closing one clone may take others off the list, so the index is checked again. With three
      // clones, if closing index 2 removes two of them, index 1 is skipped and index 0 is still
      // closed.
      if (i >= FClonedDataList->GetCount()) continue;
      auto* clone = static_cast<TData*>(FClonedDataList->Get(i));
      // A close handler replaces the direct Close call, so closing the clone is then up to the
      // handler.
      if (clone->FOnClose) {
        clone->FOnClose();
      } else {
        clone->Close();
      }
    }
  } catch (...) {
    if (section) section->Leave();
    throw;
  }
  if (section) section->Leave();
}
