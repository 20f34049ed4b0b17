// The Mongolian input method: transliteration, vowel harmony, the word list
// and the candidate pages.
#include <gtest/gtest.h>

#include "social/mongol/MongolIme.h"

namespace pelko {
namespace {

TEST(MongolTable, LinesWithOtherFieldCountsAreReportedAndStillUsed) {
  TransliterationTable t;
  // The blank line gives no warning; only the line with three fields and the line with one field
  // are reported, each with its text as it stands, while the tab-separated and space-separated
  // lines are both read.
  const QStringList warnings = t.Load(QString::fromUtf8("ᠠ\ta\r\nᠡ e\n\nᠢ i extra\nᠨ\n\u200C zwnj\nx y\n").toUtf8());
  EXPECT_EQ(warnings, (QStringList{QString::fromUtf8("ᠢ i extra"), QString::fromUtf8("ᠨ")}));
  EXPECT_EQ(t.Reading(0x1820), "a");
  EXPECT_EQ(t.Reading(0x1822), "i");
  EXPECT_EQ(t.Reading(0x1828), "#");  // the line without a reading changes nothing
  EXPECT_EQ(t.Reading(0x200C), "zwnj");
  // Fixed readings win over the table; letters outside it are dropped.
  EXPECT_EQ(Transliterate(QString::fromUtf8("ᠠ\u180Bᠡ\u1829\u200C\u202F1ᠨ") + QChar(0x00E9), t),
            QString::fromUtf8("a1en̅g̅'+1#"));
}

TEST(MongolTable, VowelHarmony) {
  struct Case {
    const char16_t* word;
    bool passes;
  } cases[] = {
      {u"\u182E\u1820\u1821", false},        // a then e
      {u"\u1822\u1821\u1820", true},         // neutral i first: anything
      {u"\u1821\u1826\u1822\u1820", false},  // front, then back
      {u"\u1820\u1823\u1822\u1824", true},   // back with neutral
      {u"\u1820\u180E\u1821", true},         // the separator ends the test
      {u"\u1820\u202F\u1821", true},
      {u"", true},
  };
  // Each case is built from its UTF-16 literal, so the empty word is tested too and passes, as
  // nothing in it can break harmony.
  for (const Case& c : cases) EXPECT_EQ(PassesVowelHarmony(QString::fromUtf16(c.word)), c.passes);
}

QByteArray Words(int n, const char* key = "ab") {
  QByteArray text;
  // Every line goes under one key, so Words(2) gives "ab|w0 0.0\nab|w1 0.1\n": the words come out
  // as w0, w1, … in file order.
  for (int i = 0; i < n; ++i) text += QByteArray(key) + "|w" + QByteArray::number(i) + " 0." + QByteArray::number(i) + "\n";
  return text;
}

TEST(MongolWords, StoredListLoadsKeysInFileOrder) {
  MongolWordList list;
  // Of the five lines, "bad line" and the one whose probability is not a number add no key, which
  // leaves only a and b.
  ASSERT_TRUE(list.Load(MongolWordList::Scramble("a|x 0.5\r\na|y 0.9\nb|x 1\nbad line\nc|z notanumber\n")));
  EXPECT_EQ(list.KeyCount(), 2);
  const auto a = list.Candidates("a");
  ASSERT_EQ(a.size(), 2);
  EXPECT_EQ(a[0].word, "x");  // file order, not probability order
  EXPECT_DOUBLE_EQ(a[1].probability, 0.9);
  // The same word under two keys shares one string buffer.
  EXPECT_TRUE(a[0].word.isSharedWith(list.Candidates("b")[0].word));
  EXPECT_TRUE(list.Candidates("zz").isEmpty());
  // Load expects scrambled bytes and refuses plain text, which LoadText takes instead.
  EXPECT_FALSE(list.Load("a|x 0.5\n")) << "an unscrambled file";
  ASSERT_TRUE(list.LoadText(Words(MongolWordList::kMaxPerKey + 5)));
  // The five lines past kMaxPerKey under one key are dropped.
  EXPECT_EQ(list.Candidates("ab").size(), MongolWordList::kMaxPerKey);
}

TEST(MongolInputPages, PagingAndChoicesStayOnTheVisiblePage) {
  MongolWordList list;
  ASSERT_TRUE(list.LoadText(Words(20)));
  MongolInput in(&list);
  in.Start("ab");
  // With 20 candidates and 9 per page, pages start at 0, 9 and 18, and the last page holds 2.
  EXPECT_EQ(in.Visible().size(), 9);
  EXPECT_FALSE(in.HasPrevious());
  EXPECT_FALSE(in.PreviousPage());
  // Choice numbers count from 1 within the visible page: choice 9 on the first page is candidate
  // 8, w8, and choice 2 on the third is candidate 18 + 1, w19.
  EXPECT_EQ(in.Choose(9), "w8");
  EXPECT_TRUE(in.NextPage());
  EXPECT_TRUE(in.NextPage());
  EXPECT_EQ(in.PageOffset(), 18);
  EXPECT_FALSE(in.NextPage()) << "the third page is the last";
  EXPECT_FALSE(in.HasNext());
  EXPECT_EQ(in.Visible().size(), 2);
  EXPECT_EQ(in.Choose(2), "w19");
  // Choice 5 would be candidate 23 of 20: nothing, not a read past the list.
  for (int n : {0, 3, 5, 9, 10, -1}) EXPECT_FALSE(in.Choose(n)) << n;
  EXPECT_TRUE(in.PreviousPage());
  EXPECT_EQ(in.PageOffset(), 9);
  // A key with no words empties the list and puts the page back at 0.
  in.Lookup("zz");
  EXPECT_TRUE(in.Candidates().isEmpty());
  EXPECT_EQ(in.PageOffset(), 0);
  EXPECT_FALSE(in.Choose(1));
}

TEST(MongolInputPages, ReaderKeys) {
  // Digits map in order onto U+1810 to U+1819, so '0' gives 0x1810 and '9' gives 0x1819; other
  // scripts' digits give nothing.
  EXPECT_EQ(MongolianKeyCharacter('0'), QChar(0x1810));
  EXPECT_EQ(MongolianKeyCharacter('9'), QChar(0x1819));
  EXPECT_EQ(MongolianKeyCharacter(','), QChar(0x1802));
  EXPECT_EQ(MongolianKeyCharacter(':'), QChar(0x1804));
  EXPECT_EQ(MongolianKeyCharacter('-'), QChar(0x180A));
  for (char16_t c : {u'a', u'/', u'\u0660', u'\uFF10'}) EXPECT_FALSE(MongolianKeyCharacter(QChar(c)));
  EXPECT_TRUE(OpensMongolInput('.'));
  EXPECT_TRUE(OpensMongolInput('q'));
  EXPECT_FALSE(OpensMongolInput('Q'));
  EXPECT_FALSE(OpensMongolInput(QChar(0x00E9)));
}

TEST(MongolInputPages, ShippedTablesLoad) {
  // The tables still load although the folder passed does not exist.
  const MongolImeData d = LoadMongolIme(QStringLiteral("/nonexistent/"));
  ASSERT_TRUE(d.available);
  EXPECT_TRUE(d.tableWarnings.isEmpty()) << d.tableWarnings.join('\n').toStdString();
  EXPECT_EQ(d.table.Reading(0x1820), "a");
  EXPECT_EQ(d.table.Reading(0x182E), "m");
  ASSERT_FALSE(d.words.Candidates("mongol").isEmpty());
  // The first word under the key mongol, read back through the shipped table.
  EXPECT_EQ(Transliterate(d.words.Candidates("mongol")[0].word, d.table), QString::fromUtf8("mon̅g̅gol"));
}

}  // namespace
}  // namespace pelko
