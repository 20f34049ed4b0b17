/*
 * Keeps the book's fixed array of bookmark slots (add or rename, delete, list, ribbon test), draws
 * the built-in ribbon picture and chooses where a downloaded ribbon picture is saved. Each
 * bookmark function clamps bookmarkCount into 0…kMaxBookmarks before indexing, so an out-of-range
 * count never reads past the array. Pages are compared as stored; only the proposed title shows
 * them one-based.
 */
#include "view/Bookmarks.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

#include "base/Translate.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "web/Url.h"

namespace pelko {

BookmarkAddResult AddOrRenameBookmark(ebook& book, int page, const QString& title) {
  // The clamped count is written back, so AddBookmark below starts from a valid count.
  book.bookmarkCount = std::clamp(book.bookmarkCount, 0, ebook::kMaxBookmarks);
  for (int i = 0; i < book.bookmarkCount; ++i) {
    // A match renames instead of adding, so this path never gives one page two bookmarks.
    if (book.bookmarks[i].page == page) {
      book.bookmarks[i].label = title;
      return BookmarkAddResult::Renamed;
    }
  }
  // AddBookmark decides whether a slot is free; false is reported as Full.
  return book.AddBookmark(page, title) ? BookmarkAddResult::Added : BookmarkAddResult::Full;
}

bool DeleteBookmark(ebook& book, int k) {
  const int n = std::clamp(book.bookmarkCount, 0, ebook::kMaxBookmarks);
  if (k < 0 || k >= n) return false;
  // With n = 4 and k = 1, slots 2 and 3 move to 1 and 2, and slot 3 is then reset to an empty
  // Bookmark.
  for (int i = k; i + 1 < n; ++i) book.bookmarks[i] = book.bookmarks[i + 1];
  book.bookmarks[n - 1] = Bookmark();
  book.bookmarkCount = n - 1;
  return true;
}

QStringList BookmarkTitles(const ebook& book) {
  QStringList titles;
  const int n = std::clamp(book.bookmarkCount, 0, ebook::kMaxBookmarks);
  for (int i = 0; i < n; ++i) titles.append(book.bookmarks[i].label);
  return titles;
}

bool RibbonVisible(const ebook& book, int currentPage) {
  if (currentPage < 0) return false;
  const int n = std::clamp(book.bookmarkCount, 0, ebook::kMaxBookmarks);
  for (int i = 0; i < n; ++i)
    if (book.bookmarks[i].page == currentPage) return true;
  return false;
}

QString ProposedBookmarkTitle(int page) {
  // The page is shown one-based: page 0 gives 1.
  return Translate("第%d页").replace(QLatin1String("%d"), QString::number(page + 1));
}

QImage DefaultRibbon() {
  // A 28×90 transparent picture; the outline is a strip with a notch cut up to y = 74 between its
  // two tails.
  QImage img(28, 90, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.moveTo(2, 0);
  path.lineTo(26, 0);
  path.lineTo(26, 88);
  path.lineTo(14, 74);
  path.lineTo(2, 88);
  path.closeSubpath();
  p.fillPath(path, QColor(200, 24, 36));
  p.setPen(QPen(QColor(120, 10, 20), 1));
  p.drawPath(path);
  return img;
}

QString RibbonDownloadPath(const QString& folder, const QString& address) {
  // Only the last part of the address's path, and only a file name the
  // picture loader accepts: "../../x", "a%2F..%2Fb" or "dir/" never leave
  // the folder.
  QString name = CleanFileName(UrlDecode(UrlFileName(address)));
  // lastIndexOf gives -1 when there is no separator, so mid(0) keeps the whole name.
  const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  name = name.mid(slash + 1);
  while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
  name = name.trimmed();
  if (name.isEmpty() || !IsPictureExt(name)) return {};
  const QFileInfo fi(name);
  QString base = fi.completeBaseName(), ext = fi.suffix();
  QString candidate = QDir(folder).filePath(name);
  // If "a.png" is taken, "a(1).png", "a(2).png" and so on are tried, up to 9999.
  for (int n = 1; QFileInfo::exists(candidate) && n < 10000; ++n)
    candidate = QDir(folder).filePath(QStringLiteral("%1(%2).%3").arg(base, QString::number(n), ext));
  // Every numbered name taken gives an empty path rather than an overwrite.
  if (QFileInfo::exists(candidate)) return {};
  return candidate;
}

}  // namespace pelko
