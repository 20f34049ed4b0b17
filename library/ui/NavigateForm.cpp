#include "library/ui/NavigateForm.h"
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

namespace {

constexpr int kNodeRole = Qt::UserRole + 1;
constexpr int kItemDataRole = Qt::UserRole + 2;  // 1 local book, 4 download, else 0
constexpr int kLocalBook = 1;
constexpr int kLocalListTag = 3;
constexpr int kWebBookRow = 6;  // a book found on a novel site: its address
constexpr int kDownloadRow = 4;  // an entry to download: its first sub-item is the address

bool IsCategoryUrl(const NavNode* n) {
  return n && n->data && n->data->Url.endsWith(QLatin1String(".set"), Qt::CaseInsensitive);
}

// What a command word needs that is not in this build yet.
QString WaitsFor(const QString& word) {
  static const QStringList novel = {"search"};
  static const QStringList library = {"login", "logingrp", "upload", "bbs", "getrandom", "sentencelib"};
  if (novel.contains(word)) return QStringLiteral("网络小说下载");
  if (library.contains(word) || word.startsWith(QLatin1String("hot_")))
    return QStringLiteral("网上书库");
  if (word == QLatin1String("upgrade")) return QStringLiteral("程序升级");
  if (word.startsWith(QLatin1String("radio:")) || word.startsWith(QLatin1String("mms://")) ||
      word.startsWith(QLatin1String("rtsp://")))
    return QStringLiteral("媒体播放");
  return {};
}

}  // namespace

TNavigateForm::TNavigateForm(AppState& state, QWidget* parent) : QMainWindow(parent), state_(state) {
  setObjectName(QStringLiteral("TNavigateForm"));
  setWindowTitle(Translate("澄鉴读书"));
  setAcceptDrops(true);
  icons_ = std::make_unique<NavigatorIcons>(this);
  BuildWindow();
  WireNavigatorExtras();
  timer_ = new QTimer(this);
  timer_->setInterval(10000);
  chat_ = std::make_unique<ChatWindows>(state_, state_.programFolder + QStringLiteral("chatlog"));
  chat_->setOnlineStatus = [this](const QString& text) { SetStatus(1, text); };
  connect(chat_.get(), &ChatWindows::ReaderListChanged, this, &TNavigateForm::ShowChatList);
  connect(chat_.get(), &ChatWindows::GroupListChanged, this, &TNavigateForm::ShowChatList);
  // Every 20th tick the chat server hears that this reader is still here.
  connect(timer_, &QTimer::timeout, this, [this, ticks = 0]() mutable {
    if (++ticks % 20 == 0) chat_->SendPresence();
  });
  connect(timer_, &QTimer::timeout, library_, &TLibraryPage::Tick);
  // The tick's proverbs in the window caption, server notices over the list.
  library_->setCaption = [this](const QString& text) { setWindowTitle(text); };
  library_->setListCaption = [this](const QString& text) { listCaption_->setText(text); };
  // After a member log-in the chat runs under the member's name and level.
  connect(library_, &TLibraryPage::MemberLoggedIn, this, [this](const QString& name, int level) {
    if (const QString e = chat_->SetMember(name, level); !e.isEmpty()) SetStatus(1, Translate("离线"));
  });
  connect(library_, &TLibraryPage::UpgradeStarting, this, [this] { chat_->ReportUpgradeStarting(); });
  thumbnails_ = std::make_unique<ThumbnailCache>(nullptr);
  downloadUi = [this]() -> std::unique_ptr<DownloadUi> { return std::make_unique<DownloadProgressDialog>(this, auth_); };
  inputBox = [this](const QString& caption, const QString& prompt) -> std::optional<QString> {
    bool ok = false;
    const QString text = QInputDialog::getText(this, caption, prompt, QLineEdit::Normal, {}, &ok);
    if (!ok) return std::nullopt;
    return text;
  };
  InitCommandSeams();
}

TNavigateForm::~TNavigateForm() {
  chat_.reset();  // signs off and stops the chat's threads first
  if (started_) SaveNavigatorTree();
  video_.reset();
  audio_.reset();  // joins its loader
}

