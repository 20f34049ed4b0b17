// search: the reader's search in book without a window.
#include <QFile>
#include <QFileInfo>

#include <climits>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "view/BookSearch.h"

namespace pelko::cli {
namespace {

constexpr const char* kUsage =
    "usage: pelko-cli search BOOK WORD [--vertical] [--single] [--limit N] [--lines OUT.txt]\n";

// The --vertical, --single, --limit and --lines flags may appear anywhere; everything else,
// including unknown dashed words, is positional. Exactly two positionals, BOOK and a non-empty
// WORD, are required. A trailing --limit or --lines without a value becomes a third positional and
// so gives usage.
int Search(const QStringList& args) {
  QStringList positional;
  LayoutOptions layout;
  int limit = INT_MAX;
  QString linesOut;
  bool bad = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& s = args[i];
    if (s == QLatin1String("--vertical")) layout.vertical = true;
    else if (s == QLatin1String("--single")) layout.single = true;
    else if (s == QLatin1String("--limit") && i + 1 < args.size()) {
      bool ok = false;
      limit = args[++i].toInt(&ok);
      // The limit must be a positive integer; the default INT_MAX keeps every hit.
      bad = bad || !ok || limit < 1;
    } else if (s == QLatin1String("--lines") && i + 1 < args.size()) linesOut = args[++i];
    else positional.append(s);
  }
  if (bad || positional.size() != 2 || positional[1].isEmpty()) {
    Err(QString::fromUtf8(kUsage));
    return 2;
  }
  const QString& file = positional[0];
  if (!QFileInfo(file).isFile()) {
    Err(QStringLiteral("pelko-cli: cannot read %1: no such file\n").arg(file));
    return 1;
  }
  HeadlessBook hb;
  QString error;
  // The layout flags change pagination, so they change the page numbers reported for hits.
  if (!LoadHeadless(hb, file, error, layout)) {
    Err(QStringLiteral("pelko-cli: cannot open %1: %2\n").arg(file, error));
    return 1;
  }
  if (!linesOut.isEmpty()) {
    // The display lines the search walks, one per line, for checking
    // against other tools.
    QFile f(linesOut);
    if (!f.open(QIODevice::WriteOnly)) {
      Err(QStringLiteral("pelko-cli: cannot write %1\n").arg(linesOut));
      return 1;
    }
    // Items for which TextItem gives nothing are skipped, so only text lines reach the file.
    for (int i = 0; i < hb.book.ItemCount(); ++i)
      if (auto text = hb.book.TextItem(i))
        for (const QString& line : text->Strings()) f.write((line + QLatin1Char('\n')).toUtf8());
  }
  // Search runs only after any --lines file has been written, over the book as it was laid out.
  const SearchResult result = SearchBook(hb.book, positional[1], limit);
  QString out;
  for (const SearchHit& hit : result.hits)
    out += QString::number(hit.page) + QLatin1Char('\t') + hit.snippet + QLatin1Char('\n');
  // All hits go out in one write; no hits gives empty output with exit 0.
  Out(out);
  return 0;
}

Register search({"search", "BOOK WORD [--vertical] [--single] [--limit N] [--lines OUT.txt]",
                 "find the display lines holding WORD; print the 1-based page, a tab and the snippet per hit",
                 Search});

}  // namespace
}  // namespace pelko::cli
