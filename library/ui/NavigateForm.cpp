/*
 * The navigator's main window: the catalog tree on the left and, on the right, tabs for the book
 * list, pictures, a browser, video, the online library search and proofreading. The constructor
 * connects the library page and the chat to the status bar and caption, and shares one ten-second
 * timer between chat presence and LibraryPage::Tick. OpenAnyFile sorts a path into picture, audio,
 * video, browser, desktop or reader and hands it on. Browser navigation passes through
 * ClassifyNavigation, which can redirect it to a book download, the web-novel view or a player.
 * All state lives in d, the Impl object.
 */
#include "library/ui/NavigateForm.h"
#include "library/ui/NavigateFormImpl.h"
#include "social/ui/ChatWindows.h"

#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPointer>
#include <thread>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "base/CodePage.h"
#include "base/Translate.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "library/AudioList.h"
#include "library/NavigatorTheme.h"
#include "library/OnlineLibrary.h"
#include "library/OpenDispatch.h"
#include "library/SafeNames.h"
#include "library/TreeCommands.h"
#include "library/ui/BrowserPage.h"
#include "library/ui/LibraryPage.h"
#include "library/ui/NavigatorIcons.h"
#include "library/ui/NavigatorStatusBar.h"
#include "library/ui/PicturePane.h"
#include "web/ChapterText.h"
#include "web/SiteRules.h"
#include "library/ui/ProofPage.h"
#include "platform/VlcPlayer.h"
#include "social/ui/FormDics.h"
#include "view/AppState.h"
#include "view/MusicPlayer.h"
#include "web/HttpClient.h"
#include "web/LocalProxy.h"
#include "web/Url.h"
#include "web/WebBookUpdate.h"
#include "web/ui/AuthenticationForm.h"
#include "web/ui/DownloadProgressDialog.h"

namespace pelko {

using namespace navigator_rows;

NavigateForm::NavigateForm(AppState& state, QWidget* parent) : QMainWindow(parent), d(std::make_unique<Impl>(state)) {
  setObjectName(QStringLiteral("TNavigateForm"));
  setWindowTitle(Translate("澄鉴读书"));
  setAcceptDrops(true);
  d->icons_ = std::make_unique<NavigatorIcons>(this);
  BuildWindow();
  WireNavigatorExtras();
  d->timer_ = new QTimer(this);
  // The timer is only set up here; EnableTimer starts and stops it.
  d->timer_->setInterval(10000);
  d->chat_ = std::make_unique<ChatWindows>(d->state_, d->state_.programFolder + QStringLiteral("chatlog"));
  d->chat_->setOnlineStatus = [this](const QString& text) { SetStatus(1, text); };
  connect(d->chat_.get(), &ChatWindows::ReaderListChanged, this, &NavigateForm::ShowChatList);
  connect(d->chat_.get(), &ChatWindows::GroupListChanged, this, &NavigateForm::ShowChatList);
  // Every 20th tick the chat server hears that this reader is still here.
  connect(d->timer_, &QTimer::timeout, this, [this, ticks = 0]() mutable {
    if (++ticks % 20 == 0) d->chat_->SendPresence();
  });
  // The same timeout also drives the library page's Tick once every ten seconds.
  connect(d->timer_, &QTimer::timeout, d->library_, &LibraryPage::Tick);
  // The tick's proverbs in the window caption, server notices over the list.
  d->library_->setCaption = [this](const QString& text) { setWindowTitle(text); };
  d->library_->setListCaption = [this](const QString& text) { d->listCaption_->setText(text); };
  // After a member log-in the chat runs under the member's name and level.
  connect(d->library_, &LibraryPage::MemberLoggedIn, this, [this](const QString& name, int level) {
    // A non-empty error from SetMember shows the reader as offline.
    if (const QString e = d->chat_->SetMember(name, level); !e.isEmpty()) SetStatus(1, Translate("离线"));
  });
  connect(d->library_, &LibraryPage::UpgradeStarting, this, [this] { d->chat_->ReportUpgradeStarting(); });
  d->thumbnails_ = std::make_unique<ThumbnailCache>(nullptr);
  downloadUi = [this]() -> std::unique_ptr<DownloadUi> { return std::make_unique<DownloadProgressDialog>(this, d->auth_); };
  // Cancel gives nullopt, while OK with an empty field gives an empty string, so callers can tell
  // the two apart.
  inputBox = [this](const QString& caption, const QString& prompt) -> std::optional<QString> {
    bool ok = false;
    const QString text = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, {}, &ok);
    if (!ok) return std::nullopt;
    return text;
  };
  // The command seams are set before any command family is registered.
  InitCommandSeams();
  // Families are asked in the order added: the window's, the member
  // commands', the media's, then the online library's.
  RegisterWindowCommands();
  RegisterMemberCommands();
  RegisterMediaCommands();
  d->library_->RegisterCommands(d->commands_);
}