void TNavigateForm::BuildWindow() {
  resize(900, 640);
  auto* split = new QSplitter(this);
  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  auto* treeCaption = new QLabel(Translate("栏目"), left);
  treeCaption->setObjectName(QStringLiteral("TreeviewCaption"));
  treeCaption->setAlignment(Qt::AlignCenter);
  treeView_ = new QTreeWidget(left);
  treeView_->setObjectName(QStringLiteral("TreeView"));
  treeView_->setHeaderHidden(true);
  treeView_->setIndentation(19);
  // Long catalog titles scroll sideways instead of being cut off.
  treeView_->header()->setStretchLastSection(false);
  treeView_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  treeView_->setContextMenuPolicy(Qt::CustomContextMenu);
  treeView_->setAcceptDrops(true);
  treeView_->viewport()->installEventFilter(this);
  leftLayout->addWidget(treeCaption);
  leftLayout->addWidget(treeView_);

  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  listCaption_ = new QLabel(right);
  listCaption_->setObjectName(QStringLiteral("ListviewCaption"));
  listCaption_->setStyleSheet(QStringLiteral("color: red"));
  pc_ = new QTabWidget(right);
  pc_->setObjectName(QStringLiteral("PC"));
  pc_->setDocumentMode(true);

  listView_ = new QTreeWidget(pc_);
  listView_->setObjectName(QStringLiteral("ListView"));
  listView_->setRootIsDecorated(false);
  listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listView_->setDragEnabled(true);
  listView_->setDragDropMode(QAbstractItemView::DragOnly);
  listView_->setContextMenuPolicy(Qt::CustomContextMenu);
  listView_->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  listView_->header()->setSectionsClickable(true);
  listView_->header()->setSortIndicatorShown(false);
  pc_->addTab(listView_, Translate("默认"));

  auto* picturePage = new QWidget(pc_);
  picturePage->setObjectName(QStringLiteral("TabImage"));
  auto* pl = new QVBoxLayout(picturePage);
  picture_ = new QLabel(picturePage);
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setMinimumSize(1, 1);
  pictureCaption_ = new QLabel(picturePage);
  pictureCaption_->setAlignment(Qt::AlignCenter);
  QFont capFont = pictureCaption_->font();
  capFont.setPointSize(16);
  pictureCaption_->setFont(capFont);
  pl->addWidget(picture_, 1);
  pl->addWidget(pictureCaption_);
  picturePage->setFocusPolicy(Qt::StrongFocus);
  picturePage->installEventFilter(this);
  pc_->addTab(picturePage, Translate("图像"));

  auto* browserPage = new QWidget(pc_);
  browserPage->setObjectName(QStringLiteral("TabBrowser"));
  auto* bl = new QVBoxLayout(browserPage);
  urlbox_ = new QComboBox(browserPage);
  urlbox_->setObjectName(QStringLiteral("urlbox"));
  urlbox_->setEditable(true);
  urlbox_->setToolTip(Translate("此处输入网址或文件夹"));
  browser_ = new BrowserPage(browserPage);
  browser_->intercepted = [this](const BrowserDecision& d) { BrowserIntercepted(d); };
  connect(browser_, &BrowserPage::AddressShown, this, [this](const QString& a) {
    if (!a.isEmpty() && urlbox_->findText(a) < 0) urlbox_->addItem(a);
    urlbox_->setCurrentText(a);
  });
  bl->addWidget(urlbox_);
  bl->addWidget(browser_, 1);
  connect(urlbox_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    const QString text = urlbox_->currentText().trimmed();
    if (text.isEmpty()) return;
    if (IsAudioExt(text) || IsVideoExt(text)) OpenAnyFile(text);
    else if (QFileInfo(text).isDir()) ListFolderBooks(text);
    else OpenInBrowserTab(text, LinkOrigin::User);
  });
  pc_->addTab(browserPage, Translate("浏览器"));

  videoNote_ = new QLabel(pc_);
  videoNote_->setAttribute(Qt::WA_NativeWindow);
  videoNote_->setStyleSheet(QStringLiteral("background: black"));
  videoNote_->setAlignment(Qt::AlignCenter);
  videoNote_->setWordWrap(true);
  pc_->addTab(videoNote_, Translate("视频"));

  // The online library's search page: search, newest, hot and forum lists.
  library_ = new TLibraryPage(state_, pc_);
  pc_->addTab(library_, Translate("搜索书籍"));
  connect(library_, &TLibraryPage::ShowMe, this, [this] { pc_->setCurrentWidget(library_); });
  connect(library_, &TLibraryPage::OpenBookRequested, this, [this](const QString& path) {
    downloadedThisRun_ << path;  // the search page opens what it downloaded
    OpenAnyFile(path);
  });
  // A novel site's book found by the search: downloaded and read at once.
  connect(library_, &TLibraryPage::WebBookRequested, this,
          [this](const QString& address) { StartWebDownload(address, 0); });
  auto* proof = new TProofPage(state_, [this] { return library_->Library(); }, pc_);
  pc_->addTab(proof, Translate("校书"));
  connect(proof, &TProofPage::OpenBookRequested, this, [this](const QString& path) { OpenAnyFile(path); });
  connect(proof, &TProofPage::OpenPageRequested, this, [this](const QString& address) {
    OpenInBrowserTab(address, LinkOrigin::Program);
  });

  rightLayout->addWidget(listCaption_);
  rightLayout->addWidget(pc_);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(1, 1);
  split->setSizes({195, 705});
  setCentralWidget(split);

  const int widths[4] = {120, 175, 300, 50};
  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(this);
    panels_[i]->setMinimumWidth(widths[i]);
    statusBar()->addWidget(panels_[i], i == 3 ? 1 : 0);
  }
  SetStatus(1, Translate("离线"));
  for (int panel = 0; panel < 3; ++panel) panels_[panel]->installEventFilter(this);  // double clicks
  SetStatus(2, Translate("想加会员请看澄鉴主页"));
  connect(library_, &TLibraryPage::StatusChanged, this, [this](int panel, const QString& text) { SetStatus(panel, text); });

  connect(treeView_, &QTreeWidget::currentItemChanged, this, [this] {
    if (!building_) ShowNodeContent();
  });
  connect(treeView_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    // Only a click on the selected node runs its command.
    if (item == treeView_->currentItem()) ClickNode(NodeOf(item));
  });
  connect(treeView_, &QWidget::customContextMenuRequested, this, &TNavigateForm::TreeContextMenu);
  connect(listView_, &QTreeWidget::itemActivated, this, &TNavigateForm::ListItemActivated);
  connect(listView_, &QTreeWidget::itemChanged, this, &TNavigateForm::ListItemEdited);
  connect(listView_, &QWidget::customContextMenuRequested, this, &TNavigateForm::ListContextMenu);
  connect(listView_->header(), &QHeaderView::sectionClicked, this, &TNavigateForm::SortListBy);
}

QString TNavigateForm::ConfigPath() const { return state_.programFolder + QStringLiteral("pelko.XML"); }

QString TNavigateForm::BookDir() const {
  QString dir = state_.settings.Value(QStringLiteral("bookdir"));
  if (dir.isEmpty()) dir = state_.book.bookFolder;
  if (dir.isEmpty()) dir = state_.programFolder + QStringLiteral("books");
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

void TNavigateForm::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (started_) return;
  started_ = true;
  // Stored credentials of catalogs live with the settings' secrets.
  for (const QString& name : state_.settings.secrets.Names())
    credentials_.Absorb(name, state_.settings.secrets.Value(name));
  LoadNavigatorTree(false);
  RecentList recent;
  recent.Load(RecentList::FileIn(state_.programFolder));
  // A first start shows the book folder; later starts the recent books.
  NavNode* first = recent.Entries().empty() ? FindNodeByUrl(tree_.Root(), BookDir()) : nullptr;
  if (first) SelectNode(first);
  else ShowNodeContent();
}

void TNavigateForm::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  if (e->type() == QEvent::LanguageChange && started_) LoadNavigatorTree(true);
}

// ---- the tree -------------------------------------------------------------------

void TNavigateForm::LoadNavigatorTree(bool forceDefault) {
  building_ = true;
  treeView_->clear();
  items_.clear();
  thumbnailWaiters_.clear();
  webLists_.clear();  // kept pages belong to the nodes going now
  webListNode_ = nullptr;
  TreeBuildOptions o;
  o.bookDir = BookDir();
  o.homeVideoUrl = state_.settings.Value(QStringLiteral("homevideourl"));
  const bool keepChanged = tree_.Changed();
  tree_.Load(ConfigPath(), forceDefault, o);
  if (keepChanged) tree_.MarkChanged();
  if (tree_.FellBack()) SetStatus(3, Translate("配置文件有错，使用默认栏目") + QStringLiteral(": ") + tree_.LoadError());
  BuildTreeItems(tree_.Root());
  if (treeView_->topLevelItemCount() > 0) treeView_->setCurrentItem(treeView_->topLevelItem(0));
  building_ = false;
  SetStatus(0, NavigatorVersionText());
  ApplyNavigatorTheme(state_.settings.Value(QStringLiteral("skin")).isEmpty()
                          ? QStringLiteral("summer")
                          : state_.settings.Value(QStringLiteral("skin")));
}

// A node's item with the items of its children, made apart from the view
// and handed to it in one piece: a catalog's thousands of entries are one
// insertion, not thousands.
QTreeWidgetItem* TNavigateForm::MakeNodeItem(NavNode& c) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, Translate(c.text));
  item->setData(0, kNodeRole, QVariant::fromValue<quintptr>(quintptr(&c)));
  int icon = c.imageIndex;
  if (icon < 0 && c.data && c.data->IsFeed) icon = KindOfNode(c) == FeedKind::Epub ? 5 : 14;
  item->setIcon(0, icons_->Small(icon));
  if (c.data && !c.data->Hint.isEmpty()) item->setToolTip(0, Translate(c.data->Hint));
  items_.insert(&c, item);
  QList<QTreeWidgetItem*> kids;
  kids.reserve(qsizetype(c.children.size()));
  for (auto& k : c.children) kids << MakeNodeItem(*k);
  item->addChildren(kids);
  ApplyThumbnail(c);
  return item;
}

// Expanded or not as the nodes say, once their items are in the view.
void TNavigateForm::ExpandAsNodesSay(NavNode& parent) {
  for (auto& c : parent.children) {
    if (c->children.empty()) continue;
    if (QTreeWidgetItem* item = ItemOf(c.get())) item->setExpanded(c->expanded);
    ExpandAsNodesSay(*c);
  }
}

