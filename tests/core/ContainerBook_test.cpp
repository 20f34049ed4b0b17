// Saving and loading whole books through the container.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <deque>

#include "base/CodePage.h"
#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/Container.h"
#include "core/Ebook.h"
#include "core/LineBreak.h"
#include "core/NameValueList.h"
#include "core/PageThread.h"
#include "core/TextWriteBack.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// Answers questions and inputs from queues; records messages.
class FakePrompt : public UserPrompt {
 public:
  // Each Input call takes the next entry; a std::nullopt entry, like an empty queue, acts as the
  // user cancelling.
  std::deque<std::optional<QString>> inputs;
  // Each Ask call takes the next answer; once the queue is empty every question is answered no.
  std::deque<bool> answers;
  // Every message shown and question asked is recorded in order, so tests compare the exact
  // wording.
  QStringList messages, asked;
  void Message(const QString& t) override { messages.append(t); }
  bool Ask(const QString& q) override {
    asked.append(q);
    if (answers.empty()) return false;
    const bool a = answers.front();
    answers.pop_front();
    return a;
  }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override {
    if (inputs.empty()) return std::nullopt;
    auto v = inputs.front();
    inputs.pop_front();
    return v;
  }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
  // Answers choices by their label ("" cancels); without a script, with the
  // unattended answer.
  std::deque<QString> choices;
  // questions and offered grow together, one entry per Choose call, so offered[1] lists the
  // answers to the second question.
  QStringList questions;
  QList<QStringList> offered;
  // Returns the index of the scripted label among the offered answers: with kAsPlk, kWriteBack,
  // kDiscard offered, kWriteBack gives 1. The empty label is never offered, so it returns
  // std::nullopt, the cancel; any other label not offered also fails the test.
  std::optional<int> Choose(const QString& question, const QStringList& answers, int unattended) override {
    questions.append(question);
    offered.append(answers);
    if (choices.empty()) return unattended;
    const QString label = choices.front();
    choices.pop_front();
    const qsizetype i = answers.indexOf(label);
    EXPECT_TRUE(label.isEmpty() || i >= 0) << "not offered: " << label.toStdString();
    if (i < 0) return std::nullopt;
    return int(i);
  }
};

// The answers to the question on closing an edited book.
const QString kAsPlk = QStringLiteral("存为plk书籍");
// Choose matches labels exactly, so these must equal the offered texts character for character.
const QString kWriteBack = QStringLiteral("写回原文本文件");
const QString kDiscard = QStringLiteral("不保存");

// An unreadable file yields a marker text rather than empty bytes, so a missing file never equals
// expected content, even empty content.
QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Lines come from a UTF-8 data file split on newlines with empty parts dropped, so the file's own
// blank lines vanish and the only blank one is the inserted one.
QStringList DataLines(const char* name) {
  QStringList lines = QString::fromUtf8(ReadBytes(test::TestData(QStringLiteral("core/data/") + name)))
                          .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // A blank line and a Latin one among the paragraphs.
  lines.insert(1, QString());
  lines.append(QStringLiteral("  Chapter 2, in ASCII."));
  return lines;
}

// Builds a file's bytes: the mark as given, then each line and line end in the code page, the end
// after the last line only when finalLineEnd holds; lines a and b with LF and no final end give
// the mark, a, LF, b.
QByteArray Encoded(const QStringList& lines, int codePage, const QByteArray& mark, const char* lineEnd,
                   bool finalLineEnd) {
  QByteArray out = mark;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    out += EncodeCodePage(lines[i], codePage);
    if (i + 1 < lines.size() || finalLineEnd) out += EncodeCodePage(QString::fromLatin1(lineEnd), codePage);
  }
  return out;
}

// Types text at the start of the book, as edit mode does.
void TypeAtStart(ebook& book, const QString& typed) {
  auto first = book.TextItem(0);
  first->Put(0, typed + first->Get(0));
}

// A solid-colour image encoded as PNG in memory, 40 by 30 unless told otherwise.
QByteArray PngBytes(QColor c, int w = 40, int h = 30) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b;
}

// A two-colour indexed 8x8 image, the kind a GIF writer can take.
QByteArray GifBytes() {
  QImage img(8, 8, QImage::Format_Indexed8);
  img.setColorCount(2);
  img.setColor(0, qRgb(0, 0, 0));
  img.setColor(1, qRgb(255, 255, 255));
  img.fill(1);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  if (!img.save(&buf, "GIF")) {
    // Qt has no GIF writer: a hand-made 1x1 GIF.
    b = QByteArray::fromHex(
        "47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b");
  }
  return b;
}

// A book made the way the reader makes it: a text file paginated by the page
// thread with a deterministic measurer.
struct Fixture {
  // Members are built in declaration order, and io holds references to book, settings and prompt,
  // so it must stay declared after them.
  QTemporaryDir dir;
  test::FakeMeasurer measurer;
  ebook book;
  TNameValueList settings;
  FakePrompt prompt;
  BookIO io{book, settings, prompt};

  // Runs the page thread over the file and waits for it, so the book is fully paginated when this
  // returns; the measurer and widths are set before UseMeasuredLineBreaks and the thread start.
  void Paginate(const QString& path, int linesPerPage = 10) {
    book.measurer = &measurer;
    book.textWidth = book.lineLength = 160;  // 10 CJK or 20 ASCII characters
    book.linesPerPage = linesPerPage;
    UseMeasuredLineBreaks(book);
    TPageThread::Options options;
    options.path = path;
    TPageThread t(book, options);
    t.Start();
    t.Wait();
  }
  // Each paragraph ends in CRLF and the file is UTF-8 without a mark; the name is always
  // novel.txt, so a second call replaces the first file.
  QString TextFile(int paragraphs) {
    QString text;
    for (int i = 0; i < paragraphs; ++i)
      text += QStringLiteral("第%1段：天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。寒来暑往，秋收冬藏。\r\n").arg(i);
    return test::WriteFile(dir, "novel.txt", text.toUtf8());
  }
};

