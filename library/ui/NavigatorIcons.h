#pragma once
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QString>
#include <QStyle>

class QWidget;

namespace pelko {

// The navigator's small pictures, each made once and shared by every row
// and node that shows it: a picture made per row costs a decode and its
// pixels for every one of thousands of rows.
class NavigatorIcons {
 public:
  explicit NavigatorIcons(QWidget* owner) : owner_(owner) {}
  // The tree's small image list, by index.
  const QIcon& Small(int index);
  // One of the style's standard pictures.
  const QIcon& Standard(QStyle::StandardPixmap which);
  // A feed thumbnail (already at icon size), one icon per address.
  const QIcon& Thumbnail(const QString& address, const QImage& image);
  // A thumbnail decoded from the feed itself: it belongs to its node alone.
  static QIcon OwnThumbnail(const QImage& image);

 private:
  QWidget* owner_;
  QHash<int, QIcon> small_;
  QHash<int, QIcon> standard_;
  QHash<QString, QIcon> thumbnails_;
};

}  // namespace pelko
