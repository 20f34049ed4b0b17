// toc: the contents the reader would extract from a book.
#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "core/Contents.h"

namespace pelko::cli {

namespace {

int Toc(const QStringList& args) {
  QString file, pattern = kAutoContentsPattern;
  bool ownPattern = false;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--pattern") && i + 1 < args.size()) pattern = args[++i], ownPattern = true;
    else if (file.isEmpty()) file = args[i];
    else file.clear(), i = int(args.size());
  }
  if (file.isEmpty()) {
    Err(QStringLiteral("usage: pelko-cli toc FILE [--pattern RE]\n"));
    return 2;
  }
  HeadlessBook hb;
  QString error;
  if (!LoadHeadless(hb, file, error)) {
    Err(QStringLiteral("pelko-cli: %1: %2\n").arg(file, error));
    return 1;
  }
  // A book that brings its own contents (DOCX, JAR) lists it, unless a
  // pattern was asked for.
  const bool own = hb.book.hasContents && !hb.book.contents.isEmpty() && !ownPattern;
  if (!own && ExtractContents(hb.book, pattern, nullptr, &error) != kContentsDone) {
    Err(QStringLiteral("pelko-cli: %1: %2\n").arg(file, error));
    return 1;
  }
  for (const QString& line : ContentsListing(hb.book)) Out(line + QLatin1Char('\n'));
  return 0;
}

Register toc({"toc", "FILE [--pattern RE]", "print the contents found in a book, one \"title<TAB>pages\" line each", Toc});

}  // namespace
}  // namespace pelko::cli
