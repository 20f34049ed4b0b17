#pragma once
#include <QFont>
#include <QSize>
#include <QString>

#include <memory>

#include "core/Geometry.h"
#include "platform/QtMeasurer.h"  // DefaultReaderFont
#include "view/PageRenderer.h"

namespace pelko {

class ebook;
class SettingsStore;
class TextMeasurer;

// The reading font and its colour from the settings ("FontName", "FontSize",
// "FontStyle", "FontColor" with red in the low byte).
QFont ReaderFontFromSettings(const SettingsStore& settings);
QColor ColorFromSetting(const SettingsStore& settings, const QString& name, const QColor& fallback);

// View settings with the built-in paper, wallpaper and cover and the stored
// choices of the user applied.
ViewSettings ViewSettingsFromSettings(const SettingsStore& settings);

// The same choices with no picture decoded (paper, wallpaper and cover stay
// null): for commands that lay books out but never draw them.
ViewSettings ViewSettingsWithoutPictures(const SettingsStore& settings);

// The size of the paper picture the settings choose (the user's picture when
// it can be read, else the built-in one), read from the picture's header where
// the format allows: what the page geometry needs without drawing.
QSize PaperPictureSize(const SettingsStore& settings);

// What the geometry needs from the view for a screen area.
GeometryInput MakeGeometryInput(const ViewSettings& v, const ebook& book, QSize screen, int defaultMargin);
// The same with the paper picture's size given apart (v.paper is not looked at).
GeometryInput MakeGeometryInput(const ViewSettings& v, QSize paperPicture, const ebook& book, QSize screen,
                                int defaultMargin);

// Options of a headless layout (the command line, tests, benchmarks).
struct OffscreenLayout {
  QSize screen{1280, 800};
  bool vertical = false;
  bool single = false;
  int hspace = 5, vspace = 13, margin = 40;
};

// Lays out a text file into the book the way the reader does, waiting for
// the whole book.  False with a message when the file cannot be read.
bool LayoutTextBook(ebook& book, const QString& path, const ViewSettings& v, const OffscreenLayout& layout,
                    std::shared_ptr<TextMeasurer> measurer, QString* error = nullptr);

// Lays out paragraphs handed in directly (tests and benchmarks).
void LayoutParagraphs(ebook& book, const QStringList& paragraphs, const ViewSettings& v, const OffscreenLayout& layout,
                      std::shared_ptr<TextMeasurer> measurer);

}  // namespace pelko
