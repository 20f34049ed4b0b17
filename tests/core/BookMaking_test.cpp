// Making books out of books: UTF-8 text export, batch conversion of a
// folder, and the text splitter.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "base/TextDecoding.h"
#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/BookOpener.h"
#include "core/Container.h"
#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/NameValueList.h"
#include "core/formats/BatchConvert.h"
#include "core/formats/TextExport.h"
#include "core/formats/TextSplitter.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::shared_ptr<TSegment> Item(const QStringList& lines, const QVector<qintptr>& flags) {
  auto item = std::make_shared<TSegment>();
  for (int i = 0; i < lines.size(); ++i) item->AddObject(lines[i], flags[i]);
  return item;
}

// ---- text export -------------------------------------------------------------------------

TEST(TextExport, ParagraphsOfEveryTextItemWithMarkAndCrLf) {
  QTemporaryDir dir;
  ebook book;
  // A front page, a paragraph broken over two lines, a picture, more text.
  book.AppendItem(Item({"    标题", "", "第一段前半", "后半", "第二段"}, {1, 1, 1, 0, 1}));
  book.AppendItem(std::make_shared<TMyPic>());
  book.AppendItem(Item({"末段"}, {1}));
  const QString path = dir.filePath("out.txt");
  QFile::remove(path);
  {
    QFile old(path);  // an earlier export is replaced
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old old old old old old old");
  }
  ASSERT_TRUE(ExportText(book, path));
  EXPECT_EQ(ReadAll(path), QByteArray("\xEF\xBB\xBF") + QString("    标题\r\n\r\n第一段前半后半\r\n第二段\r\n末段\r\n").toUtf8());

  ebook pictures;
  pictures.AppendItem(std::make_shared<TMyPic>());
  ASSERT_TRUE(ExportText(pictures, path));
  EXPECT_EQ(ReadAll(path), QByteArray("\xEF\xBB\xBF"));

  EXPECT_FALSE(ExportText(book, dir.filePath("no/such/folder/x.txt")));
}

// ---- executable e-books ------------------------------------------------------------------

// The program this test runs as stands in for the reader: any ELF program
// has an image the container goes behind.
QString ProgramImage() { return QCoreApplication::applicationFilePath(); }

TEST(ExecutableBook, OpensItsOwnBookAndKeepsABookmarkAcrossARestart) {
  QTemporaryDir dir;
  const QString exe = dir.filePath("novel");
  {
    ebook book;
    TNameValueList settings;
    SilentPrompt prompt;
    BookIO io(book, settings, prompt);
    io.executable = ProgramImage();
    book.linesPerPage = 3;
    book.AppendItem(Item({"一", "二", "三", "四", "五", "六"}, {1, 1, 1, 1, 1, 1}));
    book.pageCount = 2;
    book.title = "小说";
    ASSERT_EQ(io.SaveBookContainer(exe, false), BookIO::SaveResult::Saved) << io.lastError.toStdString();
  }
  QFile image(exe);
  ASSERT_TRUE(image.open(QIODevice::ReadOnly));
  EXPECT_TRUE(image.permissions() & QFileDevice::ExeOwner);
  EXPECT_EQ(ExecutableImageSize(image), QFileInfo(ProgramImage()).size());
  image.close();
  EXPECT_STREQ(FormatOfFile(exe).name, "plk");  // found by its end, whatever its name

  // Started without arguments, the program reads the book behind itself;
  // closing it writes the state back into a fresh copy of itself.
  for (int run = 0; run < 2; ++run) {
    ebook book;
    TNameValueList settings;
    SilentPrompt prompt;
    BookIO io(book, settings, prompt);
    io.executable = exe;
    ASSERT_TRUE(io.LoadBookContainer(QString()));
    EXPECT_TRUE(io.settingsFromExecutable);
    EXPECT_EQ(book.title, "小说");
    EXPECT_EQ(book.bookmarkCount, run);
    if (run == 0) {
      ASSERT_TRUE(book.AddBookmark(1, "第二页"));
      ASSERT_TRUE(io.CloseBook());
    } else {
      EXPECT_EQ(book.bookmarks[0].page, 1);
      EXPECT_EQ(book.bookmarks[0].label, "第二页");
    }
  }
  // Written by rename in its own folder: nothing else is left there.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"novel"}));

  // A failed export leaves no half-written program behind.
  ebook book;
  TNameValueList settings;
  SilentPrompt prompt;
  BookIO io(book, settings, prompt);
  io.executable = dir.filePath("no-such-program");
  book.AppendItem(Item({"x"}, {1}));
  book.pageCount = 1;
  EXPECT_EQ(io.SaveBookContainer(dir.filePath("broken"), false), BookIO::SaveResult::Failed);
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"novel"}));
}