NavigateForm::~NavigateForm() {
  // The chat goes first, while the rest of the window still exists.
  d->chat_.reset();  // signs off and stops the chat's threads first
  // The tree is saved only once showEvent has loaded it.
  if (d->started_) SaveNavigatorTree();
  d->video_.reset();
  d->audio_.reset();  // joins its loader
}

void NavigateForm::BuildWindow() {
  resize(900, 640);
  auto* split = new QSplitter(this);
  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  auto* treeCaption = new QLabel(Translate("栏目"), left);
  treeCaption->setObjectName(QStringLiteral("TreeviewCaption"));
  treeCaption->setAlignment(Qt::AlignCenter);
  d->treeView_ = new QTreeWidget(left);
  d->treeView_->setObjectName(QStringLiteral("TreeView"));
  d->treeView_->setHeaderHidden(true);
  d->treeView_->setIndentation(19);
  // Long catalog titles scroll sideways instead of being cut off.
  d->treeView_->header()->setStretchLastSection(false);
  d->treeView_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  d->treeView_->setContextMenuPolicy(Qt::CustomContextMenu);
  d->treeView_->setAcceptDrops(true);
  // The filter on the viewport handles books dragged from the list onto category nodes; see
  // eventFilter.
  d->treeView_->viewport()->installEventFilter(this);
  leftLayout->addWidget(treeCaption);
  leftLayout->addWidget(d->treeView_);

  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  d->listCaption_ = new QLabel(right);
  d->listCaption_->setObjectName(QStringLiteral("ListviewCaption"));
  d->listCaption_->setStyleSheet(QStringLiteral("color: red"));
  d->pc_ = new QTabWidget(right);
  d->pc_->setObjectName(QStringLiteral("PC"));
  d->pc_->setDocumentMode(true);

  d->listView_ = new QTreeWidget(d->pc_);
  d->listView_->setObjectName(QStringLiteral("ListView"));
  d->listView_->setRootIsDecorated(false);
  d->listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  d->listView_->setDragEnabled(true);
  d->listView_->setDragDropMode(QAbstractItemView::DragOnly);
  d->listView_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Editing a row's text reaches ListItemEdited through itemChanged.
  d->listView_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  d->listView_->header()->setSectionsClickable(true);
  d->listView_->header()->setSortIndicatorShown(false);
  // Tab order matters: 0 list, 1 pictures, 2 browser, 3 video, 4 library, 5 proofreading.
  // OpenInBrowserTab and PlayMedia select tabs by index.
  d->pc_->addTab(d->listView_, Translate("默认"));

  d->pictures_ = new PicturePane(d->pc_);
  connect(d->pictures_, &PicturePane::ShowMe, this, [this] { d->pc_->setCurrentWidget(d->pictures_); });
  connect(d->pictures_, &PicturePane::StatusMessage, this, [this](const QString& text) { SetStatus(3, text); });
  d->pc_->addTab(d->pictures_, Translate("图像"));

  auto* browserPage = new QWidget(d->pc_);
  browserPage->setObjectName(QStringLiteral("TabBrowser"));
  auto* bl = new QVBoxLayout(browserPage);
  d->urlbox_ = new QComboBox(browserPage);
  d->urlbox_->setObjectName(QStringLiteral("urlbox"));
  d->urlbox_->setEditable(true);
  d->urlbox_->setToolTip(Translate("此处输入网址或文件夹"));
  d->browser_ = new BrowserPage(browserPage);
  d->browser_->intercepted = [this](const BrowserDecision& decision) { BrowserIntercepted(decision); };
  connect(d->browser_, &BrowserPage::AddressShown, this, [this](const QString& a) {
    if (!a.isEmpty() && d->urlbox_->findText(a) < 0) d->urlbox_->addItem(a);
    d->urlbox_->setCurrentText(a);
  });
  bl->addWidget(d->urlbox_);
  bl->addWidget(d->browser_, 1);
  connect(d->urlbox_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    const QString text = d->urlbox_->currentText().trimmed();
    if (text.isEmpty()) return;
    // An audio or video name goes to the players, a folder is listed as books, and anything else
    // is a browser address typed by the user.
    if (IsAudioExt(text) || IsVideoExt(text)) OpenAnyFile(text);
    else if (QFileInfo(text).isDir()) ListFolderBooks(text);
    else OpenInBrowserTab(text, LinkOrigin::User);
  });
  d->pc_->addTab(browserPage, Translate("浏览器"));

  d->videoNote_ = new QLabel(d->pc_);
  // The label needs its own native window because PlayMedia hands its window id to the player to
  // draw in.
  d->videoNote_->setAttribute(Qt::WA_NativeWindow);
  d->videoNote_->setStyleSheet(QStringLiteral("background: black"));
  d->videoNote_->setAlignment(Qt::AlignCenter);
  d->videoNote_->setWordWrap(true);
  d->pc_->addTab(d->videoNote_, Translate("视频"));

  // The online library's search page: search, newest, hot and forum lists.
  d->library_ = new pelko::LibraryPage(d->state_, d->pc_);
  d->pc_->addTab(d->library_, Translate("搜索书籍"));
  connect(d->library_, &LibraryPage::ShowMe, this, [this] { d->pc_->setCurrentWidget(d->library_); });
  connect(d->library_, &LibraryPage::OpenBookRequested, this, [this](const QString& path) {
    d->downloadedThisRun_ << path;  // the search page opens what it downloaded
    OpenAnyFile(path);
  });
  // A novel site's book found by the search: downloaded and read at once.
  connect(d->library_, &LibraryPage::WebBookRequested, this,
          [this](const QString& address) { StartWebDownload(address, 0); });
  // The proof page asks for the library each time through the callback instead of keeping one.
  auto* proof = new ProofPage(d->state_, [this] { return d->library_->Library(); }, d->pc_);
  d->pc_->addTab(proof, Translate("校书"));
  connect(proof, &ProofPage::OpenBookRequested, this, [this](const QString& path) { OpenAnyFile(path); });
  connect(proof, &ProofPage::OpenPageRequested, this, [this](const QString& address) {
    OpenInBrowserTab(address, LinkOrigin::Program);
  });

  rightLayout->addWidget(d->listCaption_);
  rightLayout->addWidget(d->pc_);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(1, 1);
  split->setSizes({195, 705});
  setCentralWidget(split);

  d->status_ = new NavigatorStatusBar(statusBar());
  connect(d->status_, &NavigatorStatusBar::IconNeeded, this, &NavigateForm::UpdateThemePanel);
  connect(d->status_, &NavigatorStatusBar::PanelDoubleClicked, this,
          [this](int panel, QPoint at, Qt::KeyboardModifiers mods) { StatusPanelDoubleClicked(panel, at, mods); });
  SetStatus(1, Translate("离线"));
  SetStatus(2, Translate("想加会员请看澄鉴主页"));
  connect(d->library_, &LibraryPage::StatusChanged, this, [this](int panel, const QString& text) { SetStatus(panel, text); });

  connect(d->treeView_, &QTreeWidget::currentItemChanged, this, [this] {
    // building_ holds this back while the tree is being rebuilt.
    if (!d->building_) ShowNodeContent();
  });
  connect(d->treeView_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    // Only a click on the selected node runs its command.
    if (item == d->treeView_->currentItem()) ClickNode(NodeOf(item));
  });
  connect(d->treeView_, &QWidget::customContextMenuRequested, this, &NavigateForm::TreeContextMenu);
  connect(d->listView_, &QTreeWidget::itemActivated, this, &NavigateForm::ListItemActivated);
  connect(d->listView_, &QTreeWidget::itemChanged, this, &NavigateForm::ListItemEdited);
  connect(d->listView_, &QWidget::customContextMenuRequested, this, &NavigateForm::ListContextMenu);
  connect(d->listView_->header(), &QHeaderView::sectionClicked, this, &NavigateForm::SortListBy);
}

