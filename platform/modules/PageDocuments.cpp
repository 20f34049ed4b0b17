/*
 * Supplies the page document backends: PDF through poppler and DjVu through DjVuLibre, both
 * created by Backends, which pelko_module_pages exports. Both render a page to a QImage at a zoom
 * where 1 means 96 pixels per inch, with counter-clockwise quarter turns, and size the image
 * through CappedPageSize. The DjVu side reads synchronously: each decoding step loops on Pump
 * until libdjvu reports the job done, then drains any messages left over.
 */
#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

#include <libdjvu/ddjvuapi.h>
#include <poppler-qt6.h>

#include "platform/DjvuDocument.h"
#include "platform/ModuleInterfaces.h"
#include "platform/Modules.h"
#include "platform/PdfDocument.h"

namespace pelko {

namespace {

class PopplerPdf : public PdfBackend {
 public:
  int Load(const QString& path, const QByteArray& password) override;
  int LoadData(const QByteArray& bytes, const QByteArray& password) override;
  int PageCount() const override;
  std::optional<QSizeF> PageSize(int index) const override;
  QImage RenderPage(int index, double zoom, int quarterTurns) const override;

 private:
  static constexpr int kOk = PdfDocument::kOk;
  static constexpr int kNeedsPassword = PdfDocument::kNeedsPassword;
  static constexpr int kUnreadable = PdfDocument::kUnreadable;
  // Finish is the shared tail of Load and LoadData. It checks the password and the page count, and
  // keeps the document only on success.
  int Finish(std::unique_ptr<Poppler::Document> doc, const QByteArray& password);
  std::unique_ptr<Poppler::Document> doc_;
};

class LibreDjvu : public DjvuBackend {
 public:
  ~LibreDjvu() override { Close(); }
  bool Load(const QString& path) override;
  int PageCount() const override;
  bool Info(int index, int* width, int* height, int* dpi) const override;
  QImage RenderPage(int index, double zoom, int quarterTurns) const override;
  QImage RenderPageWidth(int index, int width, int quarterTurns) const override;

