// The in-memory record set: inserting, updating, deleting and posting records.
#include "NxMemData.h"
#include "PlExceptions.h"

void TMemData::InsertRecord(Pointer recBuf) {
  if (!FCachedUpdates) InternalAppend(recBuf);
  AddRecord(recBuf);
  if (FCachedUpdates && !FLocalUpdate) {
    auto* entry = new TCacheItem;
    entry->Item = CurrentItem;
    AddCacheItem(entry);
  }
}

void TMemData::AppendRecord(Pointer recBuf) {
  SetToEnd();
  InsertRecord(recBuf);
}

void TMemData::AddRecord(Pointer recBuf) {
  PItemHeader remembered = CurrentItem;
  CurrentItem = InsertItem();
  PutRecord(recBuf);
  if (FHasBlobFields) CommitBlobs(recBuf);
  if (GetIndexFieldCount() > 0) MoveSortedRecord(remembered ? CompareRecords(recBuf, remembered->Record()) : -1);
  if (FCachedUpdates && !FLocalUpdate) {
    CurrentItem->SetStatus(isAppended);
    CurrentItem->SetUpdateResult(urNone);
  }
  if (IsVisible(CurrentItem)) ++FRecordCount;
  ReorderItems(CurrentItem, roInsert);
}

void TMemData::UpdateRecord(Pointer recBuf) {
  PL_ASSERT(CurrentItem);
  if (!FCachedUpdates) {
    InternalUpdate(recBuf);
  } else if (!FLocalUpdate) {
    CacheUpdate(recBuf);
  }
  FFilterUseRollBack = false;
  const Integer direction = GetIndexFieldCount() > 0 ? CompareRecords(recBuf, CurrentItem->Record()) : 0;
  PutRecord(recBuf);
  if (direction != 0) {
    MoveSortedRecord(direction);
    ReorderItems(nullptr, roFull);
  } else if (OmitRecord(CurrentItem)) {
    --FRecordCount;
  }
}

void TMemData::DeleteRecord() {
  PL_ASSERT(CurrentItem);
  if (CurrentItem == LastItem) Fetch(false);
  if (!FCachedUpdates) {
    CheckFetched(CurrentItem->Record(), nullptr);
    InternalDelete();
    RemoveRecord();
  } else if (FLocalUpdate) {
    RemoveRecord();
  } else {
    CacheDelete();
  }
}

void TMemData::RemoveRecord() {
  PItemHeader item = CurrentItem;
  bool removed = false;
  if (FCachedUpdates) {
    removed = item->GetStatus() == isAppended && FindCacheItem(item);
    RevertRecord();
  }
  if (!removed) {
    DeleteItem(CurrentItem);
    --FRecordCount;
  }
  ReorderItems(CurrentItem, roDelete);
}

void TMemData::RefreshRecord(Pointer recBuf) {
  PL_ASSERT(CurrentItem);
  RemoveItemFromCache(CurrentItem);
  // The change is forgotten with its rollback copy.
  if (PItemHeader rollback = CurrentItem->GetRollback()) {
    FreeRollbackItem(rollback);
    CurrentItem->SetRollback(nullptr);
  }
  CurrentItem->SetStatus(isUnmodified);
  CurrentItem->SetUpdateResult(urNone);
  PutRecord(recBuf);
}

void TMemData::PostRecord(Pointer recBuf) {
  const TFilterFunc filter = FFilterFunc;
  FFilterFunc = nullptr;
  try {
    TData::PostRecord(recBuf);
  } catch (...) {
    FFilterFunc = filter;
    throw;
  }
  FFilterFunc = filter;
  if (FFilterFunc && CurrentItem) {
    CurrentItem->SetFilterResult(fsNotChecked);
    if (OmitRecord(CurrentItem)) --FRecordCount;
  }
}

void TMemData::UpdateCachedBuffer(PItemHeader fromItem, PItemHeader toItem) {
  // Without cached calculated fields the hook has nothing to fill.
  if (!FOnGetCachedBuffer || FCalcRecordSize >= 1 || !FHasCachedFields) return;
  PItemHeader last = toItem ? toItem : LastItem;
  for (PItemHeader item = fromItem ? fromItem : FirstItem; item; item = item->GetNext()) {
    FOnGetCachedBuffer(item->Record(), nullptr);
    if (item == last) break;
  }
}
