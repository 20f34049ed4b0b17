// EPUB and DOCX files built by the formats' own rules to cost minutes or
// gigabytes: repeated classes, long style chains, deep nesting, huge
// manifests, one picture shown thousands of times.  Each is imported here in
// work that grows with its size, and past the limits on decoded text and
// pictures an import stops with its reason.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <atomic>

#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "core/formats/DocxBook.h"
#include "core/formats/Epub.h"
#include "core/formats/DecodeBudget.h"
#include "core/formats/Importers.h"
#include "core/formats/ZipFile.h"
#include "tests/common/TestUtil.h"
#include "web/ChapterText.h"
#include "base/HtmlParser.h"

namespace pelko {
namespace {

// Builds EPUB and DOCX archives whose structure grows to hundreds of thousands of rules, styles,
// nested paragraphs or manifest items. It runs the style parser, DOCX style resolver, importers
// and line breaker on them and checks that the results stay the same as they would be for small
// input. Png encodes solid images, WriteEpub and WriteDocx assemble archives in a temporary
// directory, and ImportEpubWith and ImportDocxWith fix linesPerPage at 10 and pass an ImportLimits
// through. Pictures and Texts pull items back out of the book, and Tag parses one start tag for
// style lookups. The last test tightens each field of ImportLimits in turn and compares the
// returned error with kPicturesOverBudget, kTextOverBudget and kPictureTooLarge.
QByteArray Png(int w, int h, QColor c = Qt::red) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b;
}

// Here %1 is the head markup and %2 the body; unlike a full document, no DOCTYPE is written.
QString Xhtml(const QString& body, const QString& head = {}) {
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\">"
             "<head><title>t</title>%1</head><body>%2</body></html>")
      .arg(head, body);
}

// An EPUB of one package "book.opf" with these manifest items and spine
// ids; members are stored under their names.
QString WriteEpub(const QTemporaryDir& dir, const QString& name, const QString& manifest, const QStringList& spine,
                  const std::vector<std::pair<QString, QByteArray>>& members) {
  // No META-INF/container.xml is written; the package is book.opf at the root of the archive.
  TZipFile zip;
  zip.AddEntry(QStringLiteral("mimetype"), "application/epub+zip", false);
  QString refs;
  for (const QString& id : spine) refs += QStringLiteral("<itemref idref=\"%1\"/>").arg(id);
  zip.AddEntry(
      QStringLiteral("book.opf"),
      QStringLiteral("<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
                     "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>t</dc:title></metadata>"
                     "<manifest>%1</manifest><spine>%2</spine></package>")
          .arg(manifest, refs)
          .toUtf8(),
      true);
  // Every member passed in is added with true, pictures included, unlike the DOCX writer below.
  for (const auto& [n, b] : members) zip.AddEntry(n, b, true);
  const QString path = dir.filePath(name);
  EXPECT_TRUE(zip.SaveToFile(path));
  return path;
}

// The id doubles as the file name, so Doc("c") declares c.xhtml under id "c".
QString Doc(const QString& id) {
  return QStringLiteral("<item id=\"%1\" href=\"%1.xhtml\" media-type=\"application/xhtml+xml\"/>").arg(id);
}

// The w, r and a namespaces declared here are the prefixes that Para and Blip write.
const char* kDocStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><w:body>";
const char* kStylesStart = "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">";
// Three relationships: "p" and "q" point to two pictures, and "same" reaches p.png again through
// an absolute target. This is how tests give one member two spellings.
const char* kPictureRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"p\" Target=\"media/p.png\"/><Relationship Id=\"q\" Target=\"media/q.png\"/>"
    "<Relationship Id=\"same\" Target=\"/word/media/p.png\"/></Relationships>";

