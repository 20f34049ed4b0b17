#include "cli/HeadlessBook.h"

#include "view/ReaderView.h"
#include "view/SettingsStore.h"

namespace pelko::cli {

bool LoadHeadless(HeadlessBook& hb, const QString& path, QString& error, const LayoutOptions& layout) {
  hb.measurer = std::make_shared<QtMeasurer>(layout.font);
  // The reader's geometry: the built-in paper centred in the reading area.
  ViewSettings view = ViewSettingsFromSettings(SettingsStore());
  view.readerFont = layout.font;
  OffscreenLayout offscreen;
  offscreen.screen = layout.area;
  offscreen.vertical = layout.vertical;
  offscreen.single = layout.single;
  offscreen.hspace = layout.hspace;
  offscreen.vspace = layout.vspace;
  offscreen.margin = layout.margin;
  return LayoutTextBook(hb.book, path, view, offscreen, hb.measurer, &error);
}

}  // namespace pelko::cli
