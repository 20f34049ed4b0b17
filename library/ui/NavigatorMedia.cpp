// The navigator's audio-book lists, web lists, drops of several files, the
// picture page's keys, the list popup's entries and the status panels'
// double clicks.
#include "library/ui/NavigateForm.h"
#include "library/ui/NavigatorIcons.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTransform>
#include <QFile>
#include <QThreadPool>
#include <QTreeWidget>
#include <QUrl>

#include "core/CodePage.h"
#include "library/AudioBookList.h"
#include "library/DropPlan.h"
#include "library/OnlineLibrary.h"
#include "library/SafeNames.h"
#include "library/WebList.h"
#include "web/ChapterText.h"
#include "library/ui/BrowserPage.h"
#include "library/ui/LibraryPage.h"
#include "social/Translate.h"
#include "view/AppState.h"
#include "view/MusicPlayer.h"
#include "web/HttpHeaders.h"
#include "web/HttpClient.h"
#include "web/ScriptConversion.h"
#include "web/Url.h"

namespace pelko {

namespace {

// The list's roles and kinds, as NavigateForm.cpp sets them.
constexpr int kItemDataRole = Qt::UserRole + 2;
constexpr int kAudioNodeRole = Qt::UserRole + 3;
constexpr int kAudioListTag = 1;
constexpr int kLocalBook = 1;

// Gives the host together with its port, so chapter addresses are built against the server the
// list came from. QUrl::port() gives -1 when the address has none: a host h with port 8080 gives
// h:8080, and without a port gives just h. An address with no host gives an empty string.
QString HostOf(const QString& address) {
  const QUrl u(address);
  QString host = u.host();
  if (!host.isEmpty() && u.port() > 0) host += QLatin1Char(':') + QString::number(u.port());
  return host;
}

// A folder and the missing ones above it, for the user alone (as the data
// folder should be made).
bool MakePrivatePath(const QString& dir) {
  // Climbs upward until it reaches a folder that exists, then makes each missing level on the way
  // back down, with read, write and search rights for the owner only. Folders that already exist
  // keep their rights. QFileInfo::path() of a root is the root itself, so parent == dir ends the
  // recursion there with failure. A mkdir that fails because the folder appeared meanwhile still
  // counts as success through the final isDir check.
  const QFileInfo info(dir);
  if (info.isDir()) return true;
  const QString parent = info.path();
  if (parent == dir || !MakePrivatePath(parent)) return false;
  return QDir().mkdir(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) || QFileInfo(dir).isDir();
}

// The user's trash lives under the data folder.  When that folder is missing
// the trash cannot be made there, and Qt then puts files/ and info/ into the
// current directory instead: the file would land wherever the program was
// started.  So the data folder is made first.
bool MoveToTrash(const QString& path) {
  // An empty location means Qt knows no data folder, so the move is refused instead of being left
  // to Qt.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty() || !MakePrivatePath(data)) return false;
  return QFile::moveToTrash(path);
}

}  // namespace

// ---- audio books -------------------------------------------------------------------

void TNavigateForm::AudioBookCommand(const QString& word) {
  // Only one network list fetch runs at a time. webBusy_ is shared with OpenAudioBookList and
  // ShowWebList, and a request made while it is set is dropped, not queued.
  if (webBusy_) return;
  auto lib = library_->Library();
  const QString member = state_.settings.Value(QStringLiteral("BBS_username"));
  // Every word except audiobookf requires super membership.
  const bool needsSuper = word != QLatin1String("audiobookf");
  // Translated here on the window thread and handed to the worker as a plain string.
  const QString label = Translate("[搜索]");
  webBusy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // If the form is destroyed before the answer arrives, the reply sees a null self and only
  // restores the cursor.
  QPointer<TNavigateForm> self(this);
  // The library list, the level and the list itself all come from the
  // network: none of it on the window thread.
  QThreadPool::globalInstance()->start([self, lib, member, needsSuper, word, label] {
    QString refusal, address;
    std::shared_ptr<AudioNode> root;
    // The refusal text is translated later, on the window thread. A logged-in user without super
    // membership and a user who is not logged in get different messages.
    if (needsSuper && !lib->IsSuperMember(member)) {
      refusal = lib->loggedIn() ? QStringLiteral("你不是超级会员！") : QStringLiteral("请先登录澄鉴");
    } else {
      // An empty address means no host was found and is reported as a connection failure. A fetch
      // or parse that yields nothing leaves root null and refusal empty, which the reply reports
      // as not found, together with the address.
      address = AudioListAddress(word, lib->LibraryHost(1));
      if (address.isEmpty()) refusal = QStringLiteral("无法连接服务器");
      else if (auto body = lib->FetchListFile(address)) root = ParseAudioBookList(*body, label);
    }
    // invokeMethod on qApp queues the lambda to the main thread, where the form's members may be
    // touched.
    QMetaObject::invokeMethod(qApp, [self, refusal, address, root]() mutable {
      // Restored before the self check, so the setOverrideCursor above is balanced even when the
      // form is gone.
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->webBusy_ = false;
      if (!refusal.isEmpty()) return self->SetStatus(3, Translate(refusal));
      if (!root) return self->SetStatus(3, Translate("没有找到！") + QStringLiteral(" ") + address);
      // Kept so OpenAudioBookList can show this tree again for the same address without a new
      // fetch.
      self->audioRoot_ = root;
      self->audioAddress_ = address;
      self->ShowAudioNode(root.get());
    });
  });
}

void TNavigateForm::OpenAudioBookList(const QString& address) {
  // The list page is switched to even when nothing else below happens.
  pc_->setCurrentIndex(0);
  // When the address matches the tree already held, the cached tree is shown from its root with no
  // network access.
  if (audioRoot_ && address == audioAddress_) return ShowAudioNode(audioRoot_.get());
  // Anything that is not a web address is ignored.
  if (webBusy_ || !IsWebAddress(address)) return;
  auto lib = library_->Library();
  const QString label = Translate("[搜索]");
  webBusy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<TNavigateForm> self(this);
  QThreadPool::globalInstance()->start([self, lib, address, label] {
    std::shared_ptr<AudioNode> root;
    if (auto body = lib->FetchListFile(address)) root = ParseAudioBookList(*body, label);
    QMetaObject::invokeMethod(qApp, [self, address, root] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->webBusy_ = false;
      if (!root) return self->SetStatus(3, Translate("没有找到！") + QStringLiteral(" ") + address);
      self->audioRoot_ = root;
      self->audioAddress_ = address;
      self->ShowAudioNode(root.get());
    });
  });
}

