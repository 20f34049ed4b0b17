// Search in book, bookmarks, printing and read aloud without a window.
#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/Container.h"
#include "core/Ebook.h"
#include "platform/QtMeasurer.h"
#include "platform/Speech.h"
#include "tests/common/TestUtil.h"
#include "view/BookPrinter.h"
#include "view/BookSearch.h"
#include "view/Bookmarks.h"
#include "view/ReadAloud.h"
#include "view/ReaderView.h"
#include "view/SettingsStore.h"

namespace pelko {
namespace {

std::shared_ptr<TSegment> Segment(const QStringList& lines, const QList<int>& paragraphStarts = {0}) {
  auto s = std::make_shared<TSegment>();
  for (int i = 0; i < lines.size(); ++i) s->AddObject(lines[i], paragraphStarts.contains(i) ? 1 : 0);
  return s;
}

// A 10×10 picture item. In the search below each picture counts as one page.
std::shared_ptr<TMyPic> Picture() {
  auto p = std::make_shared<TMyPic>();
  p->picture = QImage(10, 10, QImage::Format_RGB32);
  return p;
}

// ---- search --------------------------------------------------------------------

TEST(BookSearch, HitsPagesAndSnippets) {
  ebook book;
  book.linesPerPage = 3;
  // Two pictures, then a text item of 7 lines (3 pages), a picture, text.
  book.AppendItem(Picture());
  book.AppendItem(Picture());
  book.AppendItem(Segment({"abc key key", "none", "x", "y", "zkey", "", "keyboard and a long tail of text 0123456789"}));
  book.AppendItem(Picture());
  book.AppendItem(Segment({"last key"}));
  const SearchResult r = SearchBook(book, QStringLiteral("key"));
  ASSERT_EQ(r.hits.size(), 4);
  // A line with the keyword twice is one hit at its first occurrence.
  EXPECT_EQ(r.hits[0].line, 0);
  // "key" starts at zero-based index 4 of "abc key key", so the expected position is one more than
  // the index. The snippet runs from the hit to the end of the line.
  EXPECT_EQ(r.hits[0].position, 5);
  EXPECT_EQ(r.hits[0].page, 3);  // two pictures before
  EXPECT_EQ(r.hits[0].snippet, "key key");
  EXPECT_EQ(r.hits[1].page, 4);  // line 4 / 3 lines per page
  EXPECT_EQ(r.hits[2].page, 5);
  // The long line's snippet is expected to be cut to 32 characters.
  EXPECT_EQ(r.hits[2].snippet.size(), 32);
  EXPECT_EQ(r.hits[3].item, 4);
  EXPECT_EQ(r.hits[3].page, 7);  // 2 pictures + 3 pages + 1 picture + 1
  EXPECT_TRUE(SearchHitEntry(r.hits[3]).endsWith("key"));
  EXPECT_TRUE(SearchStatus(r).contains("4"));

  // A keyword in other letter case finds nothing, and an empty keyword finds nothing either.
  EXPECT_TRUE(SearchBook(book, QStringLiteral("KEY")).hits.isEmpty());  // case-sensitive
  EXPECT_TRUE(SearchBook(book, QString()).hits.isEmpty());
  EXPECT_TRUE(SearchStatus(SearchBook(book, QStringLiteral("nowhere"))).contains("0"));
}

TEST(BookSearch, StopsAt512Hits) {
  ebook book;
  book.linesPerPage = 10;
  QStringList lines;
  for (int i = 0; i < 700; ++i) lines << QStringLiteral("line %1 word").arg(i);
  book.AppendItem(Segment(lines));
  const SearchResult r = SearchBook(book, QStringLiteral("word"));
  EXPECT_EQ(r.hits.size(), kMaxSearchHits);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.hits.last().line, 511);
  EXPECT_TRUE(SearchStatus(r).contains("512"));
  EXPECT_EQ(SearchBook(book, QStringLiteral("word"), 100000).hits.size(), 700);
}

// A hit on the second page of a spread whose line lies in the next item
// selects in that item, not in the first page's item.
TEST(BookSearch, HitSelectionNamesItsOwnItem) {
  ebook book;
  book.linesPerPage = 2;
  book.AppendItem(Segment({"first", "page"}));
  book.AppendItem(Segment({"zz target", "more"}));
  book.currentTextItem = book.TextItem(0);
  const SearchResult r = SearchBook(book, QStringLiteral("target"));
  ASSERT_EQ(r.hits.size(), 1);
  // 6 is the keyword's length. With 2 lines per page, item 0 fills page 1 and item 1 starts page
  // 2.
  const HitSelection s = SelectionForHit(book, r.hits[0], 6);
  EXPECT_EQ(s.page, 2);
  ApplyHitSelection(book, s);
  // The selection lands in item 1 even though the current text item was item 0.
  EXPECT_EQ(book.SelectionItem(), book.TextItem(1));
  EXPECT_EQ(book.SelectedText(), "target");
}

// ---- bookmarks -------------------------------------------------------------------

TEST(Bookmarks, AddRenameLimitAndDelete) {
  ebook book;
  // A second add on the same page renames the bookmark instead of adding one. The loop then fills
  // up to kMaxBookmarks, and one more is refused.
  EXPECT_EQ(AddOrRenameBookmark(book, 10, "a"), BookmarkAddResult::Added);
  EXPECT_EQ(AddOrRenameBookmark(book, 10, "renamed"), BookmarkAddResult::Renamed);
  EXPECT_EQ(book.bookmarkCount, 1);
  EXPECT_EQ(book.bookmarks[0].label, "renamed");
  for (int i = 1; i < ebook::kMaxBookmarks; ++i) EXPECT_EQ(AddOrRenameBookmark(book, 20 + i, "x"), BookmarkAddResult::Added);
  EXPECT_EQ(AddOrRenameBookmark(book, 99, "eleventh"), BookmarkAddResult::Full);
  // Deleting the second of three moves the third down with its page.
  ebook three;
  AddOrRenameBookmark(three, 1, "one");
  AddOrRenameBookmark(three, 2, "two");
  AddOrRenameBookmark(three, 3, "three");
  // Deleting takes an index. After one deletion only indexes 0 and 1 exist, so index 2 fails.
  EXPECT_TRUE(DeleteBookmark(three, 1));
  EXPECT_FALSE(DeleteBookmark(three, 2));
  EXPECT_EQ(BookmarkTitles(three), QStringList({"one", "three"}));
  EXPECT_EQ(three.bookmarks[1].page, 3);
  // The ribbon shows only for a page that has a bookmark; page 2's bookmark was deleted, and -1 is
  // no page.
  EXPECT_TRUE(RibbonVisible(three, 3));
  EXPECT_FALSE(RibbonVisible(three, 2));
  EXPECT_FALSE(RibbonVisible(three, -1));
  // A count beyond ten (a damaged book) is read as ten.
  three.bookmarkCount = 4000;
  EXPECT_EQ(BookmarkTitles(three).size(), ebook::kMaxBookmarks);
  EXPECT_FALSE(RibbonVisible(three, 12345));
}

TEST(Bookmarks, RibbonFileNamesStayInTheFolder) {
  QTemporaryDir dir;
  const QString folder = dir.filePath("bookmark");
  // An empty expected name means the address must be refused and give an empty path.
  const struct {
    const char* address;
    const char* name;  // "" = refused
  } cases[] = {
      {"http://example.com/pics/ribbon.png", "ribbon.png"},
      {"http://example.com/a/../../../etc/x.gif?v=1", "x.gif"},
      {"http://example.com/%2e%2e%2f%2e%2e%2fevil.jpg", "evil.jpg"},
      {"http://example.com/..%5C..%5Cwin.png", "win.png"},
      {"http://example.com/", ""},
      {"http://example.com/run.sh", ""},
      {"http://example.com/..", ""},
  };
  for (const auto& c : cases) {
    // The file name is taken from the last part of the address path, after decoding and without
    // the query. The result must be that name directly inside `folder`.
    const QString path = RibbonDownloadPath(folder, QString::fromUtf8(c.address));
    if (!*c.name) {
      EXPECT_TRUE(path.isEmpty()) << c.address << " -> " << path.toStdString();
      continue;
    }
    EXPECT_EQ(path, folder + "/" + c.name) << c.address;
  }
  // A file of the same name already exists, so the next download of that name is expected to get
  // "(1)" before the extension.
  QDir().mkpath(folder);
  test::WriteFile(dir, "bookmark/ribbon.png", "x");
  EXPECT_EQ(RibbonDownloadPath(folder, "http://h/ribbon.png"), folder + "/ribbon(1).png");
}

class NoPrompt : public UserPrompt {
 public:
  void Message(const QString&) override {}
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return {}; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// Stored bookmarks: an entry without "," ends the list, and bookmarks
// deleted after loading do not come back with the next save.
TEST(Bookmarks, StoredWithTheBook) {
  QTemporaryDir dir;
  const QString plk = dir.filePath("b.plk");
  // Each save and load builds a fresh BookIO over the given book and settings, so no state is
  // carried between them except the file.
  auto save = [&](ebook& book, SettingsStore& settings) {
    NoPrompt prompt;
    BookIO io(book, settings, prompt);
    return io.SaveBookContainer(plk, true) == BookIO::SaveResult::Saved;
  };
  auto load = [&](ebook& book, SettingsStore& settings) {
    NoPrompt prompt;
    BookIO io(book, settings, prompt);
    return io.LoadBookContainer(plk);
  };
  SettingsStore settings;
  ebook book;
  book.linesPerPage = 2;
  book.AppendItem(Segment({"a", "b", "c", "d", "e"}));
  // Five lines at two lines per page make three pages.
  book.pageCount = 3;
  AddOrRenameBookmark(book, 0, "zero");
  AddOrRenameBookmark(book, 2, "two, with comma");
  ASSERT_TRUE(save(book, settings));

  SettingsStore s2;
  ebook again;
  ASSERT_TRUE(load(again, s2));
  ASSERT_EQ(again.bookmarkCount, 2);
  EXPECT_EQ(again.bookmarks[1].page, 2);
  // Only the first comma separates the page from the label, so a label with a comma survives the
  // round trip.
  EXPECT_EQ(again.bookmarks[1].label, "two, with comma");
  // Deleting index 0 twice removes both bookmarks. The next save must write none, so the third
  // load finds zero.
  DeleteBookmark(again, 0);
  DeleteBookmark(again, 0);
  ASSERT_TRUE(save(again, s2));
  SettingsStore s3;
  ebook third;
  ASSERT_TRUE(load(third, s3));
  EXPECT_EQ(third.bookmarkCount, 0);
}

// The stored form as other writers may leave it: an entry without ","
// ends the list, an unreadable page reads as 1, the count is clamped.
TEST(Bookmarks, StoredEntriesAreReadSafely) {
  QTemporaryDir dir;
  ebook src;
  src.AppendItem(Segment({"x"}));
  // The item stream of a one-line book supplies the container's book part. Only the settings text
  // changes from case to case.
  const ItemStream items = BuildItemStream(src);
  const struct {
    const char* entries;
    QStringList titles;
    QList<int> pages;
  } cases[] = {
      {"nBookmark=3\r\nBookmark1=5,a\r\nBookmark2=12\r\nBookmark3=7,c\r\n", {"a"}, {5}},
      {"nBookmark=2\r\nBookmark1=x,a\r\nBookmark2=4,b,c\r\n", {"a", "b,c"}, {1, 4}},
      {"nBookmark=99\r\nBookmark1=1,a\r\n", {"a"}, {1}},
  };
  for (const auto& c : cases) {
    // The first case stops at Bookmark2, which has no comma, despite a count of 3. The second
    // reads the unreadable page "x" as 1 and keeps "b,c" as one label. The third clamps a count of
    // 99 to the one entry present.
    const QByteArray ini = "BookName=T\r\nbookie=" + items.bookie.toUtf8() + "\r\nline_per_page=5\r\n" + c.entries;
    const QString path = dir.filePath("s.plk");
    // Each case starts with no file at the path.
    QFile::remove(path);
    WriteContainer(path, {ContainerSource::Bytes("book", items.bytes, true), ContainerSource::Bytes("ini", ini, true)});
    ebook b;
    SettingsStore settings;
    NoPrompt prompt;
    BookIO io(b, settings, prompt);
    ASSERT_TRUE(io.LoadBookContainer(path)) << c.entries;
    EXPECT_EQ(BookmarkTitles(b), c.titles) << c.entries;
    // The loop is bounded by both the expected pages and the loaded count.
    for (int i = 0; i < c.pages.size() && i < b.bookmarkCount; ++i) EXPECT_EQ(b.bookmarks[i].page, c.pages[i]) << c.entries;
  }
}

// ---- printing ----------------------------------------------------------------------

struct PrintFixture {
  PrintFixture() {
    // View settings come from an empty settings store, with the default font, and 40 long
    // paragraphs are laid out on a 1024×720 offscreen screen.
    view = ViewSettingsFromSettings(SettingsStore());
    view.readerFont = DefaultReaderFont();
    auto m = std::make_shared<QtMeasurer>(view.readerFont);
    OffscreenLayout layout;
    layout.screen = QSize(1024, 720);
    QStringList paragraphs;
    for (int i = 0; i < 40; ++i) paragraphs << QStringLiteral("Paragraph %1 of the printed book, ").arg(i).repeated(4);
    LayoutParagraphs(book, paragraphs, view, layout, m);
    book.title = QStringLiteral("Printed");
  }
  ViewSettings view;
  ebook book;
};

// Runs pdfinfo and reads its "Pages:" line; mid(6) skips those six characters. The result is -1
// when the tool does not finish within 20 s or prints no such line.
int PdfPages(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {pdf});
  if (!p.waitForFinished(20000)) return -1;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
    if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
  return -1;
}

TEST(Printing, RangesCoverAndUntouchedScreenBook) {
  QTemporaryDir dir;
  PrintFixture f;
  const auto itemsBefore = f.book.Items();
  const int lppBefore = f.book.linesPerPage, pageBefore = 1, widthBefore = f.book.textWidth;
  f.book.currentPage = pageBefore;
  // The PDF's own page count is only checked when pdfinfo is installed; the sheet count from Print
  // is always checked.
  const bool havePoppler = !QStandardPaths::findExecutable("pdfinfo").isEmpty();
  const struct {
    int from, to;
    int sheets;  // -1: all pages and the cover
  } cases[] = {{0, 0, 1}, {1, 2, 2}, {2, 100000, -1}, {0, 100000, -2}};
  for (const auto& c : cases) {
    const QString pdf = dir.filePath(QStringLiteral("p%1-%2.pdf").arg(c.from).arg(c.to));
    int expected = 0;
    {
      // The job and writer live in this block, so both are finished and the file is closed before
      // pdfinfo reads it.
      TBookPrinter job(f.book, f.view, 5, 13);
      QPdfWriter writer(pdf);
      writer.setResolution(PrintResolution());
      job.StartLayout(writer);
      ASSERT_TRUE(job.WaitForLayout());
      const int pages = job.PageCount();
      ASSERT_GT(pages, 2);
      QString error;
      const int sheets = job.Print(writer, c.from, c.to, &error);
      // The sheet code picks the expectation. With a layout of 10 pages, the range 2..100000
      // expects 9 sheets and 0..100000 expects 11.
      expected = c.sheets == -1 ? pages - 1 : c.sheets == -2 ? pages + 1 : c.sheets;
      EXPECT_EQ(sheets, expected) << c.from << ".." << c.to << " " << error.toStdString();
    }
    if (havePoppler) {
      EXPECT_EQ(PdfPages(pdf), expected) << c.from << ".." << c.to;
    }
  }
  // The screen's book keeps its items, layout and page.
  EXPECT_EQ(f.book.Items(), itemsBefore);
  EXPECT_EQ(f.book.linesPerPage.load(), lppBefore);
  EXPECT_EQ(f.book.currentPage.load(), pageBefore);
  EXPECT_EQ(f.book.textWidth, widthBefore);
}

// A book with a contents (an EPUB's navigation, a web book's chapter
// list) prints every line it has, broken anew for the sheet.
TEST(Printing, BookWithContentsKeepsAllItsText) {
  QTemporaryDir dir;
  PrintFixture f;
  f.book.contents = {{QStringLiteral("Paragraph 3"), 1}, {QStringLiteral("Paragraph 9"), 1}};
  f.book.contentsPages = 1;
  f.book.hasContents = true;
  auto text = [](ebook& b) {
    QString all;
    for (int i = 0; i < b.ItemCount(); ++i)
      if (auto seg = b.TextItem(i))
        for (const QString& l : seg->Strings()) all += QString(l).remove(QLatin1Char(' '));
    return all;
  };
  TBookPrinter job(f.book, f.view, 5, 13);
  QPdfWriter writer(dir.filePath("c.pdf"));
  writer.setResolution(PrintResolution());
  job.StartLayout(writer);
  ASSERT_TRUE(job.WaitForLayout());
  EXPECT_EQ(text(job.Book()), text(f.book));
  EXPECT_EQ(job.Book().contentsPages, 0);  // printed in the text colour
}

TEST(Printing, CancelledLayoutPrintsNothing) {
  QTemporaryDir dir;
  PrintFixture f;
  TBookPrinter job(f.book, f.view, 5, 13);
  QPdfWriter writer(dir.filePath("c.pdf"));
  writer.setResolution(PrintResolution());
  job.StartLayout(writer);
  // A cancel callback that returns true makes WaitForLayout fail. Printing after that, or with a
  // job whose layout never started, returns -1, and the second case also fills in the error.
  EXPECT_FALSE(job.WaitForLayout([] { return true; }));
  EXPECT_EQ(job.Print(writer, 0, 3), -1);
  QString error;
  TBookPrinter never(f.book, f.view, 5, 13);
  EXPECT_EQ(never.Print(writer, 0, 3, &error), -1);
  EXPECT_FALSE(error.isEmpty());
}

// ---- read aloud --------------------------------------------------------------------

TEST(ReadAloud, CodePointPositionsBecomeUtf16) {
  const QString text = QStringLiteral("a𠀀b 𝐀𝐁 c");  // two and more units per character
  const struct {
    int position, length;
    const char* expected;
  } cases[] = {{1, 1, "a"}, {2, 1, "𠀀"}, {3, 1, "b"}, {5, 2, "𝐀𝐁"}, {8, 1, "c"}, {8, 50, "c"}, {99, 1, ""}};
  for (const auto& c : cases) {
    const SpokenWord w = CodePointSpanToUtf16(text, c.position, c.length);
    EXPECT_EQ(text.mid(w.position, w.length), QString::fromUtf8(c.expected)) << c.position;
  }
}

// espeak-ng's own events, mapped: every character of a Chinese text with
// characters beyond the basic plane, in order, without drift.
TEST(ReadAloud, EngineWordsCoverTheText) {
  const QString text = QStringLiteral("你好𠀀世界。天气很好");
  // Synthesises Mandarin with the installed speech engine. Word times must not decrease.
  const Speech s = SynthesizeSpeech(text, QStringLiteral("cmn"));
  ASSERT_TRUE(s.ok) << s.error.toStdString();
  EXPECT_GT(s.DurationMs(), 500);
  QString spoken;
  int last = -1;
  for (const SpokenWord& w : s.words) {
    EXPECT_GE(w.ms, last);
    last = w.ms;
    spoken += text.mid(w.position, w.length);
  }
  // Every character of the text must come back in order, except the full stop, which no word
  // covers.
  EXPECT_EQ(spoken, QStringLiteral("你好𠀀世界天气很好"));
  const QByteArray wav = WavBytes(s);
  EXPECT_TRUE(wav.startsWith("RIFF"));
  // The WAV is a 44-byte header followed by the PCM bytes.
  EXPECT_EQ(wav.size(), 44 + s.pcm.size());
}

TEST(ReadAloud, ReadingListJoinsWrappedLinesAndMapsWords) {
  ebook book;
  book.linesPerPage = 3;
  book.singlePage = false;
  // Page 0: a paragraph wrapped over two lines, then a new one; page 1 in
  // the next item.
  book.AppendItem(Segment({"Hello wor", "ld again", "Next one"}, {0, 2}));
  book.AppendItem(Segment({"Second page"}));
  book.pageCount = 2;
  book.currentPage = 0;
  const SpreadText spread = SpreadTextOf(book);
  const ReadingList list = BuildReadingList(book, spread);
  EXPECT_EQ(list.entries, QStringList({"Hello world again", "Next one", "Second page"}));
  const QString text = list.Text();
  // "world" runs over the end of the first line: two pieces.
  const int at = int(text.indexOf("world"));
  auto pieces = MapSpokenWord(book, spread, list, at, 5);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].row, 0);
  EXPECT_EQ(pieces[0].before, "Hello ");
  EXPECT_EQ(pieces[0].word, "wor");
  EXPECT_EQ(pieces[1].row, 1);
  EXPECT_EQ(pieces[1].before, "");
  EXPECT_EQ(pieces[1].word, "ld");
  pieces = MapSpokenWord(book, spread, list, int(text.indexOf("page")), 4);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].slot, 1);
  // With 3 lines per page, row 3 is the first row of the second page, which shows the next item.
  EXPECT_EQ(pieces[0].row, 3);  // first row of the second page
  EXPECT_TRUE(MapSpokenWord(book, spread, list, 9999, 3).empty());
}

