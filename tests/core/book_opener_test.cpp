// The open service: one table of formats decides how every front end opens
// a file, and a saved book opens with its own settings and stored lines.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/UserPrompt.h"
#include <zlib.h>

#include "core/BookIO.h"
#include "core/BookOpener.h"
#include "core/Container.h"
#include "core/Ebook.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/NameValueList.h"
#include "core/formats/ZipFile.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {


TEST(FormatTable, ExtensionsPickTheirHandlerAndOthersAreText) {
  const struct {
    const char* path;
    const char* format;
    BookRoute route;
  } cases[] = {
      {"a.PLK", "plk", BookRoute::Container}, {"a.exe", "plk", BookRoute::Container}, {"a.epub", "epub", BookRoute::Epub},
      {"a.cbz", "zip", BookRoute::Zip},        {"a.cbr", "rar", BookRoute::Rar},        {"a.umd", "umd", BookRoute::Umd},
      {"a.docx", "docx", BookRoute::Docx},     {"a.jar", "jar", BookRoute::Jar},        {"a.djv", "djvu", BookRoute::Djvu},
      {"a.pdf", "pdf", BookRoute::Pdf},        {"a.txt", "text", BookRoute::Text},      {"noext", "text", BookRoute::Text},
      {"ls.1.GZ", "gzip", BookRoute::Text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(FormatByExtension(QString::fromLatin1(c.path)).name, c.format);
    EXPECT_EQ(RouteForPath(QString::fromLatin1(c.path)), c.route);
  }
}

TEST(FormatTable, FirstBytesDecideWhenTheExtensionSaysNothing) {
  QTemporaryDir dir;
  QByteArray epub("PK\x03\x04", 4);
  epub += QByteArray(26, '\0') + "mimetypeapplication/epub+zip" + QByteArray(10, '\0');
  const struct {
    const char* name;
    QByteArray bytes;
    const char* format;
  } cases[] = {
      {"book.txt", QByteArray("PELKO0") + QByteArray(40, '\0'), "plk"},
      {"book", epub, "epub"},
      {"scan.bin", QByteArray("%PDF-1.4\n"), "pdf"},
      {"plain.txt", QByteArray("PK is not a zip here\n"), "text"},
      // A known extension wins over the bytes.
      {"book.zip", epub, "zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(FormatOfFile(test::WriteFile(dir, c.name, c.bytes)).name, c.format);
  }
}

struct Opened {
  ebook book;
  TNameValueList settings;
  SilentPrompt prompt;
  BookIO io{book, settings, prompt};
  std::shared_ptr<test::FakeMeasurer> measurer = std::make_shared<test::FakeMeasurer>();
  OpenResult Open(const QString& path) {
    return OpenBookNow(book, io, settings, path, [this](ebook& b, const QString& sample) {
      GeometryInput in;
      in.window = QSize(1024, 720);
      in.paperPicture = QSize(900, 640);
      in.singlePage = b.singlePage;
      in.fontPointSize = 12;
      ComputeGeometry(b, in);
      ComputeLinesPerPage(b, sample, true, 5, 13, *measurer);
      SelectMeasuringFont(b, measurer);
      UseMeasuredLineBreaks(b);
    });
  }
};

TEST(OpenService, SavedBookReopensWithItsModesPageAndLines) {
  QTemporaryDir dir;
  QString text;
  for (int i = 0; i < 300; ++i) text += QString(30, QChar(0x4E00 + i % 50)) + "\n";
  const QString txt = test::WriteFile(dir, "novel.txt", text.toUtf8());
  const QString plk = dir.filePath("novel.plk");
  int pages = 0, lines = 0;
  {
    Opened a;
    a.settings.SetBool("onepage", true);
    a.settings.SetInt("Writing_mode", 1);
    ASSERT_TRUE(a.Open(txt).ok);
    EXPECT_TRUE(a.book.singlePage);
    EXPECT_EQ(a.book.writingMode, 1);
    a.book.currentPage = 5;
    pages = a.book.pageCount;
    lines = a.book.linesPerPage;
    ASSERT_EQ(a.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  }
  // Fresh settings that say two pages and horizontal: the book's own win.
  Opened b;
  const OpenResult r = b.Open(plk);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_STREQ(r.format->name, "plk");
  EXPECT_TRUE(b.book.singlePage);
  EXPECT_EQ(b.book.writingMode, 1);
  EXPECT_EQ(b.book.currentPage, 5);
  EXPECT_EQ(b.book.pageCount, pages);
  EXPECT_EQ(b.book.linesPerPage, lines);

  // The next book opened with the same settings gets none of them.
  ASSERT_TRUE(b.Open(txt).ok);
  EXPECT_FALSE(b.book.singlePage);
  EXPECT_EQ(b.book.writingMode, 0);
  EXPECT_EQ(b.book.currentPage, 0);
  EXPECT_FALSE(b.settings.Contains("page"));
}

TEST(OpenService, DamagedBookEntryIsRefused) {
  QTemporaryDir dir;
  const QString txt = test::WriteFile(dir, "a.txt", QString(2000, QChar(0x4E2D)).toUtf8());
  const QString plk = dir.filePath("a.plk");
  {
    Opened a;
    ASSERT_TRUE(a.Open(txt).ok);
    ASSERT_EQ(a.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  }
  // The same ini with a book entry whose item stream is cut short.
  const auto ini = ReadEntry(plk, "ini");
  auto book = ReadEntry(plk, "book");
  ASSERT_TRUE(ini && book);
  book->chop(book->size() / 3);
  ASSERT_TRUE(WriteContainer(plk, {ContainerSource::Bytes("book", *book, true), ContainerSource::Bytes("ini", *ini, true)}));
  Opened b;
  const OpenResult r = b.Open(plk);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.isEmpty());
  EXPECT_EQ(b.book.ItemCount(), 0);
}

// Books that would only open as blank pages are refused, and the reason
// reaches the caller rather than a bare "cannot lay out".
TEST(OpenService, FilesWithNothingReadableAreRefusedWithTheReason) {
  QTemporaryDir dir;
  auto zip = [&](const char* name, const std::vector<std::pair<const char*, QByteArray>>& members) {
    TZipFile z;
    for (const auto& [n, b] : members) z.AddEntry(QString::fromLatin1(n), b, true);
    const QString path = dir.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(z.SaveToFile(path));
    return path;
  };
  const QByteArray container =
      "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
      "<rootfiles><rootfile full-path=\"c.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>";
  const QByteArray opf =
      "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>T</dc:title></metadata>"
      "<manifest><item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
      "<spine><itemref idref=\"a\"/></spine></package>";
  const struct {
    QString path;
    const char* reason;
  } cases[] = {
      // The spine's only document is not in the archive.
      {zip("missing.epub", {{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", container}, {"c.opf", opf}}),
       "章节无法读取"},
      {zip("blank.epub", {{"mimetype", "application/epub+zip"}, {"META-INF/container.xml", container}, {"c.opf", opf},
                          {"a.xhtml", "<html><body><p>   </p><div></div></body></html>"}}),
       "没有可读的文字"},
      {test::WriteFile(dir, "garbage.umd", QByteArray("\x89\x9b\x9a\xde", 4) + QByteArray(60, '\xff')), "UMD 文件没有章节"},
  };
  for (const auto& c : cases) {
    Opened o;
    const OpenResult r = o.Open(c.path);
    EXPECT_FALSE(r.ok) << c.path.toStdString();
    EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason)))
        << c.path.toStdString() << ": " << r.error.toStdString();
  }
}

// A gzip file of one member: header, the raw deflate data, CRC and length.
QByteArray Gzip(const QByteArray& text) {
  QByteArray out("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
  out += qCompress(text).mid(6).chopped(4);  // qCompress: a length, then a zlib stream around the deflate data
  const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(text.constData()), uInt(text.size())));
  for (const quint32 v : {crc, quint32(text.size())})
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  return out;
}

// Text shipped compressed (Debian's Chinese man pages) opens as its text;
// what is not a compressed text says why.
TEST(OpenService, GzipTextOpensAsItsLinesAndOtherGzipIsRefused) {
  QTemporaryDir dir;
  QFile man(QStringLiteral("/usr/share/man/zh_CN/man1/ls.1.gz"));
  ASSERT_TRUE(man.open(QIODevice::ReadOnly));
  const QByteArray gz = man.readAll();
  // Two members concatenated read as one text.
  const QString twice = test::WriteFile(dir, "twice.1.gz", gz + gz);
  {
    const auto textOf = [](const ebook& b) {
      QString text;
      for (int i = 0; i < b.ItemCount(); ++i)
        if (auto seg = b.TextItem(i)) text += seg->Strings().join(QString());
      return text;
    };
    Opened o;
    const OpenResult r = o.Open(test::WriteFile(dir, "ls.1.gz", gz));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(o.book.title, QStringLiteral("ls.1"));
    const QString text = textOf(o.book);
    EXPECT_TRUE(text.contains(QString::fromUtf8("列出目录内容"))) << text.left(300).toStdString();
    Opened both;
    ASSERT_TRUE(both.Open(twice).ok);
    EXPECT_EQ(textOf(both.book).count(QString::fromUtf8("列出目录内容")), 2 * text.count(QString::fromUtf8("列出目录内容")));
  }
  QByteArray tar(600, '\0');
  tar.replace(257, 5, "ustar");
  const struct {
    QString path;
    const char* reason;
  } refused[] = {
      {test::WriteFile(dir, "cut.1.gz", gz.left(gz.size() / 2)), "gzip 文件不完整"},
      {test::WriteFile(dir, "bad.1.gz", gz.left(20) + QByteArray(200, 'x')), "gzip 文件已损坏"},
      {test::WriteFile(dir, "a.tar.gz", qCompress(tar)), "gzip 文件已损坏"},  // zlib, not gzip
      // Megabytes squeezed into kilobytes: stopped once inflating passes what
      // so small a file plausibly holds.
      {test::WriteFile(dir, "bomb.txt.gz", Gzip(QByteArray(8 << 20, 'a'))), "gzip 文件中的文字太多"},
  };
  for (const auto& c : refused) {
    Opened o;
    const OpenResult r = o.Open(c.path);
    EXPECT_FALSE(r.ok) << c.path.toStdString();
    EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << c.path.toStdString() << ": " << r.error.toStdString();
  }
}

}  // namespace
}  // namespace pelko