 private:
  void Close();
  QImage Render(int index, int quarterTurns, const std::function<double(int w, int h, int dpi)>& scaleFor) const;
  ddjvu_context_t* ctx_ = nullptr;
  ddjvu_document_t* doc_ = nullptr;
};

int PopplerPdf::Finish(std::unique_ptr<Poppler::Document> doc, const QByteArray& password) {
  // Any previous document is dropped, even when this load fails.
  doc_.reset();
  if (!doc) return kUnreadable;
  if (doc->isLocked()) {
    // unlock() answers true while the document stays locked.
    if (password.isEmpty() || (doc->unlock(QByteArray(), password) && doc->unlock(password, QByteArray())))
      return kNeedsPassword;
  }
  // A document with no pages is treated as unreadable, like one that failed to parse.
  if (doc->numPages() <= 0) return kUnreadable;
  doc->setRenderHint(Poppler::Document::Antialiasing, true);
  doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
  doc_ = std::move(doc);
  return kOk;
}

int PopplerPdf::Load(const QString& path, const QByteArray& password) {
  // A wrong password fails the load itself in some poppler versions;
  // loading without one tells a locked file from a broken one.
  auto doc = Poppler::Document::load(path, password, password);
  // The second load happens only when a password was given. With none, a locked file reaches
  // Finish, which returns kNeedsPassword.
  if (!doc && !password.isEmpty()) {
    auto locked = Poppler::Document::load(path);
    if (locked && locked->isLocked()) return kNeedsPassword;
  }
  return Finish(std::move(doc), password);
}

int PopplerPdf::LoadData(const QByteArray& bytes, const QByteArray& password) {
  auto doc = Poppler::Document::loadFromData(bytes, password, password);
  if (!doc && !password.isEmpty()) {
    auto locked = Poppler::Document::loadFromData(bytes);
    if (locked && locked->isLocked()) return kNeedsPassword;
  }
  return Finish(std::move(doc), password);
}

int PopplerPdf::PageCount() const { return doc_ ? doc_->numPages() : 0; }

std::optional<QSizeF> PopplerPdf::PageSize(int index) const {
  if (!doc_ || index < 0 || index >= doc_->numPages()) return std::nullopt;
  const auto page = doc_->page(index);
  if (!page) return std::nullopt;
  return page->pageSizeF();
}

QImage PopplerPdf::RenderPage(int index, double zoom, int quarterTurns) const {
  if (!doc_ || index < 0 || index >= doc_->numPages()) return {};
  const auto page = doc_->page(index);
  if (!page) return {};
  const QSizeF points = page->pageSizeF();
  // At zoom 1, 72-point page units become 96 pixels per inch. A 612 x 792 pt page then asks for
  // scale 1.333, about 816 x 1056 px, before CappedPageSize applies its limit.
  const auto px = CappedPageSize(points.width(), points.height(), zoom * 96.0 / 72.0);
  if (!px) return {};
  // The dpi is taken from the capped scale, so a page shrunk by the cap renders at the matching
  // resolution.
  const double dpi = px->scale * 72.0;
  // The table is indexed by counter-clockwise turn. For example, quarterTurns -1 normalizes to 3,
  // which selects Rotate90.
  static constexpr Poppler::Page::Rotation kTurns[] = {Poppler::Page::Rotate0, Poppler::Page::Rotate270,
                                                       Poppler::Page::Rotate180, Poppler::Page::Rotate90};
  // Poppler turns clockwise; the reader's turns are counter-clockwise.
  const int turn = ((quarterTurns % 4) + 4) % 4;
  // The full page, as many pixels as page rasterizers make of it (rounded
  // up), not poppler's own rounding of the same size.
  QSize size = px->size;
  // Odd turns swap width and height, so the requested rectangle covers the turned page.
  if (turn % 2) size.transpose();
  return page->renderToImage(dpi, dpi, 0, 0, size.width(), size.height(), kTurns[turn]);
}

// Empties the context's message queue, first waiting for one message when
// asked.  The documents here are read synchronously, so the messages only
// tell that something progressed.
void Pump(ddjvu_context_t* ctx, bool wait) {
  // With wait set, this blocks until libdjvu posts at least one message.
  if (wait) ddjvu_message_wait(ctx);
  while (ddjvu_message_peek(ctx)) ddjvu_message_pop(ctx);
}

struct PageDeleter {
  void operator()(ddjvu_page_t* p) const { ddjvu_page_release(p); }
};
struct FormatDeleter {
  void operator()(ddjvu_format_t* f) const { ddjvu_format_release(f); }
};

void LibreDjvu::Close() {
  if (doc_) ddjvu_document_release(doc_);
  if (ctx_) ddjvu_context_release(ctx_);
  doc_ = nullptr;
  ctx_ = nullptr;
}

bool LibreDjvu::Load(const QString& path) {
  Close();
  // Each Load creates a fresh context, since Close has released the previous one.
  ctx_ = ddjvu_context_create("pelko");
  if (!ctx_) return false;
  ddjvu_cache_set_size(ctx_, 10485760);
  // The loop after this call blocks until the whole document structure is decoded, then leftover
  // messages are drained.
  doc_ = ddjvu_document_create_by_filename_utf8(ctx_, path.toUtf8().constData(), 1);
  if (!doc_) {
    Close();
    return false;
  }
  while (!ddjvu_document_decoding_done(doc_)) Pump(ctx_, true);
  Pump(ctx_, false);
  // After a decoding error or a document with zero pages, the backend is left closed, so PageCount
  // reports 0.
  if (ddjvu_document_decoding_error(doc_) || ddjvu_document_get_pagenum(doc_) <= 0) {
    Close();
    return false;
  }
  return true;
}

int LibreDjvu::PageCount() const { return doc_ ? ddjvu_document_get_pagenum(doc_) : 0; }

bool LibreDjvu::Info(int index, int* width, int* height, int* dpi) const {
  if (!doc_ || index < 0 || index >= PageCount()) return false;
  // The page info call below reports a status under DDJVU_JOB_OK while it is still working, and
  // each pass waits for a message.
  ddjvu_pageinfo_t info{};
  ddjvu_status_t r;
  while ((r = ddjvu_document_get_pageinfo(doc_, index, &info)) < DDJVU_JOB_OK) Pump(ctx_, true);
  Pump(ctx_, false);
  // Failed or stopped jobs, and pages without a size, return false. A missing dpi falls back to
  // 300, the same fallback Render uses.
  if (r >= DDJVU_JOB_FAILED || info.width <= 0 || info.height <= 0) return false;
  *width = info.width;
  *height = info.height;
  *dpi = info.dpi > 0 ? info.dpi : 300;
  return true;
}

QImage LibreDjvu::Render(int index, int quarterTurns,
                            const std::function<double(int w, int h, int dpi)>& scaleFor) const {
  if (!doc_ || index < 0 || index >= PageCount()) return {};
  // The deleter releases the page on every return path.
  std::unique_ptr<ddjvu_page_t, PageDeleter> page(ddjvu_page_create_by_pageno(doc_, index));
  if (!page) return {};
  while (!ddjvu_page_decoding_done(page.get())) Pump(ctx_, true);
  Pump(ctx_, false);
  if (ddjvu_page_decoding_error(page.get())) return {};
  // The page's own initial rotation is added to the requested turns and normalized to 0–3. For
  // example, initial 1 with quarterTurns -3 gives (1 - 3 + 4) % 4 = 2.
  const int turn = (int(ddjvu_page_get_initial_rotation(page.get())) + quarterTurns % 4 + 4) % 4;
  ddjvu_page_set_rotation(page.get(), ddjvu_page_rotation_t(turn));
  // Width and height are read after set_rotation, so they describe the turned page.
  const int w = ddjvu_page_get_width(page.get()), h = ddjvu_page_get_height(page.get());
  const int dpi = ddjvu_page_get_resolution(page.get());
  if (w <= 0 || h <= 0) return {};
  // scaleFor receives those sizes and the resolution, which is 300 when the page gives none.
  const auto px = CappedPageSize(w, h, scaleFor(w, h, dpi > 0 ? dpi : 300));
  if (!px) return {};
  // The row size rounds 3 bytes per pixel up to a multiple of 4. For example, outW 101 needs 303
  // bytes, which round up to 304.
  const int outW = px->size.width(), outH = px->size.height();
  // Rows of 24-bit pixels padded to 4 bytes, top row first.
  const qsizetype rowSize = (qsizetype(outW) * 3 + 3) & ~qsizetype(3);
  QImage image(outW, outH, QImage::Format_RGB888);
  if (image.isNull()) return {};
  std::unique_ptr<ddjvu_format_t, FormatDeleter> format(ddjvu_format_create(DDJVU_FORMAT_RGB24, 0, nullptr));
  if (!format) return {};
  // Both settings are 1: rows are stored top first, and the rectangle's y counts from the top,
  // matching QImage's layout.
  ddjvu_format_set_row_order(format.get(), 1);
  ddjvu_format_set_y_direction(format.get(), 1);
  // The same rectangle serves as page rect and render rect, so the whole page is scaled into the
  // full output.
  ddjvu_rect_t rect{0, 0, unsigned(outW), unsigned(outH)};
  // QImage rows are 4-byte aligned too, so it is the render buffer itself.
  if (image.bytesPerLine() != rowSize) return {};
  // When the padding does not match, the render is refused above rather than writing rows of
  // another size into the image.
  if (!ddjvu_page_render(page.get(), DDJVU_RENDER_COLOR, &rect, &rect, format.get(), (unsigned long)rowSize,
                         reinterpret_cast<char*>(image.bits()))) {
    // Some pages have no colour layers to draw (empty or text-only ones).
    image.fill(Qt::white);
  }
  return image;
}

QImage LibreDjvu::RenderPage(int index, double zoom, int quarterTurns) const {
  // At zoom 1, a page is drawn at 96 pixels per inch of its own resolution. For example, a 300 dpi
  // page at zoom 1 is scaled by 0.32.
  return Render(index, quarterTurns, [zoom](int, int, int dpi) { return zoom * 96.0 / dpi; });
}

QImage LibreDjvu::RenderPageWidth(int index, int width, int quarterTurns) const {
  // The scale makes the page exactly the requested width. For example, a page 2550 px wide with
  // width 850 is scaled by 1/3.
  return Render(index, quarterTurns, [width](int w, int, int) { return double(width) / w; });
}


class Backends : public PageBackends {
 public:
  // Each call returns a new, independent backend.
  std::unique_ptr<PdfBackend> NewPdf() override { return std::make_unique<PopplerPdf>(); }
  std::unique_ptr<DjvuBackend> NewDjvu() override { return std::make_unique<LibreDjvu>(); }
};

}  // namespace

}  // namespace pelko

// The process has one Backends object, and every call returns it.
PELKO_MODULE_EXPORT pelko::PageBackends* pelko_module_pages() {
  static pelko::Backends backends;
  return &backends;
}
