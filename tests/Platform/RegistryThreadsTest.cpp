// Writers of the settings store on several threads at once: each object's changes survive the
// others' (the lock and the replay on a newer file), and no write is lost.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "PlRegistry.h"
#include "RegistryFolder.h"

namespace {

TEST(RegistryThreads, WritersAtTheSameMomentKeepEveryChange) {
  TRegistryFolder folder;
  const String file = folder.File();
  constexpr int kThreads = 4, kWrites = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        TRegistry registry(file);
        registry.OpenKey(u"\\Threads\\T" + String(std::to_string(t)) + u"\\K" + String(std::to_string(i)), true);
        registry.WriteInteger(u"N", t * 1000 + i);
        registry.OpenKey(u"\\Shared", true);
        registry.WriteInteger(u"Last" + String(std::to_string(t)), i);
      }
    });
  for (std::thread& thread : threads) thread.join();

  TRegistry registry(file);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWrites; ++i) {
      ASSERT_TRUE(registry.OpenKey(u"\\Threads\\T" + String(std::to_string(t)) + u"\\K" + String(std::to_string(i)), false))
          << t << " " << i;
      EXPECT_EQ(registry.ReadInteger(u"N"), t * 1000 + i);
    }
    ASSERT_TRUE(registry.OpenKey(u"\\Shared", false));
    EXPECT_EQ(registry.ReadInteger(u"Last" + String(std::to_string(t))), kWrites - 1);
  }
}

// Objects on several threads share the tree of one file read while some of them change their own
// copies and write: readers see the file's values, never another object's unwritten change.
TEST(RegistryThreads, ReadersShareTheFileWhileOthersWrite) {
  TRegistryFolder folder;
  const String file = folder.File();
  {
    TRegistry seed(file);
    for (int n = 1; n <= 50; ++n) {
      seed.OpenKey(u"\\H\\Server " + String(std::to_string(n)), true);
      seed.WriteString(u"Server", u"s" + String(std::to_string(n)));
    }
  }
  constexpr int kThreads = 4, kRounds = 30;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        TRegistry registry(file);
        for (int n = 1; n <= 50; ++n) {
          ASSERT_TRUE(registry.OpenKey(u"\\H\\Server " + String(std::to_string(n)), false));
          ASSERT_EQ(registry.ReadString(u"Server"), u"s" + String(std::to_string(n)));
        }
        if (t == 0 && i % 3 == 0) {
          registry.OpenKey(u"\\H\\Server 1", false);
          registry.WriteString(u"Server", u"unwritten");  // seen by no other object: replaced before it is written
          registry.OpenKey(u"\\Writes\\W" + String(std::to_string(i)), true);
          registry.WriteString(u"Server", u"s1");
          registry.OpenKey(u"\\H\\Server 1", false);
          registry.WriteString(u"Server", u"s1");
        }
      }
    });
  for (std::thread& thread : threads) thread.join();
  TRegistry registry(file);
  for (int i = 0; i < kRounds; i += 3) EXPECT_TRUE(registry.KeyExists(u"\\Writes\\W" + String(std::to_string(i))));
}

}  // namespace
