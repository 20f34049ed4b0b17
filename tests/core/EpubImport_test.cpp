// EPUB import: package, contents, spine, cover and pictures into one book,
// for books we build here, books made by pandoc, and our own EPUB export.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/BookOpener.h"
#include "core/Ebook.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/NameValueList.h"
#include "core/formats/Epub.h"
#include "core/formats/EpubExport.h"
#include "core/formats/Importers.h"
#include "core/formats/ZipFile.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// Builds EPUB archives with TZipFile and checks that importing one fills a single ebook with its
// metadata, contents entries and their start pages, cover, pictures and layout choice. Png encodes
// a solid image of the given size and colour, Xhtml wraps markup in a minimal document, and
// WriteEpub2 writes the sample book that several tests share. Paragraphs turns an imported book
// back into paragraph strings, with "[picture]" standing for each picture item. Imported calls
// ImportEpub directly, while Opened goes through OpenBookNow with a fixed page geometry and a fake
// measurer. The pandoc test runs only when pandoc is found on the path, and the last test reads
// back what ExportEpub writes.
QByteArray Png(int w, int h, QColor c = Qt::red) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b;
}

// The parameters are (body, head) but arg(head, body) fills %1 with head and %2 with body, so head
// markup lands inside <head> and body markup inside <body>.
QString Xhtml(const QString& body, const QString& head = {}) {
  return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html>\n"
                        "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title>%1</head><body>%2</body></html>")
      .arg(head, body);
}

// An EPUB 2 book: a cover document, two chapters in one file reached by
// fragments, a contents document listed as 目录, pictures of several sizes.
QString WriteEpub2(const QTemporaryDir& dir) {
  // The last AddEntry argument is false for mimetype and the PNG members and true for every XML,
  // XHTML and CSS member.
  TZipFile zip;
  zip.AddEntry(QStringLiteral("mimetype"), "application/epub+zip", false);
  zip.AddEntry(QStringLiteral("META-INF/container.xml"),
               "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
               "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
               "</rootfiles></container>",
               true);
  // Two dc:creator entries with roles edt and aut let the test require the author to come from the
  // aut one; the two subjects are expected joined as "武侠; 古典" and the bkp contributor becomes
  // book.creator. The manifest href "ch%201.xhtml" is percent-encoded while the member is stored
  // as "ch 1.xhtml", so the import has to decode it. The spine also names an item whose href
  // climbs out with "../" and an id, "missing", that is not in the manifest.
  zip.AddEntry(QStringLiteral("OEBPS/content.opf"), QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"id\">"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">"
      "<dc:title>剑影长歌 &amp; 续</dc:title><dc:creator opf:role=\"edt\">编者甲</dc:creator>"
      "<dc:creator opf:role=\"aut\">云中客</dc:creator><dc:subject>武侠</dc:subject><dc:subject>古典</dc:subject>"
      "<dc:language>zh-CN</dc:language><dc:contributor opf:role=\"bkp\">制作者</dc:contributor></metadata>"
      "<manifest><item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
      "<item id=\"cover\" href=\"Text/cover.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"toc\" href=\"Text/toc.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"c1\" href=\"Text/ch%201.xhtml\" media-type=\"application/xhtml+xml\"/>"
      "<item id=\"css\" href=\"Styles/s.css\" media-type=\"text/css\"/>"
      "<item id=\"i1\" href=\"Images/cover.png\" media-type=\"image/png\"/>"
      "<item id=\"i2\" href=\"Images/small.png\" media-type=\"image/png\"/>"
      "<item id=\"i3\" href=\"Images/page.png\" media-type=\"image/png\"/>"
      "<item id=\"evil\" href=\"../../../../etc/passwd\" media-type=\"application/xhtml+xml\"/></manifest>"
      "<spine toc=\"ncx\"><itemref idref=\"cover\"/><itemref idref=\"toc\"/><itemref idref=\"c1\"/>"
      "<itemref idref=\"evil\"/><itemref idref=\"missing\"/></spine></package>").toUtf8(), true);
  // The first navPoint, labelled 目录, points at the contents document and is expected to be left
  // out of book.contents. Both chapters point into the same file and differ only by the fragments
  // #s1 and #s2.
  zip.AddEntry(QStringLiteral("OEBPS/toc.ncx"), QStringLiteral(
      "<?xml version=\"1.0\"?><!DOCTYPE ncx PUBLIC \"-//NISO//DTD ncx 2005-1//EN\" \"http://www.daisy.org/z3986/2005/ncx-2005-1.dtd\">"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\"><navMap>"
      "<navPoint id=\"n0\" playOrder=\"1\"><navLabel><text>目录</text></navLabel><content src=\"Text/toc.xhtml\"/></navPoint>"
      "<navPoint id=\"n1\" playOrder=\"2\"><navLabel><text>第一章 出山</text></navLabel><content src=\"Text/ch%201.xhtml#s1\"/></navPoint>"
      "<navPoint id=\"n2\" playOrder=\"3\"><navLabel><text>第二章 夜雨</text></navLabel><content src=\"Text/ch%201.xhtml#s2\"/></navPoint>"
      "</navMap></ncx>").toUtf8(), true);
  zip.AddEntry(QStringLiteral("OEBPS/Text/cover.xhtml"), Xhtml(QStringLiteral("<div><img src=\"../Images/cover.png\"/></div>")).toUtf8(), true);
  // The text of this document must not appear among the imported paragraphs.
  zip.AddEntry(QStringLiteral("OEBPS/Text/toc.xhtml"), Xhtml(QStringLiteral("<p>目录页，不应出现</p>")).toUtf8(), true);
  QString chapter = QStringLiteral("<h2 id=\"s1\">第一章 出山</h2>");
  // Twelve paragraphs and two pictures between the headings push the second chapter several pages
  // past the first at six lines per page.
  for (int i = 0; i < 12; ++i) chapter += QStringLiteral("<p>第一章的第%1段。</p>").arg(i + 1);
  // The 100 x 100 picture is expected to be dropped and the 128 x 128 one kept as a picture item.
  chapter += QStringLiteral("<p><img src=\"../Images/small.png\"/></p><p><img src=\"../Images/page.png\"/></p>");
  // The "hide" paragraph is hidden by the display:none rule in s.css, which the head link below
  // brings in.
  chapter += QStringLiteral("<h2 id=\"s2\">第二章 夜雨</h2><p class=\"hide\">不可见</p><p>第二章正文。</p>");
  zip.AddEntry(QStringLiteral("OEBPS/Text/ch 1.xhtml"),
               Xhtml(chapter, QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"../Styles/s.css\"/>")).toUtf8(),
               true);
  zip.AddEntry(QStringLiteral("OEBPS/Styles/s.css"), ".hide { display: none }", true);
  // The 300 x 400 cover picture is expected to become book.cover rather than a page.
  zip.AddEntry(QStringLiteral("OEBPS/Images/cover.png"), Png(300, 400), false);
  zip.AddEntry(QStringLiteral("OEBPS/Images/small.png"), Png(100, 100), false);
  zip.AddEntry(QStringLiteral("OEBPS/Images/page.png"), Png(128, 128, Qt::blue), false);
  const QString path = dir.filePath(QStringLiteral("book2.epub"));
  EXPECT_TRUE(zip.SaveToFile(path));
  return path;
}

