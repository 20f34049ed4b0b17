/*
 * Checks the local-library helpers, mostly against files made in a QTemporaryDir: listing a folder
 * into rows that sort by column, reading size texts, the recent-books list and its file, category
 * list files, cleaning file names from outside, choosing how a picked path is opened, navigator
 * themes, browser link handling, and icon sharing in the navigator list. Most tests call a helper
 * and compare its return value. The recent-list test runs Record, Save and Load in that order and
 * compares the saved bytes. The locale test changes both Qt's default locale and the C numeric
 * locale, and puts both back before it asserts.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <clocale>

#include "library/LocalLibrary.h"
#include "library/NavigatorTheme.h"
#include "library/OpenDispatch.h"
#include "library/SafeNames.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// Gives an empty array when the file can't be opened, so the byte comparison at the end of the
// recent-list test also holds if the file is gone.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(LocalLibrary, FolderListingHasNamesSizesKindsAndSkipsFolders) {
  QTemporaryDir dir;
  test::WriteFile(dir, QStringLiteral("b.txt"), "hello");
  test::WriteFile(dir, QStringLiteral("a.epub"), QByteArray(2048, 'x'));
  test::WriteFile(dir, QStringLiteral("pic.jpg"), "x");
  test::WriteFile(dir, QStringLiteral("song.mp3"), "x");
  QDir(dir.path()).mkdir(QStringLiteral("sub"));
  // Five entries are made but the subfolder is skipped, so four remain; the picture and audio
  // files are kept beside the books.
  std::vector<BookEntry> books = ListFolderBooks(dir.path());
  ASSERT_EQ(books.size(), 4u);
  std::vector<ListRow> rows;
  for (const BookEntry& b : books) rows.push_back(RowForBook(b));
  // The first click on column 0 sorts captions ascending: a.epub, b.txt, pic.jpg, song.mp3, so
  // index 2 is the picture and index 3 is the audio file.
  ListSortState s;
  s.Click(0);
  SortRows(rows, s);
  EXPECT_EQ(rows[0].caption, QStringLiteral("a.epub"));
  // In a row built by RowForBook, sub-item 1 is the full path, 2 the size text (parsed back here
  // to 2048 bytes) and 3 the kind.
  EXPECT_EQ(rows[0].subItems[1], QDir(dir.path()).filePath(QStringLiteral("a.epub")));
  EXPECT_EQ(rows[0].subItems[3], QStringLiteral("epub"));
  EXPECT_EQ(SizeTextBytes(rows[0].subItems[2]), 2048);
  EXPECT_EQ(rows[2].subItems[3], QStringLiteral("picture"));
  EXPECT_EQ(rows[3].subItems[3], QStringLiteral("audio"));
}

TEST(LocalLibrary, SizeTexts) {
  struct Case {
    const char* text;
    qint64 bytes;
  } cases[] = {{"900B", 900},       {"1.5K", 1536},        {"1.5k", 1536},   {"2M", 2097152},
               {"1,024B", 1024},    {"0.50K", 512},        {"1G", 1073741824}, {"abc", -1},
               {"12", -1},          {"K", -1},             {"1.2.3K", -1},   {"", -1},
               {"99999999999G", -1}, {"٣K", -1}};
  // Units B, K, M, G are read in either case, with a comma grouping digits and a decimal part:
  // "1.5K" is 1.5 × 1024 = 1536, "0.50K" is 512. A missing or bare unit, two dots, an empty text,
  // an overflowing count and a non-ASCII digit all give -1.
  for (const Case& c : cases) EXPECT_EQ(SizeTextBytes(QString::fromUtf8(c.text)), c.bytes) << c.text;
}

TEST(LocalLibrary, SortingByColumnsAndDirection) {
  auto row = [](const char* name, const char* size) {
    // Sub-items are date, path and size, so sort column 3 reads sub-item 2 and column 0 reads the
    // caption.
    return ListRow{QString::fromUtf8(name), {QStringLiteral("2020-01-01 00:00:00"), QStringLiteral("/p"), QString::fromUtf8(size)}};
  };
  std::vector<ListRow> rows = {row("b", "1.5K"), row("A", "900B"), row("c", "2M")};
  ListSortState s;
  // Sizes compare as bytes, not text: 900 < 1536 < 2097152 puts A, b, c in that order.
  s.Click(3);  // size, ascending on the first click
  SortRows(rows, s);
  EXPECT_EQ(rows[0].caption, QStringLiteral("A"));  // 900B before 1.5K
  EXPECT_EQ(rows[2].caption, QStringLiteral("c"));
  s.Click(3);  // again: reversed
  SortRows(rows, s);
  EXPECT_EQ(rows[0].caption, QStringLiteral("c"));
  s.Click(0);  // names, case-insensitive
  SortRows(rows, s);
  EXPECT_EQ(rows[0].caption, QStringLiteral("A"));
  EXPECT_EQ(rows[1].caption, QStringLiteral("b"));
  // A row lacking the column compares by its number of sub-items.
  const ListRow shortRow{QStringLiteral("z"), {}};
  // The short row has no sub-items against three in rows[0], so it sorts first.
  EXPECT_LT(CompareRows(shortRow, rows[0], 3), 0);
}

TEST(RecentList, LinesSplitAtTheLastTwoBarsAndNumbersAreCLocale) {
  // The path may itself hold bars, so only the last two bars split off the page and the time, a
  // day count that DateTimeFromDays turns into a date.
  const RecentEntry e = RecentList::ParseLine(QStringLiteral("/b/odd|name.txt|12|45000.5"));
  EXPECT_EQ(e.path, QStringLiteral("/b/odd|name.txt"));
  EXPECT_EQ(e.page, 12);
  EXPECT_DOUBLE_EQ(e.time, 45000.5);
  // A decimal comma in the file is read too: "45000,25" gives 45000.25.
  EXPECT_DOUBLE_EQ(RecentList::ParseLine(QStringLiteral("/a.txt|3|45000,25")).time, 45000.25);
  // A line holding only a path gives page -1 and a fixed default time.
  const RecentEntry old = RecentList::ParseLine(QStringLiteral("/only/path.txt"));
  EXPECT_EQ(old.path, QStringLiteral("/only/path.txt"));
  EXPECT_EQ(old.page, -1);
  EXPECT_EQ(DateTimeFromDays(old.time).date(), QDate(2009, 10, 14));

  // A user locale with a decimal comma never reaches the file.
  const QLocale before;
  // Both Qt's default locale and the C numeric locale are switched so that either way of
  // formatting would write a comma; both are restored before any assertion, so a failure leaves no
  // locale change for later tests.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  const QString line = RecentList::FormatLine({QStringLiteral("/x|y.txt"), 7, 45000.75});
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(before);
  // The time is written with a dot and eight decimals whatever the locale.
  EXPECT_TRUE(line.endsWith(QStringLiteral("|7|45000.75000000"))) << line.toStdString();
  const RecentEntry back = RecentList::ParseLine(line);
  EXPECT_EQ(back.path, QStringLiteral("/x|y.txt"));
  EXPECT_EQ(back.page, 7);
}

TEST(RecentList, OpeningClosingAndTheTwentyLimit) {
  QTemporaryDir dir;
  const QString file = RecentList::FileIn(dir.path());
  RecentList list;
  // A negative page marks an opening whose page isn't known yet; PageOf reports -1 for it.
  list.Record(QStringLiteral("/b/first.txt"), -3, 100);  // first opening: page unknown
  EXPECT_EQ(list.PageOf(QStringLiteral("/b/first.txt")), -1);
  list.Record(QStringLiteral("/b/first.txt"), 42, 101);  // closed on page 42
  // first.txt plus 19 more fill the list to its limit of 20.
  for (int i = 0; i < 19; ++i) list.Record(QStringLiteral("/b/%1.txt").arg(i), -3, 102 + i);
  ASSERT_EQ(list.Entries().size(), 20u);
  // Reopening with page -3 moves the entry to the front but keeps the page 42 recorded at closing.
  list.Record(QStringLiteral("/b/first.txt"), -3, 200);  // reopened: to the top, page kept
  EXPECT_EQ(list.Entries().front().path, QStringLiteral("/b/first.txt"));
  EXPECT_EQ(list.Entries().front().page, 42);
  // Order is now new, first, 18 down to 1; the oldest, 0.txt, falls off the end, so the last entry
  // is 1.txt.
  list.Record(QStringLiteral("/b/new.txt"), -3, 201);  // the 21st book pushes the oldest out
  ASSERT_EQ(list.Entries().size(), 20u);
  EXPECT_EQ(list.PageOf(QStringLiteral("/b/0.txt")), -1);
  EXPECT_EQ(list.Entries().back().path, QStringLiteral("/b/1.txt"));
  ASSERT_TRUE(list.Save(file));
  // Saving leaves a single file in the folder.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
  const QByteArray bytes = ReadAll(file);
  // Twenty entries with 19 CRLFs: lines are separated by CRLF, not ended by one.
  EXPECT_EQ(bytes.count("\r\n"), 19);
  RecentList again;
  ASSERT_TRUE(again.Load(file));
  EXPECT_EQ(again.Entries().size(), 20u);
  EXPECT_EQ(again.PageOf(QStringLiteral("/b/first.txt")), 42);
  // Nothing to write: the file stays as it was.
  RecentList empty;
  EXPECT_TRUE(empty.Save(file));
  EXPECT_EQ(ReadAll(file), bytes);
}

TEST(Categories, ReadAddCreateAndTheDailyList) {
  QTemporaryDir dir;
  const QString book = test::WriteFile(dir, QStringLiteral("book.txt"), "x");
  // Spaces and the tab are removed from the name and ".set" is appended.
  const QString set = CreateCategoryFile(dir.path(), QStringLiteral("  科幻\t灵异  "));
  ASSERT_FALSE(set.isEmpty());
  EXPECT_EQ(QFileInfo(set).fileName(), QStringLiteral("科幻灵异.set"));
  EXPECT_TRUE(AddToCategory(set, book));
  // Adding a path already listed returns true without a second entry, and a missing file is still
  // written: the file holds two lines, but ReadCategory drops the missing one.
  EXPECT_TRUE(AddToCategory(set, book));  // once only
  EXPECT_TRUE(AddToCategory(set, QStringLiteral("/gone/away.txt")));
  EXPECT_EQ(ReadListFile(set).size(), 2);
  EXPECT_EQ(ReadCategory(set), QStringList{book});  // missing files are skipped
  EXPECT_TRUE(ReadCategory(dir.filePath(QStringLiteral("none.set"))).isEmpty());
  // Names made only of forbidden characters, or of dots, create nothing.
  for (const char* bad : {"\"*/:<>?\\|", "..", ".", "   "}) EXPECT_TRUE(CreateCategoryFile(dir.path(), QString::fromUtf8(bad)).isEmpty()) << bad;
  EXPECT_FALSE(IsDailyBook(dir.path(), book));
  // A book listed in readeveryday.set in the folder counts as a daily book.
  WriteListFile(dir.filePath(QStringLiteral("readeveryday.set")), {book});
  EXPECT_TRUE(IsDailyBook(dir.path(), book));
  // A bare list name is taken inside the folder; an absolute path is used as given.
  EXPECT_EQ(ResolveListFile(dir.path(), QStringLiteral("a.set")), QDir(dir.path()).filePath(QStringLiteral("a.set")));
  EXPECT_EQ(ResolveListFile(dir.path(), QStringLiteral("/abs/a.set")), QStringLiteral("/abs/a.set"));
}

