// Local dictionaries, word finding under the mouse and the new-words notebook.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "social/dict/ByteScrambler.h"
#include "social/dict/Dictionary.h"
#include "social/dict/NewWords.h"
#include "social/dict/WordFinder.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

const QString kTsheg = QStringLiteral("\u0F0B");
const QString kShad = QStringLiteral("\u0F0D");
// བཀྲ་ཤིས་བདེ་ལེགས (ba ka subjoined-ra, tsheg, sha i sa, ...)
const QString kBkra = QStringLiteral("\u0F56\u0F40\u0FB2");
const QString kShis = QStringLiteral("\u0F64\u0F72\u0F66");
const QString kBde = QStringLiteral("\u0F56\u0F51\u0F7A");
const QString kLegs = QStringLiteral("\u0F63\u0F7A\u0F42\u0F66");

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DictionaryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dicPath = dir.filePath("dics/test.dic");
    QDir().mkpath(dir.filePath("dics"));
    ASSERT_TRUE(WriteDictionary(dicPath, "Test dictionary",
                                {{"house", "<b>maison</b>"},
                                 {"book", "livre"},
                                 {"house", "second house ignored"},
                                 {kBkra, "bkra"},
                                 {kBkra + kTsheg + kShis, "bkra shis"},
                                 {kBde, QString::fromUtf8("\u0F56\u0F51\u0F7A\u0F0B happiness, 安乐")}}));
  }
  QTemporaryDir dir;
  QString dicPath;
};

TEST_F(DictionaryFiles, WrittenPairLoadsWithTitleAndDefinitions) {
  auto d = LocalDictionary::Load(dicPath);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Title(), "Test dictionary");
  EXPECT_EQ(d->EntryCount(), 5);
  EXPECT_EQ(d->Definition("house"), "<b>maison</b>");
  EXPECT_EQ(d->Definition(kBde)->right(2), QString::fromUtf8("安乐"));
  EXPECT_FALSE(d->Definition("absent"));
  // Both files are scrambled: no headword or definition is readable as stored.
  EXPECT_FALSE(ReadAll(dir.filePath("dics/test.index")).contains("ESDC"));
  EXPECT_FALSE(ReadAll(dicPath).contains(QByteArray("m\0a\0i\0s", 7)));
}

// Builds an unscrambled index by hand, scrambles it, and parses it.
QByteArray Index(qint32 count, const QByteArray& entries) {
  QByteArray b("ESDC");
  b += QByteArray("T") + QByteArray(63, '\0');
  char le[4];
  qToLittleEndian(count, le);
  b.append(le, 4);
  b += entries;
  ScrambleBytes(b, kDictionaryKey);
  return b;
}
QByteArray Entry(const QString& word, quint32 offset) {
  QByteArray b(reinterpret_cast<const char*>(word.utf16()), word.size() * 2);
  b.append(2, '\0');
  char le[4];
  qToLittleEndian(offset, le);
  return b.append(le, 4);
}

TEST(DictionaryIndex, CountsAndOffsetsAreBoundedByTheFiles) {
  const QByteArray two = Entry("a", 0) + Entry("b", 96);
  struct Case {
    const char* name;
    QByteArray bytes;
    int entries;  // -1: refused
  } cases[] = {
      {"two entries", Index(2, two), 2},
      {"count larger than the file", Index(1000000, two), -1},
      {"negative count", Index(-1, two), -1},
      {"entry cut before its offset", Index(2, two.left(two.size() - 2)), -1},
      {"headword without NUL", Index(1, QByteArray("a\0b\0c\0", 6)), -1},
      {"too short for a header", QByteArray("ESDC"), -1},
  };
  for (const Case& c : cases) {
    auto d = LocalDictionary::FromIndexBytes(c.bytes, 100);
    EXPECT_EQ(d ? d->EntryCount() : -1, c.entries) << c.name;
  }
  // The entries file is 98 bytes: offset 96 cannot hold a length field.
  auto small = LocalDictionary::FromIndexBytes(Index(2, two), 98);
  ASSERT_TRUE(small);
  EXPECT_TRUE(small->Contains(u"a"));
  EXPECT_FALSE(small->Contains(u"b"));
  QByteArray unscrambledMagic = Index(0, {});
  UnscrambleBytes(unscrambledMagic, kDictionaryKey);
  EXPECT_FALSE(LocalDictionary::FromIndexBytes(unscrambledMagic, 0)) << "plain (unscrambled) index";
}