// A comparable summary of one item; the fields of the other kind stay default, so the defaulted ==
// compares whole books item by item through Shape.
struct ItemShape {
  bool picture;
  QStringList lines;
  QVector<qintptr> flags;
  QByteArray encoded;
  QString caption, video;
  QRect box;
  bool operator==(const ItemShape&) const = default;
};

std::vector<ItemShape> Shape(const ebook& b) {
  std::vector<ItemShape> out;
  for (const auto& item : b.Items()) {
    ItemShape s{};
    if (auto t = std::dynamic_pointer_cast<TSegment>(item)) {
      auto l = t->Lock();
      s.lines = l->strings.toStringList();
      s.flags = l->objects;
      // Only whether a line has a flag matters, so flag values are reduced to 0 or 1 before
      // comparing.
      for (auto& f : s.flags) f = f ? 1 : 0;
    } else {
      auto p = std::dynamic_pointer_cast<TMyPic>(item);
      s.picture = true;
      s.encoded = p->encoded;
      s.caption = p->caption;
      s.video = p->videoSource;
      s.box = p->captionBox;
    }
    out.push_back(s);
  }
  return out;
}

TEST(BookSave, EditedTextBookReopensWithIdenticalPagesPicturesAndPosition) {
  Fixture f;
  // Forty paragraphs at ten lines per page and ten CJK characters per line give more than six
  // pages, room for the picture, the position 4 and the bookmark on page 5.
  f.Paginate(f.TextFile(40));
  ASSERT_GT(f.book.pageCount, 6);
  // A picture in the middle of the text, a captioned GIF at the end.
  auto pic = std::make_shared<TMyPic>();
  pic->encoded = PngBytes(Qt::red);
  pic->format = "png";
  pic->picture = QImage::fromData(pic->encoded);
  // Inserted at page 3, the picture becomes item 1: the reloaded book must map page 3 to item 1.
  f.book.InsertPicture(3, pic);
  auto gif = std::make_shared<TMyPic>();
  gif->encoded = GifBytes();
  gif->format = "gif";
  gif->picture = QImage::fromData(gif->encoded);
  gif->caption = "插图 Caption";
  gif->captionBox = QRect(QPoint(80, 40), QPoint(40, 280));
  f.book.PadLastTextItem();
  f.book.AppendItem(gif);
  // pageCount is recomputed after the inserts so it matches TotalPages when saved.
  f.book.pageCount = f.book.TotalPages();
  f.book.currentPage = 4;
  f.book.author = "作者甲";
  f.book.AddBookmark(5, "书签, with comma");
  // SetPassword reads the new password through the prompt's Input, so the queued text becomes the
  // book's password.
  f.prompt.inputs = {QString("密码")};
  ASSERT_TRUE(f.io.SetPassword());
  EXPECT_EQ(f.book.password, "D2F24F1A4894E2C493E11FFA4052E0CA");  // MD5 of the GBK bytes

  const QString plk = f.dir.filePath("novel.plk");
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved) << f.io.lastError.toStdString();

  ebook again;
  TNameValueList settings;
  FakePrompt prompt;
  // Loading asks for the password through Input too; the same text must unlock the book.
  prompt.inputs = {QString("密码")};
  BookIO io(again, settings, prompt);
  ASSERT_TRUE(io.LoadBookContainer(plk));
  EXPECT_TRUE(prompt.messages.isEmpty());
  EXPECT_EQ(Shape(again), Shape(f.book));
  EXPECT_EQ(again.pageCount, f.book.pageCount);
  EXPECT_EQ(again.TotalPages(), f.book.TotalPages());
  EXPECT_EQ(again.PageToItem(3), 1);
  EXPECT_EQ(again.linesPerPage, 10);
  // The reading position comes back as the page setting, not as currentPage.
  EXPECT_EQ(settings.Value("page"), "4");
  EXPECT_EQ(again.author, "作者甲");
  EXPECT_EQ(again.title, f.book.title);
  EXPECT_EQ(again.password, f.book.password);
  ASSERT_EQ(again.bookmarkCount, 1);
  EXPECT_EQ(again.bookmarks[0].label, "书签, with comma");
  EXPECT_TRUE(again.stored);
  EXPECT_TRUE(again.complete);
  // The picture is decoded on load, not only kept as encoded bytes.
  EXPECT_FALSE(again.PictureItem(1)->picture.isNull());
}

TEST(BookSave, WrongPasswordDoesNotOpen) {
  Fixture f;
  f.Paginate(f.TextFile(3));
  f.book.password = PasswordDigest("abc");
  EXPECT_EQ(f.book.password, "90DAD17FCFF9DC007EECF3757E79146E");
  const QString plk = f.dir.filePath("locked.plk");
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  ebook b;
  TNameValueList s;
  FakePrompt p;
  p.inputs = {QString("abd")};
  BookIO io(b, s, p);
  // A wrong password fails the load with exactly one message and leaves the book without items.
  EXPECT_FALSE(io.LoadBookContainer(plk));
  EXPECT_EQ(p.messages, QStringList{"密码错误！"});
  EXPECT_EQ(b.ItemCount(), 0);
  p.inputs = {std::nullopt};  // cancel
  EXPECT_FALSE(io.LoadBookContainer(plk));
}