// A line whose object value is nonzero starts a new paragraph, and a zero line is appended to the
// previous paragraph; a zero line that comes before any paragraph is dropped. Each non-text item
// becomes "[picture]", and entries that are blank after trimming are removed at the end.
QStringList Paragraphs(const ebook& book) {
  QStringList out;
  for (int i = 0; i < book.ItemCount(); ++i) {
    auto t = book.TextItem(i);
    if (!t) {
      out += QStringLiteral("[picture]");
      continue;
    }
    const QStringList lines = t->Strings();
    for (int k = 0; k < lines.size(); ++k) {
      if (t->GetObject(k) != 0) out += lines[k];
      else if (!out.isEmpty()) out.back() += lines[k];
    }
  }
  QStringList kept;
  for (const QString& p : out)
    if (!p.trimmed().isEmpty()) kept += p;
  return kept;
}

// Runs ImportEpub in the constructor, and expects the parsed callback to be called exactly once
// for each import.
struct Imported {
  ebook book;
  bool ok = false;
  explicit Imported(const QString& path, int linesPerPage = 6) {
    // linesPerPage is set before the import because the pages of the contents entries are counted
    // with it.
    book.linesPerPage = linesPerPage;
    std::atomic<bool> terminated{false};
    QString error;
    int parsedCalls = 0;
    ok = ImportEpub(book, path, terminated, [&] { ++parsedCalls; }, error);
    EXPECT_EQ(parsedCalls, 1);
  }
};

