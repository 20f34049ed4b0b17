// print: the reader's printing into a PDF file.
#include <QFileInfo>
#include <QPdfWriter>

#include <climits>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "view/BookPrinter.h"
#include "view/ReaderView.h"

namespace pelko::cli {
namespace {

constexpr const char* kUsage = "usage: pelko-cli print BOOK -o OUT.pdf [--from A --to B]   (page 0 is the cover)\n";

// Takes one positional BOOK, a required -o OUT and optional --from and --to in any order; a second
// positional or any other dash argument marks the call bad. The defaults 0 and INT_MAX print every
// page. Exit codes are 2 for usage, 1 for a failed read, layout or print, and 0 on success.
int PrintCmd(const QStringList& args) {
  QString file, out;
  int from = 0, to = INT_MAX;
  bool bad = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& s = args[i];
    // Consumes the next argument as the number when there is one. With no value ok stays false, so
    // "--to" as the last argument is a usage error; "--from -3" consumes "-3" and fails the v < 0
    // test.
    auto number = [&](int& v) {
      bool ok = false;
      if (i + 1 < args.size()) v = args[++i].toInt(&ok);
      bad = bad || !ok || v < 0;
    };
    // A trailing "-o" with no value falls through to the dash test below and marks the call bad.
    if (s == QLatin1String("-o") && i + 1 < args.size()) out = args[++i];
    else if (s == QLatin1String("--from")) number(from);
    else if (s == QLatin1String("--to")) number(to);
    else if (s.startsWith(QLatin1Char('-')) || !file.isEmpty()) bad = true;
    else file = s;
  }
  if (bad || file.isEmpty() || out.isEmpty()) {
    Err(QString::fromUtf8(kUsage));
    return 2;
  }
  if (!QFileInfo(file).isFile()) {
    Err(QStringLiteral("pelko-cli: cannot read %1: no such file\n").arg(file));
    return 1;
  }
  HeadlessBook hb;
  QString error;
  if (!LoadHeadless(hb, file, error)) {
    Err(QStringLiteral("pelko-cli: cannot open %1: %2\n").arg(file, error));
    return 1;
  }
  ViewSettings view = ViewSettingsFromSettings(hb.settings);
  // The font comes from the book's measurer, not from the stored settings.
  view.readerFont = hb.measurer->Font();
  // Missing hspace and vspace settings fall back to 5 and 13.
  TBookPrinter job(hb.book, view, hb.settings.IntValue(QStringLiteral("hspace"), 5),
                   hb.settings.IntValue(QStringLiteral("vspace"), 13));
  QPdfWriter pdf(out);
  pdf.setResolution(PrintResolution());
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setTitle(hb.book.title);
  pdf.setCreator(QStringLiteral("Pelko"));
  // Layout is started against the PDF writer and must finish before Print; WaitForLayout blocks
  // until then and reports failure as false.
  job.StartLayout(pdf);
  if (!job.WaitForLayout()) {
    Err(QStringLiteral("pelko-cli: cannot lay out %1 for printing\n").arg(file));
    return 1;
  }
  // A negative count means failure, with the reason left in error; otherwise the count of sheets
  // written is reported beside the laid-out page count.
  const int sheets = job.Print(pdf, from, to, &error);
  if (sheets < 0) {
    Err(QStringLiteral("pelko-cli: cannot print %1: %2\n").arg(file, error));
    return 1;
  }
  Out(QStringLiteral("pages=%1 sheets=%2\n").arg(job.PageCount()).arg(sheets));
  return 0;
}

Register print({"print", "BOOK -o OUT.pdf [--from A --to B]",
                "print pages A..B (0 = cover, default all) into a PDF with the reader's printing", PrintCmd});

}  // namespace
}  // namespace pelko::cli
