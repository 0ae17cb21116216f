/*
 * Keeps an ordered list of owned items and reports each entry, departure and change to the
 * collection's hooks. An item enters through InsertItem and leaves through RemoveItem, whether it
 * is created, moved between collections or destroyed. Add delays the announcement of a new item
 * with FAdding and FPending, and Free uses FExtractReported to keep the destructor from reporting
 * the same departure twice. FUpdateCount holds back Update while it is above zero, so BeginUpdate
 * and EndUpdate must be paired, also when an exception passes.
 */
#include "PlCollections.h"

#include <string>

#include "PlExceptions.h"

// ---------------------------------------------------------------------------------------------
// TCollection

TCollection::TCollection(TClassRef<TCollectionItem> itemClass) : FItemClass(itemClass) {}

TCollection::~TCollection() {
  // Clear's own bracket then counts 1, 2, 1 and never reaches zero, so Update does not run during
  // destruction.
  FUpdateCount = 1;
  Clear();
}

TCollectionItem* TCollection::Add() {
  PL_ASSERT_MSG(FItemClass, "TCollection has no item class");
  // The item enters the collection from its base constructor; InsertItem parks it in FPending so
  // that it is announced here, once it is whole. Saved and restored for an item constructor that
  // adds items itself.
  TCollectionItem* const saved = FPending;
  FPending = nullptr;
  FAdding = true;
  TCollectionItem* item;
  try {
    item = FItemClass.Create(this);
  } catch (...) {
    FAdding = false;
    // By now the base destructor of a half-built item has run, and RemoveItem needed FPending to
    // recognise that item; the outer value may therefore come back only here.
    FPending = saved;
    throw;
  }
  FAdding = false;
  // False when the constructor did not enter this collection with FAdding set, for example because
  // it passed no collection on; then there is nothing left to announce.
  const bool pending = FPending == item;
  FPending = saved;
  if (pending) {
    try {
      Announce(item);
    } catch (...) {
      // As a failing constructor: the item does not stay.
      FItems.Remove(item);
      // With no collection set, the destructor does not call RemoveItem, so no further hook runs
      // for the rejected item.
      item->FCollection = nullptr;
      delete item;
      throw;
    }
  }
  return item;
}

