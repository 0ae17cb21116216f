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

}  // namespace
