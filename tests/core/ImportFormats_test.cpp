// UMD, DOCX and JAR books opened through the open service as every front
// end opens them, and hostile files of each refused without harm.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/BookOpener.h"
#include "core/Ebook.h"
#include "core/Geometry.h"
#include "core/ImportBudget.h"
#include "core/LineBreak.h"
#include "core/NameValueList.h"
#include "core/Paragraphs.h"
#include "core/formats/DocxBook.h"
#include "core/formats/Importers.h"
#include "core/formats/JarBook.h"
#include "core/formats/UmdFile.h"
#include "core/formats/ZipFile.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {


// Bundles everything needed to open a book as a front end would, so each test can open a file and
// inspect the result. The members are initialized in declaration order, so book, settings and
// prompt already exist when io is built with references to them; moving io above them would bind
// it to unconstructed objects.
struct Opened {
  ebook book;
  TNameValueList settings;
  SilentPrompt prompt;
  BookIO io{book, settings, prompt};
  // Kept as a shared pointer because SelectMeasuringFont receives the pointer, while
  // ComputeLinesPerPage takes the measurer object itself.
  std::shared_ptr<test::FakeMeasurer> measurer = std::make_shared<test::FakeMeasurer>();
  OpenResult Open(const QString& path) {
    // The callback lays the book out once its items are loaded: a 1024 x 720 window, a 900 x 640
    // paper picture, 12 point type and the book's own single-page flag feed ComputeGeometry, and
    // the sample text then sets the lines per page before the measuring font and line breaks are
    // chosen.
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
  // Every paragraph of every text item, in order.
  QStringList Paragraphs() {
    QStringList out;
    for (int i = 0; i < book.ItemCount(); ++i)
      if (auto t = book.TextItem(i)) out += JoinParagraphs(*t, 0, t->Count() - 1);
    return out;
  }
  // Counts the items for which PictureItem returns non-null, regardless of where they sit among
  // the text items.
  int Pictures() {
    int n = 0;
    for (int i = 0; i < book.ItemCount(); ++i) n += book.PictureItem(i) ? 1 : 0;
    return n;
  }
};

// Encodes a solid red w x h image as PNG bytes in memory through a QBuffer. The tests use the size
// to recognise which picture survived an import.
QByteArray Png(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::red);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return bytes;
}

// ---- UMD -----------------------------------------------------------------------------

