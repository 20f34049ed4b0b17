#include "platform/PdfDocument.h"

#include <poppler-qt6.h>

#include <cmath>

namespace pelko {

std::optional<PagePixelSize> CappedPageSize(double width, double height, double scale) {
  if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(scale) || width <= 0 || height <= 0 ||
      scale <= 0)
    return std::nullopt;
  // Work in doubles until the result is known to fit an int.
  const double maxSide = PageRenderLimits::kMaxSide;
  scale = std::min({scale, maxSide / width, maxSide / height});
  const double pixels = width * scale * height * scale;
  if (pixels > double(PageRenderLimits::kMaxPixels))
    scale *= std::sqrt(double(PageRenderLimits::kMaxPixels) / pixels);
  const double w = std::ceil(width * scale - 1e-6), h = std::ceil(height * scale - 1e-6);
  if (!(w >= 1 && h >= 1 && w <= maxSide && h <= maxSide)) return std::nullopt;
  return PagePixelSize{QSize(int(w), int(h)), scale};
}

PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

int PdfDocument::Finish(std::unique_ptr<Poppler::Document> doc, const QByteArray& password) {
  doc_.reset();
  if (!doc) return kUnreadable;
  if (doc->isLocked()) {
    // unlock() answers true while the document stays locked.
    if (password.isEmpty() || (doc->unlock(QByteArray(), password) && doc->unlock(password, QByteArray())))
      return kNeedsPassword;
  }
  if (doc->numPages() <= 0) return kUnreadable;
  doc->setRenderHint(Poppler::Document::Antialiasing, true);
  doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
  doc_ = std::move(doc);
  return kOk;
}

int PdfDocument::Load(const QString& path, const QByteArray& password) {
  // A wrong password fails the load itself in some poppler versions;
  // loading without one tells a locked file from a broken one.
  auto doc = Poppler::Document::load(path, password, password);
  if (!doc && !password.isEmpty()) {
    auto locked = Poppler::Document::load(path);
    if (locked && locked->isLocked()) return kNeedsPassword;
  }
  return Finish(std::move(doc), password);
}

int PdfDocument::LoadData(const QByteArray& bytes, const QByteArray& password) {
  auto doc = Poppler::Document::loadFromData(bytes, password, password);
  if (!doc && !password.isEmpty()) {
    auto locked = Poppler::Document::loadFromData(bytes);
    if (locked && locked->isLocked()) return kNeedsPassword;
  }
  return Finish(std::move(doc), password);
}

int PdfDocument::PageCount() const { return doc_ ? doc_->numPages() : 0; }

std::optional<QSizeF> PdfDocument::PageSize(int index) const {
  if (!doc_ || index < 0 || index >= doc_->numPages()) return std::nullopt;
  const auto page = doc_->page(index);
  if (!page) return std::nullopt;
  return page->pageSizeF();
}

QImage PdfDocument::RenderPage(int index, double zoom, int quarterTurns) const {
  if (!doc_ || index < 0 || index >= doc_->numPages()) return {};
  const auto page = doc_->page(index);
  if (!page) return {};
  const QSizeF points = page->pageSizeF();
  const auto px = CappedPageSize(points.width(), points.height(), zoom * 96.0 / 72.0);
  if (!px) return {};
  const double dpi = px->scale * 72.0;
  static constexpr Poppler::Page::Rotation kTurns[] = {Poppler::Page::Rotate0, Poppler::Page::Rotate270,
                                                       Poppler::Page::Rotate180, Poppler::Page::Rotate90};
  // Poppler turns clockwise; the reader's turns are counter-clockwise.
  const int turn = ((quarterTurns % 4) + 4) % 4;
  // The full page, as many pixels as page rasterizers make of it (rounded
  // up), not poppler's own rounding of the same size.
  QSize size = px->size;
  if (turn % 2) size.transpose();
  return page->renderToImage(dpi, dpi, 0, 0, size.width(), size.height(), kTurns[turn]);
}

void PdfDocument::Close() { doc_.reset(); }

}  // namespace pelko
