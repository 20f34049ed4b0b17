#pragma once
#include <QWidget>

#include <functional>

#include "library/BrowserNavigation.h"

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
  void Navigate(const QString& address);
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

  std::function<void(const BrowserDecision&)> intercepted;

 signals:
  void AddressShown(const QString& address);

 private:
  void Start();
  QWebEngineView* view_ = nullptr;
};

}  // namespace pelko
