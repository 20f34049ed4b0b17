// An EPUB file: the package, the NCX or navigation document, the spine
// through the chapter extractor, pictures and the book they fill.
#include <atomic>

#include "core/Ebook.h"
#include "core/formats/Epub.h"
#include "core/formats/Importers.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString path = pelko::fuzz::WriteTemp(data, size, QStringLiteral(".epub"));
  pelko::ebook book;
  book.linesPerPage = 7;
  std::atomic<bool> terminated{false};
  QString error;
  if (pelko::ImportEpub(book, path, terminated, {}, error)) {
    const int l = book.linesPerPage;
    for (const auto& c : book.contents)
      if (c.second < 0 || c.second > book.lineCounter / l + 1) __builtin_trap();
    if (book.pageCount != book.TotalPages()) __builtin_trap();
  }
  pelko::EpubSampleText(path);
  return 0;
}