QByteArray Le(quint32 v, int bytes) {
  // Writes the low `bytes` bytes of v, least significant first. For example, Le(0x1234, 2) gives
  // 0x34 0x12, and any bits above the requested width are dropped.
  QByteArray b(bytes, '\0');
  for (int i = 0; i < bytes; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
  return b;
}
// Copies the string's UTF-16 code units in host byte order, two bytes per unit, with no byte-order
// mark or terminator.
QByteArray U16(const QString& s) { return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2); }
QByteArray Zlib(const QByteArray& in) {
  // compressBound gives the worst-case output size for the buffer. compress then overwrites n with
  // the bytes it actually wrote, and the resize trims the buffer to that length.
  uLongf n = compressBound(uLong(in.size()));
  QByteArray out(int(n), '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(in.constData()), uLong(in.size()));
  out.resize(int(n));
  return out;
}

// Writes UMD files record by record, as the format lays them out.
struct UmdWriter {
  // Every file begins with the four magic bytes. Records and blocks are then appended in call
  // order, so a test controls exactly which parts appear and in what sequence.
  QByteArray bytes = Le(UMDFile::kMagic, 4);
  UmdWriter& Record(int type, const QByteArray& payload) {
    // A record is '#', a two-byte type, a zero byte and a one-byte total length that counts its
    // own five-byte header. A 3-byte payload therefore gets length 8. The single length byte
    // cannot describe payloads over 250 bytes.
    bytes += '#' + Le(type, 2) + '\0' + char(5 + payload.size()) + payload;
    return *this;
  }
  UmdWriter& Block(quint32 id, const QByteArray& data) {
    // A block is '$', a four-byte id and a four-byte total length that includes its nine-byte
    // header, followed by the data. Records name blocks by these ids.
    bytes += '$' + Le(id, 4) + Le(9 + data.size(), 4) + data;
    return *this;
  }
};

// One chapter for TextUmd: a title for the chapter table and the text that becomes its part of the
// book.
struct UmdChapter {
  QString title, text;
};

// A text book: metadata, the text in compressed pieces of `piece` bytes,
// the chapter offsets and titles.
QByteArray TextUmd(const QString& title, const QString& author, const QString& publisher,
                   const std::vector<UmdChapter>& chapters, qint64 announced = -1, int piece = 32768) {
  // Record 2 carries the title, record 3 the author, records 4 to 6 the year, month and day, and
  // record 8 the publisher, each as UTF-16.
  UmdWriter w;
  w.Record(1, QByteArray("\x01\x00\x00", 3)).Record(2, U16(title)).Record(3, U16(author));
  w.Record(4, U16("2009")).Record(5, U16("7")).Record(6, U16("15")).Record(8, U16(publisher));
  QByteArray text, offsets, titles;
  for (const UmdChapter& c : chapters) {
    // Offsets are byte positions in the UTF-16 text. The first test's opening chapter has 11
    // characters, so the second chapter's offset is 22.
    offsets += Le(text.size(), 4);
    text += U16(c.text);
    // Each title is stored as a one-byte byte length followed by its UTF-16 bytes, so a
    // three-character title is prefixed with 6.
    titles += char(U16(c.title).size()) + U16(c.title);
  }
  // With the default announced value of -1, record 11 states the real byte length of the text. A
  // non-negative value lets a test announce a length that differs from the real one.
  w.Record(11, Le(quint32(announced < 0 ? text.size() : announced), 4));
  w.Record(10, Le(0x3000, 4));
  // The text is split into pieces of `piece` bytes, each compressed separately into blocks
  // numbered upward from 0x4000. For the first test's 126022 bytes in 4096-byte pieces, that makes
  // 31 blocks.
  for (int at = 0, id = 0x4000; at < text.size(); at += piece) w.Block(id++, Zlib(text.mid(at, piece)));
  // Records 131 and 132 point at the blocks holding the offset table and the title table, so each
  // record is written just before the block it names.
  w.Record(131, Le(0x1001, 4)).Block(0x1001, offsets);
  w.Record(132, Le(0x1002, 4)).Block(0x1002, titles);
  w.Record(12, Le(0, 4));
  return w.bytes;
}

TEST(Umd, TextBookGivesFrontMatterContentsAndChapterParagraphs) {
  QTemporaryDir dir;
  QString longText;
  // Each of the 3000 lines is 20 copies of one character followed by a paragraph separator. The
  // character cycles through 40 values, so the line made of 0x4E00 occurs 3000 / 40 = 75 times,
  // spread over every compressed piece.
  for (int i = 0; i < 3000; ++i) longText += QString(20, QChar(0x4E00 + i % 40)) + QChar(0x2029);
  const QString path = test::WriteFile(
      dir, "book.umd",
      TextUmd("山海经", "佚名", "（无）", {{"第一章", QString("第一段") + QChar(0x2029) + "第二段\n第三段"}, {"第二章", longText}},
              -1, 4096));
  ListSource list;
  QString error;
  // UmdToBook fills a ListSource directly, so the front matter and contents paragraphs can be
  // checked before any layout happens.
  ASSERT_TRUE(UmdToBook(path, list, error)) << error.toStdString();
  EXPECT_EQ(list.title, "山海经");
  const QStringList& p = list.paragraphs;
  ASSERT_GE(p.size(), 16);
  // The title paragraph carries four leading spaces and the author paragraph six.
  EXPECT_EQ(p[0], "    山海经");
  EXPECT_EQ(p[1], "      佚名");
  EXPECT_TRUE(p[3].contains("2009") || p[3].contains("09")) << p[3].toStdString();
  EXPECT_FALSE(p.contains("    （无）"));  // the publisher "none" is not shown
  // The contents heading has to come after the front matter, and the test looks for the chapter
  // titles two paragraphs below it.
  const qsizetype contents = p.indexOf("目录");
  ASSERT_GT(contents, 0);
  EXPECT_EQ(p.mid(contents + 2, 2), QStringList({"第一章", "第二章"}));
  EXPECT_EQ(p.mid(p.indexOf("第一段"), 3), QStringList({"第一段", "第二段", "第三段"}));
  EXPECT_EQ(p.count(QString(20, QChar(0x4E00))), 75);  // the long chapter across many pieces

  // The same file opens through the open service with its title.
  Opened o;
  // Opening the same file through OpenBookNow adds format detection and layout on top of
  // UmdToBook.
  const OpenResult r = o.Open(path);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_STREQ(r.format->name, "umd");
  EXPECT_EQ(o.book.title, "山海经");
  EXPECT_GT(o.book.pageCount, 10);
  EXPECT_TRUE(o.Paragraphs().join("").contains("第二段第三段"));  // short lines are re-paragraphed
}

TEST(Umd, EdgeCasesOfTheTable) {
  QTemporaryDir dir;
  QString error;
  {
    // One chapter title: no contents block; a real publisher is shown.
    ListSource list;
    // An empty title falls back to the file's base name, so "one.umd" gives "one".
    ASSERT_TRUE(UmdToBook(test::WriteFile(dir, "one.umd", TextUmd("", "A", "出版社", {{"唯一", "正文"}})), list, error));
    EXPECT_EQ(list.title, "one");  // no title: the file's name
    EXPECT_FALSE(list.paragraphs.contains("目录"));
    EXPECT_TRUE(list.paragraphs.contains("    出版社"));
  }
  {
    // Text beyond the announced length is cut there.
    ListSource list;
    // An announced length of 4 bytes keeps only the first two UTF-16 characters of the
    // four-character text.
    ASSERT_TRUE(UmdToBook(test::WriteFile(dir, "cut.umd", TextUmd("t", "a", "", {{"c", "甲乙丙丁"}}, 4)), list, error));
    EXPECT_TRUE(list.paragraphs.contains("甲乙"));
    EXPECT_FALSE(list.paragraphs.join("").contains("丙"));
  }
  {
    // A date that is no date becomes 1 January of year 1.
    UmdWriter w;
    // The year "x" is not a number and the month "13" is out of range. Parse still succeeds, and
    // the date becomes 1 January of year 1.
    w.Record(1, QByteArray("\x01\x00\x00", 3)).Record(4, U16("x")).Record(5, U16("13"));
    UMDFile umd;
    ASSERT_TRUE(umd.Parse(w.bytes));
    EXPECT_EQ(umd.date, QDate(1, 1, 1));
  }
}

TEST(Umd, ComicGivesCoverThenPages) {
  QTemporaryDir dir;
  UmdWriter w;
  w.Record(1, QByteArray("\x02\x00\x00", 3)).Record(2, U16("漫画"));
  // Record 130 names block 0x77 as the cover, a 30 x 40 picture. It becomes item 0 even though the
  // page blocks that follow carry the smaller ids 1 and 2.
  w.Record(130, QByteArray(1, '\x01') + Le(0x77, 4)).Block(0x77, Png(30, 40));
  // Record 14 is followed by the page blocks in order. Telling them apart by size (20 x 20 and 21
  // x 20) shows that they keep that order after the cover.
  w.Record(14, QByteArray(1, '\0')).Block(1, Png(20, 20)).Block(2, Png(21, 20));
  Opened o;
  const OpenResult r = o.Open(test::WriteFile(dir, "comic.umd", w.bytes));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  ASSERT_EQ(o.book.ItemCount(), 3);
  EXPECT_EQ(o.Pictures(), 3);
  EXPECT_TRUE(o.book.singlePage);
  EXPECT_EQ(o.book.PictureItem(0)->picture.size(), QSize(30, 40));
  EXPECT_EQ(o.book.PictureItem(2)->picture.size(), QSize(21, 20));
  EXPECT_EQ(o.book.PictureItem(1)->format, "png");
}

TEST(Umd, HostileFilesAreRefusedOrBounded) {
  const QByteArray good = TextUmd("t", "a", "", {{"c1", "一二三"}, {"c2", "四五六"}});
  // The length byte 3 is smaller than the five-byte record header it belongs to.
  QByteArray shortRecord = Le(UMDFile::kMagic, 4) + QByteArray("#\x02\x00\x00\x03", 5);  // length below its own header
  // Record type 0x84 (132) with length 9 carries a four-byte block id of 1. The block it names
  // then declares 0xFFFFFFF0 bytes, far more than the file holds.
  QByteArray longBlock = Le(UMDFile::kMagic, 4) + QByteArray("#\x84\x00\x00\x09", 5) + Le(1, 4) + "$" + Le(1, 4) + Le(0xFFFFFFF0, 4);
  // Same shape as above, but the block declares length 0, which is less than its own nine-byte
  // header.
  QByteArray zeroBlock = Le(UMDFile::kMagic, 4) + QByteArray("#\x84\x00\x00\x09", 5) + Le(1, 4) + "$" + Le(1, 4) + Le(0, 4);
  QByteArray badZlib = Le(UMDFile::kMagic, 4);
  // The writer's own magic is stripped with mid(4) so that the prepended magic is not doubled. The
  // block it names holds plain ASCII, which zlib cannot inflate.
  badZlib += UmdWriter().Record(10, Le(1, 4)).Block(5, "not zlib at all").bytes.mid(4);
  const struct {
    const char* name;
    QByteArray bytes;
    const char* error;
  } refused[] = {
      {"wrong magic", QByteArray("\x89\x9b\x9a\xdf", 4) + good.mid(4), "Wrong header"},
      {"empty", QByteArray(), "Wrong header"},
      {"record shorter than its header", shortRecord, "record"},
      {"record cut by the end", good.left(7), "record"},
      {"block longer than the file", longBlock, "block"},
      {"block of length zero", zeroBlock, "block"},
      {"text that does not inflate", badZlib, "UMD text"},
  };
  // Each refusal is matched on a fragment of ErrorString, so a case passes only if Parse fails for
  // the expected reason.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    UMDFile umd;
    EXPECT_FALSE(umd.Parse(c.bytes));
    EXPECT_TRUE(umd.ErrorString().contains(QLatin1String(c.error))) << umd.ErrorString().toStdString();
  }

  // Tables that point anywhere are clamped, sorted and bounded.
  UmdWriter w;
  // The announced length 0xFFFFFFFF is larger than the text, so the real 8 bytes of "甲乙丙丁" are
  // what bound the table.
  w.Record(1, QByteArray("\x01\x00\x00", 3)).Record(11, Le(0xFFFFFFFF, 4)).Record(10, Le(1, 4));
  w.Block(9, Zlib(U16("甲乙丙丁")));
  // The offsets 0x7FFFFFF0, 4, 3 and 0xFFFFFFFF clamp to 8, 4, 2 and 0. Sorted, they give the
  // chapters 0-2, 2-4, 4-8 and an empty 8-8.
  w.Record(131, Le(0x11, 4)).Block(0x11, Le(0x7FFFFFF0, 4) + Le(4, 4) + Le(3, 4) + Le(0xFFFFFFFF, 4));
  // The first title has length 4 and fits. The second claims 0xFF bytes, but only the two bytes
  // "xy" remain in the block.
  w.Record(132, Le(0x12, 4)).Block(0x12, QByteArray("\x04") + U16("甲乙") + "\xFF" + "xy");
  UMDFile umd;
  ASSERT_TRUE(umd.Parse(w.bytes)) << umd.ErrorString().toStdString();
  EXPECT_EQ(umd.chapterTitles, QStringList({"甲乙"}));  // the title cut by its block is dropped
  EXPECT_EQ(umd.chapterTexts.join("|"), "甲|乙|丙丁|");  // -1 -> 0, 3 -> 2, past the end -> 8

  // A stream that claims to inflate to gigabytes stops at the announced length.
  UmdWriter bomb;
  // Record 11 announces 1000 bytes, while the single block inflates to 8 MiB of 'a'.
  bomb.Record(1, QByteArray("\x01\x00\x00", 3)).Record(11, Le(1000, 4)).Record(10, Le(1, 4));
  bomb.Block(9, Zlib(QByteArray(8 << 20, 'a')));
  ASSERT_TRUE(umd.Parse(bomb.bytes));
  // 1000 announced bytes are 500 UTF-16 characters, and inflating stops there.
  EXPECT_EQ(umd.chapterTexts.join("").size(), 500);
}