TEST(EpubImport, PackageContentsCoverPicturesAndStartPages) {
  QTemporaryDir dir;
  Imported b(WriteEpub2(dir));
  ASSERT_TRUE(b.ok);
  ebook& book = b.book;
  EXPECT_EQ(book.title, QStringLiteral("剑影长歌 & 续"));
  EXPECT_EQ(book.author, QStringLiteral("云中客"));
  EXPECT_EQ(book.category, QStringLiteral("武侠; 古典"));
  EXPECT_EQ(book.creator, QStringLiteral("制作者"));
  // The first document's only picture is the cover, not a page.
  EXPECT_EQ(book.cover.size(), QSize(300, 400));
  EXPECT_TRUE(book.coverFromFirstPage);
  // 目录 is not listed and its document is not shown.
  ASSERT_EQ(book.contents.size(), 2);
  // A contents key holds the label, then "<|>", then the member path with its fragment; startsWith
  // allows for anything that follows.
  EXPECT_TRUE(book.contents[0].first.startsWith(QStringLiteral("第一章 出山<|>OEBPS/Text/ch 1.xhtml#s1")));
  EXPECT_EQ(book.contentsPages, 1);
  const QStringList p = Paragraphs(book);
  EXPECT_FALSE(p.join('|').contains(QStringLiteral("目录页")));
  EXPECT_FALSE(p.join('|').contains(QStringLiteral("不可见")));
  EXPECT_EQ(p.count(QStringLiteral("[picture]")), 1);  // 100 x 100 dropped, 128 x 128 kept
  // Both fragments of the same document start where their headings are.
  const int first = book.contents[0].second, second = book.contents[1].second;
  // The first chapter is expected on page 1 and the second at least two pages later, because of
  // the text and pictures between the two headings.
  EXPECT_EQ(first, 1);
  EXPECT_GT(second, first + 1);
  auto item = book.TextItem(book.PageToItem(second));
  ASSERT_TRUE(item);
  // Subtracting the pages before the item gives the page within that item, and multiplying by
  // linesPerPage gives that page's first line. For example, if second is 4 and one page comes
  // before the item, the line is (4 - 1) * 6 = 18, where the heading must sit.
  const int line = (second - book.PagesBefore(book.PageToItem(second))) * book.linesPerPage;
  EXPECT_EQ(item->Get(line), QStringLiteral("第二章 夜雨"));
  // The stored pageCount must agree with the count computed from the items.
  EXPECT_EQ(book.pageCount, book.TotalPages());
  EXPECT_FALSE(book.wantsPictureLayout);  // a book of text keeps two pages
}

TEST(EpubImport, APictureBookAsksForSinglePages) {
  QTemporaryDir dir;
  TZipFile zip;
  zip.AddEntry(QStringLiteral("mimetype"), "application/epub+zip", false);
  QString manifest, spine;
  // Four documents, each showing only one 400 x 600 picture; the red channel i * 40 gives each
  // picture its own colour.
  for (int i = 1; i <= 4; ++i) {
    manifest += QStringLiteral("<item id=\"d%1\" href=\"p%1.xhtml\" media-type=\"application/xhtml+xml\"/>"
                               "<item id=\"i%1\" href=\"p%1.png\" media-type=\"image/png\"/>").arg(i);
    spine += QStringLiteral("<itemref idref=\"d%1\"/>").arg(i);
    zip.AddEntry(QStringLiteral("p%1.xhtml").arg(i),
                 Xhtml(QStringLiteral("<div><img src=\"p%1.png\"/></div>").arg(i)).toUtf8(), true);
    zip.AddEntry(QStringLiteral("p%1.png").arg(i), Png(400, 600, QColor(i * 40, 0, 0)), false);
  }
  zip.AddEntry(QStringLiteral("book.opf"),
               QStringLiteral("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                              "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>画册</dc:title></metadata>"
                              "<manifest>%1</manifest><spine>%2</spine></package>")
                   .arg(manifest, spine)
                   .toUtf8(),
               true);
  const QString path = dir.filePath(QStringLiteral("album.epub"));
  ASSERT_TRUE(zip.SaveToFile(path));
  // Imported at 40 lines per page, a book that is only pictures is expected to ask for the
  // single-page picture layout.
  Imported b(path, 40);
  ASSERT_TRUE(b.ok);
  EXPECT_TRUE(b.book.wantsPictureLayout) << b.book.pageCount;
  // A reader who chose two columns keeps them.
  ebook two;
  two.linesPerPage = 40;
  // twoColumnsWanted is set before the import, and then the import must not ask for the picture
  // layout.
  two.twoColumnsWanted = true;
  std::atomic<bool> terminated{false};
  QString error;
  ASSERT_TRUE(ImportEpub(two, path, terminated, [] {}, error));
  EXPECT_FALSE(two.wantsPictureLayout);
}

