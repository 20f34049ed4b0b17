#include "cli/HeadlessBook.h"

#include <QFileInfo>

#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/PageThread.h"
#include "view/ReaderView.h"
#include "view/SettingsStore.h"

namespace pelko::cli {

bool LoadHeadless(HeadlessBook& hb, const QString& path, QString& error, const LayoutOptions& layout) {
  if (!QFileInfo(path).isFile()) {
    error = QStringLiteral("no such file");
    return false;
  }
  hb.measurer = std::make_shared<QtMeasurer>(layout.font);
  ebook& book = hb.book;
  book.writingMode = layout.vertical ? 1 : 0;
  book.singlePage = layout.single;
  // The reader's geometry: the built-in paper centred in the reading area.
  ViewSettings view = ViewSettingsFromSettings(SettingsStore());
  view.readerFont = layout.font;
  ComputeGeometry(book, MakeGeometryInput(view, book, layout.area, layout.margin));
  ComputeLinesPerPage(book, LayoutSample(book, path), true, layout.hspace, layout.vspace, *hb.measurer);
  SelectMeasuringFont(book, hb.measurer);
  UseMeasuredLineBreaks(book);
  TPageThread::Options opt;
  opt.path = path;
  if (!PaginateNow(book, opt) || book.ItemCount() == 0) {
    error = QStringLiteral("无法打开本书！");
    return false;
  }
  book.pageCount = book.TotalPages();
  return true;
}

}  // namespace pelko::cli
