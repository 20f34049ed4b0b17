// convert: open any readable source as the reader does, paginate, save.
#include <QFileInfo>
#include <QFontDatabase>

#include <cstdio>

#include "cli/Cli.h"
#include "core/BookIO.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "core/Geometry.h"
#include "core/LineBreak.h"
#include "core/LineStream.h"
#include "core/NameValueList.h"
#include "core/PageThread.h"
#include "core/UserPrompt.h"
#include "platform/QtMeasurer.h"

namespace pelko::cli {
namespace {

// Messages to stderr; no questions answered, no password typed.
class CliPrompt : public UserPrompt {
 public:
  void Message(const QString& text) override { Err(text + QLatin1Char('\n')); }
  bool Ask(const QString&) override { return false; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return std::nullopt; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// The reader window's font and size when nothing is configured.
QFont DefaultReaderFont() {
  const QStringList families = QFontDatabase::families();
  for (const char* f : {"AR PL UMing CN", "AR PL UMing TW", "WenQuanYi Micro Hei", "Noto Serif CJK SC"})
    if (families.contains(QString::fromUtf8(f))) return QFont(QString::fromUtf8(f), 16);
  QFont f;
  f.setPointSize(16);
  return f;
}

QString Sample(const QString& path) {
  QString sample, line;
  TLineStream stream(path, true);
  while (sample.size() < 1024 && stream.ReadLine(line)) sample += line;
  return sample.left(1024);
}

// Loads the source into the book, laid out for the default reader window.
bool OpenSource(ebook& book, BookIO& io, QtMeasurer& measurer, const QString& in, QString& error) {
  if (RouteForPath(in) == BookRoute::Container) {
    if (!io.LoadBookContainer(in)) {
      error = QStringLiteral("无法打开本书！");
      return false;
    }
    return true;
  }
  GeometryInput g;
  g.window = QSize(1024, 720);
  g.paperMode = 2;
  g.fontPointSize = measurer.PointSize();
  ComputeGeometry(book, g);
  book.measurer = &measurer;
  UseMeasuredLineBreaks(book);
  ComputeLinesPerPage(book, Sample(in), true, 5, 13, measurer);
  TPageThread::Options opt;
  opt.loadNew = true;
  opt.reformat = true;
  opt.path = in;
  TPageThread thread(book, opt);
  thread.Start();
  thread.Wait();
  if (!thread.succeeded || book.ItemCount() == 0) {
    error = QStringLiteral("无法打开本书！");
    return false;
  }
  book.pageCount = book.TotalPages();
  return true;
}

bool WritePlk(ebook&, BookIO& io, const QString& out, QString& error) {
  if (io.SaveBookContainer(out, true) != BookIO::SaveResult::Saved) {
    error = io.lastError.isEmpty() ? QStringLiteral("cannot save ") + out : io.lastError;
    return false;
  }
  return true;
}

// Output formats by extension: a new writer is one more row.
struct OutputWriter {
  const char* extension;
  bool (*write)(ebook& book, BookIO& io, const QString& out, QString& error);
};
const OutputWriter kWriters[] = {
    {".plk", WritePlk},
};

int Convert(const QStringList& args) {
  if (args.size() != 2) {
    Err(QStringLiteral("usage: pelko-cli convert IN OUT.plk\n"));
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
  ebook book;
  TNameValueList settings;
  CliPrompt prompt;
  BookIO io(book, settings, prompt);
  QtMeasurer measurer(DefaultReaderFont());
  QString error;
  if (!OpenSource(book, io, measurer, in, error) || !writer->write(book, io, out, error)) {
    Err(QStringLiteral("pelko-cli: %1: %2\n").arg(in, error));
    return 1;
  }
  Out(QStringLiteral("%1\t%2 pages\t%3 lines per page\n").arg(out).arg(book.pageCount.load()).arg(book.linesPerPage.load()));
  return 0;
}

Register convert({"convert", "IN OUT.plk", "open a book as the reader does, paginate it and save it", Convert});

}  // namespace
}  // namespace pelko::cli
