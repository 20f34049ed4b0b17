// download and update: a web novel from its chapter index into a saved
// book, and the new chapters of a saved web book.
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "core/Contents.h"
#include "web/DownloadThread.h"
#include "web/WebBookUpdate.h"

namespace pelko::cli {
namespace {

QString IndexAddress(const QString& arg) {
  // An address with a scheme is used as given.
  if (arg.contains(QLatin1String("://"))) return arg;
  // An existing local file becomes a file URL built from its absolute path, which
  // FetchChapterIndex reads because local files are allowed in Download; anything else is passed
  // through unchanged.
  if (QFileInfo(arg).isFile()) return QUrl::fromLocalFile(QFileInfo(arg).absoluteFilePath()).toString();
  return arg;
}

TDownloadThread::Options ThreadOptions(const QString& start, const QString& title, const QStringList& chapters,
                                       int startIndex, const QHash<QString, QList<ChapterLine>>& blogEntries) {
  auto o = TDownloadThread::Options::ForBook(start, title, chapters, startIndex);
  o.blogEntries = blogEntries;
  // The callback writes "chapter i+1 of count" to stderr; a call with index equal to count prints
  // nothing.
  o.progress = [](int index, int count) {
    if (index < count) Err(QStringLiteral("chapter %1 of %2\n").arg(index + 1).arg(count));
  };
  return o;
}

int Download(const QStringList& args) {
  QString url, out;
  int from = 1;
  bool bad = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    if (args[i] == QLatin1String("-o") && i + 1 < args.size()) out = args[++i];
    else if (args[i] == QLatin1String("--from") && i + 1 < args.size()) from = args[++i].toInt(&bad), bad = !bad;
    else if (url.isEmpty()) url = args[i];
    else bad = true;
  }
  // The output file is required and --from is 1-based, so it must be at least 1.
  if (url.isEmpty() || out.isEmpty() || bad || from < 1) {
    Err(QStringLiteral("usage: pelko-cli download URL -o BOOK.plk [--from N]\n"));
    return 2;
  }
  // No earlier date or content length (-1) is passed, unlike Update, which passes the book's last
  // values.
  const IndexFetch index = FetchChapterIndex(IndexAddress(url), {}, -1, /*allowLocalFile=*/true);
  if (!index.ok) {
    Err(QStringLiteral("pelko-cli: cannot fetch %1\n").arg(url));
    return 1;
  }
  QStringList chapters = index.Chapters();
  if (chapters.isEmpty()) {
    Err(QStringLiteral("pelko-cli: no chapter list found on %1\n").arg(index.address));
    return 1;
  }
  // With 10 chapters, --from 10 keeps the last chapter while --from 11 is refused here.
  if (from > chapters.size()) {
    Err(QStringLiteral("pelko-cli: the index lists only %1 chapters\n").arg(chapters.size()));
    return 1;
  }
  // --from 3 on 10 chapters gives mid(2), the 8 chapters 3 to 10.
  chapters = chapters.mid(from - 1);
  // Without a title from the index, "novels/tale.plk" gives the title "tale".
  const QString title = index.index.bookTitle.isEmpty() ? QFileInfo(out).completeBaseName() : index.index.bookTitle;

