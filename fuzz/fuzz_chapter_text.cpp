// A chapter page from an unknown site, in all three extraction modes.  No
// fetch leaves the process: redirects, frames and script text get a page
// made from the input itself.
#include "base/PageDecoding.h"
#include "fuzz/FuzzUtil.h"
#include "web/ChapterText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const auto parts = pelko::fuzz::SplitParts(pelko::fuzz::View(data, size), 2);
  const QString title = parts.size() > 1 ? QString::fromUtf8(parts[0]) : QString();
  const QString html = pelko::DecodeBody(parts.back());
  for (int mode = 0; mode < 3; ++mode) {
    pelko::ExtractionContext ctx;
    ctx.maxForumPages = 3;
    ctx.fetch = [&](const QString& address, const QString&) -> std::optional<pelko::FetchedPage> {
      return pelko::FetchedPage{html, address};
    };
    ctx.bookFile = [&](const QString&) { return html.left(4096); };
    pelko::ChapterOutput out;
    QString t = title;
    const QString address = mode == 2 ? QStringLiteral("OEBPS/Text/a.xhtml") : QStringLiteral("http://bbs.example.org/thread-1.html");
    pelko::ExtractChapterText(pelko::ChapterMode(mode), address, t, html, out, ctx);
    if (ctx.followDepth != 0) __builtin_trap();
    pelko::ChapterPlainLines(out);
  }
  // Sites whose text is a JSON answer: the answer is the input itself.
  pelko::JsonContentText(parts.back());
  pelko::RuleNumber(QStringLiteral("loadText("), QStringLiteral("http://example.org/1.html"), html);
  pelko::CleanTitle(html.left(256));
  pelko::FindRedirect(QStringLiteral("http://example.org/a.html"), html);
  pelko::UnwrapScriptText(html);
  pelko::DecodeScriptCodes(html);
  pelko::CssTable css;
  pelko::ParseCss(html, css);
  return 0;
}