void TNavigateForm::BuildTreeItems(NavNode& root) {
  thumbnailBudget_ = kMaxThumbnailFetchesPerPage;
  QList<QTreeWidgetItem*> top;
  for (auto& c : root.children) top << MakeNodeItem(*c);
  treeView_->addTopLevelItems(top);
  ExpandAsNodesSay(root);
}

void TNavigateForm::AddNodeItems(NavNode& parent, size_t firstChild) {
  QTreeWidgetItem* parentItem = ItemOf(&parent);
  if (!parentItem) return;
  building_ = true;
  thumbnailBudget_ = kMaxThumbnailFetchesPerPage;
  QList<QTreeWidgetItem*> added;
  for (size_t i = firstChild; i < parent.children.size(); ++i) added << MakeNodeItem(*parent.children[i]);
  parentItem->addChildren(added);
  for (size_t i = firstChild; i < parent.children.size(); ++i) {
    NavNode& c = *parent.children[i];
    if (c.children.empty()) continue;
    ItemOf(&c)->setExpanded(c.expanded);
    ExpandAsNodesSay(c);
  }
  building_ = false;
}

void TNavigateForm::ApplyThumbnail(NavNode& node) {
  QTreeWidgetItem* item = ItemOf(&node);
  if (!item) return;
  if (!node.thumbnail.isNull()) {
    item->setIcon(0, NavigatorIcons::OwnThumbnail(node.thumbnail));
    return;
  }
  const QString url = node.thumbnailUrl;
  if (url.isEmpty() || !IsWebAddress(url)) return;
  // Nodes of an address whose fetch is on its way get the answer too.
  if (thumbnailWaiters_.contains(url)) {
    thumbnailWaiters_.insert(url, &node);
    return;
  }
  if (thumbnails_->Tried(url)) {
    const QImage img = thumbnails_->Cached(url);
    if (!img.isNull()) item->setIcon(0, icons_->Thumbnail(url, img));
    return;
  }
  // A page with pictures past this many shows its kind's icon for the rest
  // (one fetch per entry would flood the network and the window).
  if (thumbnailBudget_ <= 0) return;
  --thumbnailBudget_;
  // Each address is fetched once, off the window thread; the answer goes to
  // the nodes still waiting for it (a search may have replaced them).
  thumbnails_->Store(url, std::nullopt);  // tried: no second fetch while this one runs
  thumbnailWaiters_.insert(url, &node);
  const QByteArray auth = credentials_.AuthorizationFor(url);
  QPointer<TNavigateForm> self(this);
  QThreadPool::globalInstance()->start([self, url, auth] {
    HttpOptions o;
    o.agent = QString::fromLatin1(kCatalogAgent);
    o.extraHeaders = auth;
    const HttpReply r = HttpGet(url, o);
    const std::optional<QByteArray> body = r.body;
    QMetaObject::invokeMethod(qApp, [self, url, body] {
      if (!self) return;
      const QImage img = self->thumbnails_->Store(url, body);
      const QList<const NavNode*> waiting = self->thumbnailWaiters_.values(url);
      self->thumbnailWaiters_.remove(url);
      if (img.isNull()) return;
      const QIcon& icon = self->icons_->Thumbnail(url, img);
      for (const NavNode* n : waiting)
        if (QTreeWidgetItem* it = self->ItemOf(n)) it->setIcon(0, icon);
    });
  });
}

void TNavigateForm::SaveNavigatorTree() {
  tree_.Save(ConfigPath(), BookDir(), QStringLiteral("在线书库"));
}

NavNode* TNavigateForm::NodeOf(QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  return reinterpret_cast<NavNode*>(item->data(0, kNodeRole).value<quintptr>());
}

QTreeWidgetItem* TNavigateForm::ItemOf(const NavNode* node) const { return items_.value(node, nullptr); }

void TNavigateForm::SelectNode(NavNode* node) {
  if (QTreeWidgetItem* item = ItemOf(node)) treeView_->setCurrentItem(item);
}

void TNavigateForm::ShowNodeContent() {
  NavNode* n = NodeOf(treeView_->currentItem());
  if (!n || !n->data || n->data->IsFeed) return;
  const QString url = n->data->Url;
  static const QStringList clickOnly = {
      "grabpagepic", "grabchap", "grabbook", "booktemple", "gohome", "tianya", "sentencelib", "browser", "login",
      "logingrp", "defaultfont", "newbook", "newalbum", "writebook", "sendmsg", "audiobook", "open", "upload",
      "font", "converts2t", "lcdoff", "lang_cs", "lang_ct", "lang_tb", "lang_en", "lang_fr", "lang_jp"};
  if (clickOnly.contains(url) || url.startsWith(QLatin1String("br:")) || url.startsWith(QLatin1String("radio:")))
    return;
  if (url == QLatin1String("lastread")) return ShowRecentBooks();
  if (url == QLatin1String("downtoday")) {
    SetLocalHeader(Translate("本次启动以来下载的书籍"));
    for (const QString& p : downloadedThisRun_) {
      BookEntry b;
      if (BookEntryFor(p, b)) AddBookItem(b);
    }
    pc_->setCurrentIndex(0);
    return;
  }
  if (QFileInfo(url).isDir()) return ListFolderBooks(url);
  if (IsCategoryUrl(n)) return ListCategoryBooks(ResolveListFile(state_.programFolder, url));
  if (url.startsWith(QLatin1String("mms://")) || url.startsWith(QLatin1String("rtsp://")) ||
      url.endsWith(QLatin1String(".asx"), Qt::CaseInsensitive) || url.endsWith(QLatin1String(".asf"), Qt::CaseInsensitive) ||
      url.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive))
    return PlayMedia(url);
  if (IsWebAddress(url)) ShowWebList(n);
}

