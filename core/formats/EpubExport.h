#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

class QIODevice;

namespace pelko {

class ebook;

struct EpubOptions {
  int epubIndent = 0;     // the "epub_indent" setting: above 0 writes main.css
  QString userName;       // the contributor when the book names no creator
  QString localeName;     // the language when the book names none ("zh_CN")
  std::function<QString(const QString&)> translate;  // identity when unset
  double version = 1.37;
  int build = 887;
  // The bytes of a stored video "$vwN" of the book's source container.
  std::function<QByteArray(int slot)> storedVideo;
};

// Writes the book as an EPUB 2 file, replacing `path` atomically: a cover,
// a cover page, an NCX, one XHTML file per chapter of the contents (or
// book.html without contents), the pictures and local videos, the OPF.
bool ExportEpub(const ebook& book, const QString& path, const EpubOptions& options = {}, QString* error = nullptr);
bool ExportEpubToStream(const ebook& book, QIODevice& out, const EpubOptions& options = {}, QString* error = nullptr);

// The generated cover: the default cover picture with the title on it, split
// over two lines (and the font shrunk) when it is too wide.
QImage DrawCover(const ebook& book, const QString& title, const EpubOptions& options = {});

// Text as XML character data or attribute value.
QString XmlEscape(const QString& text);

}  // namespace pelko
