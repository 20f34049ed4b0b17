// convert: open any readable source as the reader does, paginate, save.
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

#include "base/UserPrompt.h"
#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "core/BookIO.h"
#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "core/NameValueList.h"
#include "core/formats/BatchConvert.h"
#include "core/formats/EpubExport.h"
#include "core/formats/TextExport.h"

namespace pelko::cli {
namespace {

// Any result other than Saved is a failure. The store's lastError is preferred over the generic
// "cannot save" message.
bool WritePlk(HeadlessBook& hb, const QString& out, QString& error) {
  if (hb.io.SaveBookContainer(out, true) != BookIO::SaveResult::Saved) {
    error = hb.io.lastError.isEmpty() ? QStringLiteral("cannot save ") + out : hb.io.lastError;
    return false;
  }
  return true;
}

// Output formats by extension: a new writer is one more row.
struct OutputWriter {
  // Matched case-insensitively against the end of the output path.
  const char* extension;
  bool (*write)(HeadlessBook& hb, const QString& out, QString& error);
};
// EPUB: chapters become files of their own when headings are found; a book
// without them is written as one file.
bool WriteEpub(HeadlessBook& hb, const QString& out, QString& error) {
  ebook& book = hb.book;
  // Headings are extracted with the automatic pattern only when the book has no contents yet, so a
  // saved book's own contents are kept.
  if (!book.hasContents) ExtractContents(book, kAutoContentsPattern, nullptr, &error);
  // The same options the reader's export uses: the indent setting and the
  // videos stored in a saved book.
  const EpubOptions options = EpubOptionsForBook(book, hb.settings);
  return ExportEpub(book, out, options, &error);
}

bool WriteText(HeadlessBook& hb, const QString& out, QString& error) { return ExportText(hb.book, out, &error); }

// WriterFor returns the first row whose extension ends the path, so this table fixes both the
// output types and the order they are tried in.
const OutputWriter kWriters[] = {
    {".plk", WritePlk},
    {".epub", WriteEpub},
    {".txt", WriteText},
};

// Returns null when no known extension ends the path; the caller reports the known ones.
const OutputWriter* WriterFor(const QString& out) {
  for (const OutputWriter& w : kWriters)
    if (out.endsWith(QLatin1String(w.extension), Qt::CaseInsensitive)) return &w;
  return nullptr;
}

// convert --batch FOLDER --to epub|plk|txt [--from EXT[,EXT...]]: every
// matching file of the folder, each written beside itself; existing
// outputs are never replaced.
int ConvertBatch(const QStringList& args) {
  QString folder, to, from;
  bool unknown = false;
  // Arguments are read in pairs. An odd trailing argument is skipped here, but the size % 2 check
  // below rejects it.
  for (int i = 0; i + 1 < args.size(); i += 2) {
    if (args[i] == QLatin1String("--batch")) folder = args[i + 1];
    else if (args[i] == QLatin1String("--to")) to = args[i + 1].toLower();
    else if (args[i] == QLatin1String("--from")) from = args[i + 1].toLower();
    else unknown = true;
  }
  // Each target has a name for --to, a batch kind, and the default input extensions used when
  // --from is absent. For example, --to plk alone converts the folder's txt and umd files.
  const struct {
    const char* name;
    BatchTarget target;
    const char* inputs;  // the conversions of the reader's menu
  } kTargets[] = {{"epub", BatchTarget::Epub, "txt"}, {"plk", BatchTarget::Book, "txt,umd"}, {"txt", BatchTarget::Text, "plk"}};
  const auto* target = std::find_if(std::begin(kTargets), std::end(kTargets),
                                    [&](const auto& t) { return to == QLatin1String(t.name); });
  if (unknown || folder.isEmpty() || args.size() % 2 != 0 || target == std::end(kTargets)) {
    Err(QStringLiteral("usage: pelko-cli convert --batch FOLDER --to epub|plk|txt [--from EXT[,EXT...]]\n"));
    return 2;
  }
  if (!QFileInfo(folder).isDir()) {
    Err(QStringLiteral("pelko-cli: %1: no such folder\n").arg(folder));
    return 1;
  }
  // The writer is chosen from the extension of the batch target, so the file type written always
  // matches the target.
  const OutputWriter* writer = WriterFor(BatchExtension(target->target));
  bool anyFailed = false;
  // --from is split on commas with empty parts dropped, and a leading dot is removed below. So
  // ".txt,,umd" gives txt and umd, each run as its own batch.
  const QStringList exts = (from.isEmpty() ? QString::fromLatin1(target->inputs) : from).split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (QString ext : exts) {
    if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
    BatchJob job;
    job.inputs = BatchInputs(folder, ext);
    job.target = target->target;
    // Every file gets a fresh HeadlessBook, so no state carries over between files. A book that
    // opens with no items counts as a failure and is not written.
    job.convert = [&](const QString& in, const QString& out, QString& error) {
      HeadlessBook hb;
      if (!LoadHeadless(hb, in, error)) return false;
      if (hb.book.ItemCount() == 0) return false;
      return writer->write(hb, out, error);
    };
    job.done = [](int, const QString& in, const QString& outcome) {
      Out(QStringLiteral("%1\t%2\n").arg(QFileInfo(in).fileName(), outcome));
    };
    const BatchSummary s = RunBatch(job);
    // Failures are accumulated over all extensions, so a single failed file makes the command exit
    // 1.
    anyFailed = anyFailed || s.failed > 0;
    Out(BatchSummaryText(s, ext) + QLatin1Char('\n'));
    if (s.existing > 0) Out(QStringLiteral("%1 skipped: the output already exists\n").arg(s.existing));
  }
  return anyFailed ? 1 : 0;
}

int Convert(const QStringList& args) {
  // --batch must be the first argument to select batch mode; otherwise exactly IN and OUT are
  // expected.
  if (!args.isEmpty() && args[0] == QLatin1String("--batch")) return ConvertBatch(args);
  if (args.size() != 2) {
    Err(QStringLiteral("usage: pelko-cli convert IN OUT.plk|OUT.epub|OUT.txt\n"
                       "       pelko-cli convert --batch FOLDER --to epub|plk|txt [--from EXT[,EXT...]]\n"));
    return 2;
  }
  // Absolute paths are used so that messages and the saved book name full paths.
  const QString in = QFileInfo(args[0]).absoluteFilePath();
  const QString out = QFileInfo(args[1]).absoluteFilePath();
  const OutputWriter* writer = WriterFor(out);
  // The output type is checked before the input, so an unknown extension exits 2 even when the
  // input is also missing.
  if (!writer) {
    QStringList known;
    for (const OutputWriter& w : kWriters) known.append(QLatin1String(w.extension));
    Err(QStringLiteral("pelko-cli: unknown output type of %1 (known: %2)\n").arg(out, known.join(QLatin1Char(' '))));
    return 2;
  }
  if (!QFileInfo(in).isFile()) {
    Err(QStringLiteral("pelko-cli: cannot read %1: no such file\n").arg(in));
    return 1;
  }
  HeadlessBook hb;
  QString error;
  if (!LoadHeadless(hb, in, error) || !writer->write(hb, out, error)) {
    Err(QStringLiteral("pelko-cli: %1: %2\n").arg(in, error));
    return 1;
  }
  const ebook& book = hb.book;
  // Prints the output path, the page count and the lines per page of the laid-out book. Both
  // counts are read with load().
  Out(QStringLiteral("%1\t%2 pages\t%3 lines per page\n").arg(out, QString::number(book.pageCount.load()), QString::number(book.linesPerPage.load())));
  return 0;
}

Register convert({"convert", "IN OUT.plk|OUT.epub|OUT.txt | --batch FOLDER --to epub|plk|txt [--from EXT]",
                  "open a book as the reader does, paginate it and save it as a book, an EPUB or UTF-8 text; "
                  "--batch converts every matching file of a folder, never replacing an existing output",
                  Convert});

}  // namespace
}  // namespace pelko::cli
