#pragma once
#include <QFont>
#include <QString>

#include <memory>

#include "core/Ebook.h"
#include "platform/QtMeasurer.h"

namespace pelko::cli {

// A book laid out without a window, on a fixed single page, through the same
// page thread and line breaker as the reader.
struct HeadlessBook {
  std::unique_ptr<QtMeasurer> measurer;
  ebook book;
};

// False with a reason when the file cannot be read.
bool LoadHeadless(HeadlessBook& hb, const QString& path, QString& error);

}  // namespace pelko::cli
