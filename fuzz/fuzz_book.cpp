// A book file opened as the reader opens it ("ini", "book", "net", pictures,
// music), then the contents commands that trust the stored page figures.
#include <QFile>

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
  return 0;
}
