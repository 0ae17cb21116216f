// Shared objects held on several threads: references added and dropped at the same time keep
// the count exact, and the last release on any thread destroys the object once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "NxMemData.h"

namespace {

std::atomic<Integer> Destroyed{0};

class TCountedObject : public TSharedObject {
  PL_CLASS(TCountedObject, TSharedObject)
public:
  ~TCountedObject() override { ++Destroyed; }
};

TEST(NxSharedObjectThreads, ReferencesFromManyThreads) {
  constexpr Integer kThreads = 8;
  constexpr Integer kRounds = 20000;
  Destroyed = 0;
  auto* object = new TCountedObject;
  std::vector<std::thread> threads;
  for (Integer t = 0; t < kThreads; ++t) {
    object->AddRef();  // each thread's own reference, dropped last by the thread
    threads.emplace_back([object] {
      for (Integer i = 0; i < kRounds; ++i) {
        object->AddRef();
        object->Release();
      }
      object->Release();
    });
  }
  object->Release();  // the creator's reference: the threads' keep the object
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(Destroyed.load(), 1);
}

}  // namespace
