/*
 * Tests for EPUB export. ExportEpub writes a zip whose members are the mimetype, container, NCX
 * table, cover, one HTML file per chapter with pages (or one book.html without contents), images,
 * videos, the OPF package and a stylesheet. Each test builds a book the same way as the contents
 * tests, exports it to a temporary directory, reloads it with TZipFile, and checks member order,
 * compression methods, XML escaping and well-formedness. Streaming to a non-seekable device must
 * give the same chapter bytes. Cover drawing and XmlEscape are tested alone.
 */
#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "core/formats/EpubExport.h"
#include "core/formats/ZipFile.h"
#include "resources/Resources.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// Encodes a 16x16 single-colour image as PNG bytes for use as a picture's stored data.
QByteArray Png(QColor color, QImage::Format format = QImage::Format_RGB32) {
  QImage img(16, 16, format);
  img.fill(color);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

QStringList Names(const TZipFile& zip) {
  QStringList out;
  for (int i = 0; i < zip.Count(); ++i) out << zip.Name(i);
  return out;
}

// Every XML part must parse; returns the text of the first element `name`.
QString ParseXml(const QByteArray& xml, const QString& name = {}) {
  // Reads to the end so that a parse error anywhere fails the test, even after `name` was found.
  QXmlStreamReader r(xml);
  QString found;
  while (!r.atEnd()) {
    r.readNext();
    if (r.isStartElement() && found.isEmpty() && !name.isEmpty() && r.qualifiedName() == name) found = r.readElementText();
  }
  EXPECT_FALSE(r.hasError()) << r.errorString().toStdString() << "\n" << xml.left(2000).toStdString();
  return found;
}

// Runs the EPUB checker when java and its jar are installed; the number of
// errors it reports, or -1 when it is not available.
int EpubcheckErrors(const QString& epub, QString* report) {
  const QString jar = QStringLiteral("/usr/share/java/epubcheck.jar");
  // Returns -1 unless both the java executable and the checker jar are present, so callers can
  // skip instead of fail.
  if (QStandardPaths::findExecutable(QStringLiteral("java")).isEmpty() || !QFile::exists(jar)) return -1;
  QProcess p;
  p.start(QStringLiteral("java"), {QStringLiteral("-jar"), jar, epub});
  p.waitForFinished(180000);
  *report = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
  // Each "ERROR(" or "FATAL(" line of the combined output counts as one error.
  return int(report->count(QStringLiteral("ERROR(")) + report->count(QStringLiteral("FATAL(")));
}

class EpubTest : public ::testing::Test {
 protected:
  static constexpr int L = 5;
  // Same layout as the contents tests, plus a text width for picture placement.
  void Fill(const QStringList& paragraphs) {
    book.measurer = &measurer;
    UseMeasuredLineBreaks(book);
    book.lineLength = 161;
    book.linesPerPage = L;
    book.textWidth = 400;
    for (const QString& p : paragraphs) book.AppendParagraph(p);
    book.pageCount = book.TotalPages();
  }
  // Always writes to book.epub in the fixture's temporary directory and reloads it into `zip`;
  // failures are recorded but the path is still returned.
  QString Export(const EpubOptions& o = {}) {
    const QString path = dir.filePath(QStringLiteral("book.epub"));
    QString error;
    EXPECT_TRUE(ExportEpub(book, path, o, &error)) << error.toStdString();
    EXPECT_TRUE(zip.Load(path));
    return path;
  }
  QByteArray Member(const QString& name) { return zip.Data(zip.IndexOf(name)); }

  test::FakeMeasurer measurer;
  ebook book;
  QTemporaryDir dir;
  TZipFile zip;
};

TEST_F(EpubTest, ChaptersPicturesAndVideoMakeAValidEpub) {
  book.title = QStringLiteral("Tom & Jerry <第一部>");
  book.author = QStringLiteral("A&B");
  book.category = QStringLiteral("小说 & 故事");
  book.description = QStringLiteral("<b>bold</b> \"quoted\"");
  Fill({"第一章 猫 & 鼠", "第二章 <追逐>", QStringLiteral("正文 & 内容 <i>不是标签</i> &amp;").repeated(3), "正文",
        "第三章 终", QStringLiteral("结局").repeated(30), "尾声"});
  ASSERT_EQ(ExtractContents(book, kAutoContentsPattern, nullptr), kContentsDone);
  ASSERT_EQ(book.contents.size(), 3);
  ASSERT_EQ(book.contents[0].second, 0);

  // A captioned picture inside chapter two, a video in chapter three.
  auto pic = std::make_shared<TMyPic>();
  // The picture carries its PNG bytes and format, which leads to the export storing it as
  // images/1.png.
  pic->encoded = Png(Qt::red);
  pic->format = QStringLiteral("png");
  pic->picture = QImage::fromData(pic->encoded);
  pic->caption = QStringLiteral("图 & 说明");
  const int chapter2 = ContentsEntryPage(book, 1);
  book.InsertPicture(chapter2 + 1, pic);
  // The inserted picture adds one page to chapter two, so its page count in contents is raised to
  // match.
  book.contents[1].second += 1;
  // A small file with a .mp4 name, referenced by path through the video source.
  const QString videoFile = test::WriteFile(dir, QStringLiteral("clip.mp4"), QByteArray("\0\0\0\x18" "ftypmp42", 12));
  auto video = std::make_shared<TMyPic>();
  video->picture = QImage::fromData(Png(Qt::blue));
  video->ParseVideoSource(videoFile + QStringLiteral("<param>width=320 height=240"));
  book.InsertPicture(ContentsEntryPage(book, 2) + 1, video);
  book.contents[2].second += 1;

  EpubOptions o;
  o.epubIndent = 1;
  o.userName = QStringLiteral("tester");
  const QString path = Export(o);

  // No ch1.html: chapter one has 0 pages. The video's still picture appears as images/2.jpg beside
  // videos/1.mp4.
  EXPECT_EQ(Names(zip).join(u' '), (QStringList{"mimetype", "META-INF/container.xml", "OEBPS/toc.ncx", "OEBPS/cover.jpeg",
                                     "OEBPS/coverpage.xhtml", "OEBPS/images/1.png", "OEBPS/ch2.html",
                                     "OEBPS/images/2.jpg", "OEBPS/videos/1.mp4", "OEBPS/ch3.html",
                                     "OEBPS/content.opf", "OEBPS/main.css"}).join(u' '));
  // The EPUB format requires mimetype first and stored uncompressed; ZIP method 0 is stored and 8
  // is deflate.
  EXPECT_EQ(zip.Entry(0).method, 0);
  EXPECT_EQ(Member("mimetype"), QByteArray("application/epub+zip"));
  EXPECT_EQ(zip.Entry(zip.Count() - 1).method, 0);
  EXPECT_FALSE(QImage::fromData(Member("OEBPS/cover.jpeg")).isNull());
  // Pictures and videos are stored as they are; text is deflated.
  for (const char* stored : {"OEBPS/cover.jpeg", "OEBPS/images/1.png", "OEBPS/images/2.jpg", "OEBPS/videos/1.mp4"})
    EXPECT_EQ(zip.Entry(zip.IndexOf(QString::fromLatin1(stored))).method, 0) << stored;
  for (const char* deflated : {"OEBPS/ch2.html", "OEBPS/ch3.html", "OEBPS/content.opf", "OEBPS/toc.ncx"})
    EXPECT_EQ(zip.Entry(zip.IndexOf(QString::fromLatin1(deflated))).method, 8) << deflated;

  const QByteArray opf = Member("OEBPS/content.opf");
  EXPECT_EQ(ParseXml(opf, QStringLiteral("dc:title")), book.title);
  EXPECT_EQ(ParseXml(opf, QStringLiteral("dc:creator")), book.author);
  EXPECT_EQ(ParseXml(opf, QStringLiteral("dc:description")), book.description);
  EXPECT_TRUE(opf.contains("media-type=\"video/mp4\""));
  // The spine lists chapter files with CRLF line ends and leaves out the page-less chapter.
  EXPECT_TRUE(opf.contains("<itemref idref=\"ch2\"/>\r\n<itemref idref=\"ch3\"/>"));
  EXPECT_FALSE(opf.contains("idref=\"ch1\""));
  const QByteArray ncx = Member("OEBPS/toc.ncx");
  ParseXml(ncx);
  // The chapter without pages keeps its point, aimed at the next file.
  EXPECT_TRUE(ncx.contains("<navPoint id=\"ch1\" playOrder=\"2\"><navLabel><text>第一章 猫 &amp; 鼠</text></navLabel>"
                           "<content src=\"ch2.html\"/>"));
  const QByteArray ch2 = Member("OEBPS/ch2.html");
  ParseXml(ch2);
  EXPECT_TRUE(ch2.contains("href=\"main.css\""));
  EXPECT_TRUE(ch2.contains("<p>图 &amp; 说明</p>"));
  // Text that looks like markup or entities is escaped again, so "&amp;" in the source becomes
  // "&amp;amp;".
  EXPECT_TRUE(ch2.contains("正文 &amp; 内容 &lt;i&gt;不是标签&lt;/i&gt; &amp;amp;"));
  EXPECT_TRUE(ch2.contains("<title>第二章 &lt;追逐&gt;</title>"));
  ParseXml(Member("OEBPS/ch3.html"));
  ParseXml(Member("OEBPS/coverpage.xhtml"));
  ParseXml(Member("META-INF/container.xml"));

  QString report;
  const int errors = EpubcheckErrors(path, &report);
  // Structural checks above still run when the checker is absent; only the final validation is
  // skipped.
  if (errors < 0) GTEST_SKIP() << "epubcheck is not installed";
  EXPECT_EQ(errors, 0) << report.toStdString();
}

TEST_F(EpubTest, BookWithoutContentsIsOneFile) {
  book.title = QStringLiteral("无目录");
  Fill({"第一段", "", "第二段"});
  auto pic = std::make_shared<TMyPic>();
  pic->picture = QImage(20, 20, QImage::Format_ARGB32);
  pic->picture.fill(Qt::transparent);
  pic->format = QStringLiteral("bmp");  // not an EPUB picture type: re-encoded
  pic->caption = QStringLiteral("插图");
  // The picture is added from an image and caption only, and ends up as images/1.png.
  book.AppendDownloadedPicture(pic->picture, pic->caption);
  book.pageCount = book.TotalPages();
  Export();
  EXPECT_EQ(Names(zip).join(u' '), (QStringList{"mimetype", "META-INF/container.xml", "OEBPS/toc.ncx", "OEBPS/cover.jpeg",
                                     "OEBPS/coverpage.xhtml", "OEBPS/images/1.png", "OEBPS/book.html",
                                     "OEBPS/content.opf"}).join(u' '));
  const QByteArray opf = Member("OEBPS/content.opf");
  // The cover page is listed but marked non-linear, then the single book file.
  EXPECT_TRUE(opf.contains("<spine toc=\"ncx\">\r\n<itemref idref=\"coverpage\" linear=\"no\"/>\r\n"
                           "<itemref idref=\"book\"/>\r\n</spine>"));
  EXPECT_FALSE(opf.contains("main.css"));
  const QByteArray html = Member("OEBPS/book.html");
  ParseXml(html);
  EXPECT_FALSE(html.contains("main.css"));
  // The empty paragraph produces no element; paragraphs are separated by CRLF.
  EXPECT_TRUE(html.contains("<p>第一段</p>\r\n<p>第二段</p>"));
  EXPECT_TRUE(html.contains("<p>插图</p>"));
}

// A device that cannot seek back, like a pipe.
class SequentialSink : public QIODevice {
 public:
  QByteArray bytes;
  // Sequential means the exporter cannot seek back to patch sizes in headers.
  bool isSequential() const override { return true; }

 protected:
  // Read is refused; only writes are collected into `bytes`.
  qint64 readData(char*, qint64) override { return -1; }
  qint64 writeData(const char* data, qint64 size) override {
    bytes.append(data, size);
    return size;
  }
};

// A chapter far larger than one write block arrives whole and in order,
// whether the archive is patched in place or streamed into a pipe.
TEST_F(EpubTest, LongChaptersStreamWhole) {
  book.title = QStringLiteral("长篇");
  QStringList paragraphs;
  // 6000 paragraphs make the chapter exceed 400000 bytes, well beyond a single write block.
  for (int i = 0; i < 6000; ++i) paragraphs << QStringLiteral("第%1段：这是一段用来填满章节的正文 & <符号>。").arg(i);
  Fill(paragraphs);
  Export();
  const QByteArray html = Member("OEBPS/book.html");
  ParseXml(html);
  EXPECT_GT(html.size(), 400000);
  EXPECT_EQ(html.count("<p>"), 6000);
  EXPECT_TRUE(html.contains("<p>第0段：这是一段用来填满章节的正文 &amp; &lt;符号&gt;。</p>\r\n<p>第1段："));
  EXPECT_TRUE(html.endsWith("<p>第5999段：这是一段用来填满章节的正文 &amp; &lt;符号&gt;。</p></body></html>"));

  SequentialSink pipe;
  pipe.open(QIODevice::WriteOnly);
  QString error;
  ASSERT_TRUE(ExportEpubToStream(book, pipe, {}, &error)) << error.toStdString();
  TZipFile piped;
  ASSERT_TRUE(piped.LoadBytes(pipe.bytes)) << piped.ErrorString().toStdString();
  // The chapter streamed through the pipe must be byte-identical to the one from the file export.
  EXPECT_EQ(piped.Data(piped.IndexOf(QStringLiteral("OEBPS/book.html"))), html);
}

TEST(DrawCover, TitleIsDrawnAndLongTitlesTakeTwoLines) {
  ebook book;
  const QImage blank = DrawCover(book, QString());
  const QImage shortTitle = DrawCover(book, QStringLiteral("短"));
  const QImage longTitle = DrawCover(book, QStringLiteral("一个非常非常长的书名需要分成两行来显示才行"));
  ASSERT_FALSE(blank.isNull());
  // The title goes onto the built-in cover picture, not onto a plain board.
  const QImage builtIn = QImage::fromData(ReadResource(QStringLiteral("cover")));
  ASSERT_FALSE(builtIn.isNull());
  EXPECT_EQ(blank.size(), builtIn.size());
  // The pixel at (5,5) lies outside the title area, so it matches the built-in picture.
  EXPECT_EQ(blank.pixel(5, 5), builtIn.convertToFormat(QImage::Format_RGB32).pixel(5, 5));
  EXPECT_NE(blank, shortTitle);
  // Rows below the first line of text hold ink only for the split title.
  auto inkBelow = [&](const QImage& img) {
    int ink = 0;
    for (int y = 110; y < 160; ++y)
      for (int x = 100; x < img.width() - 40; ++x) ink += img.pixel(x, y) != blank.pixel(x, y);
    return ink;
  };
  // A one-character title stays on one line, so nothing is drawn in those rows.
  EXPECT_EQ(inkBelow(shortTitle), 0);
  EXPECT_GT(inkBelow(longTitle), 0);
  // A word of a Latin title is not cut in half.
  const QImage english = DrawCover(book, QStringLiteral("Supercalifragilistic expialidocious"));
  // A long Latin title also wraps to a second line.
  EXPECT_GT(inkBelow(english), 0);
}

TEST(XmlEscape, EscapesMarkupAndDropsWhatXmlCannotHold) {
  // All four markup characters are replaced by entities.
  EXPECT_EQ(XmlEscape(QStringLiteral("Tom & \"Jerry\" <x>")), QStringLiteral("Tom &amp; &quot;Jerry&quot; &lt;x&gt;"));
  // Control characters U+0001 and U+000B and the noncharacter U+FFFF are removed, while a
  // character outside the BMP, stored as a surrogate pair, survives.
  EXPECT_EQ(XmlEscape(QString::fromUtf16(u"a\u0001b\u000Bc\uFFFF\U0001F600")), QString::fromUtf16(u"abc\U0001F600"));
}

}  // namespace
}  // namespace pelko