// One paragraph with one run; a nonzero size is written as w:sz, and the text is HTML-escaped so
// that markup characters stay literal.
QByteArray Para(const QString& text, int size = 0) {
  QString p = QStringLiteral("<w:p><w:r>");
  if (size) p += QStringLiteral("<w:rPr><w:sz w:val=\"%1\"/></w:rPr>").arg(size);
  return (p + QStringLiteral("<w:t xml:space=\"preserve\">") + text.toHtmlEscaped() +
          QStringLiteral("</w:t></w:r></w:p>"))
      .toUtf8();
}

QByteArray Blip(const char* id) {
  return QByteArray("<w:p><w:r><w:drawing><a:blip r:embed=\"") + id + "\"/></w:drawing></w:r></w:p>";
}

// The relationships part is added only when there are media members, and those members are stored
// with false while the XML parts use true.
QString WriteDocx(const QTemporaryDir& dir, const QString& name, const QByteArray& body, const QByteArray& styles = {},
                  const std::vector<std::pair<QString, QByteArray>>& members = {}) {
  TZipFile zip;
  zip.AddEntry(QStringLiteral("word/document.xml"), kDocStart + body + "</w:body></w:document>", true);
  if (!styles.isEmpty()) zip.AddEntry(QStringLiteral("word/styles.xml"), kStylesStart + styles + "</w:styles>", true);
  if (!members.empty()) zip.AddEntry(QStringLiteral("word/_rels/document.xml.rels"), kPictureRels, true);
  for (const auto& [n, b] : members) zip.AddEntry(n, b, false);
  const QString path = dir.filePath(name);
  EXPECT_TRUE(zip.SaveToFile(path));
  return path;
}

struct Result {
  bool ok = false;
  QString error;
};

// If ParseEpub fails, ok stays false and error stays empty, since BuildEpubBook never runs.
Result ImportEpubWith(ebook& book, const QString& path, const ImportLimits& limits = {}) {
  book.linesPerPage = 10;
  epub_info info;
  Result r;
  if (!ParseEpub(path, info)) return r;
  std::atomic<bool> terminated{false};
  r.ok = BuildEpubBook(book, info, terminated, {}, &r.error, limits);
  return r;
}

Result ImportDocxWith(ebook& book, const QString& path, const ImportLimits& limits = {}) {
  book.linesPerPage = 10;
  Result r;
  r.ok = ImportDocx(book, path, r.error, nullptr, limits);
  return r;
}

// Collects only picture items, in book order.
std::vector<std::shared_ptr<TMyPic>> Pictures(const ebook& book) {
  std::vector<std::shared_ptr<TMyPic>> out;
  for (int i = 0; i < book.ItemCount(); ++i)
    if (auto p = book.PictureItem(i)) out.push_back(p);
  return out;
}

// Gives one entry per non-empty line of each text item, not one per paragraph.
QStringList Texts(const ebook& book) {
  QStringList out;
  for (int i = 0; i < book.ItemCount(); ++i)
    if (auto t = book.TextItem(i))
      for (const QString& s : t->Strings())
        if (!s.isEmpty()) out += s;
  return out;
}

// Parses just the first token of the given markup, which each caller writes as a single start tag.
HtmlElement Tag(const QString& html) {
  THtmlParser p(html);
  HtmlElement e;
  EXPECT_TRUE(p.NextToken(e));
  return e;
}

// ---- style rules ----------------------------------------------------------------