// What the file really holds bounds the text, not what it announces.
TEST(Umd, TextIsBoundedByWhatTheCompressedPiecesHold) {
  // Megabytes of one character squeezed into kilobytes are refused once
  // inflating passes what so few bytes of a book can hold, whether the
  // file announces that much, nothing, or more than any book.
  const QByteArray squeezed = Zlib(QByteArray(8 << 20, 'a'));
  // Guards the premise of the test: the 8 MiB of 'a' must compress into less than 64 KiB, or the
  // bound under test would never be reached.
  ASSERT_LT(squeezed.size(), 64 << 10);
  // The three announcements are: no record 11 at all, exactly the 8 MiB the stream holds, and the
  // largest four-byte value. All three must be refused with the same message.
  for (const qint64 announced : {qint64(-1), qint64(8) << 20, qint64(0xFFFFFFFF)}) {
    SCOPED_TRACE(announced);
    UmdWriter w;
    w.Record(1, QByteArray("\x01\x00\x00", 3));
    if (announced >= 0) w.Record(11, Le(quint32(announced), 4));
    w.Record(10, Le(1, 4)).Block(9, squeezed);
    UMDFile umd;
    EXPECT_FALSE(umd.Parse(w.bytes));
    EXPECT_EQ(umd.ErrorString(), "UMD 文件中的文字太多");
  }
  // A book of several megabytes compresses a few times over and opens whole.
  QString text;
  quint32 seed = 1;
  // Every 40th character is a paragraph separator; the rest are drawn from 3000 characters by a
  // linear congruential sequence. The text stays varied enough that it compresses only a few times
  // over.
  for (int i = 0; i < (2200 << 10); ++i) {
    seed = seed * 1103515245 + 12345;
    text += i % 40 == 39 ? QChar(0x2029) : QChar(0x4E00 + (seed >> 16) % 3000);
  }
  const QByteArray book = TextUmd("长", "a", "", {{"一", text.left(1000)}, {"二", text.mid(1000)}});
  // Guards the premise of this half of the test: at two bytes per character, the text must exceed
  // ImportBudget::kSmallTextBytes, so the book is larger than that budget and still opens whole.
  ASSERT_GT(text.size() * 2, ImportBudget::kSmallTextBytes);
  UMDFile umd;
  ASSERT_TRUE(umd.Parse(book)) << umd.ErrorString().toStdString();
  EXPECT_EQ(umd.chapterTexts.join(""), text);
}

