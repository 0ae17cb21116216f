/*
 * Checks a list that owns its objects and two lists of keyed values, one with integer and one with
 * string values. Ownership is observed through TCounted, whose destructor counts into a variable
 * of the test. The keyed lists work in two modes: unsorted they keep insertion order and accept
 * duplicate keys, while a call to Sort switches to ordered inserts and refusal of duplicates.
 * Small subclasses and an event counter record the change notifications, so the tests can compare
 * exact totals.
 */
#include "NxTypes.h"

#include <gtest/gtest.h>

#include "PlExceptions.h"
#include "PlStringList.h"

namespace {

// Counts its own destructions, to show which list operations free their objects.
struct TCounted : TObject {
  explicit TCounted(int& freed) : Freed(freed) {}
  ~TCounted() override { ++Freed; }
  int& Freed;
};

TEST(TNxObjectList, DeleteFreesExtractDoesNot) {
  int freed = 0;
  // Allocated on the heap so that the test picks the moment of destruction and can count what it
  // frees.
  auto* list = new TNxObjectList;
  auto* kept = new TCounted(freed);
  list->Add(new TCounted(freed));
  list->Add(kept);
  list->Add(new TCounted(freed));
  list->Add(nullptr);

  list->Delete(0);
  EXPECT_EQ(freed, 1);
  // Extract hands the object back to the caller, which is why the test deletes it itself at the
  // end.
  EXPECT_EQ(list->Extract(kept), kept);
  EXPECT_EQ(freed, 1);
  // Of four items one was deleted and one extracted, leaving an object and the null item.
  EXPECT_EQ(list->GetCount(), 2);

  delete list;  // frees the remaining object, skips the nil item
  EXPECT_EQ(freed, 2);
  delete kept;
}

TEST(TNxObjectList, RemoveAndClearFree) {
  int freed = 0;
  TNxObjectList list;
  auto* a = new TCounted(freed);
  list.Add(a);
  list.Add(new TCounted(freed));
  // Remove returns the index the item had, here 0, and frees it.
  EXPECT_EQ(list.Remove(a), 0);
  EXPECT_EQ(freed, 1);
  list.Clear();
  EXPECT_EQ(freed, 2);
}

// Both keyed lists look keys up alike; the tests run the integer list and spot-check the
// string list where its behaviour differs.
TEST(TIntValueStringList, FindInEmptyList) {
  TIntValueStringList unsorted, sorted;
  // Sorting an empty list is enough to put it into sorted mode.
  sorted.Sort();
  // 99 is neither expected result, so the checks prove that Find writes the index even when it
  // finds nothing: -1 unsorted, the insertion point 0 sorted.
  Integer index = 99;
  EXPECT_FALSE(unsorted.Find("x", index));
  EXPECT_EQ(index, -1);
  EXPECT_FALSE(sorted.Find("x", index));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(unsorted.IndexOf("x"), -1);
  EXPECT_EQ(sorted.IndexOf("x"), -1);
}

TEST(TIntValueStringList, SortedFindGivesMatchOrInsertionPoint) {
  TIntValueStringList list;
  for (const char* key : {"delta", "alpha", "echo", "charlie"}) list.Add(key, 0);
  list.Sort();
  ASSERT_EQ(list.GetKey(0), u"alpha");
  ASSERT_EQ(list.GetKey(3), u"echo");

  // The sorted order is alpha, charlie, delta, echo. A miss gives the place where the key would
  // go: "bravo" falls before charlie at 1, "a" before alpha at 0, and "zulu" after the last item
  // at 4, the count.
  struct {
    const char* key;
    bool found;
    Integer index;
  } cases[] = {{"ALPHA", true, 0}, {"Charlie", true, 1}, {"echo", true, 3},
               {"a", false, 0},    {"bravo", false, 1},  {"zulu", false, 4}};
  for (const auto& c : cases) {
    Integer index;
    EXPECT_EQ(list.Find(c.key, index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
  }

  EXPECT_EQ(list.Add("bravo", 2), 1);  // ordered insert
  EXPECT_EQ(list.GetKey(1), u"bravo");
}

TEST(TIntValueStringList, DuplicateKeys) {
  TIntValueStringList unsorted;
  unsorted.Add("ABC", 1);
  unsorted.Add("abc", 2);
  EXPECT_EQ(unsorted.GetCount(), 2);
  // Both keys match without regard to case; the search returns the first.
  EXPECT_EQ(unsorted.IndexOf("abc"), 0);

  TIntValueStringList sorted;
  sorted.Sort();
  sorted.Add("ABC", 1);
  try {
    sorted.Add("abc", 2);
    FAIL() << "duplicate accepted";
  } catch (const EListError&) {
    // EListError is caught ahead of Exception, since the base class handler would otherwise take
    // it too.
    FAIL() << "wrong class";
  } catch (const Exception& e) {
    // Compares the class name because the catch clause would also accept a derived class.
    EXPECT_EQ(e.ClassType().ClassName(), u"Exception");
    EXPECT_EQ(e.GetMessage(), u"String \"abc\" is already in the list");
  }
  EXPECT_EQ(sorted.GetCount(), 1);
}

TEST(TIntValueStringList, OnlyAsciiLettersFold) {
  TIntValueStringList list;
  list.Add(u"\u00C4", 1);  // upper-case A with diaeresis
  EXPECT_EQ(list.IndexOf(u"\u00E4"), -1);
  EXPECT_EQ(list.IndexOf(u"\u00C4"), 0);
  // Repeats the lookup in sorted mode, where the comparison must fold the same letters as in the
  // unsorted one.
  list.Sort();
  EXPECT_EQ(list.IndexOf(u"\u00E4"), -1);
}

TEST(TIntValueStringList, TryGetValueAndIndexErrors) {
  TIntValueStringList list;
  list.Add("one", 1);
  Integer value = 7;
  EXPECT_TRUE(list.TryGetValue("ONE", value));
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(list.TryGetValue("two", value));
  // A miss overwrites the 1 left by the hit with 0.
  EXPECT_EQ(value, 0);

  EXPECT_THROW(list.GetKey(1), EListError);
  EXPECT_THROW(list.SetValue(-1, 0), EListError);
  EXPECT_THROW(list.Delete(1), EListError);
  // With one item, positions 0 and 1 are valid for Insert but only 0 for access, so 2 is the first
  // position refused.
  EXPECT_THROW(list.Insert(2, "x", 0), EListError);
  EXPECT_EQ(list.GetCount(), 1);
  list.Insert(1, "x", 0);  // count itself is a valid insert position
  EXPECT_EQ(list.GetKey(1), u"x");
}

class TCountingIntList : public TIntValueStringList {
public:
  int Changes = 0;

protected:
  void ListChanged() override { ++Changes; }
};

TEST(TIntValueStringList, ListChangedAndAssign) {
  TCountingIntList list;
  list.Add("b", 2);
  list.Insert(0, "a", 1);
  list.SetValue(0, 5);  // a value change is not a membership change
  list.Sort();
  list.Delete(0);
  list.Clear();
  list.Clear();  // also when already empty
  // The six are Add, Insert, Sort, Delete and both Clear calls; SetValue adds none.
  EXPECT_EQ(list.Changes, 6);

  TIntValueStringList source;
  source.Add("z", 26);
  source.Add("y", 25);
  TIntValueStringList target;
  target.Sort();
  target.Assign(source);  // the sorted target re-orders
  EXPECT_EQ(target.GetKey(0), u"y");
  EXPECT_EQ(target.GetValue(1), 26);
  // The unsorted source takes "Y" beside "y", but the sorted target sees a duplicate when it
  // copies them.
  source.Add("Y", 0);
  EXPECT_THROW(target.Assign(source), Exception);
}

// Records how often OnUpdate fired.
struct TUpdateCounter : TObject {
  int Count = 0;
  void OnUpdate(TObject*) { ++Count; }
};

TEST(TStrValueStringList, NotificationCounts) {
  TUpdateCounter counter;
  auto* list = new TStrValueStringList;
  list->SetOnUpdate(TNotifyEvent::Bind(&counter, &TUpdateCounter::OnUpdate));

  list->BeginUpdate();
  list->Add("a", "1");
  list->Add("b", "2");
  list->Add("c", "3");
  list->EndUpdate();
  EXPECT_EQ(counter.Count, 1);

  list->Add("d", "4");
  EXPECT_EQ(counter.Count, 2);
  // Sorting fires no OnUpdate, although in the integer list it does call ListChanged.
  list->Sort();
  EXPECT_EQ(counter.Count, 2);

  list->BeginUpdate();
  list->BeginUpdate();
  // The inner EndUpdate only lowers the nesting from 2 to 1, so nothing fires yet.
  list->EndUpdate();
  EXPECT_EQ(counter.Count, 2);
  list->EndUpdate();  // the outermost bracket fires, changed or not
  EXPECT_EQ(counter.Count, 3);

  // Deleting the list must not notify; the counter is still alive to show it.
  delete list;
  EXPECT_EQ(counter.Count, 3);
}

TEST(TStrValueStringList, AddStringsSplitsOnFirstEquals) {
  TStringList lines;
  lines.Add("a=1");
  lines.Add("b");
  lines.Add("c=x=y");
  TStrValueStringList list;
  list.AddStrings(lines);
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetKey(0), u"a");
  EXPECT_EQ(list.GetValue(0), u"1");
  // A line without an equals sign still becomes an item, but its text is dropped and both key and
  // value are empty.
  EXPECT_EQ(list.GetKey(1), u"");
  EXPECT_EQ(list.GetValue(1), u"");
  EXPECT_EQ(list.GetKey(2), u"c");
  EXPECT_EQ(list.GetValue(2), u"x=y");
}

TEST(TStrValueStringList, NamesAndRemove) {
  TStrValueStringList sorted;
  sorted.Add("b", "2");
  sorted.Sort();
  sorted.SetName("A", "1");  // a new key is appended even in a sorted list
  EXPECT_EQ(sorted.GetKey(1), u"A");

  TStrValueStringList list;
  list.Add("b", "2");
  list.SetName("A", "1");
  // "a" matches the existing "A", so the value is replaced and the count stays 2.
  list.SetName("a", "one");
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.GetName("A"), u"one");
  EXPECT_EQ(list.GetName("missing"), u"");
  String value = "x";
  EXPECT_FALSE(list.TryGetValue("missing", value));
  EXPECT_EQ(value, u"");
  // Removing an absent key does nothing and raises nothing; "B" then removes "b".
  list.Remove("missing");
  list.Remove("B");
  EXPECT_EQ(list.GetCount(), 1);
}

// Refuses keys that start with "x", as a header collection refuses bad names.
class TCheckedList : public TStrValueStringList {
protected:
  void CheckNewValue(const String& key, const String&) override {
    // The empty test comes first so that key[0] is read only when there is a first character.
    if (!key.empty() && key[0] == u'x') throw EArgumentException(u"refused");
  }
};

TEST(TStrValueStringList, CheckNewValueRefusesBeforeAnyChange) {
  TUpdateCounter counter;
  TCheckedList list;
  list.SetOnUpdate(TNotifyEvent::Bind(&counter, &TUpdateCounter::OnUpdate));
  list.Add("a", "1");
  EXPECT_THROW(list.Add("x1", "2"), EArgumentException);
  EXPECT_THROW(list.SetName("x2", "3"), EArgumentException);
  EXPECT_EQ(list.GetCount(), 1);
  // The single update comes from adding "a"; the refused calls fired none.
  EXPECT_EQ(counter.Count, 1);
  list.SetValue(0, "x");  // values are not checked
  EXPECT_EQ(list.GetValue(0), u"x");
}

TEST(TStrValueStringList, AssignCopiesIntoStringValueListsOnly) {
  TStrValueStringList source, target;
  source.Add("k1", "v1");
  source.Add("k2", "v2");
  target.Add("old", "gone");
  TUpdateCounter counter;
  target.SetOnUpdate(TNotifyEvent::Bind(&counter, &TUpdateCounter::OnUpdate));
  target.Assign(&source);
  ASSERT_EQ(target.GetCount(), 2);
  EXPECT_EQ(target.GetKey(1), u"k2");
  // The counter was attached after "old" was added, so this is Assign alone: replacing the whole
  // content counts as one update.
  EXPECT_EQ(counter.Count, 1);

  TStringList other;
  try {
    other.Assign(&source);
    FAIL() << "assigned to a foreign class";
  } catch (const EConvertError& e) {
    // The message names the source class first and the target class second.
    EXPECT_EQ(e.GetMessage(), u"Cannot assign a TStrValueStringList to a TStringList");
  }
}

}  // namespace