void TNavigateForm::ShowAudioBookList(std::unique_ptr<AudioNode> root, const QString& address) {
  // A null root leaves the current tree and list untouched.
  if (!root) return;
  // Moved into the shared audioRoot_ that the network paths also fill, so the row pointers set by
  // ShowAudioNode point into the tree held here.
  audioRoot_ = std::move(root);
  audioAddress_ = address;
  pc_->setCurrentIndex(0);
  ShowAudioNode(audioRoot_.get());
}

void TNavigateForm::ShowAudioNode(const AudioNode* node) {
  if (!node) return;
  // The form filters the list's keys for AudioListKey. The dynamic property records that the
  // filter is in place, so it is installed on the first call only.
  if (!listView_->property("pelkoAudioKeys").toBool()) {
    listView_->installEventFilter(this);
    listView_->setProperty("pelkoAudioKeys", true);
  }
  // listTag_ and audioShown_ tell AudioListKey that audio rows are showing and which node
  // Backspace climbs from.
  listTag_ = kAudioListTag;
  audioShown_ = node;
  // Signals stay blocked while the rows are rebuilt, so handlers of the list's signals see neither
  // the clear nor each new row.
  QSignalBlocker block(listView_);
  listView_->clear();
  listView_->setColumnCount(1);
  listView_->setHeaderLabels({QStringLiteral("AudioBooks")});
  listView_->setColumnWidth(0, 400);
  listCaption_->setText(node->name.isEmpty() ? Translate("有声书库") : node->name);
  // Each row stores 0 under kItemDataRole, so it never counts as a local book. It also stores the
  // node's address under kAudioNodeRole for AudioRowActivated and AudioBookEnded.
  auto addRow = [this](const QString& caption, const AudioNode* target, QStyle::StandardPixmap icon) {
    auto* item = new QTreeWidgetItem(listView_);
    item->setText(0, caption);
    item->setIcon(0, icons_->Standard(icon));
    item->setData(0, kItemDataRole, 0);
    item->setData(0, kAudioNodeRole, QVariant::fromValue<quintptr>(quintptr(target)));
  };
  // The parent row comes first. A shown book with 12 chapters and a parent therefore has 13 rows,
  // and the status shows 13.
  if (node->parent) addRow(QStringLiteral(".."), node->parent, QStyle::SP_FileDialogToParent);
  for (const auto& c : node->children) {
    const QStyle::StandardPixmap icon = c->kind == AudioNode::Kind::Search    ? QStyle::SP_FileDialogContentsView
                                        : c->kind == AudioNode::Kind::Chapter ? QStyle::SP_MediaPlay
                                                                              : QStyle::SP_MediaVolume;
    addRow(c->Caption(), c.get(), icon);
  }
  SetStatus(3, QString::number(listView_->topLevelItemCount()));
  pc_->setCurrentIndex(0);
}