// A chapter holds at least one character, and in a long text many: tables
// listing more chapters than that are refused.
TEST(Umd, ChapterTablesAreBoundedByTheText) {
  // Builds a text of `characters` copies of one character, with `offsets` chapter offsets spaced
  // evenly and `titles` one-byte empty titles.
  auto umdWith = [](int characters, int offsets, int titles) {
    UmdWriter w;
    w.Record(1, QByteArray("\x01\x00\x00", 3)).Record(10, Le(1, 4));
    w.Block(9, Zlib(U16(QString(characters, QChar(0x7532)))));
    QByteArray table;
    // With 32768 characters and 2048 offsets, step is 16 characters, so consecutive offsets are 32
    // bytes apart. When offsets exceed characters, as in 4 characters with 4000 offsets, the
    // integer division makes step 0 and every offset 0.
    const int step = offsets ? characters / offsets : 0;
    for (int i = 0; i < offsets; ++i) table += Le(2 * i * step, 4);
    w.Record(131, Le(0x11, 4)).Block(0x11, table);
    w.Record(132, Le(0x12, 4)).Block(0x12, QByteArray(titles, '\0'));  // empty titles, one byte each
    return w.bytes;
  };
  // Offsets and titles are bounded separately. A four-character text allows four of each, so five
  // offsets, or five titles alone, are refused.
  const struct {
    int characters, offsets, titles;
    bool ok;
  } cases[] = {
      {4, 4, 4, true},        {4, 5, 0, false},         {4, 0, 5, false},         {4, 4000, 0, false},
      {1 << 15, 2048, 2048, true},  // one chapter per 16 characters of a long text
      {1 << 15, 2049, 0, false},    {1 << 15, 0, 2049, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.characters << " characters, " << c.offsets << " offsets, " << c.titles
                                    << " titles");
    UMDFile umd;
    EXPECT_EQ(umd.Parse(umdWith(c.characters, c.offsets, c.titles)), c.ok) << umd.ErrorString().toStdString();
    if (c.ok) {
      EXPECT_EQ(umd.chapterTexts.size(), c.offsets);
      EXPECT_EQ(umd.chapterTitles.size(), c.titles);
    } else {
      EXPECT_EQ(umd.ErrorString(), "UMD 文件的章节表比正文还长");
    }
  }
}

