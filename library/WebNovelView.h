#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "web/ChapterText.h"

namespace pelko {

struct ChapterIndexResult;

// How the browser page shows a web novel without the site's own page: an
// index as a list of chapter links, a chapter as its text with a line of
// "previous / contents / next" links.  The links are pseudo-addresses the
// browser page intercepts: "br:" + address opens a chapter, "BC:" + address
// an index.
enum class WebViewMode { Index, Chapter };

using TranslateFn = std::function<QString(const QString&)>;

// "<br>" and the known links: previous chapter, the index, next chapter.
// Links that lead nowhere useful (back to the index, scripts, the site's
// "end of book" page) are left out.  Addresses and texts are escaped.
QString WebNavigationLine(const QString& previous, const QString& index, const QString& next,
                          const TranslateFn& translate);

// The index view; storeAsIndex tells whether the page looked like a chapter
// list (kept so that "contents" shows it again at once).
QString WebIndexView(const ChapterIndexResult& index, bool* storeAsIndex, const TranslateFn& translate);

// The chapter view: the text (CR LF lines), or the pictures when the page is
// mostly pictures, then the navigation line.
QString WebChapterView(const QString& title, const QString& text, const QStringList& pictures,
                       const QString& navigationLine, const TranslateFn& translate);

class WebNovelView {
 public:
  using Fetch = std::function<std::optional<FetchedPage>(const QString& address)>;

  // None: the HTTP client (http and https only), decoded by its charset rules.
  Fetch fetch;
  TranslateFn translate;

  // The HTML to show for the address; nothing when the page could not be
  // fetched (the browser is then left as it was).  One call at a time.
  std::optional<QString> Show(const QString& address, WebViewMode mode);

  // The chapter shown last: its neighbours and index.
  QString previous, index, next;
  // The last page kept as an index, and its view.
  QString indexAddress, indexHtml;
};

}  // namespace pelko
