// A book file opened as the reader opens it ("ini", "book", "net", pictures,
// music), then the contents commands that trust the stored page figures;
// then opened again and laid out in place at another page height, as a
// window of another size does, with the contents looked up in the result.
#include <QFile>

#include <cstdlib>

#include "core/BookIO.h"
#include "core/Contents.h"
#include "core/Ebook.h"
#include "core/NameValueList.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString path = pelko::fuzz::WriteTemp(data, size, QStringLiteral(".plk"));
  pelko::ebook book;
  pelko::TNameValueList settings;
  pelko::fuzz::AgreeingPrompt prompt;
  pelko::BookIO io(book, settings, prompt);
  const bool loaded = io.LoadBookContainer(path);
  for (const QString& f : io.temporaryFiles) QFile::remove(f);
  if (!loaded) return 0;

  book.DisplayPageCount();
  for (int i = 0; i < book.contents.size() && i < 64; ++i) pelko::ContentsEntryPage(book, i);
  const int L = std::max(1, book.linesPerPage.load());
  const qint64 front = qint64(book.contentsPages + 1) * L;
  for (qint64 line = 0; line < front && line < 256; ++line) pelko::ContentsHitToPage(book, int(line));
  pelko::ContentsListing(book);
  pelko::DropEmptyChapters(book);
  pelko::RunContentsCommand(book, false, prompt);

  pelko::ebook again;
  pelko::BookIO io2(again, settings, prompt);
  const bool reloaded = io2.LoadBookContainer(path);
  for (const QString& f : io2.temporaryFiles) QFile::remove(f);
  if (!reloaded) return 0;
  pelko::fuzz::RelayoutNow(again, std::max(1, again.linesPerPage.load() / 2 + 1));
  if (again.pageCount != again.TotalPages()) std::abort();
  for (int i = 0; i < again.contents.size() && i < 64; ++i) pelko::ContentsEntryPage(again, i);
  pelko::ContentsListing(again);
  return 0;
}