TEST(DictionaryIndex, DefinitionLengthsAreBoundedByTheEntriesFile) {
  auto dic = [](qint32 len, int units) {
    QByteArray b(4, '\0');
    qToLittleEndian(len, b.data());
    return b + QByteArray(units * 2, 'x');
  };
  EXPECT_TRUE(LocalDictionary::DefinitionAt(dic(3, 2), 0));
  EXPECT_EQ(LocalDictionary::DefinitionAt(dic(1, 0), 0), QString());
  EXPECT_FALSE(LocalDictionary::DefinitionAt(dic(4, 2), 0)) << "longer than the file";
  EXPECT_FALSE(LocalDictionary::DefinitionAt(dic(0x7fffffff, 2), 0));
  EXPECT_FALSE(LocalDictionary::DefinitionAt(dic(0, 2), 0));
  EXPECT_FALSE(LocalDictionary::DefinitionAt(dic(-5, 2), 0));
  EXPECT_FALSE(LocalDictionary::DefinitionAt(dic(3, 2), 6));
  EXPECT_FALSE(LocalDictionary::DefinitionAt(dic(3, 2), -1));
}

TEST_F(DictionaryFiles, ShelfSkipsFilesThatAreNotDictionaries) {
  test::WriteFile(dir, "dics/lonely.dic", "no index beside it");
  test::WriteFile(dir, "dics/plain.dic", "x");
  test::WriteFile(dir, "dics/plain.index", QByteArray(200, 'x'));
  DictionaryShelf shelf;
  EXPECT_EQ(shelf.LoadFolder(dir.filePath("dics")), 1);
  EXPECT_EQ(shelf.Titles(), QStringList{"Test dictionary"});
  EXPECT_EQ(shelf.LoadFolder(dir.filePath("missing")), 0);
}

TEST_F(DictionaryFiles, LookupShortensTibetanWordsAndFoldsCapitals) {
  DictionaryShelf shelf;
  shelf.LoadFolder(dir.filePath("dics"));
  struct Case {
    QString word, headword;
  } cases[] = {
      {"house", "house"},
      {"House", "house"},
      {"houses", "house"},
      {kBde + kTsheg, kBde},                                      // trailing tsheg dropped
      {kBde + kTsheg + kLegs, kBde},                              // only the first syllable is a headword
      {kBkra + kTsheg + kShis + kTsheg + kBde, kBkra + kTsheg + kShis},  // longest match
      // Cutting the vowel sign of ཤི goes on through its base letter and the
      // tsheg, and stops at the stack བཀྲ instead of cutting the word away.
      {kBkra + kTsheg + QStringLiteral("\u0F64\u0F72"), kBkra},
  };
  for (const Case& c : cases) {
    auto found = shelf.Lookup("Test dictionary", c.word);
    ASSERT_TRUE(found) << c.word.toStdString();
    EXPECT_EQ(found->word, c.headword) << c.word.toStdString();
  }
  EXPECT_FALSE(shelf.Lookup("Test dictionary", "zebra"));
  EXPECT_FALSE(shelf.Lookup("Test dictionary", QStringLiteral("\u4E2D\u6587")));
  EXPECT_FALSE(shelf.Lookup("Other", "house"));
}

// How words were looked up before the longest headword bounded the work:
// every shorter form hashed, the whole word first.  Kept as the reference the
// look-up must agree with.
QString HeadwordByEveryForm(const LocalDictionary& d, QString w) {
  if (w.endsWith(kTsheg)) w.chop(1);
  while (!w.isEmpty()) {
    if (d.Contains(w)) return w;
    if (w.toLower() != w && d.Contains(w.toLower())) return w.toLower();
    w = ShortenWord(w);
  }
  return {};
}

