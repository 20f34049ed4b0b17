// A Java phone e-book: a ZIP with an index member "0" and one UTF-16 text
// member per chapter.  Each member is read at most once, and all of them
// within one ImportBudget sized by the archive.
#include "core/formats/JarBook.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/ImportBudget.h"
#include "core/Paragraphs.h"
#include "core/formats/Importers.h"
#include "core/formats/ZipFile.h"

namespace pelko {

namespace {

QStringList SplitLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('\n') && c != QLatin1Char('\r')) continue;
    lines.append(text.mid(start, i - start));
    if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  if (start < n) lines.append(text.mid(start));
  return lines;
}

}  // namespace

bool ParseJarIndex(QByteArrayView b, JarIndex& out, QString& error) {
  out = JarIndex();
  auto fail = [&] {
    error = QStringLiteral("format error");
    return false;
  };
  if (b.size() < 3 || b[0] != '\0' || b[1] != '\x01' || b[2] != '0') return fail();
  qsizetype pos = 3;
  // The next record; false at the end of the index or when a record claims
  // more bytes than the index holds.
  auto next = [&](QString& record) {
    if (b.size() - pos < 2) return false;
    const qsizetype n = (qsizetype(static_cast<unsigned char>(b[pos])) << 8) | static_cast<unsigned char>(b[pos + 1]);
    if (n > b.size() - pos - 2) return false;
    record = QString::fromUtf8(b.sliced(pos + 2, n));
    pos += 2 + n;
    return true;
  };
  QString record;
  if (!next(out.title) || !next(record)) return fail();
  for (;;) {
    if (!next(record)) return fail();  // the list must end with its empty record
    if (record.isEmpty()) break;
    const qsizetype first = record.indexOf(QLatin1Char(','));
    const qsizetype second = first < 0 ? -1 : record.indexOf(QLatin1Char(','), first + 1);
    if (second < 0) return fail();
    out.chapters.push_back({record.left(first), record.mid(second + 1)});
  }
  int nonEmpty = 0;
  while (next(record)) {
    if (record.isEmpty()) continue;
    if (++nonEmpty == 2) {
      out.author = record;
      break;
    }
  }
  return true;
}

bool ImportJar(ebook& book, const QString& path, QString& error, const std::atomic<bool>* terminated) {
  TZipFile zip;
  if (!zip.Load(path)) {
    error = zip.ErrorString();
    return false;
  }
  // Every member read counts against one budget for the book's text; the
  // directory's sizes are what inflation produces, so a member that would
  // overrun it is refused before it is inflated.
  ImportBudget budget(QFileInfo(path).size());
  QHash<QString, int> members;
  for (int i = zip.Count() - 1; i >= 0; --i) members.insert(zip.Name(i), i);  // the first of a name wins
  auto overBudget = [&](int member) {
    if (zip.Entry(member).uncompressedSize <= quint64(budget.Left())) return false;
    error = QStringLiteral("JAR 文件中的文字太多");
    return true;
  };
  auto read = [&](int member, QByteArray& bytes) { return zip.Data(member, bytes) && budget.Take(bytes.size()); };
  const int indexEntry = members.value(QStringLiteral("0"), -1);
  if (indexEntry >= 0 && overBudget(indexEntry)) return false;
  QByteArray indexBytes;
  if (indexEntry < 0 || !read(indexEntry, indexBytes)) {
    error = QStringLiteral("format error");
    return false;
  }
  JarIndex index;
  if (!ParseJarIndex(indexBytes, index, error)) return false;
  // A chapter listed twice is kept once, where it first appears: a reader
  // expects each chapter of a book once, in the contents as in the pages,
  // and laying the same member out again for every listing lets a small
  // index repeat one large chapter without end.
  std::vector<JarIndex::Chapter> chapters;
  QSet<QString> listed;
  for (JarIndex::Chapter& c : index.chapters)
    if (!listed.contains(c.entry)) {
      listed.insert(c.entry);
      chapters.push_back(std::move(c));
    }
  const bool oneChapter = chapters.size() == 1;
  book.title = oneChapter ? chapters.front().title : index.title;
  book.author = index.author;

  auto item = std::make_shared<TSegment>();
  QList<QPair<QString, int>> contents;
  for (const JarIndex::Chapter& chapter : chapters) {
    if (terminated && *terminated) {
      error = QStringLiteral("terminated");
      return false;
    }
    const int member = members.value(chapter.entry, -1);
    QByteArray bytes;
    if (member >= 0 && overBudget(member)) return false;
    if (member < 0 || !read(member, bytes)) {
      contents.append({chapter.title, 0});  // listed, but without pages
      continue;
    }
    const QByteArrayView text = QByteArrayView(bytes).sliced(std::min<qsizetype>(2, bytes.size()));
    const QString decoded = QString::fromUtf16(reinterpret_cast<const char16_t*>(text.data()), text.size() / 2);
    const int pages = BreakParagraphsInto(book, SplitLines(decoded), *item);
    contents.append({chapter.title, pages});
  }
  if (chapters.size() > 1) {
    QStringList front{QString(), QStringLiteral("        Contents"), QString()};
    for (const JarIndex::Chapter& c : chapters) front.append(c.title);
    book.contentsPages = BreakParagraphsInto(book, front, *item, 0);
    QStringList title = TitlePageParagraphs(index.title);
    title.insert(std::min<qsizetype>(2, title.size()), QStringLiteral("      ") + index.author);
    FillPage(book, title, *item);
    book.contents = contents;
    book.hasContents = true;
  }
  if (item->Count() == 0) BreakParagraphsInto(book, {QString()}, *item);
  const int l = std::max(1, book.linesPerPage.load());
  book.currentPage = 0;
  book.lineCounter = item->Count();
  book.pageCount = (item->Count() + l - 1) / l;
  book.AppendItem(item);
  return true;
}

}  // namespace pelko
