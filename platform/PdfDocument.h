#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace pelko {

class PdfBackend;

// The largest page picture a document renderer makes: a hostile or huge
// page is drawn smaller rather than allocating without bound.
struct PageRenderLimits {
  static constexpr int kMaxSide = 16384;
  static constexpr qint64 kMaxPixels = qint64(48) * 1024 * 1024;  // 192 MiB as 32-bit pixels
};

// The pixel size of a page of `width` × `height` units drawn at `scale`
// pixels per unit, rounded up as page rasterizers do, and the scale
// actually used: lowered until the size fits PageRenderLimits.  Nothing
// for sizes that are not finite and positive.
struct PagePixelSize {
  QSize size;
  double scale = 1;
};
std::optional<PagePixelSize> CappedPageSize(double width, double height, double scale);

// A PDF document through poppler.  Pages are numbered from 0 here.  Without
// the page module every document is unreadable.
class PdfDocument {
 public:
  static constexpr int kOk = 0;
  static constexpr int kNeedsPassword = -102;  // locked, or the password was wrong
  static constexpr int kUnreadable = -1;

  PdfDocument();
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // kOk, kNeedsPassword or kUnreadable.  The password is tried as the user
  // and as the owner password.
  int Load(const QString& path, const QByteArray& password = {});
  int LoadData(const QByteArray& bytes, const QByteArray& password = {});
  bool IsOpen() const { return open_; }
  int PageCount() const;
  // The page's size in points (1/72 inch), rotation of the page applied.
  std::optional<QSizeF> PageSize(int index) const;
  // The page drawn at `zoom` × 96 dots per inch (the screen's resolution),
  // turned by `quarterTurns` quarter turns counter-clockwise.  A null
  // image when the page does not exist or cannot be drawn.
  QImage RenderPage(int index, double zoom, int quarterTurns = 0) const;
  void Close();

 private:
  // poppler itself lives in a module loaded on first use (platform/Modules.h).
  std::unique_ptr<PdfBackend> impl_;
  bool open_ = false;
};

}  // namespace pelko