TEST(SafeNames, HostileNamesStayInsideTheirFolderAndNeverReplaceAFile) {
  QTemporaryDir dir;
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {{"../../etc/passwd", "etcpasswd"}, {"..", ""},          {"/abs/name.epub", "absname.epub"},
               {"a\\..\\b", "a..b"},             {".hidden", "hidden"}, {"ok name.epub", "ok name.epub"},
               {"con:tro\x01l", "control"},     {"trailing. . ", "trailing"}};
  for (const Case& c : cases) {
    EXPECT_EQ(SafeBaseName(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected)) << c.name;
    const QString p = SafePathIn(dir.path(), QString::fromUtf8(c.name));
    // SafePathIn gives an empty path when the name cleans to nothing; otherwise its parent is
    // exactly the folder.
    if (!p.isEmpty()) {
      EXPECT_EQ(QFileInfo(p).absolutePath(), QFileInfo(dir.path()).absoluteFilePath()) << c.name;
    }
  }
  // Encoded separators are decoded only after the last path part was taken.
  EXPECT_EQ(DownloadFileName(QStringLiteral("http://h/d/..%2F..%2Fetc%2Fpasswd")), QStringLiteral("etcpasswd"));
  EXPECT_EQ(DownloadFileName(QStringLiteral("http://h/d/%E4%B9%A6%20one+two.epub?x=1#f")), QStringLiteral("书 one+two.epub"));
  EXPECT_EQ(DownloadFileName(QStringLiteral("http://h/d/%2e%2e")), QString());
  test::WriteFile(dir, QStringLiteral("b.epub"), "old");
  // With b.epub taken, the number goes before the extension: "b (2).epub"; a free name is returned
  // unchanged.
  const QString second = UniquePathIn(dir.path(), QStringLiteral("b.epub"));
  EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("b (2).epub"));
  EXPECT_EQ(QFileInfo(UniquePathIn(dir.path(), QStringLiteral("c.epub"))).fileName(), QStringLiteral("c.epub"));
}

