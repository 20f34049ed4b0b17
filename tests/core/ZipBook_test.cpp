/*
 * Checks how ZIP and RAR archives become books: the order given to page names, the joining of text
 * members, picture albums, and the refusal of damaged or oversized archives, then the page thread
 * that turns an archive into pages. Archives are either built on the spot with TZipFile in a
 * temporary folder or read from fixtures. Each picture is a one-colour PNG, so reading back one
 * pixel tells which member ended up on which page. Readers fill a ListSource with paragraphs,
 * pictures, title and messages, and report failure through the returned bool and an error string.
 */
#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "core/PageThread.h"
#include "core/formats/Importers.h"
#include "core/formats/RarBook.h"
#include "core/formats/ZipBook.h"
#include "core/formats/ZipFile.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// An 8×8 image of one colour, encoded as PNG in memory; tests identify pages by the colour of
// pixel (0, 0).
QByteArray Png(QColor color) {
  QImage img(8, 8, QImage::Format_RGB32);
  img.fill(color);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// Members are added in the given order, so any ordering seen later comes from the reader. A failed
// save is only an EXPECT, so the path is still returned and the read that follows fails too.
QString WriteZip(const QTemporaryDir& dir, const QString& name,
                 const std::vector<std::pair<QString, QByteArray>>& members) {
  TZipFile zip;
  for (const auto& [n, b] : members) zip.AddEntry(n, b, true);
  const QString path = dir.filePath(name);
  EXPECT_TRUE(zip.SaveToFile(path));
  return path;
}

// Reduces pictures to their names so a whole ordering is compared in one assertion.
std::vector<QString> Names(const std::vector<ImportedPicture>& pictures) {
  std::vector<QString> out;
  for (const auto& p : pictures) out.push_back(p.name);
  return out;
}

TEST(ZipBook, ComparePageNamesOrdersScannedBooks) {
  std::vector<ImportedPicture> pages;
  for (const char* n : {"cov002", "002", "leg001", "cov001", "001", "fow001", "bok001", "BOK002"})
    pages.push_back({{}, QStringLiteral("png"), QString::fromLatin1(n)});
  // Expected order: cov001 first, then bok pages ignoring case, then leg, fow, the bare numbers,
  // and the remaining cover cov002 last.
  SortPages(pages);
  EXPECT_EQ(Names(pages), (std::vector<QString>{"cov001", "bok001", "BOK002", "leg001", "fow001", "001", "002", "cov002"}));
  EXPECT_EQ(ComparePageNames(QStringLiteral("a"), QStringLiteral("a")), 0);
}

// Pages in folders keep their folder order and numbers compare by value;
// the cover and front-matter rules stay on top.
TEST(ZipBook, ComparePageNamesFollowsFoldersAndNumbers) {
  // Each pair is checked in both directions, so the comparison must be antisymmetric. "01" before
  // "1" shows that equal numeric values are still not reported as equal.
  const struct {
    const char* before;
    const char* after;
  } ordered[] = {
      {"2", "10"},                 {"page2", "page10"},       {"007", "8"},
      {"ch1/010", "ch2/001"},      {"ch2/001", "ch10/001"},   {"vol 9/zz", "vol 10/aa"},
      {"a/001", "a/sub/001"},      {"ch1\\002", "ch1/003"},   {"Chapter 2 Page 3", "chapter 2 page 12"},
      {"cov001", "a/000"},         {"z/cov001", "a/001"},     {"ch9/999", "cov002"},
      {"ch2/bok001", "ch1/001"},   {"ch1/bok001", "ch2/bok001"}, {"leg001", "fow001"},
      {"x", "x1"},                 {"01", "1"},
  };
  for (const auto& c : ordered) {
    const QString a = QString::fromUtf8(c.before), b = QString::fromUtf8(c.after);
    EXPECT_LT(ComparePageNames(a, b), 0) << c.before << " < " << c.after;
    EXPECT_GT(ComparePageNames(b, a), 0) << c.after << " > " << c.before;
  }
  EXPECT_EQ(ComparePageNames(QStringLiteral("ch1/001"), QStringLiteral("ch1/001")), 0);
  // Backslashes become slashes and only the last extension is dropped. A name that starts with a
  // dot keeps that dot part whole.
  EXPECT_EQ(PagePath(QStringLiteral("ch1\\sub/002.tar.png")), QStringLiteral("ch1/sub/002.tar"));
  EXPECT_EQ(PagePath(QStringLiteral(".hidden")), QStringLiteral(".hidden"));
}

// A comic written by "zip -fz" (ZIP64 records) with pages in folders, into
// a file and into a pipe: both read in folder and number order.
TEST(ZipBook, NestedZip64ComicReadsInFolderAndNumberOrder) {
  // The same expectations hold whether the ZIP64 archive was written to a file or to a pipe.
  for (const char* fixture : {"core/fixtures/nested64.cbz", "core/fixtures/piped64.cbz"}) {
    SCOPED_TRACE(fixture);
    ListSource src;
    QString error;
    ASSERT_TRUE(ReadZipBook(test::TestData(QString::fromLatin1(fixture)), src, error)) << error.toStdString();
    std::vector<int> greys;
    // Grey levels read from pixel (0, 0) give the page order without relying on member names.
    for (const auto& p : src.pictures) greys.push_back(qGray(QImage::fromData(p.bytes).pixel(0, 0)));
    // The fixture's grey levels: cov001 60, ch1/bok001 70, ch1/001 50,
    // ch1/002 30, ch1/010 20, ch2/001 10, ch10/001 40.
    EXPECT_EQ(greys, (std::vector<int>{60, 70, 50, 30, 20, 10, 40}));
    EXPECT_EQ(src.pictures.front().name, QStringLiteral("cov001"));
  }
  ListSource text;
  QString error;
  ASSERT_TRUE(ReadZipBook(test::TestData(QStringLiteral("core/fixtures/py64.zip")), text, error)) << error.toStdString();
  // A separator paragraph marks where the second text member starts.
  EXPECT_EQ(text.paragraphs, (QStringList{"第一章 开始", "正文一。", "<pelko_file_separator/>", "第二章 继续", "正文二。"}));
}

TEST(ZipBook, TextMembersAreJoinedEachOnANewPage) {
  QTemporaryDir dir;
  // empty.txt holds only whitespace and yields no paragraphs and no extra separator. readme.doc is
  // not read as text. Blank and space-only lines are dropped, and the title comes from the archive
  // name.
  const QString path = WriteZip(dir, QStringLiteral("两卷.zip"),
                                {{QStringLiteral("001.txt"), QByteArray("第一卷\r\n\r\n  \r\n正文一\r\n")},
                                 {QStringLiteral("empty.txt"), QByteArray(" \r\n\r\n")},
                                 {QStringLiteral("sub/002.txt"), QString("第二卷\n正文二").toUtf8()},
                                 {QStringLiteral("readme.doc"), QByteArray("ignored")}});
  ListSource src;
  QString error;
  ASSERT_TRUE(ReadZipBook(path, src, error)) << error.toStdString();
  EXPECT_EQ(src.paragraphs, (QStringList{"第一卷", "正文一", "<pelko_file_separator/>", "第二卷", "正文二"}));
  EXPECT_TRUE(src.pictures.empty());
  EXPECT_EQ(src.title, QStringLiteral("两卷"));
}

TEST(ZipBook, SingleTextTitle) {
  QTemporaryDir dir;
  // A name of digits says nothing: the first line is the title.
  ListSource src;
  QString error;
  ASSERT_TRUE(ReadZipBook(WriteZip(dir, "a.zip", {{"0001.txt", QByteArray("\r\n  天龙八部  \r\n正文")}}), src, error));
  EXPECT_EQ(src.title, QStringLiteral("天龙八部"));
  // The same ListSource is reused; the second read replaces the title, which now comes from the
  // member name rather than its first line.
  ASSERT_TRUE(ReadZipBook(WriteZip(dir, "b.zip", {{"story.txt", QByteArray("Once\r\n")}}), src, error));
  EXPECT_EQ(src.title, QStringLiteral("story"));
}

TEST(ZipBook, PicturesMakeAnAlbumInPageOrder) {
  QTemporaryDir dir;
  // Once pictures are present, notes.txt is ignored. pictures[1] is bok001, which keeps its own
  // format "gif".
  const QString path = WriteZip(dir, QStringLiteral("comic.cbz"),
                                {{"img/cov002.png", Png(Qt::red)},
                                 {"img/001.jpg", Png(Qt::green)},
                                 {"img/bok001.gif", Png(Qt::blue)},
                                 {"img/cov001.png", Png(Qt::black)},
                                 {"img/notes.txt", QByteArray("text is ignored in an album")}});
  ListSource src;
  QString error;
  ASSERT_TRUE(ReadZipBook(path, src, error));
  EXPECT_EQ(Names(src.pictures), (std::vector<QString>{"cov001", "bok001", "001", "cov002"}));
  EXPECT_EQ(src.pictures[1].format, QStringLiteral("gif"));
  EXPECT_EQ(src.title, QStringLiteral("comic"));
}

TEST(ZipBook, DamagedMemberFailsTheBook) {
  QTemporaryDir dir;
  const QString path = WriteZip(dir, "bad.zip", {{"001.txt", QByteArray(2000, 'a')}});
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // The fixed ZIP local header is 30 bytes and the name "001.txt" is 7, so when no extra field
  // follows, this overwrites three bytes inside the compressed data.
  f.seek(30 + 7 + 3);
  f.write("\xff\xff\xff");
  f.close();
  ListSource src;
  QString error;
  EXPECT_FALSE(ReadZipBook(path, src, error));
  EXPECT_FALSE(error.isEmpty());
  // A file that is not a ZIP at all also fails; here only the return value is checked.
  EXPECT_FALSE(ReadZipBook(test::WriteFile(dir, "not.zip", "plain text"), src, error));
}

// A few kilobytes of deflate data cannot hold megabytes of text: the member
// that would pass what the archive plausibly holds is not inflated.
TEST(ZipBook, TextBeyondWhatTheArchiveHoldsIsRefused) {
  QTemporaryDir dir;
  // 8 MiB of one repeated byte deflates to a few kilobytes, which the next line confirms, so only
  // the size claim gives the member away.
  const QString path =
      WriteZip(dir, "bomb.zip", {{"a.txt", QByteArray("first\n")}, {"b.txt", QByteArray(8 << 20, 'a')}});
  ASSERT_LT(QFileInfo(path).size(), 64 << 10);
  ListSource src;
  QString error;
  // ArchiveToBook refuses the whole archive, while RarToBook below keeps "first" and records a
  // message naming b.txt.
  EXPECT_FALSE(ArchiveToBook(path, src, error));
  EXPECT_EQ(error, "the text of this archive is too large");
  // The reader of RAR books (which reads ZIP too) keeps what came before
  // and says which member it stopped at.
  ASSERT_TRUE(RarToBook(path, src, error)) << error.toStdString();
  EXPECT_EQ(src.paragraphs, QStringList{"first"});
  EXPECT_EQ(src.messages, QStringList{"b.txt: member too large"});
}

TEST(RarBook, TextMembersGetAMemberListAndEncryptedOnesAreSkipped) {
  ListSource src;
  QString error;
  ASSERT_TRUE(RarToBook(test::TestData(QStringLiteral("core/fixtures/texts.rar")), src, error)) << error.toStdString();
  EXPECT_EQ(src.title, QStringLiteral("书"));
  EXPECT_EQ(src.paragraphs,
            (QStringList{"    目录", "", "第一章", "第二章", "<pelko_file_separator/>", "第一章", "", "第一章 开始",
                         "这是第一章的正文 & 更多。", "<pelko_file_separator/>", "第二章", "", "第二章 继续", "正文二。"}));
  ASSERT_EQ(src.messages.size(), 1);
  EXPECT_TRUE(src.messages[0].contains(QStringLiteral("secret.txt")));
}

TEST(RarBook, PicturesMakeAnAlbumInPageOrder) {
  ListSource src;
  QString error;
  ASSERT_TRUE(ReadRarBook(test::TestData(QStringLiteral("core/fixtures/comic.cbr")), src, error));
  EXPECT_EQ(Names(src.pictures), (std::vector<QString>{"cov001", "bok001", "001", "002", "cov002"}));
  EXPECT_FALSE(QImage::fromData(src.pictures[0].bytes).isNull());
}

TEST(RarBook, UnreadableArchiveFails) {
  QTemporaryDir dir;
  ListSource src;
  QString error;
  // The bytes begin with the RAR signature followed by garbage, so the archive is recognised but
  // unreadable. The error text is checked after the missing-file case.
  EXPECT_FALSE(RarToBook(test::WriteFile(dir, "x.rar", "Rar!\x1a\x07\x00garbage"), src, error));
  EXPECT_FALSE(RarToBook(dir.filePath("missing.rar"), src, error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(RarBook, DecodeBasicEntities) {
  // Named &amp; &lt; &gt; and decimal or hex numeric references decode; an unknown name, a bare &
  // and &#0; stay as written.
  EXPECT_EQ(DecodeBasicEntities(QStringLiteral("a &amp; b &lt;&#20013;&#x6587;&gt; &bogus; & &#0;")),
            QStringLiteral("a & b <中文> &bogus; & &#0;"));
}

// The page thread turns an archive into pages: files start on new pages,
// pictures become a single-page album.
class ArchivePages : public ::testing::Test {
 protected:
  // With four lines per page, line index i falls on page i / 4. Start followed by Wait makes
  // pagination finish before the test looks at the book.
  void Paginate(const QString& path) {
    book.measurer = &measurer;
    UseMeasuredLineBreaks(book);
    book.lineLength = 160;
    book.linesPerPage = 4;
    TPageThread::Options options;
    options.path = path;
    TPageThread t(book, options);
    t.Start();
    t.Wait();
  }
  test::FakeMeasurer measurer;
  ebook book;
  QTemporaryDir dir;
};

TEST_F(ArchivePages, SecondFileStartsOnANewPage) {
  Paginate(WriteZip(dir, "two.zip", {{"001.txt", QString::fromUtf8("一。\r\n二。\r\n三。\r\n四。\r\n五。\r\n").toUtf8()}, {"002.txt", QByteArray("second")}}));
  auto text = book.TextItem(0);
  ASSERT_TRUE(text);
  // The first file is re-paragraphed; the second starts on a page of its own.
  const int at = int(text->Strings().indexOf(QStringLiteral("second")));
  ASSERT_GT(at, 0);
  // "second" must be the first line of a page. As the last line of the book it also fixes the page
  // count: at 8 gives 8 / 4 + 1 = 3 pages.
  EXPECT_EQ(at % 4, 0);
  EXPECT_EQ(book.pageCount.load(), at / 4 + 1);
  EXPECT_EQ(book.title, QStringLiteral("two"));
}

TEST_F(ArchivePages, PicturesBecomeASinglePageAlbum) {
  Paginate(WriteZip(dir, "album.cbz", {{"002.png", Png(Qt::red)}, {"001.png", Png(Qt::green)}}));
  // The two pictures are two items on two pages. Green comes first because 001 sorts before 002,
  // whatever the order in the archive.
  ASSERT_EQ(book.ItemCount(), 2);
  EXPECT_TRUE(book.singlePage);
  EXPECT_EQ(book.pageCount.load(), 2);
  auto first = book.PictureItem(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->picture.pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(ArchivePages, DamagedArchiveShowsTheErrorText) {
  Paginate(test::WriteFile(dir, "broken.zip", "not a zip at all"));
  auto text = book.TextItem(0);
  ASSERT_TRUE(text);
  // A damaged archive still yields a text item whose first line is the error text.
  EXPECT_EQ(text->Get(0), QStringLiteral("zip 文件错误!"));
}

// Members named like pictures that no image reader recognises are not
// pages; an archive of nothing else is as good as damaged.
TEST_F(ArchivePages, MembersThatAreNoPicturesAreSkipped) {
  // An empty .jpg and a .png that is not an image are skipped, leaving only 003.png.
  Paginate(WriteZip(dir, "mixed.cbz", {{"001.jpg", ""}, {"002.png", "not a picture"}, {"003.png", Png(Qt::red)}}));
  ASSERT_EQ(book.ItemCount(), 1);
  ASSERT_TRUE(book.PictureItem(0));
  // The book is reset before the fixture paginates a second archive.
  book.Reset(true, true);
  Paginate(WriteZip(dir, "fake.cbz", {{"001.jpg", ""}, {"002.png", "not a picture"}}));
  auto text = book.TextItem(0);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Get(0), QStringLiteral("zip 文件错误!"));
}

}  // namespace
}  // namespace pelko
