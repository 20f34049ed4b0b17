// Saving and loading whole books through the container.
#include <QBuffer>
#include <QFile>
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
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// Answers questions and inputs from queues; records messages.
class FakePrompt : public UserPrompt {
 public:
  std::deque<std::optional<QString>> inputs;
  std::deque<bool> answers;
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
};

QByteArray PngBytes(QColor c, int w = 40, int h = 30) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  QByteArray b;
  QBuffer buf(&b);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return b;
}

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
  QTemporaryDir dir;
  test::FakeMeasurer measurer;
  ebook book;
  TNameValueList settings;
  FakePrompt prompt;
  BookIO io{book, settings, prompt};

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
  QString TextFile(int paragraphs) {
    QString text;
    for (int i = 0; i < paragraphs; ++i)
      text += QStringLiteral("第%1段：天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。寒来暑往，秋收冬藏。\r\n").arg(i);
    return test::WriteFile(dir, "novel.txt", text.toUtf8());
  }
};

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
  f.Paginate(f.TextFile(40));
  ASSERT_GT(f.book.pageCount, 6);
  // A picture in the middle of the text, a captioned GIF at the end.
  auto pic = std::make_shared<TMyPic>();
  pic->encoded = PngBytes(Qt::red);
  pic->format = "png";
  pic->picture = QImage::fromData(pic->encoded);
  f.book.InsertPicture(3, pic);
  auto gif = std::make_shared<TMyPic>();
  gif->encoded = GifBytes();
  gif->format = "gif";
  gif->picture = QImage::fromData(gif->encoded);
  gif->caption = "插图 Caption";
  gif->captionBox = QRect(QPoint(80, 40), QPoint(40, 280));
  f.book.PadLastTextItem();
  f.book.AppendItem(gif);
  f.book.pageCount = f.book.TotalPages();
  f.book.currentPage = 4;
  f.book.author = "作者甲";
  f.book.AddBookmark(5, "书签, with comma");
  f.prompt.inputs = {QString("密码")};
  ASSERT_TRUE(f.io.SetPassword());
  EXPECT_EQ(f.book.password, "D2293E30F0C964C5F6242486AA8A483C");  // MD5 of the GBK bytes

  const QString plk = f.dir.filePath("novel.plk");
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved) << f.io.lastError.toStdString();

  ebook again;
  TNameValueList settings;
  FakePrompt prompt;
  prompt.inputs = {QString("密码")};
  BookIO io(again, settings, prompt);
  ASSERT_TRUE(io.LoadBookContainer(plk));
  EXPECT_TRUE(prompt.messages.isEmpty());
  EXPECT_EQ(Shape(again), Shape(f.book));
  EXPECT_EQ(again.pageCount, f.book.pageCount);
  EXPECT_EQ(again.TotalPages(), f.book.TotalPages());
  EXPECT_EQ(again.PageToItem(3), 1);
  EXPECT_EQ(again.linesPerPage, 10);
  EXPECT_EQ(settings.Value("page"), "4");
  EXPECT_EQ(again.author, "作者甲");
  EXPECT_EQ(again.title, f.book.title);
  EXPECT_EQ(again.password, f.book.password);
  ASSERT_EQ(again.bookmarkCount, 1);
  EXPECT_EQ(again.bookmarks[0].label, "书签, with comma");
  EXPECT_TRUE(again.stored);
  EXPECT_TRUE(again.complete);
  EXPECT_FALSE(again.PictureItem(1)->picture.isNull());
}