// ---- DOCX ----------------------------------------------------------------------------

const char* kDocStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><w:body>";
const char* kDocEnd = "</w:body></w:document>";

QByteArray Para(const QString& text, int size = 0) {
  QString p = "<w:p><w:r>";
  // w:sz is in half-points, so the body size 24 used below is 12 points.
  if (size) p += QString("<w:rPr><w:sz w:val=\"%1\"/></w:rPr>").arg(size);
  p += "<w:t>" + text.toHtmlEscaped() + "</w:t></w:r></w:p>";
  return p.toUtf8();
}

// Writes document.xml between the fixed start and end, plus styles.xml and the relationships part
// only when they are given. The extra members are added with the last flag false, unlike the three
// parts above.
QString Docx(const QTemporaryDir& dir, const QString& name, const QByteArray& body, const QByteArray& styles = {},
             const QByteArray& rels = {}, const std::vector<std::pair<QString, QByteArray>>& extra = {}) {
  TZipFile zip;
  zip.AddEntry("word/document.xml", kDocStart + body + kDocEnd, true);
  if (!styles.isEmpty()) zip.AddEntry("word/styles.xml", styles, true);
  if (!rels.isEmpty()) zip.AddEntry("word/_rels/document.xml.rels", rels, true);
  for (const auto& [n, b] : extra) zip.AddEntry(n, b, false);
  const QString path = dir.filePath(name);
  // A failed save is reported through EXPECT, so the test continues, but the path is returned
  // either way.
  EXPECT_TRUE(zip.SaveToFile(path));
  return path;
}

// The fixture's four headings become contents entries, and the contents page is inserted before
// the text.
TEST(Docx, PandocDocumentGivesHeadingsListsTableAndPicture) {
  Opened o;
  const OpenResult r = o.Open(test::TestData("core/fixtures/pandoc-book.docx"));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_STREQ(r.format->name, "docx");
  const QStringList p = o.Paragraphs();
  for (const char* s : {"第一项", "第二项", "苹果", "梨子", "小节的正文。", "最后一章。"})
    EXPECT_TRUE(p.contains(QString::fromUtf8(s))) << s;
  ASSERT_EQ(o.book.contents.size(), 4);
  EXPECT_EQ(o.book.contents[0].first, "第一章 山中");
  EXPECT_EQ(o.book.contents[3].first, "第三章 归来");
  EXPECT_TRUE(o.book.isEpub);
  EXPECT_EQ(p.first(), "        Contents");
  // Start pages grow; the first chapter starts after the contents page.
  EXPECT_EQ(o.book.contents[0].second, o.book.contentsPages);
  for (int i = 1; i < 4; ++i) EXPECT_GE(o.book.contents[i].second, o.book.contents[i - 1].second);
  // The 40 x 30 picture is a page; the 5 x 5 one is below the threshold.
  EXPECT_EQ(o.Pictures(), 1);
  // pageCount has to agree with the page total the book computes from its items.
  EXPECT_EQ(o.book.pageCount, o.book.TotalPages());
}

// Written by LibreOffice Writer 7.4 (Markdown -> ODT by pandoc, then
// `soffice --convert-to docx`): its own styles, numbering part, footer and
// picture relationships, with headings sized by the heading styles.
TEST(Docx, LibreOfficeDocumentGivesHeadingsListsTableAndPicture) {
  Opened o;
  const OpenResult r = o.Open(test::TestData("core/fixtures/libreoffice-book.docx"));
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  const QStringList p = o.Paragraphs();
  for (const char* s : {"山中的清晨很安静。", "第一项", "苹果", "梨子", "出门", "最后一章。"})
    EXPECT_TRUE(p.contains(QString::fromUtf8(s))) << s;
  ASSERT_EQ(o.book.contents.size(), 4);
  EXPECT_EQ(o.book.contents[0].first, "第一章 山中");
  EXPECT_EQ(o.book.contents[1].first, "第一节 水果");
  EXPECT_EQ(o.book.contents[3].first, "第三章 归来");
  for (int i = 1; i < 4; ++i) EXPECT_GE(o.book.contents[i].second, o.book.contents[i - 1].second);
  EXPECT_EQ(o.Pictures(), 1);  // the 40 x 30 picture from word/media
}