void TNavigateForm::ClickNode(NavNode* n) {
  if (!n || !n->data) return;
  if (n->data->IsFeed) return OpenFeedNode(n);
  const QString url = n->data->Url;
  if (url == QLatin1String("open")) {
    const QString path = QFileDialog::getOpenFileName(this, Translate("打开书籍"), BookDir());
    if (!path.isEmpty()) OpenAnyFile(path);
  } else if (url == QLatin1String("spring") || url == QLatin1String("summer") || url == QLatin1String("autumn") ||
             url == QLatin1String("winter")) {
    ApplyNavigatorTheme(url);
  } else if (url == QLatin1String("selfcolor")) {
    const QColor c = QColorDialog::getColor(palette().color(QPalette::Window), this);
    if (c.isValid()) ApplyNavigatorTheme(QString::number(c.red() | (c.green() << 8) | (c.blue() << 16)));
  } else if (RunLanguageCommand(url)) {
  } else if (url == QLatin1String("lastread")) {
    ShowRecentBooks();
  } else if (url == QLatin1String("readeveryday.set")) {
    pc_->setCurrentIndex(0);
    CheckDailyBooks();
  } else if (url == QLatin1String("opendir")) {
    const QString start = state_.settings.Value(QStringLiteral("lastbookdir"));
    const QString dir = QFileDialog::getExistingDirectory(this, Translate("选择你的书籍目录"), start);
    if (!dir.isEmpty()) {
      state_.settings.SetGlobal("lastbookdir", dir);
      ListFolderBooks(dir);
    }
  } else if (url == QLatin1String("font")) {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, font(), this);
    if (ok) {
      setFont(f);
      state_.settings.SetGlobal("NavFontName", f.family());
      state_.settings.SetGlobalInt("NavFontSize", f.pointSize());
    }
  } else if (url == QLatin1String("newbook")) {
    emit NewBookRequested();
  } else if (url == QLatin1String("writebook")) {
    emit WriteBookRequested();
  } else if (url == QLatin1String("browser")) {
    pc_->setCurrentIndex(2);
  } else if (url.startsWith(QLatin1String("br:"))) {
    OpenInBrowserTab(url.mid(3), LinkOrigin::Program);
  } else if (url == QLatin1String("getrandom")) {
    ShowOnlineReaders();
  } else if (url == QLatin1String("newwords")) {
    OpenInBrowserTab(state_.programFolder + Translate("生词本") + QStringLiteral(".html"), LinkOrigin::Program);
  } else if (url == QLatin1String("dicsettings")) {
    if (TFormDics* dics = TFormDics::For(state_)) dics->show();
  } else if (url.endsWith(QLatin1String(".doc"), Qt::CaseInsensitive)) {
    OpenInBrowserTab(url, LinkOrigin::Program);
  } else if (url == QLatin1String("search")) {
    WebSearchClick();
  } else if (FindWebDownloadCommand(url)) {
    WebDownloadCommandClick(url);
  } else if (url == QLatin1String("douban")) {
    ReviewSearchClick();
  } else if (url == QLatin1String("lcdoff")) {
    MonitorOff();
  } else if (url == QLatin1String("grabpagepic")) {
    // A member's command, and only for the page the browser shows.
    if (pc_->currentIndex() == 2 && browser_->Started() && RequireLogin()) GrabPagePictures();
  } else if (url == QLatin1String("logingrp")) {
    JoinDomainAt(n);
  } else if (url == QLatin1String("converts2t")) {
    ConvertPageToTraditional();
  } else if (url.startsWith(QLatin1String("audiobook"))) {
    AudioBookCommand(url);
  } else if (url == QLatin1String("downtoday")) {
    ShowNodeContent();
  } else if (url == QLatin1String("globalsetting")) {
    emit ReaderCommandRequested(QStringLiteral("Settings"));
  } else if (url == QLatin1String("textsplit")) {
    emit ReaderCommandRequested(QStringLiteral("TextSplitter"));
  } else if (url == QLatin1String("userguide")) {
    const int cp = SystemCodePage();
    OpenInBrowserTab(QStringLiteral("http://") + ProjectServerHost(state_) +
                         (cp == 936 || cp == 950 ? QStringLiteral("/software/pelko.plk")
                                                 : QStringLiteral("/software/pelko_en.plk")),
                     LinkOrigin::Program);
  } else if (url == QLatin1String("gohome")) {
    StatusPanelDoubleClicked(0);
  } else if (library_->RunCommand(url)) {
  } else {
    const QString wait = WaitsFor(url);
    if (!wait.isEmpty()) ShowWaiting(Translate(n->text), wait);
    else if (IsWebAddress(url) && (QApplication::keyboardModifiers() & Qt::ShiftModifier))
      ShowWebList(n, true);  // Shift drops the kept copy
    else if (!QFileInfo(url).isDir() && !IsCategoryUrl(n) && url != QLatin1String("bookshelf") && !IsWebAddress(url))
      ShowWaiting(Translate(n->text), Translate(n->text));
  }
}

// ---- lists ------------------------------------------------------------------------

void TNavigateForm::SetLocalHeader(const QString& title) {
  listTag_ = kLocalListTag;
  sort_.Reset();
  listView_->clear();
  listView_->setColumnCount(4);
  listView_->setHeaderLabels({title, Translate("上次阅读时间"), Translate("大小"), Translate("类型")});
  listView_->setColumnWidth(0, 200);
  listView_->setColumnWidth(1, 200);
  listView_->setColumnWidth(2, 80);
  listCaption_->setText(title);
}

void TNavigateForm::AddBookItem(const BookEntry& book, const QDateTime* time) {
  QSignalBlocker block(listView_);
  listView_->addTopLevelItem(MakeBookItem(book, time));
}

void TNavigateForm::AddBookItems(const std::vector<BookEntry>& books) {
  QList<QTreeWidgetItem*> items;
  items.reserve(qsizetype(books.size()));
  for (const BookEntry& b : books) items << MakeBookItem(b, nullptr);
  QSignalBlocker block(listView_);
  listView_->addTopLevelItems(items);
}

QTreeWidgetItem* TNavigateForm::MakeBookItem(const BookEntry& book, const QDateTime* time) {
  ListRow row = RowForBook(book);
  if (time) row.subItems[0] = time->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  auto* item = new QTreeWidgetItem;
  item->setText(0, row.caption);
  item->setText(1, row.subItems[0]);
  item->setText(2, row.subItems[2]);
  item->setText(3, row.subItems[3]);
  item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  item->setData(0, kItemDataRole, kLocalBook);
  item->setData(1, kItemDataRole, row.subItems[1]);  // the full path
  item->setIcon(0, icons_->Small(5));
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  return item;
}

void TNavigateForm::ListFolderBooks(const QString& folder) {
  SetLocalHeader(Translate("该目录所有书籍"));
  AddBookItems(pelko::ListFolderBooks(folder));
  SetStatus(3, QString::number(listView_->topLevelItemCount()));
  pc_->setCurrentIndex(0);
}

void TNavigateForm::ListCategoryBooks(const QString& setFile) {
  SetLocalHeader(Translate("该类所有书籍"));
  std::vector<BookEntry> books;
  for (const QString& p : ReadCategory(setFile)) {
    BookEntry b;
    if (BookEntryFor(p, b)) books.push_back(b);
  }
  AddBookItems(books);
  pc_->setCurrentIndex(0);
}

void TNavigateForm::ShowRecentBooks() {
  SetLocalHeader(Translate("最近阅读的 %d 本书").replace(QLatin1String("%d"), QString::number(RecentList::kMaxEntries)));
  RecentList recent;
  recent.Load(RecentList::FileIn(state_.programFolder));
  for (const RecentEntry& e : recent.Entries()) {
    BookEntry b;
    if (!BookEntryFor(e.path, b)) continue;
    const QDateTime t = DateTimeFromDays(e.time);
    AddBookItem(b, &t);
  }
  pc_->setCurrentIndex(0);
}

void TNavigateForm::CheckDailyBooks() {
  ListCategoryBooks(QDir(state_.programFolder).filePath(QStringLiteral("readeveryday.set")));
  listView_->setColumnCount(6);
  QStringList headers;
  for (int i = 0; i < 4; ++i) headers << listView_->headerItem()->text(i);
  headers << Translate("位置") << Translate("状态");
  listView_->setHeaderLabels(headers);
  // Each web book is checked without opening it: the number of new chapters,
  // or no news; other books have no status.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (int i = 0; i < listView_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = listView_->topLevelItem(i);
    const QString path = it->data(1, kItemDataRole).toString();
    it->setText(4, path);
    const int fresh = CheckStoredBook(path);
    if (fresh > 0) it->setText(5, Translate("更新%d章").replace(QLatin1String("%d"), QString::number(fresh)));
    else if (fresh == 0) it->setText(5, Translate("没有更新"));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  QApplication::restoreOverrideCursor();
}