TEST(BookSave, WrongPasswordDoesNotOpen) {
  Fixture f;
  f.Paginate(f.TextFile(3));
  f.book.password = PasswordDigest("abc");
  EXPECT_EQ(f.book.password, "900150983CD24FB0D6963F7D28E17F72");
  const QString plk = f.dir.filePath("locked.plk");
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  ebook b;
  TNameValueList s;
  FakePrompt p;
  p.inputs = {QString("abd")};
  BookIO io(b, s, p);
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
  EXPECT_EQ(s.bookie, "33 1 ");
  const qint32 textBytes = qFromLittleEndian<qint32>(s.bytes.constData());
  EXPECT_EQ(s.bytes.mid(4, 3), QByteArray("\xEF\xBB\xBF"));
  EXPECT_EQ(qFromLittleEndian<qint32>(s.bytes.constData() + 4 + textBytes), 8);  // ceil(33/32)*4
  // Bits 0, 3, 6 ... least significant first.
  EXPECT_EQ(quint8(s.bytes[8 + textBytes]), 0b01001001);

  ebook r;
  ASSERT_TRUE(ReadItemStream(r, s.bytes, s.bookie, 10));
  ASSERT_EQ(r.ItemCount(), 2);
  ASSERT_TRUE(r.TextItem(1));
  EXPECT_EQ(r.TextItem(1)->Count(), 1);
  EXPECT_EQ(r.TextItem(0)->Strings(), seg->Strings());
  EXPECT_EQ(r.pageCount, 4 + 1);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(r.TextItem(0)->GetObject(i) != 0, i % 3 == 0);
}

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
  for (const Case& c : cases) {
    ebook r;
    EXPECT_FALSE(ReadItemStream(r, c.bytes, c.bookie, 10)) << c.what;
    EXPECT_EQ(r.ItemCount(), 0) << c.what;
  }
}

TEST(BookSave, ContainerWithoutBookOrWithNewerVersionDoesNotOpen) {
  QTemporaryDir dir;
  const QString noBook = dir.filePath("nobook.plk");
  WriteContainer(noBook, {ContainerSource::Bytes("ini", "BookName=x\r\nline_per_page=10\r\n", true)});
  const QString noIni = dir.filePath("noini.plk");
  WriteContainer(noIni, {ContainerSource::Bytes("book", "", true)});
  const QString v3 = dir.filePath("v3.plk");
  WriteContainer(v3, {ContainerSource::Bytes("ini", "line_per_page=10", true), ContainerSource::Bytes("book", "", true)});
  QFile f(v3);
  f.open(QIODevice::ReadWrite);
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
  const QString video = test::WriteFile(f.dir, "clip.mp4", QByteArray("video-bytes").repeated(100));
  ASSERT_TRUE(f.book.InsertPictureFile(0, video));
  f.book.pageCount = f.book.TotalPages();
  auto item = f.book.PictureItem(0);
  item->width = 320;
  item->loop = true;
  const QString plk = f.dir.filePath("v.plk");
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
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
  EXPECT_EQ(ReadEntry(plk, "$vw0").value_or(""), QByteArray("video-bytes").repeated(100));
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
  b.contents = {{"第一章<|>http://x/1", 2}, {"第二章<|>http://x/2", 0}, {"第三章<|>http://x/3", 5}};
  b.chapterAddresses = {"http://x/1", "http://x/2"};
  b.fetchedChapters = {"z"};
  const QByteArray net = BuildNetEntry(b);
  EXPECT_TRUE(b.fetchedChapters.contains("第一章<|>http://x/1"));
  EXPECT_FALSE(b.fetchedChapters.contains("第二章<|>http://x/2"));
  // The net entry is read after the book entry, and is checked against it:
  // the reading book already holds its pages (two contents pages of text).
  ebook r;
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
  EXPECT_FALSE(ReadNetEntry(r, net.left(net.size() - 3)));
  EXPECT_FALSE(ReadNetEntry(r, QByteArray("\0\0\0\0\0\0\0\0\0\0\0\0\xff\xff\xff\x7f", 16)));
}

TEST(BookSave, InconsistentWebBookIsNotSavedAndOffersADownload) {
  Fixture f;
  f.Paginate(f.TextFile(2));
  f.book.hasContents = true;
  f.book.sourceUrl = "http://example.com/index.html";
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
  f.io.beforeWrite = [] { throw std::bad_alloc(); };
  EXPECT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Failed);
  EXPECT_EQ(f.book.ItemCount(), items);
  old.open(QIODevice::ReadOnly);
  EXPECT_EQ(old.readAll(), before);
}

TEST(BookClose, FailedSaveAndNoKeepsTheBookOpen) {
  Fixture f;
  f.Paginate(f.TextFile(5));
  f.book.path = f.dir.filePath("missing-folder/book.plk");
  f.prompt.answers = {false};
  EXPECT_FALSE(f.io.CloseBook());
  EXPECT_GT(f.book.ItemCount(), 0);
  EXPECT_EQ(f.prompt.asked.size(), 1);
  f.prompt.answers = {true};
  EXPECT_TRUE(f.io.CloseBook());
  EXPECT_EQ(f.book.ItemCount(), 0);
  EXPECT_TRUE(f.book.path.isEmpty());
}