TEST(ImportBounds, AClassWrittenManyTimesAppliesItsRuleOnce) {
  // Long rule bodies, shared by many selectors: an element's style holds
  // one value per property however long the rules and however many of its
  // classes name them.
  QString css =
      QStringLiteral(".a { ") + QStringLiteral("color:red;").repeated(100000) + QStringLiteral(" text-indent: 2em }");
  // One thousand class selectors joined by commas share a single rule, and the rule body repeats
  // color:blue 10000 times.
  QStringList many;
  for (int i = 0; i < 1000; ++i) many += QStringLiteral(".c%1").arg(i);
  css += many.join(QLatin1Char(',')) + QStringLiteral(" { margin-top: 1em; ") +
         QStringLiteral("color:blue;").repeated(10000) +
         QStringLiteral("}\np { text-indent: 4em; page-break-before: always }");
  CssTable table;
  // Every rule here ends up in one table, including the plain p rule.
  ParseCss(css, table);
  const QString once = ElementStyle(Tag(QStringLiteral("<p class=\"a\">")), &table);
  // The p element takes color and text-indent from .a and page-break-before from the p rule; the
  // 100000 repeated color declarations come out as one value.
  EXPECT_EQ(once, QStringLiteral("color:red;text-indent:2em;page-break-before:always;"));
  const QString repeated =
      ElementStyle(Tag(QStringLiteral("<p class=\"") + QStringLiteral("a ").repeated(100) + "\">"), &table);
  EXPECT_EQ(repeated, once);
  // Removing the dots turns the selectors into the class names c0 to c999 for a single div.
  many.replaceInStrings(QStringLiteral("."), QString());
  const QString distinct = ElementStyle(Tag(QStringLiteral("<div class=\"%1\">").arg(many.join(' '))), &table);
  // A div matches no p rule, so only the shared rule's color and margin-top remain, each once.
  EXPECT_EQ(distinct, QStringLiteral("color:blue;margin-top:1em;"));

  // A later sheet's rule for a selector replaces an earlier one's; a later
  // rule's declarations replace those of the rules before it; the element's
  // own style comes last.
  CssTable first, second;
  ParseCss(QStringLiteral(".h { display:none } .k { color: #FFFFFF }"), first);
  ParseCss(QStringLiteral(".h { display: block }"), second);
  // With the sheets in this order the later display:block wins; reversing them leaves the span
  // hidden.
  EXPECT_FALSE(IsHiddenElement(Tag(QStringLiteral("<span class=\"h\">")), CssSheets{&first, &second}));
  EXPECT_TRUE(IsHiddenElement(Tag(QStringLiteral("<span class=\"h\">")), CssSheets{&second, &first}));
  // Only a #FFFFFF color rule applies to this span, and it is still expected to count as hidden;
  // the unknown class x and the repeated k do not change that.
  EXPECT_TRUE(IsHiddenElement(Tag(QStringLiteral("<span class=\"x k k\">")), CssSheets{&first}));
  // The inline style attribute is appended after the rule values, so its color:green comes last.
  EXPECT_EQ(ElementStyle(Tag(QStringLiteral("<p class=\"a\" style=\"color:green\">")), &table),
            QStringLiteral("color:red;text-indent:2em;page-break-before:always;color:green"));
}

TEST(ImportBounds, EpubWithARepeatedClassOnAHugeRule) {
  QTemporaryDir dir;
  // One million declarations in one rule, and a paragraph naming its class 100 times, repeated in
  // 50 paragraphs.
  const QString css = QStringLiteral(".a { ") + QStringLiteral("color:red;").repeated(1000000) + QStringLiteral(" }");
  const QString body = QStringLiteral("<p class=\"%1\">文字</p>").arg(QStringLiteral("a ").repeated(100));
  const QString path =
      WriteEpub(dir, QStringLiteral("css.epub"),
                Doc(QStringLiteral("c")) + QStringLiteral("<item id=\"s\" href=\"s.css\" media-type=\"text/css\"/>"),
                {QStringLiteral("c")},
                {{QStringLiteral("c.xhtml"),
                  Xhtml(body.repeated(50), QStringLiteral("<link rel=\"stylesheet\" href=\"s.css\"/>")).toUtf8()},
                 {QStringLiteral("s.css"), css.toUtf8()}});
  ebook book;
  const Result r = ImportEpubWith(book, path);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  // Each of the 50 paragraphs must come through as one "文字" line.
  EXPECT_EQ(Texts(book).count(QStringLiteral("文字")), 50);
}

// ---- DOCX styles and nesting -----------------------------------------------------

