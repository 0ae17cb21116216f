// The in-memory record set: data objects, the item list, positions, record numbers and
// bookmarks.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "NxMemData.h"
#include "NxMemDataItemSteps.h"
#include "PlExceptions.h"

namespace {

// Record stores open and close on any thread: each opening takes a number no other took.
std::atomic<Integer> RefreshIterations = 1;

}  // namespace

// fetch_add returns the value before the addition, so the first call of the process gets 2.
// Relaxed order is enough, since callers need a number of their own and no ordering of other
// memory.
Integer NextRefreshIteration() { return RefreshIterations.fetch_add(1, std::memory_order_relaxed) + 1; }
// Numbers are unique between two resets; after this call 2 is handed out again, so a bookmark kept
// from before could match a new generation.
void ResetRefreshIterations() { RefreshIterations.store(1, std::memory_order_relaxed); }

// TMemData: data objects

TMemData::TMemData() {
  // While TData's constructor runs, its call of CreateDataObjects reaches TData's own version, so
  // the index list and the block manager have to be made here, before InitData uses BlockMan.
  CreateMemDataObjects();
  InitData();
}

// The order matters: listeners are dropped before ClearFields can call them, and a bound set lets
// go of its source before Close so that it doesn't free records it merely shares.
TMemData::~TMemData() {
  FOnFieldsChanged = nullptr;
  if (FSourceData) UnbindData();
  Close();
  UnbindClonedData();
  ClearFields();
  FreeDataObjects();
}

void TMemData::CreateMemDataObjects() {
  FIndexFields = new TNxObjectList;
  BlockMan = new TBlockManager;
}

void TMemData::CreateDataObjects() {
  TData::CreateDataObjects();
  CreateMemDataObjects();
}

// A bound set shares the source's index list and block manager (see BindData), so they are left
// alone here.
void TMemData::FreeDataObjects() {
  if (!FSourceData) {
    FreeAndNil(FIndexFields);
    FreeAndNil(BlockMan);
    ClearRecordNoCache();
  }
  TData::FreeDataObjects();
}

// Forgets the items without freeing them; FreeData calls this after it has released them.
void TMemData::InitData() {
  TData::InitData();
  FirstItem = LastItem = CurrentItem = nullptr;
  Cache = LastCacheItem = nullptr;
  FRowsFetched = 0;
  FOrderSaved = false;
  // From here on the state belongs to whoever owns BlockMan. A bound set that went on would drop
  // the free list of its source.
  if (FSourceData) return;
  BlockMan->FirstFree = nullptr;
  // A new generation makes bookmarks taken earlier fail the comparison in SetToBookmark, so their
  // item pointers are not followed.
  FRefreshIteration = NextRefreshIteration();
  ClearRecordNoCache();
}

// Heap-held values can be dropped all at once through FStringHeap, so the records are walked just
// when some field holds another kind of complex value or GetSysGetMem is true. With dtExtString
// columns alone and GetSysGetMem false, no record is visited.
void TMemData::FreeData() {
  if (FSourceData) {
    InitData();
    return;
  }
  bool release = false;
  bool heapHeld = false;
  for (Integer i = 0; i < FFields->GetCount(); ++i) {
    TFieldDesc* field = FFields->GetItems(i);
    if (!field->GetIsComplex()) continue;
    if (IsHeapHeld(field->GetDataType())) {
      heapHeld = true;
    } else {
      release = true;
    }
  }
  if (heapHeld && FStringHeap->GetSysGetMem()) release = true;
  if (!FStringHeap->GetSysGetMem()) FStringHeap->Clear();
  if (release) {
    for (PItemHeader item = FirstItem; item; item = item->GetNext()) FreeComplexFields(item->Record(), true);
    // Rollback items hang off the cache entries, so the walk of the item list doesn't reach their
    // values.
    for (TCacheItem* entry = Cache; entry; entry = entry->Next)
      if (PItemHeader rollback = entry->Item->GetRollback()) FreeComplexFields(rollback->Record(), true);
  }
  while (Cache) {
    // Read before the call, as the entry can't be used once it is freed.
    TCacheItem* next = Cache->Next;
    FreeCachedItem(Cache);
    Cache = next;
  }
  FStringHeap->Clear();
  // The blocks go last: the walks above read the slots inside them.
  BlockMan->FreeAllBlocks();
  InitData();
}

