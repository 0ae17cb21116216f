// The framework's pointer list and its thread-safe wrapper.
#pragma once

#include <mutex>
#include <vector>

#include "PlObject.h"

enum TListNotification : Byte { lnAdded, lnExtracted, lnDeleted };

// Comparison for Sort: < 0, 0 or > 0.
using TListSortCompare = Integer (*)(Pointer item1, Pointer item2);

// Raises EListError for a bad index.
[[noreturn]] void RaiseListIndexError(Integer index);

// An ordered list of untyped pointers. Every change of membership is reported to the virtual
// Notify hook: lnAdded after an item enters, lnDeleted after it was deleted (Delete, Remove,
// Clear, replacing an item), lnExtracted after Extract. Bad indexes raise EListError.
//
// A descendant whose Notify frees items must call Clear in its own destructor: the hook no
// longer dispatches to it once ~TList runs.
class TList : public TObject {
  PL_CLASS(TList, TObject)
public:
  TList() = default;
  ~TList() override;

  Integer Add(Pointer item);
  void Insert(Integer index, Pointer item);
  void Delete(Integer index);
  Integer Remove(Pointer item);  // index the item had, or -1
  Pointer Extract(Pointer item);  // the item, or nullptr when absent
  void Clear();
  Integer IndexOf(Pointer item) const;
  void Exchange(Integer index1, Integer index2);
  void Move(Integer curIndex, Integer newIndex);
  void Sort(TListSortCompare compare);
  void Pack();  // removes the nullptr items
  Pointer First() const { return Get(0); }
  Pointer Last() const { return Get(GetCount() - 1); }

  Integer GetCount() const { return static_cast<Integer>(FItems.size()); }
  void SetCount(Integer count);
  Integer GetCapacity() const { return static_cast<Integer>(FItems.capacity()); }
  void SetCapacity(Integer capacity);
  Pointer Get(Integer index) const {
    CheckIndex(index, GetCount());
    return FItems[static_cast<std::size_t>(index)];
  }
  void Put(Integer index, Pointer item);
  Pointer operator[](Integer index) const { return Get(index); }
  // The items themselves, in order.
  const std::vector<Pointer>& List() const { return FItems; }

protected:
  virtual void Notify(Pointer item, TListNotification action);

private:
  void CheckIndex(Integer index, Integer limit) const {
    if (index < 0 || index >= limit) RaiseListIndexError(index);
  }
  std::vector<Pointer> FItems;
};


// A TList guarded by a lock: LockList holds the lock until UnlockList. Duplicates are ignored.
class TThreadList : public TObject {
  PL_CLASS(TThreadList, TObject)
public:
  void Add(Pointer item);
  void Remove(Pointer item);
  void Clear();
  TList* LockList();
  void UnlockList();

private:
  std::recursive_mutex FLock;
  TList FList;
};
