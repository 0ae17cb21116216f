/*
 * Implements a list that owns its objects and two lists of keyed items, one with integer and one
 * with string values. The keyed lists share the templates below, which look up, place, insert and
 * free heap items held as untyped pointers. Sort turns on the sorted flag, and from then on
 * lookups use binary search and Add keeps the order and refuses duplicates. Changes to the string
 * list's contents are reported through Changed, which stays silent while an update is open.
 */
#include "NxTypes.h"

#include <memory>

#include "PlExceptions.h"
#include "PlFinally.h"
#include "PlStrUtils.h"
#include "PlStringList.h"

namespace {

// Both keyed lists keep heap items with a Key in a TList and look keys up the same way.
template <class TItem> const String& KeyAt(const TList& list, Integer index) {
  // The list stores untyped pointers, so TItem must be the very type that InsertItem created for
  // this list.
  return static_cast<const TItem*>(list.Get(index))->Key;
}

// On a miss, `index` depends on the mode: -1 for an unsorted list, the insertion position for a
// sorted one. With keys a, c, e a search for d passes c (low becomes 2) and e (high becomes 1) and
// ends with index 2. Callers must therefore test the result, not the index.
template <class TItem> bool FindKey(const TList& list, bool sorted, const String& key, Integer& index) {
  index = -1;
  if (sorted) {
    Integer low = 0, high = list.GetCount() - 1;
    bool found = false;
    while (low <= high) {
      const Integer middle = (low + high) / 2;
      const Integer c = CompareText(KeyAt<TItem>(list, middle), key);
      if (c < 0) {
        low = middle + 1;
      } else {
        high = middle - 1;
        if (c == 0) {
          found = true;
          // With high already at middle - 1 this ends the loop, so `index` is the hit itself.
          // Among equal keys, which Sort may leave behind, it can be any of them.
          low = middle;
        }
      }
    }
    index = low;
    return found;
  }
  for (Integer i = 0; i < list.GetCount(); ++i) {
    if (CompareText(KeyAt<TItem>(list, i), key) == 0) {
      index = i;
      return true;
    }
  }
  return false;
}

// The index at which Add puts a key: the end of an unsorted list, the ordered position of a
// sorted one, which refuses a key it already holds.
template <class TItem> Integer AddIndex(const TList& list, bool sorted, const String& key) {
  // An unsorted list takes duplicate keys without a check; IndexOf then finds the first.
  if (!sorted) return list.GetCount();
  Integer index;
  if (FindKey<TItem>(list, true, key, index)) throw Exception(u"String \"" + key + u"\" is already in the list");
  return index;
}

template <class TItem> void SortByKey(TList& list) {
  list.Sort([](Pointer a, Pointer b) {
    return CompareText(static_cast<const TItem*>(a)->Key, static_cast<const TItem*>(b)->Key);
  });
}

// Inserts a new item; on a bad index the list raises and the item is freed.
template <class TItem, class TValue> void InsertItem(TList& list, Integer index, const String& key, const TValue& value) {
  auto item = std::make_unique<TItem>(TItem{key, value});
  list.Insert(index, item.get());
  item.release();
}

template <class TItem> void DeleteItem(TList& list, Integer index) {
  // The pointer is fetched first because Delete removes its slot; the item is freed last, so the
  // list never holds a freed item.
  auto* item = static_cast<TItem*>(list.Get(index));
  list.Delete(index);
  delete item;
}

template <class TItem> void FreeItems(TList& list) {
  for (Pointer item : list.List()) delete static_cast<TItem*>(item);
  list.Clear();
}

}  // namespace

// TNxObjectList

TNxObjectList::~TNxObjectList() { Clear(); }

// Frees an object only when it is deleted from the list, not on other notifications. The pointer
// is taken as a TObject pointer without a check, so nothing else may be stored. The destructor
// calls Clear itself because this override is no longer reached once the base destructor runs.
void TNxObjectList::Notify(Pointer item, TListNotification action) {
  if (action == lnDeleted && item) delete static_cast<TObject*>(item);
  TList::Notify(item, action);
}

// TIntValueStringList

TIntValueStringList::TIntValueStringList() = default;

TIntValueStringList::~TIntValueStringList() { Clear(); }

Integer TIntValueStringList::Add(const String& key, Integer value) {
  const Integer index = AddIndex<TIntValueItem>(FCodeStrings, FSorted, key);
  Insert(index, key, value);
  return index;
}

void TIntValueStringList::Insert(Integer index, const String& key, Integer value) {
  InsertItem<TIntValueItem>(FCodeStrings, index, key, value);
  ListChanged();
}

void TIntValueStringList::Delete(Integer index) {
  DeleteItem<TIntValueItem>(FCodeStrings, index);
  ListChanged();
}

void TIntValueStringList::Clear() {
  FreeItems<TIntValueItem>(FCodeStrings);
  ListChanged();
}

Integer TIntValueStringList::IndexOf(const String& key) const {
  Integer index;
  // Find may return an insertion position for a missing key; it is replaced by -1 here.
  return Find(key, index) ? index : -1;
}

bool TIntValueStringList::TryGetValue(const String& key, Integer& value) const {
  Integer index;
  const bool found = Find(key, index);
  // A miss sets the value to 0, so only the result tells it apart from a stored 0.
  value = found ? Item(index)->Value : 0;
  return found;
}

void TIntValueStringList::Sort() {
  SortByKey<TIntValueItem>(FCodeStrings);
  // Set only after the items are in order, as binary search relies on it. Clear leaves the flag
  // on, so a list refilled later still keeps its order.
  FSorted = true;
  ListChanged();
}

