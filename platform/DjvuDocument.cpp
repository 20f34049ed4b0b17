/*
 * Wraps a DjVu backend from the page module, and open_ records whether the last load succeeded, so
 * every query on an unloaded or failed document returns an empty answer without reaching the
 * backend.
 */
#include "platform/DjvuDocument.h"

#include "platform/ModuleInterfaces.h"

namespace pelko {

DjvuDocument::DjvuDocument() {
  if (PageBackends* b = LoadedPageBackends()) impl_ = b->NewDjvu();
}

DjvuDocument::~DjvuDocument() = default;

void DjvuDocument::Close() {
  // Each close gets a fresh backend, so nothing from the previous file survives; without the
  // module impl_ stays null.
  if (PageBackends* b = LoadedPageBackends()) impl_ = b->NewDjvu();
  open_ = false;
}

bool DjvuDocument::Load(const QString& path) {
  Close();
  open_ = impl_ && impl_->Load(path);
  return open_;
}

int DjvuDocument::PageCount() const { return open_ ? impl_->PageCount() : 0; }

std::optional<DjvuDocument::PageInfo> DjvuDocument::Info(int index) const {
  PageInfo info;
  if (!open_ || !impl_->Info(index, &info.width, &info.height, &info.dpi)) return std::nullopt;
  return info;
}

QImage DjvuDocument::RenderPage(int index, double zoom, int quarterTurns) const {
  return open_ ? impl_->RenderPage(index, zoom, quarterTurns) : QImage();
}

QImage DjvuDocument::RenderPageWidth(int index, int width, int quarterTurns) const {
  return open_ ? impl_->RenderPageWidth(index, width, quarterTurns) : QImage();
}

}  // namespace pelko