void TMemData::InitFields() {
  TData::InitFields();
  // The block manager needs the size that TData::InitFields has just worked out, so this can't
  // move above that call.
  BlockMan->RecordSize = FRecordSize;
  UpdateIndexFields();
}

void TMemData::ClearFields() {
  ClearIndexFields();
  TData::ClearFields();
}

void TMemData::Reopen() {
  TData::Reopen();
  // Closing and opening replaced the items, so cached pointers are dropped, then the filter and
  // the sort order are applied to the new ones.
  ClearRecordNoCache();
  if (!GetFilterText().empty()) FilterUpdated();
  if (GetIndexFieldCount() > 0) SortItems();
}

// Shares the source's list instead of copying records: the item pointers, BlockMan and the index
// list are the source's own. The position is private to this set, hence the null CurrentItem, and
// FActive is set without going through Open. Taking over FRefreshIteration lets bookmarks of the
// source match here.
void TMemData::BindData(TData* source) {
  TData::BindData(source);
  if (!source) return;
  auto* from = As<TMemData>(source);
  BlockMan = from->BlockMan;
  FirstItem = from->FirstItem;
  LastItem = from->LastItem;
  Cache = from->Cache;
  LastCacheItem = from->LastCacheItem;
  FRecordNoCache = from->FRecordNoCache;
  FIndexFields = from->FIndexFields;
  FIndexFieldNames = from->FIndexFieldNames;
  FOrderSaved = from->FOrderSaved;
  FRefreshIteration = from->FRefreshIteration;
  CurrentItem = nullptr;
  FActive = true;
}

void TMemData::UnbindData() {
  FActive = false;
  // Remembered first, because TData::UnbindData may change FSourceData.
  const bool wasCloned = FSourceData != nullptr;
  TData::UnbindData();
  // The source's items are no longer ours to walk.
  if (wasCloned) InitData();
}

// An insert or delete at either end of the source's list moves its first or last item, so both
// pointers are taken again. CurrentItem is not touched here.
void TMemData::InternalUpdateClonedData() {
  auto* from = static_cast<TMemData*>(FSourceData);
  FOrderSaved = from->FOrderSaved;
  FirstItem = from->FirstItem;
  LastItem = from->LastItem;
  TData::InternalUpdateClonedData();
}

// TMemData: items

PItemHeader TMemData::InsertItem() {
  // The new item goes in front of CurrentItem. At the end, or without a current item, it is
  // appended; at the beginning it goes before FirstItem. An empty set has both flags up and so
  // takes the append path. On the insert path no order is set here; ReorderItems gives it one.
  if (GetEOF()) return AppendItem();
  if (GetBOF()) CurrentItem = FirstItem;
  if (!CurrentItem) return AppendItem();
  PItemHeader item = nullptr;
  BlockMan->AllocItem(item);
  InitItem(item);
  PItemHeader prev = CurrentItem->GetPrev();
  item->SetPrev(prev);
  item->SetNext(CurrentItem);
  CurrentItem->SetPrev(item);
  if (prev) {
    prev->SetNext(item);
  } else {
    FirstItem = item;
  }
  return item;
}

PItemHeader TMemData::AppendItem() {
  PItemHeader item = nullptr;
  BlockMan->AllocItem(item);
  InitItem(item);
  item->SetPrev(LastItem);
  item->SetNext(nullptr);
  if (LastItem) {
    // Continues from the last item: after order 7 comes 8. InitFetchedItems and ReorderItems
    // overwrite this once visibility counts.
    item->SetOrder(LastItem->GetOrder() + 1);
    LastItem->SetNext(item);
  } else {
    item->SetOrder(1);
    FirstItem = item;
  }
  LastItem = item;
  return item;
}

void TMemData::DeleteItem(PItemHeader item) {
  if (!item) return;
  // Both caches hold item pointers, so they must go before the item does.
  ClearRecordNoCache();
  PItemHeader prev = item->GetPrev();
  PItemHeader next = item->GetNext();
  if (prev) prev->SetNext(next);
  if (next) next->SetPrev(prev);
  if (item == FirstItem) FirstItem = next;
  if (item == LastItem) LastItem = prev;
  // LastItem is already corrected at this point, so deleting the last record makes its predecessor
  // current.
  if (item == CurrentItem) CurrentItem = next ? next : LastItem;
  if (!FirstItem) {
    CurrentItem = nullptr;
    FBOF = FEOF = true;
  }
  // Values are released while the record is still ours; after FreeItem the memory can be handed
  // out again.
  FreeComplexFields(item->Record(), true);
  BlockMan->FreeItem(item);
}