TEST(ImportBounds, DocxStyleChainsAreFollowedOnce) {
  // Twenty thousand links per chain, enough that any resolution costing more than one pass over
  // each chain would show.
  const int n = 20000;
  const QByteArray defaults =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault></w:docDefaults>";
  auto style = [](const QString& id, const QString& basedOn, int size = 0) {
    QString s = QStringLiteral("<w:style w:type=\"paragraph\" w:styleId=\"%1\">").arg(id);
    if (!basedOn.isEmpty()) s += QStringLiteral("<w:basedOn w:val=\"%1\"/>").arg(basedOn);
    if (size) s += QStringLiteral("<w:rPr><w:sz w:val=\"%1\"/></w:rPr>").arg(size);
    return s + QStringLiteral("</w:style>");
  };
  // A chain that ends in a size, one that ends in a cycle, and one that
  // runs into the middle of the first.
  QString styles;
  for (int i = 0; i < n; ++i) styles += style(QStringLiteral("s%1").arg(i), QStringLiteral("s%1").arg(i + 1));
  styles += style(QStringLiteral("s%1").arg(n), {}, 30);
  // The c styles form a ring, c(n-1) based on c0, and none of them sets a size, so each is
  // expected to fall back to the default of 21.
  for (int i = 0; i < n; ++i) styles += style(QStringLiteral("c%1").arg(i), QStringLiteral("c%1").arg((i + 1) % n));
  // "into" joins the s chain at s10000, which must already be resolved to 30.
  styles += style(QStringLiteral("into"), QStringLiteral("s%1").arg(n / 2));
  const DocxStyleSizes s = ParseDocxStyles(kStylesStart + defaults + styles.toUtf8() + "</w:styles>");
  // 2n + 2 entries: n + 1 s styles, n c styles and "into".
  ASSERT_EQ(s.size.size(), 2 * n + 2);
  for (int i : {0, 1, n / 2, n - 1, n}) EXPECT_EQ(s.size.value(QStringLiteral("s%1").arg(i)), 30) << i;
  for (int i : {0, n / 3, n - 1}) EXPECT_EQ(s.size.value(QStringLiteral("c%1").arg(i)), 21) << i;
  EXPECT_EQ(s.size.value(QStringLiteral("into")), 30);
}

TEST(ImportBounds, DeeplyNestedDocxParagraphs) {
  // Every nested paragraph opens with a large text, and its paragraph ends
  // only after all of them: each would look ahead to the same far end.
  QTemporaryDir dir;
  const int n = 200000;
  // The first paragraph holds 400000 'b' characters at size 24, so that the nested text that
  // follows is small by comparison.
  QByteArray body = Para(QString(n * 2, QLatin1Char('b')), 24);
  // Two hundred thousand paragraphs are opened one inside the other, each with one 'h' at size 40,
  // and they are all closed only at the end.
  body += QByteArray("<w:p><w:r><w:rPr><w:sz w:val=\"40\"/></w:rPr><w:t>h</w:t></w:r>").repeated(n);
  body += QByteArray("</w:p>").repeated(n);
  ebook book;
  const Result r = ImportDocxWith(book, WriteDocx(dir, QStringLiteral("nested.docx"), body));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  // All nested runs are expected to join into a single line of n 'h' characters.
  EXPECT_TRUE(Texts(book).contains(QString(n, QLatin1Char('h'))));
  EXPECT_TRUE(book.contents.isEmpty());  // one heading paragraph: no contents
}

