/*
 * Checks how a collection creates, numbers, orders, announces and frees its items, using small
 * item and collection classes that record what happens to them. Items write to a log when they are
 * destroyed, and the logging collection turns each Notify and Update call into a string, so a test
 * can compare a whole sequence of calls with one expected list. Most tests add items, clear the
 * log, perform one operation and then compare. Clearing first matters, because the setup itself
 * produces entries.
 */
#include "PlCollections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PlExceptions.h"

namespace {

using Log = std::vector<std::string>;

class TTestItem : public TCollectionItem {
  PL_CLASS(TTestItem, TCollectionItem)
public:
  explicit TTestItem(TCollection* collection) : TCollectionItem(collection) {}
  ~TTestItem() override {
    // The destructor still sees its collection when the collection frees the item.
    SeenCollectionOnDestroy = GetCollection() != nullptr;
    // Nothing is logged unless a test has set DestroyLog, and that log must outlive the item.
    if (DestroyLog) DestroyLog->push_back("destroy " + Name);
  }

  // Copies the name straight into the field, so assigning between two TTestItem objects triggers
  // no Update. Any other source, null included, goes to the inherited method, which is where the
  // EConvertError expected in AssignCopiesItemsInOneUpdate comes from.
  void Assign(TPersistent* source) override {
    if (source && source->Is<TTestItem>()) {
      Name = static_cast<TTestItem*>(source)->Name;
      return;
    }
    inherited::Assign(source);
  }
  String GetDisplayName() override { return Name.empty() ? inherited::GetDisplayName() : String(Name); }
  // The name is stored first; the inherited call then reports the change, which the logging
  // collection records as "update #n".
  void SetDisplayName(const String& value) override {
    Name = value.ToUtf8();
    inherited::SetDisplayName(value);
  }

  std::string Name;
  Log* DestroyLog = nullptr;
  // Static because it is read after the items are gone. Each destructor overwrites it, so it holds
  // what the last destroyed item saw.
  static inline bool SeenCollectionOnDestroy = false;
};

class TOtherItem : public TCollectionItem {
  PL_CLASS(TOtherItem, TCollectionItem)
public:
  explicit TOtherItem(TCollection* collection) : TCollectionItem(collection) {}
};

// An item whose construction fails after its base part joined the collection.
class TFailingItem : public TCollectionItem {
  PL_CLASS(TFailingItem, TCollectionItem)
public:
  explicit TFailingItem(TCollection* collection) : TCollectionItem(collection) { throw std::runtime_error("no"); }
};

// Logs Notify ("added TTestItem#0") and Update ("update" / "update #n") calls.
class TLoggingCollection : public TCollection {
  PL_CLASS(TLoggingCollection, TCollection)
public:
  explicit TLoggingCollection(TClassRef<TCollectionItem> itemClass = TTestItem::ClassInfo()) : TCollection(itemClass) {}
  ~TLoggingCollection() override { Clear(); }  // so that Notify still reaches this class

  Log Calls;

protected:
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    // Indexed by the notification value, so the order of the strings must match the order of the
    // enumerators.
    static const char* const names[] = {"added", "extracting", "deleting"};
    Calls.push_back(std::string(names[action]) + " " + item->ClassName().ToUtf8() + "#" + std::to_string(item->GetID()));
    inherited::Notify(item, action);
  }
  // A null item means the collection as a whole changed; otherwise the one item given did.
  void Update(TCollectionItem* item) override {
    Calls.push_back(item ? "update #" + std::to_string(item->GetID()) : "update");
  }
};

class TNamedOwner : public TPersistent {
public:
  String GetNamePath() override { return u"Form1.Query1"; }
};

std::vector<Integer> IdsOf(const TCollection& c) {
  std::vector<Integer> r;
  for (Integer i = 0; i < c.GetCount(); ++i) r.push_back(c.GetItems(i)->GetID());
  return r;
}

// Sets the field and not the display name, so a logging collection records the Add but no extra
// "update #n".
TTestItem* AddNamed(TCollection& c, const std::string& name) {
  auto* item = As<TTestItem>(c.Add());
  item->Name = name;
  return item;
}