TEST(ReadAloud, PauseAndRepeatSettingsAreNeverNegative) {
  // A negative value becomes 0 and an unreadable or empty one gives the default. A very large
  // value is capped at 3600000.
  EXPECT_EQ(ClampedSetting("-500", 1000), 0);
  EXPECT_EQ(ClampedSetting("250", 1000), 250);
  EXPECT_EQ(ClampedSetting("abc", 1000), 1000);
  EXPECT_EQ(ClampedSetting("", 0), 0);
  EXPECT_EQ(ClampedSetting("99999999999", 0), 3600000);
}

struct FakeSpeech {
  // The hooks record instead of speaking. nextPage moves one page in single-page mode and two
  // otherwise, and `after` logs the pause and keeps the callback for RunTimers.
  explicit FakeSpeech(ebook& book) {
    TReadAloud::Hooks h;
    h.speak = [this](int id, const QString& text) { spoken.append({id, text}); };
    h.stopSpeech = [this] { ++stops; };
    h.nextPage = [this, &book] {
      book.currentPage = book.currentPage + (book.singlePage ? 1 : 2);
      ++turns;
    };
    h.readingChanged = [this](bool on) { captionOn = on; };
    h.after = [this](int ms, std::function<void()> fn) { pauses.append(ms), timers.push_back(std::move(fn)); };
    reader = std::make_unique<TReadAloud>(book, h);
  }
  void RunTimers() {
    // The list is moved out before running it, so callbacks that schedule new timers fill a fresh
    // list that the next call runs.
    auto t = std::move(timers);
    timers.clear();
    for (auto& fn : t) fn();
  }
  QList<QPair<int, QString>> spoken;
  QList<int> pauses;
  std::vector<std::function<void()>> timers;
  int stops = 0, turns = 0;
  bool captionOn = false;
  std::unique_ptr<TReadAloud> reader;
};

