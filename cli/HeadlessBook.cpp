#include "cli/HeadlessBook.h"

#include "cli/Cli.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "view/ReaderView.h"

namespace pelko::cli {

void CliPrompt::Message(const QString& text) { Err(text + QLatin1Char('\n')); }

HeadlessBook::HeadlessBook() : io(book, settings, prompt) {
  io.hooks.translate = [](const char* key) { return QString::fromUtf8(key); };
}

void PrepareHeadless(HeadlessBook& hb, const QString& sample, const LayoutOptions& layout) {
  hb.measurer = std::make_shared<QtMeasurer>(layout.font);
  const SettingsStore defaults;  // no picture decoded: only the paper's size matters
  ViewSettings view = ViewSettingsWithoutPictures(defaults);
  view.readerFont = layout.font;
  ComputeGeometry(hb.book, MakeGeometryInput(view, PaperPictureSize(defaults), hb.book, layout.area, layout.margin));
  ComputeLinesPerPage(hb.book, sample, true, layout.hspace, layout.vspace, *hb.measurer);
  SelectMeasuringFont(hb.book, hb.measurer);
  UseMeasuredLineBreaks(hb.book);
}

bool LoadHeadless(HeadlessBook& hb, const QString& path, QString& error, const LayoutOptions& layout) {
  hb.measurer = std::make_shared<QtMeasurer>(layout.font);
  // The reader's geometry: the built-in paper centred in the reading area.
  // Only the paper's size matters here; commands that draw decode the
  // pictures themselves, so none is decoded for laying out.
  const SettingsStore defaults;
  ViewSettings view = ViewSettingsWithoutPictures(defaults);
  view.readerFont = layout.font;
  const QSize paper = PaperPictureSize(defaults);
  hb.settings.SetBool(QStringLiteral("onepage"), layout.single);
  hb.settings.SetInt(QStringLiteral("Writing_mode"), layout.vertical ? 1 : 0);
  auto prepare = [&](ebook& book, const QString& sample) {
    // A saved book's own spacing, as the reader takes it from the book.
    const int hspace = book.stored ? hb.settings.IntValue(QStringLiteral("hspace"), layout.hspace) : layout.hspace;
    const int vspace = book.stored ? hb.settings.IntValue(QStringLiteral("vspace"), layout.vspace) : layout.vspace;
    ComputeGeometry(book, MakeGeometryInput(view, paper, book, layout.area, layout.margin));
    ComputeLinesPerPage(book, sample, true, hspace, vspace, *hb.measurer);
    SelectMeasuringFont(book, hb.measurer);
    UseMeasuredLineBreaks(book);
  };
  const OpenResult opened = OpenBookNow(hb.book, hb.io, hb.settings, path, prepare);
  hb.format = opened.format;
  if (!opened.ok) error = opened.error;
  return opened.ok;
}

}  // namespace pelko::cli