TEST(EpubImport, DamagedBooksFailOrSkipCleanly) {
  QTemporaryDir dir;
  std::atomic<bool> terminated{false};
  QString error;
  ebook book;
  // A file that is not a zip archive makes ImportEpub fail.
  EXPECT_FALSE(ImportEpub(book, test::WriteFile(dir, "notzip.epub", "plain text"), terminated, {}, error));
  TZipFile zip;
  zip.AddEntry(QStringLiteral("mimetype"), "application/epub+zip", false);
  // A package with no manifest, and with no container.xml, must also fail; the same ebook and
  // error string are reused for both calls.
  zip.AddEntry(QStringLiteral("a.opf"), "<package version=\"2.0\"><metadata/></package>", true);
  const QString noManifest = dir.filePath(QStringLiteral("nomanifest.epub"));
  ASSERT_TRUE(zip.SaveToFile(noManifest));
  EXPECT_FALSE(ImportEpub(book, noManifest, terminated, {}, error));
  // Entities are never expanded from a DTD, and member paths never leave the archive.
  epub_info info;
  const QString evil = WriteEpub2(dir);
  // ParseEpub alone reads the package without building pages, so the spine can be checked
  // directly.
  ASSERT_TRUE(ParseEpub(evil, info));
  // The climbing href ends up in the spine as "etc/passwd", and Text returns nothing for it.
  EXPECT_TRUE(info.spine.contains(QStringLiteral("etc/passwd")));
  EXPECT_TRUE(info.Text(QStringLiteral("etc/passwd")).isEmpty());
  // A spine naming one document over and over reads it once.
  TZipFile repeated;
  repeated.AddEntry(QStringLiteral("mimetype"), "application/epub+zip", false);
  repeated.AddEntry(QStringLiteral("META-INF/container.xml"),
                    "<container><rootfiles><rootfile full-path=\"a.opf\"/></rootfiles></container>", true);
  // One thousand itemrefs to the same id must collapse to a single spine entry.
  repeated.AddEntry(QStringLiteral("a.opf"),
                    "<package version=\"2.0\"><manifest><item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/>"
                    "</manifest><spine>" + QByteArray("<itemref idref=\"c\"/>").repeated(1000) + "</spine></package>",
                    true);
  repeated.AddEntry(QStringLiteral("c.xhtml"), "<html><body><p>once</p></body></html>", true);
  const QString repeatedPath = dir.filePath(QStringLiteral("repeated.epub"));
  ASSERT_TRUE(repeated.SaveToFile(repeatedPath));
  ASSERT_TRUE(ParseEpub(repeatedPath, info));
  EXPECT_EQ(info.spine, QStringList{QStringLiteral("c.xhtml")});
}

// Fonts are taken by count and size within caps: never more than four and
// none above 16 MiB (their names, for the reader to register).
TEST(EpubImport, EmbeddedFontsAreCapped) {
  QTemporaryDir dir;
  const QString base = WriteEpub2(dir);
  TZipFile in;
  ASSERT_TRUE(in.Load(base));
  TZipFile zip;
  // Copies every member of the sample book, again passing false only for mimetype.
  for (int i = 0; i < in.Count(); ++i) zip.AddEntry(in.Name(i), in.Data(i), in.Name(i) != QLatin1String("mimetype"));
  // The font is one byte over 16 << 20 = 16777216 bytes, so it is expected to be skipped.
  zip.AddEntry(QStringLiteral("OEBPS/Fonts/big.ttf"), QByteArray((16 << 20) + 1, '\0'), true);
  // Six small fonts come after the large one; only f1 to f4 are expected, in name order.
  for (int i = 1; i <= 6; ++i) zip.AddEntry(QStringLiteral("OEBPS/Fonts/f%1.otf").arg(i), "OTTO font " + QByteArray::number(i), true);
  const QString path = dir.filePath(QStringLiteral("fonts.epub"));
  ASSERT_TRUE(zip.SaveToFile(path));
  Imported b(path);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.book.embeddedFonts, (QStringList{QStringLiteral("OEBPS/Fonts/f1.otf"), QStringLiteral("OEBPS/Fonts/f2.otf"),
                                                QStringLiteral("OEBPS/Fonts/f3.otf"), QStringLiteral("OEBPS/Fonts/f4.otf")}));
}

