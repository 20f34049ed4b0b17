#pragma once
#include <QWidget>

#include <functional>

#include "library/BrowserNavigation.h"

class QWebEnginePage;
class QWebEngineView;

namespace pelko {

// The navigator's embedded browser.  The engine starts on first use (it is
// heavy), and every navigation passes ClassifyNavigation first: books,
// media and the web-novel pseudo-links never load in the page, they go to
// `intercepted`.
// The web-novel view's pseudo-links ("br:", "bc:") are made known to the
// engine so that a click on one reaches the navigation check instead of the
// desktop's handler for unknown schemes.  Before the application object.
void RegisterBrowserSchemes();

class BrowserPage : public QWidget {
  Q_OBJECT
 public:
  explicit BrowserPage(QWidget* parent = nullptr);
  // Loads the address when BrowserAddress lets one of that origin through;
  // false (nothing happens) otherwise.
  bool Navigate(const QString& address, LinkOrigin origin);
  // Generated HTML, shown as the page of `address` (relative links resolve
  // against it).
  void ShowHtml(const QString& html, const QString& address);
  QString CurrentAddress() const;
  // The document shown, as HTML, handed to `done` on the window thread
  // (empty when nothing was shown yet).
  void PageHtml(std::function<void(const QString& html)> done);
  // A whole document, loaded as it is (relative links resolve against
  // `address`).
  void ShowDocument(const QString& html, const QString& address);
  QString CurrentTitle() const;
  bool Started() const { return view_ != nullptr; }
  // Back in the history; nothing when there is no earlier page.
  void Back();
  bool CanGoBack() const;
  // The status text: the link under the mouse (empty when none).
  QString StatusText() const { return statusText_; }
  void SetStatusText(const QString& text);
  // A page asks for a pop-up window: refused (nullptr), except that a
  // Flash page's pop-up goes to a hidden page that only catches its
  // address; the link under the mouse, when it is a web address, opens
  // here instead.  (The engine plays no plugin content, so such pages show
  // nothing themselves.)
  QWebEnginePage* PopupRequested();

  std::function<void(const BrowserDecision&)> intercepted;

  // True once for the main-frame navigation that Navigate, ShowHtml or
  // ShowDocument started (the page's check lets it through).
  bool TakeProgramLoad();

 signals:
  void AddressShown(const QString& address);
  void StatusTextChanged(const QString& text);

 private:
  void Start();
  // A caught pop-up address: its page is read for an embedded movie, which
  // then opens here.
  void FollowEmbeddedMovie(const QString& address);
  QWebEngineView* view_ = nullptr;
  QString statusText_;
  bool programLoad_ = false;
};

}  // namespace pelko