TEST(Docx, HeadingsAreParagraphsClearlyLargerThanTheBody) {
  QTemporaryDir dir;
  QByteArray body;
  // Appends n body paragraphs of 30 characters each at size 24, giving every heading case the same
  // body to compare against.
  auto bodyText = [&](int n) {
    for (int i = 0; i < n; ++i) body += Para(QString(30, QChar(0x6587)), 24);
  };
  // Every heading is followed by 20 body paragraphs at size 24. A size of 26 is two half-points
  // larger and makes headings. A size of 25 is not enough, and a lone heading, even at 40, makes
  // no contents.
  struct Case {
    const char* name;
    int headingSize;
    int headings;
    int expectedEntries;
  } cases[] = {
      {"two half-points larger", 26, 2, 2},
      {"one half-point larger", 25, 2, 0},
      {"a single heading", 40, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The body is shared across cases, so it is cleared before each one is rebuilt.
    body.clear();
    for (int h = 0; h < c.headings; ++h) {
      body += Para(QString("第%1章").arg(h + 1), c.headingSize);
      bodyText(20);
    }
    Opened o;
    ASSERT_TRUE(o.Open(Docx(dir, "h.docx", body)).ok);
    EXPECT_EQ(o.book.contents.size(), c.expectedEntries);
    EXPECT_EQ(o.Paragraphs().contains("        Contents"), c.expectedEntries > 0);
  }

  // Two headings less than 65 characters apart share a page.
  body = Para("甲", 40) + Para(QString(60, 'x'), 24) + Para("乙", 40);
  // The heading "甲" and the 60 x's come to 61 characters before "乙", under the 65 that keeps two
  // headings on one page.
  bodyText(50);
  Opened o;
  ASSERT_TRUE(o.Open(Docx(dir, "near.docx", body)).ok);
  ASSERT_EQ(o.book.contents.size(), 2);
  EXPECT_EQ(o.book.contents[0].second, o.book.contents[1].second);
}

TEST(Docx, StyleSizesFollowBasedOnWithoutCycles) {
  const QByteArray styles =
      "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"21\"/></w:rPr></w:rPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"/>"
      "<w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:rPr><w:sz w:val=\"36\"/></w:rPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"H1b\"><w:basedOn w:val=\"H1\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Later\"><w:basedOn w:val=\"Late\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"Late\"><w:basedOn w:val=\"H1b\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"A\"><w:basedOn w:val=\"B\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"B\"><w:basedOn w:val=\"A\"/></w:style>"
      "<w:style w:type=\"character\" w:styleId=\"Self\"><w:basedOn w:val=\"Self\"/></w:style>"
      "<w:style w:type=\"table\" w:styleId=\"T\"><w:rPr><w:sz w:val=\"99\"/></w:rPr></w:style>"
      "</w:styles>";
  // The document default of 21 is the fallback for any style whose basedOn chain gives no size.
  const DocxStyleSizes s = ParseDocxStyles(styles);
  EXPECT_EQ(s.defaultSize, 21);
  EXPECT_EQ(s.size.value("H1"), 36);
  EXPECT_EQ(s.size.value("H1b"), 36);
  EXPECT_EQ(s.size.value("Later"), 36);  // a chain, defined in any order
  EXPECT_EQ(s.size.value("A"), 21);      // a cycle ends at the default
  EXPECT_EQ(s.size.value("Self"), 21);
  EXPECT_FALSE(s.size.contains("T"));    // table styles size nothing
}

// Targets are resolved against word/. A leading "/" starts from the archive root, and "../" may
// climb to the root but not past it. URLs, file URLs, drive paths and the empty target all give no
// member.
TEST(Docx, PictureTargetsStayInsideTheArchive) {
  const struct {
    const char* target;
    const char* member;
  } cases[] = {
      {"media/a.png", "word/media/a.png"},   {"/word/media/a.png", "word/media/a.png"},
      {"../media/a.png", "media/a.png"},     {"./media/../media/a.png", "word/media/a.png"},
      {"../../etc/passwd", ""},               {"/../x.png", ""},
      {"http://example.org/a.png", ""},       {"file:///etc/passwd", ""},
      {"C:\\pics\\a.png", ""},                {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DocxMemberForTarget(c.target), QString(c.member)) << c.target;

  QTemporaryDir dir;
  // "in" resolves to word/media/p.png. "out" climbs past the root even though tmp/p.png exists,
  // and "ext" is marked External, so only "in" can supply the picture.
  const QByteArray rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"in\" Target=\"media/p.png\"/>"
      "<Relationship Id=\"out\" Target=\"../../../../tmp/p.png\"/>"
      "<Relationship Id=\"ext\" Target=\"media/p.png\" TargetMode=\"External\"/>"
      "</Relationships>";
  // Each blip refers to its picture by relationship id. "none" has no relationship at all.
  auto blip = [](const char* id) {
    return QByteArray("<w:p><w:r><w:drawing><a:blip r:embed=\"") + id + "\"/></w:drawing></w:r></w:p>";
  };
  Opened o;
  ASSERT_TRUE(o.Open(Docx(dir, "pics.docx", Para("前") + blip("in") + blip("out") + blip("ext") + blip("none") + Para("后"),
                          {}, rels, {{"word/media/p.png", Png(20, 20)}, {"tmp/p.png", Png(20, 20)}}))
                  .ok);
  // Only the "in" picture loads, and the paragraph after the four blips is still read, so the
  // references that do not resolve do not end the document early.
  EXPECT_EQ(o.Pictures(), 1);
  EXPECT_TRUE(o.Paragraphs().contains("后"));
}

TEST(Docx, HostileDocumentsAreRefused) {
  QTemporaryDir dir;
  TZipFile noDocument;
  noDocument.AddEntry("word/styles.xml", "<x/>", true);
  ASSERT_TRUE(noDocument.SaveToFile(dir.filePath("nodoc.docx")));
  // Each of the entities b, c, d and e holds ten of the one before, so e is 400000 characters and
  // the text asks for ten of them. Entity f is external and refers to a local file.
  const QString billion = dir.filePath("entities.docx");
  {
    TZipFile zip;
    zip.AddEntry("word/document.xml",
                 "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                 "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                 "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                 "<!ENTITY f SYSTEM \"file:///etc/passwd\">]>"
                 "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>"
                 "<w:p><w:r><w:t>&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&f;</w:t></w:r></w:p></w:body></w:document>",
                 true);
    ASSERT_TRUE(zip.SaveToFile(billion));
  }
  const struct {
    const char* name;
    QString path;
  } cases[] = {
      {"no document part", dir.filePath("nodoc.docx")},
      {"not an archive", test::WriteFile(dir, "text.docx", "just text")},
      {"broken XML", Docx(dir, "broken.docx", "<w:p><w:r><w:t>open")},
      {"entity expansion", billion},
  };
  // Every case must fail and leave no items in the book, so nothing half-loaded remains after a
  // refusal.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Opened o;
    const OpenResult r = o.Open(c.path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(o.book.ItemCount(), 0);
  }
}

// ---- JAR -----------------------------------------------------------------------------

QByteArray JarRecord(const QString& s) {
  // A record is a two-byte big-endian byte length followed by UTF-8. For example, "长书" is 6 bytes
  // and is prefixed 0x00 0x06.
  const QByteArray u = s.toUtf8();
  return QByteArray(1, char(u.size() >> 8)) + char(u.size() & 0xFF) + u;
}

// After the three signature bytes come the title and a second record. Chapter records follow as
// "member,field,title", then two empty records end the list, and "first" and the author come after
// them.
QByteArray JarIndexBytes(const QString& title, const QStringList& chapterRecords, const QString& author) {
  QByteArray b("\x00\x01\x30", 3);
  b += JarRecord(title) + JarRecord("x");
  for (const QString& r : chapterRecords) b += JarRecord(r);
  b += JarRecord("") + JarRecord("") + JarRecord("first") + JarRecord(author);
  return b;
}

// The chapter text is prefixed with FF FE, the UTF-16 little-endian byte-order mark, followed by
// U16 text.
QByteArray ChapterText(const QString& text) { return QByteArray("\xFF\xFE", 2) + U16(text); }

TEST(Jar, ChaptersBecomeOneItemWithTitlePageAndContents) {
  QTemporaryDir dir;
  TZipFile zip;
  zip.AddEntry("0", JarIndexBytes("长书", {"1,a,第一回", "2,b,第二回"}, "作者甲"), true);
  QString longChapter;
  for (int i = 0; i < 100; ++i) longChapter += QString("第%1行\r\n").arg(i);
  // This chapter mixes "\r\n" and a bare "\n", and both end a paragraph, so "丙" stands on its own.
  zip.AddEntry("1", ChapterText("甲\r\n乙\n丙"), true);
  zip.AddEntry("2", ChapterText(longChapter), true);
  // A member named in no chapter record is left out of the book.
  zip.AddEntry("Main.class", QByteArray("\xCA\xFE\xBA\xBE", 4), true);
  const QString path = dir.filePath("book.jar");
  ASSERT_TRUE(zip.SaveToFile(path));

  Opened o;
  const OpenResult r = o.Open(path);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_STREQ(r.format->name, "jar");
  EXPECT_EQ(o.book.title, "长书");
  EXPECT_EQ(o.book.author, "作者甲");
  ASSERT_EQ(o.book.ItemCount(), 1);
  const QStringList p = o.Paragraphs();
  EXPECT_EQ(p[1], "    长书");
  EXPECT_EQ(p[2], "      作者甲");
  EXPECT_TRUE(p.contains("        Contents"));
  ASSERT_EQ(o.book.contents.size(), 2);
  // The chapter titles land in one text item. The first chapter starts on page 1, with 1 as its
  // start page.
  EXPECT_EQ(o.book.contents[0], qMakePair(QString("第一回"), 1));
  EXPECT_GT(o.book.contents[1].second, 1);
  const int l = o.book.linesPerPage;
  // The expected total is checked as one page, plus the contents pages, plus one more, plus the
  // second chapter's start page.
  EXPECT_EQ(o.book.pageCount, 1 + o.book.contentsPages + 1 + o.book.contents[1].second);
  // The text item holds exactly pageCount times linesPerPage lines, so every page, the last
  // included, is filled to full length.
  EXPECT_EQ(o.book.TextItem(0)->Count(), o.book.pageCount * l);
  EXPECT_TRUE(p.contains("丙"));
  EXPECT_TRUE(p.contains("第99行"));
}

TEST(Jar, OneChapterNamesTheBookAndHasNoContents) {
  QTemporaryDir dir;
  TZipFile zip;
  zip.AddEntry("0", JarIndexBytes("集子", {"c1,,独章"}, "某"), true);
  zip.AddEntry("c1", ChapterText("正文"), true);
  ASSERT_TRUE(zip.SaveToFile(dir.filePath("one.jar")));
  Opened o;
  ASSERT_TRUE(o.Open(dir.filePath("one.jar")).ok);
  // With one chapter, its title replaces the index title, and the text begins at the first
  // paragraph with no front matter before it.
  EXPECT_EQ(o.book.title, "独章");
  EXPECT_TRUE(o.book.contents.isEmpty());
  EXPECT_EQ(o.Paragraphs().first(), "正文");
}

TEST(Jar, AChapterListedAgainIsKeptOnce) {
  QTemporaryDir dir;
  TZipFile zip;
  // Member 1 is listed three times: twice with the same title and once as "又一回". Only its first
  // listing counts, so two chapters remain.
  zip.AddEntry("0", JarIndexBytes("书", {"1,a,第一回", "1,a,第一回", "2,b,第二回", "1,c,又一回"}, "某"), true);
  zip.AddEntry("1", ChapterText("甲"), true);
  zip.AddEntry("2", ChapterText("乙"), true);
  ASSERT_TRUE(zip.SaveToFile(dir.filePath("again.jar")));
  Opened o;
  ASSERT_TRUE(o.Open(dir.filePath("again.jar")).ok);
  ASSERT_EQ(o.book.contents.size(), 2);
  EXPECT_EQ(o.book.contents[0].first, "第一回");
  EXPECT_EQ(o.book.contents[1].first, "第二回");
  const QStringList p = o.Paragraphs();
  EXPECT_EQ(p.count("甲"), 1);
  EXPECT_EQ(p.count("第一回"), 1);  // on the contents page
  EXPECT_FALSE(p.contains("又一回"));

  // A small index naming one chapter thousands of times lays it out once.
  QStringList many;
  // Each record "c,,章" takes 8 bytes, so the 20000 records stay around 160 KB while naming one
  // 2000-line chapter every time.
  for (int i = 0; i < 20000; ++i) many << "c,,章";
  QString chapter;
  for (int i = 0; i < 2000; ++i) chapter += QString("第%1行\r\n").arg(i);
  TZipFile big;
  big.AddEntry("0", JarIndexBytes("书", many, "某"), true);
  big.AddEntry("c", ChapterText(chapter), true);
  ASSERT_TRUE(big.SaveToFile(dir.filePath("many.jar")));
  Opened m;
  ASSERT_TRUE(m.Open(dir.filePath("many.jar")).ok);
  EXPECT_EQ(m.book.title, "章");  // one chapter: it names the book
  // The last line appearing once shows the chapter was laid out a single time, not once for each
  // listing.
  EXPECT_EQ(m.Paragraphs().count("第1999行"), 1);
}

TEST(Jar, TextBeyondWhatTheArchiveHoldsIsRefused) {
  // A few kilobytes of deflate data declaring megabytes of text, as the
  // index or as a chapter.
  QTemporaryDir dir;
  // The byte-order mark is followed by 8 MiB of one byte. It goes into either the index member "0"
  // or the chapter member "c".
  const QByteArray squeezed = QByteArray("\xFF\xFE", 2) + QByteArray(8 << 20, 'a');
  for (const char* member : {"0", "c"}) {
    SCOPED_TRACE(member);
    TZipFile zip;
    zip.AddEntry("0", member == QLatin1String("0") ? squeezed : JarIndexBytes("书", {"c,,章"}, "某"), true);
    zip.AddEntry("c", member == QLatin1String("c") ? squeezed : ChapterText("正文"), true);
    const QString path = dir.filePath(QString("bomb-%1.jar").arg(member));
    ASSERT_TRUE(zip.SaveToFile(path));
    // Guards the premise of the test: the archive on disk must stay under 64 KiB, so the refusal
    // is caused by the inflated size, not the file size.
    ASSERT_LT(QFileInfo(path).size(), 64 << 10);
    Opened o;
    const OpenResult r = o.Open(path);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("JAR 文件中的文字太多")) << r.error.toStdString();
    EXPECT_EQ(o.book.ItemCount(), 0);
  }
}

TEST(Jar, HostileIndexesAreRefused) {
  // The fourth record declares 0xFFFF bytes, but only three follow.
  QByteArray runsPast("\x00\x01\x30", 3);
  runsPast += JarRecord("t") + JarRecord("x") + QByteArray("\xFF\xFF", 2) + "abc";
  // The chapter list is never closed by its two empty records.
  QByteArray unterminated("\x00\x01\x30", 3);
  unterminated += JarRecord("t") + JarRecord("x") + JarRecord("1,a,b");
  const struct {
    const char* name;
    QByteArray index;
  } cases[] = {
      {"wrong signature", QByteArray("\x00\x01\x31", 3) + JarRecord("t")},
      {"chapter without two commas", JarIndexBytes("t", {"1,only"}, "a")},
      {"record longer than the index", runsPast},
      {"no end of the chapter list", unterminated},
      {"nothing", QByteArray()},
  };
  // Every malformed index is reported with the same "format error" string.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JarIndex index;
    QString error;
    EXPECT_FALSE(ParseJarIndex(c.index, index, error));
    EXPECT_EQ(error, "format error");
  }
  // Records after the chapter list may be cut anywhere: the author is simply missing.
  JarIndex index;
  QString error;
  QByteArray cut = JarIndexBytes("t", {"1,a,b"}, "author");
  // Dropping the last three bytes cuts into the author record after the list is closed. Parsing
  // still succeeds, and author is left empty.
  ASSERT_TRUE(ParseJarIndex(cut.left(cut.size() - 3), index, error));
  EXPECT_EQ(index.author, "");

  QTemporaryDir dir;
  TZipFile zip;
  // An index holding only the wrong signature must also fail through the full open path, with no
  // items left in the book.
  zip.AddEntry("0", QByteArray("\x00\x01\x31", 3), true);
  ASSERT_TRUE(zip.SaveToFile(dir.filePath("bad.jar")));
  Opened o;
  EXPECT_FALSE(o.Open(dir.filePath("bad.jar")).ok);
  EXPECT_EQ(o.book.ItemCount(), 0);
}

}  // namespace
}  // namespace pelko
