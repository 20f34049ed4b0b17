/*
 * Drives TPageThread through PaginateNow, or directly with Start, Wait, Terminate and
 * RequestRestart, on a book of 64 px lines and three lines per page. Loading tests turn text
 * files, list sources, picture lists, picture addresses and downloads into items of lines and
 * pictures, and check the counters and flags left on the book. Re-layout tests pass the old
 * PageGeometry with loadNew false and check that text is broken again, pictures kept, contents
 * page numbers recomputed, and that a terminated run puts everything back. Restart tests stop a
 * reading run midway and continue from its leftover feeder at a new geometry.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QTemporaryDir>

#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "core/PageThread.h"
#include "core/Paragraphs.h"
#include "tests/common/TestUtil.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace pelko {
namespace {

// Lines 64 px long (4 CJK or 8 ASCII characters), 3 lines per page.  The
// measurer can call a hook on every measurement, to stop a run midway.
class HookMeasurer : public test::FakeMeasurer {
 public:
  // The hook runs before every height request; tests set writingMode 1 so each measurement reaches
  // it, and use it to stop or restart a run after a chosen number of calls.
  int CharHeight(char16_t c) override {
    if (hook) hook();
    return FakeMeasurer::CharHeight(c);
  }
  std::function<void()> hook;
};

struct Book {
  Book() {
    measurer = std::make_shared<HookMeasurer>();
    SelectMeasuringFont(book, measurer);
    UseMeasuredLineBreaks(book);
    book.lineLength = 64;
    book.linesPerPage = 3;
  }
  // lineCounter is zeroed so each run counts only its own lines.
  bool Run(TPageThread::Options opt) {
    book.lineCounter = 0;
    return PaginateNow(book, std::move(opt));
  }
  // Every item as text: its lines joined by "|", a picture as "[pic]".
  QStringList Dump() const {
    QStringList out;
    for (const auto& item : book.Items()) {
      // Any item that is not a TSegment is shown as a picture.
      if (auto t = std::dynamic_pointer_cast<TSegment>(item)) out << t->Strings().join(QLatin1Char('|'));
      else out << QStringLiteral("[pic]");
    }
    return out;
  }
  std::shared_ptr<HookMeasurer> measurer;
  ebook book;
};

QImage RedPixel() {
  QImage img(1, 1, QImage::Format_RGB32);
  img.fill(Qt::red);
  return img;
}

// PNG bytes of the red pixel, encoded in memory for list sources that carry picture files.
QByteArray Png() {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  RedPixel().save(&buf, "PNG");
  return bytes;
}

TEST(PageThreadLoad, TextFileBecomesLinesAndPages) {
  QTemporaryDir dir;
  // Six CJK characters, an empty paragraph, then abc, with CRLF line ends.
  const QString path = test::WriteFile(dir, QStringLiteral("书名.txt"), QStringLiteral("中文中文中文\r\n\r\nabc\r\n").toUtf8());
  Book b;
  QString bookName;
  TPageThread::Options opt;
  opt.path = path;
  opt.setBookKey = [&](const QString& k, const QString& v) {
    if (k == QLatin1String("BookName")) bookName = v;
  };
  ASSERT_TRUE(b.Run(opt));
  // One text item: the six characters wrap after four, the blank line stays as an empty line, and
  // abc follows.
  EXPECT_EQ(b.Dump(), QStringList{QStringLiteral("中文中文|中文||abc")});
  // Flag 0 marks the second line as a continuation of the wrapped paragraph.
  EXPECT_EQ(b.book.TextItem(0)->GetObject(1), 0);
  // Four lines at three per page make two pages.
  EXPECT_EQ(b.book.lineCounter, 4);
  EXPECT_EQ(b.book.pageCount, 2);
  EXPECT_TRUE(b.book.complete);
  EXPECT_FALSE(b.book.paginating);
  EXPECT_FALSE(b.book.measuringActive);
  // The title is the file name without its extension and is also reported through setBookKey as
  // BookName; saveName keeps the extension.
  EXPECT_EQ(b.book.title, QStringLiteral("书名"));
  EXPECT_EQ(bookName, QStringLiteral("书名"));
  EXPECT_EQ(b.book.saveName, QStringLiteral("书名.txt"));
}

TEST(PageThreadLoad, EmptyOrUnreadableSources) {
  QTemporaryDir dir;
  Book b;
  TPageThread::Options opt;
  opt.path = test::WriteFile(dir, QStringLiteral("empty.txt"), {});
  ASSERT_TRUE(b.Run(opt));
  // An empty file still gives one text item with a single empty line, shown as one page.
  EXPECT_EQ(b.Dump(), QStringList{QString()});
  EXPECT_EQ(b.book.DisplayPageCount(), 1);

  // Until their readers exist, a ZIP shows its error text and UMD fails.
  Book zip;
  opt.path = test::WriteFile(dir, QStringLiteral("a.zip"), "PK");
  ASSERT_TRUE(zip.Run(opt));
  EXPECT_EQ(zip.Dump(), QStringList{QStringLiteral("zip 文件|错误!")});
  Book umd;
  opt.path = test::WriteFile(dir, QStringLiteral("a.umd"), "x");
  // Even a failing run leaves paginating cleared.
  EXPECT_FALSE(umd.Run(opt));
  EXPECT_FALSE(umd.book.paginating);
  Book missing;
  opt.path = dir.filePath(QStringLiteral("none.txt"));
  // A path that does not exist makes the run fail.
  EXPECT_FALSE(missing.Run(opt));
}

TEST(PageThreadLoad, ListSourceStartsEachFileOnANewPage) {
  Book b;
  auto list = std::make_shared<ListSource>();
  // kFileSeparator pads "one" to the end of its page with two empty lines, so "two" and "2b" start
  // the second page.
  list->paragraphs = {QStringLiteral("one"), kFileSeparator.toString(), QStringLiteral("two"), QStringLiteral("2b")};
  TPageThread::Options opt;
  opt.path = QStringLiteral("x.zip");
  opt.listSource = list;
  ASSERT_TRUE(b.Run(opt));
  EXPECT_EQ(b.Dump(), QStringList{QStringLiteral("one|||two|2b")});
  EXPECT_EQ(b.book.pageCount, 2);
}

TEST(PageThreadLoad, PictureListBecomesSinglePageAlbum) {
  Book b;
  auto list = std::make_shared<ListSource>();
  // This paragraph does not appear: the pictures alone make up the book.
  list->paragraphs = {QStringLiteral("ignored")};
  list->pictures = {{Png(), QStringLiteral("png"), QStringLiteral("1.png")},
                    {"not a picture", QStringLiteral("jpg"), QStringLiteral("2.jpg")},
                    {Png(), QStringLiteral("png"), QStringLiteral("3.png")}};
  TPageThread::Options opt;
  opt.path = QStringLiteral("x.cbz");
  opt.listSource = list;
  ASSERT_TRUE(b.Run(opt));
  // The bytes that do not decode are dropped, leaving two pictures, one page each.
  EXPECT_EQ(b.Dump(), (QStringList{QStringLiteral("[pic]"), QStringLiteral("[pic]")}));
  EXPECT_TRUE(b.book.singlePage);
  EXPECT_EQ(b.book.pageCount, 2);
  EXPECT_EQ(b.book.DisplayPageCount(), 2);
}

// Hands out a fixed list of paragraphs in order and reports false once it is used up.
class Paragraphs : public ParagraphFeeder {
 public:
  explicit Paragraphs(QStringList p) : p_(std::move(p)) {}
  bool Next(QString& out) override {
    if (p_.isEmpty()) return false;
    out = p_.takeFirst();
    return true;
  }

 private:
  QStringList p_;
};

TEST(PageThreadLoad, PictureAddressesBecomePicturePages) {
  Book b;
  QStringList fetched;
  TPageThread::Options opt;
  opt.path = QStringLiteral("x.txt");
  opt.feeder = std::make_shared<Paragraphs>(QStringList{
      QStringLiteral("text"), QStringLiteral(" http://h/a.jpg "), QStringLiteral(""), QStringLiteral("  "),
      QStringLiteral("after"), QStringLiteral("http://h/missing.png"), QStringLiteral("http://h/page.html")});
  // Records each address asked for; any address containing "missing" gets a null image, as a
  // failed fetch.
  opt.fetchPicture = [&](const QString& a) {
    fetched << a;
    return a.contains(QLatin1String("missing")) ? QImage() : RedPixel();
  };
  ASSERT_TRUE(b.Run(opt));
  // Spaces around the first address are trimmed before fetching, and the .html address is never
  // fetched.
  EXPECT_EQ(fetched, (QStringList{QStringLiteral("http://h/a.jpg"), QStringLiteral("http://h/missing.png")}));
  const QStringList dump = b.Dump();
  ASSERT_EQ(dump.size(), 3);
  // The text before the picture is padded to a full page of three lines.
  EXPECT_EQ(dump[0], QStringLiteral("text||"));
  EXPECT_EQ(dump[1], QStringLiteral("[pic]"));
  // The failed address stays as text, wrapped at eight ASCII characters; neither blank paragraph
  // after the picture shows up before "after".
  EXPECT_TRUE(dump[2].startsWith(QStringLiteral("after|http://h|")));
  // The picture counts as one page of lines: 3 for the padded text, 3 for the picture, then every
  // line of the last item.
  EXPECT_EQ(b.book.lineCounter, 6 + b.book.TextItem(2)->Count());
  EXPECT_EQ(b.book.pageCount, b.book.TotalPages());
  // A failed fetch leaves no status text.
  EXPECT_TRUE(b.book.StatusText().isEmpty());

  // After "停止下载图片" nothing more is fetched in this run.
  Book stopped;
  fetched.clear();
  opt.feeder = std::make_shared<Paragraphs>(QStringList{QStringLiteral("http://h/a.jpg"), QStringLiteral("http://h/b.jpg")});
  opt.fetchPicture = [&](const QString& a) {
    fetched << a;
    // Setting stopPictureDownloads inside the first fetch must keep the second address from being
    // fetched.
    stopped.book.stopPictureDownloads = true;
    return RedPixel();
  };
  ASSERT_TRUE(stopped.Run(opt));
  EXPECT_EQ(fetched.size(), 1);
}

class FakeDownload : public DownloadSource {
 public:
  QString Title() const override { return QStringLiteral("网/书:名"); }
  QStringList HeaderLines() const override { return {QStringLiteral("网书"), QStringLiteral("作者")}; }
  QStringList ChapterTitles() const override { return titles; }
  void Resume() override { ++resumed; }
  QStringList titles{QStringLiteral(" 第一章 "), QStringLiteral("第二章")};
  // Counts Resume calls, so the test sees each run resume the download once.
  std::atomic<int> resumed{0};
};

TEST(PageThreadLoad, DownloadLaysOutTitleAndContentsThenResumes) {
  Book b;
  auto download = std::make_shared<FakeDownload>();
  TPageThread::Options opt;
  opt.path = QStringLiteral("http");
  opt.download = download;
  opt.bookFolder = QStringLiteral("/books");
  // Only the URL key has a value, and it becomes sourceUrl.
  opt.bookKey = [](const QString& k) { return k == QLatin1String("URL") ? QStringLiteral("http://site/") : QString(); };
  ASSERT_TRUE(b.Run(opt));
  // The header lines padded to a page, then the contents page: heading, chapter count and a blank
  // line, followed by the chapter titles trimmed of spaces and padded again.
  EXPECT_EQ(b.Dump(), QStringList{QStringLiteral("网书|作者||    目录|[共2章]||第一章|第二章|")});
  // Every page is full, so the line count is a multiple of three.
  EXPECT_EQ(b.book.lineCounter % 3, 0);
  EXPECT_EQ(download->resumed, 1);
  // bookFolder, then the title with '/' and ':' removed, then .plk.
  EXPECT_EQ(b.book.path, QStringLiteral("/books/网书名.plk"));
  EXPECT_EQ(b.book.sourceUrl, QStringLiteral("http://site/"));
  EXPECT_TRUE(b.book.stored);

  Book none;
  // With no chapters only the padded header page is laid out, and the download is still resumed.
  download->titles.clear();
  ASSERT_TRUE(none.Run(opt));
  EXPECT_EQ(none.Dump(), QStringList{QStringLiteral("网书|作者|")});
  EXPECT_EQ(download->resumed, 2);
}

// ---- re-layout ------------------------------------------------------------------

// A stored book laid out 4 ASCII characters wide, 2 lines per page.
void MakeStoredBook(Book& b) {
  b.book.lineLength = 32;
  b.book.linesPerPage = 2;
  auto t = std::make_shared<TSegment>();
  // Flag 1 starts a paragraph and 0 continues it: "abcd" and "efg" form one wrapped paragraph,
  // giving four lines and two pages; with the picture page and the one-line last item, four pages
  // in all.
  for (auto [s, f] : {std::pair{"abcd", 1}, {"efg", 0}, {"hi", 1}, {"", 1}}) t->AddObject(QString::fromLatin1(s), f);
  b.book.AppendItem(t);
  b.book.AppendItem(std::make_shared<TMyPic>());
  auto u = std::make_shared<TSegment>();
  u->AddObject(QStringLiteral("jklmnop"), 1);
  b.book.AppendItem(u);
  b.book.pageCount = b.book.TotalPages();
  b.book.stored = true;
}

TEST(PageThreadRelayout, RebreaksTextAndKeepsPictures) {
  Book b;
  MakeStoredBook(b);
  const PageGeometry before = PageGeometry::Of(b.book);
  // New geometry: 48 px, six ASCII characters, and three lines per page.
  b.book.previousLinesPerPage = 2;
  b.book.linesPerPage = 3;
  b.book.lineLength = 48;
  TPageThread::Options opt;
  opt.loadNew = false;
  opt.previousGeometry = before;
  ASSERT_TRUE(b.Run(opt));
  // The continuation rejoins its paragraph and wraps again: six characters would reach 48 px and
  // be cut, so "abcdefg" becomes "abcde" and "fg"; the empty line is gone.
  EXPECT_EQ(b.Dump(), (QStringList{QStringLiteral("abcde|fg|hi"), QStringLiteral("[pic]"), QStringLiteral("jklmn|op")}));
  EXPECT_EQ(b.book.pageCount, 3);
  // Three lines for the first item, three for the picture's page, two for the unpadded last item.
  EXPECT_EQ(b.book.lineCounter, 3 + 3 + 2);
}

TEST(PageThreadRelayout, TerminatedRunRestoresTheBookExactly) {
  Book b;
  MakeStoredBook(b);
  b.book.writingMode = 1;  // every measurement reaches the hook
  const auto items = b.book.Items();
  const QStringList dump = b.Dump();
  const PageGeometry before = PageGeometry::Of(b.book);
  // The current item, contents, geometry and textWidth are given values the terminated run must
  // not leave behind.
  b.book.currentTextItem = b.book.TextItem(0);
  b.book.contents = {{QStringLiteral("c"), 1}};
  b.book.linesPerPage = 5;
  b.book.lineLength = 100;
  b.book.textWidth = 999;

  TPageThread::Options opt;
  opt.loadNew = false;
  opt.previousGeometry = before;
  TPageThread thread(b.book, opt);
  int calls = 0;
  // Terminate is called from inside the third measurement, while the run is breaking lines.
  b.measurer->hook = [&] {
    if (++calls == 3) thread.Terminate();
  };
  thread.Start();
  thread.Wait();
  // The same item objects come back, with their lines as before.
  EXPECT_EQ(b.book.Items(), items);
  EXPECT_EQ(b.Dump(), dump);
  EXPECT_EQ(b.book.pageCount, 4);
  // The geometry returns to the one in previousGeometry, not the new values set above.
  EXPECT_EQ(b.book.linesPerPage, 2);
  EXPECT_EQ(b.book.lineLength, 32);
  EXPECT_EQ(b.book.textWidth, before.textWidth);
  EXPECT_EQ(b.book.currentTextItem, b.book.TextItem(0));
  EXPECT_EQ(b.book.contents.size(), 1);
  EXPECT_FALSE(b.book.paginating);
  // A terminated run leaves the book incomplete and posts "分页线程被终止" as its last status message.
  EXPECT_FALSE(b.book.complete);
  EXPECT_EQ(b.book.statusMessages.Get(b.book.statusMessages.Count() - 1), QStringLiteral("分页线程被终止"));
}

TEST(PageThreadRelayout, GeneratedContentsGetNewPageCounts) {
  Book b;
  b.book.lineLength = 32;  // 4 ASCII characters
  b.book.linesPerPage = 2;
  // Title page, one contents page, chapter one (2 pages), a picture as
  // chapter two, chapter three (1 page) in the next item.
  auto first = std::make_shared<TSegment>();
  for (auto [s, f] : {std::pair{"Tit", 1}, {"", 1},                 // title page
                      {"", 1}, {"目录", 1},                         // contents page
                      {"aaaa", 1}, {"aaa", 0}, {"bb", 1}, {"", 1}})  // chapter one
    first->AddObject(QString::fromUtf8(s), f);
  b.book.AppendItem(first);
  b.book.AppendItem(std::make_shared<TMyPic>());
  auto last = std::make_shared<TSegment>();
  last->AddObject(QStringLiteral("cc"), 1);
  last->AddObject(QStringLiteral("tail"), 1);
  last->AddObject(QStringLiteral("more"), 1);
  b.book.AppendItem(last);
  // Each entry pairs a title with its chapter's page count at the old geometry: chapter one's four
  // lines are two pages, the picture and "cc", "tail" one each; the text after "<|>" never reaches
  // the contents lines.
  b.book.contents = {{QStringLiteral("one<|>http://a"), 2}, {QStringLiteral("two"), 1}, {QStringLiteral("three"), 1}};
  b.book.contentsPages = 1;
  b.book.stored = true;
  const PageGeometry before = PageGeometry::Of(b.book);
  b.book.linesPerPage = 3;
  b.book.lineLength = 64;  // 8 ASCII characters

  TPageThread::Options opt;
  opt.loadNew = false;
  opt.previousGeometry = before;
  ASSERT_TRUE(b.Run(opt));
  // At eight characters and three lines: the title page, two contents pages of six lines, chapter
  // one with "aaaa" and "aaa" rejoined as seven characters on one page, and chapter three's "cc"
  // and "tail" padded to a page before "more".
  EXPECT_EQ(b.Dump(), (QStringList{QStringLiteral("Tit|||"
                                                  "|目录||one|two|three|"
                                                  "aaaaaaa|bb|"),
                                   QStringLiteral("[pic]"), QStringLiteral("cc|tail||more")}));
  // The contents now take two pages, and each chapter one page.
  EXPECT_EQ(b.book.contentsPages, 2);
  EXPECT_EQ(b.book.contents[0].second, 1);
  EXPECT_EQ(b.book.contents[1].second, 1);
  EXPECT_EQ(b.book.contents[2].second, 1);
  EXPECT_EQ(b.book.pageCount, b.book.TotalPages());
}

// An imported book (EPUB, DOCX) has no title page and its entries are start
// pages: the contents are broken again and every chapter keeps its start.
TEST(PageThreadRelayout, ImportedContentsKeepTheirStartPages) {
  Book b;
  b.book.lineLength = 32;  // 4 ASCII characters
  b.book.linesPerPage = 3;
  auto first = std::make_shared<TSegment>();
  for (auto [s, f] : {std::pair{"C", 1}, {"A", 1}, {"B", 1},  // page 0: contents
                      {"Aaaa", 1}, {"aa", 0}, {"", 1},       // page 1: A, then padding
                      {"Bb", 1}, {"bbb", 1}, {"cc", 0},      // page 2: B at the page start
                      {"dd", 0}, {"C", 1}, {"e", 1}})        // page 3: C below a continued line
    first->AddObject(QString::fromUtf8(s), f);
  b.book.AppendItem(first);
  b.book.AppendItem(std::make_shared<TMyPic>());  // page 4: D
  auto last = std::make_shared<TSegment>();
  last->AddObject(QStringLiteral("f"), 1);
  b.book.AppendItem(last);
  b.book.contents = {{QStringLiteral("A"), 1}, {QStringLiteral("B"), 2}, {QStringLiteral("C"), 3},
                     {QStringLiteral("D"), 4}, {QStringLiteral("E"), 0}, {QStringLiteral("F"), 9}};
  b.book.contentsPages = 1;
  b.book.isEpub = true;
  b.book.stored = true;
  const PageGeometry before = PageGeometry::Of(b.book);
  b.book.linesPerPage = 2;
  b.book.lineLength = 64;  // 8 ASCII characters

  TPageThread::Options opt;
  opt.loadNew = false;
  opt.previousGeometry = before;
  ASSERT_TRUE(b.Run(opt));
  // At eight characters and two lines the contents take two pages, each chapter starts a new page
  // and wrapped parts rejoin: "Aaaa"+"aa" and "bbb"+"cc"+"dd".
  EXPECT_EQ(b.Dump(), (QStringList{QStringLiteral("C|A|B||Aaaaaa||Bb|bbbccdd|C|e"), QStringLiteral("[pic]"),
                                   QStringLiteral("f|")}));
  EXPECT_EQ(b.book.contentsPages, 2);
  // A, B, C and the picture D move to pages 2 to 5; E and F, which had no valid start, get 0.
  const QList<int> starts = {2, 3, 4, 5, 0, 0};
  for (int i = 0; i < starts.size(); ++i) EXPECT_EQ(b.book.contents[i].second, starts[i]) << i;
  // Two contents pages, A, B, C, the picture and the page of f: 7.
  EXPECT_EQ(b.book.pageCount, 7);
  EXPECT_TRUE(b.book.isEpub);
}

TEST(PageThreadRelayout, StoredCountsBeyondTheItemsStillEnd) {
  Book b;
  b.book.lineLength = 32;
  b.book.linesPerPage = 2;
  auto first = std::make_shared<TSegment>();
  // Six one-line paragraphs at two lines per page: title page, contents page and one more page.
  for (auto s : {"T", "", "", "C", "x", "y"}) first->AddObject(QString::fromLatin1(s), 1);
  b.book.AppendItem(first);
  b.book.contents = {{QStringLiteral("huge"), 1000}, {QStringLiteral("gone"), 5}};
  b.book.contentsPages = 1;
  b.book.stored = true;
  const PageGeometry before = PageGeometry::Of(b.book);
  TPageThread::Options opt;
  opt.loadNew = false;
  opt.previousGeometry = before;
  ASSERT_TRUE(b.Run(opt));
  // The first chapter gets the single page left after the front pages, and the second none.
  EXPECT_EQ(b.book.contents[0].second, 1);
  EXPECT_EQ(b.book.contents[1].second, 0);
  EXPECT_EQ(b.book.pageCount, b.book.TotalPages());
}


// A new geometry while a file is still being read: the run stops, the next
// lays out what is in the book again and reads on from the same stream.
// Wherever the cut falls, the book ends as one fresh run at the new
// geometry would lay it out, every paragraph once.
TEST(PageThreadRestart, ReadsOnFromWhereTheStoppedRunWas) {
  QTemporaryDir dir;
  QByteArray text;
  // Thirty short paragraphs, each followed by a blank line.
  for (int i = 0; i < 30; ++i) text += QStringLiteral("第%1段中文文字abc def\r\n\r\n").arg(i).toUtf8();
  const QString path = test::WriteFile(dir, QStringLiteral("book.txt"), text);
  auto newGeometry = [](ebook& book) {
    book.linesPerPage = 4;
    book.lineLength = 96;
  };
  Book fresh;
  // The fresh book is measured in the same writing mode as the restarted ones.
  fresh.book.writingMode = 1;
  newGeometry(fresh.book);
  TPageThread::Options plain;
  plain.path = path;
  ASSERT_TRUE(fresh.Run(plain));

  // Restart after the 1st, 9th, 60th and 200th measurement, so the stop falls at different places
  // in the file.
  for (int cut : {1, 9, 60, 200}) {
    SCOPED_TRACE(cut);
    Book b;
    b.book.writingMode = 1;  // every measurement reaches the hook
    TPageThread::Options opt;
    opt.path = path;
    std::shared_ptr<ParagraphFeeder> rest;
    {
      TPageThread first(b.book, opt);
      int calls = 0;
      b.measurer->hook = [&] {
        if (++calls == cut) first.RequestRestart();
      };
      first.Start();
      first.Wait();
      // Cleared before first is destroyed at the end of the block, since the hook refers to it.
      b.measurer->hook = nullptr;
      EXPECT_TRUE(first.Restartable());
      rest = first.TakeLeftoverFeeder();
    }
    ASSERT_TRUE(rest);
    EXPECT_FALSE(b.book.complete);
    // Counts lines with a non-zero flag, one per paragraph laid out.
    auto paragraphs = [](const ebook& book) {
      int n = 0;
      for (const auto& item : book.Items())
        if (auto t = std::dynamic_pointer_cast<TSegment>(item))
          for (int i = 0; i < t->Count(); ++i) n += t->GetObject(i) != 0;
      return n;
    };
    // The stopped run has laid out fewer paragraphs than the full book.
    EXPECT_LT(paragraphs(b.book), paragraphs(fresh.book));
    const PageGeometry before = PageGeometry::Of(b.book);
    newGeometry(b.book);
    TPageThread::Options again;
    again.loadNew = false;
    again.path = path;
    // The second run re-lays out what the first stored at the new geometry, then reads on from
    // rest.
    again.feeder = rest;
    again.previousGeometry = before;
    ASSERT_TRUE(b.Run(again));
    // Matching the fresh run line for line shows no paragraph was dropped or read twice.
    EXPECT_EQ(b.Dump(), fresh.Dump());
    EXPECT_EQ(b.book.pageCount, fresh.book.pageCount);
    EXPECT_TRUE(b.book.complete);
    EXPECT_EQ(b.book.statusMessages.Count(), 0);  // a restart is no termination
  }
}

// Sources that cannot be read on (importers, downloads) are not offered.
TEST(PageThreadRestart, OnlyReadSourcesRestart) {
  Book b;
  MakeStoredBook(b);
  TPageThread::Options opt;
  opt.loadNew = false;
  // A re-layout of a stored book with no feeder reads no stream, so it has nothing to hand over.
  TPageThread thread(b.book, opt);
  thread.Start();
  thread.Wait();
  EXPECT_FALSE(thread.Restartable());
  EXPECT_FALSE(thread.TakeLeftoverFeeder());
}

}  // namespace
}  // namespace pelko
