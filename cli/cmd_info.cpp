// info: what a saved book holds, without opening it in the reader.
#include "base/CodePage.h"
#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "core/BookContainerFormat.h"
#include "core/Container.h"
#include "core/Ebook.h"
#include "core/NameValueList.h"
#include "view/PictureDocument.h"

#include <QFileInfo>

namespace pelko::cli {
namespace {

// Any other format the reader opens: what its importer made of it.
int InfoOfImportedBook(const QString& path) {
  HeadlessBook hb;
  QString error;
  if (!LoadHeadless(hb, path, error)) {
    Err(QStringLiteral("pelko-cli: %1: %2\n").arg(path, error));
    return 1;
  }
  const ebook& book = hb.book;
  int pictures = 0;
  for (int i = 0; i < book.ItemCount(); ++i) pictures += book.PictureItem(i) ? 1 : 0;
  QString out;
  out += QStringLiteral("title\t%1\n").arg(book.title);
  out += QStringLiteral("author\t%1\n").arg(book.author);
  out += QStringLiteral("kind\t%1\n").arg(QLatin1String(hb.format ? hb.format->name : "?"));
  out += QStringLiteral("pages\t%1\n").arg(book.pageCount.load());
  out += QStringLiteral("lines per page\t%1\n").arg(book.linesPerPage.load());
  out += QStringLiteral("items\t%1 (%2 pictures)\n").arg(book.ItemCount()).arg(pictures);
  out += QStringLiteral("contents\t%1 entries\n").arg(book.contents.size());
  // What the importer left out and why (pictures skipped, members unread).
  for (int i = 0; i < book.statusMessages.Count(); ++i)
    out += QStringLiteral("notice\t%1\n").arg(book.statusMessages.Get(i));
  Out(out);
  return 0;
}

// A PDF or DjVu document: what its viewer opens, or that it is locked.
int InfoOfDocument(const QString& path) {
  const DocumentOpenResult r = OpenPictureDocument(path);
  if (r.status != -102 && !r.document) {
    Err(QStringLiteral("pelko-cli: cannot read %1\n").arg(path));
    return 1;
  }
  QString out;
  out += QStringLiteral("title\t%1\n").arg(QFileInfo(path).completeBaseName());
  out += QStringLiteral("kind\t%1\n").arg(QLatin1String(FormatOfFile(path).name));
  out += QStringLiteral("locked\t%1\n").arg(r.document ? "no" : "yes");
  if (r.document) out += QStringLiteral("pages\t%1\n").arg(r.document->PageCount());
  Out(out);
  return 0;
}

int Info(const QStringList& args) {
  if (args.size() != 1) {
    Err(QStringLiteral("usage: pelko-cli info BOOK\n"));
    return 2;
  }
  const QString path = args[0];
  const auto header = ReadContainerHeader(path);
  if (!header) {
    if (FormatOfFile(path).kind == FormatKind::Viewer) return InfoOfDocument(path);
    if (FormatOfFile(path).kind != FormatKind::Container) return InfoOfImportedBook(path);
    Err(QStringLiteral("pelko-cli: %1: not a book container\n").arg(path));
    return 1;
  }
  TNameValueList ini;
  if (const auto bytes = ReadEntry(path, QStringLiteral("ini"))) ini.LoadFromText(*bytes, SystemCodePage());
  const int lpp = ini.IntValue(QStringLiteral("line_per_page"), 0, 1, 100000);
  // The whole book is rebuilt as the reader rebuilds it: a damaged book is
  // refused here as it is there.  A locked book cannot be opened without
  // its password, so its items are checked the way the loader checks them
  // once the password was given.
  int pages = 0;
  if (ini.Value(QStringLiteral("Password")).isEmpty()) {
    HeadlessBook hb;
    QString error;
    if (!LoadHeadless(hb, path, error)) {
      Err(QStringLiteral("pelko-cli: %1: %2\n").arg(path, error));
      return 1;
    }
    pages = hb.book.pageCount;
  } else {
    ebook staging;
    const auto entry = ReadEntry(path, QStringLiteral("book"));
    if (!entry || lpp <= 0 || !ReadItemStream(staging, *entry, ini.Value(QStringLiteral("bookie")), lpp)) {
      Err(QStringLiteral("pelko-cli: %1: the book entry is damaged\n").arg(path));
      return 1;
    }
    pages = staging.TotalPages();
  }
  QString out;
  out += QStringLiteral("title\t%1\n").arg(ini.Value(QStringLiteral("BookName")));
  out += QStringLiteral("author\t%1\n").arg(ini.Value(QStringLiteral("author")));
  out += QStringLiteral("kind\t%1\n")
             .arg(header->kind == ContainerKind::BookFile ? QStringLiteral("book file")
                                                          : QStringLiteral("executable e-book (book at %1)").arg(header->start));
  out += QStringLiteral("version\t%1\n").arg(header->version);
  out += QStringLiteral("locked\t%1\n").arg(ini.Value(QStringLiteral("Password")).isEmpty() ? "no" : "yes");
  out += QStringLiteral("pages\t%1\n").arg(pages);
  out += QStringLiteral("lines per page\t%1\n").arg(lpp);
  out += QStringLiteral("entries\t%1\n").arg(header->entries.size());
  for (const ContainerEntry& e : header->entries)
    out += QStringLiteral("  %1\t%2 bytes\t%3 stored%4\n")
               .arg(e.name, QString::number(e.size), QString::number(e.storedSize),
                    e.compressed ? QStringLiteral("\tzlib") : QString());
  Out(out);
  return 0;
}

Register info({"info", "BOOK",
               "print a saved book's title, author, version, entries, pages and lines per page; for any other "
               "format, what opening it gives (title, author, pages, pictures, contents, notices); for a PDF or DjVu "
               "document, its pages or that it is locked",
               Info});

}  // namespace
}  // namespace pelko::cli
