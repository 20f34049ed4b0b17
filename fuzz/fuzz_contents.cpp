// The automatic contents command over arbitrary text: chapter headings found
// with the built-in pattern, then the contents pages rebuilt and looked up.
// The first byte chooses the lines per page.
#include "core/Contents.h"
#include "core/Ebook.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  if (size < 1) return 0;
  const QString text = QString::fromUtf8(pelko::fuzz::View(data + 1, size - 1));
  pelko::ebook book;
  book.linesPerPage = 1 + data[0] % 40;
  auto seg = std::make_shared<pelko::TSegment>();
  {
    auto locked = seg->Lock();
    // A line starting with a tab continues the paragraph before it.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      const bool continued = line.startsWith(QLatin1Char('\t'));
      locked->strings.append(continued ? line.mid(1) : line);
      locked->objects.append(continued && !locked->objects.isEmpty() ? 0 : 1);
    }
  }
  book.AppendItem(seg);
  book.pageCount = book.TotalPages();
  pelko::fuzz::AgreeingPrompt prompt;
  if (pelko::RunContentsCommand(book, false, prompt) != pelko::kContentsDone) return 0;
  for (int i = 0; i < book.contents.size(); ++i) pelko::ContentsEntryPage(book, i);
  const int L = std::max(1, book.linesPerPage.load());
  for (int line = 0; line < (book.contentsPages + 1) * L && line < 512; ++line) pelko::ContentsHitToPage(book, line);
  pelko::DropEmptyChapters(book);
  // A second run replaces the contents it made.
  pelko::RunContentsCommand(book, false, prompt);
  return 0;
}