// Opens a book the way the front ends do: BookIO is bound to this book, its settings and a silent
// prompt. The lambda lays out pages for a fixed 1024 x 720 window and 12-point font.
struct Opened {
  ebook book;
  TNameValueList settings;
  SilentPrompt prompt;
  BookIO io{book, settings, prompt};
  std::shared_ptr<test::FakeMeasurer> measurer = std::make_shared<test::FakeMeasurer>();
  OpenResult Open(const QString& path) {
    // The callback computes geometry first, then lines per page with the fake measurer, then
    // selects the measuring font and switches to measured line breaks, in that order.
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

// Books made by another tool: pandoc's EPUB 2 and EPUB 3 from markdown with
// headings and a picture, opened the way every front end opens them.
TEST(EpubImport, PandocBooksOpenThroughTheOpenService) {
  const QString pandoc = QStandardPaths::findExecutable(QStringLiteral("pandoc"));
  // The test is skipped rather than failed when pandoc cannot be found.
  if (pandoc.isEmpty()) GTEST_SKIP() << "pandoc is not installed (scripts/setup installs it)";
  QTemporaryDir dir;
  test::WriteFile(dir, "pic.png", Png(320, 240, Qt::darkGreen));
  test::WriteFile(dir, "book.md",
                  "---\ntitle: 山河故人\nauthor: 某人\nlang: zh-CN\n---\n\n# 第一章 初见\n\n春天的渡口，人来人往。\n\n"
                  "![渡口](pic.png)\n\n# 第二章 再会\n\n秋天的长街，灯火可亲。\n\n## 第一节\n\n雪落无声。\n");
  for (const char* to : {"epub2", "epub3"}) {
    SCOPED_TRACE(to);
    const QString out = dir.filePath(QString::fromLatin1(to) + QStringLiteral(".epub"));
    QProcess p;
    // pandoc runs in the temporary directory so that the relative "pic.png" in book.md resolves.
    p.setWorkingDirectory(dir.path());
    p.start(pandoc, {QStringLiteral("-t"), QString::fromLatin1(to), QStringLiteral("-o"), out, QStringLiteral("book.md")});
    // Waits up to 60000 ms for pandoc; a timeout fails the test before its exit code is read.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    Opened o;
    const OpenResult r = o.Open(out);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_STREQ(r.format->name, "epub");
    EXPECT_EQ(o.book.title, QStringLiteral("山河故人"));
    EXPECT_EQ(o.book.author, QStringLiteral("某人"));
    QStringList labels;
    // The label is the part before "<|>"; when the marker is missing, indexOf returns -1 and
    // left(-1) keeps the whole key.
    for (const auto& c : o.book.contents) labels += c.first.left(c.first.indexOf(QStringLiteral("<|>")));
    EXPECT_TRUE(labels.contains(QStringLiteral("第一章 初见"))) << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("第二章 再会")));
    const QString text = Paragraphs(o.book).join('|');
    EXPECT_TRUE(text.contains(QStringLiteral("春天的渡口，人来人往。")));
    EXPECT_TRUE(text.contains(QStringLiteral("雪落无声。")));
    EXPECT_TRUE(text.contains(QStringLiteral("[picture]")));
    // Start pages grow in contents order.
    int last = -1;
    for (const auto& c : o.book.contents) {
      EXPECT_GE(c.second, last);
      last = c.second;
    }
  }
}

TEST(EpubImport, OurOwnExportRoundTrips) {
  QTemporaryDir dir;
  Opened first;
  ASSERT_TRUE(first.Open(WriteEpub2(dir)).ok);
  const QString exported = dir.filePath(QStringLiteral("again.epub"));
  // The book as opened, with its computed layout, is written back out as EPUB.
  ASSERT_TRUE(ExportEpub(first.book, exported));
  Opened second;
  ASSERT_TRUE(second.Open(exported).ok);
  EXPECT_EQ(second.book.title, first.book.title);
  const QStringList a = Paragraphs(first.book), b = Paragraphs(second.book);
  for (const char* want : {"第一章的第1段。", "第一章的第12段。", "第二章正文。"}) {
    EXPECT_TRUE(a.contains(QString::fromUtf8(want))) << want;
    EXPECT_TRUE(b.contains(QString::fromUtf8(want))) << want;
  }
  // The round trip must keep the number of picture items and the number of contents entries.
  EXPECT_EQ(b.count(QStringLiteral("[picture]")), a.count(QStringLiteral("[picture]")));
  ASSERT_EQ(second.book.contents.size(), first.book.contents.size());
}

}  // namespace
}  // namespace pelko
