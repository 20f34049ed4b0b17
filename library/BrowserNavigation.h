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

}  // namespace pelko
