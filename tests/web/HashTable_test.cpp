/*
 * Tests THashTable. The constructor rounds the requested size to a bucket count, and Find can
 * optionally create entries. Keys are upper-cased unless the third constructor argument makes them
 * case sensitive, and LoadFromResource reads key-value lines. ComputeKeyLengths prepares
 * LongestMatch for longest-prefix scans. Tests that store strings pass true as the second
 * argument, and those that store integers pass false.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/HashTable.h"

namespace pelko {
namespace {

TEST(HashTable, BucketCountIsThePowerOfTwoJustBelowTheRequest) {
  // The largest power of two strictly below the request, but never under 512: 1024 gives 512, 1025
  // gives 1024 and 4096 gives 2048.
  const std::pair<int, int> cases[] = {{1, 512}, {256, 512}, {512, 512}, {1024, 512},
                                       {1025, 1024}, {2048, 1024}, {4096, 2048}};
  for (auto [requested, buckets] : cases) {
    THashTable t(requested, true, true, false);
    EXPECT_EQ(t.BucketCount(), buckets) << requested;
  }
}

TEST(HashTable, FindCreatesOnlyWhenAskedAndCountsEntries) {
  THashTable t(16, false, true, false);
  EXPECT_EQ(t.Find(u"abc"), nullptr);
  EXPECT_EQ(t.Count(), 0);
  THashTable::Entry* e = t.Find(u"abc", true);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->value, 0);
  EXPECT_EQ(t.Find(u"abc", true), e);
  EXPECT_EQ(t.Count(), 1);
  // Many keys in few buckets: every one stays reachable through its chain.
  for (int i = 0; i < 5000; ++i) t.SetInt(QString::number(i), i * 3);
  EXPECT_EQ(t.Count(), 5001);
  for (int i = 0; i < 5000; i += 7) EXPECT_EQ(t.GetInt(QString::number(i)), i * 3);
  EXPECT_EQ(t.GetInt(u"missing", -5), -5);
}

TEST(HashTable, KeysAreUpperCasedUnlessCaseSensitive) {
  THashTable loose(16, true, false, false);
  loose.SetString(u"nbsp", QStringLiteral("x"));
  EXPECT_EQ(loose.GetString(u"NBSP"), QStringLiteral("x"));
  EXPECT_EQ(loose.Count(), 1);
  THashTable exact(16, true, true, false);
  exact.SetString(u"nbsp", QStringLiteral("x"));
  EXPECT_TRUE(exact.GetString(u"NBSP").isEmpty());
}

TEST(HashTable, LoadSplitsAtTheLastBlank) {
  THashTable s(256, true, true, false);
  // Each line is split at its last blank, so "a b c" stores key "a b" with value "c". A line with
  // no blank stores a key with an empty value, and both CRLF and LF end a line.
  ASSERT_TRUE(s.LoadFromResource("a b c\r\nlonely\n\xef\xa4\x80 \xe8\xb1\x88\n"));
  EXPECT_EQ(s.GetString(u"a b"), QStringLiteral("c"));
  ASSERT_NE(s.Find(u"lonely"), nullptr);
  EXPECT_TRUE(s.GetString(u"lonely").isEmpty());
  EXPECT_EQ(s.GetString(u"\uF900"), QStringLiteral("\u8C48"));
  EXPECT_EQ(s.Count(), 3);

  THashTable n(256, false, true, false);
  ASSERT_TRUE(n.LoadFromResource("amp 38\nbad x1\n"));
  EXPECT_EQ(n.GetInt(u"amp"), 38);
  // The non-numeric value loads as 0 rather than the fallback, because the key exists; empty input
  // fails to load.
  EXPECT_EQ(n.GetInt(u"bad", -1), 0);
  EXPECT_FALSE(n.LoadFromResource(QByteArray()));
}

TEST(HashTable, LongestMatchTriesOnlyTheCharactersThatAreLeft) {
  THashTable t(256, true, true, false);
  t.SetString(u"\u4E2D\u534E", QStringLiteral("x"));
  t.SetString(u"\u4E2D\u534E\u4EBA\u6C11", QStringLiteral("y"));
  t.SetString(u"ab", QStringLiteral("z"));
  t.ComputeKeyLengths();
  // The longest key starting with U+4E2D has four characters, and keys starting with any other
  // character have at most two.
  EXPECT_EQ(t.LongestKeyFor(0x4E2D), 4);
  EXPECT_EQ(t.LongestOtherKey(), 2);
  // An exact-size buffer: reading one character too far is caught by ASan.
  const std::u16string text = u"\u4E2D\u534E\u4EBA";
  std::vector<QChar> buf(text.begin(), text.end());
  // Only three characters are available, so the four-character key cannot fit and the
  // two-character key matches.
  EXPECT_EQ(t.LongestMatch(buf.data(), qsizetype(buf.size())), 2);
  EXPECT_EQ(t.LongestMatch(buf.data(), 1), 0);
  EXPECT_EQ(t.LongestMatch(buf.data(), 0), 0);
  std::vector<QChar> ab{QChar(u'a'), QChar(u'b')};
  EXPECT_EQ(t.LongestMatch(ab.data(), 2), 2);
  EXPECT_EQ(t.LongestMatch(ab.data() + 1, 1), 0);
}

TEST(HashTable, KeyLengthsAboveAByteAreClamped) {
  THashTable t(256, true, true, false);
  const QString longKey = QString(u'\u4E00') + QString(300, u'x');
  t.SetString(longKey, QStringLiteral("v"));
  t.SetString(u"\u4E00\u4E01", QStringLiteral("w"));
  t.ComputeKeyLengths();
  EXPECT_EQ(t.LongestKeyFor(0x4E00), 255);  // not 300 % 256 = 44
  EXPECT_EQ(t.GetString(longKey), QStringLiteral("v"));
  const QString text = QString(u'\u4E00') + QString(u'\u4E01') + QString(298, u'y');
  // The 301-character key cannot match this text, so the answer is the two-character key even
  // though the recorded maximum is 255.
  EXPECT_EQ(t.LongestMatch(text.constData(), text.size()), 2);
}

TEST(HashTable, ToListOrders) {
  THashTable t(16, false, true, false);
  t.SetInt(u"b", 1);
  t.SetInt(u"c", 3);
  t.SetInt(u"a", 2);
  auto keys = [](const QList<THashTable::Item>& l) {
    QString s;
    for (const auto& i : l) s += i.key;
    return s;
  };
  // Mode 1 orders by descending value, mode 2 by key and mode 3 by ascending value; for mode 0
  // only the size is checked.
  EXPECT_EQ(keys(t.ToList(1)), QStringLiteral("cab"));
  EXPECT_EQ(keys(t.ToList(2)), QStringLiteral("abc"));
  EXPECT_EQ(keys(t.ToList(3)), QStringLiteral("bac"));
  EXPECT_EQ(t.ToList(0).size(), 3);
  int visited = 0;
  // ForEach stops when the callback returns false; the second call returns false, so exactly two
  // entries are visited.
  t.ForEach([&visited](const THashTable::Entry&) { return ++visited < 2; });
  EXPECT_EQ(visited, 2);
}

}  // namespace
}  // namespace pelko