void TNavigateForm::ShowAudioSearch(const QString& keyword) {
  if (!audioRoot_) return;
  // The search runs over the whole held tree, not just the shown node, and needs a tree to have
  // been loaded.
  const std::vector<const AudioNode*> found = SearchAudioBooks(*audioRoot_, keyword);
  // With no match the current rows stay and only the status reports.
  if (found.empty()) return SetStatus(3, Translate("没有找到！"));
  QSignalBlocker block(listView_);
  listTag_ = kAudioListTag;
  audioShown_ = nullptr;  // Backspace leads to the whole list
  listView_->clear();
  auto row = [this](const QString& caption, const AudioNode* target) {
    auto* item = new QTreeWidgetItem(listView_);
    item->setText(0, caption);
    item->setData(0, kItemDataRole, 0);
    item->setData(0, kAudioNodeRole, QVariant::fromValue<quintptr>(quintptr(target)));
  };
  // The first row always leads back to the root, and the count in the status leaves it out.
  // Columns and headers stay as the last list left them.
  row(QStringLiteral(".."), audioRoot_.get());
  for (const AudioNode* n : found) row(n->Caption(), n);
  SetStatus(3, QString::number(found.size()));
}

void TNavigateForm::AudioRowActivated(QTreeWidgetItem* item) {
  // The node's address was stored as an integer. A row without this role reads 0 and is ignored.
  // The .. row holds a parent or the root, which is shown like any category.
  const auto* node = reinterpret_cast<const AudioNode*>(item->data(0, kAudioNodeRole).value<quintptr>());
  if (!node) return;
  switch (node->kind) {
    case AudioNode::Kind::Category:
    case AudioNode::Kind::Book: return ShowAudioNode(node);
    case AudioNode::Kind::Search: {
      // A cancelled box, or a keyword made only of spaces, shows nothing.
      const std::optional<QString> q = inputBox(Translate("搜索书籍"), Translate("关键词"));
      if (q && !q->trimmed().isEmpty()) ShowAudioSearch(q->trimmed());
      return;
    }
    case AudioNode::Kind::Chapter: return PlayAudioChapter(node);
  }
}

void TNavigateForm::PlayAudioChapter(const AudioNode* chapter) {
  // The list itself came from library host 1.
  const QString address =
      AudioChapterAddress(*chapter, HostOf(audioAddress_), SystemCodePage(), library_->Library()->userName());
  if (address.isEmpty()) return SetStatus(3, Translate("文件不存在") + QStringLiteral(": ") + chapter->Caption());
  PlayAudio(address);
}

bool TNavigateForm::AudioListKey(QObject* o, QEvent* e) {
  // Acts only on key presses on the list while audio rows are showing. Returning false passes
  // everything else on to the list itself.
  if (o != listView_ || e->type() != QEvent::KeyPress || listTag_ != kAudioListTag) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  // From search results (audioShown_ null) Backspace goes to the root, and from any other node to
  // its parent. At the root it does nothing but is still swallowed.
  if (k->key() == Qt::Key_Backspace) {
    if (!audioShown_) ShowAudioNode(audioRoot_.get());
    else if (audioShown_->parent) ShowAudioNode(audioShown_->parent);
    return true;
  }
  // Enter and Return act like activating the current row.
  if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && listView_->currentItem()) {
    AudioRowActivated(listView_->currentItem());
    return true;
  }
  return false;
}

