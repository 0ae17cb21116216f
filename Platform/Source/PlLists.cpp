/*
 * Keeps untyped pointers in a vector and reports items that enter or leave through the virtual
 * Notify hook. The vector changes first and the hook runs after, so a descendant sees the list in
 * its new state. Clear and SetCount shrink through Delete, so bulk removal reports item by item.
 * The thread-safe wrapper runs such a list under one mutex, which LockList leaves held for the
 * caller.
 */
#include "PlLists.h"

#include <algorithm>

#include "PlExceptions.h"

void RaiseListIndexError(Integer index) {
  throw EListError(u"List index out of bounds (" + String(std::to_string(index)) + u")");
}

TList::~TList() { Clear(); }

Integer TList::Add(Pointer item) {
  FItems.push_back(item);
  Notify(item, lnAdded);
  return GetCount() - 1;
}

void TList::Insert(Integer index, Pointer item) {
  // The limit is one past the count, so an index equal to the count appends.
  CheckIndex(index, GetCount() + 1);
  FItems.insert(FItems.begin() + index, item);
  Notify(item, lnAdded);
}

void TList::Delete(Integer index) {
  CheckIndex(index, GetCount());
  Pointer item = FItems[index];
  // Erased before the hook runs, so a hook that frees the item leaves no dangling pointer in the
  // list.
  FItems.erase(FItems.begin() + index);
  Notify(item, lnDeleted);
}

Integer TList::Remove(Pointer item) {
  const Integer index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

Pointer TList::Extract(Pointer item) {
  const Integer index = IndexOf(item);
  if (index < 0) return nullptr;
  FItems.erase(FItems.begin() + index);
  Notify(item, lnExtracted);
  return item;
}

void TList::Clear() {
  SetCount(0);
  FItems.shrink_to_fit();
}

Integer TList::IndexOf(Pointer item) const {
  auto it = std::find(FItems.begin(), FItems.end(), item);
  return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

void TList::Exchange(Integer index1, Integer index2) {
  CheckIndex(index1, GetCount());
  CheckIndex(index2, GetCount());
  std::swap(FItems[index1], FItems[index2]);
}

void TList::Move(Integer curIndex, Integer newIndex) {
  if (curIndex == newIndex) return;
  CheckIndex(curIndex, GetCount());
  CheckIndex(newIndex, GetCount());
  Pointer item = FItems[curIndex];
  // newIndex counts after the removal: moving 0 to 2 in A B C D gives B C A D.
  FItems.erase(FItems.begin() + curIndex);
  FItems.insert(FItems.begin() + newIndex, item);
}

void TList::Sort(TListSortCompare compare) {
  std::sort(FItems.begin(), FItems.end(), [compare](Pointer a, Pointer b) { return compare(a, b) < 0; });
}

void TList::Pack() {
  // Runs backwards so an erase shifts only slots already checked; the hook is not called.
  for (Integer i = GetCount() - 1; i >= 0; --i)
    if (!FItems[i]) FItems.erase(FItems.begin() + i);
}

void TList::SetCount(Integer count) {
  if (count < 0) RaiseListIndexError(count);
  // Items beyond the new count are deleted from the end, one notification each.
  while (GetCount() > count) Delete(GetCount() - 1);
  FItems.resize(count, nullptr);
}

void TList::SetCapacity(Integer capacity) {
  if (capacity < GetCount()) RaiseListIndexError(capacity);
  FItems.reserve(capacity);
}

void TList::Put(Integer index, Pointer item) {
  CheckIndex(index, GetCount());
  Pointer old = FItems[index];
  // Without this exit the hook would report a deletion for an item that stays in the list.
  if (old == item) return;
  FItems[index] = item;
  if (old) Notify(old, lnDeleted);
  if (item) Notify(item, lnAdded);
}

void TList::Notify(Pointer, TListNotification) {}

void TThreadList::Add(Pointer item) {
  std::lock_guard lock(FLock);
  if (FList.IndexOf(item) < 0) FList.Add(item);
}

void TThreadList::Remove(Pointer item) {
  std::lock_guard lock(FLock);
  FList.Remove(item);
}

void TThreadList::Clear() {
  std::lock_guard lock(FLock);
  FList.Clear();
}

// The mutex is recursive, so the holding thread may still call Add or Remove; each LockList needs
// its own UnlockList on the same thread.
TList* TThreadList::LockList() {
  FLock.lock();
  return &FList;
}

void TThreadList::UnlockList() { FLock.unlock(); }