// ---- batch conversion --------------------------------------------------------------------

TEST(BatchConvert, OneOutputPerInputAndNothingReplaced) {
  QTemporaryDir dir;
  for (const char* name : {"a.umd", "B.UMD", "c.umd", "d.txt", "empty.umd"}) test::WriteFile(dir, name, "x");
  test::WriteFile(dir, "c.plk", "mine");  // must survive
  BatchJob job;
  job.inputs = BatchInputs(dir.path(), "umd");
  ASSERT_EQ(job.inputs.size(), 4);  // any case of the extension, nothing else
  job.target = BatchTarget::Book;
  QStringList seen;
  job.convert = [&](const QString& in, const QString& out, QString& error) {
    seen.append(QFileInfo(in).fileName());
    if (in.endsWith("empty.umd")) {
      error = "no pages";
      return false;
    }
    QFile f(out);
    return f.open(QIODevice::WriteOnly) && f.write("book") == 4;
  };
  const BatchSummary s = RunBatch(job);
  EXPECT_EQ(s.found, 4);
  EXPECT_EQ(s.converted, 2);
  EXPECT_EQ(s.existing, 1);
  EXPECT_EQ(s.failed, 1);
  EXPECT_EQ(seen, QStringList({"B.UMD", "a.umd", "empty.umd"}));
  EXPECT_EQ(ReadAll(dir.filePath("c.plk")), "mine");
  EXPECT_TRUE(QFile::exists(dir.filePath("a.plk")));
  EXPECT_TRUE(QFile::exists(dir.filePath("B.plk")));
  EXPECT_EQ(BatchSummaryText(s, "umd"), "发现4个umd文件，成功转换2个");

  // Cancelling stops before the next file; the summary still counts.
  int calls = 0;
  job.progress = [&](int index, const QString&) { return ++calls, index < 1; };
  job.inputs = BatchInputs(dir.path(), "txt");
  job.inputs += job.inputs;
  const BatchSummary c = RunBatch(job);
  EXPECT_TRUE(c.cancelled);
  EXPECT_EQ(c.converted, 1);
  EXPECT_EQ(calls, 2);
}

// ---- splitter ----------------------------------------------------------------------------

struct SplitCase {
  const char* name;
  const char* codec;  // QStringEncoder name
  QByteArray mark;
};

QByteArray Body(const QByteArray& part, const QByteArray& mark) {
  return part.startsWith(mark) ? part.mid(mark.size()) : part;
}

TEST(TextSplitter, PartsKeepTheSourceEncodingAndJoinToItExactly) {
  const SplitCase cases[] = {
      {"utf-8", "UTF-8", QByteArray("\xEF\xBB\xBF")},
      {"utf-16le", "UTF-16LE", QByteArray("\xFF\xFE")},
      {"utf-16be", "UTF-16BE", QByteArray("\xFE\xFF")},
      {"gbk", "GBK", QByteArray()},
      {"big5", "Big5", QByteArray()},
  };
  QString text;
  for (int i = 0; i < 200; ++i)
    text += QString("第%1行：上下左右，天地玄%2").arg(i).arg(QString(i % 17, QChar(0x5B87))) + (i % 3 ? "\r\n" : "\n");
  text += "末一行";  // without a line end
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    QStringEncoder enc(c.codec);
    const QByteArray body = enc.encode(text);
    ASSERT_FALSE(enc.hasError());
    // Code-page sources carry no mark; UTF-16 sources carry theirs.
    const QByteArray source = (c.mark.size() == 2 ? c.mark : QByteArray()) + body;
    SplitRequest r;
    r.source = test::WriteFile(dir, "书.txt", source);
    r.parts = 5;
    const SplitResult result = SplitText(r);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_STREQ(EncodingName(result.encoding), c.name);
    ASSERT_EQ(result.written.size(), 5);
    EXPECT_EQ(QFileInfo(result.written[0]).fileName(), "书_1.txt");
    QByteArray joined;
    for (const QString& p : result.written) {
      const QByteArray part = ReadAll(p);
      EXPECT_TRUE(part.startsWith(c.mark));
      const QByteArray b = Body(part, c.mark);
      EXPECT_GT(b.size(), body.size() / 8);  // about equal parts
      joined += b;
    }
    EXPECT_EQ(joined, body);
    // Lines are never cut: every part but the last ends with a line end.
    for (int j = 0; j < 4; ++j) {
      QStringDecoder dec(c.codec);
      const QString part = dec.decode(Body(ReadAll(result.written[j]), c.mark));
      EXPECT_TRUE(part.endsWith("\n"));
    }
  }
}

