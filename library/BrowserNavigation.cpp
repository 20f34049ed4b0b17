#include "library/BrowserNavigation.h"

#include <QStringList>

#include "core/FileTypes.h"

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

}  // namespace pelko