void NavigateForm::SetAuthenticationForm(TAuthenticationForm* form) { d->auth_ = form; }
QString NavigateForm::PlayingAudio() const { return d->audioPath_; }
NavigatorTree& NavigateForm::Tree() { return d->tree_; }
QTreeWidget* NavigateForm::TreeView() const { return d->treeView_; }
QTreeWidget* NavigateForm::ListView() const { return d->listView_; }
QTabWidget* NavigateForm::Pages() const { return d->pc_; }
BrowserPage* NavigateForm::Browser() const { return d->browser_; }
ChatWindows& NavigateForm::Chat() { return *d->chat_; }
LibraryPage* NavigateForm::LibraryPage() const { return d->library_; }

QString NavigateForm::ConfigPath() const { return d->state_.programFolder + QStringLiteral("pelko.XML"); }

QString NavigateForm::BookDir() const {
  QString dir = d->state_.settings.Value(QStringLiteral("bookdir"));
  // The fallback order is the setting, then the current book's folder, then "books" in the program
  // folder. For example, "/x/y" becomes "/x/y/", because every result ends in a slash.
  if (dir.isEmpty()) dir = d->state_.book.bookFolder;
  if (dir.isEmpty()) dir = d->state_.programFolder + QStringLiteral("books");
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

void NavigateForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // The first show does the start-up work once; later shows only show.
  if (d->started_) return;
  d->started_ = true;
  // Stored credentials of catalogs live with the settings' secrets.
  for (const QString& name : d->state_.settings.secrets.Names())
    d->credentials_.Absorb(name, d->state_.settings.secrets.Value(name));
  LoadNavigatorTree(false);
  RecentList recent;
  recent.Load(RecentList::FileIn(d->state_.programFolder));
  // A first start shows the book folder; later starts the recent books.
  NavNode* first = recent.Entries().empty() ? FindNodeByUrl(d->tree_.Root(), BookDir()) : nullptr;
  if (first) SelectNode(first);
  else ShowNodeContent();
}

