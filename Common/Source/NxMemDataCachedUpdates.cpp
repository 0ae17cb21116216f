// The in-memory record set: cached updates - the update cache list, rollback records, applying,
// committing, cancelling and restoring changes.
#include "NxMemData.h"
#include "PlExceptions.h"
#include "PlFormat.h"

namespace {

constexpr const char16_t* SApplyRetriedTooOften =
    u"Applying cached updates was retried %d times without success; the changes stay pending";

// True for fields that hold a blob pointer of their own in the record: a field with a parent or a
// calculated field is left out.
bool IsBlobSlot(TFieldDesc* field) {
  return field->GetIsBlob() && !field->GetHasParent() && field->GetFieldDescKind() != fdkCalculated;
}

TBlob* BlobIn(PItemHeader item, TFieldDesc* field) {
  return static_cast<TBlob*>(TData::InternalGetObject(item->Record() + field->GetDataOffset()));
}

// True when no entry after `entry` has the item status of `entry`.
bool IsLastOfStatus(TCacheItem* entry) {
  const TItemStatus status = entry->Item->GetStatus();
  for (TCacheItem* e = entry->Next; e; e = e->Next)
    if (e->Item->GetStatus() == status) return false;
  return true;
}

}  // namespace

// TMemData: the cache list

void TMemData::AddCacheItem(TCacheItem* cacheItem) {
  cacheItem->Next = nullptr;
  if (LastCacheItem) {
    LastCacheItem->Next = cacheItem;
  } else {
    Cache = cacheItem;
  }
  LastCacheItem = cacheItem;
}

// Searches from the head, so the cost grows with the list. On a hit, prev receives the entry
// before it, or null for the head; on a miss prev is left as it was.
TCacheItem* TMemData::FindCacheItem(PItemHeader item, TCacheItem** prev) const {
  TCacheItem* before = nullptr;
  for (TCacheItem* entry = Cache; entry; before = entry, entry = entry->Next) {
    if (entry->Item != item) continue;
    if (prev) *prev = before;
    return entry;
  }
  return nullptr;
}

// Takes the entry out of the list without freeing it: the caller then owns it. Removing the tail
// moves LastCacheItem back to the entry before, or to null when the list becomes empty.
TCacheItem* TMemData::UnlinkCacheItem(PItemHeader item) {
  TCacheItem* prev = nullptr;
  TCacheItem* entry = FindCacheItem(item, &prev);
  if (!entry) return nullptr;
  if (entry == LastCacheItem) LastCacheItem = prev;
  if (prev) {
    prev->Next = entry->Next;
  } else {
    Cache = entry->Next;
  }
  return entry;
}

void TMemData::RemoveItemFromCache(PItemHeader item) {
  if (!item) return;
  if (TCacheItem* entry = UnlinkCacheItem(item)) FreeCachedItem(entry);
}

// Frees the entry and its Restore copy, which the entry owns. The item and the item's own rollback
// record are not touched.
void TMemData::FreeCachedItem(TCacheItem* cacheItem) {
  if (cacheItem->Restore) FreeRollbackItem(cacheItem->Restore);
  delete cacheItem;
}

PItemHeader TMemData::NewRollbackItem(PItemHeader item) {
  PItemHeader copy = nullptr;
  BlockMan->AllocItem(copy);
  InitItem(copy);
  BlockMan->CopyRecord(item, copy);
  // CopyRecord copies the bytes, so both records now point to the same complex values. The copy
  // takes references of its own, which FreeRollbackItem gives back later.
  AddRefComplexFields(copy->Record(), false);
  return copy;
}

void TMemData::FreeRollbackItem(PItemHeader rollback) {
  FreeComplexFields(rollback->Record(), true);
  BlockMan->FreeItem(rollback);
}

void TMemData::SetCacheRecBuf(Pointer newBuf, Pointer oldBuf) {
  FNewCacheRecBuf = newBuf;
  FOldCacheRecBuf = oldBuf;
}

// TMemData: questions

bool TMemData::GetUpdatesPending() {
  for (TCacheItem* entry = Cache; entry; entry = entry->Next)
    if (entry->Item->GetUpdateResult() != urApplied) return true;
  return false;
}

TUpdateRecAction TMemData::GetUpdateResult() { return CurrentItem ? CurrentItem->GetUpdateResult() : urNone; }

bool TMemData::HasUpdatedOrDeletedRecords() {
  for (TCacheItem* entry = Cache; entry; entry = entry->Next) {
    // Pending inserts don't count here, unlike in GetUpdatesPending.
    const TItemStatus status = entry->Item->GetStatus();
    if ((status == isUpdated || status == isDeleted) && entry->Item->GetUpdateResult() != urApplied) return true;
  }
  return false;
}

