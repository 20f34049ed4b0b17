// convert-epub: any readable book to EPUB.
#include <QFileInfo>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "core/Contents.h"
#include "core/formats/EpubExport.h"

namespace pelko::cli {
namespace {

// Flags may appear anywhere; every other argument counts as a file, and exactly two are required.
// --no-toc skips extraction entirely, which makes any --pattern unused.
int ConvertEpub(const QStringList& args) {
  QStringList files;
  QString pattern = kAutoContentsPattern;
  bool contents = true;
  int indent = 0;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--pattern") && i + 1 < args.size()) pattern = args[++i];
    else if (args[i] == QLatin1String("--no-toc")) contents = false;
    else if (args[i] == QLatin1String("--indent")) indent = 1;
    else files << args[i];
  }
  if (files.size() != 2) {
    Err(QStringLiteral("usage: pelko-cli convert-epub IN OUT.epub [--pattern RE | --no-toc] [--indent]\n"));
    return 2;
  }
  HeadlessBook hb;
  QString error;
  if (!LoadHeadless(hb, files[0], error)) {
    Err(QStringLiteral("pelko-cli: %1: %2\n").arg(files[0], error));
    return 1;
  }
  // Chapters become files of their own when headings are found; a book
  // without them is written as one file.
  if (contents && !hb.book.hasContents) ExtractContents(hb.book, pattern, nullptr, &error);
  // Apart from the indent flag and the user name, these are default options, not the book's stored
  // settings that convert uses.
  EpubOptions options;
  options.epubIndent = indent;
  // The user name comes from the USER environment variable and is empty when that is unset.
  options.userName = qEnvironmentVariable("USER");
  if (!ExportEpub(hb.book, files[1], options, &error)) {
    Err(QStringLiteral("pelko-cli: %1: %2\n").arg(files[1], error));
    return 1;
  }
  return 0;
}

Register convertEpub({"convert-epub", "IN OUT.epub [--pattern RE | --no-toc] [--indent]",
                      "write a book as EPUB, one file per chapter found", ConvertEpub});

}  // namespace
}  // namespace pelko::cli
