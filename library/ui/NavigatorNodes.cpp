/*
 * Builds the navigator's tree widget from the node model loaded from the configuration file and
 * keeps the two linked. Each item holds its node's address under kNodeRole, and items_ maps each
 * node back to its item, so code that removes nodes must drop their entries from items_ first.
 * Items are built apart from the view together with their children, inserted in one call, and
 * expanded only afterwards. Thumbnails are fetched once per address on the thread pool, with
 * thumbnailWaiters_ holding the nodes that want each answer. Non-feed clicks run through the
 * command table filled by RegisterWindowCommands, and catalog nodes grow the tree from downloaded
 * pages through AddNodeItems.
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

// ---- the tree -------------------------------------------------------------------

void NavigateForm::LoadNavigatorTree(bool forceDefault) {
  // building_ stays true for the whole rebuild and is cleared only after the first item has been
  // selected.
  d->building_ = true;
  d->treeView_->clear();
  // Everything tied to the old nodes goes before they are replaced: item lookups, thumbnail
  // waiters, kept web pages and the shown list's node.
  d->items_.clear();
  d->thumbnailWaiters_.clear();
  d->webLists_.clear();  // kept pages belong to the nodes going now
  d->webListNode_ = nullptr;
  TreeBuildOptions o;
  o.bookDir = BookDir();
  o.homeVideoUrl = d->state_.settings.Value(QStringLiteral("homevideourl"));
  // The unsaved-changes mark is carried across the reload, so a pending save is not lost.
  const bool keepChanged = d->tree_.Changed();
  d->tree_.Load(ConfigPath(), forceDefault, o);
  if (keepChanged) d->tree_.MarkChanged();
  // A broken configuration falls back to the default tree, and panel 3 says why.
  if (d->tree_.FellBack()) SetStatus(3, Translate("配置文件有错，使用默认栏目") + QStringLiteral(": ") + d->tree_.LoadError());
  BuildTreeItems(d->tree_.Root());
  if (d->treeView_->topLevelItemCount() > 0) d->treeView_->setCurrentItem(d->treeView_->topLevelItem(0));
  d->building_ = false;
  SetStatus(0, NavigatorVersionText());
  // An empty skin setting means the summer theme.
  ApplyNavigatorTheme(d->state_.settings.Value(QStringLiteral("skin")).isEmpty()
                          ? QStringLiteral("summer")
                          : d->state_.settings.Value(QStringLiteral("skin")));
}

// A node's item with the items of its children, made apart from the view
// and handed to it in one piece: a catalog's thousands of entries are one
// insertion, not thousands.
QTreeWidgetItem* NavigateForm::MakeNodeItem(NavNode& c) {
  // The item is made without a parent, so it belongs to no view until a caller inserts it.
  auto* item = new QTreeWidgetItem;
  item->setText(0, Translate(c.text));
  item->setData(0, kNodeRole, QVariant::fromValue<quintptr>(quintptr(&c)));
  int icon = c.imageIndex;
  // Feeds with no image of their own get 5 for EPUB feeds and 14 for all other feeds.
  if (icon < 0 && c.data && c.data->IsFeed) icon = KindOfNode(c) == FeedKind::Epub ? 5 : 14;
  item->setIcon(0, d->icons_->Small(icon));
  if (c.data && !c.data->Hint.isEmpty()) item->setToolTip(0, Translate(c.data->Hint));
  // Registered before the children and before ApplyThumbnail, which finds the item through items_.
  d->items_.insert(&c, item);
  QList<QTreeWidgetItem*> kids;
  kids.reserve(qsizetype(c.children.size()));
  for (auto& k : c.children) kids << MakeNodeItem(*k);
  // The children go in as one list, so a node with 1,000 entries costs a single insertion into
  // this item.
  item->addChildren(kids);
  ApplyThumbnail(c);
  return item;
}

// Expanded or not as the nodes say, once their items are in the view.
void NavigateForm::ExpandAsNodesSay(NavNode& parent) {
  // setExpanded has an effect only on items already in a tree widget, so this runs after
  // insertion. Leaves are skipped, and each node with children is visited recursively.
  for (auto& c : parent.children) {
    if (c->children.empty()) continue;
    if (QTreeWidgetItem* item = ItemOf(c.get())) item->setExpanded(c->expanded);
    ExpandAsNodesSay(*c);
  }
}

void NavigateForm::BuildTreeItems(NavNode& root) {
  // Each build starts with a fresh thumbnail budget, so at most kMaxThumbnailFetchesPerPage
  // fetches start per build.
  d->thumbnailBudget_ = kMaxThumbnailFetchesPerPage;
  QList<QTreeWidgetItem*> top;
  for (auto& c : root.children) top << MakeNodeItem(*c);
  d->treeView_->addTopLevelItems(top);
  ExpandAsNodesSay(root);
}

void NavigateForm::AddNodeItems(NavNode& parent, size_t firstChild) {
  // Appends items for the parent's children, from firstChild to the end, under the parent's
  // existing item. With firstChild equal to size - 1, only the newest child is added. A parent
  // with no item is left alone.
  QTreeWidgetItem* parentItem = ItemOf(&parent);
  if (!parentItem) return;
  d->building_ = true;
  d->thumbnailBudget_ = kMaxThumbnailFetchesPerPage;
  QList<QTreeWidgetItem*> added;
  for (size_t i = firstChild; i < parent.children.size(); ++i) added << MakeNodeItem(*parent.children[i]);
  parentItem->addChildren(added);
  for (size_t i = firstChild; i < parent.children.size(); ++i) {
    NavNode& c = *parent.children[i];
    if (c.children.empty()) continue;
    // MakeNodeItem registered this item just above, so the lookup finds it.
    ItemOf(&c)->setExpanded(c.expanded);
    ExpandAsNodesSay(c);
  }
  d->building_ = false;
}

void NavigateForm::ApplyThumbnail(NavNode& node) {
  QTreeWidgetItem* item = ItemOf(&node);
  if (!item) return;
  // A picture the node already carries wins over any address.
  if (!node.thumbnail.isNull()) {
    item->setIcon(0, NavigatorIcons::OwnThumbnail(node.thumbnail));
    return;
  }
  const QString url = node.thumbnailUrl;
  if (url.isEmpty() || !IsWebAddress(url)) return;
  // Nodes of an address whose fetch is on its way get the answer too.
  if (d->thumbnailWaiters_.contains(url)) {
    d->thumbnailWaiters_.insert(url, &node);
    return;
  }
  // An address that has been tried is never fetched again. A failed one has no image and leaves
  // the kind's icon in place.
  if (d->thumbnails_->Tried(url)) {
    const QImage img = d->thumbnails_->Cached(url);
    if (!img.isNull()) item->setIcon(0, d->icons_->Thumbnail(url, img));
    return;
  }
  // A page with pictures past this many shows its kind's icon for the rest
  // (one fetch per entry would flood the network and the window).
  if (d->thumbnailBudget_ <= 0) return;
  --d->thumbnailBudget_;
  // Each address is fetched once, off the window thread; the answer goes to
  // the nodes still waiting for it (a search may have replaced them).
  d->thumbnails_->Store(url, std::nullopt);  // tried: no second fetch while this one runs
  d->thumbnailWaiters_.insert(url, &node);
  // Authorization headers for the address come from the held credentials and are sent with the
  // request.
  const QByteArray auth = d->credentials_.AuthorizationFor(url);
  QPointer<NavigateForm> self(this);
  QThreadPool::globalInstance()->start([self, url, auth] {
    HttpOptions o;
    o.agent = QString::fromLatin1(kCatalogAgent);
    o.extraHeaders = auth;
    const HttpReply r = HttpGet(url, o);
    const std::optional<QByteArray> body = r.body;
    QMetaObject::invokeMethod(qApp, [self, url, body] {
      if (!self) return;
      // Storing the body gives the decoded image. The stored entry, whether its image is null or
      // not, stops later calls from fetching again.
      const QImage img = self->d->thumbnails_->Store(url, body);
      // The waiters are taken and cleared even when no image came, so no node is left waiting.
      const QList<const NavNode*> waiting = self->d->thumbnailWaiters_.values(url);
      self->d->thumbnailWaiters_.remove(url);
      if (img.isNull()) return;
      const QIcon& icon = self->d->icons_->Thumbnail(url, img);
      // Each waiter is looked up through items_ again, so a node whose item was dropped meanwhile
      // gets nothing.
      for (const NavNode* n : waiting)
        if (QTreeWidgetItem* it = self->ItemOf(n)) it->setIcon(0, icon);
    });
  });
}

void NavigateForm::SaveNavigatorTree() {
  d->tree_.Save(ConfigPath(), BookDir(), QStringLiteral("在线书库"));
}

NavNode* NavigateForm::NodeOf(QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  // An item without the role reads 0 and gives nullptr.
  return reinterpret_cast<NavNode*>(item->data(0, kNodeRole).value<quintptr>());
}

// A node with no item gives nullptr.
QTreeWidgetItem* NavigateForm::ItemOf(const NavNode* node) const { return d->items_.value(node, nullptr); }

void NavigateForm::SelectNode(NavNode* node) {
  if (QTreeWidgetItem* item = ItemOf(node)) d->treeView_->setCurrentItem(item);
}

void NavigateForm::ShowNodeContent() {
  NavNode* n = NodeOf(d->treeView_->currentItem());
  // Selecting a node only shows content, and feeds act on a click alone.
  if (!n || !n->data || n->data->IsFeed) return;
  const QString url = n->data->Url;
  static const QStringList clickOnly = {
      "grabpagepic", "grabchap", "grabbook", "booktemple", "gohome", "tianya", "sentencelib", "browser", "login",
      "logingrp", "defaultfont", "newbook", "newalbum", "writebook", "sendmsg", "audiobook", "open", "upload",
      "font", "converts2t", "lcdoff", "lang_cs", "lang_ct", "lang_tb", "lang_en", "lang_fr", "lang_jp"};
  // These words, and the br: and radio: families, do their work in ClickNode, so selecting them
  // shows nothing.
  if (clickOnly.contains(url) || url.startsWith(QLatin1String("br:")) || url.startsWith(QLatin1String("radio:")))
    return;
  if (url == QLatin1String("lastread")) return ShowRecentBooks();
  // Lists the books downloaded during this run, skipping paths that BookEntryFor cannot describe.
  if (url == QLatin1String("downtoday")) {
    SetLocalHeader(Translate("本次启动以来下载的书籍"));
    for (const QString& p : d->downloadedThisRun_) {
      BookEntry b;
      if (BookEntryFor(p, b)) AddBookItem(b);
    }
    d->pc_->setCurrentIndex(0);
    return;
  }
  // The checks run in this order: folder, category list file, stream or playlist address, then web
  // list. Anything else shows nothing.
  if (QFileInfo(url).isDir()) return ListFolderBooks(url);
  if (IsCategoryUrl(n)) return ListCategoryBooks(ResolveListFile(d->state_.programFolder, url));
  if (url.startsWith(QLatin1String("mms://")) || url.startsWith(QLatin1String("rtsp://")) ||
      url.endsWith(QLatin1String(".asx"), Qt::CaseInsensitive) || url.endsWith(QLatin1String(".asf"), Qt::CaseInsensitive) ||
      url.endsWith(QLatin1String(".m3u"), Qt::CaseInsensitive))
    return PlayMedia(url);
  if (IsWebAddress(url)) ShowWebList(n);
}

void NavigateForm::ClickNode(NavNode* n) {
  if (!n || !n->data) return;
  // Feeds go to OpenFeedNode. For other nodes, a word the command table knows runs and ends the
  // click.
  if (n->data->IsFeed) return OpenFeedNode(n);
  const QString url = n->data->Url;
  if (d->commands_.Run(n, url)) return;
  const QString wait = WaitsFor(url);
  // A word with a waiting text shows that text, and Shift on a web node refetches its list.
  // Anything left that is not a folder, category, bookshelf or web address shows the node's own
  // name as its waiting text.
  if (!wait.isEmpty()) ShowWaiting(Translate(n->text), wait);
  else if (IsWebAddress(url) && (QApplication::keyboardModifiers() & Qt::ShiftModifier))
    ShowWebList(n, true);  // Shift drops the kept copy
  else if (!QFileInfo(url).isDir() && !IsCategoryUrl(n) && url != QLatin1String("bookshelf") && !IsWebAddress(url))
    ShowWaiting(Translate(n->text), Translate(n->text));
}

// The window's own words: files, themes, fonts, the lists and the pages.
void NavigateForm::RegisterWindowCommands() {
  NavigatorCommandTable& t = d->commands_;
  t.Add("open", [this](NavNode*, const QString&) {
    // A cancelled dialog returns an empty path, and nothing opens.
    const QString path = QFileDialog::getOpenFileName(this, Translate("打开书籍"), BookDir());
    if (!path.isEmpty()) OpenAnyFile(path);
  });
  t.Add({"spring", "summer", "autumn", "winter"}, [this](NavNode*, const QString& w) { ApplyNavigatorTheme(w); });
  t.Add("selfcolor", [this](NavNode*, const QString&) {
    const QColor c = QColorDialog::getColor(palette().color(QPalette::Window), this);
    // The colour is packed with red lowest and passed as decimal text. For example, red 255, green
    // 128, blue 0 gives 255 | 128<<8 = 33023.
    if (c.isValid()) ApplyNavigatorTheme(QString::number(c.red() | (c.green() << 8) | (c.blue() << 16)));
  });
  // Any word that LanguageIndexForCommand knows goes to RunLanguageCommand.
  t.AddFamily([this](const QString& w) { return LanguageIndexForCommand(w) >= 0; },
              [this](NavNode*, const QString& w) { RunLanguageCommand(w); });
  t.Add("lastread", [this](NavNode*, const QString&) { ShowRecentBooks(); });
  t.Add("readeveryday.set", [this](NavNode*, const QString&) {
    d->pc_->setCurrentIndex(0);
    CheckDailyBooks();
  });
  t.Add("opendir", [this](NavNode*, const QString&) {
    const QString start = d->state_.settings.Value(QStringLiteral("lastbookdir"));
    const QString dir = QFileDialog::getExistingDirectory(this, Translate("选择你的书籍目录"), start);
    if (!dir.isEmpty()) {
      // The chosen folder becomes the starting folder of the next dialog.
      d->state_.settings.SetGlobal("lastbookdir", dir);
      ListFolderBooks(dir);
    }
  });
  t.Add("font", [this](NavNode*, const QString&) {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, font(), this);
    if (ok) {
      setFont(f);
      d->state_.settings.SetGlobal("NavFontName", f.family());
      d->state_.settings.SetGlobalInt("NavFontSize", f.pointSize());
    }
  });
  t.Add("newbook", [this](NavNode*, const QString&) { emit NewBookRequested(); });
  t.Add("writebook", [this](NavNode*, const QString&) { emit WriteBookRequested(); });
  t.Add("browser", [this](NavNode*, const QString&) { d->pc_->setCurrentIndex(2); });
  // br: words open the rest of the word in a browser tab.
  t.AddFamily([](const QString& w) { return w.startsWith(QLatin1String("br:")); },
              [this](NavNode*, const QString& w) { OpenInBrowserTab(w.mid(3), LinkOrigin::Program); });
  t.Add("getrandom", [this](NavNode*, const QString&) { ShowOnlineReaders(); });
  t.Add("newwords", [this](NavNode*, const QString&) {
    OpenInBrowserTab(d->state_.programFolder + Translate("生词本") + QStringLiteral(".html"), LinkOrigin::Program);
  });
  t.Add("dicsettings", [this](NavNode*, const QString&) {
    if (TFormDics* dics = TFormDics::For(d->state_)) dics->show();
  });
  // Words ending in .doc open in a browser tab as they are.
  t.AddFamily([](const QString& w) { return w.endsWith(QLatin1String(".doc"), Qt::CaseInsensitive); },
              [this](NavNode*, const QString& w) { OpenInBrowserTab(w, LinkOrigin::Program); });
  t.Add("logingrp", [this](NavNode* n, const QString&) { JoinDomainAt(n); });
  t.Add("downtoday", [this](NavNode*, const QString&) { ShowNodeContent(); });
  t.Add("globalsetting", [this](NavNode*, const QString&) { emit ReaderCommandRequested(QStringLiteral("Settings")); });
  t.Add("textsplit", [this](NavNode*, const QString&) { emit ReaderCommandRequested(QStringLiteral("TextSplitter")); });
  t.Add("userguide", [this](NavNode*, const QString&) {
    // Code pages 936 and 950 get one guide file, and every other code page gets the _en file.
    const int cp = SystemCodePage();
    OpenInBrowserTab(QStringLiteral("http://") + ProjectServerHost(d->state_) +
                         (cp == 936 || cp == 950 ? QStringLiteral("/software/pelko.plk")
                                                 : QStringLiteral("/software/pelko_en.plk")),
                     LinkOrigin::Program);
  });
  t.Add("gohome", [this](NavNode*, const QString&) { StatusPanelDoubleClicked(0); });
}

// ---- categories ------------------------------------------------------------------

void NavigateForm::TreeContextMenu(const QPoint& at) {
  // The node under the cursor and the selected node can differ: adding uses the first, deleting
  // uses the second.
  NavNode* under = NodeOf(d->treeView_->itemAt(at));
  NavNode* selected = NodeOf(d->treeView_->currentItem());
  QMenu menu(this);
  QAction* add = menu.addAction(Translate("新建分类"));
  QAction* del = menu.addAction(Translate("删除分类"));
  // Adding needs a bookset node under the cursor, and deleting needs the selected node to be a
  // category.
  add->setEnabled(under && under->data && under->data->MimeType == QLatin1String("bookset"));
  del->setEnabled(IsCategoryUrl(selected));
  // exec returns null when the menu is dismissed, so neither action runs.
  QAction* chosen = menu.exec(d->treeView_->viewport()->mapToGlobal(at));
  if (chosen == add) AddNewCategory(under);
  else if (chosen == del) DeleteCategory(selected);
}

void NavigateForm::AddNewCategory(NavNode* container) {
  if (!container || !container->data || container->data->MimeType != QLatin1String("bookset")) return;
  // A cancelled box, a name that SafeBaseName empties, or a category file that cannot be made each
  // stop before the tree changes.
  const std::optional<QString> name = inputBox(Translate("增加书籍分类"), Translate("请输入新类别的名字"));
  if (!name) return;
  const QString base = SafeBaseName(*name);
  if (base.isEmpty()) return;
  const QString file = CreateCategoryFile(d->state_.programFolder, base);
  if (file.isEmpty()) return;
  NavNode* n = container->AddChild(base);
  n->imageIndex = 3;
  n->stateIndex = 0;
  TMyData& data = n->EnsureData();
  // Only the file name is kept. ResolveListFile finds it under the program folder when the
  // category is listed or a book is dropped on it.
  data.Url = QFileInfo(file).fileName();
  data.MimeType = QStringLiteral("bookset");
  // Only the new last child gets an item, and the tree is then marked for saving.
  AddNodeItems(*container, container->children.size() - 1);
  d->tree_.MarkChanged();
}

void NavigateForm::DeleteCategory(NavNode* node) {
  // A node with no parent is never deleted.
  if (!IsCategoryUrl(node) || !node->parent) return;
  QTreeWidgetItem* item = ItemOf(node);
  // The node and all its descendants are dropped from items_ before the item is deleted, so no
  // lookup can return a deleted item.
  ForEachNode(*node, [this](NavNode& c) { d->items_.remove(&c); });
  d->items_.remove(node);
  auto& siblings = node->parent->children;
  d->building_ = true;
  // Deleting the item also deletes its child items.
  delete item;
  // The node's entry is erased from its parent's children. The category's list file on disk is not
  // touched here.
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [node](const auto& p) { return p.get() == node; }),
                 siblings.end());
  d->building_ = false;
  d->tree_.MarkChanged();
}

bool NavigateForm::DropBookOnCategory(QTreeWidgetItem* target) {
  NavNode* n = NodeOf(target);
  QTreeWidgetItem* book = d->listView_->currentItem();
  // Needs a category under the drop and a local book selected in the list. The book's path from
  // column 1 is added to the category's list file.
  if (!IsCategoryUrl(n) || !book || book->data(0, kItemDataRole).toInt() != kLocalBook) return false;
  return AddToCategory(ResolveListFile(d->state_.programFolder, n->data->Url), book->data(1, kItemDataRole).toString());
}

// ---- catalogs ---------------------------------------------------------------------

std::optional<QByteArray> NavigateForm::FetchCatalog(const QString& title, const QString& prompt, const QString& url,
                                                      qint64 keepAtMost, bool* cut) {
  // The download shows progress through the dialog and stops at keepAtMost bytes, reporting
  // through *cut whether it stopped early when the caller asks.
  const std::unique_ptr<DownloadUi> ui = downloadUi();
  const DownloadResult r =
      DownloadWithProgress(*ui, d->credentials_, title, prompt, url, QString::fromLatin1(kCatalogAgent), keepAtMost);
  if (cut) *cut = r.cut;
  // A login that worked is kept with the other secrets, never in a file.
  const QString key = CredentialList::KeyFor(url);
  // If credentials for this address are held after the download, they are copied into the
  // settings' secrets store.
  if (d->credentials_.Contains(key)) d->state_.settings.secrets.SetValue(key, d->credentials_.Value(key));
  return r.body;
}

void NavigateForm::OpenFeedNode(NavNode* node) {
  if (!node || !node->data) return;
  const FeedKind kind = KindOfNode(*node);
  if (kind == FeedKind::None) return;
  // Catalog entries are remote content: only web addresses are shown,
  // fetched or downloaded.
  const QString url = SafeRemoteLink(node->data->Url);
  // A rejected address is reported with at most 200 characters of its raw value.
  if (url.isEmpty()) {
    SetStatus(3, Translate("只能打开 http 或 https 网址") + QStringLiteral(": ") + node->data->Url.trimmed().left(200));
    return;
  }
  // HTML opens in a browser tab and EPUB is downloaded. Kinds other than feed and search stop
  // here.
  if (kind == FeedKind::Html) return OpenInBrowserTab(url, LinkOrigin::Remote);
  if (kind == FeedKind::Epub) return DownloadEpub(*node, url);
  if (kind != FeedKind::Feed && kind != FeedKind::Search) return;
  // Addresses containing both searchfile2.cgi and dls= are shown by the library page instead of
  // the tree.
  if (url.contains(QLatin1String("searchfile2.cgi")) && url.contains(QLatin1String("dls=")))
    return d->library_->ShowDomainListing(url);  // a domain's files, on the search page
  QString address = url;
  if (kind == FeedKind::Search) {
    const std::optional<QString> q = inputBox(Translate("搜索书籍"), Translate("关键词"));
    if (!q) return;
    address = FillSearchTemplate(url, *q);  // the node keeps its template
    // The old results go before the new ones arrive. Their items leave items_ and their thumbnail
    // waits are withdrawn, so a late thumbnail answer finds none of the nodes about to be freed.
    ForEachNode(*node, [this](NavNode& c) {
      d->items_.remove(&c);
      if (!c.thumbnailUrl.isEmpty()) d->thumbnailWaiters_.remove(c.thumbnailUrl, &c);
    });
    d->building_ = true;
    // takeChildren detaches the child items and qDeleteAll deletes them while building_ is set.
    if (QTreeWidgetItem* item = ItemOf(node)) qDeleteAll(item->takeChildren());
    node->children.clear();
    d->building_ = false;
  }
  // A plain feed that is already filled is not downloaded again. A search always arrives here
  // empty.
  if (!node->children.empty()) return;
  // A huge catalog is read only so far: the download stops at the byte
  // limit and the tree takes the first entries.
  bool cut = false;
  const auto body = FetchCatalog(Translate(node->text), Translate("正在下载目录页"), address, kMaxCatalogBytes, &cut);
  if (!body) return;
  // BuildCatalogPage adds the entries as children of the node, and then every one of them gets an
  // item.
  const CatalogPage page = BuildCatalogPage(*node, *body, address, cut);
  AddNodeItems(*node, 0);
  if (QTreeWidgetItem* item = ItemOf(node)) {
    item->setExpanded(true);
    // The node is opened, along with each of its children that has entries of its own.
    for (int i = 0; i < item->childCount(); ++i)
      if (item->child(i)->childCount() > 0) item->child(i)->setExpanded(true);
  }
  // A page cut at 500 entries, for example, reports that only 500 are shown.
  if (page.cut)
    SetStatus(3, Translate("目录太大，只显示前 %d 项").replace(QLatin1String("%d"), QString::number(page.nodes)));
}

void NavigateForm::DownloadEpub(NavNode& node, const QString& address) {
  const QString dir = BookDir();
  QDir().mkpath(dir);
  // An empty target path stops before any download starts.
  const QString target = EpubTargetPath(dir, node.text);
  if (target.isEmpty()) return;
  // No byte limit is passed here.
  const auto body = FetchCatalog(node.text, Translate("正在下载书籍"), address);
  if (!body) return;
  QSaveFile f(target);
  // QSaveFile keeps any existing file unless the whole body is written and committed.
  if (!f.open(QIODevice::WriteOnly) || f.write(*body) != body->size() || !f.commit()) {
    SetStatus(3, Translate("保存失败") + QStringLiteral(": ") + target);
    return;
  }
  SetStatus(3, target);
  // The path is recorded for the downtoday list, and the book is then opened.
  d->downloadedThisRun_ << target;
  OpenAnyFile(target);
}

}  // namespace pelko
