/*
 * Turns a browsed page into a picture book: it collects the page's picture addresses, makes a
 * title from the page or its site name, and saves the fetched pictures as numbered files, keeping
 * only bytes that decode as images.
 */
#include "library/PagePictureGrab.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QSaveFile>
#include <QSet>
#include <QUrl>

#include "web/ChapterText.h"
#include "web/PictureCrawl.h"

namespace pelko {

QStringList PagePictureAddresses(const QString& pageAddress, const QString& html) {
  QSet<QString> queued;
  QStringList out;
  // The duplicate set is fresh for each call, so repeats are dropped only within this page.
  for (const CrawlEntry& e : ScanPicturePage(pageAddress, html, nullptr, queued))
    if (e.picture) out << e.address;
  return out;
}

QString GrabSiteName(const QString& address) {
  QStringList labels = QUrl(address).host().split(QLatin1Char('.'), Qt::SkipEmptyParts);
  // For example, "img.cdn.example.org" gives "cdn.example"; a one-label host such as "localhost"
  // stays whole.
  if (labels.size() >= 3) labels.removeFirst();
  if (labels.size() >= 2) labels.removeLast();
  return labels.join(QLatin1Char('.'));
}

QString PageGrabTitle(const QString& html, const QString& pageAddress, const QString& fallbackFormat) {
  const QString title = CleanTitle(ExtractPageTitle(html)).trimmed();
  if (!title.isEmpty()) return title;
  return QString(fallbackFormat).replace(QLatin1String("%s"), GrabSiteName(pageAddress));
}

QStringList FetchPagePictures(const QStringList& addresses, const QString& folder, const PictureFetch& fetch,
                              int maxPictures) {
  QStringList written;
  QDir().mkpath(folder);
  for (const QString& a : addresses) {
    // Tested before fetching, so no request goes out once the limit is met; a limit of 0 or less
    // writes nothing.
    if (written.size() >= maxPictures) break;
    const std::optional<QByteArray> body = fetch(a);
    if (!body || body->isEmpty()) continue;
    QBuffer buf;
    buf.setData(*body);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    const QByteArray format = reader.format();
    // Decoded once to be sure it is a picture at all.
    if (format.isEmpty() || reader.read().isNull()) continue;
    // Numbered by files written, not by addresses tried, so skipped items leave no gaps: the third
    // saved PNG is "0003.png".
    const QString path = QDir(folder).filePath(QStringLiteral("%1.%2").arg(written.size() + 1, 4, 10, QLatin1Char('0'))
                                                   .arg(QString::fromLatin1(format == "jpeg" ? QByteArray("jpg") : format)));
    QSaveFile f(path);
    // The bytes are saved unchanged; QSaveFile leaves no partial file when writing or committing
    // fails.
    if (!f.open(QIODevice::WriteOnly) || f.write(*body) != body->size() || !f.commit()) continue;
    written << path;
  }
  return written;
}

}  // namespace pelko
