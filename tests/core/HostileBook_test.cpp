// Books whose stored counts do not fit the data they describe: refused or
// cut down before anything is allocated or computed from them.
#include <gtest/gtest.h>

#include <QtEndian>

#include <climits>

#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/NameValueList.h"

namespace pelko {
namespace {

class YesPrompt : public UserPrompt {
 public:
  void Message(const QString&) override {}
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

QString Regress(const char* name) {
  return QStringLiteral(PELKO_TEST_DATA "/../fuzz/regress/book/") + QString::fromLatin1(name);
}

QByteArray I32(qint32 v) {
  QByteArray b(4, '\0');
  qToLittleEndian(v, b.data());
  return b;
}

QByteArray Utf16(const QString& s) {
  QByteArray b = I32(qint32(s.size()));
  for (QChar c : s) b += QByteArray(1, char(c.unicode() & 0xFF)) + char(c.unicode() >> 8);
  return b;
}

// A "net" entry with these page figures and no addresses.
QByteArray Net(qint32 contentsPages, const QList<QPair<QString, qint32>>& entries) {
  QByteArray out = I32(contentsPages) + I32(qint32(entries.size())) + I32(0);
  QString titles;
  for (const auto& e : entries) titles += e.first + QStringLiteral("\r\n");
  out += Utf16(titles);
  for (const auto& e : entries) out += I32(e.second);
  return out + Utf16(QString());
}

// A loaded book of one text item: 12 lines at 3 lines per page.
void TwelveLines(ebook& book) {
  auto seg = std::make_shared<TSegment>();
  {
    auto locked = seg->Lock();
    for (int i = 0; i < 12; ++i) {
      locked->strings.append(QStringLiteral("第%1章").arg(i));
      locked->objects.append(1);
    }
  }
  book.AppendItem(seg);
  book.linesPerPage = 3;
  book.pageCount = 4;
}

TEST(HostileBook, StoredFindingsAreRefusedOrCutDown) {
  struct Case {
    const char* file;
    bool loads;
  } cases[] = {
      {"line-count-from-flag-bytes.plk", false},  // 72 million lines announced by zero flag bytes
      {"picture-pages-times-lines.plk", false},   // line positions beyond int
      {"contents-pages-int-max.plk", true},       // the book opens, its contents figures do not
      {"chapter-pages-sum.plk", true},
  };
  for (const Case& c : cases) {
    ebook book;
    TNameValueList settings;
    YesPrompt prompt;
    BookIO io(book, settings, prompt);
    EXPECT_EQ(io.LoadBookContainer(Regress(c.file)), c.loads) << c.file;
    if (!c.loads) {
      EXPECT_EQ(book.ItemCount(), 0) << c.file;
      continue;
    }
    EXPECT_EQ(book.contentsPages, 0) << c.file;
    EXPECT_TRUE(book.contents.isEmpty()) << c.file;
    // The automatic contents command works on the text as it stands.
    EXPECT_EQ(RunContentsCommand(book, false, prompt), kContentsDone) << c.file;
    EXPECT_GT(book.contentsPages, 0) << c.file;
  }
}

TEST(HostileBook, NetFiguresMustFitTheBook) {
  struct Case {
    const char* what;
    qint32 contentsPages;
    QList<QPair<QString, qint32>> entries;
    bool ok;
  } cases[] = {
      {"fitting", 1, {{"a", 2}, {"b", 1}}, true},
      {"contents pages beyond the book", INT_MAX, {{"a", 1}}, false},
      {"contents pages beyond the first text item", 5, {{"a", 1}}, false},
      {"negative contents pages", -1, {{"a", 1}}, false},
      {"chapter beyond the book", 1, {{"a", INT_MAX}}, false},
      {"negative chapter", 1, {{"a", -3}}, false},
      {"chapters summing beyond the book", 1, {{"a", 3}, {"b", 3}}, false},
  };
  for (const Case& c : cases) {
    ebook book;
    TwelveLines(book);
    EXPECT_EQ(ReadNetEntry(book, Net(c.contentsPages, c.entries)), c.ok) << c.what;
  }
}

TEST(HostileBook, ContentsArithmeticStaysInRange) {
  // Figures set by any other path than the loader must not overflow either.
  ebook book;
  TwelveLines(book);
  book.contentsPages = INT_MAX;
  book.contents = {{"a", INT_MAX}, {"b", INT_MAX}, {"c", 0}};
  EXPECT_EQ(ContentsEntryPage(book, 0), -1);
  EXPECT_EQ(ContentsEntryPage(book, 2), -1);
  const int hit = ContentsEntryAtLine(book, 5);
  EXPECT_TRUE(hit >= -1 && hit < 3) << hit;
  YesPrompt prompt;
  EXPECT_TRUE(DropEmptyChapters(book));
  EXPECT_EQ(book.contents.size(), 2);
  EXPECT_GE(book.lineCounter.load(), 0);

  ebook again;
  TwelveLines(again);
  again.contentsPages = INT_MAX;
  again.contents = {{"a", 1}};
  // Replacing such a contents drops the whole text as its front pages.
  EXPECT_EQ(RunContentsCommand(again, false, prompt), kContentsFailed);
  EXPECT_EQ(again.ItemCount(), 1);
}

}  // namespace
}  // namespace pelko