// Names from outside are stored as they read: placeholders stay text (a
// second file of the name included) and the characters that reorder text
// are gone.
TEST(SafeNames, PlaceholdersStayTextAndDirectionControlsGo) {
  QTemporaryDir dir;
  const struct {
    // What was sent, the name stored for it, and the name given once a file of the stored name
    // exists.
    QString sent, stored, second;
  } cases[] = {
      {"%2e%2e%2fX", "%2e%2e%2fX", "%2e%2e%2fX (2)"},
      {"%1%2.txt", "%1%2.txt", "%1%2 (2).txt"},
      {"%1 (%2)%3.%4", "%1 (%2)%3.%4", "%1 (%2)%3 (2).%4"},
      {QString::fromUtf8("book\u202Etxt.exe"), "booktxt.exe", "booktxt (2).exe"},
      {QString::fromUtf8("\u2067abc\u2069\u200F\u061C\u200E\u202A\u2066.txt"), "abc.txt", "abc (2).txt"},
      {"..", "", ""},
      {"/", "", ""},
      {QString::fromUtf8("\u202E.."), "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SafeBaseName(c.sent), c.stored) << c.sent.toStdString();
    // UniquePathIn cleans the name the same way; percent signs and %n placeholders come out
    // unchanged, and a name without an extension gets its number at the end.
    const QString first = UniquePathIn(dir.path(), c.sent);
    EXPECT_EQ(QFileInfo(first).fileName(), c.stored) << c.sent.toStdString();
    if (first.isEmpty()) continue;
    test::WriteFile(dir, c.stored, "x");
    EXPECT_EQ(QFileInfo(UniquePathIn(dir.path(), c.sent)).fileName(), c.second) << c.sent.toStdString();
  }
  // Long names are cut to 240 bytes of UTF-8, never inside a character.
  EXPECT_EQ(SafeBaseName(QString(300, QChar(0x4E66))), QString(80, QChar(0x4E66)));
  EXPECT_EQ(SafeBaseName(QString(238, QLatin1Char('a')) + QString::fromUtf8("\U0001F600")), QString(238, QLatin1Char('a')));
  EXPECT_EQ(SafeBaseName(QString(100000, QLatin1Char('.')) + "x" + QString(100000, QLatin1Char(' '))), "x");
}

TEST(OpenDispatch, EverythingAUserPicksHasOneTarget) {
  QTemporaryDir dir;
  const QString book = test::WriteFile(dir, QStringLiteral("novel.txt"), "x");
  const QString doc = test::WriteFile(dir, QStringLiteral("report.doc"), "x");
  struct Case {
    QString path;
    OpenTarget target;
  } cases[] = {{QStringLiteral("/x/a.JPG"), OpenTarget::Picture},
               {QStringLiteral("/x/a.mp3"), OpenTarget::Audio},
               {QStringLiteral("/x/a.mkv"), OpenTarget::Video},
               {QStringLiteral("/x/a.html"), OpenTarget::Browser},
               {QStringLiteral("https://example.org/index"), OpenTarget::Browser},
               {QStringLiteral("http://example.org/song.mp3?x=1"), OpenTarget::Audio},
               {QStringLiteral("http"), OpenTarget::DownloadingBook},
               {doc, OpenTarget::Shell},
               {book, OpenTarget::Book},
               {QStringLiteral("/no/such/book.txt"), OpenTarget::Nothing}};
  // Extensions count in any case (a.JPG); an address is judged by its path without the query; a
  // bare "http" goes to downloading; an existing .doc goes to the shell, an existing .txt is a
  // book, and a missing book opens nothing.
  for (const Case& c : cases) EXPECT_EQ(int(ClassifyOpen(c.path)), int(c.target)) << c.path.toStdString();
  // Addresses over http and absolute paths are accepted; an option-like text, a javascript:
  // address and a relative path are refused.
  EXPECT_TRUE(IsPlayableAddress(QStringLiteral("http://h/a.mp4")));
  EXPECT_TRUE(IsPlayableAddress(QStringLiteral("/home/u/a.mp4")));
  EXPECT_FALSE(IsPlayableAddress(QStringLiteral("--sub-file=/etc/passwd")));
  EXPECT_FALSE(IsPlayableAddress(QStringLiteral("javascript:alert(1)")));
  EXPECT_FALSE(IsPlayableAddress(QStringLiteral("relative.mp4")));
}

TEST(NavigatorTheme, NamedThemesAndChosenColours) {
  EXPECT_EQ(ThemeFor(QStringLiteral("spring")).colour, QColor(240, 255, 255));
  EXPECT_EQ(ThemeFor(QStringLiteral("summer")).iconIndex, 11);
  EXPECT_EQ(ThemeFor(QStringLiteral("winter")).colour, QColor(255, 250, 250));
  // A number names a colour with red in the low byte, green in the next and blue in the third: 10
  // | 20 << 8 | 30 << 16 gives (10, 20, 30).
  EXPECT_EQ(ThemeFor(QString::number(10 | (20 << 8) | (30 << 16))).colour, QColor(10, 20, 30));
  // An unknown name falls back to colour (127, 255, 212) and icon 22.
  EXPECT_EQ(ThemeFor(QStringLiteral("nonsense")).colour, QColor(127, 255, 212));
  EXPECT_EQ(ThemeFor(QStringLiteral("nonsense")).iconIndex, 22);
  EXPECT_EQ(NavigatorVersionText(), QStringLiteral("1.37.887"));
}

}  // namespace
}  // namespace pelko

