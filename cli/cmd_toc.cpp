// toc: the contents the reader would extract from a book.
#include <QFileInfo>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "core/Contents.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/LineStream.h"
#include "core/PageThread.h"

namespace pelko::cli {

bool LoadHeadless(HeadlessBook& hb, const QString& path, QString& error) {
  if (!QFileInfo(path).isFile()) {
    error = QStringLiteral("no such file");
    return false;
  }
  QFont font(QStringLiteral("WenQuanYi Micro Hei"));
  font.setPointSize(16);
  hb.measurer = std::make_unique<QtMeasurer>(font);
  ebook& book = hb.book;
  book.measurer = hb.measurer.get();
  UseMeasuredLineBreaks(book);
  GeometryInput in;
  in.window = QSize(800, 1000);
  in.singlePage = true;
  in.fontPointSize = 16;
  ComputeGeometry(book, in);
  QString sample;
  {
    TLineStream s(path, true);
    QString line;
    while (sample.size() < 1024 && s.IsOpen() && s.ReadLine(line)) sample += line;
  }
  ComputeLinesPerPage(book, sample, true, 0, 0, *hb.measurer);
  TPageThread thread(book, TPageThread::Options{true, true, path});
  thread.Start();
  thread.Wait();
  if (!thread.succeeded) {
    error = QStringLiteral("cannot read the book");
    return false;
  }
  return true;
}

namespace {

int Toc(const QStringList& args) {
  QString file, pattern = kAutoContentsPattern;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--pattern") && i + 1 < args.size()) pattern = args[++i];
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
  if (ExtractContents(hb.book, pattern, nullptr, &error) != kContentsDone) {
    Err(QStringLiteral("pelko-cli: %1: %2\n").arg(file, error));
    return 1;
  }
  for (const QString& line : ContentsListing(hb.book)) Out(line + QLatin1Char('\n'));
  return 0;
}

Register toc({"toc", "FILE [--pattern RE]", "print the contents found in a book, one \"title<TAB>pages\" line each", Toc});

}  // namespace
}  // namespace pelko::cli