bool TIntValueStringList::Find(const String& key, Integer& index) const {
  return FindKey<TIntValueItem>(FCodeStrings, FSorted, key, index);
}

// The target keeps its own sorted flag: a sorted target places each key in order and raises on a
// key it already holds, even if the source list had duplicates.
void TIntValueStringList::Assign(const TIntValueStringList& source) {
  Clear();
  for (Integer i = 0; i < source.GetCount(); ++i) Add(source.GetKey(i), source.GetValue(i));
}

const String& TIntValueStringList::GetKey(Integer index) const { return Item(index)->Key; }

Integer TIntValueStringList::GetValue(Integer index) const { return Item(index)->Value; }

void TIntValueStringList::SetValue(Integer index, Integer value) { Item(index)->Value = value; }

// TStrValueStringList

TStrValueStringList::TStrValueStringList() = default;

TStrValueStringList::~TStrValueStringList() {
  FUpdateCount = 1;  // destruction notifies nobody
  Clear();
}

Integer TStrValueStringList::Add(const String& key, const String& value) {
  const Integer index = AddIndex<TStrValueItem>(FStrValueStrings, FSorted, key);
  Insert(index, key, value);
  return index;
}

void TStrValueStringList::Insert(Integer index, const String& key, const String& value) {
  // The check comes before the insertion, so an exception from it would leave the list unchanged
  // and send no notification.
  CheckNewValue(key, value);
  InsertItem<TStrValueItem>(FStrValueStrings, index, key, value);
  Changed();
}

void TStrValueStringList::Delete(Integer index) {
  DeleteItem<TStrValueItem>(FStrValueStrings, index);
  Changed();
}

void TStrValueStringList::Clear() {
  FreeItems<TStrValueItem>(FStrValueStrings);
  Changed();
}

void TStrValueStringList::Remove(const String& key) {
  Integer index;
  // A key that is not in the list is ignored, without a notification.
  if (Find(key, index)) Delete(index);
}

Integer TStrValueStringList::IndexOf(const String& key) const {
  Integer index;
  return Find(key, index) ? index : -1;
}

bool TStrValueStringList::TryGetValue(const String& key, String& value) const {
  Integer index;
  const bool found = Find(key, index);
  // A miss clears the caller's string rather than leaving its old content; GetName relies on this
  // for its empty result.
  value = found ? Item(index)->Value : String();
  return found;
}

void TStrValueStringList::Sort() {
  SortByKey<TStrValueItem>(FStrValueStrings);
  FSorted = true;
}

bool TStrValueStringList::Find(const String& key, Integer& index) const {
  return FindKey<TStrValueItem>(FStrValueStrings, FSorted, key, index);
}

void TStrValueStringList::AddStrings(const TStrings& source) {
  BeginUpdate();
  // Ends the update on an exception too; otherwise the count would stay raised and silence the
  // list for good. Entries added before the exception remain.
  auto done = Finally([this] { EndUpdate(); });
  for (Integer i = 0; i < source.GetCount(); ++i) {
    const String line = source.GetStrings(i);
    const auto eq = line.find(u'=');
    // Only the first "=" separates, so "a=b=c" has the value "b=c". A line without one gets an
    // empty value.
    Add(source.GetNames(i), eq == String::npos ? String() : String(line.substr(eq + 1)));
  }
}

void TStrValueStringList::AddStrings(const TStrValueStringList& source) {
  BeginUpdate();
  auto done = Finally([this] { EndUpdate(); });
  for (Integer i = 0; i < source.GetCount(); ++i) Add(source.GetKey(i), source.GetValue(i));
}

// Calls nest: only the one that brings the count back to 0 notifies, once for the whole batch and
// even when nothing was changed.
void TStrValueStringList::EndUpdate() {
  --FUpdateCount;
  Changed();
}

const String& TStrValueStringList::GetKey(Integer index) const { return Item(index)->Key; }

const String& TStrValueStringList::GetValue(Integer index) const { return Item(index)->Value; }

void TStrValueStringList::SetValue(Integer index, const String& value) {
  Item(index)->Value = value;
  Changed();
}

String TStrValueStringList::GetName(const String& key) const {
  String value;
  TryGetValue(key, value);
  return value;
}

void TStrValueStringList::SetName(const String& key, const String& value) {
  Integer index;
  if (Find(key, index)) {
    SetValue(index, value);
  } else {
    Insert(GetCount(), key, value);
  }
}

void TStrValueStringList::AssignTo(TPersistent* dest) {
  // A null destination or one of another class goes to the inherited method.
  auto* target = dest && dest->Is<TStrValueStringList>() ? static_cast<TStrValueStringList*>(dest) : nullptr;
  if (!target) {
    TPersistent::AssignTo(dest);
    return;
  }
  // Clear and every Add would each notify; inside the update the target reports once, after the
  // last item is in.
  target->BeginUpdate();
  auto done = Finally([target] { target->EndUpdate(); });
  target->Clear();
  for (Integer i = 0; i < GetCount(); ++i) target->Add(GetKey(i), GetValue(i));
}

void TStrValueStringList::CheckNewValue(const String&, const String&) {}

void TStrValueStringList::Update() {
  if (FOnUpdate) FOnUpdate(this);
}

// Called after the change has been made, so a handler sees the list in its new state.
void TStrValueStringList::Changed() {
  if (FUpdateCount == 0) Update();
}
