#pragma once
// Shared by the libFuzzer targets and their replay program.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

#include "base/UserPrompt.h"

namespace pelko {
class ebook;
}

namespace pelko::fuzz {

// Starts one offscreen Qt application for the process, so that pictures,
// code pages and the program path behave as in the program.
void Init();

// The bytes as a QByteArrayView / a copy.
inline QByteArrayView View(const uint8_t* data, size_t size) {
  return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}
inline QByteArray Bytes(const uint8_t* data, size_t size) { return View(data, size).toByteArray(); }

// A folder of this process for temporary files, removed at exit.
QString TempFolder();

// Writes the bytes to "input" + suffix in the temporary folder (replacing the
// previous input) and returns its path; parsers that open files get the same
// path the program would hand them.
QString WriteTemp(const uint8_t* data, size_t size, const QString& suffix);

// Splits the input at zero bytes into at most maxParts parts (the last part
// keeps any further zeros): targets that take several strings.
QList<QByteArray> SplitParts(QByteArrayView data, int maxParts);

// Opens the file through the open service as the reader does (format
// table, importer, page thread), with fixed character widths so that no
// font is needed; then drops the book.
void OpenAsBook(const QString& path);

// Lays a loaded book out again in place at another number of lines per
// page, with the same fixed character widths, as the reader does when its
// window changes size.
void RelayoutNow(ebook& book, int linesPerPage);

// A person who agrees to every question and types nothing.
class AgreeingPrompt : public UserPrompt {
 public:
  void Message(const QString&) override {}
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

}  // namespace pelko::fuzz