TEST_F(DictionaryFiles, VeryLongWordsFindTheSameHeadwordsWithBoundedWork) {
  DictionaryShelf shelf;
  shelf.LoadFolder(dir.filePath("dics"));
  const LocalDictionary* d = shelf.Find("Test dictionary");
  ASSERT_TRUE(d);
  ASSERT_EQ(d->LongestHeadword(), (kBkra + kTsheg + kShis).size());
  QString syllables;
  while (syllables.size() < 60000) syllables += kBde + kTsheg;
  const struct {
    const char* name;
    QString word, headword;
  } cases[] = {
      {"60,000 letters after a headword", "House" + QString(60000, QLatin1Char('x')), "house"},
      {"60,000 letters", QString(60000, QLatin1Char('x')), ""},
      {"Tibetan syllables", syllables, kBde},
      {"combining signs", kBkra + kTsheg + QString(60000, QChar(0x0F72)), kBkra},
  };
  for (const auto& c : cases) {
    LookupWork work;
    const auto found = shelf.Lookup("Test dictionary", c.word, &work);
    EXPECT_EQ(found ? found->word : QString(), c.headword) << c.name;
    // What hashing every form found (on a shorter word: that took minutes).
    EXPECT_EQ(HeadwordByEveryForm(*d, c.word.left(600)), c.headword) << c.name;
    // Only forms as long as the longest headword are hashed (each at most
    // twice, as it is and lower-cased), not the 60,000 forms of the word.
    EXPECT_LE(work.probes, 2 * d->LongestHeadword()) << c.name;
    EXPECT_LE(work.hashedUnits, 2 * d->LongestHeadword() * d->LongestHeadword()) << c.name;
  }
}

// Forms longer than the longest headword are skipped on the ground that
// lower-casing never shortens a word.
TEST(DictionaryLookup, LowerCaseIsNeverShorter) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const QString s = QString::fromUcs4(&c, 1);
    ASSERT_GE(s.toLower().size(), s.size()) << std::hex << quint32(c);
  }
}

