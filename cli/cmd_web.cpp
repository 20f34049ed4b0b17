// index and chapter: a web novel's chapter list and one chapter's text, as
// the downloader sees them.
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "cli/Cli.h"
#include "web/ChapterIndex.h"
#include "web/ChapterText.h"

namespace pelko::cli {
namespace {

// A typed path of an existing file becomes a file:// address.
QString AddressOf(const QString& arg) {
  // Anything containing "://" passes unchanged; a path to an existing file becomes an absolute
  // file URL; any other text is passed through for the fetcher to reject.
  if (arg.contains(QLatin1String("://"))) return arg;
  if (QFileInfo(arg).isFile()) return QUrl::fromLocalFile(QFileInfo(arg).absoluteFilePath()).toString();
  return arg;
}

std::optional<FetchedPage> Load(const QString& address) {
  // Local files are allowed so saved pages can be read from disk.
  auto page = FetchDecodedPage(address, {}, /*allowLocalFile=*/true);
  if (!page) Err(QStringLiteral("pelko-cli: cannot fetch %1\n").arg(address));
  return page;
}

// Exactly one argument is accepted. The title and any chapters are printed before the empty check,
// so a page without a chapter list still prints its title line and then exits with 1.
int Index(const QStringList& args) {
  if (args.size() != 1) {
    Err(QStringLiteral("usage: pelko-cli index URL\n"));
    return 2;
  }
  const auto page = Load(AddressOf(args[0]));
  if (!page) return 1;
  ExtractionContext ctx;
  // The address reported by the fetch is used as the page's address, not the typed argument.
  const ChapterIndexResult r = ExtractChapterIndex(page->address, {}, page->text, ctx);
  Out(r.bookTitle + QLatin1Char('\n'));
  for (const chap_rec& c : r.chapters) Out(c.text + QLatin1Char('\t') + c.address + QLatin1Char('\n'));
  if (r.chapters.isEmpty()) {
    Err(QStringLiteral("pelko-cli: no chapter list found on %1\n").arg(page->address));
    return 1;
  }
  return 0;
}

// One URL is required and --title is optional; a second positional clears the address, which then
// gives usage.
int Chapter(const QStringList& args) {
  QString address, title;
  bool titleGiven = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--title") && i + 1 < args.size()) {
      title = args[++i];
      titleGiven = true;
    } else if (address.isEmpty()) {
      address = args[i];
    } else {
      address.clear();
      break;
    }
  }
  if (address.isEmpty()) {
    Err(QStringLiteral("usage: pelko-cli chapter URL [--title TITLE]\n"));
    return 2;
  }
  const auto page = Load(AddressOf(address));
  if (!page) return 1;
  // Without --title the chapter's title is guessed from the fetched page text.
  if (!titleGiven) title = GuessChapterTitle(page->text);
  ExtractionContext ctx;
  ChapterOutput out;
  // Extraction fills out in chapter mode, and the result is flattened to one paragraph per line.
  ExtractChapterText(ChapterMode::Chapter, page->address, title, page->text, out, ctx);
  Out(ChapterPlainLines(out));
  return 0;
}

Register index({"index", "URL", "print a web novel's title and its chapters (title TAB address) from its index page",
                Index});
Register chapter({"chapter", "URL [--title TITLE]",
                  "print the story text of a chapter page, one paragraph a line (pictures as their addresses)",
                  Chapter});

}  // namespace
}  // namespace pelko::cli
