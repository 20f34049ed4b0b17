/*
 * Tests for the ebook model: an ordered list of text items (lines, each flagged as starting a
 * paragraph or not) and picture items, each picture taking one page. Page numbering runs across
 * items via ItemPages, PageToItem and PagesBefore, and the tests check that pageCount and
 * lineCounter stay in step with TotalPages through inserts, appends and deletes. Other cases cover
 * paragraph breaking, picture padding, video source parsing and slot bits, reset rules, bookmarks,
 * title-to-path conversion and text selection.
 */
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/Ebook.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// A book with L = 4 whose items are text items of the given line counts
// (0 = a picture).
void Build(ebook& b, std::initializer_list<int> items) {
  // Four lines per page: a 9-line item takes 3 pages, a picture 1.
  b.linesPerPage = 4;
  int pages = 0;
  for (int lines : items) {
    if (lines == 0) {
      b.AppendItem(std::make_shared<TMyPic>());
      ++pages;
      continue;
    }
    auto t = std::make_shared<TSegment>();
    for (int i = 0; i < lines; ++i) t->AddObject(QString("L%1").arg(i), i == 0);
    // pageCount is built by summing per-item pages, mirroring what TotalPages should compute.
    pages += b.ItemPages(*t);
    b.AppendItem(t);
  }
  b.pageCount = pages;
}

int TextLines(const ebook& b, int index) { return b.TextItem(index)->Count(); }

TEST(EbookTest, PageNumberingAcrossItems) {
  ebook b;
  Build(b, {9, 0, 0, 4});  // pages: 0-2 text, 3 pic, 4 pic, 5 text
  EXPECT_EQ(b.TotalPages(), 6);
  const int expectedItem[] = {0, 0, 0, 1, 2, 3};
  for (int p = 0; p < 6; ++p) EXPECT_EQ(b.PageToItem(p), expectedItem[p]) << p;
  EXPECT_EQ(b.PageToItem(6), -1);
  EXPECT_EQ(b.PageToItem(-1), -1);
  // Pages before item 3 are 3 text pages plus 2 pictures.
  EXPECT_EQ(b.PagesBefore(3), 5);
  // An empty text item still counts as one page.
  TSegment empty;
  EXPECT_EQ(b.ItemPages(empty), 1);
}

TEST(EbookTest, DisplayPageCountFollowsTheLineCounterWhilePaginating) {
  ebook b;
  b.linesPerPage = 10;
  b.paginating = true;
  // While paginating, the count is lineCounter divided by 10 rounded up, but never below 1: 0 and
  // 10 lines both give 1, 11 gives 2.
  EXPECT_EQ(b.DisplayPageCount(), 1);
  b.lineCounter = 10;
  EXPECT_EQ(b.DisplayPageCount(), 1);
  b.lineCounter = 11;
  EXPECT_EQ(b.DisplayPageCount(), 2);
  b.paginating = false;
  b.pageCount = 0;
  EXPECT_EQ(b.DisplayPageCount(), 1);
  b.pageCount = 7;
  EXPECT_EQ(b.DisplayPageCount(), 7);
}

// Inserting a picture inside a text item splits it exactly at the page.
TEST(EbookTest, InsertPictureSplitsTextItemAtThePage) {
  ebook b;
  Build(b, {12});  // pages 0, 1, 2
  b.InsertPicture(1, std::make_shared<TMyPic>());
  ASSERT_EQ(b.ItemCount(), 3);
  EXPECT_EQ(TextLines(b, 0), 4);
  EXPECT_TRUE(b.Item(1)->IsPicture());
  EXPECT_EQ(TextLines(b, 2), 8);
  EXPECT_EQ(b.TextItem(2)->Get(0), "L4");
  EXPECT_NE(b.TextItem(2)->GetObject(0), 0);  // a text item starts a paragraph
  EXPECT_EQ(b.pageCount, 4);
  EXPECT_EQ(b.TotalPages(), 4);
  EXPECT_EQ(b.PageToItem(2), 2);  // the following text moved by one page

  // At an item boundary, or past the end: no split.
  b.InsertPicture(2, std::make_shared<TMyPic>());
  EXPECT_EQ(b.ItemCount(), 4);
  EXPECT_TRUE(b.Item(2)->IsPicture());
  b.InsertPicture(99, std::make_shared<TMyPic>());
  EXPECT_TRUE(b.Item(b.ItemCount() - 1)->IsPicture());
  EXPECT_EQ(b.TotalPages(), b.pageCount);
}

