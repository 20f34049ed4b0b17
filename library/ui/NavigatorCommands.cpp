// The navigator's member commands: web downloads handed to the reader
// ("grabbook", "grabchap", "grabpic", "tianya"), the review search
// ("douban"), the monitor switch ("lcdoff") and the novel-index site lists
// (their links, search and shelf).
#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QThreadPool>
#include <QTreeWidget>
#include <QUrl>

#include "base/CodePage.h"
#include "base/Translate.h"
#include "library/OnlineLibrary.h"
#include "library/TreeCommands.h"
#include "library/ui/BrowserPage.h"
#include "library/ui/LibraryPage.h"
#include "library/ui/NavigateForm.h"
#include "library/ui/NavigateFormImpl.h"
#include "view/AppState.h"
#include "web/ChapterIndex.h"
#include "web/ChapterText.h"
#include "web/HttpClient.h"
#include "web/SiteRules.h"
#include "web/Url.h"

namespace pelko {

namespace {

// The list's roles, as NavigateForm.cpp and NavigatorMedia.cpp set them.
constexpr int kItemDataRole = Qt::UserRole + 2;
// Column 0's Qt::UserRole holds the link. ListItemActivated tests that same role for web-list
// rows, but it asks CommandRowActivated first, so command rows are claimed before that test.
constexpr int kLinkRole = Qt::UserRole;
// Which command filled a row (rows of other lists have none).
constexpr int kRowKindRole = Qt::UserRole + 0x4E0;
// The row kind is stored on every row. A novel-index fill also tags the whole list with
// kNovelIndexTag, which is how NovelIndexList recognises it later.
constexpr int kReviewRow = 1;
constexpr int kNovelIndexRow = 2;
constexpr int kNovelIndexTag = 6;

QString Tr(const char* key) { return Translate(key); }

// Finds the program on PATH and starts it directly with its argument list, so no shell reads the
// arguments. Returns -2 when the program is not found. Returns -1 when it does not start within 3
// s, runs past 5 s (it is then killed) or exits abnormally. Otherwise it returns the exit code.
int RunWithoutShell(const QString& program, const QStringList& arguments) {
  const QString path = QStandardPaths::findExecutable(program);
  if (path.isEmpty()) return -2;
  QProcess p;
  p.setProgram(path);
  p.setArguments(arguments);
  // With stdin on the null device, a program that reads input sees end of input instead of waiting
  // out the 5 s limit.
  p.setStandardInputFile(QProcess::nullDevice());
  p.start();
  if (!p.waitForStarted(3000)) return -1;
  if (!p.waitForFinished(5000)) {
    p.kill();
    // Gives the killed process up to 1 s to end before p goes out of scope.
    p.waitForFinished(1000);
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

// The member commands: the novel search, web downloads, reviews, the
// monitor switch and the page's pictures.
void NavigateForm::RegisterMemberCommands() {
  // Each handler captures the form's raw this. Exact words are found before any family, so these
  // fixed words win even if the download family's matcher would also accept one of them.
  NavigatorCommandTable& t = d->commands_;
  t.Add("search", [this](NavNode*, const QString&) { WebSearchClick(); });
  // One family covers every word FindWebDownloadCommand knows. The click handler looks the command
  // up again by the same word.
  t.AddFamily([](const QString& w) { return FindWebDownloadCommand(w) != nullptr; },
              [this](NavNode*, const QString& w) { WebDownloadCommandClick(w); });
  t.Add("douban", [this](NavNode*, const QString&) { ReviewSearchClick(); });
  t.Add("lcdoff", [this](NavNode*, const QString&) { MonitorOff(); });
  // The && order means RequireLogin, and so the login prompt, is reached only when tab 2 shows a
  // started browser.
  t.Add("grabpagepic", [this](NavNode*, const QString&) {
    // A member's command, and only for the page the browser shows.
    if (d->pc_->currentIndex() == 2 && d->browser_->Started() && RequireLogin()) GrabPagePictures();
  });
}

// Fills the replaceable hooks that the commands call instead of Qt. They must be set before any
// command shows a message, runs a program or switches the monitor off.
void NavigateForm::InitCommandSeams() {
  messageBox = [this](const QString& text, const QStringList& buttons) {
    QMessageBox box(QMessageBox::Information, Translate("信息"), text, QMessageBox::NoButton, this);
    QList<QAbstractButton*> added;
    // Buttons are added in the order given, and the result is the pressed button's index in that
    // order. For example, a press on the second of two buttons returns 1. With no buttons, a
    // single OK is added and pressing it returns 0.
    for (const QString& b : buttons) added << box.addButton(b, QMessageBox::AcceptRole);
    if (buttons.isEmpty()) added << box.addButton(QMessageBox::Ok);
    box.exec();
    return int(added.indexOf(box.clickedButton()));
  };
  runProcess = RunWithoutShell;
  // The Qt platform plugin name, such as xcb or wayland, from which MonitorOffCall picks a
  // command.
  displaySystem = QGuiApplication::platformName();
}

const SiteRules& NavigateForm::CommandRules() const { return siteRules ? *siteRules : DefaultSiteRules(); }

// A logged-out user is always refused: the box has two buttons, and only index 1 (the second) also
// opens the project server's page in the desktop browser. The command that asked is dropped and
// must be chosen again after login.
bool NavigateForm::RequireLogin() {
  if (d->library_->Library()->loggedIn()) return true;
  const int pressed = messageBox(Tr("请先登录澄鉴"), {Tr("确认"), Tr("注册")});
  if (pressed == 1) {
    // Code pages 936 and 950 get the member page; every other code page gets the other page.
    const int cp = SystemCodePage();
    QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + ProjectServerHost(d->state_) +
                                   (cp == 936 || cp == 950 ? QStringLiteral("/member_apply.html")
                                                           : QStringLiteral("/donate_en.txt"))));
  }
  return false;
}

bool NavigateForm::StartWebDownload(const QString& address, int mode) {
  // Modes 0..2 map onto WebDownloadMode. Any other mode is refused without a message.
  if (mode < 0 || mode > 2) return false;
  const std::optional<QString> a = WebDownloadAddress(address, WebDownloadMode(mode), CommandRules());
  // No address from WebDownloadAddress shows the refusal, with the trimmed address cut to 200
  // characters on a second line.
  if (!a) {
    messageBox(Tr("只能下载 http 或 https 网址") + QStringLiteral("\n") + address.trimmed().left(200), {});
    return false;
  }
  // The form only emits the checked address and the mode; the download itself happens in whatever
  // is connected to WebDownloadRequested.
  emit WebDownloadRequested(*a, mode);
  return true;
}

void NavigateForm::WebDownloadCommandClick(const QString& word) {
  const WebDownloadCommand* c = FindWebDownloadCommand(word);
  if (!c) return;
  // ask captures the raw this. It is only called on the window thread: either directly, or from
  // the worker's reply after that reply has checked self.
  auto ask = [this, c] {
    const std::optional<QString> typed = inputBox(Tr(c->caption), Tr(c->prompt));
    // A cancelled box or a blank answer ends the command without a message.
    if (!typed || typed->trimmed().isEmpty()) return;
    StartWebDownload(*typed, int(c->mode));
  };
  // Every download command needs login first. Only super-member commands go on to the level check
  // on the server.
  if (!RequireLogin()) return;
  if (!c->superMembersOnly) return ask();
  // The membership level comes from the project server: not on the window
  // thread.
  if (d->webBusy_) return;
  d->webBusy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  auto lib = d->library_->Library();
  const QString member = d->state_.settings.Value(QStringLiteral("BBS_username"));
  // The QPointer lets the queued reply see whether the form was destroyed while the worker ran.
  QPointer<NavigateForm> self(this);
  QThreadPool::globalInstance()->start([self, lib, member, ask] {
    // A level the server did not tell is no refusal: the user hears that
    // the server could not be reached.
    const bool known = lib->EnsureMemberLevel(member);
    // When the level is unknown, super is false, so an unreachable server never opens the input
    // box.
    const bool super = known && lib->IsSuperMember(member);
    const bool loggedIn = lib->loggedIn();
    QMetaObject::invokeMethod(qApp, [self, known, super, loggedIn, ask] {
      // The override cursor belongs to the application and was set even if the form is gone, so it
      // is restored before the self check.
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->d->webBusy_ = false;
      if (super) return ask();
      // If the library reports logged out by the time the worker ran, the reply shows nothing.
      if (!loggedIn) return;
      // known chooses between the two messages: the level was known and is not super, or the
      // server gave no answer.
      self->messageBox(known ? Tr("你不是超级会员！") : Tr("无法连接服务器"), {});
    }, Qt::QueuedConnection);
  });
}

// ---- the review site -----------------------------------------------------------------

void NavigateForm::ReviewSearchClick() {
  const std::optional<QString> title = inputBox(Tr("查找书评"), Tr("书名"));
  if (!title || title->trimmed().isEmpty()) return;
  QString site = d->state_.settings.Value(QStringLiteral("review_site")).trimmed();
  // A blank review_site setting falls back to DefaultReviewSite.
  if (site.isEmpty()) site = DefaultReviewSite();
  const QString address = ReviewSearchAddress(site, *title);
  // An empty address from ReviewSearchAddress means the site cannot be used. The message shows the
  // setting's value, cut to 200 characters.
  if (address.isEmpty()) {
    messageBox(Tr("只能下载 http 或 https 网址") + QStringLiteral("\nreview_site=") + site.left(200), {});
    return;
  }
  // The busy check comes after the title was asked, so a click during a running fetch still shows
  // the input box and then drops the answer.
  if (d->webBusy_) return;
  d->webBusy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  SetStatus(3, Tr("正在下载") + QStringLiteral("... ") + UrlHost(address));
  const QString caption = Tr("豆瓣书评") + QStringLiteral(": ") + title->trimmed();
  QPointer<NavigateForm> self(this);
  const SiteRules* rules = &CommandRules();
  QThreadPool::globalInstance()->start([self, address, caption, rules] {
    std::optional<ListPage> page;
    // A failed fetch leaves page empty, which the reply reports as a connection failure to the
    // address's host.
    if (const std::optional<FetchedPage> fetched = FetchDecodedPage(address, QString(), false)) {
      ExtractionContext context;
      context.rules = rules;
      // The result page is read as it came; nothing more is fetched.
      context.fetch = [](const QString&, const QString&) { return std::optional<FetchedPage>(); };
      page = ReadListPage(address, fetched->text, context, [](const QString& key) { return Translate(key); });
    }
    QMetaObject::invokeMethod(qApp, [self, address, caption, page] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->d->webBusy_ = false;
      // There are three outcomes. No page shows the failure in status slot 3. A page without rows
      // shows the not-found status and leaves the list unchanged. Otherwise the list is replaced.
      if (!page) return self->SetStatus(3, Tr("无法连接服务器") + QStringLiteral(": ") + UrlHost(address));
      if (page->items.isEmpty()) return self->SetStatus(3, Tr("没有找到！"));
      self->FillCommandList(*page, caption, kReviewRow);
    }, Qt::QueuedConnection);
  });
}

void NavigateForm::FillCommandList(const ListPage& page, const QString& caption, int rowKind) {
  // The list's signals are blocked while it is cleared and refilled, so the rebuild does not reach
  // the list's signal handlers.
  QSignalBlocker block(d->listView_);
  // Only a novel-index fill tags the whole list. A review list gets tag 0, like any web list.
  d->listTag_ = rowKind == kNovelIndexRow ? kNovelIndexTag : 0;
  d->sort_.Reset();
  d->listView_->clear();
  QStringList captions;
  for (const ListPageColumn& c : page.columns) captions << c.caption;
  int columns = int(captions.size());
  // The column count is the larger of the page's captions and the widest row plus its caption
  // column. For example, 2 captions and a row with 3 sub-items give 4 columns, and the last two
  // get empty headers.
  for (const ListPageItem& it : page.items) columns = std::max(columns, int(it.subItems.size()) + 1);
  // A page without captions still gets a first header, and setColumnCount keeps at least one
  // column for an empty page.
  if (captions.isEmpty()) captions << Tr("书名");
  while (captions.size() < columns) captions << QString();
  d->listView_->setColumnCount(std::max(1, columns));
  d->listView_->setHeaderLabels(captions);
  d->listView_->setColumnWidth(0, 250);
  // Column 0 starts at 250 pixels, but a width given by the page replaces that for every column
  // the page names.
  for (int i = 0; i < page.columns.size(); ++i) d->listView_->setColumnWidth(i, page.columns[i].width);
  for (const ListPageItem& it : page.items) {
    auto* item = new QTreeWidgetItem(d->listView_);
    item->setText(0, it.caption);
    for (int i = 0; i < it.subItems.size(); ++i) item->setText(i + 1, it.subItems[i]);
    item->setData(0, kItemDataRole, 0);
    // Each row carries its link and its kind, which CommandRowActivated reads back.
    item->setData(0, kLinkRole, it.data);
    item->setData(0, kRowKindRole, rowKind);
  }
  d->listCaption_->setText(caption);
  SetStatus(3, QString::number(page.items.size()));
  // Shows the list tab.
  d->pc_->setCurrentIndex(0);
}

bool NavigateForm::CommandRowActivated(QTreeWidgetItem* item) {
  // A row that was never given a kind reads as 0, which matches neither command kind.
  const int kind = item->data(0, kRowKindRole).toInt();
  const QString listed = item->data(0, kLinkRole).toString();
  const QString link = SafeRemoteLink(listed);
  // The review page is a page to read in the browser.
  if (kind == kReviewRow) {
    // The listed link is first passed through SafeRemoteLink. The row counts as handled even when
    // nothing is left to open, so it falls through to no other handler.
    if (!link.isEmpty()) OpenInBrowserTab(link, LinkOrigin::Remote);
    return true;
  }
  // A novel-index site's link is a chapter, read into the browser page by
  // the web-novel view.
  if (kind == kNovelIndexRow || (d->listTag_ == 0 && NovelIndexList() && !listed.isEmpty())) {
    // Returning true even with an empty link keeps ListItemActivated from trying the web-list path
    // on the same row.
    if (!link.isEmpty()) ShowWebPage(link, WebViewMode::Chapter);
    return true;
  }
  return false;
}

// ---- novel-index sites ---------------------------------------------------------------

bool NavigateForm::NovelIndexList() const {
  // Only the first row is examined. If it has no kind, the list is taken to be a web list node's
  // page, and the node's address decides whether it comes from a novel-index site.
  if (d->listTag_ == kNovelIndexTag) return true;
  // A web list node's page from such a site (the list reader marks no kind).
  return d->listTag_ == 0 && d->webListNode_ && d->webListNode_->data && d->listView_->topLevelItemCount() > 0 &&
         !d->listView_->topLevelItem(0)->data(0, kRowKindRole).isValid() &&
         IsNovelIndexAddress(d->webListNode_->data->Url, CommandRules());
}

void NavigateForm::SearchNovelIndexSite() {
  if (!NovelIndexList()) return;
  // The site is the one last searched when the list came from a search; otherwise it is the web
  // list node's address.
  const QString site = d->listTag_ == kNovelIndexTag && !d->novelIndexAddress_.isEmpty() ? d->novelIndexAddress_
                                                                                 : d->webListNode_->data->Url;
  const std::optional<QString> keyword = inputBox(Tr("搜索书籍"), Tr("关键词"));
  if (!keyword || keyword->trimmed().isEmpty()) return;
  const QString address = NovelIndexSearchAddress(site, *keyword, CommandRules());
  // An address the rules cannot build, or a running web command, ends silently after the keyword
  // was asked.
  if (address.isEmpty() || d->webBusy_) return;
  d->webBusy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  const QString caption = Tr("搜索书籍") + QStringLiteral(": ") + keyword->trimmed();
  QPointer<NavigateForm> self(this);
  const SiteRules* rules = &CommandRules();
  QThreadPool::globalInstance()->start([self, site, address, caption, rules] {
    std::optional<ListPage> page;
    if (const std::optional<FetchedPage> fetched = FetchDecodedPage(address, site, false)) {
      ExtractionContext context;
      context.rules = rules;
      context.fetch = [](const QString&, const QString&) { return std::optional<FetchedPage>(); };
      page = ReadListPage(address, fetched->text, context, [](const QString& key) { return Translate(key); });
    }
    QMetaObject::invokeMethod(qApp, [self, site, address, caption, page] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->d->webBusy_ = false;
      // A failed search leaves the list as it was.
      if (!page) return self->SetStatus(3, Tr("无法连接服务器") + QStringLiteral(": ") + UrlHost(address));
      // The site is remembered only on success, so later searches and shelf removals on the result
      // list go to the same site.
      self->d->novelIndexAddress_ = site;
      self->FillCommandList(*page, caption, kNovelIndexRow);
      // An empty result still replaces the list. FillCommandList writes the count 0 to status slot
      // 3, and this line then overwrites it with not found.
      if (page->items.isEmpty()) self->SetStatus(3, Tr("没有找到！"));
    }, Qt::QueuedConnection);
  });
}