  HeadlessBook hb;
  PrepareHeadless(hb, title);
  // The start index is 0 because the chapter list has already been cut at --from.
  auto thread = CreateDownloadThread(hb.book, ThreadOptions(index.address, title, chapters, 0, index.blogEntries));
  TPageThread::Options po;
  po.path = QStringLiteral("http");
  po.download = thread;
  po.bookFolder = QFileInfo(out).absolutePath();
  // Only the URL and DownDate keys are answered, from the fetched index; every other key gets an
  // empty string.
  po.bookKey = [&](const QString& key) {
    if (key == QLatin1String("URL")) return index.address;
    if (key == QLatin1String("DownDate")) return index.serverDate;
    return QString();
  };
  // The download thread is handed to the page thread, and it is waited on only after the layout
  // has succeeded.
  if (!PaginateNow(hb.book, po)) {
    Err(QStringLiteral("pelko-cli: cannot lay out the book\n"));
    return 1;
  }
  // The fetched and failed counts are read only after Wait returns.
  thread->Wait();
  if (thread->fetchedCount == 0) {
    Err(QStringLiteral("pelko-cli: no chapter could be fetched\n"));
    return 1;
  }
  // The content length is stored so that Update can pass it back to FetchChapterIndex; a negative
  // length stores nothing.
  if (index.contentLength >= 0)
    hb.settings.SetValue(QStringLiteral("last_content_len"), QString::number(index.contentLength));
  // The book's path is set to the output before the container is saved.
  hb.book.path = out;
  if (hb.io.SaveBookContainer(out, true) != BookIO::SaveResult::Saved) {
    Err(QStringLiteral("pelko-cli: cannot save %1 %2\n").arg(out, hb.io.lastError));
    return 1;
  }
  Out(QStringLiteral("chapters=%1 failed=%2\n").arg(thread->fetchedCount.load()).arg(thread->failedCount.load()));
  return 0;
}

int Update(const QStringList& args) {
  if (args.size() != 1) {
    Err(QStringLiteral("usage: pelko-cli update BOOK.plk\n"));
    return 2;
  }
  const QString path = args[0];
  // Numbered backups are refused before the book is loaded.
  if (IsNumberedBackupName(path)) {
    Err(QStringLiteral("pelko-cli: %1 is a numbered backup; backups are not updated\n").arg(path));
    return 1;
  }
  HeadlessBook hb;
  QString error;
  if (!LoadHeadless(hb, path, error)) {
    Err(QStringLiteral("pelko-cli: %1\n").arg(error));
    return 1;
  }
  ebook& book = hb.book;
  if (book.sourceUrl.isEmpty() || !book.hasContents) {
    Err(QStringLiteral("pelko-cli: %1 is not a downloaded web book\n").arg(path));
    return 1;
  }
  // Every contents entry must have a page and match a web chapter; for example, 12 entries with
  // pages and webChapterCount 12 pass, while one entry without a page fails.
  int withPages = 0;
  for (const auto& c : book.contents)
    if (c.second != 0) ++withPages;
  if (withPages != book.webChapterCount || book.webChapterCount != book.contents.size()) {
    Err(QStringLiteral("pelko-cli: the book's contents disagree with its chapters; download it again\n"));
    return 1;
  }
  bool hasLength = false;
  // A missing or non-numeric setting leaves hasLength false, so -1 is passed as the last length.
  const qint64 lastLength = hb.settings.Value(QStringLiteral("last_content_len")).toLongLong(&hasLength);
  const IndexFetch index = FetchChapterIndex(book.sourceUrl, book.downloadDate, hasLength ? lastLength : -1);
  // The unchanged answer is checked before ok, so an index reported as unchanged prints new=0
  // without further checks.
  if (index.unchanged) {
    Out(QStringLiteral("new=0\n"));
    return 0;
  }
  if (!index.ok) {
    Err(QStringLiteral("pelko-cli: cannot fetch %1\n").arg(book.sourceUrl));
    return 1;
  }
  // The plan gives the first chapter index to fetch, the full chapter list and the number of new
  // chapters.
  const UpdatePlan plan = PlanUpdate(book, index.Chapters());
  const int fresh = plan.fresh;
  if (fresh == 0) {
    Out(QStringLiteral("new=0\n"));
    return 0;
  }
  // The contents pages list every chapter, the new ones still without pages.
  auto entries = book.contents.mid(0, plan.startIndex);
  // The new chapters get their titles from SplitChapterLine and a page of 0 until they are
  // downloaded.
  for (qsizetype i = plan.startIndex; i < plan.chapters.size(); ++i)
    entries.append({SplitChapterLine(plan.chapters[i]).first, 0});
  // The line counter is set to the current end of the book, with a page height of at least 1; 300
  // pages at 25 lines gives 7500.
  const int l = std::max(1, book.linesPerPage.load());
  book.lineCounter = book.TotalPages() * l;
  ReplaceContents(book, entries);
  const int startIndex = plan.startIndex;
  auto thread = CreateDownloadThread(
      book, ThreadOptions(book.sourceUrl, book.title, plan.chapters, startIndex, index.blogEntries));
  // Here the thread is resumed directly, with no pagination run as in Download.
  thread->Resume();
  thread->Wait();
  // The count of chapters added comes from the growth of webChapterCount; with startIndex 40 and
  // 45 chapters after the run, added is 5, and with fresh 6 the message reports 1 of 6.
  const int added = book.webChapterCount - startIndex;
  if (thread->failedCount > 0 || added != fresh) {
    // Nothing is written: the stored book stays as it was.
    Err(QStringLiteral("pelko-cli: %1 of %2 new chapters could not be fetched; %3 left unchanged\n")
            .arg(fresh - added)
            .arg(fresh)
            .arg(path));
    return 1;
  }
  // The server date is stored only after every new chapter arrived, so the next update compares
  // against it.
  book.downloadDate = index.serverDate;
  if (index.contentLength >= 0)
    hb.settings.SetValue(QStringLiteral("last_content_len"), QString::number(index.contentLength));
  // The updated-web-book flag is set on the BookIO before saving over the loaded path.
  hb.io.updatedWebBook = true;
  if (hb.io.SaveBookContainer(path, true) != BookIO::SaveResult::Saved) {
    Err(QStringLiteral("pelko-cli: cannot save %1 %2\n").arg(path, hb.io.lastError));
    return 1;
  }
  Out(QStringLiteral("new=%1\n").arg(fresh));
  return 0;
}

// Each Register object adds its command under a name, with its argument synopsis, help text and
// handler.
Register download({"download", "URL -o BOOK.plk [--from N]",
                   "download a web novel from its chapter index into a saved book (progress on stderr)", Download});
Register update({"update", "BOOK.plk",
                 "fetch the new chapters of a downloaded web book, keep a numbered backup, print new=N", Update});

}  // namespace
}  // namespace pelko::cli
