/*
 * Makes the navigator's icons on first request and keeps each one in a hash keyed by image-list
 * index, style pixmap or feed address, so later calls return a reference to the stored icon. Small
 * turns an index into either a colour swatch or a style icon; the style icons come through
 * Standard, which uses the owner widget's style.
 */
#include "library/ui/NavigatorIcons.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include "library/CatalogFeed.h"
#include "library/NavigatorTheme.h"

namespace pelko {

namespace {

// Indices not listed here, such as 0 and 5, get the plain file icon.
QStyle::StandardPixmap StandardForIndex(int index) {
  switch (index) {
    case 1: return QStyle::SP_MediaVolume;
    case 2: return QStyle::SP_ArrowUp;
    case 3: return QStyle::SP_DirIcon;
    case 4: return QStyle::SP_FileDialogContentsView;
    case 6: return QStyle::SP_BrowserReload;
    case 7:
    case 8: return QStyle::SP_DialogHelpButton;
    case 9:
    case 21: return QStyle::SP_ComputerIcon;
    case 14:
    case 19:
    case 24:
    case 25: return QStyle::SP_DriveNetIcon;
    case 18: return QStyle::SP_DirHomeIcon;
    case 23: return QStyle::SP_DesktopIcon;
    case 26: return QStyle::SP_DialogApplyButton;
    default: return QStyle::SP_FileIcon;
  }
}

// The colour themes' swatches (10..13, and 22 for a colour of one's own).
QIcon ThemeSwatch(int index) {
  static const char* names[] = {"spring", "summer", "autumn", "winter"};
  QPixmap pm(16, 16);
  // Indices 10..13 pick names[index - 10]; for example, 12 takes the theme named autumn. Index 22
  // gets a fixed colour, and any other index would read outside names.
  pm.fill(index == 22 ? QColor(127, 255, 212) : ThemeFor(QLatin1String(names[index - 10])).colour);
  QPainter p(&pm);
  p.setPen(Qt::gray);
  // A one-pixel grey frame drawn just inside the 16×16 square.
  p.drawRect(0, 0, 15, 15);
  return QIcon(pm);
}

}  // namespace

const QIcon& NavigatorIcons::Small(int index) {
  auto it = small_.find(index);
  if (it != small_.end()) return *it;
  const bool swatch = (index >= 10 && index <= 13) || index == 22;
  // QHash::insert returns an iterator to the stored icon, so the returned reference points into
  // the cache.
  return *small_.insert(index, swatch ? ThemeSwatch(index) : Standard(StandardForIndex(index)));
}

const QIcon& NavigatorIcons::Standard(QStyle::StandardPixmap which) {
  auto it = standard_.find(int(which));
  if (it != standard_.end()) return *it;
  return *standard_.insert(int(which), owner_->style()->standardIcon(which));
}

const QIcon& NavigatorIcons::Thumbnail(const QString& address, const QImage& image) {
  auto it = thumbnails_.find(address);
  if (it != thumbnails_.end()) return *it;
  // The image is only used the first time an address is seen. Later calls return that first icon
  // even when a different image is passed.
  return *thumbnails_.insert(address, OwnThumbnail(image));
}

QIcon NavigatorIcons::OwnThumbnail(const QImage& image) {
  // Only an image larger than kThumbnailSize on some side is scaled, keeping its aspect. For
  // example, 200×100 becomes kThumbnailSize wide and half as high, while smaller images are used
  // as they are.
  const QImage small = image.width() > kThumbnailSize || image.height() > kThumbnailSize
                           ? image.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                           : image;
  return QIcon(QPixmap::fromImage(small));
}

}  // namespace pelko