void NavigateForm::RemoveFromShelf(QTreeWidgetItem* item) {
  // Needs a row, a novel-index list and a current tree item.
  if (!item || !NovelIndexList() || !d->treeView_->currentItem()) return;
  QStringList subItems;
  for (int c = 1; c < d->listView_->columnCount(); ++c) subItems << item->text(c);
  while (!subItems.isEmpty() && subItems.last().isEmpty()) subItems.removeLast();
  const std::optional<qint64> number = ShelfBookNumber(subItems);
  const QString site = d->listTag_ == kNovelIndexTag && !d->novelIndexAddress_.isEmpty() ? d->novelIndexAddress_
                                                                                 : d->webListNode_->data->Url;
  const QString shelf = NovelIndexShelfAddress(site, CommandRules());
  // A missing book number, a missing shelf address or a running web command ends silently.
  if (!number || shelf.isEmpty() || d->webBusy_) return;
  QString hostPort, path;
  SplitHostPath(shelf, &hostPort, &path);
  // The shelf form goes over plain http only, as the post helper speaks it.
  if (!shelf.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) return;
  d->webBusy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<NavigateForm> self(this);
  const QByteArray form = ShelfRemovalForm(*number);
  // The row is found again by its number: the list may change meanwhile.
  const QString key = item->text(0) + QLatin1Char('\n') + item->text(3);
  QThreadPool::globalInstance()->start([self, hostPort, path, site, form, key] {
    const std::optional<QByteArray> answer = PostForm(hostPort, path, site, form);
    // Success needs both an answer and ShelfRemovalDone accepting it. On failure the row stays and
    // the status reports it.
    const bool done = answer && ShelfRemovalDone(*answer);
    QMetaObject::invokeMethod(qApp, [self, done, key] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->d->webBusy_ = false;
      if (!done) return self->SetStatus(3, Tr("下架失败"));
      for (int i = 0; i < self->d->listView_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* it = self->d->listView_->topLevelItem(i);
        if (it->text(0) + QLatin1Char('\n') + it->text(3) == key) {
          // Deleting a QTreeWidgetItem also takes it out of its tree widget. The loop stops at the
          // first match.
          delete it;
          break;
        }
      }
    }, Qt::QueuedConnection);
  });
}

// ---- the monitor ---------------------------------------------------------------------

void NavigateForm::MonitorOff() {
  // MonitorOffCall has no command for some display systems; the message then names the platform.
  const std::optional<ProcessCall> call = MonitorOffCall(displaySystem);
  if (!call) {
    messageBox(Tr("在这个桌面上无法关闭显示器") + QStringLiteral(" (") + displaySystem + QLatin1Char(')'), {});
    return;
  }
  // runProcess blocks the window thread. With RunWithoutShell that can last about 9 s at worst: 3
  // s to start, 5 s to finish, then 1 s after the kill.
  const int code = runProcess(call->program, call->arguments);
  // -2 (program not on PATH) names the program. Any other nonzero code, including -1 for a timeout
  // or crash, gives the general failure.
  if (code == -2) messageBox(Tr("无法关闭显示器：没有安装 %s").replace(QLatin1String("%s"), call->program), {});
  else if (code != 0) messageBox(Tr("无法关闭显示器"), {});
}

}  // namespace pelko