void NavigateForm::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // A language change reloads the tree so its captions follow the language; the true argument
  // tells this reload from the first load at start-up.
  if (e->type() == QEvent::LanguageChange && d->started_) LoadNavigatorTree(true);
}

bool NavigateForm::eventFilter(QObject* o, QEvent* e) {
  // The audio list's keys are tried first, for every watched object.
  if (AudioListKey(o, e)) return true;
  if (o == d->treeView_->viewport()) {
    if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
      auto* drop = static_cast<QDropEvent*>(e);
      QTreeWidgetItem* book = d->listView_->currentItem();
      // Only a local book dragged from the list onto a category node is accepted; any other drag
      // is refused, and the event is consumed in both cases.
      const bool ok = drop->source() == d->listView_ && book && book->data(0, kItemDataRole).toInt() == kLocalBook &&
                      IsCategoryUrl(NodeOf(d->treeView_->itemAt(drop->position().toPoint())));
      if (ok) drop->acceptProposedAction();
      else drop->ignore();
      return true;
    }
    if (e->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(e);
      // DropBookOnCategory decides; the drop is consumed even when it fails.
      if (drop->source() == d->listView_ && DropBookOnCategory(d->treeView_->itemAt(drop->position().toPoint())))
        drop->acceptProposedAction();
      return true;
    }
  }
  return QMainWindow::eventFilter(o, e);
}

