#include "library/ui/BrowserPage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineUrlScheme>
#include <QWebEngineHistory>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <thread>
#include <utility>

#include <unistd.h>

#include "base/PageDecoding.h"
#include "web/HttpClient.h"
#include "web/Url.h"

namespace pelko {

namespace {

class InterceptingPage : public QWebEnginePage {
 public:
  InterceptingPage(BrowserPage* owner, QObject* parent) : QWebEnginePage(parent), owner_(owner) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    // The navigator's own loads were checked where their address came
    // from; whatever the page starts may only lead to the web.  The mark of
    // the navigator's load is used up by the first main-frame navigation,
    // whatever its kind, so that the page can never inherit it.
    const bool programLoad = isMainFrame && owner_->TakeProgramLoad();
    NavigationStart start = NavigationStart::Page;
    if (type == NavigationTypeTyped || programLoad) start = NavigationStart::Program;
    else if (type == NavigationTypeBackForward || type == NavigationTypeReload) start = NavigationStart::History;
    if (!PageMayNavigate(this->url().toString(), url.toString(), start)) return false;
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
  QWebEnginePage* createWindow(WebWindowType) override { return owner_->PopupRequested(); }
  // Script errors stay silent.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  BrowserPage* owner_;
};

// The hidden page a pop-up is given to when its address is wanted: the
// first navigation is stopped and reported, and the page goes away.
class PopupCatcher : public QWebEnginePage {
 public:
  PopupCatcher(std::function<void(const QString&)> caught, QObject* parent)
      : QWebEnginePage(parent), caught_(std::move(caught)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (!isMainFrame || done_) return false;
    done_ = true;
    const QString address = url.toString();
    auto caught = caught_;
    QTimer::singleShot(0, parent(), [caught, address] { caught(address); });
    deleteLater();
    return false;
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

 private:
  std::function<void(const QString&)> caught_;
  bool done_ = false;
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
  auto* back = new QShortcut(QKeySequence::Back, this);
  back->setContext(Qt::WidgetWithChildrenShortcut);
  connect(back, &QShortcut::activated, this, &BrowserPage::Back);
}

void BrowserPage::Start() {
  if (view_) return;
  // Chromium's sandbox refuses to run as root; elsewhere it stays on.
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  view_ = new QWebEngineView(this);
  view_->setPage(new InterceptingPage(this, view_));
  // Remote pages never reach local files (PageMayNavigate, and the
  // engine's own origin rules).  A local page (the new-words notebook, a
  // file the user opened) reads no remote address from script; it keeps
  // its local neighbours, or its own pictures would not show.
  QWebEngineSettings* settings = view_->page()->settings();
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  layout()->addWidget(view_);
  connect(view_, &QWebEngineView::urlChanged, this, [this](const QUrl& u) { emit AddressShown(u.toString()); });
  connect(view_->page(), &QWebEnginePage::linkHovered, this, &BrowserPage::SetStatusText);
}

void BrowserPage::Back() {
  if (CanGoBack()) view_->back();
}

bool BrowserPage::CanGoBack() const { return view_ && view_->history()->canGoBack(); }

void BrowserPage::SetStatusText(const QString& text) {
  if (text == statusText_) return;
  statusText_ = text;
  emit StatusTextChanged(text);
}

QWebEnginePage* BrowserPage::PopupRequested() {
  const PopupPlan plan = PlanPopup(CurrentAddress(), statusText_);
  QPointer<BrowserPage> self(this);
  if (!plan.open.isEmpty())
    QTimer::singleShot(0, this, [self, address = plan.open] { if (self) self->Navigate(address, LinkOrigin::Remote); });
  if (!plan.catchAddress) return nullptr;
  auto* catcher = new PopupCatcher([self](const QString& address) { if (self) self->FollowEmbeddedMovie(address); }, this);
  // A pop-up that never goes anywhere is not kept.
  QTimer::singleShot(30000, catcher, &QObject::deleteLater);
  return catcher;
}

void BrowserPage::FollowEmbeddedMovie(const QString& caught) {
  const QString address = SafeRemoteLink(caught);
  if (address.isEmpty()) return;
  QPointer<BrowserPage> self(this);
  std::thread([self, address] {
    const HttpReply r = HttpGet(address);
    if (!r.body) return;
    const QString html = DecodeWithCodePage(*r.body, DetectCodePage(address, *r.body));
    const QString movie = EmbeddedMovieAddress(html, r.finalAddress.isEmpty() ? address : r.finalAddress);
    if (movie.isEmpty()) return;
    QMetaObject::invokeMethod(qApp, [self, movie] { if (self) self->Navigate(movie, LinkOrigin::Remote); },
                              Qt::QueuedConnection);
  }).detach();
}

bool BrowserPage::Navigate(const QString& address, LinkOrigin origin) {
  const QString a = BrowserAddress(address, origin);
  if (a.isEmpty()) return false;
  const bool localFile = origin != LinkOrigin::Remote && QFileInfo(a).isAbsolute() && QFileInfo::exists(a);
  const QUrl url = localFile ? QUrl::fromLocalFile(a) : QUrl::fromUserInput(a);
  if (!url.isValid()) return false;
  Start();
  programLoad_ = true;
  view_->setUrl(url);
  return true;
}

bool BrowserPage::TakeProgramLoad() { return std::exchange(programLoad_, false); }

void BrowserPage::ShowHtml(const QString& html, const QString& address) {
  Start();
  programLoad_ = true;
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
  programLoad_ = true;
  view_->setHtml(html, QUrl(address));
}

QString BrowserPage::CurrentAddress() const { return view_ ? view_->url().toString() : QString(); }
QString BrowserPage::CurrentTitle() const { return view_ ? view_->title() : QString(); }

}  // namespace pelko
