#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/ScriptConversion.h"

namespace pelko {
namespace {

// The UI thread and the page thread both convert display text; the first
// use builds the tables.
TEST(ConcurrentScriptConversion, FirstUseFromSeveralThreadsBuildsOneTable) {
  std::vector<QString> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&results, t] {
      for (int i = 0; i < 50; ++i) results[size_t(t)] = ToTraditional(QStringLiteral("头发和面条")) + ToSimplified(QStringLiteral("頭髮"));
    });
  for (auto& th : threads) th.join();
  for (const QString& r : results) EXPECT_EQ(r, QStringLiteral("頭髮和麪條头发"));
}

}  // namespace
}  // namespace pelko
