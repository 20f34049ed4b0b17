/*
 * Four threads each write 500 distinct keys named "w-i" into one THashTable built with these
 * flags; the test expects all 2000 entries and the last value written by writer 3.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/HashTable.h"

namespace pelko {
namespace {

TEST(ConcurrentHashTable, LockedTableTakesWritersFromSeveralThreads) {
  THashTable t(256, false, true, true);
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w)
    threads.emplace_back([&t, w] {
      for (int i = 0; i < 500; ++i) t.SetInt(QStringLiteral("%1-%2").arg(w).arg(i), i);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.Count(), 2000);
  EXPECT_EQ(t.GetInt(u"3-499"), 499);
}

}  // namespace
}  // namespace pelko