void NavigateForm::dragEnterEvent(QDragEnterEvent* e) {
  // Only drags that carry URLs are accepted, for files dropped from outside the program.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void NavigateForm::dropEvent(QDropEvent* e) {
  QStringList paths;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  DropFiles(paths);
}

// ---- themes and status -----------------------------------------------------------

void NavigateForm::ApplyNavigatorTheme(const QString& name) {
  const NavigatorTheme t = ThemeFor(name);
  QPalette p = palette();
  p.setColor(QPalette::Window, t.colour);
  setPalette(p);
  setAutoFillBackground(true);
  QPalette lp = d->listView_->palette();
  // The list and tree bases are 3% lighter than the window colour.
  lp.setColor(QPalette::Base, t.colour.lighter(103));
  d->listView_->setPalette(lp);
  d->treeView_->setPalette(lp);
  d->skin_ = name;
  UpdateThemePanel();
  // The setting is written only when the skin changes.
  if (d->state_.settings.Value(QStringLiteral("skin")) != name) d->state_.settings.SetGlobal("skin", name);
}

void NavigateForm::UpdateThemePanel() {
  const NavigatorTheme t = ThemeFor(d->skin_);
  // The proxy's icon while the local proxy is on, else the theme's.
  const QPixmap icon = d->icons_->Small(LocalProxyOn() ? 19 : t.iconIndex).pixmap(16, 16);
  d->status_->ShowIcon(icon, NavigatorVersionText(), palette().color(QPalette::WindowText));
}

void NavigateForm::SetStatus(int panel, const QString& text) { d->status_->SetText(panel, text); }

QString NavigateForm::StatusText(int panel) const { return d->status_->Text(panel); }

QLabel* NavigateForm::StatusPanel(int panel) const { return d->status_->Panel(panel); }

void NavigateForm::ShowWaiting(const QString& what, const QString& waitsFor) {
  const QString text = what + QStringLiteral(" — ") +
                       Translate("尚未就绪，等待：%s").replace(QLatin1String("%s"), Translate(waitsFor));
  SetStatus(3, text);
}

// ---- opening ----------------------------------------------------------------------

void NavigateForm::OpenArgument(const QString& path) {
  show();
  raise();
  activateWindow();
  OpenAnyFile(path);
}

void NavigateForm::OpenAnyFile(const QString& path) {
  switch (ClassifyOpen(path)) {
    case OpenTarget::Nothing:
      SetStatus(3, Translate("文件不存在") + QStringLiteral(": ") + path);
      return;
    case OpenTarget::Picture: return ShowPicture(path);
    case OpenTarget::Audio: return PlayAudio(path);
    case OpenTarget::Video: return PlayMedia(path);
    case OpenTarget::Browser: return OpenInBrowserTab(path, LinkOrigin::User);
    case OpenTarget::DownloadingBook: return ShowWaiting(path, QStringLiteral("网络小说下载"));
    case OpenTarget::Shell:
      if (QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())))
        RecordRecentBook(path, 0);
      return;
    // The reader always gets an absolute path.
    case OpenTarget::Book: emit OpenBookRequested(QFileInfo(path).absoluteFilePath()); return;
  }
}

void NavigateForm::OpenInBrowserTab(const QString& given, LinkOrigin origin) {
  const QString address = BrowserAddress(given, origin);
  if (address.isEmpty()) {
    // An address that BrowserAddress refuses is shown trimmed and cut to 200 characters.
    SetStatus(3, Translate("只能打开 http 或 https 网址") + QStringLiteral(": ") + given.trimmed().left(200));
    return;
  }
  // Index 2 is the browser tab.
  d->pc_->setCurrentIndex(2);
  if (d->urlbox_->findText(address) < 0) d->urlbox_->addItem(address);
  d->urlbox_->setCurrentText(address);
  const BrowserDecision decision = ClassifyNavigation(address);
  // Intercepted addresses never reach the browser widget itself.
  if (decision.action != BrowserAction::Proceed) return BrowserIntercepted(decision);
  d->browser_->Navigate(address, origin);
}