TEST(BookSave, FlagBitsAndEmptyTextItems) {
  ebook b;
  auto seg = std::make_shared<TSegment>();
  for (int i = 0; i < 33; ++i) seg->AddObject(QString::number(i), i % 3 == 0);
  b.AppendItem(seg);
  b.AppendItem(std::make_shared<TSegment>());  // empty
  const ItemStream s = BuildItemStream(b);
  // bookie lists each item's line count followed by a space; the empty item is stored as one line.
  EXPECT_EQ(s.bookie, "33 1 ");
  // Stream layout: a little-endian 32-bit text size, the text starting with the UTF-8 mark, then a
  // 32-bit flag byte count and the flag bits, so the flags begin at 4 + textBytes + 4.
  const qint32 textBytes = qFromLittleEndian<qint32>(s.bytes.constData());
  EXPECT_EQ(s.bytes.mid(4, 3), QByteArray("\xEF\xBB\xBF"));
  EXPECT_EQ(qFromLittleEndian<qint32>(s.bytes.constData() + 4 + textBytes), 8);  // ceil(33/32)*4
  // Bits 0, 3, 6 ... least significant first.
  EXPECT_EQ(quint8(s.bytes[8 + textBytes]), 0b01001001);

  ebook r;
  // With 10 lines per page, 33 lines take 4 pages and the empty item one more, giving 5.
  ASSERT_TRUE(ReadItemStream(r, s.bytes, s.bookie, 10));
  ASSERT_EQ(r.ItemCount(), 2);
  ASSERT_TRUE(r.TextItem(1));
  EXPECT_EQ(r.TextItem(1)->Count(), 1);
  EXPECT_EQ(r.TextItem(0)->Strings(), seg->Strings());
  EXPECT_EQ(r.pageCount, 4 + 1);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(r.TextItem(0)->GetObject(i) != 0, i % 3 == 0);
}

// Each damaged stream must be refused and leave the reading book with no items, so a read that
// fails half-way keeps nothing of what it read.
TEST(BookSave, DamagedItemStreamsAreRefused) {
  ebook b;
  auto seg = std::make_shared<TSegment>();
  seg->AddObject("line", 1);
  b.AppendItem(seg);
  auto pic = std::make_shared<TMyPic>();
  pic->encoded = PngBytes(Qt::blue);
  pic->format = "png";
  b.AppendItem(pic);
  const ItemStream good = BuildItemStream(b);
  struct Case {
    const char* what;
    QByteArray bytes;
    QString bookie;
  } cases[] = {
      {"truncated", good.bytes.left(good.bytes.size() - 10), good.bookie},
      {"two billion lines", good.bytes, "2000000000 0 "},
      {"more items than data", good.bytes, good.bookie + "1 1 1 "},
      {"negative text size", QByteArray("\xff\xff\xff\xff", 4), "1 "},
      {"caption length huge", QByteArray("\xff\xff\xff\x7f", 4), "-1 "},
      {"jpeg record past end", QByteArray("\x10\x00\x00\x10", 4), "0 "},
      {"token not a number", good.bytes, "1 x "},
      {"token -7", good.bytes, "-7 "},
  };
  // The cases cover a cut stream, line or item counts the bytes cannot hold, sizes that are
  // negative or run past the end, and bookie tokens that are not numbers or are negative.
  for (const Case& c : cases) {
    ebook r;
    EXPECT_FALSE(ReadItemStream(r, c.bytes, c.bookie, 10)) << c.what;
    EXPECT_EQ(r.ItemCount(), 0) << c.what;
  }
}

TEST(BookSave, ContainerWithoutBookOrWithNewerVersionDoesNotOpen) {
  QTemporaryDir dir;
  const QString noBook = dir.filePath("nobook.plk");
  // A container holding only an ini entry, only a book entry, or a version field rewritten to 3
  // must not load, nor must a missing file.
  WriteContainer(noBook, {ContainerSource::Bytes("ini", "BookName=x\r\nline_per_page=10\r\n", true)});
  const QString noIni = dir.filePath("noini.plk");
  WriteContainer(noIni, {ContainerSource::Bytes("book", "", true)});
  const QString v3 = dir.filePath("v3.plk");
  WriteContainer(v3, {ContainerSource::Bytes("ini", "line_per_page=10", true), ContainerSource::Bytes("book", "", true)});
  QFile f(v3);
  f.open(QIODevice::ReadWrite);
  // Bytes 8 to 11 hold the container's little-endian version; 3 is newer than the reader accepts.
  f.seek(8);
  f.write(QByteArray("\x03\0\0\0", 4));
  f.close();
  for (const QString& path : {noBook, noIni, v3, dir.filePath("missing.plk")}) {
    ebook b;
    TNameValueList s;
    FakePrompt p;
    BookIO io(b, s, p);
    EXPECT_FALSE(io.LoadBookContainer(path)) << path.toStdString();
  }
}

