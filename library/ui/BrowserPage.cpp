#include "library/ui/BrowserPage.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineUrlScheme>
#include <QWebEngineView>

#include <unistd.h>

namespace pelko {

namespace {

class InterceptingPage : public QWebEnginePage {
 public:
  InterceptingPage(BrowserPage* owner, QObject* parent) : QWebEnginePage(parent), owner_(owner) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    const BrowserDecision d = ClassifyNavigation(url.toString());
    if (d.action == BrowserAction::Proceed) return true;
    if (!isMainFrame && d.action != BrowserAction::DownloadBook) return false;
    // Answered after this call returns: the handler may open dialogs.
    QPointer<BrowserPage> owner(owner_);
    QTimer::singleShot(0, owner_, [owner, d] {
      if (owner && owner->intercepted) owner->intercepted(d);
    });
    return false;
  }
  // Script errors stay silent.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  BrowserPage* owner_;
};

}  // namespace

void RegisterBrowserSchemes() {
  for (const char* name : {"br", "bc"}) {
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
  }
}

BrowserPage::BrowserPage(QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
}

void BrowserPage::Start() {
  if (view_) return;
  // Chromium's sandbox refuses to run as root; elsewhere it stays on.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  view_ = new QWebEngineView(this);
  view_->setPage(new InterceptingPage(this, view_));
  layout()->addWidget(view_);
  connect(view_, &QWebEngineView::urlChanged, this, [this](const QUrl& u) { emit AddressShown(u.toString()); });
}

void BrowserPage::Navigate(const QString& address) {
  Start();
  const QUrl url = QFileInfo(address).isAbsolute() && QFileInfo::exists(address) ? QUrl::fromLocalFile(address)
                                                                                  : QUrl::fromUserInput(address);
  view_->setUrl(url);
}

void BrowserPage::ShowHtml(const QString& html, const QString& address) {
  Start();
  view_->setHtml(QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + html +
                     QStringLiteral("</body></html>"),
                 QUrl(address));
}

void BrowserPage::PageHtml(std::function<void(const QString& html)> done) {
  if (!view_) return done(QString());
  view_->page()->toHtml([done = std::move(done)](const QString& html) { done(html); });
}

void BrowserPage::ShowDocument(const QString& html, const QString& address) {
  Start();
  view_->setHtml(html, QUrl(address));
}

QString BrowserPage::CurrentAddress() const { return view_ ? view_->url().toString() : QString(); }
QString BrowserPage::CurrentTitle() const { return view_ ? view_->title() : QString(); }

}  // namespace pelko
