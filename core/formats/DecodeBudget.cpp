/*
 * Decodes picture bytes under a per-picture pixel limit and keeps them by member name under the
 * book's shared budget. PictureCache::Get reads each name once and decodes it with DecodePicture.
 * It then charges the decoded size to the DecodeBudget and stores the outcome, failures included,
 * so a later request for the same name returns the stored entry.
 */
#include "core/formats/DecodeBudget.h"

#include <QBuffer>
#include <QImageReader>

namespace pelko {

PictureStatus DecodePicture(const QByteArray& bytes, qint64 maxPixels, QImage& out) {
  out = QImage();
  if (bytes.isEmpty()) return PictureStatus::Unreadable;
  QByteArray data = bytes;  // shared, never written
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return PictureStatus::Unreadable;
  QImageReader reader(&buffer);
  const QSize size = reader.size();
  // The header size is checked before decoding; when the header gives none, the check after
  // decoding catches it: 8192 x 4097 is over 32 Mi pixels.
  if (size.isValid() && qint64(size.width()) * size.height() > maxPixels) return PictureStatus::TooLarge;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return PictureStatus::Unreadable;
  if (qint64(image.width()) * image.height() > maxPixels) return PictureStatus::TooLarge;
  out = std::move(image);
  return PictureStatus::Decoded;
}

const SharedPicture& PictureCache::Get(const QString& name, const std::function<bool(QByteArray&)>& read, bool* first) {
  auto it = pictures_.find(name);
  if (first) *first = it == pictures_.end();
  if (it != pictures_.end()) return it.value();
  SharedPicture p;
  if (read && read(p.bytes)) {
    p.status = DecodePicture(p.bytes, budget_.Limits().maxPicturePixels, p.image);
    // The charge is the image's bytes, not its pixels: a 1000 x 1000 ARGB32 image costs 4,000,000.
    // The charge stays once over, so every later decoded picture is also OverBudget.
    if (p.status == PictureStatus::Decoded && !budget_.AddPixels(p.image.sizeInBytes())) {
      p.status = PictureStatus::OverBudget;
      p.image = QImage();
    }
  }
  // Only decoded pictures keep their bytes; failed entries are still stored, so the name is not
  // read again.
  if (p.status != PictureStatus::Decoded) p.bytes.clear();
  return pictures_.insert(name, std::move(p)).value();
}

}  // namespace pelko