// On false the position is unchanged. Success also clears both end flags, which GetRecord would
// otherwise take as "no record".
bool TMemData::SetToItem(PItemHeader item) {
  if (!item || item->GetFlag() != TItemHeader::UsedFlag) return false;
  CurrentItem = item;
  FBOF = FEOF = false;
  return true;
}

// A bookmark can outlive its record, so the block manager is asked by address and stamp before the
// item is dereferenced.
bool TMemData::IsLiveItem(PItemHeader item, UInt64 stamp) const {
  return item && BlockMan && BlockMan->IsItemHandedOut(item, stamp);
}

// TMemData: positions

void TMemData::SetToBegin() {
  // The beginning is a position before the first item, not on it. An empty list is at the
  // beginning and the end at once.
  CurrentItem = nullptr;
  FBOF = true;
  FEOF = FirstItem == nullptr;
}

void TMemData::SetToEnd() {
  CurrentItem = nullptr;
  FEOF = true;
  FBOF = FirstItem == nullptr;
}

// Steps to the next visible item; a null recBuf moves without reading. When no visible item is
// left, CurrentItem becomes null, FEOF goes up and the buffer stays as it was.
void TMemData::GetNextRecord(Pointer recBuf) {
  if (GetEOF()) return;
  PItemHeader item;
  if (GetBOF()) {
    FBOF = false;
    item = FirstItem;
  } else {
    item = CurrentItem ? CurrentItem->GetNext() : FirstItem;
  }
  while (item && OmitRecord(item)) item = item->GetNext();
  // Set before GetRecord, which reads through CurrentItem.
  CurrentItem = item;
  if (!item) {
    FEOF = true;
  } else if (recBuf) {
    GetRecord(recBuf);
  }
}

// The mirror of GetNextRecord: from the end it starts at LastItem, and running out of visible
// items raises FBOF.
void TMemData::GetPriorRecord(Pointer recBuf) {
  if (GetBOF()) return;
  PItemHeader item;
  if (GetEOF()) {
    FEOF = false;
    item = LastItem;
  } else {
    item = CurrentItem ? CurrentItem->GetPrev() : LastItem;
  }
  while (item && OmitRecord(item)) item = item->GetPrev();
  CurrentItem = item;
  if (!item) {
    FBOF = true;
  } else if (recBuf) {
    GetRecord(recBuf);
  }
}

// Reading can move the position: if the current item is missing or filtered out, the next visible
// one is taken. GetNextRecord calls back here, but with a visible item, so the two don't loop.
void TMemData::GetRecord(Pointer recBuf) {
  if (GetEOF() || GetBOF()) return;
  if (!CurrentItem || OmitRecord(CurrentItem)) {
    GetNextRecord(recBuf);
    return;
  }
  BlockMan->GetRecord(CurrentItem, recBuf);
}

// Flattened: the calls within this unit that a step makes are inlined into it.
[[gnu::flatten]] TGetResult TMemData::ReadRecord(Pointer recBuf, TGetMode mode, TRecordStep& step) {
  switch (mode) {
    case gmCurrent: GetRecord(recBuf); break;
    case gmNext: GetNextRecord(recBuf); break;
    case gmPrior: GetPriorRecord(recBuf); break;
  }
  // The beginning is tested first, so an empty set, where both flags are up, answers grBOF in each
  // mode. Naming the class makes these direct calls, not virtual ones.
  if (TMemData::GetBOF()) return grBOF;
  if (TMemData::GetEOF()) return grEOF;
  step.RecordNo = TMemData::GetRecordNo();
  step.Status = TMemData::GetUpdateStatus();
  TakeBookmark(step.Bookmark, step.StampHolder);
  return grOK;
}

