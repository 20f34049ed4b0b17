#include "library/BrowserNavigation.h"

#include <QStringList>
#include <QUrl>

#include "core/FileTypes.h"
#include "web/Url.h"

namespace pelko {

BrowserDecision ClassifyNavigation(const QString& address) {
  // The index link is written "BC:" and arrives in whatever case the
  // browser reports: compare without case.
  if (address.startsWith(QLatin1String("br:"), Qt::CaseInsensitive)) return {BrowserAction::WebChapter, address.mid(3)};
  if (address.startsWith(QLatin1String("bc:"), Qt::CaseInsensitive)) return {BrowserAction::WebIndex, address.mid(3)};
  const QString path = address.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
  const QString ext = LowerExtension(path);
  static const QStringList books = {".epub", ".plk", ".umd", ".djv", ".djvu", ".pdf"};
  if (books.contains(ext)) return {BrowserAction::DownloadBook, address};
  if (IsVideoExt(ext)) return {BrowserAction::PlayVideo, address};
  if (IsAudioExt(ext)) return {BrowserAction::PlayAudio, address};
  return {BrowserAction::Proceed, address};
}

PopupPlan PlanPopup(const QString& shownAddress, const QString& lastStatusText) {
  PopupPlan plan;
  const QString path = shownAddress.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
  plan.catchAddress = LowerExtension(path) == QLatin1String(".swf");
  const QString link = lastStatusText.trimmed();
  if (link.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
      link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
    plan.open = link;
  return plan;
}

QString EmbeddedMovieAddress(const QString& html, const QString& pageAddress) {
  static const QLatin1String kEmbed("<embed src=\"");
  const qsizetype at = html.indexOf(kEmbed, 0, Qt::CaseInsensitive);
  if (at < 0) return {};
  const qsizetype from = at + kEmbed.size();
  const qsizetype end = html.indexOf(QLatin1Char('"'), from);
  if (end < 0) return {};
  const QString src = html.mid(from, end - from).trimmed();
  if (src.isEmpty()) return {};
  const QString resolved = QUrl(pageAddress).resolved(QUrl(src)).toString();
  return IsWebAddress(resolved) ? resolved : QString();
}

}  // namespace pelko
