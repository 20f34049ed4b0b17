#pragma once
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

struct ddjvu_context_s;
struct ddjvu_document_s;

namespace pelko {

// A DjVu document through DjVuLibre's ddjvu interface.  Pages are numbered
// from 0.  Each document has its own ddjvu context, so two documents never
// share a message queue.
class DjvuDocument {
 public:
  DjvuDocument() = default;
  ~DjvuDocument();
  DjvuDocument(const DjvuDocument&) = delete;
  DjvuDocument& operator=(const DjvuDocument&) = delete;

  bool Load(const QString& path);
  bool IsOpen() const { return doc_ != nullptr; }
  int PageCount() const;
  // The page's size in its own pixels and its resolution in dots per inch.
  struct PageInfo {
    int width = 0, height = 0, dpi = 0;
  };
  std::optional<PageInfo> Info(int index) const;
  // The page drawn at `zoom` × 96 dots per inch, turned by `quarterTurns`
  // quarter turns counter-clockwise; null when it cannot be drawn.
  QImage RenderPage(int index, double zoom, int quarterTurns = 0) const;
  // The page drawn `width` pixels wide (height in proportion).
  QImage RenderPageWidth(int index, int width, int quarterTurns = 0) const;
  void Close();

 private:
  QImage Render(int index, int quarterTurns, const std::function<double(int w, int h, int dpi)>& scaleFor) const;
  ddjvu_context_s* ctx_ = nullptr;
  ddjvu_document_s* doc_ = nullptr;
};

}  // namespace pelko