void TNavigateForm::AudioBookEnded() {
  // With repeat on, the same file plays again and the list is not touched.
  if (state_.settings.Value(QStringLiteral("repeataudio")) == QLatin1String("1")) {
    if (!audioPath_.isEmpty()) PlayAudio(audioPath_);
    return;
  }
  // Moving on through the list needs the list page to be showing. On other pages, playback simply
  // stops.
  if (pc_->currentIndex() != 0) return;
  QTreeWidgetItem* current = listView_->currentItem();
  // Takes the row after the current one. When the current row is the last, topLevelItem returns
  // null and playback stops. With no current row, nothing plays.
  const int row = current ? listView_->indexOfTopLevelItem(current) : -1;
  QTreeWidgetItem* next = row >= 0 ? listView_->topLevelItem(row + 1) : nullptr;
  if (!next) return;
  // Web list rows carry no node address and read 0. This also stops playback once the list no
  // longer shows audio.
  const auto* node = reinterpret_cast<const AudioNode*>(next->data(0, kAudioNodeRole).value<quintptr>());
  if (!node || node->kind == AudioNode::Kind::Search) return;
  if (node->kind != AudioNode::Kind::Chapter) {
    // A category or book is entered and its first chapter plays.
    ShowAudioNode(node);
    // After entering the next row's book, for example row 5 after chapter row 4, the first row
    // that is a chapter of that book is selected and played. A book with no chapter rows is left
    // showing without playing.
    for (int i = 0; i < listView_->topLevelItemCount(); ++i) {
      QTreeWidgetItem* it = listView_->topLevelItem(i);
      const auto* n = reinterpret_cast<const AudioNode*>(it->data(0, kAudioNodeRole).value<quintptr>());
      if (n && n->kind == AudioNode::Kind::Chapter && n->parent == node) {
        listView_->setCurrentItem(it);
        return PlayAudioChapter(n);
      }
    }
    return;
  }
  // The played chapter becomes the current row, so the next end continues from it.
  listView_->setCurrentItem(next);
  PlayAudioChapter(node);
}

// ---- the picture page ---------------------------------------------------------------------

bool TNavigateForm::PictureKey(int key) {
  // With no picture list or no current picture, the key is left to the caller.
  if (pictures_.isEmpty() || pictureIndex_ < 0) return false;
  if (key == Qt::Key_L || key == Qt::Key_R) {
    // The shown picture turns; its file stays as it is.
    const QPixmap shown = picture_->pixmap();
    if (shown.isNull()) return true;
    picture_->setPixmap(shown.transformed(QTransform().rotate(key == Qt::Key_L ? -90 : 90)));
    return true;
  }
  if (key == Qt::Key_Delete) {
    const QString path = pictures_[pictureIndex_];
    // A failed move to trash reports the path and keeps the picture in the list and on screen. The
    // key is still consumed.
    if (!MoveToTrash(path)) {
      SetStatus(3, Translate("删除") + QStringLiteral(": ") + path);
      return true;
    }
    // The picture leaves the list only after its file has gone.
    pictures_.removeAt(pictureIndex_);
    if (pictures_.isEmpty()) {
      picture_->clear();
      pictureCaption_->clear();
      // -1 marks that no picture is current, which makes the check at the top ignore later keys.
      pictureIndex_ = -1;
    } else {
      ShowPictureAt(pictureIndex_);  // the next one moved into its place
    }
    return true;
  }
  return false;
}

// ---- the browser page ------------------------------------------------------------------