TEST(EbookTest, AppendingAPicturePadsTheTextToAPageBoundary) {
  ebook b;
  Build(b, {5});
  b.lineCounter = 5;
  b.textWidth = 600;
  // Five lines are padded to 8 so the picture starts on a fresh page; lineCounter becomes 8 plus
  // one page of 4 for the picture.
  b.AppendDownloadedPicture(QImage(2, 2, QImage::Format_RGB32), "cap");
  EXPECT_EQ(TextLines(b, 0), 8);
  // The padding line at index 7 is flagged as a paragraph start.
  EXPECT_EQ(b.TextItem(0)->GetObject(7), 1);
  EXPECT_EQ(b.lineCounter, 12);
  auto pic = b.PictureItem(1);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->caption, "cap");
  EXPECT_EQ(pic->captionBox, QRect(QPoint(80, 40), QPoint(480, 280)));
}

TEST(EbookTest, AppendParagraphFlagsAndCountsLines) {
  ebook b;
  b.linesPerPage = 4;
  // Breaks every 3 characters.
  b.lineBreaker = [](const QString& p, QString& line, QString& rest) {
    if (p.size() <= 3) return false;
    line = p.left(3);
    rest = p.mid(3);
    return true;
  };
  b.AppendParagraph("abcdefgh");
  b.AppendParagraph("");
  auto t = b.TextItem(0);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Strings(), QStringList({"abc", "def", "gh", ""}));
  EXPECT_EQ(t->GetObject(0), 1);
  EXPECT_EQ(t->GetObject(1), 0);
  EXPECT_EQ(t->GetObject(3), 1);
  EXPECT_EQ(b.lineCounter, 4);
  EXPECT_EQ(b.PadToPage(), 1);
}

TEST(EbookTest, HugeParagraphBecomesEqualContinuationLines) {
  ebook b;
  // The breaker always cuts 40 characters, yet only the first line keeps 40; later lines of a
  // paragraph beyond kLongParagraph come out at 38, and no characters are lost.
  b.lineBreaker = [](const QString& p, QString& line, QString& rest) {
    line = p.left(40);
    rest = p.mid(40);
    return true;
  };
  b.AppendParagraph(QString(ebook::kLongParagraph + 5, QChar(0x4E2D)));
  auto t = b.TextItem(0);
  const QStringList lines = t->Strings();
  ASSERT_GT(lines.size(), 2);
  EXPECT_EQ(lines[0].size(), 40);
  for (int i = 1; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), 38);
    EXPECT_EQ(t->GetObject(i), 0);
  }
  EXPECT_EQ(lines.join(QString()).size(), ebook::kLongParagraph + 5);
}

TEST(EbookTest, VideoSourceParsingAndSlotRelease) {
  TMyPic v;
  // Everything before "<param>" is the source; width, height and loop are read from the key=value
  // list, and a file source sets videoFlag to -1.
  v.ParseVideoSource("movie.mp4<param>width=320 height=240 loop=1");
  EXPECT_EQ(v.videoFlag, -1);
  EXPECT_EQ(v.videoSource, "movie.mp4");
  EXPECT_EQ(v.width, 320);
  EXPECT_EQ(v.height, 240);
  EXPECT_TRUE(v.loop);
  TMyPic w;
  // Only loop=1 turns looping on; "true" leaves it off.
  w.ParseVideoSource("x.flv<param>loop=true");
  EXPECT_FALSE(w.loop);

  ebook b;
  Build(b, {4});
  auto slot = std::make_shared<TMyPic>();
  slot->ParseVideoSource("$vw3");
  b.AppendItem(slot);
  b.pageCount = 2;
  // Bit 3 is the slot named by "$vw3"; deleting that item clears just its bit and removes its
  // page.
  b.videoSlots = (1u << 3) | 1u;
  auto removed = b.DeleteItem(1, true);
  EXPECT_EQ(removed, slot);
  EXPECT_EQ(b.videoSlots, 1u);
  EXPECT_EQ(b.pageCount, 1);
}