void TNavigateForm::SortListBy(int column) {
  if (listTag_ != kLocalListTag) return;
  sort_.Click(column);
  struct Entry {
    ListRow row;
    QTreeWidgetItem* item;
  };
  std::vector<ListRow> rows;
  std::vector<QTreeWidgetItem*> items;
  while (listView_->topLevelItemCount() > 0) items.push_back(listView_->takeTopLevelItem(0));
  std::vector<Entry> entries;
  for (QTreeWidgetItem* it : items) {
    ListRow r;
    r.caption = it->text(0);
    for (int c = 1; c < listView_->columnCount(); ++c) r.subItems << it->text(c);
    entries.push_back({r, it});
  }
  std::stable_sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
    const int c = CompareRows(a.row, b.row, sort_.Column());
    return sort_.Ascending() ? c < 0 : c > 0;
  });
  for (const Entry& e : entries) listView_->addTopLevelItem(e.item);
}

void TNavigateForm::ListItemActivated(QTreeWidgetItem* item) {
  if (!item) return;
  if (listTag_ == 1) return AudioRowActivated(item);
  if (CommandRowActivated(item)) return;
  if (listTag_ == 0 && !item->data(0, Qt::UserRole).toString().isEmpty()) return WebListItemActivated(item);
  const int data = item->data(0, kItemDataRole).toInt();
  if (data == kLocalBook) OpenAnyFile(item->data(1, kItemDataRole).toString());
  else if (data == ChatWindows::kReaderRow || data == ChatWindows::kGroupRow) chat_->OpenRow(item->text(0), data);
  else if (data == kWebBookRow) StartWebDownload(item->data(1, kItemDataRole).toString(), 0);
  else if (data == kDownloadRow) StartWebDownload(item->text(1), 0);  // the caption is the title
}

void TNavigateForm::ListItemEdited(QTreeWidgetItem* item, int column) {
  if (column != 0 || item->data(0, kItemDataRole).toInt() != kLocalBook) return;
  const QString oldPath = item->data(1, kItemDataRole).toString();
  const QFileInfo fi(oldPath);
  if (item->text(0) == fi.fileName()) return;
  // The new caption is only a name: it cannot leave the folder, and an
  // existing file is never replaced (rename refuses that).
  QString name = SafeBaseName(item->text(0));
  const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
  if (!name.isEmpty() && !ext.isEmpty() && name.endsWith(ext, Qt::CaseInsensitive)) name.chop(ext.size());
  const QString target = name.isEmpty() ? QString() : SafePathIn(fi.path(), name + ext);
  QSignalBlocker block(listView_);
  if (!target.isEmpty() && !QFileInfo::exists(target) && QFile::rename(oldPath, target)) {
    item->setText(0, QFileInfo(target).fileName());
    item->setData(1, kItemDataRole, target);
  } else {
    item->setText(0, fi.fileName());
  }
}

void TNavigateForm::ListContextMenu(const QPoint& at) {
  QTreeWidgetItem* item = listView_->itemAt(at);
  if (item && item->data(0, kItemDataRole).toInt() == ChatWindows::kReaderRow) {
    QMenu menu(this);
    QAction* borrow = menu.addAction(Translate("借书"));
    // Lending between readers is not finished: it answers nothing.
    if (menu.exec(listView_->viewport()->mapToGlobal(at)) == borrow)
      QMessageBox::information(this, Translate("信息"), Translate("not implemented yet."));
    return;
  }
  QMenu menu(this);
  const bool local = item && item->data(0, kItemDataRole).toInt() == kLocalBook;
  NavNode* node = NodeOf(treeView_->currentItem());
  QAction* browse = menu.addAction(Translate("在浏览器中打开"));
  browse->setEnabled(item && !local && listTag_ != 1 && listTag_ != kLocalListTag);
  QAction* del = menu.addAction(Translate("删除"));
  // Only the recent list can lose a book: from the list, never from disk.
  const bool recent = local && node && node->data && node->data->Url == QLatin1String("lastread");
  // A novel-index site's shelf row (its third sub-item the book's number).
  const bool novelIndex = NovelIndexList();
  QStringList shelfFields;
  for (int c = 1; item && c < listView_->columnCount(); ++c) shelfFields << item->text(c);
  while (!shelfFields.isEmpty() && shelfFields.last().isEmpty()) shelfFields.removeLast();
  const bool shelf = novelIndex && item && ShelfBookNumber(shelfFields).has_value();
  del->setEnabled(recent || shelf);
  QAction* search = menu.addAction(Translate("搜索书籍"));
  search->setEnabled((item != nullptr || novelIndex) && listTag_ != 1);
  QAction* rename = local ? menu.addAction(Translate("重命名")) : nullptr;
  QAction* chosen = menu.exec(listView_->viewport()->mapToGlobal(at));
  if (!chosen) return;
  if (chosen == rename) listView_->editItem(item, 0);
  else if (chosen == browse) OpenSelectedInBrowser();
  else if (chosen == search && novelIndex) SearchNovelIndexSite();
  else if (chosen == search) SearchSelectedBook();
  else if (chosen == del && shelf) RemoveFromShelf(item);
  else if (chosen == del) RemoveFromRecent(item);
}

// ---- chat -------------------------------------------------------------------------

void TNavigateForm::JoinDomainAt(NavNode* node) {
  QPointer<TNavigateForm> self(this);
  library_->JoinDomain([self, node](const QByteArray& xml) {
    if (!self || !self->items_.contains(node)) return;
    // The domain's items are built apart and pruned to web pages and feeds
    // before they join the tree.
    NavNode built;
    TreeBuildOptions o;
    o.bookDir = self->BookDir();
    BuildTreeFromXml(built, xml, o);
    PruneDomainNodes(built);
    const size_t first = node->children.size();
    for (auto& child : built.children) {
      child->parent = node;
      node->children.push_back(std::move(child));
    }
    self->AddNodeItems(*node, first);
    if (QTreeWidgetItem* item = self->ItemOf(node)) item->setExpanded(true);
  });
}

void TNavigateForm::ShowOnlineReaders() {
  pc_->setCurrentIndex(0);
  if (const QString e = chat_->EnsureStarted(); !e.isEmpty()) {
    SetStatus(1, Translate("离线"));
    SetStatus(3, Translate(e));
    return;
  }
  chat_->RequestReaders();
}

void TNavigateForm::ShowChatList() {
  listTag_ = 0;
  listCaption_->setText(Translate("在线书友"));
  chat_->FillReaderList(listView_, kItemDataRole);
}

// ---- categories ------------------------------------------------------------------

void TNavigateForm::TreeContextMenu(const QPoint& at) {
  NavNode* under = NodeOf(treeView_->itemAt(at));
  NavNode* selected = NodeOf(treeView_->currentItem());
  QMenu menu(this);
  QAction* add = menu.addAction(Translate("新建分类"));
  QAction* del = menu.addAction(Translate("删除分类"));
  add->setEnabled(under && under->data && under->data->MimeType == QLatin1String("bookset"));
  del->setEnabled(IsCategoryUrl(selected));
  QAction* chosen = menu.exec(treeView_->viewport()->mapToGlobal(at));
  if (chosen == add) AddNewCategory(under);
  else if (chosen == del) DeleteCategory(selected);
}

