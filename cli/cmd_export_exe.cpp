// export-exe: a book as an executable e-book (the reader program with the
// book appended), which opens its book when started without arguments.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "core/BookIO.h"
#include "core/Container.h"

namespace pelko::cli {
namespace {

int ExportExe(const QStringList& args) {
  QStringList rest;
  QString program;
  // --program may appear anywhere, and every other argument is positional; exactly two positional
  // arguments, the book and the output, are required.
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--program") && i + 1 < args.size()) program = args[++i];
    else rest.append(args[i]);
  }
  if (rest.size() != 2) {
    Err(QStringLiteral("usage: pelko-cli export-exe BOOK OUT [--program PELKO]\n"));
    return 2;
  }
  // The reader program beside this one, unless named.
  if (program.isEmpty()) program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pelko"));
  QFile image(program);
  // A file is accepted as the reader program only when ExecutableImageSize reports a positive
  // size.
  if (!image.open(QIODevice::ReadOnly) || ExecutableImageSize(image) <= 0) {
    Err(QStringLiteral("pelko-cli: %1 is not the reader program (use --program)\n").arg(program));
    return 1;
  }
  // The image is opened only for this check and is closed before the book is loaded.
  image.close();
  // Both paths are made absolute before loading, so later steps do not depend on the working
  // folder.
  const QString in = QFileInfo(rest[0]).absoluteFilePath();
  const QString out = QFileInfo(rest[1]).absoluteFilePath();
  HeadlessBook hb;
  QString error;
  if (!LoadHeadless(hb, in, error)) {
    Err(QStringLiteral("pelko-cli: %1: %2\n").arg(in, error));
    return 1;
  }
  // The program's absolute path is set on the BookIO before saving; the second save argument is
  // false here, while Download and Update pass true.
  hb.io.executable = QFileInfo(program).absoluteFilePath();
  if (hb.io.SaveBookContainer(out, false) != BookIO::SaveResult::Saved) {
    // The ": reason" suffix is added only when the BookIO left an error text.
    Err(QStringLiteral("pelko-cli: cannot write %1%2\n").arg(out, hb.io.lastError.isEmpty() ? QString() : QStringLiteral(": ") + hb.io.lastError));
    return 1;
  }
  // The output path and page count are printed tab-separated on stdout.
  Out(QStringLiteral("%1\t%2 pages\n").arg(out, QString::number(hb.book.pageCount.load())));
  return 0;
}

Register exportExe({"export-exe", "BOOK OUT [--program PELKO]",
                    "write BOOK as an executable e-book: the reader program with the book appended; run without "
                    "arguments it opens its book and keeps its reading state in itself",
                    ExportExe});

}  // namespace
}  // namespace pelko::cli
