// library: the books of a folder as the navigator lists them.
#include <QFileInfo>

#include "cli/Cli.h"
#include "library/LocalLibrary.h"

namespace pelko::cli {
namespace {

int Library(const QStringList& args) {
  QString folder;
  int column = 0;
  bool descending = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--sort") && i + 1 < args.size()) {
      const QString c = args[++i];
      // name, time and size map to columns 0, 1 and 3; any other word, like any stray argument,
      // sets -2, which marks a usage error.
      column = c == QLatin1String("name") ? 0 : c == QLatin1String("time") ? 1 : c == QLatin1String("size") ? 3 : -2;
    } else if (args[i] == QLatin1String("--desc")) {
      descending = true;
    } else if (folder.isEmpty() && !args[i].startsWith(QLatin1Char('-'))) {
      folder = args[i];
    } else {
      column = -2;
    }
  }
  // Because --desc is applied after parsing, it works before or after --sort.
  if (folder.isEmpty() || column == -2) {
    Err(QStringLiteral("usage: pelko-cli library FOLDER [--sort name|time|size] [--desc]\n"));
    return 2;
  }
  if (!QFileInfo(folder).isDir()) {
    Err(QStringLiteral("pelko-cli: not a folder: %1\n").arg(folder));
    return 1;
  }
  const std::vector<BookEntry> books = ListFolderBooks(folder);
  std::vector<ListRow> rows;
  // rows[i] is built from books[i], so one index serves both vectors.
  for (const BookEntry& b : books) rows.push_back(RowForBook(b));
  // The navigator's order: a click on the column (ascending), a second
  // click for descending.
  ListSortState sort;
  sort.Click(column);
  if (descending) sort.Click(column);
  // Sorting indexes keeps books and rows parallel, and stable_sort keeps the order of
  // ListFolderBooks among rows that compare equal.
  std::vector<size_t> order(books.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int c = CompareRows(rows[a], rows[b], sort.Column());
    // A negative result from CompareRows means a comes first when ascending, and a positive result
    // means it comes first when descending.
    return sort.Ascending() ? c < 0 : c > 0;
  });
  for (size_t i : order)
    Out(QStringLiteral("%1\t%2\t%3\n").arg(books[i].name, QString::number(books[i].size), books[i].kind));
  return 0;
}

Register library({"library", "FOLDER [--sort name|time|size] [--desc]",
                  "list a folder's books as the navigator does: name, size in bytes, kind", Library});

}  // namespace
}  // namespace pelko::cli
