// The edition's pool across threads: 16 components on 16 threads connect and disconnect through
// one pool of 4 attachments on the server, over TCP and embedded, for a bounded time.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "MorAccessSetup.h"
#include "MorConnectionPool.h"

namespace {

using fenwa::test::FbMode;
using fenwa::test::fbModeName;

class MorConnectionPoolThreadsTest : public fenwa::test::FbDatabaseTest {
protected:
  // Disconnecting a pooled component leaves its attachment open in the pool, so the pool is
  // emptied before the base fixture's tear-down runs.
  void TearDown() override {
    MorConnectionPoolManagerClass().Clear();
    FbDatabaseTest::TearDown();
  }
};

// No attachment is handed to two components at once, the pool never opens more than its 4
// attachments, and no request fails.
TEST_P(MorConnectionPoolThreadsTest, SixteenThreadsShareFourAttachments) {
  constexpr Integer kThreads = 16, kMaxPoolSize = 4, kMaxIterations = 200;
  std::vector<std::unique_ptr<TMorConnection>> connections;
  // The components are set up identically, so their keys match and all 16 compete for the same
  // pool.
  for (Integer i = 0; i < kThreads; ++i) {
    connections.push_back(std::make_unique<TMorConnection>(nullptr));
    SetUpConnection(*connections.back(), scratch());
    connections.back()->SetPooling(true);
    connections.back()->GetPoolingOptions()->FMaxPoolSize = kMaxPoolSize;
  }
  std::mutex lock;
  // Ids in use right now, and every id ever handed out; the threads touch both only under the
  // lock.
  std::set<Integer> held, seen;
  std::atomic<Integer> doubled = 0, failures = 0;
  // Each thread writes only its own slot and the vector is never resized, so no lock is needed.
  std::vector<Integer> turns(kThreads, 0);

  auto worker = [&](Integer index) {
    TMorConnection* connection = connections[size_t(index)].get();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // The deadline is checked only between turns; a turn already begun runs to its end.
    for (Integer i = 0; i < kMaxIterations && std::chrono::steady_clock::now() < deadline; ++i) {
      try {
        connection->Connect();
        const Integer id = Column(*connection, *connection->GetDefaultTransaction(),
                                  u"SELECT CURRENT_CONNECTION FROM RDB$DATABASE")
                               .at(0)
                               .AsInteger();
        {
          std::lock_guard guard(lock);
          // The insert fails when another thread still holds this id, meaning one attachment
          // serves two components.
          if (!held.insert(id).second) ++doubled;
          seen.insert(id);
        }
        std::this_thread::yield();
        {
          // The id must go before Disconnect: afterwards the pool may give the attachment to
          // another thread at once, whose insert would then count a false double.
          std::lock_guard guard(lock);
          held.erase(id);
        }
        connection->Disconnect();
        ++turns[size_t(index)];
      } catch (const std::exception& e) {
        ++failures;
        ADD_FAILURE() << e.what();
        connection->Disconnect();
      }
    }
  };
  std::vector<std::thread> threads;
  for (Integer i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
  // After the joins the results can be read without the lock.
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(doubled, 0);
  for (Integer i = 0; i < kThreads; ++i) EXPECT_GE(turns[size_t(i)], 1) << "thread " << i;
  EXPECT_GE(seen.size(), 1u);
  // A reused attachment keeps its id, so a fifth distinct id would mean a fifth attachment was
  // opened, even if an earlier one had been closed.
  EXPECT_LE(seen.size(), size_t(kMaxPoolSize));
}

INSTANTIATE_TEST_SUITE_P(Modes, MorConnectionPoolThreadsTest, ::testing::Values(FbMode::Remote, FbMode::Embedded),
                         fbModeName);

}  // namespace