TEST(ReadAloud, RepeatsAlternateColoursThenTurnAndEndAtTheLastSpread) {
  ebook book;
  book.linesPerPage = 1;
  book.singlePage = true;
  book.AppendItem(Segment({"one", "two"}, {0, 1}));
  book.pageCount = 2;
  FakeSpeech f(book);
  // repeatCount 2 means the line is spoken three times, with a 300 ms pause before each repeat and
  // the highlight alternating red and blue.
  f.reader->repeatCount = 2;
  f.reader->pauseMs = 300;
  f.reader->Toggle();
  EXPECT_TRUE(f.captionOn);
  ASSERT_EQ(f.spoken.size(), 1);
  QList<QColor> colours{f.reader->HighlightColor()};
  for (int i = 0; i < 2; ++i) {
    f.reader->End(f.spoken.last().first);
    f.RunTimers();
    colours << f.reader->HighlightColor();
  }
  EXPECT_EQ(f.spoken.size(), 3);  // spoken three times
  EXPECT_EQ(colours, QList<QColor>({Qt::red, Qt::blue, Qt::red}));
  EXPECT_EQ(f.pauses, QList<int>({300, 300}));
  // The end of the third speaking turns the page once. PageShown then starts reading "two".
  f.reader->End(f.spoken.last().first);
  f.RunTimers();
  EXPECT_EQ(f.turns, 1);
  f.reader->PageShown(book.currentPage);
  ASSERT_EQ(f.spoken.size(), 4);
  EXPECT_EQ(f.spoken.last().second, "two");
  // Three ends cover "two" and its two repeats. Since page 1 is the last, reading stops and the
  // caption turns off.
  for (int i = 0; i < 3; ++i) {
    f.reader->End(f.spoken.last().first);
    f.RunTimers();
  }
  EXPECT_FALSE(f.reader->Reading());  // the last page ends read aloud
  EXPECT_FALSE(f.captionOn);
}