void NavigateForm::BrowserIntercepted(const BrowserDecision& decision) {
  switch (decision.action) {
    // An address that passes after interception is navigated as a remote link.
    case BrowserAction::Proceed: d->browser_->Navigate(decision.address, LinkOrigin::Remote); return;
    case BrowserAction::DownloadBook: return DownloadBookFrom(decision.address);
    case BrowserAction::WebChapter: return ShowWebPage(decision.address, WebViewMode::Chapter);
    case BrowserAction::WebIndex: return ShowWebPage(decision.address, WebViewMode::Index);
    case BrowserAction::PlayVideo: return PlayMedia(decision.address);
    case BrowserAction::PlayAudio: return PlayAudio(decision.address);
  }
}

void NavigateForm::ShowWebPage(const QString& given, WebViewMode mode) {
  const QString address = SafeRemoteLink(given);
  // Only one web page loads at a time; other requests while busy are dropped.
  if (d->webBusy_ || address.isEmpty()) return;
  d->webBusy_ = true;
  d->webView_->translate = [](const QString& key) { return Translate(key); };
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<NavigateForm> self(this);
  // The shared_ptr keeps the view alive while the pool thread uses it.
  std::shared_ptr<WebNovelView> view = d->webView_;
  QThreadPool::globalInstance()->start([self, view, address, mode] {
    const std::optional<QString> html = view->Show(address, mode);
    QMetaObject::invokeMethod(qApp, [self, address, html] {
      // The busy cursor belongs to the application, not the window, so it is restored even when
      // the window is already gone.
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->d->webBusy_ = false;
      if (!html) return;  // a failed fetch leaves the browser as it was
      self->d->pc_->setCurrentIndex(2);
      if (self->d->urlbox_->findText(address) < 0) self->d->urlbox_->addItem(address);
      self->d->urlbox_->setCurrentText(address);
      self->d->browser_->ShowHtml(*html, address);
    });
  });
}

// Players get an address, never a command line: only http, https and local
// files, and nothing that could read as an option.
void NavigateForm::PlayAudio(const QString& address) {
  // A local file becomes an absolute path; any other string is checked as an address.
  const QString a = QFileInfo(address).isFile() ? QFileInfo(address).absoluteFilePath() : address;
  if (!IsPlayableAddress(a)) return SetStatus(3, Translate("文件不存在") + QStringLiteral(": ") + address);
  if (!VlcPlayer::Available()) return ShowWaiting(QFileInfo(a).fileName(), QStringLiteral("媒体播放"));
  // The player is made once, on first use, and loads each later track itself.
  if (!d->audio_) {
    AudioPlayer::Sinks sinks;
    QPointer<NavigateForm> self(this);
    sinks.status = [self](AudioStatus kind, qint64 value, const QString& text) {
      if (!self) return;
      self->SetStatus(3, AudioStatusText(kind, value, text));
      // Not from inside the player's report: the next load stops it.
      if (kind == AudioStatus::Ended) QTimer::singleShot(0, self, [self] { if (self) self->AudioEnded(); });
    };
    // The chat server hears what this reader listens to.
    sinks.track = [self](const QByteArray&, const QString& title) {
      QMetaObject::invokeMethod(qApp, [self, title] { if (self) self->d->chat_->ReportListening(title); },
                                Qt::QueuedConnection);
    };
    // The player fetches remote data through HttpGet, which may give no body.
    d->audio_ = std::make_unique<AudioPlayer>(sinks, [](const QString& url) { return HttpGet(url).body; });
  }
  d->audioPath_ = a;
  d->audio_->Load(a);
}

