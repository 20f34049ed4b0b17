#include <gtest/gtest.h>

#include <QFile>

#include "base/ScriptConversion.h"
#include "resources/Resources.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

QString ReadUtf8(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(f.readAll());
}

// Golden pairs made with the reference converter on the same dictionaries.
TEST(ScriptConversion, AgreesWithTheReferenceConverterOnSampleText) {
  EXPECT_EQ(ToTraditional(ReadUtf8(test::TestData("web/script/s2t.in"))).toStdString(),
            ReadUtf8(test::TestData("web/script/s2t.ans")).toStdString());
  EXPECT_EQ(ToSimplified(ReadUtf8(test::TestData("web/script/t2s.in"))).toStdString(),
            ReadUtf8(test::TestData("web/script/t2s.ans")).toStdString());
}

// Every character of the tables' range, one per line, through the reference
// converter.  To traditional the answer is always the same: characters the
// table cannot hold (past U+9FA5, or with a supplementary traditional form)
// are rows of the phrase table.  To simplified, where the answer fits one
// UTF-16 unit the table gives the same, elsewhere the character stays.
TEST(ScriptConversion, CharacterLevelAgreesWithTheReferenceConverter) {
  const struct {
    const char* answers;
    QString (*convert)(const QString&);
    bool complete;
  } directions[] = {{"web/script/chars_s2t.ans", &ToTraditional, true},
                    {"web/script/chars_t2s.ans", &ToSimplified, false}};
  for (const auto& d : directions) {
    const QStringList expected = ReadUtf8(test::TestData(d.answers)).split(u'\n');
    ASSERT_GE(expected.size(), 20950);
    int differences = 0;
    for (int i = 0; i < 20950; ++i) {
      const QString c(QChar(char16_t(0x4E00 + i)));
      const QString& want = expected[i];
      const bool covered = d.complete || want.size() == 1;
      const QString got = d.convert(c);
      if (got != (covered ? want : c)) ++differences;
      if (differences == 1 && got != (covered ? want : c))
        ADD_FAILURE() << d.answers << ": U+" << std::hex << (0x4E00 + i) << " gives " << got.toStdString();
    }
    EXPECT_EQ(differences, 0) << d.answers;
  }
}

TEST(ScriptConversion, CharacterTablesCoverWhatThePartSays) {
  struct Case {
    const char16_t* in;
    const char16_t* traditional;
  } cases[] = {
      {u"\u4E00\u51FA\u620F", u"\u4E00\u9F63\u6232"},  // 一出戏: a phrase, not 一出戲
      {u"\u51FA", u"\u51FA"},                          // 出 alone stays
      {u"\u53D1", u"\u767C"},                          // 发 -> 發 (first candidate)
      {u"\u9FB0\u9FD5", u"\u9FB0\u9FD5"},              // past the traditional table: unchanged
      {u"abc \U00020000", u"abc \U00020000"},          // non-Han and supplementary text stays
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToTraditional(QString::fromUtf16(c.in)), QString::fromUtf16(c.traditional))
        << QString::fromUtf16(c.in).toStdString();
}

TEST(ScriptConversion, SimplifiedKeepsListedPhrasesAndUnifiesCompatibilityIdeographs) {
  // 乾元 is listed with itself as its simplified form; 乾 alone becomes 干.
  EXPECT_EQ(ToSimplified(QStringLiteral("乾元")), QStringLiteral("乾元"));
  EXPECT_EQ(ToSimplified(QStringLiteral("乾")), QStringLiteral("干"));
  // U+F900 is a compatibility form of 豈 (U+8C48), whose simplified form is 岂.
  EXPECT_EQ(UnifyCompatibility(QString(QChar(0xF900))), QStringLiteral("豈"));
  EXPECT_EQ(ToSimplified(QString(QChar(0xF900))), QStringLiteral("岂"));
  // A supplementary compatibility ideograph (U+2F800 -> U+4E3D 丽).
  EXPECT_EQ(UnifyCompatibility(QString::fromUcs4(U"\U0002F800x")), QStringLiteral("丽x"));
  // U+FA0E is a unified ideograph inside the compatibility block: kept.
  EXPECT_EQ(UnifyCompatibility(QString(QChar(0xFA0E))), QString(QChar(0xFA0E)));
}