void TNavigateForm::AddNewCategory(NavNode* container) {
  if (!container || !container->data || container->data->MimeType != QLatin1String("bookset")) return;
  const std::optional<QString> name = inputBox(Translate("增加书籍分类"), Translate("请输入新类别的名字"));
  if (!name) return;
  const QString base = SafeBaseName(*name);
  if (base.isEmpty()) return;
  const QString file = CreateCategoryFile(state_.programFolder, base);
  if (file.isEmpty()) return;
  NavNode* n = container->AddChild(base);
  n->imageIndex = 3;
  n->stateIndex = 0;
  TMyData& d = n->EnsureData();
  d.Url = QFileInfo(file).fileName();
  d.MimeType = QStringLiteral("bookset");
  AddNodeItems(*container, container->children.size() - 1);
  tree_.MarkChanged();
}

void TNavigateForm::DeleteCategory(NavNode* node) {
  if (!IsCategoryUrl(node) || !node->parent) return;
  QTreeWidgetItem* item = ItemOf(node);
  ForEachNode(*node, [this](NavNode& c) { items_.remove(&c); });
  items_.remove(node);
  auto& siblings = node->parent->children;
  building_ = true;
  delete item;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [node](const auto& p) { return p.get() == node; }),
                 siblings.end());
  building_ = false;
  tree_.MarkChanged();
}

bool TNavigateForm::DropBookOnCategory(QTreeWidgetItem* target) {
  NavNode* n = NodeOf(target);
  QTreeWidgetItem* book = listView_->currentItem();
  if (!IsCategoryUrl(n) || !book || book->data(0, kItemDataRole).toInt() != kLocalBook) return false;
  return AddToCategory(ResolveListFile(state_.programFolder, n->data->Url), book->data(1, kItemDataRole).toString());
}

bool TNavigateForm::eventFilter(QObject* o, QEvent* e) {
  for (int panel = 0; panel < 3; ++panel)
    if (o == panels_[panel] && e->type() == QEvent::MouseButtonDblClick) {
      const auto* m = static_cast<QMouseEvent*>(e);
      StatusPanelDoubleClicked(panel, m->position().toPoint(), m->modifiers());
      return true;
    }
  if (AudioListKey(o, e)) return true;
  if (o == treeView_->viewport()) {
    if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
      auto* d = static_cast<QDropEvent*>(e);
      QTreeWidgetItem* book = listView_->currentItem();
      const bool ok = d->source() == listView_ && book && book->data(0, kItemDataRole).toInt() == kLocalBook &&
                      IsCategoryUrl(NodeOf(treeView_->itemAt(d->position().toPoint())));
      if (ok) d->acceptProposedAction();
      else d->ignore();
      return true;
    }
    if (e->type() == QEvent::Drop) {
      auto* d = static_cast<QDropEvent*>(e);
      if (d->source() == listView_ && DropBookOnCategory(treeView_->itemAt(d->position().toPoint())))
        d->acceptProposedAction();
      return true;
    }
  } else if (e->type() == QEvent::KeyPress && o == pc_->widget(1)) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Left) ShowPictureAt(pictureIndex_ - 1);
    else if (k->key() == Qt::Key_Right || k->key() == Qt::Key_Space) ShowPictureAt(pictureIndex_ + 1);
    else return PictureKey(k->key());
    return true;
  }
  return QMainWindow::eventFilter(o, e);
}

void TNavigateForm::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TNavigateForm::dropEvent(QDropEvent* e) {
  QStringList paths;
  for (const QUrl& u : e->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  DropFiles(paths);
}

// ---- the recent list -----------------------------------------------------------

void TNavigateForm::RecordRecentBook(const QString& path, int page) {
  if (path.isEmpty()) return;
  const QString abs = QFileInfo(path).absoluteFilePath();
  const QString file = RecentList::FileIn(state_.programFolder);
  RecentList recent;
  recent.Load(file);
  recent.Record(abs, page, DaysFromDateTime(QDateTime::currentDateTime()));
  recent.Save(file);
}

int TNavigateForm::RecentPage(const QString& path) const {
  RecentList recent;
  recent.Load(RecentList::FileIn(state_.programFolder));
  const int page = recent.PageOf(QFileInfo(path).absoluteFilePath());
  return page > 0 ? page : -1;
}

// ---- themes and status -----------------------------------------------------------

void TNavigateForm::ApplyNavigatorTheme(const QString& name) {
  const NavigatorTheme t = ThemeFor(name);
  QPalette p = palette();
  p.setColor(QPalette::Window, t.colour);
  setPalette(p);
  setAutoFillBackground(true);
  QPalette lp = listView_->palette();
  lp.setColor(QPalette::Base, t.colour.lighter(103));
  listView_->setPalette(lp);
  treeView_->setPalette(lp);
  skin_ = name;
  UpdateThemePanel();
  if (state_.settings.Value(QStringLiteral("skin")) != name) state_.settings.SetGlobal("skin", name);
}

void TNavigateForm::UpdateThemePanel() {
  const NavigatorTheme t = ThemeFor(skin_);
  // The proxy's icon while the local proxy is on, else the theme's.
  const QPixmap icon = icons_->Small(LocalProxyOn() ? 19 : t.iconIndex).pixmap(16, 16);
  QPixmap pm(16 + 2 + fontMetrics().horizontalAdvance(NavigatorVersionText()) + 2, 18);
  pm.fill(Qt::transparent);
  QPainter painter(&pm);
  painter.drawPixmap(0, 1, icon);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(18, 0, pm.width() - 18, 18), Qt::AlignVCenter | Qt::AlignLeft, NavigatorVersionText());
  painter.end();
  panels_[0]->setPixmap(pm);
  panels_[0]->setProperty("pelkoText", NavigatorVersionText());
}

void TNavigateForm::SetStatus(int panel, const QString& text) {
  if (panel < 0 || panel > 3) return;
  if (panel == 0) {
    panels_[0]->setProperty("pelkoText", text);
    UpdateThemePanel();
    return;
  }
  panels_[panel]->setText(text);
}

QString TNavigateForm::StatusText(int panel) const {
  if (panel == 0) return panels_[0]->property("pelkoText").toString();
  return panel > 0 && panel < 4 ? panels_[panel]->text() : QString();
}

void TNavigateForm::ShowWaiting(const QString& what, const QString& waitsFor) {
  const QString text = what + QStringLiteral(" — ") +
                       Translate("尚未就绪，等待：%s").replace(QLatin1String("%s"), Translate(waitsFor));
  SetStatus(3, text);
}

// ---- opening ----------------------------------------------------------------------

void TNavigateForm::OpenArgument(const QString& path) {
  show();
  raise();
  activateWindow();
  OpenAnyFile(path);
}

void TNavigateForm::OpenAnyFile(const QString& path) {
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
    case OpenTarget::Book: emit OpenBookRequested(QFileInfo(path).absoluteFilePath()); return;
  }
}

void TNavigateForm::OpenInBrowserTab(const QString& given, LinkOrigin origin) {
  const QString address = BrowserAddress(given, origin);
  if (address.isEmpty()) {
    SetStatus(3, Translate("只能打开 http 或 https 网址") + QStringLiteral(": ") + given.trimmed().left(200));
    return;
  }
  pc_->setCurrentIndex(2);
  if (urlbox_->findText(address) < 0) urlbox_->addItem(address);
  urlbox_->setCurrentText(address);
  const BrowserDecision d = ClassifyNavigation(address);
  if (d.action != BrowserAction::Proceed) return BrowserIntercepted(d);
  browser_->Navigate(address, origin);
}