void TMemData::PutRecord(Pointer recBuf) {
  PL_ASSERT(CurrentItem);
  ClearRecordNoCache();
  // New values may pass or fail the filter differently, so the stored answer is dropped together
  // with the caches.
  CurrentItem->SetFilterResult(fsNotChecked);
  BlockMan->PutRecord(CurrentItem, recBuf);
}

Pointer TMemData::CalcRecBuf(Pointer& buf) {
  // Allocated on first use and then reused at that size, so a buffer has to be released before
  // FRecordSize or FCalcRecordSize grows.
  if (!buf) buf = Marshal::AllocHGlobal(FRecordSize + FCalcRecordSize);
  return buf;
}

// Returns either the item's own record or the shared FCalcRecBuf, which the next call overwrites.
// The copy is made just when calculated fields exist and some filter may read them.
Pointer TMemData::FilterBuffer(PItemHeader item) {
  TExpressionNode* expression = GetFilterExpression();
  // The range hook compares the index columns, which may be calculated ones.
  const bool needsCalculated =
      FFilterFunc || FFilterMDFunc || FFilterRangeFunc || (expression && expression->UseCalculatedFields);
  if (FCalcRecordSize <= 0 || !needsCalculated) return item->Record();
  Pointer buf = CalcRecBuf(FCalcRecBuf);
  if (FOnGetCachedBuffer) {
    FOnGetCachedBuffer(buf, item->Record());
  } else {
    std::memcpy(buf, item->Record(), size_t(FRecordSize));
  }
  return buf;
}

// Returns true for a record to leave out. The update status is tested first, then the hooks and
// the expression until one rejects; they return true to keep, hence the negations.
bool TMemData::FilterRecord(PItemHeader item) {
  bool omit = FCachedUpdates && !FFilterItemTypes.Contains(item->GetStatus());
  TExpressionNode* expression = GetFilterExpression();
  if (!omit && (FFilterFunc || FFilterMDFunc || expression || FFilterRangeFunc)) {
    // Kept in a member because Eval is given the expression alone.
    FilterRecBuf = FilterBuffer(item);
    omit = (FFilterFunc && !FFilterFunc(FilterRecBuf)) || (FFilterMDFunc && !FFilterMDFunc(FilterRecBuf)) ||
           (expression && !Eval(expression)) || (FFilterRangeFunc && !FFilterRangeFunc(FilterRecBuf));
  }
  // While FRecordSearch is set the answer is returned but not stored, so a search doesn't
  // overwrite the marks of the filter.
  if (!FRecordSearch) item->SetFilterResult(omit ? fsOmitted : fsNotOmitted);
  return omit;
}

// TMemData: record numbers

Integer TMemData::GetRecordNo() { return CurrentItem ? CurrentItem->GetOrder() + FRecordNoOffset : 0; }

void TMemData::SetRecordNo(Integer value) {
  if (!FirstItem || value <= 0) return;
  if (!FRecordNoCache.empty()) {
    // Slot 0 of the cache holds record number 1. A number past the end leaves no current item.
    CurrentItem = size_t(value) <= FRecordNoCache.size() ? FRecordNoCache[size_t(value - 1)] : nullptr;
    return;
  }
  PItemHeader last = LastItem;
  while (last && OmitRecord(last)) last = last->GetPrev();
  if (!last) return;
  // Without a current item the walk may start from the front: the first visible item, as
  // hidden items carry no record number.
  PItemHeader current = CurrentItem;
  if (!current) {
    current = FirstItem;
    while (OmitRecord(current)) current = current->GetNext();
  }
  // The walk starts from whichever of front, current or last visible item is nearest. With orders
  // 1 to 100, offset 0 and current 40, number 10 is 30 from the current item and 90 from the last,
  // so it starts at the front; number 35 is 5 away and is reached backwards from the current item.
  // Int64 keeps the sums from overflowing.
  const Int64 toLast = std::llabs(Int64(last->GetOrder()) + FRecordNoOffset - value);
  const Int64 toCurrent = std::llabs(Int64(current->GetOrder()) + FRecordNoOffset - value);

  PItemHeader item;
  bool forward;
  if (value < toLast && value < toCurrent) {
    item = FirstItem;
    forward = true;
  } else {
    item = toCurrent <= toLast ? current : last;
    forward = item->GetOrder() + FRecordNoOffset < value;
  }
  while (item) {
    if (!OmitRecord(item) && item->GetOrder() + FRecordNoOffset == value) {
      CurrentItem = item;
      FBOF = FEOF = false;
      return;
    }
    if (forward) {
      // At the end of the list Fetch may append more items; if it brings none, the position stays
      // where it was.
      if (!item->GetNext() && item == LastItem && !Fetch(false)) return;
      item = item->GetNext();
    } else {
      item = item->GetPrev();
    }
  }
}

