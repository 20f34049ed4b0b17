#pragma once
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>

#include <functional>

namespace pelko {

// What one imported book may decode.  A book is held in memory whole, so a
// few kilobytes of compressed input must never be able to ask for gigabytes:
// past these limits the import is refused with a message instead.
struct ImportLimits {
  // The book's text: two bytes a character and DecodeBudget::kLineBytes a
  // line (about 512 Mi characters of running text).
  qint64 maxTextBytes = qint64(1) << 30;
  // The book's decoded pictures together, each counted once however often
  // it is shown.  Pictures are decoded when the book is read, so this is what
  // a picture book may hold at once: a few hundred full pages of a comic.
  qint64 maxPixelBytes = qint64(4) << 30;
  // One picture (8192 x 4096): a larger one is no page of a book and is
  // skipped.
  qint64 maxPicturePixels = qint64(32) << 20;
};

// What an import has decoded so far against its limits.
class DecodeBudget {
 public:
  // What a line of the book costs besides its characters (the string's
  // header and its slots in the item's lists).
  static constexpr qint64 kLineBytes = 64;

  explicit DecodeBudget(const ImportLimits& limits = {}) : limits_(limits) {}
  const ImportLimits& Limits() const { return limits_; }

  void AddText(qint64 characters) { textChars_ += characters; }
  // The bytes of text a book of `lines` lines may still take; negative when
  // it is over the budget.
  qint64 TextLeft(qint64 lines) const { return limits_.maxTextBytes - 2 * textChars_ - kLineBytes * lines; }
  bool TextFits(qint64 lines) const { return TextLeft(lines) >= 0; }

  // False once the pictures together are over the budget.
  bool AddPixels(qint64 bytes) {
    pixelBytes_ += bytes;
    return pixelBytes_ <= limits_.maxPixelBytes;
  }

 private:
  ImportLimits limits_;
  qint64 textChars_ = 0;
  qint64 pixelBytes_ = 0;
};

// The messages an import gives when it stops at a limit (translation keys).
inline constexpr const char* kTextOverBudget = "本书解码后的文字超过限额（约5亿字），无法打开";
inline constexpr const char* kPicturesOverBudget = "本书解码后的图片超过限额（1 GiB），无法打开";
inline constexpr const char* kPictureTooLarge = "图片过大（超过3200万像素），已跳过";

enum class PictureStatus {
  Decoded,
  Unreadable,  // missing, unreadable or not a picture
  TooLarge,    // larger than one picture may be: skipped
  OverBudget,  // the book's pictures together are too large: the import stops
};

struct SharedPicture {
  QImage image;      // null unless decoded
  QByteArray bytes;  // the picture's file bytes, when read
  PictureStatus status = PictureStatus::Unreadable;
};

// A book's pictures by member name: each is read and decoded once however
// often the book shows it, and every page that shows it shares its pixels
// (QImage and QByteArray share their data when copied).
class PictureCache {
 public:
  explicit PictureCache(DecodeBudget& budget) : budget_(budget) {}

  // The picture of that member, read with `read` the first time it is asked
  // for; `first` tells whether this was that time.
  const SharedPicture& Get(const QString& name, const std::function<bool(QByteArray&)>& read, bool* first = nullptr);

 private:
  DecodeBudget& budget_;
  QHash<QString, SharedPicture> pictures_;
};

// Decodes picture bytes unless the picture is larger than maxPixels, which is
// checked from its header before any pixel is decoded where the format
// allows.
PictureStatus DecodePicture(const QByteArray& bytes, qint64 maxPixels, QImage& out);

}  // namespace pelko