void TNavigateForm::BrowserIntercepted(const BrowserDecision& d) {
  switch (d.action) {
    case BrowserAction::Proceed: browser_->Navigate(d.address, LinkOrigin::Remote); return;
    case BrowserAction::DownloadBook: return DownloadBookFrom(d.address);
    case BrowserAction::WebChapter: return ShowWebPage(d.address, WebViewMode::Chapter);
    case BrowserAction::WebIndex: return ShowWebPage(d.address, WebViewMode::Index);
    case BrowserAction::PlayVideo: return PlayMedia(d.address);
    case BrowserAction::PlayAudio: return PlayAudio(d.address);
  }
}

void TNavigateForm::ShowWebPage(const QString& given, WebViewMode mode) {
  const QString address = SafeRemoteLink(given);
  if (webBusy_ || address.isEmpty()) return;
  webBusy_ = true;
  webView_->translate = [](const QString& key) { return Translate(key); };
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<TNavigateForm> self(this);
  std::shared_ptr<WebNovelView> view = webView_;
  QThreadPool::globalInstance()->start([self, view, address, mode] {
    const std::optional<QString> html = view->Show(address, mode);
    QMetaObject::invokeMethod(qApp, [self, address, html] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->webBusy_ = false;
      if (!html) return;  // a failed fetch leaves the browser as it was
      self->pc_->setCurrentIndex(2);
      if (self->urlbox_->findText(address) < 0) self->urlbox_->addItem(address);
      self->urlbox_->setCurrentText(address);
      self->browser_->ShowHtml(*html, address);
    });
  });
}

// Players get an address, never a command line: only http, https and local
// files, and nothing that could read as an option.
void TNavigateForm::PlayAudio(const QString& address) {
  const QString a = QFileInfo(address).isFile() ? QFileInfo(address).absoluteFilePath() : address;
  if (!IsPlayableAddress(a)) return SetStatus(3, Translate("文件不存在") + QStringLiteral(": ") + address);
  if (!VlcPlayer::Available()) return ShowWaiting(QFileInfo(a).fileName(), QStringLiteral("媒体播放"));
  if (!audio_) {
    AudioPlayer::Sinks sinks;
    QPointer<TNavigateForm> self(this);
    sinks.status = [self](AudioStatus kind, qint64 value, const QString& text) {
      if (!self) return;
      self->SetStatus(3, AudioStatusText(kind, value, text));
      // Not from inside the player's report: the next load stops it.
      if (kind == AudioStatus::Ended) QTimer::singleShot(0, self, [self] { if (self) self->AudioEnded(); });
    };
    // The chat server hears what this reader listens to.
    sinks.track = [self](const QByteArray&, const QString& title) {
      QMetaObject::invokeMethod(qApp, [self, title] { if (self) self->chat_->ReportListening(title); },
                                Qt::QueuedConnection);
    };
    audio_ = std::make_unique<AudioPlayer>(sinks, [](const QString& url) { return HttpGet(url).body; });
  }
  audioPath_ = a;
  audio_->Load(a);
}

void TNavigateForm::AudioEnded() {
  if (listTag_ == 1) return AudioBookEnded();  // an audio-book list
  if (pc_->currentWidget() == library_) return SearchAudioEnded();
  // The list on show decides what follows: a folder of tracks plays on.
  QStringList paths;
  for (int i = 0; i < listView_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = listView_->topLevelItem(i);
    paths << (it->data(0, kItemDataRole).toInt() == kLocalBook ? it->data(1, kItemDataRole).toString() : QString());
  }
  const bool repeat = state_.settings.BoolValue(QStringLiteral("repeataudio"));
  const int row = NextAudioRow(paths, audioPath_, repeat);
  if (row < 0) return;
  listView_->setCurrentItem(listView_->topLevelItem(row));
  PlayAudio(paths[row]);
}

void TNavigateForm::PlayMedia(const QString& address) {
  const QString a = QFileInfo(address).isFile() ? QFileInfo(address).absoluteFilePath() : address;
  if (!IsPlayableAddress(a)) return SetStatus(3, Translate("文件不存在") + QStringLiteral(": ") + address);
  if (!VlcPlayer::Available()) return ShowWaiting(QFileInfo(a).fileName(), QStringLiteral("媒体播放"));
  pc_->setCurrentIndex(3);
  video_ = std::make_unique<VlcPlayer>();
  if (!video_->Open(a)) {
    video_.reset();
    return SetStatus(3, Translate("文件不存在") + QStringLiteral(": ") + address);
  }
  video_->SetWindow(static_cast<unsigned long>(videoNote_->winId()));
  video_->Play();
  SetStatus(3, QFileInfo(a).fileName());
}

void TNavigateForm::DownloadBookFrom(const QString& address) {
  if (!IsWebAddress(address)) {
    if (QFileInfo(address).isFile()) OpenAnyFile(address);
    return;
  }
  const QString dir = BookDir();
  QDir().mkpath(dir);
  QString name = DownloadFileName(address);
  if (name.isEmpty()) name = QStringLiteral("book") + LowerExtension(address.section(QLatin1Char('?'), 0, 0));
  const QString target = UniquePathIn(dir, name);
  if (target.isEmpty()) return;
  const std::unique_ptr<DownloadUi> ui = downloadUi();
  const DownloadResult r = DownloadWithProgress(*ui, credentials_, name, Translate("正在下载书籍"), address);
  if (!r.body) return;
  QSaveFile f(target);
  if (!f.open(QIODevice::WriteOnly) || f.write(*r.body) != r.body->size() || !f.commit()) {
    SetStatus(3, Translate("保存失败") + QStringLiteral(": ") + target);
    return;
  }
  downloadedThisRun_ << target;
  OpenAnyFile(target);
}

void TNavigateForm::ShowPicture(const QString& path) {
  const QFileInfo fi(path);
  pictures_.clear();
  const QStringList names = QDir(fi.path()).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QString& n : names)
    if (IsPictureOrEmfExt(n)) pictures_ << QDir(fi.path()).filePath(n);
  pictureIndex_ = int(pictures_.indexOf(fi.absoluteFilePath()));
  if (pictureIndex_ < 0) {
    pictures_.prepend(fi.absoluteFilePath());
    pictureIndex_ = 0;
  }
  ShowPictureAt(pictureIndex_);
}

void TNavigateForm::ShowPictureAt(int index) {
  if (pictures_.isEmpty()) return;
  const int n = int(pictures_.size());
  pictureIndex_ = ((index % n) + n) % n;
  const QString path = pictures_[pictureIndex_];
  QImage img(path);
  if (img.isNull()) {
    img = QImage(200, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.drawText(img.rect(), Qt::AlignCenter | Qt::TextWordWrap, Translate("无法读取图片") + QLatin1Char('\n') + path);
  }
  pc_->setCurrentIndex(1);
  const QSize area = picture_->size();
  const bool larger = img.width() > area.width() || img.height() > area.height();
  picture_->setPixmap(QPixmap::fromImage(larger ? img.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation) : img));
  pictureCaption_->setText(QStringLiteral("%1\n%2x%3 %4/%5")
                               .arg(QFileInfo(path).fileName(), QString::number(img.width()),
                                    QString::number(img.height()), QString::number(pictureIndex_ + 1),
                                    QString::number(n)));
  pictureCaption_->setStyleSheet(larger ? QStringLiteral("color: green") : QStringLiteral("color: red"));
  pc_->widget(1)->setFocus();
}