TEST(TextSplitter, PartSizesFollowTheLineCounts) {
  QTemporaryDir dir;
  const struct {
    int lines;
    int parts;
    std::vector<int> expected;
  } cases[] = {
      {10, 5, {2, 2, 2, 2, 2}},
      {3, 5, {1, 1, 1, 0, 0}},
      {7, 1, {7}},
      {0, 3, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lines << " lines into " << c.parts);
    QByteArray source;
    for (int i = 0; i < c.lines; ++i) source += "abcdefgh\n";
    SplitRequest r;
    r.source = test::WriteFile(dir, QString("s%1_%2.txt").arg(c.lines).arg(c.parts), source);
    r.folder = dir.filePath(QString("out%1_%2").arg(c.lines).arg(c.parts));
    QDir().mkpath(r.folder);
    r.parts = c.parts;
    const SplitResult result = SplitText(r);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    std::vector<int> got;
    for (const QString& p : result.written) got.push_back(int(Body(ReadAll(p), "\xEF\xBB\xBF").count('\n')));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(TextSplitter, NeverReplacesAFileAndCleansUpAfterFailure) {
  QTemporaryDir dir;
  SplitRequest r;
  r.source = test::WriteFile(dir, "a.txt", "1\n2\n3\n4\n");
  r.parts = 2;
  test::WriteFile(dir, "a_2.txt", "keep me");
  SplitResult result = SplitText(r);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.existing, QStringList({dir.filePath("a_2.txt")}));
  EXPECT_FALSE(QFile::exists(dir.filePath("a_1.txt")));  // nothing at all was written
  EXPECT_EQ(ReadAll(dir.filePath("a_2.txt")), "keep me");
  r.overwrite = true;  // the user was asked and agreed
  EXPECT_TRUE(SplitText(r).ok);
  EXPECT_EQ(ReadAll(dir.filePath("a_2.txt")), "\xEF\xBB\xBF" "3\n4\n");

  // A prefix that would name the source itself is refused even so.
  SplitRequest self;
  self.source = test::WriteFile(dir, "p1.txt", "x\ny\n");
  self.prefix = "p";
  self.parts = 2;
  self.overwrite = true;
  EXPECT_FALSE(SplitText(self).ok);
  EXPECT_EQ(ReadAll(self.source), "x\ny\n");

  // Stopped half-way: the parts written so far are removed again.
  SplitRequest big;
  QByteArray lines;
  for (int i = 0; i < 400000; ++i) lines += "0123456789abcdef\n";
  big.source = test::WriteFile(dir, "big.txt", lines);
  big.parts = 4;
  int calls = 0;
  result = SplitText(big, [&](qint64 done, qint64 total) { return ++calls, done < total * 3 / 4; });
  EXPECT_FALSE(result.ok);
  EXPECT_GT(calls, 1);
  for (int j = 1; j <= 4; ++j) EXPECT_FALSE(QFile::exists(dir.filePath(QString("big_%1.txt").arg(j))));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter("big").size(), 1);  // no temporary files either
}

TEST(TextSplitter, SizeLabels) {
  EXPECT_EQ(FormatSplitSize(512), "0.50K");
  EXPECT_EQ(FormatSplitSize(3 << 20), "3.00M");
  EXPECT_EQ(FormatSplitSize(qint64(3) << 29), "1.50G");
}

}  // namespace
}  // namespace pelko
