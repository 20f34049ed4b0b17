// An index page from an unknown site: the chapter list, the link distance
// on its addresses, and the list-page readers.
#include "fuzz/FuzzUtil.h"
#include "web/ChapterIndex.h"
#include "web/PageDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString html = pelko::DecodeBody(pelko::fuzz::Bytes(data, size));
  for (const char* page : {"http://www.example.org/book/12/", "http://bbs.example.org/forum-3-1.html"}) {
    pelko::ExtractionContext ctx;
    const auto r = pelko::ExtractChapterIndex(QString::fromLatin1(page), {}, html, ctx);
    for (const auto& c : r.chapters)
      if (c.text.isEmpty()) __builtin_trap();
    if (r.chapters.size() >= 2) {
      const int d = pelko::UrlDistance(r.chapters[0].address, r.chapters[1].address);
      if (d < 0 || d > pelko::kUrlDistanceCap) __builtin_trap();
    }
    pelko::ReadListPage(QString::fromLatin1(page), html, ctx);
  }
  const int half = int(html.size() / 2);
  const int d = pelko::EditDistance(QStringView(html).left(half), QStringView(html).mid(half), 30);
  if (d < 0 || d > 31) __builtin_trap();
  return 0;
}
