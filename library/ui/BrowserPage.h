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
class BrowserPage : public QWidget {
  Q_OBJECT
 public:
  explicit BrowserPage(QWidget* parent = nullptr);
  void Navigate(const QString& address);
  QString CurrentAddress() const;
  bool Started() const { return view_ != nullptr; }

  std::function<void(const BrowserDecision&)> intercepted;

 signals:
  void AddressShown(const QString& address);

 private:
  void Start();
  QWebEngineView* view_ = nullptr;
};

}  // namespace pelko
