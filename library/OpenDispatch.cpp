/*
 * Picks the opener for a path or address from its extension, its web form and, for local paths,
 * whether the file exists, and screens addresses before an external player gets them.
 */
#include "library/OpenDispatch.h"

#include <QFileInfo>
#include <QStringList>

#include "core/FileTypes.h"
#include "web/Url.h"

namespace pelko {

static bool IsShellDocument(const QString& ext) {
  static const QStringList k = {".chm", ".doc", ".xls", ".xlt", ".rtf", ".ppt", ".pps", ".pptx"};
  return k.contains(ext);
}

OpenTarget ClassifyOpen(const QString& p) {
  if (p == QLatin1String("http")) return OpenTarget::DownloadingBook;
  const bool web = IsWebAddress(p);
  QString pathPart = p;
  if (web) {
    pathPart = p.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
  }
  const QString ext = LowerExtension(pathPart);
  if (IsAudioExt(ext)) return OpenTarget::Audio;
  if (IsVideoExt(ext)) return OpenTarget::Video;
  // Web addresses stop here, so a remote picture opens in the browser.
  if (web) return OpenTarget::Browser;
  if (IsPictureOrEmfExt(ext)) return OpenTarget::Picture;
  if (IsHtmlExt(ext) || IsFlashExt(ext)) return OpenTarget::Browser;
  // Pictures and pages are classified before this check, so a missing local ".jpg" still gives
  // Picture.
  if (!QFileInfo(p).isFile()) return OpenTarget::Nothing;
  if (IsShellDocument(ext)) return OpenTarget::Shell;
  return OpenTarget::Book;
}

bool IsPlayableAddress(const QString& a) {
  if (a.isEmpty() || a.startsWith(QLatin1Char('-'))) return false;
  const QString scheme = UrlScheme(a);
  // Without a scheme, only an absolute local path passes.
  if (scheme.isEmpty()) return QFileInfo(a).isAbsolute();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("file");
}

}  // namespace pelko