#include "library/BrowserNavigation.h"

namespace pelko {
namespace {

// br: and bc: prefixes are matched in either case and stripped; book, video and audio extensions
// are read from the path, so a query or fragment doesn't hide them, while a folder named pdf with
// no extension proceeds.
TEST(BrowserNavigation, LinksThatDownloadPlayOrDriveTheNovelView) {
  struct Case {
    const char* address;
    BrowserAction action;
    const char* rest;
  } cases[] = {{"http://h/b/book.PDF", BrowserAction::DownloadBook, "http://h/b/book.PDF"},
               {"https://h/x.epub?token=1", BrowserAction::DownloadBook, "https://h/x.epub?token=1"},
               {"http://h/a.djvu", BrowserAction::DownloadBook, "http://h/a.djvu"},
               {"http://h/film.mp4", BrowserAction::PlayVideo, "http://h/film.mp4"},
               {"http://h/song.mp3#t", BrowserAction::PlayAudio, "http://h/song.mp3#t"},
               {"br:http://h/ch2.html", BrowserAction::WebChapter, "http://h/ch2.html"},
               {"BC:http://h/index.html", BrowserAction::WebIndex, "http://h/index.html"},
               {"bc:http://h/index.html", BrowserAction::WebIndex, "http://h/index.html"},
               {"http://h/page.html", BrowserAction::Proceed, "http://h/page.html"},
               {"http://h/pdf/", BrowserAction::Proceed, "http://h/pdf/"}};
  for (const Case& c : cases) {
    const BrowserDecision d = ClassifyNavigation(QString::fromLatin1(c.address));
    EXPECT_EQ(int(d.action), int(c.action)) << c.address;
    EXPECT_EQ(d.address, QString::fromLatin1(c.rest)) << c.address;
  }
}

}  // namespace
}  // namespace pelko

