#pragma once
#include <QFont>
#include <QSize>
#include <QString>

#include <memory>

#include "core/Ebook.h"
#include "platform/QtMeasurer.h"

namespace pelko::cli {

// The reader's layout when nothing is configured: its reading area, font,
// margin and spacing.
struct LayoutOptions {
  QSize area{1024, 720};
  QFont font = DefaultReaderFont();
  int margin = 40;
  int hspace = 5, vspace = 13;
  bool vertical = false;
  bool single = false;
};

// A book laid out without a window through the same page thread and line
// breaker as the reader.
struct HeadlessBook {
  std::shared_ptr<QtMeasurer> measurer;
  ebook book;
};

// Lays out a source file (not a container); false with a reason when it
// cannot be read.
bool LoadHeadless(HeadlessBook& hb, const QString& path, QString& error, const LayoutOptions& layout = {});

}  // namespace pelko::cli
