// An index page from an unknown site: the chapter list, the link distance
// on its addresses, the list-page readers, and a blog space read whole.
#include "base/PageDecoding.h"
#include "fuzz/FuzzUtil.h"
#include "web/ChapterIndex.h"
#include "web/SiteRules.h"

// Decodes the input once as a page and reads it as a chapter index under two page addresses. Each
// found chapter must have text, and the link distance between the first two chapters must stay
// within its cap. A blog-space rule, parsed only once, is applied to the same text: it may yield
// no more than the entry limit, and each entry needs a title and an address. Last, the edit
// distance between the text's two halves, capped at 30, must lie in 0–31.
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
  static const pelko::SiteRules blog = pelko::SiteRules::Parse(
      "blog_space\tspace.example.org\t<div id=\"entries\">\t<div class=\"entry\">\t<div id=\"sidebar\">\n");
  const auto entries = pelko::ReadBlogSpace(QStringLiteral("http://space.example.org/u/1/"), html, blog);
  if (entries.size() > pelko::kMaxBlogEntries) __builtin_trap();
  for (const auto& e : entries)
    if (e.title.isEmpty() || e.address.isEmpty()) __builtin_trap();
  const int half = int(html.size() / 2);
  const int d = pelko::EditDistance(QStringView(html).left(half), QStringView(html).mid(half), 30);
  if (d < 0 || d > 31) __builtin_trap();
  return 0;
}