TEST(TCollection, AddCreatesTheItemClassThroughItsVirtualConstructor) {
  TCollection c(TTestItem::ClassInfo());
  TCollectionItem* item = c.Add();
  EXPECT_TRUE(item->Is<TTestItem>());
  EXPECT_EQ(item->GetCollection(), &c);
  EXPECT_EQ(item->GetOwner(), &c);
  EXPECT_EQ(c.GetCount(), 1);
  EXPECT_EQ(c.GetItemClass(), TClassRef<TCollectionItem>::Of<TTestItem>());
}

TEST(TCollection, IdsCountOnAndAreNeverReused) {
  TCollection c(TTestItem::ClassInfo());
  for (int i = 0; i < 3; ++i) c.Add();
  EXPECT_EQ(IdsOf(c), (std::vector<Integer>{0, 1, 2}));
  // Index 1 holds ID 1 here. The next Add then takes ID 3, not the freed 1, so ID 3 ends up at
  // index 2.
  c.Delete(1);
  c.Add();
  EXPECT_EQ(IdsOf(c), (std::vector<Integer>{0, 2, 3}));
  EXPECT_EQ(c.FindItemID(1), nullptr);
  EXPECT_EQ(c.FindItemID(3), c.GetItems(2));
  // Clear keeps the counter: four IDs have been given out, so the next item gets 4.
  // ClearAndResetID starts again at 0.
  c.Clear();
  c.Add();
  EXPECT_EQ(IdsOf(c), (std::vector<Integer>{4}));
  c.ClearAndResetID();
  c.Add();
  EXPECT_EQ(IdsOf(c), (std::vector<Integer>{0}));
  EXPECT_EQ(c.GetNextID(), 1);
}

TEST(TCollection, IndexMovesTheItem) {
  struct Case {
    Integer from, to;
    std::vector<Integer> ids;
  };
  // The target index counts after the item has been taken out: moving 0 to 2 turns 0,1,2,3 into
  // 1,2,3 and then 1,2,0,3.
  for (const Case& k : {Case{0, 2, {1, 2, 0, 3}}, Case{3, 0, {3, 0, 1, 2}}, Case{1, 1, {0, 1, 2, 3}}, Case{2, 1, {0, 2, 1, 3}}}) {
    SCOPED_TRACE(std::to_string(k.from) + "->" + std::to_string(k.to));
    TCollection c(TTestItem::ClassInfo());
    for (int i = 0; i < 4; ++i) c.Add();
    TCollectionItem* item = c.GetItems(k.from);
    item->SetIndex(k.to);
    EXPECT_EQ(IdsOf(c), k.ids);
    EXPECT_EQ(item->GetIndex(), k.to);
  }
  TCollection c(TTestItem::ClassInfo());
  c.Add();
  c.Add();
  // With two items the highest valid index is 1. An index equal to the count is refused and does
  // not mean "append".
  EXPECT_THROW(c.GetItems(0)->SetIndex(2), EListError);
  EXPECT_THROW(c.GetItems(2), EListError);
  EXPECT_THROW(c.Delete(-1), EListError);
  TTestItem loose(nullptr);
  EXPECT_EQ(loose.GetIndex(), -1);
  loose.SetIndex(3);  // in no collection: nothing to move
}

TEST(TCollection, InsertPlacesTheNewItem) {
  TCollection c(TTestItem::ClassInfo());
  AddNamed(c, "a");
  AddNamed(c, "b");
  // The old item at index 1 moves up, so "b" is found at index 2 afterwards.
  auto* item = As<TTestItem>(c.Insert(1));
  item->Name = "new";
  EXPECT_EQ(item->GetIndex(), 1);
  EXPECT_EQ(As<TTestItem>(c.GetItems(2))->Name, "b");
}