TCollectionItem* TCollection::Insert(Integer index) {
  TCollectionItem* item = Add();
  // Add has already announced the item at the last position; a real move causes a further
  // Update(nullptr).
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(Integer index) {
  TCollectionItem* item = GetItems(index);
  // The hooks see cnDeleting, then cnExtracting from Free; the item leaves the list only in its
  // destructor.
  Notify(item, cnDeleting);
  item->Free();
}

void TCollection::Clear() {
  if (FItems.GetCount() == 0) return;
  // Each Free shortens the list through the item's destructor, which ends the loop. An empty
  // collection returned above and so causes no Update.
  BeginUpdate();
  try {
    while (FItems.GetCount() > 0) static_cast<TCollectionItem*>(FItems.Last())->Free();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TCollection::ClearAndResetID() {
  Clear();
  FNextID = 0;
}

TCollectionItem* TCollection::FindItemID(Integer id) const {
  for (Pointer p : FItems.List()) {
    auto* item = static_cast<TCollectionItem*>(p);
    if (item->FID == id) return item;
  }
  return nullptr;
}

void TCollection::Assign(TPersistent* source) {
  if (source && source->Is<TCollection>()) {
    if (source == this) return;
    auto* src = static_cast<TCollection*>(source);
    BeginUpdate();
    try {
      // The ID counter is not reset: if IDs 0 to 2 were used before, the first copied item gets 3.
      Clear();
      for (Integer i = 0; i < src->GetCount(); ++i) Add()->Assign(src->GetItems(i));
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  inherited::Assign(source);
}

void TCollection::BeginUpdate() { ++FUpdateCount; }

void TCollection::EndUpdate() {
  --FUpdateCount;
  Changed();
}

String TCollection::GetNamePath() {
  const String result = ClassName();
  TPersistent* owner = GetOwner();
  if (!owner) return result;
  const String ownerPath = owner->GetNamePath();
  // With owner path "Form1" and property name "Columns" the result is "Form1.Columns", and the
  // item at index 2 reports "Form1.Columns[2]".
  if (ownerPath.empty() || FPropName.empty()) return result;
  return ownerPath + u"." + FPropName;
}

void TCollection::SetItems(Integer index, TCollectionItem* value) { GetItems(index)->Assign(value); }

void TCollection::Changed() {
  if (FUpdateCount == 0) Update(nullptr);
}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::SetItemName(TCollectionItem*) {}

void TCollection::Update(TCollectionItem*) {}

void TCollection::InsertItem(TCollectionItem* item, bool constructing) {
  FItems.Add(item);
  item->FCollection = this;
  item->FID = FNextID++;
  if (constructing && FAdding) {
    // Only the first item to enter is held back; one that its constructor creates directly
    // afterwards is announced at once.
    FAdding = false;
    FPending = item;
    return;
  }
  Announce(item);
}

void TCollection::Announce(TCollectionItem* item) {
  SetItemName(item);
  Notify(item, cnAdded);
  Changed();
}

void TCollection::Extracting(TCollectionItem* item) {
  Notify(item, cnExtracting);
  // Set after the hook, so if Notify raises, the item stays in the list and a later Free reports
  // it again.
  item->FExtractReported = true;
}

void TCollection::RemoveItem(TCollectionItem* item) {
  // An item whose construction failed before Add announced it leaves without a word.
  const bool announced = item != FPending;
  if (!announced) FPending = nullptr;
  if (announced && !item->FExtractReported) Notify(item, cnExtracting);
  item->FExtractReported = false;
  // Clear frees from the end, so this case spares it a search for each item.
  if (FItems.GetCount() > 0 && FItems.Last() == item) {
    FItems.Delete(FItems.GetCount() - 1);
  } else {
    FItems.Remove(item);
  }
  item->FCollection = nullptr;
  if (announced) Changed();
}

// ---------------------------------------------------------------------------------------------
// TCollectionItem

TCollectionItem::TCollectionItem(TCollection* collection) {
  if (!collection) return;
  try {
    collection->InsertItem(this, true);
  } catch (...) {
    // A hook raised while the item was announced: the destructor will not run, so leave now.
    if (FCollection) {
      // Taken out of the list directly rather than through RemoveItem, so that no hook runs again
      // while the exception is on its way.
      FCollection->FItems.Remove(this);
      FCollection = nullptr;
    }
    throw;
  }
}

TCollectionItem::~TCollectionItem() {
  if (FCollection) FCollection->RemoveItem(this);
}

void TCollectionItem::Free() {
  if (FCollection && !FExtractReported) FCollection->Extracting(this);
  delete this;
}

void TCollectionItem::SetCollection(TCollection* value) {
  if (FCollection == value) return;
  // Checked before the item leaves its present collection, so a refused move changes nothing. A
  // collection without an item class accepts any item.
  if (value && value->FItemClass && !InheritsFrom(*value->FItemClass.Meta()))
    throw EListError(u"Invalid property value");
  if (FCollection) FCollection->RemoveItem(this);
  if (value) value->InsertItem(this, false);
}

Integer TCollectionItem::GetIndex() const { return FCollection ? FCollection->FItems.IndexOf(const_cast<TCollectionItem*>(this)) : -1; }

void TCollectionItem::SetIndex(Integer value) {
  const Integer current = GetIndex();
  // An item in no collection has index -1, so the call does nothing for it.
  if (current >= 0 && current != value) {
    FCollection->FItems.Move(current, value);
    Changed(true);
  }
}

String TCollectionItem::GetDisplayName() { return ClassName(); }

void TCollectionItem::SetDisplayName(const String&) { Changed(false); }

String TCollectionItem::GetNamePath() {
  if (!FCollection) return ClassName();
  return FCollection->GetNamePath() + u"[" + String(std::to_string(GetIndex())) + u"]";
}

void TCollectionItem::Changed(bool allItems) {
  if (FCollection && FCollection->FUpdateCount == 0) FCollection->Update(allItems ? nullptr : this);
}
