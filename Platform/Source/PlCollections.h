// The framework's collections: an owned, ordered list of items of one item class.
//
// A TCollection is created with a class reference to its item class and owns its items. An item
// belongs to at most one collection (SetCollection moves it); it gets an ID from the collection's
// NextID when it enters, unique within that collection for the collection's lifetime. Every
// change of membership is reported to the virtual Notify hook (cnAdded after an item entered;
// cnDeleting before Delete frees one; cnExtracting before one leaves, also when it is freed),
// and every change reaches the virtual Update hook (Update(nullptr) for the collection as a whole,
// Update(item) when one item's own properties changed), except inside BeginUpdate/EndUpdate,
// whose outermost EndUpdate calls Update(nullptr) once.
//
// Construction and destruction in C++ (the framework could dispatch to overrides there, C++ cannot):
// - An item created through Add (or Insert, or Assign) enters the collection while its base part
//   is constructed, but the collection's SetItemName, Notify(cnAdded) and Update run only once the
//   whole item is built, so the hooks see the item's real class. An item created directly with
//   `new TMyItem(collection)` is announced from the TCollectionItem constructor; the hooks then see
//   a TCollectionItem. The item-class check is made only by Add and SetCollection.
// - An item freed by Delete, Clear or the item's own Free() is reported as extracting while it is
//   still whole; the item's destructor then runs with its Collection still set. An item deleted
//   with a plain `delete` is reported from the TCollectionItem destructor, when only its base part
//   is left. Hooks run from destructors must not raise (that would terminate the program).
// - ~TCollection clears with updates off; a descendant whose Notify must see its items go calls
//   Clear in its own destructor.
//
// Index errors of Items, Delete and moves raise EListError "List index out of bounds (%d)".
// The framework finds PropName through the owner's published properties; here the owner names
// its collection with SetPropName. Form files stream the items' published properties
// (TWriter::WriteCollection, TReader::ReadCollection).
#pragma once

#include "PlLists.h"
#include "PlPersistent.h"

enum TCollectionNotification : Byte { cnAdded, cnExtracting, cnDeleting };

class TCollectionItem;

class TCollection : public TPersistent {
  PL_CLASS(TCollection, TPersistent)
public:
  explicit TCollection(TClassRef<TCollectionItem> itemClass);
  ~TCollection() override;

  // A new item of the item class, created through its virtual constructor, at the end.
  TCollectionItem* Add();
  // Add, then moves the new item to `index`.
  TCollectionItem* Insert(Integer index);
  // Notify(cnDeleting), then frees the item.
  void Delete(Integer index);
  // Frees every item, the last first, inside an update bracket. IDs keep counting.
  void Clear();
  // Clear, then IDs start at 0 again.
  void ClearAndResetID();
  // The item with that ID, or nullptr.
  TCollectionItem* FindItemID(Integer id) const;
  // From another collection: clears, then adds one item per source item and assigns it from the
  // source item (TPersistent::Assign), inside an update bracket. Itself: nothing changes.
  void Assign(TPersistent* source) override;

  virtual void BeginUpdate();
  virtual void EndUpdate();
  Integer GetUpdateCount() const { return FUpdateCount; }

  // The owner (GetOwner); the base has none.
  TPersistent* Owner() { return GetOwner(); }
  // Owner's name path + "." + PropName, or the class name when either is empty.
  String GetNamePath() override;
  const String& GetPropName() const { return FPropName; }
  void SetPropName(const String& name) { FPropName = name; }

  Integer GetCount() const { return FItems.GetCount(); }
  TCollectionItem* GetItems(Integer index) const { return static_cast<TCollectionItem*>(FItems.Get(index)); }
  // Assigns `value` to the item at the index (the item stays).
  void SetItems(Integer index, TCollectionItem* value);
  TClassRef<TCollectionItem> GetItemClass() const { return FItemClass; }
  Integer GetNextID() const { return FNextID; }
  Integer GetCapacity() const { return FItems.GetCapacity(); }
  void SetCapacity(Integer capacity) { FItems.SetCapacity(capacity); }

protected:
  // Update(nullptr) when outside an update bracket.
  void Changed();
  virtual void Notify(TCollectionItem* item, TCollectionNotification action);
  // Called when an item has entered, before Notify(cnAdded); the base does nothing.
  virtual void SetItemName(TCollectionItem* item);
  // nullptr: the collection changed as a whole; otherwise that item's properties changed.
  virtual void Update(TCollectionItem* item);

private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item, bool constructing);
  void Announce(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);
  void Extracting(TCollectionItem* item);

  TClassRef<TCollectionItem> FItemClass;
  TList FItems;
  Integer FUpdateCount = 0;
  Integer FNextID = 0;
  String FPropName;
  // Set by Add while it creates an item: that item's announcement waits until it is whole.
  bool FAdding = false;
  TCollectionItem* FPending = nullptr;
};

class TCollectionItem : public TPersistent {
  PL_CLASS(TCollectionItem, TPersistent)
public:
  PL_CONSTRUCTOR(TCollectionItem, TCollection*)
  // Enters `collection` (may be nullptr).
  explicit TCollectionItem(TCollection* collection);
  // Leaves its collection.
  ~TCollectionItem() override;

  // Reports the item as extracting while it is whole, then deletes it (see the unit comment).
  void Free();

  TCollection* GetCollection() const { return FCollection; }
  // Leaves the current collection (cnExtracting) and enters `value` (class check, new ID,
  // cnAdded); nullptr only leaves.
  virtual void SetCollection(TCollection* value);
  Integer GetID() const { return FID; }
  // The position in the collection, -1 when in none.
  Integer GetIndex() const;
  // Moves the item to `value` in its collection, then Changed(true).
  virtual void SetIndex(Integer value);
  // The class name unless overridden.
  virtual String GetDisplayName();
  // The base only reports a change (Changed(false)).
  virtual void SetDisplayName(const String& value);
  TCollection* GetOwner() override { return FCollection; }
  // The collection's name path + "[index]", or the class name when in no collection.
  String GetNamePath() override;

protected:
  // Tells the collection (outside update brackets): Update(nullptr) when allItems, else
  // Update(this).
  void Changed(bool allItems);

private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  Integer FID = 0;
  bool FExtractReported = false;  // Extracting already ran for the coming destruction
};

// A collection with an owner, for name paths and owner lookups.
class TOwnedCollection : public TCollection {
  PL_CLASS(TOwnedCollection, TCollection)
public:
  TOwnedCollection(TPersistent* owner, TClassRef<TCollectionItem> itemClass)
      : TCollection(itemClass), FOwner(owner) {}

  TPersistent* GetOwner() override { return FOwner; }

private:
  TPersistent* FOwner;
};