TEST(ReadAloud, EventsOfAnEarlierSpreadAreDropped) {
  ebook book;
  book.linesPerPage = 1;
  book.singlePage = true;
  book.AppendItem(Segment({"first page", "second page"}, {0, 1}));
  book.pageCount = 2;
  FakeSpeech f(book);
  f.reader->Toggle();
  const int oldId = f.spoken.last().first;
  f.reader->Word(oldId, 0, 5);
  EXPECT_EQ(f.reader->Highlight().size(), 1u);
  // The reader turns the page itself. PageShown must stop the speech, clear the highlight and give
  // the new speaking a new id.
  book.currentPage = 1;  // the reader turned the page
  f.reader->PageShown(1);
  EXPECT_GE(f.stops, 1);
  EXPECT_TRUE(f.reader->Highlight().empty());
  f.reader->Word(oldId, 0, 5);  // still queued from the old spread
  EXPECT_TRUE(f.reader->Highlight().empty());
  // The old id's end must schedule nothing; only the new id's word is highlighted. Position 7 of
  // "second page" is "page".
  f.reader->End(oldId);
  EXPECT_TRUE(f.timers.empty());
  f.reader->Word(f.spoken.last().first, 7, 4);
  ASSERT_EQ(f.reader->Highlight().size(), 1u);
  EXPECT_EQ(f.reader->Highlight()[0].word, "page");
}

TEST(ReadAloud, NothingToReadLeavesItOff) {
  ebook book;
  book.linesPerPage = 1;
  // A book with only a picture has no text, so Toggle must not start reading.
  book.AppendItem(Picture());
  book.pageCount = 1;
  FakeSpeech f(book);
  f.reader->Toggle();
  EXPECT_FALSE(f.reader->Reading());
  EXPECT_TRUE(f.spoken.isEmpty());
  EXPECT_FALSE(f.captionOn);
}

}  // namespace
}  // namespace pelko