void TMemData::GetOldRecord(Pointer recBuf) {
  if (GetEOF() || GetBOF() || !CurrentItem) return;
  if (OmitRecord(CurrentItem)) GetNextRecord(recBuf);
  if (!CurrentItem) return;
  // Without a rollback record the current values are also the old ones.
  PItemHeader rollback = CurrentItem->GetRollback();
  BlockMan->GetRecord(rollback ? rollback : CurrentItem, recBuf);
}

// TMemData: changes

void TMemData::CacheUpdate(Pointer) {
  PItemHeader item = CurrentItem;
  // An item in any other status already has its cache entry, so repeated edits of a record add
  // just one.
  if (item->GetStatus() == isUnmodified) {
    auto* entry = new TCacheItem;
    entry->Item = item;
    AddCacheItem(entry);
  }
  // An insert that is not applied yet stays an insert however often it is edited, and needs no
  // rollback record. Once applied, a further edit turns it into an update.
  const bool appendedNotApplied = item->GetStatus() == isAppended && item->GetUpdateResult() != urApplied;
  if (!appendedNotApplied) {
    item->SetStatus(isUpdated);
    // An existing rollback record is kept: with edits 1 to 2 to 3 it still holds 1.
    if (!item->GetRollback()) item->SetRollback(NewRollbackItem(item));
    if (FHasBlobFields) {
      PItemHeader rollback = item->GetRollback();
      for (Integer i = 0; i < FFields->GetCount(); ++i) {
        TFieldDesc* field = FFields->GetItems(i);
        if (!IsBlobSlot(field)) continue;
        TBlob* blob = BlobIn(item, field);
        // The blob is split while both records still share one object. When they differ, an
        // earlier edit has already given the rollback record its old data, which must stay.
        if (!blob || !blob->CanRollback() || blob != BlobIn(rollback, field)) continue;
        // The rollback record takes the blob as it was before the edit.
        TBlob* old = blob->Clone(true);
        InternalSetObject(rollback->Record() + field->GetDataOffset(), old);
        blob->Commit();
        // Drops the reference the rollback record held on the shared blob, as its slot now points
        // to the clone.
        blob->Release();
      }
    }
  }
  item->SetUpdateResult(urNone);
}

void TMemData::CacheDelete() {
  PItemHeader item = CurrentItem;
  switch (item->GetStatus()) {
    case isUnmodified: {
      auto* entry = new TCacheItem;
      entry->Item = item;
      AddCacheItem(entry);
      item->SetStatus(isDeleted);
      item->SetUpdateResult(urNone);
      break;
    }
    case isAppended:
      if (item->GetUpdateResult() != urApplied) {
        // An insert that was never applied leaves no trace: entry and item both go. The entry goes
        // first, as it points to the item.
        RemoveItemFromCache(item);
        DeleteItem(item);
      } else {
        item->SetStatus(isDeleted);
        item->SetUpdateResult(urNone);
        item->SetOrder(0);
      }
      break;
    case isUpdated:
      // The delete then carries the values from before the edit, and the item no longer has a
      // rollback record.
      RollbackItem(item);
      item->SetStatus(isDeleted);
      item->SetUpdateResult(urNone);
      item->SetOrder(0);
      break;
    case isDeleted:
      // Leaving here keeps FRecordCount from being lowered twice for one record.
      return;
  }
  if (CurrentItem) CurrentItem->SetFilterResult(fsNotChecked);
  --FRecordCount;
  ReorderItems(CurrentItem, roDelete);
}

void TMemData::RollbackItem(PItemHeader item) {
  PItemHeader rollback = item->GetRollback();
  if (!rollback) return;
  if (FHasBlobFields) {
    for (Integer i = 0; i < FFields->GetCount(); ++i) {
      TFieldDesc* field = FFields->GetItems(i);
      if (!IsBlobSlot(field)) continue;
      TBlob* blob = BlobIn(item, field);
      TBlob* old = BlobIn(rollback, field);
      if (!blob || !old || blob == old) continue;
      // The record keeps its blob object and gets the old data back in it. The extra reference is
      // for the rollback slot: FreeComplexFields below releases the record's own one, and the
      // object must outlive that until the slot is copied back.
      blob->AddRef();
      blob->SetData(old->GetData());
      InternalSetObject(rollback->Record() + field->GetDataOffset(), blob);
      old->Release();
    }
  }
  // Compared before the copy, since afterwards both records hold the same values and the direction
  // of the move would be lost.
  const Integer direction = GetIndexFieldCount() > 0 ? CompareRecords(rollback->Record(), item->Record()) : 0;
  // The rollback record's references pass to the record.
  FreeComplexFields(item->Record(), true);
  BlockMan->CopyRecord(rollback, item);
  // The slot alone is freed. FreeRollbackItem would also release the references the record has
  // just taken over.
  BlockMan->FreeItem(rollback);
  item->SetRollback(nullptr);
  if (direction != 0) {
    PItemHeader current = CurrentItem;
    // The move works on the current item, so the item takes that place for the call.
    CurrentItem = item;
    MoveSortedRecord(direction);
    CurrentItem = current;
  }
}