TEST(BookSave, BookIniSetsOnlyPerBookKeys) {
  QTemporaryDir dir;
  ebook src;
  auto seg = std::make_shared<TSegment>();
  seg->AddObject("x", 1);
  src.AppendItem(seg);
  const ItemStream items = BuildItemStream(src);
  // The ini starts with a UTF-8 mark and mixes per-book keys with global ones; bookie comes from a
  // real stream so the book entry itself reads.
  const QByteArray ini = "\xEF\xBB\xBF" "BookName=T\r\nbookie=" + items.bookie.toUtf8() +
                         "\r\nline_per_page=5\r\nbookdir=/tmp/evil\r\nBBS_password=x\r\nFontSize=20\r\n"
                         "FlipSound=1\r\nmyLastReadX=1\r\nBookmark=/etc/passwd\r\nBookmark2=3,b\r\n";
  const QString path = dir.filePath("b.plk");
  WriteContainer(path, {ContainerSource::Bytes("book", items.bytes, true), ContainerSource::Bytes("ini", ini, true)});
  ebook b;
  TNameValueList s;
  s.SetValue("bookdir", "/home/me/books");
  FakePrompt p;
  BookIO io(b, s, p);
  ASSERT_TRUE(io.LoadBookContainer(path));
  // Global keys in the file are ignored: the user's own bookdir stays, the other global keys and
  // the unnumbered Bookmark are dropped, while Bookmark2 and FontSize are taken.
  EXPECT_EQ(s.Value("bookdir"), "/home/me/books");
  EXPECT_FALSE(s.Contains("BBS_password"));
  EXPECT_FALSE(s.Contains("FlipSound"));
  EXPECT_FALSE(s.Contains("myLastReadX"));
  EXPECT_FALSE(s.Contains("Bookmark"));
  EXPECT_EQ(s.Value("Bookmark2"), "3,b");
  EXPECT_EQ(s.Value("FontSize"), "20");
  EXPECT_EQ(b.title, "T");
  // And global keys never go into a saved book.
  const QString out = dir.filePath("out.plk");
  ASSERT_EQ(io.SaveBookContainer(out, true), BookIO::SaveResult::Saved);
  const QByteArray saved = ReadEntry(out, "ini").value_or("");
  EXPECT_FALSE(saved.contains("bookdir"));
  EXPECT_TRUE(saved.contains("FontSize=20"));
}

// The extension is kept only when it is short and plain, lowercased as song.OGG gives .ogg; no
// dot, path parts after the dot, an over-long extension or a space all fall back to .mp3.
TEST(BookSave, MusicTemporaryNameTakesOnlyASafeExtension) {
  EXPECT_EQ(SafeMusicExtension("song.OGG"), ".ogg");
  EXPECT_EQ(SafeMusicExtension("C:\\music\\song.mp3"), ".mp3");
  EXPECT_EQ(SafeMusicExtension("noext"), ".mp3");
  EXPECT_EQ(SafeMusicExtension("x./../../etc/cron.d/job"), ".mp3");
  EXPECT_EQ(SafeMusicExtension("a.mp3/../../x.sh;rm"), ".mp3");
  EXPECT_EQ(SafeMusicExtension("a.verylongext"), ".mp3");
  EXPECT_EQ(SafeMusicExtension("a.m p3"), ".mp3");
}

TEST(BookSave, MusicTravelsWithTheBook) {
  Fixture f;
  f.Paginate(f.TextFile(2));
  // The MusicFile setting points outside the folder, yet the loaded book gets a copy of the saved
  // bytes under a name without any parent-folder step.
  f.book.musicFile = test::WriteFile(f.dir, "bg.ogg", QByteArray("OggS-music-bytes"));
  f.settings.SetValue("MusicFile", "../../evil/bg.ogg");
  const QString plk = f.dir.filePath("m.plk");
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  ebook b;
  TNameValueList s;
  FakePrompt p;
  BookIO io(b, s, p);
  ASSERT_TRUE(io.LoadBookContainer(plk));
  ASSERT_FALSE(b.musicFile.isEmpty());
  EXPECT_TRUE(b.musicFile.endsWith(".ogg"));
  EXPECT_FALSE(b.musicFile.contains(".."));
  QFile m(b.musicFile);
  ASSERT_TRUE(m.open(QIODevice::ReadOnly));
  EXPECT_EQ(m.readAll(), QByteArray("OggS-music-bytes"));
  const QString tmp = b.musicFile;
  EXPECT_TRUE(io.CloseBook(true));
  EXPECT_FALSE(QFile::exists(tmp));
}

