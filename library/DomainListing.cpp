/*
 * Recognises catalog addresses that list a domain's files, pulling out the host with any explicit
 * port and the form-decoded user after "dls=". It also finds a host's position in the library list
 * by case-insensitive comparison.
 */
#include "library/DomainListing.h"

#include <QUrl>

#include "library/OnlineLibrary.h"

namespace pelko {

std::optional<DomainListing> ParseDomainListing(const QString& address) {
  if (!address.contains(QLatin1String("searchfile2.cgi"))) return std::nullopt;
  const qsizetype at = address.indexOf(QLatin1String("dls="));
  if (at < 0) return std::nullopt;
  const QUrl url(address);
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
      url.host().isEmpty())
    return std::nullopt;
  DomainListing d;
  d.host = url.host(QUrl::FullyEncoded);
  if (url.port() > 0) d.host += QLatin1Char(':') + QString::number(url.port());
  // The user runs to the next parameter, so a later "&x=…" never joins it.
  QString raw = address.mid(at + 4);
  for (const QChar stop : {QLatin1Char('&'), QLatin1Char('#')})
    if (const qsizetype end = raw.indexOf(stop); end >= 0) raw.truncate(end);
  // Form decoding: "dls=John+Doe%21&x=1" gives "John Doe!". The plus becomes a space before
  // percent decoding, so a literal plus must arrive as %2B.
  raw.replace(QLatin1Char('+'), QLatin1Char(' '));
  d.user = QUrl::fromPercentEncoding(raw.toUtf8());
  return d;
}

int LibraryIndexOfHost(const std::vector<LibraryEntry>& libraries, const QString& host) {
  for (size_t i = 0; i < libraries.size(); ++i)
    if (libraries[i].host.compare(host, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

}  // namespace pelko