// Undoes one change according to its status. The cache entry is left to the caller, which has to
// unlink it before and free it after.
void TMemData::RevertItem(PItemHeader item) {
  switch (item->GetStatus()) {
    case isUnmodified:
      item->SetUpdateResult(urNone);
      item->SetFilterResult(fsNotChecked);
      break;
    case isUpdated:
      RollbackItem(item);
      item->SetStatus(isUnmodified);
      item->SetUpdateResult(urNone);
      item->SetFilterResult(fsNotChecked);
      break;
    case isAppended:
      // The item is gone after this call, so no status is set on it.
      DeleteItem(item);
      --FRecordCount;
      break;
    case isDeleted:
      item->SetStatus(isUnmodified);
      item->SetUpdateResult(urNone);
      item->SetFilterResult(fsNotChecked);
      ++FRecordCount;
      break;
  }
  InternalCacheChanged();
}

void TMemData::RevertRecord() {
  TCacheItem* entry = UnlinkCacheItem(CurrentItem);
  if (!entry) return;
  RevertItem(entry->Item);
  FreeCachedItem(entry);
}

void TMemData::CancelUpdates() {
  if (!Cache) return;
  InternalCacheCanceled();
  while (Cache) {
    TCacheItem* entry = Cache;
    // The head moves on before the item is reverted, so the list no longer contains the entry
    // being undone.
    Cache = entry->Next;
    RevertItem(entry->Item);
    FreeCachedItem(entry);
  }
  LastCacheItem = nullptr;
  ReorderItems(nullptr, roFull);
}

void TMemData::CommitUpdates() {
  if (GetUpdatesPending()) ApplyUpdates(TUpdateRecKinds{ukUpdate, ukInsert, ukDelete});
  SetInCacheProcessing(true);
  TCacheItem* kept = nullptr;
  TCacheItem* entry = Cache;
  // The list is rebuilt from the entries that are not applied, in their old order; applied ones
  // are freed on the way.
  Cache = nullptr;
  while (entry) {
    TCacheItem* next = entry->Next;
    PItemHeader item = entry->Item;
    if (item->GetUpdateResult() == urApplied) {
      if (PItemHeader rollback = item->GetRollback()) {
        FreeRollbackItem(rollback);
        item->SetRollback(nullptr);
      }
      if (item->GetStatus() == isDeleted) {
        DeleteItem(item);
      } else {
        item->SetStatus(isUnmodified);
        item->SetUpdateResult(urNone);
      }
      FreeCachedItem(entry);
    } else {
      // The old successor may be freed in a later round, so the link is cut now and set again when
      // another entry is kept.
      entry->Next = nullptr;
      if (kept) {
        kept->Next = entry;
      } else {
        Cache = entry;
      }
      kept = entry;
    }
    entry = next;
  }
  LastCacheItem = kept;
  SetInCacheProcessing(false);
}

// Makes all cached changes pending again. The record keeps its present values; what comes back is
// the rollback record from before the first apply.
void TMemData::RestoreUpdates() {
  if (!FCachedUpdates) return;
  for (TCacheItem* entry = Cache; entry; entry = entry->Next) {
    PItemHeader item = entry->Item;
    if (entry->Restore) {
      if (PItemHeader rollback = item->GetRollback()) {
        FreeComplexFields(rollback->Record(), true);
        BlockMan->CopyRecord(entry->Restore, rollback);
        // The references moved to the rollback record with the bytes, so just the slot is freed.
        BlockMan->FreeItem(entry->Restore);
      } else {
        item->SetRollback(entry->Restore);
      }
      entry->Restore = nullptr;
    }
    item->SetUpdateResult(urNone);
  }
}

void TMemData::FilterUpdated() {
  ClearItemsOmittedStatus();
  ReorderItems(nullptr, roFull);
  if (FRecordCount == 0) FEOF = true;
}

void TMemData::SetFilterItemTypes(const TItemTypes& value) {
  if (value == FFilterItemTypes) return;
  TData::SetFilterItemTypes(value);
  if (FActive) FilterUpdated();
}

// TMemData: applying

