// Datasets opened and closed on several threads at once, each thread with datasets of its own:
// every filling of a record store takes a refresh iteration that no other took, so a bookmark of
// one store's rows never passes for another's.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "VirtualTable.h"

namespace {

class TOpenedTable : public TVirtualTable {
  PL_CLASS(TOpenedTable, TVirtualTable)
public:
  using TVirtualTable::TVirtualTable;
  Integer Iteration() { return static_cast<TMemData*>(GetData())->GetRefreshIteration(); }
};

TEST(NxMemDSOpenThreads, EveryOpeningTakesAnIterationOfItsOwn) {
  constexpr Integer Threads = 8;
  constexpr Integer Rounds = 2000;
  std::vector<std::vector<Integer>> taken(Threads);
  std::vector<std::thread> threads;
  for (Integer t = 0; t < Threads; ++t) {
    threads.emplace_back([&taken, t] {
      for (Integer i = 0; i < Rounds; ++i) {
        TOpenedTable table(nullptr);
        table.AddField(u"ID", ftInteger);
        table.Open();
        taken[static_cast<std::size_t>(t)].push_back(table.Iteration());
        table.Close();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // A table may keep its store, and the store's iteration, from one opening to the next; no
  // iteration is seen on two threads.
  std::vector<Integer> all;
  for (std::vector<Integer>& list : taken) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    all.insert(all.end(), list.begin(), list.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "two stores took the same iteration";
}

}  // namespace
