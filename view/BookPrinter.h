#pragma once
#include <QFont>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

#include "view/PageRenderer.h"

class QPagedPaintDevice;

namespace pelko {

class ebook;
class TPageThread;
class QtMeasurer;

// The resolution a printer (or PDF writer) is set to before printing: the
// one the reading font is measured at, so that the printed lines break
// exactly where they are measured to.  Text stays vector output.
int PrintResolution();

// Prints a page range of a book.  The book is laid out again for the
// printer's page on a copy (the same items, broken anew on a page thread),
// so the screen's layout, page and selection are never touched: nothing
// has to be restored when printing ends, is cancelled or fails.
//
// Page numbers of a range: 0 is the cover, 1 … N the book's pages.
class TBookPrinter {
 public:
  // screenView: the reader's view (font, colours, display mode); hspace and
  // vspace: the screen's line and column spacing.
  TBookPrinter(const ebook& source, const ViewSettings& screenView, int hspace, int vspace);
  ~TBookPrinter();
  TBookPrinter(const TBookPrinter&) = delete;
  TBookPrinter& operator=(const TBookPrinter&) = delete;

  // Computes the printer page layout for the device (whose resolution is
  // already PrintResolution()) and starts breaking the copy into pages.
  void StartLayout(QPagedPaintDevice& device);
  // Waits in an event loop (never a busy loop) until the layout ends.
  // False when cancelled (asked every 50 ms) or when the page thread failed.
  bool WaitForLayout(const std::function<bool()>& cancelled = {},
                     const std::function<void(int lines)>& progress = {});
  // Prints pages from … to (0 = cover; `to` is cut at the last page) on the
  // device, one page per sheet.  The number of sheets printed, or -1 with a
  // reason; the job is ended in every case.
  int Print(QPagedPaintDevice& device, int from, int to, QString* error = nullptr);

  ebook& Book() { return *copy_; }
  int PageCount() const;
  QSize Area() const { return area_; }

 private:
  const ebook& source_;
  ViewSettings view_;
  int hspace_, vspace_;
  std::unique_ptr<ebook> copy_;
  std::unique_ptr<TPageThread> thread_;
  std::shared_ptr<QtMeasurer> measurer_;
  TPageRenderer renderer_;
  QSize area_;
  double unit_ = 1.0;
  bool laidOut_ = false;
};

}  // namespace pelko
