#include "web/WebBookUpdate.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "web/HttpHeaders.h"

namespace pelko {

QStringList IndexFetch::Chapters() const {
  QStringList lines;
  for (const chap_rec& c : index.chapters) lines.append(c.text + QStringLiteral("<|>") + c.address);
  return lines;
}

QString RequestDate(const QString& serverDate) {
  QDateTime t = QDateTime::fromString(serverDate.trimmed(), Qt::RFC2822Date);
  if (!t.isValid()) {
    // "Sun, 13 Dec 2026 14:46:04 GMT" is RFC 1123; Qt's RFC 2822 reader
    // wants a numeric zone.
    QString s = serverDate.trimmed();
    if (s.endsWith(QLatin1String(" GMT")) || s.endsWith(QLatin1String(" UTC"))) s.chop(4);
    t = QLocale::c().toDateTime(s, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
    t.setTimeZone(QTimeZone::utc());
  }
  if (!t.isValid()) return {};
  return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" GMT");
}

IndexFetch FetchChapterIndex(const QString& address, const QString& downloadDate, qint64 lastLength,
                             bool allowLocalFile) {
  IndexFetch f;
  HttpOptions opt;
  opt.allowLocalFile = allowLocalFile;
  const QString since = downloadDate.isEmpty() ? QString() : RequestDate(downloadDate);
  bool sameLength = false;
  if (!since.isEmpty()) {
    opt.extraHeaders = HeaderLine(u"If-Modified-Since", since);
    if (lastLength >= 0)
      opt.progress = [&](qint64 position, qint64 total) {
        if (position == -1 && total >= 0 && std::llabs(total - lastLength) <= 10) {
          sameLength = true;
          return false;
        }
        return true;
      };
  }
  const HttpReply r = HttpGet(address, opt);
  if (r.status == 304 || sameLength) {
    f.unchanged = true;
    return f;
  }
  if (!r.body || r.body->isEmpty()) return f;
  const FetchedPage page = DecodeHttpReply(address, r);
  f.address = page.address;
  f.serverDate = HeaderField(r.rawHeaders, u"Date").trimmed();
  bool ok = false;
  const qint64 length = HeaderField(r.rawHeaders, u"Content-Length").trimmed().toLongLong(&ok);
  f.contentLength = ok ? length : -1;
  ExtractionContext ctx;
  f.index = ExtractChapterIndex(page.address, {}, page.text, ctx);
  if (f.index.bookTitle.isEmpty()) f.index.bookTitle = CleanTitle(ExtractPageTitle(page.text));
  f.ok = true;
  return f;
}

}  // namespace pelko