void NavigateForm::AudioEnded() {
  // List tag 1 is an audio-book list with its own rule for what plays next.
  if (d->listTag_ == 1) return AudioBookEnded();  // an audio-book list
  if (d->pc_->currentWidget() == d->library_) return SearchAudioEnded();
  // The list on show decides what follows: a folder of tracks plays on.
  QStringList paths;
  for (int i = 0; i < d->listView_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = d->listView_->topLevelItem(i);
    // Rows that are not local books get an empty path, so path indexes stay equal to row indexes.
    paths << (it->data(0, kItemDataRole).toInt() == kLocalBook ? it->data(1, kItemDataRole).toString() : QString());
  }
  const bool repeat = d->state_.settings.BoolValue(QStringLiteral("repeataudio"));
  // A negative row means nothing follows, and playback stops.
  const int row = NextAudioRow(paths, d->audioPath_, repeat);
  if (row < 0) return;
  d->listView_->setCurrentItem(d->listView_->topLevelItem(row));
  PlayAudio(paths[row]);
}

void NavigateForm::PlayMedia(const QString& address) {
  const QString a = QFileInfo(address).isFile() ? QFileInfo(address).absoluteFilePath() : address;
  if (!IsPlayableAddress(a)) return SetStatus(3, Translate("文件不存在") + QStringLiteral(": ") + address);
  if (!VlcPlayer::Available()) return ShowWaiting(QFileInfo(a).fileName(), QStringLiteral("媒体播放"));
  d->pc_->setCurrentIndex(3);
  // Each video gets a new player; assigning it destroys the one before.
  d->video_ = std::make_unique<VlcPlayer>();
  if (!d->video_->Open(a)) {
    d->video_.reset();
    return SetStatus(3, Translate("文件不存在") + QStringLiteral(": ") + address);
  }
  // The window is set after a successful Open and before Play.
  d->video_->SetWindow(static_cast<unsigned long>(d->videoNote_->winId()));
  d->video_->Play();
  SetStatus(3, QFileInfo(a).fileName());
}

void NavigateForm::DownloadBookFrom(const QString& address) {
  if (!IsWebAddress(address)) {
    // An address that is not on the web is opened only if it is an existing file.
    if (QFileInfo(address).isFile()) OpenAnyFile(address);
    return;
  }
  const QString dir = BookDir();
  QDir().mkpath(dir);
  QString name = DownloadFileName(address);
  // With no name from the address, the file is "book" plus the address's extension, read with the
  // query string left out.
  if (name.isEmpty()) name = QStringLiteral("book") + LowerExtension(address.section(QLatin1Char('?'), 0, 0));
  // An empty path from UniquePathIn cancels the download silently.
  const QString target = UniquePathIn(dir, name);
  if (target.isEmpty()) return;
  // The progress dialog waits on the window thread until the download ends.
  const std::unique_ptr<DownloadUi> ui = downloadUi();
  const DownloadResult r = DownloadWithProgress(*ui, d->credentials_, name, Translate("正在下载书籍"), address);
  if (!r.body) return;
  QSaveFile f(target);
  // QSaveFile replaces the target only on a full write and commit.
  if (!f.open(QIODevice::WriteOnly) || f.write(*r.body) != r.body->size() || !f.commit()) {
    SetStatus(3, Translate("保存失败") + QStringLiteral(": ") + target);
    return;
  }
  d->downloadedThisRun_ << target;
  OpenAnyFile(target);
}

void NavigateForm::ShowPicture(const QString& path) { d->pictures_->ShowPicture(path); }

// ---- language ----------------------------------------------------------------------

bool NavigateForm::RunLanguageCommand(const QString& command) {
  const int index = LanguageIndexForCommand(command);
  // A command that is not a language command gives false, so the caller can try other handlers.
  if (index < 0) return false;
  emit LanguageRequested(index);
  return true;
}

void NavigateForm::EnableTimer(bool on) {
  // While the timer is stopped, neither chat presence nor the library page's Tick runs.
  if (on) d->timer_->start();
  else d->timer_->stop();
}

}  // namespace pelko
