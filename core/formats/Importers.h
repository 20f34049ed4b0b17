#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <vector>

namespace pelko {

class ebook;

// A picture as an importer found it: the encoded bytes, their format and the
// member name it came from.
struct ImportedPicture {
  QByteArray bytes;
  QString format;  // "jpg", "png", "gif", "bmp"
  QString name;
  QString path = {};  // the member path without extension, for page order
};

// What list-source importers (ZIP, RAR, UMD) deliver to the page thread: the
// paragraphs in order ("<pelko_file_separator/>" starts the next file on a
// new page) or, for picture archives, the pictures of an album.
struct ListSource {
  QStringList paragraphs;
  std::vector<ImportedPicture> pictures;
  QString title;
  QStringList messages;  // notices for the user, e.g. members that were skipped
};

// Entry points the page thread calls for each format.  Each returns false
// (with a message in `error` when it has one) when the file cannot be read.
bool ReadZipBook(const QString& path, ListSource& out, QString& error);
bool ReadRarBook(const QString& path, ListSource& out, QString& error);
bool ReadUmdBook(const QString& path, ListSource& out, QString& error);
// DOCX and JAR importers fill the book themselves; they stop (false) once
// `terminated` becomes true.
bool ImportDocx(ebook& book, const QString& path, QString& error, const std::atomic<bool>* terminated = nullptr);
bool ImportJar(ebook& book, const QString& path, QString& error, const std::atomic<bool>* terminated = nullptr);
// EPUB fills the book itself; `parsed` is called once the package was read
// (before the pages are built), so that the reader may stop waiting.  The
// import stops early when `terminated` becomes true.
bool ImportEpub(ebook& book, const QString& path, const std::atomic<bool>& terminated,
                const std::function<void()>& parsed, QString& error);

// The first text of a document, for choosing the script and the line pitch
// before pagination; empty when none can be read.
QString EpubSampleText(const QString& path);
QString DocxSampleText(const QString& path);

}  // namespace pelko