void TMemData::ApplyUpdates(const TUpdateRecKinds& updateKinds) {
  if (!FCachedUpdates) return;
  PItemHeader remembered = CurrentItem;
  // The stamp tells later whether the slot still holds the same hand-out, since a handler may free
  // the item and the slot may be used again.
  UInt64 rememberedStamp = remembered ? BlockMan->GetItemStamp(remembered) : 0;
  const Integer generation = FRefreshIteration;
  SetInCacheProcessing(true);
  bool moved = false;
  Integer retries = 0;

  TCacheItem* e = Cache;
  TCacheItem* p = nullptr;
  TCacheItem* s = nullptr;
  TCacheItem* sp = nullptr;

  // A handler that closed the record set took the entries and items with it.
  auto gone = [&] { return !FActive || FRefreshIteration != generation; };
  auto restoreCurrent = [&] {
    SetInCacheProcessing(false);
    if (!remembered || IsLiveItem(remembered, rememberedStamp)) CurrentItem = remembered;
  };
  // Records the action of e and moves the walk on; an entry that left the list records nothing.
  auto advance = [&](TCacheItem* n, TUpdateRecAction action) {
    // While e is in the list, its predecessor links to e, or Cache is e when there is none. A link
    // straight to n, or another head, means e was removed and must not be touched.
    const bool removed = p ? p->Next == n : Cache != e;
    if (removed) {
      e = n;
      return;
    }
    e->Item->SetUpdateResult(action);
    // A suspended run shares the fate of the entry that ends it: if A is suspended and B is
    // applied, A and B both become urApplied. With urRetry the walk returns to A.
    if (action != urSuspended)
      for (TCacheItem* r = s; r && r != e; r = r->Next) r->Item->SetUpdateResult(action);
    switch (action) {
      case urRetry:
        if (s) {
          e = s;
          p = sp;
        }
        break;
      case urSuspended:
        if (!s) {
          s = e;
          sp = p;
        }
        p = e;
        e = n;
        break;
      default:
        s = sp = nullptr;
        p = e;
        e = n;
        retries = 0;
        break;
    }
  };

  while (e) {
    PItemHeader item = e->Item;
    if (item->GetUpdateResult() == urApplied) {
      p = e;
      e = e->Next;
      continue;
    }
    TCacheItem* n = e->Next;
    CurrentItem = item;
    // Stays urFail when the kind is not asked for or the handler throws before setting it, so the
    // change remains pending.
    TUpdateRecAction action = urFail;
    try {
      const TItemStatus status = item->GetStatus();
      PL_ASSERT(status != isUnmodified);
      const TUpdateRecKind kind = status == isUpdated ? ukUpdate : status == isAppended ? ukInsert : ukDelete;
      if (updateKinds.Contains(kind)) {
        PL_ASSERT(FNewCacheRecBuf && FOldCacheRecBuf);
        BlockMan->GetRecord(item, FNewCacheRecBuf);
        PItemHeader rollback = status == isUpdated ? item->GetRollback() : nullptr;
        BlockMan->GetRecord(rollback ? rollback : item, FOldCacheRecBuf);
        ApplyRecord(kind, action, IsLastOfStatus(e));
        if (gone()) {
          SetInCacheProcessing(false);
          return;
        }
        if (kind == ukInsert || (kind == ukUpdate && action != urSkip)) {
          // Compared before PutRecord overwrites the old key values.
          const Integer direction =
              GetIndexFieldCount() > 0 ? CompareRecords(FNewCacheRecBuf, item->Record()) : 0;
          BlockMan->PutRecord(item, FNewCacheRecBuf);
          if (kind == ukUpdate && rollback) {
            // Restore keeps the image from before the first apply. If 1 was edited to 2, Restore
            // gets 1 and the rollback record becomes 2; a later apply leaves Restore alone.
            if (!e->Restore) e->Restore = NewRollbackItem(rollback);
            FreeComplexFields(rollback->Record(), true);
            BlockMan->CopyRecord(item, rollback);
            AddRefComplexFields(rollback->Record(), false);
          }
          if (direction != 0) {
            MoveSortedRecord(direction);
            moved = true;
          }
        }
      }
    } catch (...) {
      if (gone()) {
        SetInCacheProcessing(false);
        throw;
      }
      advance(n, action);
      // The walk's next entry becomes current; after the last one the item that was current
      // before the apply stays so, as the dataset still shows it.
      if (e && FirstItem) {
        remembered = e->Item;
        rememberedStamp = BlockMan->GetItemStamp(remembered);
      }
      restoreCurrent();
      throw;
    }
    advance(n, action);
    // Exactly MaxApplyRetries retries are allowed and the next one throws. Suspended entries don't
    // reset the count, so a run that keeps restarting ends too.
    if (action == urRetry && ++retries > MaxApplyRetries) {
      restoreCurrent();
      throw Exception(Format(SApplyRetriedTooOften, {MaxApplyRetries}));
    }
  }

  DoAfterApplyUpdates();
  restoreCurrent();
  // One full reorder after the walk covers all the moved records.
  if (moved) ReorderItems(nullptr, roFull);
  InternalCacheApplied();
}
