// paginate: the pagination engine without a window, with the reader's
// geometry and font unless told otherwise.
#include <QFileInfo>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"

namespace pelko::cli {
namespace {

constexpr const char* kUsage =
    "usage: pelko-cli paginate FILE [--width W --height H --font FAMILY --size PT --margin M "
    "--hspace N --vspace N --vertical --single] [--page N | --all] [--geometry]\n";

// The reader's defaults: its reading area, margin and spacing settings.
struct Args {
  QString file;
  // The reading area defaults to 1024 by 720 pixels.
  int width = 1024, height = 720;
  // An empty family and a size of 0 leave the layout's own font unchanged.
  QString family;
  int size = 0;
  int margin = 40;
  // Spacing may be negative, down to -1000.
  int hspace = 5, vspace = 13;
  bool vertical = false, single = false;
  bool geometry = false;  // also print the line length and the font
  bool all = false;       // print every page, each ended by a form feed line
  int page = 0;  // 1-based; 0 = print no lines
};

bool ParseArgs(const QStringList& args, Args& a) {
  // The helper consumes the next argument and fails when it is missing, is not an integer, or is
  // below min; "--margin -1" fails because min is 0.
  auto number = [&](qsizetype& i, int& out, int min) {
    if (i + 1 >= args.size()) return false;
    bool ok = false;
    out = args[++i].toInt(&ok);
    return ok && out >= min;
  };
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& s = args[i];
    bool ok = true;
    if (s == QLatin1String("--width")) ok = number(i, a.width, 1);
    else if (s == QLatin1String("--height")) ok = number(i, a.height, 1);
    else if (s == QLatin1String("--size")) ok = number(i, a.size, 1);
    else if (s == QLatin1String("--margin")) ok = number(i, a.margin, 0);
    else if (s == QLatin1String("--hspace")) ok = number(i, a.hspace, -1000);
    else if (s == QLatin1String("--vspace")) ok = number(i, a.vspace, -1000);
    else if (s == QLatin1String("--page")) ok = number(i, a.page, 1);
    else if (s == QLatin1String("--font")) {
      ok = i + 1 < args.size();
      if (ok) a.family = args[++i];
    } else if (s == QLatin1String("--vertical")) a.vertical = true;
    else if (s == QLatin1String("--single")) a.single = true;
    else if (s == QLatin1String("--geometry")) a.geometry = true;
    else if (s == QLatin1String("--all")) a.all = true;
    else if (s.startsWith(QLatin1String("--")) || !a.file.isEmpty()) ok = false;
    else a.file = s;
    if (!ok) return false;
  }
  // A file name is required, and all options are optional.
  return !a.file.isEmpty();
}

int Paginate(const QStringList& args) {
  Args a;
  if (!ParseArgs(args, a)) {
    Err(QString::fromUtf8(kUsage));
    return 2;
  }
  if (!QFileInfo(a.file).isFile()) {
    Err(QStringLiteral("pelko-cli: cannot read %1: no such file\n").arg(a.file));
    return 1;
  }
  LayoutOptions layout;
  layout.area = QSize(a.width, a.height);
  if (!a.family.isEmpty()) layout.font.setFamily(a.family);
  if (a.size > 0) layout.font.setPointSize(a.size);
  layout.margin = a.margin;
  layout.hspace = a.hspace;
  layout.vspace = a.vspace;
  layout.vertical = a.vertical;
  layout.single = a.single;
  HeadlessBook hb;
  QString error;
  // The layout options are passed to LoadHeadless, so pagination uses them in place of the
  // reader's settings.
  if (!LoadHeadless(hb, a.file, error, layout)) {
    Err(QStringLiteral("pelko-cli: cannot paginate %1: %2\n").arg(a.file, error));
    return 1;
  }
  ebook& book = hb.book;
  // The displayed page count is the bound for both --page and --all.
  const int pages = book.DisplayPageCount();
  Out(QStringLiteral("pages=%1 lines_per_page=%2 script=%3\n").arg(pages).arg(book.linesPerPage.load()).arg(book.script));
  if (a.geometry) {
    Out(QStringLiteral("line_length=%1 font=%2 size=%3\n")
            .arg(QString::number(book.lineLength), hb.measurer->Font().family(),
                 QString::number(hb.measurer->PointSize())));
  }
  auto printPage = [&](int page) {
    const int index = book.PageToItem(page);
    if (auto text = book.TextItem(index)) {
      const int l = book.linesPerPage;
      const int from = (page - book.PagesBefore(index)) * l;
      for (int i = from; i < from + l && i < text->Count(); ++i) Out(text->Get(i) + QLatin1Char('\n'));
    } else {
      Out(QStringLiteral("[picture]\n"));
    }
  };
  // --all takes precedence over --page when both are given.
  if (a.all) {
    for (int page = 0; page < pages; ++page) {
      printPage(page);
      // A form feed line separates the pages, including after the last one.
      Out(QStringLiteral("\f\n"));
    }
    return 0;
  }
  // With no --page, only the summary lines are printed.
  if (a.page > 0) {
    // --page is 1-based, so --page 1 prints page 0.
    if (a.page > pages) {
      Err(QStringLiteral("pelko-cli: the book has %1 pages\n").arg(pages));
      return 1;
    }
    printPage(a.page - 1);
  }
  return 0;
}

Register paginate({"paginate", "FILE [--width W --height H --font FAMILY --size PT --margin M --vertical --single] [--page N | --all] [--geometry]",
                   "break a book into pages with the reader's geometry; print pages=N lines_per_page=L script=S",
                   Paginate});

}  // namespace
}  // namespace pelko::cli