TEST(TCollection, Notifications) {
  struct Case {
    const char* what;
    std::function<void(TLoggingCollection&)> op;
    Log calls;
  };
  // Every case starts with items 0 and 1, so a new item has ID 2. Delete logs "deleting" before
  // "extracting", while Free and Clear log just "extracting". Insert(0) gives two updates, one for
  // adding the item at the end and one for moving it to the front. Inside BeginUpdate and
  // EndUpdate the updates shrink to a single one without an item, even when one item changed.
  const Case cases[] = {
      {"Add", [](TLoggingCollection& c) { c.Add(); }, {"added TTestItem#2", "update"}},
      {"Delete", [](TLoggingCollection& c) { c.Delete(0); }, {"deleting TTestItem#0", "extracting TTestItem#0", "update"}},
      {"Free", [](TLoggingCollection& c) { static_cast<TTestItem*>(c.GetItems(1))->Free(); }, {"extracting TTestItem#1", "update"}},
      {"Clear", [](TLoggingCollection& c) { c.Clear(); }, {"extracting TTestItem#1", "extracting TTestItem#0", "update"}},
      {"bracket", [](TLoggingCollection& c) { c.BeginUpdate(); c.Add(); c.Delete(0); c.EndUpdate(); },
       {"added TTestItem#2", "deleting TTestItem#0", "extracting TTestItem#0", "update"}},
      {"item change", [](TLoggingCollection& c) { c.GetItems(1)->SetDisplayName("x"); }, {"update #1"}},
      {"item change in a bracket", [](TLoggingCollection& c) { c.BeginUpdate(); c.GetItems(1)->SetDisplayName("x"); c.EndUpdate(); }, {"update"}},
      {"index move", [](TLoggingCollection& c) { c.GetItems(1)->SetIndex(0); }, {"update"}},
      {"Insert", [](TLoggingCollection& c) { c.Insert(0); }, {"added TTestItem#2", "update", "update"}},
      {"SetItems assigns", [](TLoggingCollection& c) { c.SetItems(0, c.GetItems(1)); }, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TLoggingCollection c;
    c.Add();
    c.Add();
    // Drops the entries of the two Add calls above, so that k.calls lists the effect of the
    // operation alone.
    c.Calls.clear();
    k.op(c);
    EXPECT_EQ(c.Calls, k.calls);
  }
}

TEST(TCollection, ItemsCreatedDirectlyAreAnnouncedToo) {
  TLoggingCollection c;
  auto* item = new TTestItem(&c);
  // The two entries are the "added" notice and the update. This is an ASSERT because the next line
  // indexes the log.
  ASSERT_EQ(c.Calls.size(), 2u);
  EXPECT_EQ(c.Calls[1], "update");
  EXPECT_EQ(item->GetIndex(), 0);
  delete item;  // a plain delete leaves the collection as well
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_EQ(c.Calls.back(), "update");
}

TEST(TCollection, DestroyingTheCollectionFreesItsItems) {
  Log destroyed;
  auto* c = new TCollection(TTestItem::ClassInfo());
  for (const char* name : {"a", "b", "c"}) AddNamed(*c, name)->DestroyLog = &destroyed;
  // Items destroyed in earlier tests may have left the flag true, which would hide a failure here.
  TTestItem::SeenCollectionOnDestroy = false;
  delete c;
  // Items are freed from the last to the first.
  EXPECT_EQ(destroyed, (Log{"destroy c", "destroy b", "destroy a"}));
  EXPECT_TRUE(TTestItem::SeenCollectionOnDestroy);
}

TEST(TCollection, SetCollectionMovesAnItemBetweenCollections) {
  TLoggingCollection a, b;
  a.Add();
  TCollectionItem* moving = a.Add();
  b.Add();
  a.Calls.clear();
  b.Calls.clear();
  moving->SetCollection(&b);
  EXPECT_EQ(a.Calls, (Log{"extracting TTestItem#1", "update"}));
  // The ID is 1 in both logs by coincidence: b had given out 0, so its next is 1 as well.
  EXPECT_EQ(b.Calls, (Log{"added TTestItem#1", "update"}));  // a new ID from b
  EXPECT_EQ(moving->GetCollection(), &b);
  EXPECT_EQ(a.GetCount(), 1);
  EXPECT_EQ(b.GetCount(), 2);
  // Leaving without a new collection passes ownership to the caller, hence the delete below.
  moving->SetCollection(nullptr);
  EXPECT_EQ(b.GetCount(), 1);
  delete moving;
}

TEST(TCollection, AnItemOfTheWrongClassIsRefused) {
  TCollection tests(TTestItem::ClassInfo());
  TCollection others(TOtherItem::ClassInfo());
  TCollectionItem* other = others.Add();
  try {
    other->SetCollection(&tests);
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "Invalid property value");
  }
  // The class is checked before the item leaves its old collection, so a refusal changes neither
  // side.
  EXPECT_EQ(other->GetCollection(), &others);  // stays where it was
  EXPECT_EQ(tests.GetCount(), 0);
}

