// One generator shared by eight threads: every call runs under the generator's lock, so the
// threads' draws together are as many distinct bytes as asked, and the run is clean under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "NxRNG.h"

namespace {

TEST(RandomThreadsTest, EightThreadsShareOneGenerator) {
  for (const bool lfsr : {false, true}) {
    SCOPED_TRACE(lfsr ? "LFSR" : "multiply-add");
    std::unique_ptr<TScRandom> generator(lfsr ? new TScRandomLFSR : new TScRandom);
    constexpr int kThreads = 8, kDraws = 500;
    std::vector<std::vector<TBytes>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < kDraws; ++i) {
          TBytes block(16);
          generator->Random(block, 0, 16);
          drawn[t].push_back(block);
          if (i % 100 == 0) generator->Randomize(nullptr, 0, -1);
        }
      });
    for (std::thread& t : threads) t.join();
    std::set<TBytes> distinct;
    for (const auto& blocks : drawn) distinct.insert(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kDraws));
  }
}

}  // namespace
