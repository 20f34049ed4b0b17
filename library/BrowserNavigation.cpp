/*
 * Decides what the browser page does with addresses. ClassifyNavigation routes pseudo-links and
 * file types, BrowserAddress filters addresses by where they came from, PageMayNavigate gates
 * navigations that a page starts, and PlanPopup with EmbeddedMovieAddress handles pop-ups.
 * BrowserScheme reads a scheme the way a browser would, so that case, embedded tabs or leading
 * blanks cannot slip a scheme past these checks.
 */
#include "library/BrowserNavigation.h"

#include <QStringList>
#include <QUrl>

#include "core/FileTypes.h"

namespace pelko {

BrowserDecision ClassifyNavigation(const QString& address) {
  // The index link is written "BC:" and arrives in whatever case the
  // browser reports: compare without case.
  if (address.startsWith(QLatin1String("br:"), Qt::CaseInsensitive)) return {BrowserAction::WebChapter, address.mid(3)};
  if (address.startsWith(QLatin1String("bc:"), Qt::CaseInsensitive)) return {BrowserAction::WebIndex, address.mid(3)};
  // The extension is taken without query or fragment: "x.pdf?dl=1" gives ".pdf", a download. Book
  // types are checked before video and audio.
  const QString path = address.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
  const QString ext = LowerExtension(path);
  static const QStringList books = {".epub", ".plk", ".umd", ".djv", ".djvu", ".pdf"};
  if (books.contains(ext)) return {BrowserAction::DownloadBook, address};
  if (IsVideoExt(ext)) return {BrowserAction::PlayVideo, address};
  if (IsAudioExt(ext)) return {BrowserAction::PlayAudio, address};
  return {BrowserAction::Proceed, address};
}

namespace {

// The scheme of an address as a browser reads it: tabs and line breaks
// inside dropped, blanks and control characters around it ignored, in lower
// case; empty when there is none (a path, a bare host).
QString BrowserScheme(const QString& address) {
  QString a;
  a.reserve(address.size());
  for (const QChar c : address)
    if (c.category() != QChar::Other_Control) a += c;
  a = a.trimmed();
  const qsizetype colon = a.indexOf(QLatin1Char(':'));
  // No colon, or a colon first, means no scheme.
  if (colon <= 0) return {};
  const QString scheme = a.left(colon).toLower();
  // Any character outside ASCII letters, digits, '+', '-' and '.' means the text before the colon
  // is not a scheme.
  for (const QChar c : scheme)
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('+') && c != QLatin1Char('-') &&
        c != QLatin1Char('.'))
      return {};
  // "C:/…" is a drive, not a scheme.
  if (scheme.size() == 1) return {};
  return scheme;
}

bool IsScriptOrInlineScheme(const QString& scheme) {
  return scheme == QLatin1String("javascript") || scheme == QLatin1String("vbscript") ||
         scheme == QLatin1String("data") || scheme == QLatin1String("blob") || scheme == QLatin1String("filesystem");
}

bool IsPseudoLink(const QString& scheme) { return scheme == QLatin1String("br") || scheme == QLatin1String("bc"); }

}  // namespace

QString BrowserAddress(const QString& address, LinkOrigin origin) {
  const QString scheme = BrowserScheme(address);
  if (IsPseudoLink(scheme)) {
    const QString rest = SafeRemoteLink(address.mid(address.indexOf(QLatin1Char(':')) + 1));
    return rest.isEmpty() ? QString() : scheme + QLatin1Char(':') + rest;
  }
  if (origin == LinkOrigin::Remote) return SafeRemoteLink(address);
  // Program and user addresses keep file paths and any other scheme; only script and inline-data
  // schemes are refused.
  if (IsScriptOrInlineScheme(scheme)) return {};
  return address.trimmed();
}

bool PageMayNavigate(const QString& shownAddress, const QString& target, NavigationStart start) {
  // Program and history navigations are not checked here.
  if (start != NavigationStart::Page) return true;
  const QString scheme = BrowserScheme(target);
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return true;
  if (IsPseudoLink(scheme)) return !BrowserAddress(target, LinkOrigin::Remote).isEmpty();
  // Frames start blank.
  const QString t = target.trimmed().toLower();
  if (t == QLatin1String("about:blank") || t == QLatin1String("about:srcdoc")) return true;
  // A file target is allowed only while the page shown is itself a file.
  return scheme == QLatin1String("file") && BrowserScheme(shownAddress) == QLatin1String("file");
}

PopupPlan PlanPopup(const QString& shownAddress, const QString& lastStatusText) {
  PopupPlan plan;
  const QString path = shownAddress.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
  // The pop-up is caught only when the shown address's path, without its query, ends in ".swf".
  plan.catchAddress = LowerExtension(path) == QLatin1String(".swf");
  plan.open = SafeRemoteLink(lastStatusText);
  return plan;
}

QString EmbeddedMovieAddress(const QString& html, const QString& pageAddress) {
  static const QLatin1String kEmbed("<embed src=\"");
  const qsizetype at = html.indexOf(kEmbed, 0, Qt::CaseInsensitive);
  if (at < 0) return {};
  const qsizetype from = at + kEmbed.size();
  // The source ends at the next double quote; a source with no closing quote yields nothing.
  const qsizetype end = html.indexOf(QLatin1Char('"'), from);
  if (end < 0) return {};
  const QString src = html.mid(from, end - from).trimmed();
  if (src.isEmpty()) return {};
  const QString resolved = QUrl(pageAddress).resolved(QUrl(src)).toString();
  return SafeRemoteLink(resolved);
}

}  // namespace pelko