TEST(BookClose, NewBookAsksForAName) {
  Fixture f;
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
  f.prompt.inputs = {QString("  新书  ")};
  EXPECT_TRUE(f.io.CloseBook());
  EXPECT_TRUE(CheckContainer(f.dir.filePath("新书.plk")));
}

TEST(BookClose, ModifiedTextBookKeepsTheOriginalAsBak) {
  Fixture f;
  const QString txt = f.TextFile(3);
  QFile orig(txt);
  orig.open(QIODevice::ReadOnly);
  const QByteArray original = orig.readAll();
  orig.close();
  f.Paginate(txt);
  // Unmodified: nothing is written.
  EXPECT_EQ(f.io.SaveOnClose(), BookIO::SaveResult::NothingToSave);
  f.book.TextItem(0)->Put(0, "改过的第一行");
  f.io.modified = true;
  ASSERT_EQ(f.io.SaveOnClose(), BookIO::SaveResult::Saved);
  QFile bak(txt + ".bak");
  ASSERT_TRUE(bak.open(QIODevice::ReadOnly));
  EXPECT_EQ(bak.readAll(), original);
  QFile now(txt);
  now.open(QIODevice::ReadOnly);
  EXPECT_TRUE(QString::fromUtf8(now.readAll()).contains("改过的第一行"));
}

TEST(BookClose, ModifiedOtherSourceIsSavedAsPlkBeside) {
  Fixture f;
  const QString src = test::WriteFile(f.dir, "story.epub.txt", "x");
  f.Paginate(f.TextFile(3));
  f.book.path = f.dir.filePath("story.umd");
  test::WriteFile(f.dir, "story.umd", "umd");
  f.io.modified = true;
  EXPECT_EQ(f.io.SaveOnClose(), BookIO::SaveResult::Saved);
  EXPECT_TRUE(CheckContainer(f.dir.filePath("story.plk")));
  Q_UNUSED(src);
}

TEST(BookSave, NumberedBackups) {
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
  f.io.updatedWebBook = true;
  ASSERT_EQ(f.io.SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  EXPECT_TRUE(CheckContainer(f.dir.filePath("web(2).plk")));
  EXPECT_EQ(f.settings.Value("SerialId"), "2");
}

TEST(BookSave, ExecutableEbookOpensFromTheProgram) {
  Fixture f;
  f.Paginate(f.TextFile(4));
  const QString exe = f.dir.filePath("mybook");
  f.io.executable = RunningExecutablePath();
  ASSERT_EQ(f.io.SaveBookContainer(exe, false), BookIO::SaveResult::Saved);
  EXPECT_EQ(f.prompt.messages, QStringList{"exe电子书导出完毕！"});
  ebook b;
  TNameValueList s;
  FakePrompt p;
  BookIO io(b, s, p);
  io.executable = exe;  // as if the e-book itself were running
  ASSERT_TRUE(io.LoadBookContainer(QString()));
  EXPECT_TRUE(io.settingsFromExecutable);
  EXPECT_EQ(Shape(b), Shape(f.book));
}

TEST(BookInfo, CategoryAndLanguage) {
  Fixture f;
  int relayouts = 0;
  QByteArray paper = "x";
  f.io.hooks.relayout = [&] { ++relayouts; };
  f.io.hooks.setPaper = [&](const QByteArray& b) { paper = b; };
  BookInfoFields e = f.io.InfoFields();
  e.category = "藏文经书";
  e.language = "English";
  EXPECT_TRUE(f.io.ApplyBookInfo(e));
  EXPECT_TRUE(f.book.singlePage);
  EXPECT_EQ(f.book.margin, 115);
  EXPECT_EQ(f.book.language, "bo");
  e = f.io.InfoFields();
  EXPECT_EQ(e.language, "བོད་ཡིག");
  e.category = "江湖武侠";
  e.language = "Klingon";
  EXPECT_TRUE(f.io.ApplyBookInfo(e));
  EXPECT_FALSE(f.book.singlePage);
  EXPECT_EQ(f.book.language, "Klingon");
  EXPECT_TRUE(paper.isEmpty());
  e.language = "ᠮᠣᠨᠭᠭᠣᠯ ᠬᠡᠯᠡ";
  EXPECT_TRUE(f.io.ApplyBookInfo(e));
  EXPECT_EQ(f.book.script, 3);
  EXPECT_EQ(relayouts, 3);
}

}  // namespace
}  // namespace pelko