TEST(BookSave, StoredVideosSurviveTheirFileMovingAway) {
  Fixture f;
  f.Paginate(f.TextFile(2));
  // The video file becomes a picture item whose video is stored in the container under a slot
  // name.
  const QString video = test::WriteFile(f.dir, "clip.mp4", QByteArray("video-bytes").repeated(100));
  ASSERT_TRUE(f.book.InsertPictureFile(0, video));
  f.book.pageCount = f.book.TotalPages();
  auto item = f.book.PictureItem(0);
  item->width = 320;
  item->loop = true;
  const QString plk = f.dir.filePath("v.plk");
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  // Saving moves the video into slot $vw0 and counts one slot.
  EXPECT_EQ(item->videoSource, "$vw0");
  EXPECT_EQ(f.book.videoSlots, 1u);
  QFile::remove(video);
  // Saved again over the same file, the slot is copied from the old container.
  ebook b;
  TNameValueList s;
  FakePrompt p;
  BookIO io(b, s, p);
  ASSERT_TRUE(io.LoadBookContainer(plk));
  EXPECT_EQ(b.PictureItem(0)->videoSource, "$vw0");
  EXPECT_EQ(b.PictureItem(0)->width, 320);
  EXPECT_TRUE(b.PictureItem(0)->loop);
  ASSERT_EQ(io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  // The slot's bytes equal the original video, taken from the old container since the file is
  // gone.
  EXPECT_EQ(ReadEntry(plk, "$vw0").value_or(""), QByteArray("video-bytes").repeated(100));
  // No temporary file named with $$$ is left after writing over the same path.
  EXPECT_EQ(QDir(f.dir.path()).entryList({"*$$$*"}).size(), 0);
  // Deleting the item releases its slot.
  io.modified = true;
  b.DeleteItem(0, true);
  EXPECT_EQ(b.videoSlots, 0u);
}

// A book imported with contents of its own (EPUB, DOCX) keeps that shape:
// its entries are start pages, which together may pass the page count.
TEST(BookSave, ImportedContentsStayStartPages) {
  Fixture f;
  f.book.linesPerPage = 2;
  for (const char* line : {"Contents", "一", "二", "三"}) f.book.AppendParagraph(QString::fromUtf8(line));
  f.book.contentsPages = 2;
  for (int i = 0; i < 6; ++i) f.book.AppendParagraph(QStringLiteral("正文%1").arg(i));
  f.book.contents = {{"一", 2}, {"二", 3}, {"三", 4}};
  f.book.hasContents = true;
  f.book.isEpub = true;
  f.book.pageCount = f.book.TotalPages();
  ASSERT_EQ(f.book.pageCount, 5);
  const QString plk = f.dir.filePath("imported.plk");
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved) << f.io.lastError.toStdString();

  ebook again;
  TNameValueList settings;
  FakePrompt prompt;
  BookIO io(again, settings, prompt);
  ASSERT_TRUE(io.LoadBookContainer(plk));
  EXPECT_TRUE(again.isEpub);
  EXPECT_EQ(again.contents, f.book.contents);
  EXPECT_EQ(again.contentsPages, 2);

  // A generated contents is not marked, and loading it clears the shape.
  again.isEpub = false;
  // Saved without the EPUB mark, the book loads with isEpub false even into a book where it was
  // true, so the flag comes from the file.
  ASSERT_EQ(io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  ebook third;
  third.isEpub = true;
  BookIO io3(third, settings, prompt);
  ASSERT_TRUE(io3.LoadBookContainer(plk));
  EXPECT_FALSE(third.isEpub);
}

TEST(BookSave, WebBookStateRoundTrips) {
  ebook b;
  b.contentsPages = 2;
  b.webChapterCount = 3;
  // Entries are title<|>address with a start page; page 0 marks a chapter not yet fetched.
  b.contents = {{"第一章<|>http://x/1", 2}, {"第二章<|>http://x/2", 0}, {"第三章<|>http://x/3", 5}};
  b.chapterAddresses = {"http://x/1", "http://x/2"};
  b.fetchedChapters = {"z"};
  // BuildNetEntry rebuilds fetchedChapters from contents: the page-2 entry is in it, the page-0
  // entry is not.
  const QByteArray net = BuildNetEntry(b);
  EXPECT_TRUE(b.fetchedChapters.contains("第一章<|>http://x/1"));
  EXPECT_FALSE(b.fetchedChapters.contains("第二章<|>http://x/2"));
  // The net entry is read after the book entry, and is checked against it:
  // the reading book already holds its pages (two contents pages of text).
  ebook r;
  // Four lines per page and eight contents lines give the 2 contents pages the net entry expects;
  // a pageCount of 9 leaves room for start page 5.
  r.linesPerPage = 4;
  r.pageCount = 9;
  auto seg = std::make_shared<TSegment>();
  {
    auto locked = seg->Lock();
    locked->strings = LineStore(QStringList(8, QString("目录")));
    locked->objects.resize(8);
  }
  r.PutItems({seg});
  ASSERT_TRUE(ReadNetEntry(r, net));
  EXPECT_EQ(r.contents, b.contents);
  EXPECT_EQ(r.chapterAddresses, b.chapterAddresses);
  EXPECT_EQ(r.fetchedChapters, b.fetchedChapters);
  EXPECT_EQ(r.webChapterCount, 3);
  // A net entry cut by three bytes, or one whose count is far beyond its data, is refused.
  EXPECT_FALSE(ReadNetEntry(r, net.left(net.size() - 3)));
  EXPECT_FALSE(ReadNetEntry(r, QByteArray("\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\x7f", 16)));
}

TEST(BookSave, InconsistentWebBookIsNotSavedAndOffersADownload) {
  Fixture f;
  f.Paginate(f.TextFile(2));
  f.book.hasContents = true;
  f.book.sourceUrl = "http://example.com/index.html";
  // Five web chapters against a single contents entry make the book inconsistent: saving fails,
  // asks whether to download again, and on yes passes sourceUrl to the redownload hook.
  f.book.webChapterCount = 5;
  f.book.contents = {{"a", 1}};
  QString asked;
  f.io.hooks.redownload = [&](const QString& url, const QString&) { asked = url; };
  f.prompt.answers = {true};
  const QString plk = f.dir.filePath("web.plk");
  EXPECT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Failed);
  EXPECT_EQ(f.prompt.asked, QStringList{"数据出错，你要重新下载吗？"});
  EXPECT_EQ(asked, f.book.sourceUrl);
  EXPECT_FALSE(QFile::exists(plk));
}

TEST(BookSave, OutOfMemoryKeepsTheBookAndTheOldFile) {
  Fixture f;
  f.Paginate(f.TextFile(5));
  const QString plk = f.dir.filePath("oom.plk");
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  QFile old(plk);
  old.open(QIODevice::ReadOnly);
  const QByteArray before = old.readAll();
  old.close();
  const int items = f.book.ItemCount();
  f.book.author = "changed";
  // A bad_alloc thrown just before writing must come back as Failed, with the book's items and the
  // old file's bytes unchanged.
  f.io.beforeWrite = [] { throw std::bad_alloc(); };
  EXPECT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Failed);
  EXPECT_EQ(f.book.ItemCount(), items);
  old.open(QIODevice::ReadOnly);
  EXPECT_EQ(old.readAll(), before);
}

TEST(BookClose, FailedSaveAndNoKeepsTheBookOpen) {
  Fixture f;
  f.Paginate(f.TextFile(5));
  // A path in a folder that does not exist makes the save on close fail; the answer to the
  // following question decides whether the book closes anyway.
  f.book.path = f.dir.filePath("missing-folder/book.plk");
  f.prompt.answers = {false};
  EXPECT_FALSE(f.io.CloseBook());
  EXPECT_GT(f.book.ItemCount(), 0);
  EXPECT_EQ(f.prompt.asked.size(), 1);
  f.prompt.answers = {true};
  // Answered yes, the book closes without saving: items cleared and path emptied.
  EXPECT_TRUE(f.io.CloseBook());
  EXPECT_EQ(f.book.ItemCount(), 0);
  EXPECT_TRUE(f.book.path.isEmpty());
}