TEST(ScriptConversion, PhraseAtTheEndOfTheTextIsNotReadPastIt) {
  // 一出戏 is a phrase; the text stops after its second character.
  EXPECT_EQ(ToTraditional(QStringLiteral("一出")), QStringLiteral("一出"));
  EXPECT_EQ(ToTraditional(QStringLiteral("一")), QStringLiteral("一"));
  TScriptConverter::Data d;
  d.j2f = QByteArray("\x00\x4e", 2);
  d.jj2f = "一出戏剧团:一齣戲劇團\n";
  d.f2j = d.j2f;
  d.ff2j = "乾乾乾乾:x\n";
  TScriptConverter small(d);
  EXPECT_EQ(small.ToTraditional(QStringLiteral("一出戏剧")), QStringLiteral("一出戏剧"));
  EXPECT_EQ(small.ToSimplified(QStringLiteral("乾乾乾")), QStringLiteral("乾乾乾"));
}

TEST(ScriptConversion, LoadersTakeTheResourcesAsTheyAre) {
  TScriptConverter::Data d;
  // Two code units and a stray byte: 一 -> 壹, 丁 -> 叮, the rest unchanged.
  d.j2f = QByteArray("\xf9\x58\xee\x53\x07", 5);
  // Rows split at the first ":", sides of any length; rows without a key or
  // a value are dropped, a repeated key keeps its first row.
  d.jj2f = "丁一:AB\n一二三:xyz\n:\n二:\n二三:四五\r\n二三:重复\n\xf0\xa0\x80\x80:\xe4\xb8\x80\n";
  d.f2j = QByteArray("\x01\x4e", 2);
  d.ff2j = "ab\n元:首:x\n";
  TScriptConverter c(d);
  ASSERT_TRUE(c.CanConvertToTraditional());
  EXPECT_EQ(c.PhraseCount(), 4);
  EXPECT_EQ(c.ToTraditional(QStringLiteral("一丁二三丁一七一二三")), QStringLiteral("壹叮四五AB七xyz"));
  // A supplementary character (U+20000) replaced by one unit, and the text
  // after it kept.
  EXPECT_EQ(c.ToTraditional(QString::fromUcs4(U"\U00020000\U00020000一")), QStringLiteral("一一壹"));
  EXPECT_EQ(c.ToSimplified(QStringLiteral("一元七")), QStringLiteral("丁首:x七"));

  TScriptConverter none{TScriptConverter::Data{}};
  EXPECT_FALSE(none.CanConvertToTraditional());
  EXPECT_FALSE(none.CanConvertToSimplified());
  EXPECT_EQ(none.ToTraditional(QStringLiteral("发")), QStringLiteral("发"));
  EXPECT_EQ(none.ToSimplified(QStringLiteral("發")), QStringLiteral("發"));
}

TEST(ScriptConversion, ResourcesHaveTheirLayouts) {
  EXPECT_EQ(ReadResource(QStringLiteral("j2f")).size(), 2 * 20902);
  EXPECT_EQ(ReadResource(QStringLiteral("f2j")).size(), 2 * 20950);
  EXPECT_EQ(ReadResource(QStringLiteral("k2u")).count('\n'), 1002);
  // Every phrase row is taken: the table is the whole phrase dictionary.
  const QStringList rows = QString::fromUtf8(ReadResource(QStringLiteral("jj2f"))).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(ScriptConverter().PhraseCount(), rows.size());
}

TEST(ScriptConversion, DisplayTextConvertsOnlyWhenAsked) {
  EXPECT_EQ(DisplayText(QStringLiteral("头发"), false), QStringLiteral("头发"));
  EXPECT_EQ(DisplayText(QStringLiteral("头发"), true), QStringLiteral("頭髮"));
}

}  // namespace
}  // namespace pelko
