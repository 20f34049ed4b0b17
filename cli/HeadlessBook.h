#pragma once
#include <QFont>
#include <QSize>
#include <QString>

#include <memory>

#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/BookOpener.h"
#include "core/Ebook.h"
#include "platform/QtMeasurer.h"
#include "view/SettingsStore.h"

namespace pelko::cli {

// The reader's layout when nothing is configured: its reading area, font,
// margin and spacing.  Page mode and direction apply to books that are not
// saved books; a saved book keeps its own and its stored lines.
struct LayoutOptions {
  QSize area{1024, 720};
  QFont font = DefaultReaderFont();
  int margin = 40;
  int hspace = 5, vspace = 13;
  bool vertical = false;
  bool single = false;
};

// Messages to stderr; no questions answered, no password typed.
class CliPrompt : public UserPrompt {
 public:
  void Message(const QString& text) override;
  bool Ask(const QString&) override { return false; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// A book opened without a window through the same open service, page
// thread and line breaker as the reader.
struct HeadlessBook {
  HeadlessBook();
  std::shared_ptr<QtMeasurer> measurer;
  ebook book;
  SettingsStore settings;  // the built-in defaults; a saved book's own settings land here
  CliPrompt prompt;
  BookIO io;
  const FormatHandler* format = nullptr;
};

// Opens any format the reader opens and lays it out completely; false with
// a reason when it cannot be read.
// Gives an empty book the reader's geometry and line breaker (a book built
// here rather than opened, such as a download).
void PrepareHeadless(HeadlessBook& hb, const QString& sample, const LayoutOptions& layout = {});

bool LoadHeadless(HeadlessBook& hb, const QString& path, QString& error, const LayoutOptions& layout = {});

}  // namespace pelko::cli
