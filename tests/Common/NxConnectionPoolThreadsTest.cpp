// Connection pooling across threads: the validation thread beside requests, and many threads
// taking and returning connections of shared pools while pools are cleared and validated.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ConnectionPoolFixture.h"

namespace {

class NxConnectionPoolThreads : public PoolFixture {
protected:
  // Polls until `done` holds, for at most five seconds (a bound against hanging only).
  template <class F> static bool Eventually(F done) {
    for (Integer i = 0; i < 5000 && !done(); ++i) Sleep(1);
    return done();
  }
};

TEST_F(NxConnectionPoolThreads, ValidationCheckingAServerStallsNoRequest) {
  auto slow = Params(u"slow");
  auto other = Params(u"other");
  TTestConnectionPool* slowPool = FillIdle(slow.get(), 1);
  slowPool->Invalidate();  // the next pass asks the server about its idle connection
  FServer.HoldChecks = true;
  Advance(30000);
  ASSERT_EQ(FServer.InCheck.WaitFor(5000), wrSignaled);

  // While the check hangs: a request on another pool, and one on the same pool, go through.
  TEvent served(true, false);
  TNxConnection* fromOther = nullptr;
  TNxConnection* fromSlow = nullptr;
  std::thread requester([&] {
    fromOther = Take(other.get());
    fromSlow = Take(slow.get());
    served.SetEvent();
  });
  const bool wasServed = served.WaitFor(5000) == wrSignaled;
  FServer.HoldChecks = false;
  FServer.ChecksReleased.SetEvent();
  requester.join();
  EXPECT_TRUE(wasServed) << "a request waited for the validation of a pool";
  ASSERT_NE(fromOther, nullptr);
  ASSERT_NE(fromSlow, nullptr);
  EXPECT_TRUE(Eventually([&] { return slowPool->GetPooledConnectionsCount() == 1; })) << "checked and put back";
  fromOther->ReturnToPool();
  fromSlow->ReturnToPool();
}

TEST_F(NxConnectionPoolThreads, ValidationFreesPoolsLeftEmpty) {
  auto params = Params();
  TTestConnectionPool* pool = FillIdle(params.get(), 2);
  pool->AsyncClear();
  Advance(30000);
  EXPECT_TRUE(Eventually([&] { return Manager->GetPoolCount() == 0; }));
  EXPECT_EQ(FServer.Closed, 2);
}

// 16 threads take and return connections of two pools of at most 4 connections, some of which
// break, while another thread keeps clearing the pools and running validation passes. No
// connection is handed to two threads at once, no pool ever has more than 4, no request fails,
// and every connection opened is closed or idle at the end.
TEST_F(NxConnectionPoolThreads, SixteenThreadsShareTwoPools) {
  constexpr Integer kThreads = 16, kIterations = 300, kMaxPoolSize = 4;
  std::vector<std::unique_ptr<TNxConnectionParameters>> keys;
  for (const char16_t* password : {u"first", u"second"}) {
    keys.push_back(Params(password));
    keys.back()->MaxPoolSize = kMaxPoolSize;
  }
  std::atomic<Integer> doubled = 0, failures = 0, held = 0, mostHeld = 0, finished = 0;

  auto worker = [&](Integer index) {
    for (Integer i = 0; i < kIterations; ++i) {
      TNxConnectionParameters* key = keys[size_t((index + i) % 2)].get();
      TNxConnection* connection = nullptr;
      try {
        connection = Take(key);
      } catch (const Exception&) {
        ++failures;
        continue;
      }
      auto* test = AsTest(connection);
      if (test->InUse.exchange(true)) ++doubled;
      RaiseTo(mostHeld, ++held);
      if ((index * kIterations + i) % 37 == 0) test->Broken = true;
      if ((index * kIterations + i) % 53 == 0) connection->SetIsValid(false);
      std::this_thread::yield();
      --held;
      test->InUse = false;
      connection->ReturnToPool();
    }
    ++finished;
  };
  auto disturber = [&] {
    for (Integer step = 0; finished < kThreads; ++step) {
      switch (step % 4) {
        case 0: Advance(30000); break;  // a validation pass
        case 1: TestPoolManagerClass().AsyncClear(); break;
        case 2: TestPoolManagerClass().Clear(); break;
        default: std::this_thread::yield();
      }
      Sleep(1);
    }
  };

  FillIdle(keys[0].get(), 1);  // the manager exists before the threads start
  std::vector<std::thread> threads;
  for (Integer t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  std::thread background(disturber);
  for (std::thread& thread : threads) thread.join();
  background.join();

  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(failures, 0);
  EXPECT_LE(mostHeld, 2 * kMaxPoolSize);
  EXPECT_LE(MostLivePerPool, kMaxPoolSize);
  Integer idle = 0;
  for (auto& key : keys) {
    TNxConnection* connection = Take(key.get());
    TTestConnectionPool* pool = PoolOf(connection);
    connection->ReturnToPool();
    EXPECT_EQ(pool->GetTakenConnectionsCount(), 0);
    EXPECT_LE(pool->GetPooledConnectionsCount(), kMaxPoolSize);
    idle += pool->GetPooledConnectionsCount();
  }
  EXPECT_EQ(FServer.Opened - FServer.Closed, idle) << "a connection was lost";
  TestPoolManagerClass().Clear();
  EXPECT_EQ(FServer.Opened, FServer.Closed);
}

}  // namespace
