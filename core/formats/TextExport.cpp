/*
 * Writes the book's text items to a file through a QSaveFile, which stays temporary until commit,
 * so every failed step cancels writing and reports the file's error string.
 */
#include "core/formats/TextExport.h"

#include <QSaveFile>

#include "core/Ebook.h"
#include "core/Paragraphs.h"

namespace pelko {

bool ExportText(const ebook& book, const QString& path, QString* error) {
  QSaveFile out(path);
  auto fail = [&] {
    if (error) *error = out.errorString();
    out.cancelWriting();
    return false;
  };
  if (!out.open(QIODevice::WriteOnly)) return fail();
  if (out.write("\xEF\xBB\xBF", 3) != 3) return fail();
  for (const auto& item : book.Items()) {
    if (item->IsPicture()) continue;
    auto& text = static_cast<TSegment&>(*item);
    QByteArray chunk;
    for (const QString& paragraph : JoinParagraphs(text, 0, text.Count() - 1)) {
      chunk += paragraph.toUtf8();
      chunk += "\r\n";
      // The UTF-8 text is written out in roughly 1 MiB chunks, so a huge item is never held whole.
      if (chunk.size() >= (1 << 20)) {
        if (out.write(chunk) != chunk.size()) return fail();
        chunk.clear();
      }
    }
    if (out.write(chunk) != chunk.size()) return fail();
  }
  if (!out.commit()) {
    if (error) *error = out.errorString();
    return false;
  }
  return true;
}

}  // namespace pelko