TEST(ImportBounds, BlankDocxHeadingsTakeNoContentsEntry) {
  // A large paragraph of blanks is no heading, whether alone, before a
  // nested heading, or behind one in its own paragraph.
  QTemporaryDir dir;
  QByteArray body;
  auto text = [&](int n) {
    // Each filler paragraph is 40 copies of one CJK character at size 24, well below the heading
    // size of 40.
    for (int i = 0; i < n; ++i) body += Para(QString(40, QChar(0x6587)), 24);
  };
  body += Para(QStringLiteral("第一章"), 40);
  text(10);
  // A size-40 paragraph of blanks alone must not become a contents entry.
  body += Para(QStringLiteral("   "), 40);
  text(10);
  // A blank run at size 40 before a nested heading paragraph: only 第二章 should be listed.
  body += "<w:p><w:r><w:rPr><w:sz w:val=\"40\"/></w:rPr><w:t xml:space=\"preserve\">  </w:t></w:r>" +
          Para(QStringLiteral("第二章"), 40) + "</w:p>";
  text(10);
  // A heading followed by a nested paragraph holding one blank run at size 40: only 第三章 should be
  // listed.
  body +=
      "<w:p><w:r><w:rPr><w:sz w:val=\"40\"/></w:rPr><w:t>第三章</w:t></w:r>"
      "<w:p><w:r><w:rPr><w:sz w:val=\"40\"/></w:rPr><w:t xml:space=\"preserve\"> </w:t></w:r></w:p></w:p>";
  text(10);
  ebook book;
  ASSERT_TRUE(ImportDocxWith(book, WriteDocx(dir, QStringLiteral("blank.docx"), body)).ok);
  ASSERT_EQ(book.contents.size(), 3);
  EXPECT_EQ(book.contents[0].first, QStringLiteral("第一章"));
  EXPECT_EQ(book.contents[1].first, QStringLiteral("第二章"));
  EXPECT_EQ(book.contents[2].first, QStringLiteral("第三章"));
  // Each entry must start on a later page than the one before it.
  for (int i = 1; i < 3; ++i) EXPECT_GT(book.contents[i].second, book.contents[i - 1].second);
}

// ---- manifests --------------------------------------------------------------------

TEST(ImportBounds, HugeManifestIsReadOnce) {
  QTemporaryDir dir;
  const int n = 200000;
  QString manifest;
  manifest.reserve(n * 64);
  // 200000 items with no media-type; only t0.xhtml is actually stored in the archive.
  for (int i = 0; i < n; ++i) manifest += QStringLiteral("<item id=\"i%1\" href=\"t%1.xhtml\"/>").arg(i);
  // A second id for the href of i7, which the manifest must not store a second time.
  manifest += QStringLiteral("<item id=\"again\" href=\"t7.xhtml\"/>");
  const QString path =
      WriteEpub(dir, QStringLiteral("manifest.epub"), manifest, {QStringLiteral("i0"), QStringLiteral("again")},
                {{QStringLiteral("t0.xhtml"), Xhtml(QStringLiteral("<p>你好</p>")).toUtf8()}});
  epub_info info;
  ASSERT_TRUE(ParseEpub(path, info));
  // n entries means the duplicate href was merged and not added.
  EXPECT_EQ(info.manifest.size(), n);  // t7.xhtml once
  // Spine ids are resolved to hrefs, so "again" becomes t7.xhtml even though that member is
  // absent.
  EXPECT_EQ(info.spine, QStringList({QStringLiteral("t0.xhtml"), QStringLiteral("t7.xhtml")}));
  ebook book;
  std::atomic<bool> terminated{false};
  // The build must still succeed and read t0.xhtml although t7.xhtml has no member.
  EXPECT_TRUE(BuildEpubBook(book, info, terminated, {}));
  EXPECT_TRUE(Texts(book).contains(QStringLiteral("你好")));
}

// ---- pictures ----------------------------------------------------------------------

// Every picture page of the book shows the same pixels and bytes.
void ExpectOneSharedPicture(const ebook& book, int pages) {
  // The number of picture items must equal the number of references.
  const auto pics = Pictures(book);
  ASSERT_EQ(int(pics.size()), pages);
  const QImage& first = pics.front()->picture;
  EXPECT_EQ(first.size(), QSize(640, 640));
  for (const auto& p : pics) {
    const QImage& image = p->picture;
    // Equal constBits pointers mean every item holds the same decoded pixel buffer, and equal
    // constData pointers mean the same encoded bytes.
    ASSERT_EQ(image.constBits(), first.constBits());
    ASSERT_EQ(p->encoded.constData(), pics.front()->encoded.constData());
  }
}

