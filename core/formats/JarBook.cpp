// A Java phone e-book: a ZIP with an index member "0" and one UTF-16 text
// member per chapter.
#include "core/formats/JarBook.h"

#include <QStringList>

#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/Paragraphs.h"
#include "core/formats/Importers.h"
#include "core/formats/ZipFile.h"

namespace pelko {

namespace {

constexpr qint64 kMaxChapterSize = qint64(256) << 20;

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
  zip.SetMaxEntrySize(kMaxChapterSize);
  const int indexEntry = zip.IndexOf(QStringLiteral("0"));
  if (indexEntry < 0) {
    error = QStringLiteral("format error");
    return false;
  }
  JarIndex index;
  if (!ParseJarIndex(zip.Data(indexEntry), index, error)) return false;
  const bool oneChapter = index.chapters.size() == 1;
  book.title = oneChapter ? index.chapters.front().title : index.title;
  book.author = index.author;

  auto item = std::make_shared<TSegment>();
  QList<QPair<QString, int>> contents;
  for (const JarIndex::Chapter& chapter : index.chapters) {
    if (terminated && *terminated) {
      error = QStringLiteral("terminated");
      return false;
    }
    const int member = zip.IndexOf(chapter.entry);
    QByteArray bytes;
    if (member < 0 || !zip.Data(member, bytes)) {
      contents.append({chapter.title, 0});  // listed, but without pages
      continue;
    }
    const QByteArrayView text = QByteArrayView(bytes).sliced(std::min<qsizetype>(2, bytes.size()));
    const QString decoded = QString::fromUtf16(reinterpret_cast<const char16_t*>(text.data()), text.size() / 2);
    const int pages = BreakParagraphsInto(book, SplitLines(decoded), *item);
    contents.append({chapter.title, pages});
  }
  if (index.chapters.size() > 1) {
    QStringList front{QString(), QStringLiteral("        Contents"), QString()};
    for (const JarIndex::Chapter& c : index.chapters) front.append(c.title);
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