TEST(EbookTest, ResetKeepsTitlePathAndBookmarks) {
  ebook b;
  Build(b, {4, 0});
  b.title = "T";
  b.path = "/books/T.plk";
  b.author = "A";
  b.writingMode = 1;
  ASSERT_TRUE(b.AddBookmark(3, "mark"));
  b.fetchedChapters.insert("u");
  // This reset clears items, pages and author but keeps title, path, bookmarks, writing mode and
  // fetched chapters.
  b.Reset(false, false);
  EXPECT_EQ(b.ItemCount(), 0);
  EXPECT_EQ(b.pageCount, 0);
  EXPECT_TRUE(b.author.isEmpty());
  EXPECT_EQ(b.title, "T");
  EXPECT_EQ(b.path, "/books/T.plk");
  EXPECT_EQ(b.bookmarkCount, 1);
  EXPECT_EQ(b.writingMode, 1);
  EXPECT_EQ(b.fetchedChapters.size(), 1);
  b.Reset(true, true);
  EXPECT_EQ(b.writingMode, 0);
  EXPECT_TRUE(b.fetchedChapters.isEmpty());
}

TEST(EbookTest, EleventhBookmarkIsRefused) {
  ebook b;
  for (int i = 0; i < ebook::kMaxBookmarks; ++i) EXPECT_TRUE(b.AddBookmark(i, {}));
  // Once kMaxBookmarks have been added, a further bookmark is refused.
  EXPECT_FALSE(b.AddBookmark(10, {}));
}

TEST(EbookTest, SetTitleMakesASafeFileName) {
  ebook b;
  b.bookFolder = "/lib";
  b.path = "/books/old.txt";
  // Slash, colon and question mark are dropped, the old extension is replaced by .plk, and the old
  // path's folder is kept.
  b.SetTitle("a/b:c?.txt");
  EXPECT_EQ(b.path, "/books/abc.plk");
  // A path without a folder falls back to bookFolder.
  b.path = "noslash";
  b.SetTitle("新书");
  EXPECT_EQ(b.path, "/lib/新书.plk");
}

TEST(EbookTest, SelectedTextAcrossLines) {
  ebook b;
  auto t = std::make_shared<TSegment>();
  t->AddObject("abcd", 1);
  t->AddObject("efgh", 0);
  t->AddObject("ijkl", 1);
  b.AppendItem(t);
  b.currentTextItem = t;
  b.selection = {true, 0, 2, 2, 2};
  EXPECT_EQ(b.SelectedText(), "cdefgh\r\nij");
  // Same-line selection of columns 1 up to 3 gives two characters.
  b.selection = {true, 1, 1, 1, 3};
  EXPECT_EQ(b.SelectedText(), "fg");
}

TEST(EbookTest, FrontMentionsSourceUrl) {
  ebook b;
  b.sourceUrl = "http://x.test/book/";
  auto t = std::make_shared<TSegment>();
  t->AddObject("Title", 1);
  // The URL is split across a paragraph-start line and its continuation; it is still found because
  // continuation lines are joined.
  t->AddObject("from http://x.te", 1);
  t->AddObject("st/book/ end", 0);
  b.AppendItem(t);
  EXPECT_TRUE(b.FrontMentionsSourceUrl());
  b.sourceUrl = "http://other/";
  EXPECT_FALSE(b.FrontMentionsSourceUrl());
}

TEST(EbookTest, InsertPictureFileMakesVideoItemsAndRejectsNonPictures) {
  QTemporaryDir dir;
  ebook b;
  Build(b, {4});
  // The video file need not exist; a video item is made with a non-null picture.
  EXPECT_TRUE(b.InsertPictureFile(1, dir.filePath("clip.mp4")));
  auto v = b.PictureItem(1);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->videoFlag, -1);
  EXPECT_FALSE(v->picture.isNull());
  // Content that does not decode as an image is rejected.
  EXPECT_FALSE(b.InsertPictureFile(0, test::WriteFile(dir, "bad.png", "not a png")));
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(dir.filePath("p.png")));
  EXPECT_TRUE(b.InsertPictureFile(0, dir.filePath("p.png")));
  // A PNG file is stored re-encoded as jpg; the pages are now one text page plus two pictures.
  EXPECT_EQ(b.PictureItem(0)->format, "jpg");
  EXPECT_EQ(b.pageCount, 3);
}

}  // namespace
}  // namespace pelko