TEST(BookClose, NewBookAsksForAName) {
  Fixture f;
  // A new book gets the placeholder path 未命名, so closing it asks for a name.
  f.io.NewBook();
  EXPECT_EQ(f.book.path, "未命名");
  f.book.bookFolder = f.dir.path();
  auto seg = std::make_shared<TSegment>();
  seg->AddObject("内容", 1);
  f.book.AppendItem(seg);
  f.book.pageCount = 1;
  f.prompt.inputs = {std::nullopt};
  EXPECT_FALSE(f.io.CloseBook());  // cancel keeps it open
  EXPECT_EQ(f.book.ItemCount(), 1);
  // The entered name is trimmed and saved as a .plk in bookFolder.
  f.prompt.inputs = {QString("  新书  ")};
  EXPECT_TRUE(f.io.CloseBook());
  EXPECT_TRUE(CheckContainer(f.dir.filePath("新书.plk")));
}

// Closing asks before an edited book is saved anywhere; an unchanged one is
// closed without a question, and cancelling keeps it open.
TEST(BookClose, EditedBookAsksDiscardAndCancelLeaveTheSourceAlone) {
  Fixture f;
  const QString txt = f.TextFile(3);
  const QByteArray original = ReadBytes(txt);
  f.Paginate(txt);
  EXPECT_EQ(f.io.SaveOnClose(), BookIO::SaveResult::NothingToSave);
  EXPECT_TRUE(f.prompt.questions.isEmpty());

  TypeAtStart(f.book, "改");
  f.io.modified = true;
  // The empty label cancels the choice, so CloseBook fails and the book stays open and modified.
  f.prompt.choices = {QString()};
  EXPECT_FALSE(f.io.CloseBook());
  EXPECT_GT(f.book.ItemCount(), 0);
  EXPECT_TRUE(f.io.modified);
  ASSERT_EQ(f.prompt.questions.size(), 1);
  EXPECT_EQ(f.prompt.questions[0], QStringLiteral("《novel》已修改，关闭前要保存吗？"));
  EXPECT_EQ(f.prompt.offered[0], (QStringList{kAsPlk, kWriteBack, kDiscard}));

  f.prompt.choices = {kDiscard};
  EXPECT_TRUE(f.io.CloseBook());
  EXPECT_EQ(f.book.ItemCount(), 0);
  EXPECT_EQ(ReadBytes(txt), original);
  // Discarding writes nothing: no .bak and no .plk beside the text.
  EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"novel.txt"});
}

// Written back, an edited book keeps its file's encoding, byte-order mark,
// line ends and final line end: every line but the edited one comes back
// byte for byte, and the original stays beside it.
TEST(BookClose, WriteBackKeepsEncodingMarkAndLineEnds) {
  // The system code page is GBK for this test and is reset to 0 at its end, so later tests see the
  // default.
  SetSystemCodePage(kCodePageGbk);
  const QStringList zh = DataLines("hongloumeng.txt"), tw = DataLines("hongloumeng-trad.txt");
  struct Case {
    const char* name;
    QStringList lines;
    int codePage;
    QByteArray mark;
    const char* lineEnd;
    bool finalLineEnd;
  } cases[] = {
      {"gbk-crlf", zh, kCodePageGbk, "", "\r\n", true},
      {"big5-lf-no-final", tw, kCodePageBig5, "", "\n", false},
      {"utf16le-crlf", zh, kCodePageUtf16Le, "\xFF\xFE", "\r\n", true},
      {"utf16be-lf", tw, kCodePageUtf16Be, "\xFE\xFF", "\n", false},
      {"utf8-bom-crlf", zh, kCodePageUtf8, "\xEF\xBB\xBF", "\r\n", true},
      {"utf8-lf", zh, kCodePageUtf8, "", "\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Each case writes the file in its own encoding, mark and line ends, then expects the same
    // bytes with 改 before the first line.
    const QByteArray original = Encoded(c.lines, c.codePage, c.mark, c.lineEnd, c.finalLineEnd);
    const QString txt = test::WriteFile(f.dir, "book.txt", original);
    f.Paginate(txt);
    // textSource.known and codePage show the loader recognised the file's encoding.
    ASSERT_TRUE(f.book.textSource.known);
    EXPECT_EQ(f.book.codePage, c.codePage);
    TypeAtStart(f.book, "改");
    f.io.modified = true;
    f.prompt.choices = {kWriteBack};
    ASSERT_TRUE(f.io.CloseBook());
    QStringList edited = c.lines;
    edited[0].prepend(QStringLiteral("改"));
    EXPECT_EQ(ReadBytes(txt), Encoded(edited, c.codePage, c.mark, c.lineEnd, c.finalLineEnd));
    EXPECT_EQ(ReadBytes(txt + ".bak"), original);
    EXPECT_TRUE(f.prompt.messages.isEmpty()) << f.prompt.messages.join("; ").toStdString();
  }
  SetSystemCodePage(0);
}

// A character the file's encoding cannot hold is refused with its name;
// nothing is written and the question comes back without write-back.
TEST(BookClose, WriteBackRefusesWhatTheEncodingCannotHold) {
  SetSystemCodePage(kCodePageGbk);
  const QStringList zh = DataLines("hongloumeng.txt"), tw = DataLines("hongloumeng-trad.txt");
  const QByteArray gbk = Encoded(zh, kCodePageGbk, "", "\r\n", true);
  struct Case {
    const char* name;
    QByteArray original;
    QString typed;
    QString message;
  } cases[] = {
      {"emoji-in-gbk", gbk, "😀", "无法写回：原文件的编码GBK不能保存字符😀 (U+1F600)。"},
      {"hangul-in-gbk", gbk, "한", "无法写回：原文件的编码GBK不能保存字符한 (U+D55C)。"},
      {"simplified-in-big5", Encoded(tw, kCodePageBig5, "", "\n", true), "简",
       "无法写回：原文件的编码Big5不能保存字符简 (U+7B80)。"},
      // Bytes that never were text would be lost.
      {"undecodable-bytes", gbk + "\xFF\xFF\r\n", "", "无法写回：原文件中有无法识别的字节，写回会丢失它们。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    const QString txt = test::WriteFile(f.dir, "book.txt", c.original);
    f.Paginate(txt);
    TypeAtStart(f.book, c.typed);
    f.io.modified = true;
    // Write-back is refused with a message, the question comes again without it, and the second
    // choice discards, so CloseBook still succeeds.
    f.prompt.choices = {kWriteBack, kDiscard};
    ASSERT_TRUE(f.io.CloseBook());
    EXPECT_EQ(f.prompt.messages, QStringList{c.message});
    ASSERT_EQ(f.prompt.offered.size(), 2);
    EXPECT_EQ(f.prompt.offered[1], (QStringList{kAsPlk, kDiscard}));
    EXPECT_EQ(ReadBytes(txt), c.original);
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files), QStringList{"book.txt"});
  }
  // A GB18030 file that holds characters beyond GBK takes more of them.
  Fixture f;
  // A Tibetan line that GBK lacks makes the file GB18030, encoded with the same code page and
  // marked beyond GBK, so a Hangul character can be written back too.
  const QByteArray gb18030 = Encoded(QStringList(zh) << "藏文ཀུན་", kCodePageGbk, "", "\n", true);
  const QString txt = test::WriteFile(f.dir, "book.txt", gb18030);
  f.Paginate(txt);
  EXPECT_TRUE(f.book.textSource.beyondGbk);
  TypeAtStart(f.book, "한");
  f.io.modified = true;
  f.prompt.choices = {kWriteBack};
  ASSERT_TRUE(f.io.CloseBook());
  EXPECT_TRUE(f.prompt.messages.isEmpty());
  // Decoded with the same code page, the file now starts with the typed 한 before the first line's
  // 第.
  EXPECT_EQ(DecodeCodePage(ReadBytes(txt), kCodePageGbk).left(2), "한第");
  SetSystemCodePage(0);
}