TEST(ImportBounds, APictureShownThousandsOfTimesIsDecodedOnce) {
  QTemporaryDir dir;
  const int n = 3000;
  // Text between the references, so that no two pictures follow each other.
  QString epubBody = QStringLiteral("<p>开始</p>");
  QByteArray docxBody = Para(QStringLiteral("开始"));
  for (int i = 0; i < n; ++i) {
    // Odd references write "p.png" and even ones "./p.png", two spellings of the same member.
    epubBody += QStringLiteral("<p>%1</p><p><img src=\"%2\"/></p>").arg(i).arg(i % 2 ? "p.png" : "./p.png");
    // Likewise, "p" and "same" are two relationships that lead to word/media/p.png.
    docxBody += Para(QString::number(i)) + Blip(i % 2 ? "p" : "same");
  }
  const QByteArray png = Png(640, 640);
  {
    ebook book;
    const Result r = ImportEpubWith(
        book,
        WriteEpub(dir, QStringLiteral("pics.epub"),
                  Doc(QStringLiteral("c")) + QStringLiteral("<item id=\"p\" href=\"p.png\" media-type=\"image/png\"/>"),
                  {QStringLiteral("c")},
                  {{QStringLiteral("c.xhtml"), Xhtml(epubBody).toUtf8()}, {QStringLiteral("p.png"), png}}));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ExpectOneSharedPicture(book, n);
  }
  {
    ebook book;
    const Result r = ImportDocxWith(
        book, WriteDocx(dir, QStringLiteral("pics.docx"), docxBody, {}, {{QStringLiteral("word/media/p.png"), png}}));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    ExpectOneSharedPicture(book, n);
  }
}

// ---- long paragraphs ----------------------------------------------------------------

TEST(ImportBounds, ALongParagraphIsBrokenInWorkThatGrowsWithItsLength) {
  // The same lines as breaking the whole rest line after line, for every
  // writing mode and script the breaker treats differently, while the
  // breaker reads each character a bounded number of times.
  QString text;
  // About 60000 characters cycling through three kinds of run: quoted CJK text with punctuation
  // when i % 7 == 0, English words when i % 3 is nonzero, and otherwise 300 CJK characters.
  for (int i = 0; text.size() < 60000; ++i)
    text += i % 7 == 0 ? QStringLiteral("“引号”里，标点。")
            : i % 3    ? QStringLiteral("words and more words ")
                       : QString(300, QChar(0x6587));
  const struct {
    int writingMode, script, lineLength;
  } cases[] = {{0, 0, 400}, {0, 0, 8000}, {1, 0, 300}, {0, 1, 400}, {0, 3, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.writingMode << " " << c.script << " " << c.lineLength);
    ebook book;
    book.writingMode = c.writingMode;
    book.script = c.script;
    book.lineLength = c.lineLength;
    SelectMeasuringFont(book, std::make_shared<test::FakeMeasurer>());
    UseMeasuredLineBreaks(book);
    QStringList whole;
    QString p = text, line, rest;
    // Reference result: the breaker is applied to the whole remaining text again and again, and
    // the final rest is the last line.
    while (book.lineBreaker(p, line, rest)) {
      whole.append(line);
      p = rest;
    }
    whole.append(p);
    qint64 read = 0;
    const LineBreakFunction breaker = book.lineBreaker;
    // Wraps the breaker to add up the length of every piece handed to it by BreakIntoLines.
    book.lineBreaker = [&](const QString& piece, QString& l, QString& r) {
      read += piece.size();
      return breaker(piece, l, r);
    };
    QStringList windowed;
    book.BreakIntoLines(text, windowed);
    EXPECT_EQ(windowed, whole);
    // BreakIntoLines must give the same lines while passing the breaker fewer than 16 characters
    // per character of text.
    EXPECT_LT(read, 16 * qint64(text.size()));
  }
}