void TNavigateForm::ConvertPageToTraditional() {
  // Acts only when the browser page (index 2) is up and its engine has started. The page's HTML
  // comes back asynchronously.
  if (pc_->currentIndex() != 2 || !browser_->Started()) return;
  const QString address = browser_->CurrentAddress();
  QPointer<TNavigateForm> self(this);
  browser_->PageHtml([self, address](const QString& html) {
    // The form may be gone by the time the HTML arrives, and an empty page is left as it is.
    if (!self || html.isEmpty()) return;
    QString t = ToTraditional(html);
    // The converted text is a Unicode string, so a declared legacy charset would misname it. The
    // patterns are tried in this order, matching without regard to case. The first one that occurs
    // has its first occurrence rewritten to utf8, and the rest are left alone.
    for (const char* cs : {"text/html; charset=gb2312", "text/html; charset=gbk", "text/html; charset=big5"}) {
      const qsizetype at = t.indexOf(QLatin1String(cs), 0, Qt::CaseInsensitive);
      if (at >= 0) {
        // qstrlen gives the pattern's byte length, which equals its character count because the
        // pattern is Latin-1.
        t.replace(at, qsizetype(qstrlen(cs)), QStringLiteral("text/html; charset=utf8"));
        break;
      }
    }
    // The page keeps its address for its relative links (the engine takes
    // the base from the load, no markup is built from the address).
    self->browser_->ShowDocument(t, address);
  });
}

// ---- drops -------------------------------------------------------------------------------

void TNavigateForm::DropFiles(const QStringList& paths) {
  // One book dropped on a domain's file listing goes up to that domain.
  if (paths.size() == 1 && pc_->currentWidget() == library_ && library_->ShowsDomainListing() &&
      QFileInfo(paths.first()).isFile())
    return library_->UploadToDomain(paths.first());
  // Any other drop is decided by PlanDrop from the paths; Nothing ignores it.
  const DropPlan plan = PlanDrop(paths);
  switch (plan.action) {
    case DropAction::Nothing: return;
    // Only the first of the planned files is opened.
    case DropAction::OpenFirst: return OpenAnyFile(plan.files.first());
    case DropAction::PictureBook: {
      // The album is named after the first file's folder. A name that SafeBaseName reduces to
      // nothing gets the default album name. UniquePathIn keeps an existing book of the same name
      // from being overwritten.
      const QString title = QFileInfo(plan.files.first()).dir().dirName();
      const QString name = SafeBaseName(title).isEmpty() ? Translate("相册") : SafeBaseName(title);
      // The book folder is made if it is missing, before a path inside it is chosen.
      QDir().mkpath(BookDir());
      emit PictureBookRequested(plan.files, name, UniquePathIn(BookDir(), name + QStringLiteral(".plk")));
      return;
    }
    case DropAction::Playlist: {
      // Each such drop rewrites the playlist at the same fixed place.
      const QString list = state_.programFolder + QStringLiteral("playlist.m3u");
      QSaveFile f(list);
      const QByteArray bytes = M3uPlaylist(plan.files);
      // QSaveFile replaces the old playlist only on a full commit. A failed open, a short write or
      // a failed commit keeps the old file and reports, without playing.
      if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return SetStatus(3, Translate("保存失败") + QStringLiteral(": ") + list);
      return PlayMedia(list);
    }
  }
}

// ---- web lists ---------------------------------------------------------------------------

void TNavigateForm::ShowWebList(NavNode* node, bool again) {
  // Nodes with no data, or with an address that is not a web address, are ignored.
  if (!node || !node->data || !IsWebAddress(node->data->Url)) return;
  // again drops the kept page and clears the node's Cached mark, so the list is fetched anew.
  if (again) {
    webLists_.remove(node);
    node->data->Cached = false;
  }
  // A kept page is shown at once, even while another fetch is running.
  if (const auto kept = webLists_.value(node)) {
    webListNode_ = node;
    return FillWebList(*kept);
  }
  // Only one fetch runs at a time, and a request made while busy is dropped.
  if (webBusy_) return;
  webBusy_ = true;
  const QString address = node->data->Url;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<TNavigateForm> self(this);
  // The node pointer is carried through the worker without being read. Only the window thread
  // compares it, and only after the liveness check below.
  QThreadPool::globalInstance()->start([self, node, address] {
    std::shared_ptr<ListPage> page;
    // The page is fetched and decoded, then parsed into columns and rows, with Translate passed in
    // for the captions.
    if (const std::optional<FetchedPage> fetched = FetchDecodedPage(address, QString(), false))
      page = std::make_shared<ListPage>(
          ReadWebList(address, fetched->text, [](const QString& key) { return Translate(key); }));
    QMetaObject::invokeMethod(qApp, [self, node, address, page] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->webBusy_ = false;
      // A failed fetch leaves the list as it was and keeps nothing.
      if (!page) return self->SetStatus(3, Translate("无法连接服务器") + QStringLiteral(": ") + address);
      // The node may have gone meanwhile (a search replaced it).
      bool alive = false;
      // Liveness is settled by address: the whole current tree is walked, looking for a node at
      // the same address.
      ForEachNode(self->tree_.Root(), [&](NavNode& n) { alive = alive || &n == node; });
      if (!alive) return;
      // Addresses containing rss are never kept, so each visit fetches them fresh.
      if (!address.contains(QLatin1String("rss"), Qt::CaseInsensitive)) {
        // The page is kept even when it is not shown below.
        self->webLists_.insert(node, page);
        node->data->Cached = true;
      }
      if (self->NodeOf(self->treeView_->currentItem()) != node) return;  // the user moved on
      self->webListNode_ = node;
      self->FillWebList(*page);
    });
  });
}

