#include <gtest/gtest.h>

#include <QStringList>

#include "library/ui/NavigatorCommandTable.h"

namespace pelko {
namespace {

// Who answered each word, in the order the words were run.
struct Recorder {
  QStringList calls;
  NavigatorCommandTable::Handler As(const QString& who) {
    return [this, who](NavNode*, const QString& word) { calls << who + QLatin1Char(':') + word; };
  }
};

TEST(NavigatorCommandTable, ExactWordsComeBeforeFamiliesAndFamiliesKeepTheirOrder) {
  Recorder r;
  NavigatorCommandTable t;
  t.AddFamily([](const QString& w) { return w.startsWith(QLatin1String("br:")); }, r.As("browser"));
  t.AddFamily([](const QString& w) { return w.endsWith(QLatin1String(".doc")); }, r.As("doc"));
  t.Add("search", r.As("window"));
  t.Add("search", r.As("library"));  // a later owner of a word does not take it over
  t.AddFamily([](const QString& w) { return w == QLatin1String("search") || w.startsWith(QLatin1String("hot_")); },
              r.As("libraryFamily"));

  for (const char* w : {"search", "br:x.doc", "a.doc", "hot_7", "br:site"}) EXPECT_TRUE(t.Run(nullptr, w)) << w;
  EXPECT_EQ(r.calls, QStringList({"window:search", "browser:br:x.doc", "doc:a.doc", "libraryFamily:hot_7",
                                  "browser:br:site"}));

  EXPECT_FALSE(t.Run(nullptr, "nothing"));
  EXPECT_FALSE(t.Answers(""));
  EXPECT_TRUE(t.Answers("hot_"));
  EXPECT_EQ(r.calls.size(), 5);  // a word no one answers runs nothing
}

}  // namespace
}  // namespace pelko
