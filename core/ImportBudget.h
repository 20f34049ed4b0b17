#pragma once
#include <QtGlobal>

#include <algorithm>

namespace pelko {

// How much text an imported book may bring into memory.  Text is bounded
// twice: by a ceiling far above any real book, and by what the compressed
// bytes it came from can plausibly expand to.  Prose shrinks a few times
// under deflate (UTF-16 text about 7:1, its most repetitive stretches about
// 12:1), while deflate itself expands up to about 1032:1: text that shrank
// more than kMaxTextRatio times is a bomb, not a book, and is refused as soon
// as inflating passes that much instead of after filling memory.  Small texts
// pass whatever their ratio: they cost little.
//
// An importer makes one budget per book and takes every piece of text it
// inflates or decodes from it; a piece that does not fit ends the import.
class ImportBudget {
 public:
  static constexpr qint64 kMaxTextBytes = qint64(512) << 20;
  static constexpr qint64 kMaxTextRatio = 64;
  static constexpr qint64 kSmallTextBytes = qint64(4) << 20;

  // The most text `compressedBytes` of input may yield.
  static constexpr qint64 TextLimit(qint64 compressedBytes) {
    if (compressedBytes >= kMaxTextBytes / kMaxTextRatio) return kMaxTextBytes;
    return std::max(kSmallTextBytes, std::max<qint64>(compressedBytes, 0) * kMaxTextRatio);
  }

  // A budget for the text of a book whose compressed input (for an archive,
  // the whole file) is `compressedBytes` long, never above `ceiling`.
  explicit ImportBudget(qint64 compressedBytes, qint64 ceiling = kMaxTextBytes)
      : left_(std::min(TextLimit(compressedBytes), ceiling)) {}

  qint64 Left() const { return left_; }
  // Takes `bytes`; false, taking nothing, when they do not fit.
  bool Take(qint64 bytes) {
    if (bytes < 0 || bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

 private:
  qint64 left_;
};

}  // namespace pelko