// Lists visible items by record number. Items still marked fsNotChecked are left out, so the
// filter must have run over the list. An empty cache counts as not built and is gathered again on
// the next call.
Integer TMemData::PrepareRecNoCache() {
  if (!FRecordNoCache.empty()) return Integer(FRecordNoCache.size());
  FRecordNoCache.reserve(size_t(std::max(GetRecordCount(), 0)));
  for (PItemHeader item = FirstItem; item; item = item->GetNext())
    if (item->GetFilterResult() == fsNotOmitted) FRecordNoCache.push_back(item);
  FRecordNoCache.shrink_to_fit();
  return Integer(FRecordNoCache.size());
}

// Renumbers as few items as it can. A record number is the order plus FRecordNoOffset, so a change
// near the front renumbers the items before it and shifts the offset, leaving the long tail alone.
// Hidden items get order 0.
void TMemData::ReorderItems(PItemHeader item, TReorderOption option) {
  ClearRecordNoCache();
  if (item || (option == roFull && FirstItem)) {
    PItemHeader start;
    Integer reference;
    if (option == roFull) {
      start = FirstItem;
      reference = 1;
    } else {
      start = item;
      if (item->GetNext()) {
        // The neighbour's order tells which half of the list the item is in; its own may not be
        // set yet.
        reference = item->GetNext()->GetOrder();
      } else if (item->GetPrev()) {
        reference = item->GetPrev()->GetOrder();
      } else {
        item->SetOrder(IsVisible(item) ? 1 : 0);
        FRecordNoOffset = 0;
        return;
      }
    }

    // In the upper half, or on a full run, numbering goes forward from the item to the end.
    if (option == roFull || Int64(Cardinal(FRecordCount + FRecordNoOffset) / 2) < Int64(reference)) {
      PItemHeader before = start->GetPrev();
      while (before && !IsVisible(before)) before = before->GetPrev();
      Integer n = 1;
      if (before) {
        n = before->GetOrder() + 1;
      } else {
        // With no visible item before it the run covers them all, so an old offset must not be
        // added to the new numbers.
        FRecordNoOffset = 0;
      }
      // A full run also saves the orders on its first run and counts the visible items.
      const bool save = option == roFull && !FOrderSaved;
      const Integer firstNo = n;
      for (PItemHeader i = start; i; i = i->GetNext()) n = NumberItem(i, n, save);
      if (save) FOrderSaved = true;
      // Eight visible items take n from 1 to 9, which gives a count of 8.
      if (option == roFull) FRecordCount = n - firstNo;
    } else {
      PItemHeader after = start->GetNext();
      while (after && !IsVisible(after)) after = after->GetNext();
      Integer n;
      if (after) {
        n = after->GetOrder() - 1;
        // Insert before order 3 in orders 1 to 10 with offset 0: the new item gets 2, those before
        // it 1 and 0, and offset 1 turns these into numbers 3, 2 and 1, while old order 3 now
        // reads as 4. A delete shifts the offset the other way.
        if (option == roDelete) {
          --FRecordNoOffset;
        } else if (option == roInsert && IsVisible(start)) {
          ++FRecordNoOffset;
        }
      } else {
        // No visible item follows, so this run reaches all visible ones and counts down from the
        // total.
        n = FRecordCount;
        FRecordNoOffset = 0;
      }
      for (PItemHeader i = start; i; i = i->GetPrev()) i->SetOrder(IsVisible(i) ? n-- : 0);
    }
  } else if (option == roFull) {
    FRecordCount = 0;
  }
  UpdateClonedData();
}

