// The library server's own pieces: query decoding, password hashes, the store.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "server/LibraryServer.h"
#include "server/LibraryStore.h"
#include "server/PasswordHash.h"

namespace pelko::server {
namespace {

TEST(ServerQuery, DecodesFormEncodedValuesAsUtf8) {
  const auto q = ParseQuery("w=%e6%b5%8b+%E8%AF%95&u=a%26b%3dc&L&F=x+y%2By");
  EXPECT_EQ(q.value("w"), QString::fromUtf8("测 试"));
  EXPECT_EQ(q.value("u"), QStringLiteral("a&b=c"));
  EXPECT_TRUE(q.contains("L"));
  EXPECT_EQ(q.value("F"), QStringLiteral("x y+y"));
}

TEST(PasswordHash, VerifiesOnlyTheSamePasswordAndSaltsEachHash) {
  const PasswordHash a = HashPassword(QString::fromUtf8("口令 1"), 1000);
  const PasswordHash b = HashPassword(QString::fromUtf8("口令 1"), 1000);
  EXPECT_TRUE(VerifyPassword(QString::fromUtf8("口令 1"), a));
  EXPECT_FALSE(VerifyPassword(QString::fromUtf8("口令 2"), a));
  EXPECT_FALSE(VerifyPassword(QString(), a));
  EXPECT_NE(a.salt, b.salt);
  EXPECT_NE(a.hash, b.hash);
  EXPECT_FALSE(VerifyPassword(QStringLiteral("x"), PasswordHash{}));
}

TEST(LibraryStore, SearchTakesTheQueryLiterally) {
  QTemporaryDir dir;
  LibraryStore store;
  ASSERT_EQ(store.OpenSqlite(dir.path()), QString());
  const int cat = store.EnsureCategory(0, QStringLiteral("a"));
  for (const char* name : {"100%_done.txt", "1000 done.txt", "it's.txt"}) {
    StoredBook b;
    b.category = cat;
    b.name = QString::fromUtf8(name);
    b.stored = b.name;
    ASSERT_TRUE(store.AddBook(b)) << qPrintable(store.lastError());
  }
  EXPECT_EQ(store.Search(0, QStringLiteral("%_")).size(), 1u);
  EXPECT_EQ(store.Search(0, QStringLiteral("it's")).size(), 1u);
  EXPECT_EQ(store.Search(0, QStringLiteral("done 100")).size(), 2u);  // every word, any order
  EXPECT_EQ(store.Search(1, QStringLiteral("done")).size(), 0u);      // another library
  EXPECT_EQ(store.Search(0, QStringLiteral("' OR 1=1 --")).size(), 0u);
  // A category keeps its number; a new one gets the next.
  EXPECT_EQ(store.EnsureCategory(0, QStringLiteral("a")), cat);
  EXPECT_EQ(store.EnsureCategory(0, QStringLiteral("b")), cat + 1);
  EXPECT_EQ(store.Categories(0), (QStringList{"a", "b"}));
}

}  // namespace
}  // namespace pelko::server