#include <QTreeWidget>

#include "library/ui/NavigateForm.h"
#include "view/AppState.h"

namespace pelko {
namespace {

// A picture made per row costs its decode and pixels thousands of times: the
// rows of a folder share one.
TEST(NavigatorLists, EveryRowOfAFolderSharesOneIcon) {
  // Three hundred rows make a shared picture measurable: equal cacheKey values mean all rows hold
  // the same icon data.
  QTemporaryDir books;
  const int count = 300;
  for (int i = 0; i < count; ++i) test::WriteFile(books, QStringLiteral("b%1.txt").arg(i), "x");
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  NavigateForm nav(state);
  nav.ListFolderBooks(books.path());
  QTreeWidget* list = nav.ListView();
  ASSERT_EQ(list->topLevelItemCount(), count);
  const qint64 key = list->topLevelItem(0)->icon(0).cacheKey();
  for (int i = 1; i < count; ++i) ASSERT_EQ(list->topLevelItem(i)->icon(0).cacheKey(), key) << i;
  // Listing the folder again reuses the icon from the first listing rather than making a new one.
  nav.ListFolderBooks(books.path());  // listed again: still the same picture
  EXPECT_EQ(list->topLevelItem(count - 1)->icon(0).cacheKey(), key);
}

}  // namespace
}  // namespace pelko