// Numbers items just added to the list. Backward counts down from the order firstItem already has
// and leaves FRecordCount alone; forward continues after the nearest visible predecessor and
// counts the visible ones unless doNotCount is set.
void TMemData::InitFetchedItems(PItemHeader firstItem, bool doNotCount, bool backward) {
  if (!firstItem) return;
  ClearRecordNoCache();
  if (backward) {
    Integer n = firstItem->GetOrder();
    for (PItemHeader i = firstItem; i; i = i->GetPrev()) i->SetOrder(IsVisible(i) ? n-- : 0);
    return;
  }
  PItemHeader before = firstItem->GetPrev();
  while (before && !IsVisible(before)) before = before->GetPrev();
  Integer n = before ? before->GetOrder() + 1 : 1;
  for (PItemHeader i = firstItem; i; i = i->GetNext()) {
    if (IsVisible(i)) {
      i->SetOrder(n++);
      if (!doNotCount) ++FRecordCount;
    } else {
      i->SetOrder(0);
    }
  }
}

// Orders and FRecordCount stay as they are, so they need renumbering if visibility then changes.
void TMemData::ClearItemsOmittedStatus() {
  for (PItemHeader item = FirstItem; item; item = item->GetNext()) item->SetFilterResult(fsNotChecked);
}

// TMemData: bookmarks

void TMemData::GetBookmark(TRecBookmark* bookmark) { TakeBookmark(*bookmark, nullptr); }

void TMemData::TakeBookmark(TRecBookmark& bookmark, TStampHolder* holder) {
  bookmark.RefreshIteration = FRefreshIteration;
  bookmark.Item = CurrentItem;
  bookmark.Order = CurrentItem ? GetRecordNo() : -1;
  bookmark.ItemStamp = 0;
  if (!CurrentItem) return;
  // With a holder ItemStamp stays 0 and the stamps are held through the holder; without one the
  // bookmark carries the stamp of its own item.
  if (holder) {
    BlockMan->HoldStamps(*holder);
  } else {
    bookmark.ItemStamp = BlockMan->GetItemStamp(CurrentItem);
  }
}

void TMemData::SetToBookmark(TRecBookmark* bookmark) {
  // The pointer is used just when generation and stamp both match; otherwise TData finds the
  // place.
  if (bookmark && bookmark->RefreshIteration == FRefreshIteration && bookmark->Item &&
      IsLiveItem(bookmark->Item, bookmark->ItemStamp) && SetToItem(bookmark->Item))
    return;
  TData::SetToBookmark(bookmark);
}

bool TMemData::BookmarkValid(TRecBookmark* bookmark) {
  if (!bookmark) return false;
  const bool current = bookmark->RefreshIteration == FRefreshIteration;
  const bool live = current && IsLiveItem(bookmark->Item, bookmark->ItemStamp);
  // Item is dereferenced only if live. A bookmark whose item is gone still counts as valid when
  // its order lies within the record count.
  bool valid = (bookmark->Order != -1 && bookmark->Order <= FRecordCount) ||
               (live && bookmark->Item->GetOrder() != -1 && bookmark->Item->GetOrder() <= FRecordCount);
  if (valid && live && Filtered()) valid = !OmitRecord(bookmark->Item);
  return valid;
}

Integer TMemData::CompareBookmarks(TRecBookmark* bookmark1, TRecBookmark* bookmark2) {
  if (bookmark1 && bookmark2 && bookmark1->RefreshIteration == bookmark2->RefreshIteration &&
      bookmark1->RefreshIteration == FRefreshIteration && IsLiveItem(bookmark1->Item, bookmark1->ItemStamp) &&
      IsLiveItem(bookmark2->Item, bookmark2->ItemStamp)) {
    if (bookmark1->Item == bookmark2->Item) return 0;
    // Compares the orders the items have now, not those stored in the bookmarks, so renumbering
    // since then does no harm.
    const Integer a = bookmark1->Item->GetOrder(), b = bookmark2->Item->GetOrder();
    return a < b ? -1 : a > b ? 1 : 0;
  }
  return TData::CompareBookmarks(bookmark1, bookmark2);
}

bool TMemData::IsSpecificType(TFieldDesc*, Word& dataType, String& dataTypeName, Integer& len, Integer& scale) {
  // The outputs are reset even though the answer is no, so a caller doesn't read leftovers.
  dataType = 0;
  dataTypeName.clear();
  len = -1;
  scale = -1;
  return false;
}

// All records are in memory already; false also ends the forward walk in SetRecordNo.
bool TMemData::Fetch(bool) { return false; }