TEST(TCollection, AFailingItemConstructorLeavesNothingBehind) {
  TLoggingCollection c(TFailingItem::ClassInfo());
  EXPECT_THROW(c.Add(), std::runtime_error);
  EXPECT_EQ(c.GetCount(), 0);
  // Neither an "added" nor an "extracting" entry appears for the item that failed, although its
  // base part had joined.
  EXPECT_TRUE(c.Calls.empty());
  TLoggingCollection abstractItems(TCollectionItem::ClassInfo());
  EXPECT_EQ(abstractItems.Add()->ClassName().ToUtf8(), "TCollectionItem");
}

TEST(TCollection, AssignCopiesItemsInOneUpdate) {
  TCollection source(TTestItem::ClassInfo());
  AddNamed(source, "x");
  AddNamed(source, "y");
  TLoggingCollection target;
  AddNamed(target, "old");
  target.Calls.clear();
  target.Assign(&source);
  ASSERT_EQ(target.GetCount(), 2);
  EXPECT_EQ(As<TTestItem>(target.GetItems(0))->Name, "x");
  EXPECT_EQ(As<TTestItem>(target.GetItems(1))->Name, "y");
  // Counts entries equal to "update" exactly; an "update #n" would not match. Removing "old" and
  // adding two items therefore share one update.
  EXPECT_EQ(std::count(target.Calls.begin(), target.Calls.end(), "update"), 1);
  EXPECT_EQ(target.Calls.back(), "update");

  TOtherItem plain(nullptr);
  // The source is no collection at all. The update count must be back at 0 after the exception, or
  // later changes would stay unannounced.
  EXPECT_THROW(target.Assign(&plain), EConvertError);
  EXPECT_EQ(target.GetUpdateCount(), 0);

  TCollection others(TOtherItem::ClassInfo());
  others.Add();
  // This source is a collection, so the failure comes later, when TTestItem::Assign passes the
  // foreign item to its inherited method.
  EXPECT_THROW(target.Assign(&others), EConvertError);  // TTestItem cannot take a TOtherItem
  EXPECT_EQ(target.GetUpdateCount(), 0);
}

TEST(TCollection, NamePathsAndDisplayNames) {
  // Declared before the collection so that it outlives it.
  TNamedOwner owner;
  TOwnedCollection c(&owner, TTestItem::ClassInfo());
  EXPECT_EQ(c.Owner(), &owner);
  EXPECT_EQ(c.GetNamePath().ToUtf8(), "TOwnedCollection");  // no PropName yet
  c.SetPropName(u"Params");
  EXPECT_EQ(c.GetNamePath().ToUtf8(), "Form1.Query1.Params");
  c.Add();
  TCollectionItem* second = c.Add();
  // The number in brackets is the item's index, here 1 for the second item.
  EXPECT_EQ(second->GetNamePath().ToUtf8(), "Form1.Query1.Params[1]");
  EXPECT_EQ(second->GetDisplayName().ToUtf8(), "TTestItem");
  second->SetDisplayName(u"p2");
  EXPECT_EQ(second->GetDisplayName().ToUtf8(), "p2");

  TCollection unowned(TTestItem::ClassInfo());
  unowned.SetPropName(u"Items");
  // A property name is not enough: without an owner the path falls back to the class name.
  EXPECT_EQ(unowned.GetNamePath().ToUtf8(), "TCollection");
  TTestItem loose(nullptr);
  EXPECT_EQ(loose.GetNamePath().ToUtf8(), "TTestItem");
  EXPECT_EQ(loose.GetOwner(), nullptr);
}

}  // namespace
