/*
 * Keeps one process-wide chapter reader that can be swapped and fetched under a mutex, and turns
 * links found in a book's documents into archive member paths. The reader is registered before
 * main runs, so both the mutex and the reader are function-local statics: each is constructed on
 * first use, whatever order static initialisation takes.
 */
#include "core/formats/EpubChapterReader.h"

#include <QUrl>

#include <mutex>

namespace pelko {
namespace {

std::mutex& ReaderMutex() {
  static std::mutex m;
  return m;
}

EpubChapterReader& Reader() {
  static EpubChapterReader reader;
  return reader;
}

}  // namespace

EpubChapterReader SetEpubChapterReader(EpubChapterReader reader) {
  std::lock_guard lock(ReaderMutex());
  // After the swap the argument holds the previous reader, and that is what is returned.
  std::swap(Reader(), reader);
  return reader;
}

EpubChapterReader CurrentEpubChapterReader() {
  std::lock_guard lock(ReaderMutex());
  return Reader();
}

QString ResolveBookPath(const QString& documentPath, const QString& href) {
  QString h = href.trimmed();
  const qsizetype hash = h.indexOf(QLatin1Char('#'));
  if (hash >= 0) h.truncate(hash);
  if (h.isEmpty()) return {};
  // Percent-escapes name the member as stored.
  h = QUrl::fromPercentEncoding(h.toUtf8());
  h.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Absolute URLs and data URIs are returned as they are; only their fragment has been dropped.
  if (h.contains(QLatin1String("://")) || h.startsWith(QLatin1String("data:"))) return h;
  QStringList parts;
  if (!h.startsWith(QLatin1Char('/'))) {
    const qsizetype slash = documentPath.lastIndexOf(QLatin1Char('/'));
    // A relative link starts from the document's folder. For example, "OEBPS/Text/c1.xhtml" with
    // "../Images/a.png" gives "OEBPS/Images/a.png".
    if (slash >= 0) parts = documentPath.left(slash).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  }
  for (const QString& seg : h.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    if (seg == QLatin1String(".")) continue;
    if (seg == QLatin1String("..")) {
      // Never above the archive's root: the path is a member name only.
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts.append(seg);
  }
  return parts.join(QLatin1Char('/'));
}

}  // namespace pelko