// Every write-back first copies the file aside: the original goes to
// NAME.bak once and for all, later versions to NAME.1.bak, NAME.2.bak, …
TEST(BookClose, TheFirstBackupOfTheOriginalIsNeverReplaced) {
  Fixture f;
  const QString txt = f.TextFile(3);
  QByteArrayList versions{ReadBytes(txt)};
  // Each round reopens the current file, types one character at the start and writes back, so the
  // final text reads 三二一第0段.
  for (const char* typed : {"一", "二", "三"}) {
    f.Paginate(txt);
    TypeAtStart(f.book, QString::fromUtf8(typed));
    f.io.modified = true;
    f.prompt.choices = {kWriteBack};
    ASSERT_TRUE(f.io.CloseBook());
    versions.append(ReadBytes(txt));
  }
  EXPECT_TRUE(QString::fromUtf8(versions.last()).contains("三二一第0段"));
  EXPECT_EQ(ReadBytes(txt + ".bak"), versions[0]);
  // Each later write-back copies the version it replaces: after the first edit to .1.bak, after
  // the second to .2.bak.
  EXPECT_EQ(ReadBytes(txt + ".1.bak"), versions[1]);
  EXPECT_EQ(ReadBytes(txt + ".2.bak"), versions[2]);
  // Numbers go on after the highest present; other names are no backups.
  test::WriteFile(f.dir, "novel.txt.7.bak", "x");
  test::WriteFile(f.dir, "novel.txt.x9.bak", "x");
  // The highest numbered backup is 7, so the next is 8; novel.txt.x9.bak has no plain number and
  // is ignored; a file without backups gets NAME.bak.
  EXPECT_EQ(NextBackupPath(txt), txt + ".8.bak");
  EXPECT_EQ(NextBackupPath(f.dir.filePath("other.txt")), f.dir.filePath("other.txt.bak"));
}