// ---- limits --------------------------------------------------------------------------

TEST(ImportBounds, PastTheLimitsTheImportStopsWithItsReason) {
  QTemporaryDir dir;
  // Two different 200 x 200 pictures, so that "p" and "q" are decoded separately.
  const QByteArray big = Png(200, 200, Qt::blue), other = Png(200, 200, Qt::green);
  const QString paragraph = QString(100, QChar(0x5b57));
  QString epubBody;
  QByteArray docxBody;
  for (int i = 0; i < 20; ++i) {
    epubBody += QStringLiteral("<p>%1</p>").arg(paragraph);
    docxBody += Para(paragraph);
  }
  epubBody += QStringLiteral(
      "<p><img src=\"p.png\"/></p><p>间</p><p><img src=\"p.png\"/></p><p>隔</p><p><img src=\"q.png\"/></p>");
  // In the DOCX, "same" is the second reference to p.png.
  docxBody += Blip("p") + Para(QStringLiteral("间")) + Blip("same") + Para(QStringLiteral("隔")) + Blip("q");
  const QString epub = WriteEpub(dir, QStringLiteral("limits.epub"), Doc(QStringLiteral("c")), {QStringLiteral("c")},
                                 {{QStringLiteral("c.xhtml"), Xhtml(epubBody).toUtf8()},
                                  {QStringLiteral("p.png"), big},
                                  {QStringLiteral("q.png"), other}});
  const QString docx =
      WriteDocx(dir, QStringLiteral("limits.docx"), docxBody, {},
                {{QStringLiteral("word/media/p.png"), big}, {QStringLiteral("word/media/q.png"), other}});
  // 200 * 200 * 4 = 160000, four bytes for each pixel of one decoded picture.
  const qint64 onePicture = 200 * 200 * 4;
  struct Case {
    const char* name;
    ImportLimits limits;
    const char* error;  // null: the import succeeds
    int pictures;       // picture pages of a successful import
    int tooLargeNotices;
  } cases[] = {
      {"within the limits", {}, nullptr, 3, 0},
      {"one picture is shared, two fit", {qint64(1) << 30, 2 * onePicture, qint64(32) << 20}, nullptr, 3, 0},
      {"the second picture is over the pixel budget",
       {qint64(1) << 30, onePicture, qint64(32) << 20},
       kPicturesOverBudget,
       0,
       0},
      {"the text is over its budget", {4000, qint64(1) << 30, qint64(32) << 20}, kTextOverBudget, 0, 0},
      {"pictures larger than one may be are skipped", {qint64(1) << 30, qint64(1) << 30, 150 * 150}, nullptr, 0, 2},
  };
  for (const Case& c : cases) {
    for (const bool isEpub : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (isEpub ? " (EPUB)" : " (DOCX)"));
      ebook book;
      const Result r = isEpub ? ImportEpubWith(book, epub, c.limits) : ImportDocxWith(book, docx, c.limits);
      if (c.error) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, QString::fromUtf8(c.error));
        continue;
      }
      ASSERT_TRUE(r.ok) << r.error.toStdString();
      EXPECT_EQ(int(Pictures(book).size()), c.pictures);
      // Only the too-large notices are expected among the status messages, each with exactly the
      // kPictureTooLarge text.
      EXPECT_EQ(book.statusMessages.Count(), c.tooLargeNotices);
      for (int i = 0; i < book.statusMessages.Count(); ++i)
        EXPECT_EQ(book.statusMessages.Get(i), QString::fromUtf8(kPictureTooLarge));
      // Every successful import must still hold the text that follows the pictures.
      EXPECT_TRUE(Texts(book).contains(QStringLiteral("隔")));
    }
  }
}

}  // namespace
}  // namespace pelko