// ---- catalogs ---------------------------------------------------------------------

std::optional<QByteArray> TNavigateForm::FetchCatalog(const QString& title, const QString& prompt, const QString& url,
                                                      qint64 keepAtMost, bool* cut) {
  const std::unique_ptr<DownloadUi> ui = downloadUi();
  const DownloadResult r =
      DownloadWithProgress(*ui, credentials_, title, prompt, url, QString::fromLatin1(kCatalogAgent), keepAtMost);
  if (cut) *cut = r.cut;
  // A login that worked is kept with the other secrets, never in a file.
  const QString key = CredentialList::KeyFor(url);
  if (credentials_.Contains(key)) state_.settings.secrets.SetValue(key, credentials_.Value(key));
  return r.body;
}

void TNavigateForm::OpenFeedNode(NavNode* node) {
  if (!node || !node->data) return;
  const FeedKind kind = KindOfNode(*node);
  if (kind == FeedKind::None) return;
  // Catalog entries are remote content: only web addresses are shown,
  // fetched or downloaded.
  const QString url = SafeRemoteLink(node->data->Url);
  if (url.isEmpty()) {
    SetStatus(3, Translate("只能打开 http 或 https 网址") + QStringLiteral(": ") + node->data->Url.trimmed().left(200));
    return;
  }
  if (kind == FeedKind::Html) return OpenInBrowserTab(url, LinkOrigin::Remote);
  if (kind == FeedKind::Epub) return DownloadEpub(*node, url);
  if (kind != FeedKind::Feed && kind != FeedKind::Search) return;
  if (url.contains(QLatin1String("searchfile2.cgi")) && url.contains(QLatin1String("dls=")))
    return library_->ShowDomainListing(url);  // a domain's files, on the search page
  QString address = url;
  if (kind == FeedKind::Search) {
    const std::optional<QString> q = inputBox(Translate("搜索书籍"), Translate("关键词"));
    if (!q) return;
    address = FillSearchTemplate(url, *q);  // the node keeps its template
    ForEachNode(*node, [this](NavNode& c) {
      items_.remove(&c);
      if (!c.thumbnailUrl.isEmpty()) thumbnailWaiters_.remove(c.thumbnailUrl, &c);
    });
    building_ = true;
    if (QTreeWidgetItem* item = ItemOf(node)) qDeleteAll(item->takeChildren());
    node->children.clear();
    building_ = false;
  }
  if (!node->children.empty()) return;
  // A huge catalog is read only so far: the download stops at the byte
  // limit and the tree takes the first entries.
  bool cut = false;
  const auto body = FetchCatalog(Translate(node->text), Translate("正在下载目录页"), address, kMaxCatalogBytes, &cut);
  if (!body) return;
  const CatalogPage page = BuildCatalogPage(*node, *body, address, cut);
  AddNodeItems(*node, 0);
  if (QTreeWidgetItem* item = ItemOf(node)) {
    item->setExpanded(true);
    for (int i = 0; i < item->childCount(); ++i)
      if (item->child(i)->childCount() > 0) item->child(i)->setExpanded(true);
  }
  if (page.cut)
    SetStatus(3, Translate("目录太大，只显示前 %d 项").replace(QLatin1String("%d"), QString::number(page.nodes)));
}

void TNavigateForm::DownloadEpub(NavNode& node, const QString& address) {
  const QString dir = BookDir();
  QDir().mkpath(dir);
  const QString target = EpubTargetPath(dir, node.text);
  if (target.isEmpty()) return;
  const auto body = FetchCatalog(node.text, Translate("正在下载书籍"), address);
  if (!body) return;
  QSaveFile f(target);
  if (!f.open(QIODevice::WriteOnly) || f.write(*body) != body->size() || !f.commit()) {
    SetStatus(3, Translate("保存失败") + QStringLiteral(": ") + target);
    return;
  }
  SetStatus(3, target);
  downloadedThisRun_ << target;
  OpenAnyFile(target);
}

// ---- language ----------------------------------------------------------------------

bool TNavigateForm::RunLanguageCommand(const QString& command) {
  const int index = LanguageIndexForCommand(command);
  if (index < 0) return false;
  emit LanguageRequested(index);
  return true;
}

void TNavigateForm::EnableTimer(bool on) {
  if (on) timer_->start();
  else timer_->stop();
}

// ---- web search and page pictures -------------------------------------------------

void TNavigateForm::WebSearchClick() {
  const std::optional<QString> key = inputBox(Translate("搜索书籍"), Translate("输入书名中的一个字"));
  if (!key || key->trimmed().isEmpty()) return;
  pc_->setCurrentIndex(0);
  listTag_ = 0;
  sort_.Reset();
  listView_->clear();
  const ListPage empty = WebSearch(QString(), DefaultSiteRules(), {}, [](const QString& s) { return Translate(s); });
  listView_->setColumnCount(int(empty.columns.size()));
  QStringList captions;
  for (const ListPageColumn& c : empty.columns) captions.append(c.caption);
  listView_->setHeaderLabels(captions);
  for (int i = 0; i < empty.columns.size(); ++i) listView_->setColumnWidth(i, empty.columns[i].width);
  listCaption_->setText(Translate("搜索书籍"));
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // The sites answer off the window thread; the rows arrive together.
  QPointer<TNavigateForm> self(this);
  std::thread([self, key = key->trimmed()] {
    const ListPage page = WebSearch(key, DefaultSiteRules());
    QMetaObject::invokeMethod(qApp, [self, page] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      for (const ListPageItem& row : page.items) {
        auto* item = new QTreeWidgetItem(self->listView_);
        item->setText(0, row.caption);
        for (int i = 0; i < row.subItems.size() && i + 1 < self->listView_->columnCount(); ++i)
          item->setText(i + 1, row.subItems[i]);
        item->setData(0, kItemDataRole, kWebBookRow);
        item->setData(1, kItemDataRole, row.data);
      }
      self->SetStatus(3, Translate("搜索完毕, 找到书籍 %d 本").replace(QLatin1String("%d"), QString::number(page.items.size())));
    }, Qt::QueuedConnection);
  }).detach();
}

void TNavigateForm::GrabPagePictures() {
  // Only the page the browser shows has pictures to take.
  if (pc_->currentIndex() != 2 || !browser_->Started()) return;
  const QString address = browser_->CurrentAddress();
  if (!IsWebAddress(address)) return;
  QString title = CleanTitle(browser_->CurrentTitle());
  if (title.isEmpty() || title == address) {
    // The site's name: the host without its first and last labels.
    QStringList labels = UrlHost(address).split(QLatin1Char('.'));
    if (labels.size() > 2) labels = labels.mid(1, labels.size() - 2);
    title = Translate("网页抓图[%s]").replace(QLatin1String("%s"), labels.join(QLatin1Char('.')));
  }
  // The page's own pictures only: no link of the page is followed.
  emit GrabPicturesRequested(address + QStringLiteral(";(?!)"), CleanFileName(title));
}

}  // namespace pelko
