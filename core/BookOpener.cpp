/*
 * Builds the table of format handlers once and picks a row for a file, first by extension and,
 * when that leaves plain text, by the file's first bytes. OpenBookNow resets the book and the
 * working settings, then does one of two things. A saved book is loaded through BookIO, keeping
 * its stored lines and page. Any other file gets the new-book settings, lets the caller's preparer
 * decide the page and is paginated whole before returning. EpubOptionsForBook gathers export
 * options and reads stored videos from the book's container only when asked.
 */
#include "core/BookOpener.h"

#include <QFile>
#include <QFileInfo>

#include "core/BookIO.h"
#include "core/Container.h"
#include "core/Ebook.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/NameValueList.h"
#include "core/PageThread.h"
#include "core/formats/EpubExport.h"
#include "core/formats/GzipText.h"
#include "core/formats/Importers.h"

namespace pelko {
namespace {

bool StartsWith(QByteArrayView head, QByteArrayView magic) { return head.startsWith(magic); }

// A ZIP whose first member is the EPUB "mimetype" file.
bool IsEpubHead(QByteArrayView head) {
  // The ZIP local header is 30 bytes, so the first member's name starts at 30; the 28 bytes cover
  // the eight-byte name "mimetype" and its uncompressed contents right after it, hence the 58-byte
  // minimum.
  return StartsWith(head, "PK\x03\x04") && head.size() >= 58 &&
         head.sliced(30, 28) == QByteArrayView("mimetypeapplication/epub+zip");
}

// An archive importer that shows a notice as the book's text instead of
// failing, so that the reader still opens something to say what went wrong.
template <bool (*Read)(const QString&, ListSource&, QString&)>
bool ReadOrNotice(const QString& path, ListSource& out, QString& error, const QString& notice) {
  if (Read(path, out, error)) return true;
  // Whatever the reader left is replaced by one paragraph holding the notice; error keeps the
  // reader's message and true is returned so the open goes on.
  out = ListSource{{notice}, {}, {}, {}};
  return true;
}

// Row order matters: FormatByExtension takes the first row listing an extension and FormatOfFile
// the first whose sniff matches, so the EPUB row has to precede the ZIP row, since an EPUB also
// starts with the ZIP signature.
std::vector<FormatHandler> BuildFormats() {
  using K = FormatKind;
  std::vector<FormatHandler> f;
  // A saved book; BookIO loads it, never the page thread.
  f.push_back({"plk", BookRoute::Container, K::Container, {".plk", ".exe"},
               [](QByteArrayView h) { return StartsWith(h, "PELKO0"); }, {}, {}, {}});
  f.push_back({"pdf", BookRoute::Pdf, K::Viewer, {".pdf"}, [](QByteArrayView h) { return StartsWith(h, "%PDF-"); },
               {}, {}, {}});
  f.push_back({"djvu", BookRoute::Djvu, K::Viewer, {".djvu", ".djv"},
               [](QByteArrayView h) { return StartsWith(h, "AT&TFORM"); }, {}, {}, {}});
  f.push_back({"epub", BookRoute::Epub, K::Importer, {".epub"}, IsEpubHead, {}, ImportEpub, EpubSampleText});
  f.push_back({"umd", BookRoute::Umd, K::List, {".umd"},
               [](QByteArrayView h) { return StartsWith(h, "\x89\x9b\x9a\xde"); }, ReadUmdBook, {}, {}});
  f.push_back({"zip", BookRoute::Zip, K::List, {".zip", ".cbz"}, [](QByteArrayView h) { return StartsWith(h, "PK\x03\x04"); },
               [](const QString& p, ListSource& out, QString& error) {
                 return ReadOrNotice<ReadZipBook>(p, out, error, QStringLiteral("zip 文件错误!"));
               },
               {}, {}});
  f.push_back({"rar", BookRoute::Rar, K::List, {".rar", ".cbr"}, [](QByteArrayView h) { return StartsWith(h, "Rar!\x1a\x07"); },
               [](const QString& p, ListSource& out, QString& error) {
                 // As with ReadOrNotice, a failure becomes a one-paragraph notice and the open
                 // still succeeds.
                 const bool ok = ReadRarBook(p, out, error);
                 if (!ok)
                   out = ListSource{{error.isEmpty() ? QStringLiteral("rar 文件错误！") : QStringLiteral("rar 文件错误!")},
                                    {}, {}, {}};
                 return true;
               },
               {}, {}});
  // The DOCX and JAR rows have no sniff, so they are found only by extension.
  f.push_back({"docx", BookRoute::Docx, K::Importer, {".docx"}, {}, {},
               [](ebook& b, const QString& p, const std::atomic<bool>& stop, const std::function<void()>&, QString& error) {
                 return ImportDocx(b, p, error, &stop);
               },
               DocxSampleText});
  f.push_back({"jar", BookRoute::Jar, K::Importer, {".jar"}, {}, {},
               [](ebook& b, const QString& p, const std::atomic<bool>& stop, const std::function<void()>&, QString& error) {
                 return ImportJar(b, p, error, &stop);
               },
               {}});
  // Gzip text takes the text route but the List kind: its text reaches the page thread through
  // readList.
  f.push_back({"gzip", BookRoute::Text, K::List, {".gz"}, [](QByteArrayView h) { return StartsWith(h, "\x1f\x8b"); },
               ReadGzipText, {}, {}});
  // Anything else: text in any code page.  Keep it last.
  f.push_back({"text", BookRoute::Text, K::Text, {}, {}, {}, {}, {}});
  return f;
}

}  // namespace

const std::vector<FormatHandler>& Formats() {
  static const std::vector<FormatHandler> formats = BuildFormats();
  return formats;
}

const FormatHandler& FormatByExtension(const QString& path) {
  const QString ext = LowerExtension(path);
  const auto& formats = Formats();
  for (const FormatHandler& f : formats)
    if (!ext.isEmpty() && f.extensions.contains(ext)) return f;
  return formats.back();
}

const FormatHandler& FormatOfFile(const QString& path) {
  const FormatHandler& byName = FormatByExtension(path);
  // Only a file that its extension leaves as plain text is examined; a ".epub" is taken by its
  // name whatever its bytes are.
  if (byName.kind != FormatKind::Text) return byName;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return byName;
  const QByteArray head = file.read(64);
  // An executable e-book: a program with the book appended, found from the
  // end of the file.
  if ((head.startsWith("\x7f" "ELF") || head.startsWith("MZ")) && CheckContainer(path, nullptr, ContainerKind::Executable))
    return Formats().front();
  // Rows without a sniff function are skipped; with no match the text row from the extension
  // stands.
  for (const FormatHandler& f : Formats())
    if (f.sniff && f.sniff(head)) return f;
  return byName;
}

void ApplyNewBookSettings(ebook& book, const TNameValueList& settings) {
  book.singlePage = settings.BoolValue(QStringLiteral("onepage"));
  // The writing direction is read limited to 0 or 1.
  book.writingMode = settings.IntValue(QStringLiteral("Writing_mode"), 0, 0, 1);
}

OpenResult OpenBookNow(ebook& book, BookIO& io, TNameValueList& settings, const QString& path,
                       const LayoutPreparer& prepare) {
  OpenResult result;
  // The format is found before the existence check so result.format is filled even when the file
  // is missing.
  const FormatHandler& format = FormatOfFile(path);
  result.format = &format;
  if (!QFileInfo(path).isFile()) {
    result.error = QStringLiteral("no such file");
    return result;
  }
  // Both resets come before the viewer check, so even a PDF or DjVu path clears the previous book
  // and puts back the settings it replaced.
  book.Reset(true, true);
  io.RestoreGlobalSettings();
  if (format.kind == FormatKind::Viewer) {
    result.error = QStringLiteral("%1 documents are shown by their own viewer").arg(QLatin1String(format.name));
    return result;
  }
  if (format.kind == FormatKind::Container) {
    // The book decides its page mode, direction and page; its lines stay as
    // they were broken when it was saved.
    if (!io.LoadBookContainer(path)) {
      result.error = io.lastError.isEmpty() ? QStringLiteral("cannot open the book (damaged or locked)") : io.lastError;
      return result;
    }
    // The preparer may compute a new lines-per-page from the sample; the stored value is put back
    // because the saved lines were broken for it.
    const int storedLinesPerPage = book.linesPerPage;
    if (prepare) prepare(book, LayoutSample(book, path));
    book.linesPerPage = storedLinesPerPage;
    book.pageCount = book.TotalPages();
    // The saved page is clamped to the book's range and, in two-page mode, rounded down to an even
    // page: page 7 of a 20-page book becomes 6.
    int page = settings.IntValue(QStringLiteral("page"), 0, 0, std::max(0, book.pageCount - 1));
    if (!book.singlePage) page -= page % 2;
    book.currentPage = page;
    result.ok = true;
    return result;
  }
  ApplyNewBookSettings(book, settings);
  book.isEpub = format.route == BookRoute::Epub;
  if (prepare) prepare(book, LayoutSample(book, path));
  // Pagination starts again from the first line and page.
  book.lineCounter = 0;
  book.currentPage = 0;
  TPageThread::Options options;
  options.path = path;
  // A book that paginates without producing any item counts as a failure too.
  if (!PaginateNow(book, options) || book.ItemCount() == 0) {
    result.error = QStringLiteral("cannot lay out the book");
    // The importer's own reason, when it gave one.
    if (const int n = book.statusMessages.Count(); n > 0) result.error += QStringLiteral(": ") + book.statusMessages.Get(n - 1);
    return result;
  }
  book.pageCount = book.TotalPages();
  result.ok = true;
  return result;
}

EpubOptions EpubOptionsForBook(const ebook& book, const TNameValueList& settings) {
  EpubOptions options;
  options.epubIndent = settings.IntValue(QStringLiteral("epub_indent"), 0);
  options.userName = qEnvironmentVariable("USER");
  const QString container = book.sourceContainer;
  // The container path is copied into the lambda, so the options do not depend on the book; slot 3
  // reads entry "$vw3", and a book with no container or a missing entry gives empty bytes.
  options.storedVideo = [container](int slot) {
    if (container.isEmpty()) return QByteArray();
    return ReadEntry(container, QStringLiteral("$vw%1").arg(slot)).value_or(QByteArray());
  };
  return options;
}

}  // namespace pelko