void TNavigateForm::FillWebList(const ListPage& page) {
  QSignalBlocker block(listView_);
  // 0 tells AudioListKey that these rows are not audio.
  listTag_ = 0;
  listView_->clear();
  QStringList captions;
  for (const ListPageColumn& c : page.columns) captions << c.caption;
  // At least one column is made, even for a page that declares none.
  listView_->setColumnCount(std::max<int>(1, int(captions.size())));
  listView_->setHeaderLabels(captions);
  for (int i = 0; i < page.columns.size(); ++i) listView_->setColumnWidth(i, page.columns[i].width);
  for (const ListPageItem& it : page.items) {
    auto* item = new QTreeWidgetItem(listView_);
    item->setText(0, it.caption);
    // Sub-items fill columns 1 onward, in order.
    for (int i = 0; i < it.subItems.size(); ++i) item->setText(i + 1, it.subItems[i]);
    // 0 marks the row as not a local book. The row's link goes under Qt::UserRole for
    // WebListItemActivated and OpenSelectedInBrowser.
    item->setData(0, kItemDataRole, 0);
    item->setData(0, Qt::UserRole, it.data);
    item->setIcon(0, icons_->Standard(QStyle::SP_FileIcon));
  }
  // The caption comes from the node whose list this is. Without such a node, the old caption
  // stays.
  if (webListNode_) listCaption_->setText(Translate(webListNode_->text));
  SetStatus(3, QString::number(page.items.size()));
  pc_->setCurrentIndex(0);
}

void TNavigateForm::WebListItemActivated(QTreeWidgetItem* item) {
  // The stored link passes through SafeRemoteLink. An empty result, for example from a row with no
  // link, does nothing.
  const QString link = SafeRemoteLink(item->data(0, Qt::UserRole).toString());
  if (link.isEmpty()) return;
  // The kind of list is read from the image index of the node that filled it, or -1 when there is
  // none.
  const int image = webListNode_ ? webListNode_->imageIndex : -1;
  // News and the food and video channels are pages to look at; 17 is a
  // video page, 18 a stream; everything else is a book to read.
  if (image >= 14 && image <= 16) return OpenInBrowserTab(link, LinkOrigin::Remote);
  if (image == 17) return PlayMedia(link);
  if (image == 18) return PlayAudio(link);
  // Book files download into the book folder, media plays; any other page
  // is a web book for the reader.
  const BrowserDecision d = ClassifyNavigation(link);
  // Any link that ClassifyNavigation does not mark Proceed goes to BrowserIntercepted. Only
  // Proceed links are opened as books.
  if (d.action != BrowserAction::Proceed) return BrowserIntercepted(d);
  emit OpenBookRequested(link);
}

// ---- the list popup and the status panels -----------------------------------------

