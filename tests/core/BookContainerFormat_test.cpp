// The per-book settings as the format writes and reads them, without a
// session or anyone to ask.
#include <gtest/gtest.h>

#include "core/BookContainerFormat.h"
#include "core/Ebook.h"
#include "core/NameValueList.h"

namespace pelko {
namespace {

// Applies the settings a book puts into the working list, as a session does.
void Apply(TNameValueList& settings, const QVector<BookSetting>& values) {
  for (const BookSetting& s : values) {
    if (s.second) settings.SetValue(s.first, *s.second);
    else settings.Remove(s.first);
  }
}

TEST(BookContainerFormat, BookFieldsSurviveTheIniEntry) {
  ebook b;
  b.title = QStringLiteral("书名");
  b.author = QStringLiteral("作者");
  b.language = QStringLiteral("bo");
  b.margin = 77;
  b.codePage = 936;
  b.writingMode = 1;
  b.twoColumnsWanted = true;
  b.musicUrl = QStringLiteral("http://example.invalid/a.mp3");
  b.videoSlots = 5;
  b.AddBookmark(3, QStringLiteral("第三页, 有逗号"));
  b.AddBookmark(9, QString());

  TNameValueList settings;
  settings.SetValue(QStringLiteral("bookdir"), QStringLiteral("/home/x/books"));
  settings.SetValue(QStringLiteral("Bookmark7"), QStringLiteral("1,stale"));
  settings.SetValue(QStringLiteral("FontSize"), QStringLiteral("18"));
  Apply(settings, PerBookSettings(b, ItemStream{{}, QStringLiteral("4 0 "), {}}, settings, 40, false));
  EXPECT_FALSE(settings.Contains(QStringLiteral("Bookmark7")));  // deleted marks do not come back

  TNameValueList ini;
  ini.LoadFromText(BuildIniEntry(settings));
  EXPECT_FALSE(ini.Contains(QStringLiteral("bookdir")));  // global keys never go into a book
  EXPECT_EQ(ini.Value(QStringLiteral("bookie")), QStringLiteral("4 0 "));
  EXPECT_EQ(ini.Value(QStringLiteral("FontSize")), QStringLiteral("18"));

  ebook r;
  EXPECT_FALSE(TakeBookFields(r, ini));
  EXPECT_EQ(r.title, b.title);
  EXPECT_EQ(r.author, b.author);
  EXPECT_EQ(r.language, b.language);
  EXPECT_EQ(r.margin, 77);
  EXPECT_EQ(r.codePage, 936);
  EXPECT_EQ(r.writingMode, 1);
  EXPECT_TRUE(r.twoColumnsWanted);
  EXPECT_EQ(r.musicUrl, b.musicUrl);
  EXPECT_EQ(r.videoSlots, 5u);
  ASSERT_EQ(r.bookmarkCount, 2);
  EXPECT_EQ(r.bookmarks[0].page, 3);
  EXPECT_EQ(r.bookmarks[0].label, QStringLiteral("第三页, 有逗号"));
  EXPECT_EQ(r.bookmarks[1].page, 9);
  // The book's own fields are taken out; working settings stay.
  EXPECT_FALSE(ini.Contains(QStringLiteral("author")));
  EXPECT_TRUE(ini.Contains(QStringLiteral("FontSize")));
}

TEST(BookContainerFormat, DefaultMarginAndEmptyValuesAreNotStored) {
  ebook b;
  b.margin = 40;
  TNameValueList settings;
  settings.SetValue(QStringLiteral("margin"), QStringLiteral("60"));
  settings.SetValue(QStringLiteral("codepage"), QStringLiteral("936"));
  Apply(settings, PerBookSettings(b, ItemStream{}, settings, 40, false));
  EXPECT_FALSE(settings.Contains(QStringLiteral("margin")));
  EXPECT_FALSE(settings.Contains(QStringLiteral("codepage")));
  EXPECT_FALSE(settings.Contains(QStringLiteral("videos")));
  EXPECT_FALSE(settings.Contains(QStringLiteral("onepage")));
  EXPECT_EQ(settings.Value(QStringLiteral("line_per_page")), QStringLiteral("1"));
}

}  // namespace
}  // namespace pelko
