// convert: open any readable source as the reader does, paginate, save.
#include <QFileInfo>

#include <cstdio>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "core/BookIO.h"
#include "core/Contents.h"
#include "core/formats/EpubExport.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "core/NameValueList.h"
#include "core/UserPrompt.h"

namespace pelko::cli {
namespace {

bool WritePlk(HeadlessBook& hb, const QString& out, QString& error) {
  if (hb.io.SaveBookContainer(out, true) != BookIO::SaveResult::Saved) {
    error = hb.io.lastError.isEmpty() ? QStringLiteral("cannot save ") + out : hb.io.lastError;
    return false;
  }
  return true;
}

// Output formats by extension: a new writer is one more row.
struct OutputWriter {
  const char* extension;
  bool (*write)(HeadlessBook& hb, const QString& out, QString& error);
};
// EPUB: chapters become files of their own when headings are found; a book
// without them is written as one file.
bool WriteEpub(HeadlessBook& hb, const QString& out, QString& error) {
  ebook& book = hb.book;
  if (!book.hasContents) ExtractContents(book, kAutoContentsPattern, nullptr, &error);
  // The same options the reader's export uses: the indent setting and the
  // videos stored in a saved book.
  const EpubOptions options = EpubOptionsForBook(book, hb.settings);
  return ExportEpub(book, out, options, &error);
}

const OutputWriter kWriters[] = {
    {".plk", WritePlk},
    {".epub", WriteEpub},
};

int Convert(const QStringList& args) {
  if (args.size() != 2) {
    Err(QStringLiteral("usage: pelko-cli convert IN OUT.plk|OUT.epub\n"));
    return 2;
  }
  const QString in = QFileInfo(args[0]).absoluteFilePath();
  const QString out = QFileInfo(args[1]).absoluteFilePath();
  const OutputWriter* writer = nullptr;
  for (const OutputWriter& w : kWriters)
    if (out.endsWith(QLatin1String(w.extension), Qt::CaseInsensitive)) writer = &w;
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
  Out(QStringLiteral("%1\t%2 pages\t%3 lines per page\n").arg(out).arg(book.pageCount.load()).arg(book.linesPerPage.load()));
  return 0;
}

Register convert({"convert", "IN OUT.plk|OUT.epub", "open a book as the reader does, paginate it and save it as a book or an EPUB", Convert});

}  // namespace
}  // namespace pelko::cli
