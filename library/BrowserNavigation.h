#pragma once
#include <QString>

namespace pelko {

// What the browser page does with an address before navigating to it.
enum class BrowserAction {
  Proceed,       // the browser goes there
  WebChapter,    // "br:" + address: a chapter in the web-novel view
  WebIndex,      // "bc:" + address (any case): a chapter index
  DownloadBook,  // .epub .plk .umd .djv .djvu .pdf: into the book folder, then opened
  PlayVideo,
  PlayAudio,
};

struct BrowserDecision {
  BrowserAction action = BrowserAction::Proceed;
  QString address;  // without the pseudo-scheme
};

BrowserDecision ClassifyNavigation(const QString& address);

// A pop-up window a page asks for.  Pop-ups are refused, except that a page
// showing a Flash movie (".swf") has its pop-up's address caught and read
// for the movie it embeds; either way a web link last under the mouse
// (the status text) opens in the browser page instead.
struct PopupPlan {
  bool catchAddress = false;
  QString open;  // empty: nothing to open
};
PopupPlan PlanPopup(const QString& shownAddress, const QString& lastStatusText);
// The address of the first `<embed src="…">` of a page, resolved against
// the page's address; empty unless it is an http/https address.
QString EmbeddedMovieAddress(const QString& html, const QString& pageAddress);

}  // namespace pelko
