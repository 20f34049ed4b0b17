#pragma once
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace pelko {

class DjvuBackend;

// A DjVu document through DjVuLibre's ddjvu interface.  Pages are numbered
// from 0.  Each document has its own ddjvu context, so two documents never
// share a message queue.
class DjvuDocument {
 public:
  DjvuDocument();
  ~DjvuDocument();
  DjvuDocument(const DjvuDocument&) = delete;
  DjvuDocument& operator=(const DjvuDocument&) = delete;

  bool Load(const QString& path);
  bool IsOpen() const { return open_; }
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
  // DjVuLibre lives in a module loaded on first use (platform/Modules.h).
  std::unique_ptr<DjvuBackend> impl_;
  bool open_ = false;
};

}  // namespace pelko
