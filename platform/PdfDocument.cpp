/*
 * Forwards PDF work to a backend from the page module; open_ records whether the last load
 * reported kOk, and every query answers empty while it is false.
 */
#include "platform/PdfDocument.h"

#include "platform/ModuleInterfaces.h"
#include "platform/Modules.h"

namespace pelko {

PageBackends* LoadedPageBackends() {
  // Initialized once as a function-local static; a missing module leaves nullptr here for the life
  // of the process.
  static PageBackends* const backends = [] {
    using Entry = PageBackends* (*)();
    auto entry = reinterpret_cast<Entry>(ModuleSymbol("pelko_pages", "pelko_module_pages"));
    return entry ? entry() : nullptr;
  }();
  return backends;
}

PdfDocument::PdfDocument() {
  if (PageBackends* b = LoadedPageBackends()) impl_ = b->NewPdf();
}

PdfDocument::~PdfDocument() = default;

int PdfDocument::Load(const QString& path, const QByteArray& password) {
  // Without a backend every document reports kUnreadable.
  const int r = impl_ ? impl_->Load(path, password) : kUnreadable;
  open_ = r == kOk;
  return r;
}

int PdfDocument::LoadData(const QByteArray& bytes, const QByteArray& password) {
  const int r = impl_ ? impl_->LoadData(bytes, password) : kUnreadable;
  open_ = r == kOk;
  return r;
}

int PdfDocument::PageCount() const { return open_ ? impl_->PageCount() : 0; }

std::optional<QSizeF> PdfDocument::PageSize(int index) const {
  return open_ ? impl_->PageSize(index) : std::nullopt;
}

QImage PdfDocument::RenderPage(int index, double zoom, int quarterTurns) const {
  return open_ ? impl_->RenderPage(index, zoom, quarterTurns) : QImage();
}

void PdfDocument::Close() {
  // Close swaps in a fresh backend, so the loaded document goes away with the old one.
  if (PageBackends* b = LoadedPageBackends()) impl_ = b->NewPdf();
  open_ = false;
}

}  // namespace pelko