// The dictionary the program ships: words, their capitalised and inflected
// forms and longer strings find the headword they found before.
TEST(DictionaryLookup, ShippedDictionaryFindsWhatItFoundBefore) {
  DictionaryShelf shelf;
  ASSERT_EQ(shelf.LoadFolder(QStringLiteral(PELKO_TEST_DATA "/../resources/data/dics")), 1);
  const QString title = shelf.Titles().value(0);
  const LocalDictionary* d = shelf.Find(title);
  ASSERT_TRUE(d);
  const struct {
    const char* word;
    const char* headword;
  } table[] = {
      {"House", "house"},         {"houses", "house"},   {"walking", "walk"},
      {"Unhappiness", ""},        {"bookshelves", "book"}, {"xyzzy", ""},
  };
  for (const auto& c : table) {
    const auto found = shelf.Lookup(title, QString::fromUtf8(c.word));
    EXPECT_EQ(found ? found->word : QString(), QString::fromUtf8(c.headword)) << c.word;
  }
  // Every 7th headword, as it is, capitalised, with an ending and with a
  // long tail: the same answer as hashing every form.
  const QStringList headwords = d->Headwords();
  int compared = 0;
  for (qsizetype i = 0; i < headwords.size(); i += 7) {
    const QString& h = headwords[i];
    for (const QString& w : {h, h.toUpper(), h + "s", h + "ing", h + QString(100, QLatin1Char('q'))}) {
      const QString before = HeadwordByEveryForm(*d, w);
      const auto found = shelf.Lookup(title, w);
      if (found) ASSERT_EQ(found->word, before) << w.toStdString();
      // Nothing: no headword, or one whose definition cannot be read.
      else ASSERT_TRUE(before.isEmpty() || !d->Definition(before)) << w.toStdString();
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000);
}

TEST(WordFinder, FindsLatinWordsAndTibetanWordsUnderThePoint) {
  const QString tib = kBkra + kTsheg + kShis + kTsheg + kBde + kShad + kLegs;
  struct Case {
    const char* name;
    QString line;
    int pos;
    QString next, expected;
  } cases[] = {
      {"middle of a word", "The well-known house.", 7, {}, "well-known"},
      {"accented letters", QString::fromUtf8("un café noir"), 5, {}, QString::fromUtf8("café")},
      {"punctuation", "house.", 5, {}, ""},
      {"Chinese", QString::fromUtf8("中文 text"), 0, {}, ""},
      {"outside the line", "abc", 3, {}, ""},
      {"second syllable runs on to the shad", tib, 5, {}, kShis + kTsheg + kBde},
      {"first syllable", tib, 1, {}, kBkra + kTsheg + kShis + kTsheg + kBde},
      {"on a tsheg: the word after it", tib, 3, {}, kShis + kTsheg + kBde},
      {"wraps to the next line", kBkra + kTsheg, 0, kShis + kShad + kLegs, kBkra + kTsheg + kShis},
      {"Latin does not wrap", "hou", 1, "se", "hou"},
  };
  for (const Case& c : cases) EXPECT_EQ(FindWordAt(c.line, c.pos, c.next), c.expected) << c.name;

  const QString longLine = QString(40, QChar(0x0F40));
  EXPECT_EQ(FindWordAt(longLine, 0).size(), kMaxTibetanWord);
  // Appending the next line keeps the word shorter than the limit.
  EXPECT_EQ(FindWordAt(QString(20, QChar(0x0F40)), 0, QString(20, QChar(0x0F41))).size(), kMaxTibetanWord - 1);
}

TEST(WordFinder, LanguageNamesLinkBookLanguagesToDictionaries) {
  EXPECT_EQ(DictionaryLanguageName("en", "house"), "English");
  EXPECT_EQ(DictionaryLanguageName("en-US", "house"), "English");
  EXPECT_EQ(DictionaryLanguageName("bo", kBde), QString::fromUtf8("བོད་ཡིག"));
  EXPECT_EQ(DictionaryLanguageName("xx", "house"), "xx");
  // A book without a language: the word's script decides.
  EXPECT_EQ(DictionaryLanguageName("", kBde), QString::fromUtf8("བོད་ཡིག"));
  EXPECT_EQ(DictionaryLanguageName("", "house"), "English");
}

TEST(NewWords, NotebookStoresEscapedWordsAndDefinitionsWithoutScripts) {
  QTemporaryDir dir;
  const QString path = dir.filePath("notebook.html");
  ASSERT_TRUE(AddNewWord(path, "house", "<p>maison</p>"));
  ASSERT_TRUE(AddNewWord(path, "<img src=x onerror=alert(1)>",
                         "<html><head><script>alert('x')</script><style>b{}</style></head><body>"
                         "<b onclick=\"steal()\">livre</b><iframe src=\"http://evil\">inner</iframe>"
                         "<a href=\"javascript:alert(2)\">link</a><img src=x onerror=alert(3)>"
                         "<!-- <script>x</script> -->1 &lt; 2</body></html>"));
  const QString text = QString::fromUtf8(ReadAll(path));
  EXPECT_TRUE(text.startsWith("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                              "charset=utf-8\"></head><body><dl>\r\n<dt>house</dt><dd><p>maison</p></dd>\n"));
  EXPECT_TRUE(text.contains("<dt>&lt;img src=x onerror=alert(1)&gt;</dt><dd><b>livre</b>link1 &lt; 2</dd>\n"))
      << text.toStdString();
  for (const char* bad : {"<script", "onclick", "<iframe", "javascript:", "onerror=alert(3)", "inner", "<style"})
    EXPECT_FALSE(text.contains(QLatin1String(bad))) << bad;
  EXPECT_FALSE(text.contains("</dl>"));
}

TEST(OnlineDictionary, TheWordCannotAddParameters) {
  EXPECT_EQ(OnlineDictionaryUrl("house", "dict.example"), "http://dict.example/mini.php?q=house");
  EXPECT_EQ(OnlineDictionaryUrl("a&b=c d", "dict.example"), "http://dict.example/mini.php?q=a%26b%3Dc%20d");
}

}  // namespace
}  // namespace pelko