// Write-back is offered only for a ".txt" read whole and line for line as
// it is on disk; otherwise the book can go to a ".plk" or nowhere.
TEST(BookClose, WriteBackIsOfferedOnlyForATextReadWholeAsItIs) {
  struct Case {
    const char* name;
    const char* file;
    QByteArray bytes;
    bool complete;
    bool offered;
  } cases[] = {
      {"txt", "a.txt", "第一行\n第二行\n", true, true},
      {"other-extension", "a.md", "第一行\n第二行\n", true, false},
      {"still-reading", "a.txt", "第一行\n第二行\n", false, false},
      {"lone-cr", "a.txt", "第一行\r第二行\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.Paginate(test::WriteFile(f.dir, c.file, c.bytes));
    // complete is set after pagination, so a book still being read is simulated on a fully read
    // file.
    f.book.complete = c.complete;
    f.io.modified = true;
    f.prompt.choices = {kDiscard};
    ASSERT_TRUE(f.io.CloseBook());
    ASSERT_EQ(f.prompt.offered.size(), 1);
    EXPECT_EQ(f.prompt.offered[0].contains(kWriteBack), c.offered);
  }
}

// An edited book from any other source goes to a ".plk" beside it, never
// into the source; with nobody to ask that is what happens.
TEST(BookClose, EditedSourceGoesToAPlkBesideItWhenChosenOrUnattended) {
  Fixture f;
  f.Paginate(f.TextFile(3));
  // The book's path now names a .umd, so closing offers only .plk and discard.
  f.book.path = test::WriteFile(f.dir, "story.umd", "umd");
  f.io.modified = true;
  f.prompt.choices = {kAsPlk};
  EXPECT_EQ(f.io.SaveOnClose(), BookIO::SaveResult::Saved);
  EXPECT_EQ(f.prompt.offered, QList<QStringList>{(QStringList{kAsPlk, kDiscard})});
  // The .plk takes the source's base name in the same folder, and the .umd bytes stay as written.
  EXPECT_TRUE(CheckContainer(f.dir.filePath("story.plk")));
  EXPECT_EQ(ReadBytes(f.book.path), "umd");

  ebook book;
  TNameValueList settings;
  // With SilentPrompt nobody answers: the edited book goes to novel.plk, the text file stays byte
  // for byte and no .bak appears.
  SilentPrompt silent;
  BookIO io(book, settings, silent);
  // TextFile rewrites novel.txt, so this book reads two paragraphs, not three.
  const QString txt = f.TextFile(2);
  const QByteArray original = ReadBytes(txt);
  test::FakeMeasurer measurer;
  book.measurer = &measurer;
  book.textWidth = book.lineLength = 160;
  book.linesPerPage = 10;
  UseMeasuredLineBreaks(book);
  TPageThread::Options options;
  options.path = txt;
  TPageThread t(book, options);
  t.Start();
  t.Wait();
  TypeAtStart(book, "改");
  io.modified = true;
  ASSERT_TRUE(io.CloseBook());
  EXPECT_EQ(ReadBytes(txt), original);
  EXPECT_TRUE(CheckContainer(f.dir.filePath("novel.plk")));
  EXPECT_FALSE(QFileInfo::exists(txt + ".bak"));
}

TEST(BookSave, NumberedBackups) {
  // Only a non-empty number in parentheses before the extension marks a numbered backup.
  EXPECT_TRUE(IsNumberedBackupName("/b/书(2).plk"));
  EXPECT_FALSE(IsNumberedBackupName("/b/书().plk"));
  EXPECT_FALSE(IsNumberedBackupName("/b/书.plk"));
  EXPECT_EQ(NumberedPath("/b/a.plk", 3), "/b/a(3).plk");

  Fixture f;
  f.Paginate(f.TextFile(3));
  const QString plk = f.dir.filePath("web.plk");
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  f.book.path = plk;
  test::WriteFile(f.dir, "web(1).plk", "older");
  // An updated web book with web(1).plk taken also writes web(2).plk and records 2 as SerialId.
  f.io.updatedWebBook = true;
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  EXPECT_TRUE(CheckContainer(f.dir.filePath("web(2).plk")));
  EXPECT_EQ(f.settings.Value("SerialId"), "2");
}

TEST(BookSave, ExecutableEbookOpensFromTheProgram) {
  Fixture f;
  f.Paginate(f.TextFile(4));
  const QString exe = f.dir.filePath("mybook");
  // The running test program serves as the executable image the book is written behind.
  f.io.executable = RunningExecutablePath();
  ASSERT_EQ(f.io.SaveBookContainer(exe, false), BookIO::SaveResult::Saved);
  EXPECT_EQ(f.prompt.messages, QStringList{"exe电子书导出完毕！"});
  ebook b;
  TNameValueList s;
  FakePrompt p;
  BookIO io(b, s, p);
  io.executable = exe;  // as if the e-book itself were running
  // An empty path loads the book from the executable named in io.executable, and the settings come
  // from it too.
  ASSERT_TRUE(io.LoadBookContainer(QString()));
  EXPECT_TRUE(io.settingsFromExecutable);
  EXPECT_EQ(Shape(b), Shape(f.book));
}

TEST(BookInfo, CategoryAndLanguage) {
  Fixture f;
  // The hooks count relayouts and record the paper bytes; paper starts as x so a reset to empty
  // shows.
  int relayouts = 0;
  QByteArray paper = "x";
  f.io.hooks.relayout = [&] { ++relayouts; };
  f.io.hooks.setPaper = [&](const QByteArray& b) { paper = b; };
  BookInfoFields e = f.io.InfoFields();
  // The Tibetan category turns on single pages and margin 115 and sets the language code bo though
  // English was typed; InfoFields then shows the language's own name.
  e.category = "藏文经书";
  e.language = "English";
  EXPECT_TRUE(f.io.ApplyBookInfo(e));
  EXPECT_TRUE(f.book.singlePage);
  EXPECT_EQ(f.book.margin, 115);
  EXPECT_EQ(f.book.language, "bo");
  e = f.io.InfoFields();
  EXPECT_EQ(e.language, "བོད་ཡིག");
  // Another category turns single pages off, keeps an unknown language as typed, and clears the
  // paper.
  e.category = "江湖武侠";
  e.language = "Klingon";
  EXPECT_TRUE(f.io.ApplyBookInfo(e));
  EXPECT_FALSE(f.book.singlePage);
  EXPECT_EQ(f.book.language, "Klingon");
  EXPECT_TRUE(paper.isEmpty());
  // This language name sets script to 3; each of the three applies relays out the book once.
  e.language = "ᠮᠣᠨᠭᠭᠣᠯ ᠬᠡᠯᠡ";
  EXPECT_TRUE(f.io.ApplyBookInfo(e));
  EXPECT_EQ(f.book.script, 3);
  EXPECT_EQ(relayouts, 3);
}

}  // namespace
}  // namespace pelko
