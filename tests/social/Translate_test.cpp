/*
 * Checks the translation table behind Translate: the column a language index reads, the fall-back
 * from a missing cell to English and then to the key, dropping cells whose printf placeholders
 * disagree with the key, and that the embedded table parses cleanly. In these tables the index
 * selects the column: 0 is the key, 1 traditional Chinese and 2 English. It also checks the
 * placeholder extractor and the mapping from language identifiers and POSIX locale names to short
 * codes.
 */
#include <gtest/gtest.h>

#include "base/Translate.h"
#include "resources/Resources.h"

namespace pelko {
namespace {

// Restores the process-wide language after a test changes it.
struct LanguageGuard {
  int saved = LanguageIndex();
  ~LanguageGuard() { SetLanguageIndex(saved); }
};

// Each case sets the process-wide index before translating; the guard puts the index back
// afterwards.
TEST(Translate, FallbackOrderOfTheEmbeddedTable) {
  LanguageGuard g;
  struct Case {
    int language;
    const char* key;
    const char* expected;
  } cases[] = {
      {0, "打开文件", "打开文件"},
      {1, "打开文件", "開啟檔案"},   // the table's own traditional text
      {1, "头发", "头发"},           // not a key: unchanged, not converted
      {1, "书籍信息", "書籍信息"},   // a key without one: converted script
      {2, "打开文件", "Open File"},
      {4, "打开文件", "ファイルを開く"},
      {5, "打开文件", "ཡིག་ཆ་ཁ་ཕྱེ།"},
      {5, "制作书籍", "Make a Book"},  // no Tibetan cell: English
      {3, "未见于表中的文字", "未见于表中的文字"},
      {2, "澄鉴读书", "Pelko Reader"},
  };
  for (const auto& c : cases) {
    SetLanguageIndex(c.language);
    EXPECT_EQ(Translate(c.key).toStdString(), std::string(c.expected)) << c.language << " " << c.key;
  }
}

TEST(Translate, FallbacksOfAConstructedTable) {
  // French missing -> English; English missing -> the key; duplicate key:
  // the first row wins.
  const TTranslationTable t = TTranslationTable::Parse(
      "# comment\n"
      "甲\t\tA\t\tエー\t\n"
      "乙\t\t\t\t\t\n"
      "甲\t\tsecond\tdeuxième\t\t\n");
  // The duplicate row still counts, so three rows remain after the comment line.
  EXPECT_EQ(t.RowCount(), 3);
  EXPECT_EQ(t.Translate(QStringLiteral("甲"), 3), QStringLiteral("A"));
  EXPECT_EQ(t.Translate(QStringLiteral("甲"), 4), QStringLiteral("エー"));
  EXPECT_EQ(t.Translate(QStringLiteral("乙"), 2), QStringLiteral("乙"));
  EXPECT_EQ(t.Translate(QStringLiteral("乙"), 5), QStringLiteral("乙"));
  // KeyOf is the reverse look-up from a translated text back to its key; text from the duplicate
  // row finds no key, since only the first row is used.
  EXPECT_EQ(t.KeyOf(QStringLiteral("エー"), 2), QStringLiteral("甲"));
  EXPECT_EQ(t.KeyOf(QStringLiteral("second"), 2), QString());
}

TEST(Translate, PlaceholderMismatchIsReportedAndTheCellDropped) {
  QStringList problems;
  // "%s chapters" does not match the key's %d, so the English cell is dropped and English falls
  // back to the key; "Trouvé %s %d" has the right placeholders in the wrong order, so French falls
  // back to English. Together they make the two problems counted below.
  const TTranslationTable t = TTranslationTable::Parse(
      "共%d章\t\t%s chapters\t%d chapitres\t\t\n"
      "发现%d个%s文件\t\tFound %d %s files\tTrouvé %s %d\t\t\n"
      "百分之百\t\t100%%\t\t\t\n",
      &problems);
  EXPECT_EQ(problems.size(), 2) << problems.join(u'\n').toStdString();
  EXPECT_EQ(t.Translate(QStringLiteral("共%d章"), 2), QStringLiteral("共%d章"));
  EXPECT_EQ(t.Translate(QStringLiteral("共%d章"), 3), QStringLiteral("%d chapitres"));
  EXPECT_EQ(t.Translate(QStringLiteral("发现%d个%s文件"), 3), QStringLiteral("Found %d %s files"));
  // %% is a literal percent, not a placeholder, so "100%%" matches a key that has none.
  EXPECT_EQ(t.Translate(QStringLiteral("百分之百"), 2), QStringLiteral("100%%"));
}

// A wrong placeholder in any cell would crash the formatting that uses it.
TEST(Translate, EmbeddedTableIsCompleteAndItsPlaceholdersMatch) {
  QStringList problems;
  // The table is read from the program's embedded resources.
  const TTranslationTable t = TTranslationTable::Parse(ReadResource(QStringLiteral("translations.tsv")), &problems);
  EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
  ASSERT_GE(t.RowCount(), 373);
  int traditional = 0;
  for (int i = 0; i < t.RowCount(); ++i) {
    const auto& row = t.RowAt(i);
    EXPECT_FALSE(row[2].isEmpty()) << "no English for " << row[0].toStdString();
    EXPECT_FALSE(row[0].contains(u'\t'));
    if (!row[1].isEmpty()) ++traditional;
  }
  // Only three rows carry their own traditional Chinese text; the other rows are converted from
  // the key.
  EXPECT_EQ(traditional, 3);
  EXPECT_EQ(t.RowAt(0)[0], QStringLiteral("澄鉴读书"));
  // Row 372 is checked as the last of the 373 rows.
  EXPECT_EQ(t.RowAt(372)[0], QStringLiteral("软件有新版本 %.2f 版。 可点手动升级更新"));
}

// Flags, width, precision and length modifiers stay part of a placeholder, and %% is skipped.
TEST(Translate, PrintfPlaceholders) {
  EXPECT_EQ(PrintfPlaceholders(QStringLiteral("发现%d个%s文件，成功转换%d个")),
            (QStringList{"%d", "%s", "%d"}));
  EXPECT_EQ(PrintfPlaceholders(QStringLiteral("版本 %.2f 100%% %-5ld")), (QStringList{"%.2f", "%-5ld"}));
  EXPECT_TRUE(PrintfPlaceholders(QStringLiteral("百分之百")).isEmpty());
}

TEST(Translate, LanguageCodes) {
  const std::pair<int, const char*> ids[] = {{1033, "en"}, {2052, "zh"}, {12300, "fr"}, {1105, "bo"},
                                             {2128, "mn"}, {1041, "ja"}, {9999, ""},    {0, ""}};
  // These are Windows language identifiers; an unknown one or 0 gives an empty code.
  for (auto [id, code] : ids) EXPECT_EQ(LanguageCodeForIdentifier(id), QString::fromLatin1(code)) << id;
  // The encoding after the dot and the modifier after @ are dropped, and the underscore becomes a
  // hyphen; C and POSIX give no locale name.
  EXPECT_EQ(LocaleNameFromPosix(QStringLiteral("zh_CN.UTF-8")), QStringLiteral("zh-CN"));
  EXPECT_EQ(LocaleNameFromPosix(QStringLiteral("fr_FR@euro")), QStringLiteral("fr-FR"));
  EXPECT_EQ(LocaleNameFromPosix(QStringLiteral("C.UTF-8")), QString());
  EXPECT_EQ(LocaleNameFromPosix(QStringLiteral("POSIX")), QString());
}

}  // namespace
}  // namespace pelko