void TNavigateForm::OpenSelectedInBrowser() {
  QTreeWidgetItem* item = listView_->currentItem();
  if (!item) return;
  // Web list rows keep their address in the first sub-item.
  QString address = SafeRemoteLink(item->data(0, Qt::UserRole).toString());
  // Rows with no stored link fall back to the text of column 1, but only when the list has more
  // than one column.
  if (address.isEmpty() && listView_->columnCount() > 1) address = SafeRemoteLink(item->text(1));
  // Nothing opens when neither source gives an address that SafeRemoteLink accepts.
  if (!address.isEmpty()) OpenInBrowserTab(address, LinkOrigin::Remote);
}

void TNavigateForm::SearchSelectedBook() {
  QTreeWidgetItem* item = listView_->currentItem();
  if (!item) return;
  // A local book is searched by its file name without the last extension, so a.b.txt gives a.b.
  // Any other row uses column 1 when the list has one, otherwise column 0.
  QString book = item->data(0, kItemDataRole).toInt() == kLocalBook ? QFileInfo(item->text(0)).completeBaseName()
                                                                     : item->text(listView_->columnCount() > 1 ? 1 : 0);
  book = book.trimmed();
  if (book.isEmpty()) return;
  // A name containing a space is wrapped in double quotes before it goes into the search box.
  if (book.contains(QLatin1Char(' '))) book = QLatin1Char('"') + book + QLatin1Char('"');
  library_->SearchBox->setEditText(book);
  pc_->setCurrentWidget(library_);
  // The text is set and the library page shown before the search runs.
  library_->SearchBtnClick();
}

void TNavigateForm::RemoveFromRecent(QTreeWidgetItem* item) {
  // Works only on local book rows. The recent entry is matched by the file path stored in column
  // 1.
  if (!item || item->data(0, kItemDataRole).toInt() != kLocalBook) return;
  const QString file = RecentList::FileIn(state_.programFolder);
  RecentList recent;
  recent.Load(file);
  // A path that is not in the list changes nothing, and the row stays.
  if (!recent.Remove(item->data(1, kItemDataRole).toString())) return;
  // An empty list is no file at all (saving writes nothing then).
  const bool saved = recent.Entries().empty() ? QFile::remove(file) || !QFile::exists(file) : recent.Save(file);
  // The row goes only once the file on disk no longer lists the book.
  if (saved) delete item;
}

void TNavigateForm::StatusPanelDoubleClicked(int panel, QPoint at, Qt::KeyboardModifiers mods) {
  // Keys held right now are added to those the caller passed.
  mods |= QApplication::keyboardModifiers();
  const QString home = QStringLiteral("http://") + ProjectServerHost(state_);
  // The first 18 pixels of panel 0 are the proxy switch. The point (0,0) is excluded, so a call at
  // that point opens the home page instead.
  if (panel == 0 && at.x() >= 0 && at.x() < 18 && !at.isNull()) {
    // The reader owns the proxy switch (Alt+P there); its state shows here.
    emit ReaderCommandRequested(QStringLiteral("LocalProxy"));
    // After the request, the panel is redrawn with the current state.
    return UpdateThemePanel();
  }
  if (panel == 0) return OpenInBrowserTab(home + QLatin1Char('/'), LinkOrigin::Program);
  if (panel == 1) return ShowOnlineReaders();
  if (panel == 2) {
    if (audio_) {
      // Shift seeks, Ctrl stops, otherwise pause and resume.
      if (mods & Qt::ShiftModifier) {
        // Shift seeks to the clicked fraction of the panel's width: x 50 on a 200-pixel panel
        // seeks to 0.25. The width is at least 1 so the division is defined, and the fraction is
        // held within 0..1.
        const int width = std::max(1, panels_[2]->width());
        return audio_->Seek(std::clamp(double(at.x()) / width, 0.0, 1.0));
      }
      if (mods & Qt::ControlModifier) {
        audio_->Stop();
        musicActive_ = false;  // stopped by hand: no "stopped." from the tick
        return SetStatus(3, QStringLiteral("Stopped."));
      }
      audio_->TogglePause();
      return SetStatus(3, audio_->Paused() ? QStringLiteral("paused.") : QStringLiteral("playing..."));
    }
    // With no audio object, panel 2 opens the member page. Panels above 2 do nothing.
    return OpenInBrowserTab(home + QStringLiteral("/member.html"), LinkOrigin::Program);
  }
}

}  // namespace pelko
