#pragma once
#include <QString>

#include "web/Url.h"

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

// Where an address handed to the browser page comes from.  Local pages open
// only for the program and the user; what remote content names must be a
// web address.
enum class LinkOrigin {
  Program,  // the navigator's own: its tree, the project server, the new-words notebook
  User,     // typed into the address box, or a file the user picked
  Remote,   // a feed, a web list, a domain listing, a search result, a page
};
// The address the browser page may be sent to, or empty when it must not go
// there.  Remote addresses pass SafeRemoteLink (the web-novel pseudo-links
// "br:" and "bc:" only with a web address after them); the program and the
// user may also open local files, but no origin runs script or inline data
// through an address.
QString BrowserAddress(const QString& address, LinkOrigin origin);

// Who started a navigation the browser page is about to make.
enum class NavigationStart {
  Program,  // the navigator loading an address (already checked by BrowserAddress)
  History,  // back, forward, reload
  Page,     // a link, a form, a script, a redirect, a refresh of the page shown
};
// Whether the browser page may follow a navigation to `target` while it
// shows `shownAddress`.  A page leads only to web addresses, the web-novel
// pseudo-links and blank frames; only a local page (a file the user or the
// program opened) may lead to other local files.
bool PageMayNavigate(const QString& shownAddress, const QString& target, NavigationStart start);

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
