/*
 * Checks TList through its change notifications, its index errors and its ordering operations, and
 * TThreadList through adds from several threads at once. The lists hold bare pointers to values
 * that belong to the tests.
 */
#include "PlLists.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "PlExceptions.h"

namespace {

// Logs every notification as "+x", "-x" (deleted) or "~x" (extracted), x being the item's value.
class TLoggingList : public TList {
public:
  // Clear has to run here: once the base destructor is reached, virtual calls no longer arrive at
  // this Notify and Log is gone. Notify reads the items, so they must outlive the list.
  ~TLoggingList() override { Clear(); }
  std::vector<std::string> Log;

protected:
  void Notify(Pointer item, TListNotification action) override {
    const char mark = action == lnAdded ? '+' : (action == lnDeleted ? '-' : '~');
    Log.push_back(mark + std::to_string(*static_cast<int*>(item)));
  }
};

TEST(TList, NotificationsOfEveryChange) {
  int v[4] = {0, 1, 2, 3};
  TLoggingList list;
  list.Add(&v[0]);
  list.Add(&v[1]);
  list.Insert(0, &v[2]);
  list.Put(1, &v[3]);  // replaces v0
  EXPECT_EQ(list.Extract(&v[1]), &v[1]);
  EXPECT_EQ(list.Extract(&v[1]), nullptr);
  EXPECT_EQ(list.Remove(&v[2]), 0);
  list.Add(&v[0]);
  list.Clear();
  // Put logs the old item before the new one, -0 and then +3. The second Extract finds nothing and
  // logs nothing. Before Clear the list holds 3 and 0, and the log shows them leaving from the
  // last to the first.
  EXPECT_EQ(list.Log, (std::vector<std::string>{"+0", "+1", "+2", "-0", "+3", "~1", "-2", "+0", "-0", "-3"}));
}

TEST(TList, IndexErrors) {
  int x = 0;
  TList list;
  list.Add(&x);
  // With one item in the list, -1 and 1 are the nearest indexes outside it on either side.
  for (Integer bad : {-1, 1}) {
    EXPECT_THROW(list.Get(bad), EListError);
    EXPECT_THROW(list.Delete(bad), EListError);
    EXPECT_THROW(list.Exchange(0, bad), EListError);
  }
  EXPECT_THROW(list.Insert(2, &x), EListError);
  try {
    list.Get(5);
  } catch (const EListError& e) {
    EXPECT_EQ(e.GetMessage(), u"List index out of bounds (5)");
  }
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(TList, OrderOperations) {
  int v[4] = {3, 1, 2, 0};
  TList list;
  for (int& i : v) list.Add(&i);
  list.Sort([](Pointer a, Pointer b) { return *static_cast<int*>(a) - *static_cast<int*>(b); });
  for (Integer i = 0; i < 4; ++i) EXPECT_EQ(*static_cast<int*>(list[i]), i);
  list.Move(0, 3);
  EXPECT_EQ(*static_cast<int*>(list.Last()), 0);
  // Growing the list fills the new places with null, and Pack takes them out again, so the count
  // goes from 6 back to 4.
  list.SetCount(6);
  EXPECT_EQ(list.Get(5), nullptr);
  list.Pack();
  EXPECT_EQ(list.GetCount(), 4);
}

TEST(TThreadList, ConcurrentAdds) {
  TThreadList list;
  std::vector<int> values(400);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Each thread adds its own hundred addresses, so no two adds collide as duplicates and a
      // lost add would show in the count.
      for (int i = 0; i < 100; ++i) list.Add(&values[t * 100 + i]);
    });
  for (auto& th : threads) th.join();
  list.Add(&values[0]);  // already there: ignored
  // The list is reached under its lock, which stays held until the matching UnlockList.
  EXPECT_EQ(list.LockList()->GetCount(), 400);
  list.UnlockList();
}

}  // namespace
