#include "platform/DjvuDocument.h"

#include <libdjvu/ddjvuapi.h>

#include <memory>

#include "platform/PdfDocument.h"

namespace pelko {
namespace {

// Empties the context's message queue, first waiting for one message when
// asked.  The documents here are read synchronously, so the messages only
// tell that something progressed.
void Pump(ddjvu_context_t* ctx, bool wait) {
  if (wait) ddjvu_message_wait(ctx);
  while (ddjvu_message_peek(ctx)) ddjvu_message_pop(ctx);
}

struct PageDeleter {
  void operator()(ddjvu_page_t* p) const { ddjvu_page_release(p); }
};
struct FormatDeleter {
  void operator()(ddjvu_format_t* f) const { ddjvu_format_release(f); }
};

}  // namespace

DjvuDocument::~DjvuDocument() { Close(); }

void DjvuDocument::Close() {
  if (doc_) ddjvu_document_release(doc_);
  if (ctx_) ddjvu_context_release(ctx_);
  doc_ = nullptr;
  ctx_ = nullptr;
}

bool DjvuDocument::Load(const QString& path) {
  Close();
  ctx_ = ddjvu_context_create("pelko");
  if (!ctx_) return false;
  ddjvu_cache_set_size(ctx_, 10485760);
  doc_ = ddjvu_document_create_by_filename_utf8(ctx_, path.toUtf8().constData(), 1);
  if (!doc_) {
    Close();
    return false;
  }
  while (!ddjvu_document_decoding_done(doc_)) Pump(ctx_, true);
  Pump(ctx_, false);
  if (ddjvu_document_decoding_error(doc_) || ddjvu_document_get_pagenum(doc_) <= 0) {
    Close();
    return false;
  }
  return true;
}

int DjvuDocument::PageCount() const { return doc_ ? ddjvu_document_get_pagenum(doc_) : 0; }

std::optional<DjvuDocument::PageInfo> DjvuDocument::Info(int index) const {
  if (!doc_ || index < 0 || index >= PageCount()) return std::nullopt;
  ddjvu_pageinfo_t info{};
  ddjvu_status_t r;
  while ((r = ddjvu_document_get_pageinfo(doc_, index, &info)) < DDJVU_JOB_OK) Pump(ctx_, true);
  Pump(ctx_, false);
  if (r >= DDJVU_JOB_FAILED || info.width <= 0 || info.height <= 0) return std::nullopt;
  return PageInfo{info.width, info.height, info.dpi > 0 ? info.dpi : 300};
}

QImage DjvuDocument::Render(int index, int quarterTurns,
                            const std::function<double(int w, int h, int dpi)>& scaleFor) const {
  if (!doc_ || index < 0 || index >= PageCount()) return {};
  std::unique_ptr<ddjvu_page_t, PageDeleter> page(ddjvu_page_create_by_pageno(doc_, index));
  if (!page) return {};
  while (!ddjvu_page_decoding_done(page.get())) Pump(ctx_, true);
  Pump(ctx_, false);
  if (ddjvu_page_decoding_error(page.get())) return {};
  const int turn = (int(ddjvu_page_get_initial_rotation(page.get())) + quarterTurns % 4 + 4) % 4;
  ddjvu_page_set_rotation(page.get(), ddjvu_page_rotation_t(turn));
  const int w = ddjvu_page_get_width(page.get()), h = ddjvu_page_get_height(page.get());
  const int dpi = ddjvu_page_get_resolution(page.get());
  if (w <= 0 || h <= 0) return {};
  const auto px = CappedPageSize(w, h, scaleFor(w, h, dpi > 0 ? dpi : 300));
  if (!px) return {};
  const int outW = px->size.width(), outH = px->size.height();
  // Rows of 24-bit pixels padded to 4 bytes, top row first.
  const qsizetype rowSize = (qsizetype(outW) * 3 + 3) & ~qsizetype(3);
  QImage image(outW, outH, QImage::Format_RGB888);
  if (image.isNull()) return {};
  std::unique_ptr<ddjvu_format_t, FormatDeleter> format(ddjvu_format_create(DDJVU_FORMAT_RGB24, 0, nullptr));
  if (!format) return {};
  ddjvu_format_set_row_order(format.get(), 1);
  ddjvu_format_set_y_direction(format.get(), 1);
  ddjvu_rect_t rect{0, 0, unsigned(outW), unsigned(outH)};
  // QImage rows are 4-byte aligned too, so it is the render buffer itself.
  if (image.bytesPerLine() != rowSize) return {};
  if (!ddjvu_page_render(page.get(), DDJVU_RENDER_COLOR, &rect, &rect, format.get(), (unsigned long)rowSize,
                         reinterpret_cast<char*>(image.bits()))) {
    // Some pages have no colour layers to draw (empty or text-only ones).
    image.fill(Qt::white);
  }
  return image;
}

QImage DjvuDocument::RenderPage(int index, double zoom, int quarterTurns) const {
  return Render(index, quarterTurns, [zoom](int, int, int dpi) { return zoom * 96.0 / dpi; });
}

QImage DjvuDocument::RenderPageWidth(int index, int width, int quarterTurns) const {
  return Render(index, quarterTurns, [width](int w, int, int) { return double(width) / w; });
}

}  // namespace pelko
