#pragma once
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/FileTypes.h"

namespace pelko {

class ebook;
class BookIO;
class TNameValueList;
struct ListSource;
struct EpubOptions;

// ---- format handlers --------------------------------------------------------
//
// Every format the reader opens is one row of the table in BookOpener.cpp:
// its extensions, optionally a test of its first bytes, and the function
// that brings it into a book.  The reader's page thread, `pelko --screenshot`
// and every pelko-cli command open books through this table, so a format
// added here opens everywhere with the same settings.
//
// To add a format:
//  1. Write its importer in core/formats/<Format>.cpp with one entry point
//     of one of the kinds below (declare it in core/formats/Importers.h; a
//     stub there may already name it, e.g. ReadUmdBook, ImportDocx,
//     ImportJar, ImportEpub: then replace the stub and the row already
//     calls yours).
//  2. Add one row to kFormats in BookOpener.cpp (or fill in the existing
//     row's function).  Rows are tried by extension first; the sniff
//     functions decide for files whose extension names no format.
//  3. Give the importer a libFuzzer target.

enum class FormatKind {
  Container,  // a saved book (.plk, executable e-book): loaded whole, lines as stored
  Importer,   // fills the book's items itself (EPUB, DOCX, JAR)
  List,       // hands paragraphs or pictures to the page thread (ZIP, RAR, UMD)
  Text,       // decoded and split into lines by TLineStream
  Viewer,     // drawn by a document viewer of its own (PDF, DjVu)
};

struct FormatHandler {
  const char* name;      // short and stable: "text", "epub", "zip"…
  BookRoute route;
  FormatKind kind;
  QStringList extensions;  // lower case, with the dot
  // True when the first bytes of a file are this format's (may be empty).
  std::function<bool(QByteArrayView head)> sniff;
  // FormatKind::List: the paragraphs or pictures of the file.  False with a
  // message in error when it cannot be read.
  std::function<bool(const QString& path, ListSource& out, QString& error)> readList;
  // FormatKind::Importer: fills the book.  `parsed` is called once the
  // structure is known (the reader stops waiting); stop when `terminated`.
  std::function<bool(ebook& book, const QString& path, const std::atomic<bool>& terminated,
                     const std::function<void()>& parsed, QString& error)>
      import;
  // The first text, for choosing the script and the line pitch before
  // pagination; empty function: the file is read as text.
  std::function<QString(const QString& path)> sample;
};

const std::vector<FormatHandler>& Formats();
// The handler for a path by its extension alone (text when none matches).
const FormatHandler& FormatByExtension(const QString& path);
// The handler for a file: by extension, else by its first bytes.
const FormatHandler& FormatOfFile(const QString& path);

// ---- the open service ---------------------------------------------------------

// What a front end decides about the page before a book is laid out:
// geometry for the book's page mode and writing direction, lines per page
// for the sample text, and the measuring font.
using LayoutPreparer = std::function<void(ebook& book, const QString& sample)>;

struct OpenResult {
  bool ok = false;
  QString error;
  const FormatHandler* format = nullptr;
};

// The settings of a newly opened book that is not a saved book: the
// working settings' page mode and writing direction.  Call before laying
// it out.
void ApplyNewBookSettings(ebook& book, const TNameValueList& settings);

// Opens a file the way the reader does and lays out the whole book before
// returning (the command line, --screenshot checks, tests).  A saved book
// is loaded through `io` with its own settings (page mode, writing
// direction, page, stored lines); any other format through its handler
// and the page thread, with `prepare` deciding the page.
OpenResult OpenBookNow(ebook& book, BookIO& io, TNameValueList& settings, const QString& path,
                       const LayoutPreparer& prepare);

// The EPUB export options a book's settings call for: the indent setting
// and the videos stored in the book's container.
EpubOptions EpubOptionsForBook(const ebook& book, const TNameValueList& settings);

}  // namespace pelko
