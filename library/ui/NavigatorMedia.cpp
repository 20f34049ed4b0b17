// The navigator's audio-book lists, web lists, drops of several files, the
// picture page's keys, the list popup's entries and the status panels'
// double clicks.
#include "library/ui/NavigateForm.h"
#include "library/ui/NavigateFormImpl.h"
#include "library/ui/NavigatorIcons.h"
#include "library/ui/NavigatorStatusBar.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSaveFile>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTransform>
#include <QFile>
#include <QThreadPool>
#include <QTreeWidget>
#include <QUrl>

#include "base/CodePage.h"
#include "base/ScriptConversion.h"
#include "base/Translate.h"
#include "library/AudioBookList.h"
#include "library/DropPlan.h"
#include "library/OnlineLibrary.h"
#include "library/SafeNames.h"
#include "library/WebList.h"
#include "library/ui/BrowserPage.h"
#include "library/ui/LibraryPage.h"
#include "view/AppState.h"
#include "view/MusicPlayer.h"
#include "web/ChapterText.h"
#include "web/HttpClient.h"
#include "web/HttpHeaders.h"
#include "web/Url.h"

namespace pelko {

namespace {

// The list's roles and kinds, as NavigateForm.cpp sets them.
constexpr int kItemDataRole = Qt::UserRole + 2;
constexpr int kAudioNodeRole = Qt::UserRole + 3;
constexpr int kAudioListTag = 1;
constexpr int kLocalBook = 1;

QString HostOf(const QString& address) {
  const QUrl u(address);
  QString host = u.host();
  if (!host.isEmpty() && u.port() > 0) host += QLatin1Char(':') + QString::number(u.port());
  return host;
}

}  // namespace

// ---- audio books -------------------------------------------------------------------

// The audio-book lists and the page's conversion to traditional characters.
void NavigateForm::RegisterMediaCommands() {
  d->commands_.Add("converts2t", [this](NavNode*, const QString&) { ConvertPageToTraditional(); });
  d->commands_.AddFamily([](const QString& w) { return w.startsWith(QLatin1String("audiobook")); },
                      [this](NavNode*, const QString& w) { AudioBookCommand(w); });
}

void NavigateForm::AudioBookCommand(const QString& word) {
  if (d->webBusy_) return;
  auto lib = d->library_->Library();
  const QString member = d->state_.settings.Value(QStringLiteral("BBS_username"));
  const bool needsSuper = word != QLatin1String("audiobookf");
  const QString label = Translate("[搜索]");
  d->webBusy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<NavigateForm> self(this);
  // The library list, the level and the list itself all come from the
  // network: none of it on the window thread.
  QThreadPool::globalInstance()->start([self, lib, member, needsSuper, word, label] {
    QString refusal, address;
    std::shared_ptr<AudioNode> root;
    if (needsSuper && !lib->IsSuperMember(member)) {
      refusal = lib->loggedIn() ? QStringLiteral("你不是超级会员！") : QStringLiteral("请先登录澄鉴");
    } else {
      address = AudioListAddress(word, lib->LibraryHost(1));
      if (address.isEmpty()) refusal = QStringLiteral("无法连接服务器");
      else if (auto body = lib->FetchListFile(address)) root = ParseAudioBookList(*body, label);
    }
    QMetaObject::invokeMethod(qApp, [self, refusal, address, root]() mutable {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->d->webBusy_ = false;
      if (!refusal.isEmpty()) return self->SetStatus(3, Translate(refusal));
      if (!root) return self->SetStatus(3, Translate("没有找到！") + QStringLiteral(" ") + address);
      self->d->audioRoot_ = root;
      self->d->audioAddress_ = address;
      self->ShowAudioNode(root.get());
    });
  });
}

void NavigateForm::OpenAudioBookList(const QString& address) {
  d->pc_->setCurrentIndex(0);
  if (d->audioRoot_ && address == d->audioAddress_) return ShowAudioNode(d->audioRoot_.get());
  if (d->webBusy_ || !IsWebAddress(address)) return;
  auto lib = d->library_->Library();
  const QString label = Translate("[搜索]");
  d->webBusy_ = true;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<NavigateForm> self(this);
  QThreadPool::globalInstance()->start([self, lib, address, label] {
    std::shared_ptr<AudioNode> root;
    if (auto body = lib->FetchListFile(address)) root = ParseAudioBookList(*body, label);
    QMetaObject::invokeMethod(qApp, [self, address, root] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->d->webBusy_ = false;
      if (!root) return self->SetStatus(3, Translate("没有找到！") + QStringLiteral(" ") + address);
      self->d->audioRoot_ = root;
      self->d->audioAddress_ = address;
      self->ShowAudioNode(root.get());
    });
  });
}

void NavigateForm::ShowAudioBookList(std::unique_ptr<AudioNode> root, const QString& address) {
  if (!root) return;
  d->audioRoot_ = std::move(root);
  d->audioAddress_ = address;
  d->pc_->setCurrentIndex(0);
  ShowAudioNode(d->audioRoot_.get());
}

void NavigateForm::ShowAudioNode(const AudioNode* node) {
  if (!node) return;
  if (!d->listView_->property("pelkoAudioKeys").toBool()) {
    d->listView_->installEventFilter(this);
    d->listView_->setProperty("pelkoAudioKeys", true);
  }
  d->listTag_ = kAudioListTag;
  d->audioShown_ = node;
  QSignalBlocker block(d->listView_);
  d->listView_->clear();
  d->listView_->setColumnCount(1);
  d->listView_->setHeaderLabels({QStringLiteral("AudioBooks")});
  d->listView_->setColumnWidth(0, 400);
  d->listCaption_->setText(node->name.isEmpty() ? Translate("有声书库") : node->name);
  auto addRow = [this](const QString& caption, const AudioNode* target, QStyle::StandardPixmap icon) {
    auto* item = new QTreeWidgetItem(d->listView_);
    item->setText(0, caption);
    item->setIcon(0, d->icons_->Standard(icon));
    item->setData(0, kItemDataRole, 0);
    item->setData(0, kAudioNodeRole, QVariant::fromValue<quintptr>(quintptr(target)));
  };
  if (node->parent) addRow(QStringLiteral(".."), node->parent, QStyle::SP_FileDialogToParent);
  for (const auto& c : node->children) {
    const QStyle::StandardPixmap icon = c->kind == AudioNode::Kind::Search    ? QStyle::SP_FileDialogContentsView
                                        : c->kind == AudioNode::Kind::Chapter ? QStyle::SP_MediaPlay
                                                                              : QStyle::SP_MediaVolume;
    addRow(c->Caption(), c.get(), icon);
  }
  SetStatus(3, QString::number(d->listView_->topLevelItemCount()));
  d->pc_->setCurrentIndex(0);
}

void NavigateForm::ShowAudioSearch(const QString& keyword) {
  if (!d->audioRoot_) return;
  const std::vector<const AudioNode*> found = SearchAudioBooks(*d->audioRoot_, keyword);
  if (found.empty()) return SetStatus(3, Translate("没有找到！"));
  QSignalBlocker block(d->listView_);
  d->listTag_ = kAudioListTag;
  d->audioShown_ = nullptr;  // Backspace leads to the whole list
  d->listView_->clear();
  auto row = [this](const QString& caption, const AudioNode* target) {
    auto* item = new QTreeWidgetItem(d->listView_);
    item->setText(0, caption);
    item->setData(0, kItemDataRole, 0);
    item->setData(0, kAudioNodeRole, QVariant::fromValue<quintptr>(quintptr(target)));
  };
  row(QStringLiteral(".."), d->audioRoot_.get());
  for (const AudioNode* n : found) row(n->Caption(), n);
  SetStatus(3, QString::number(found.size()));
}

void NavigateForm::AudioRowActivated(QTreeWidgetItem* item) {
  const auto* node = reinterpret_cast<const AudioNode*>(item->data(0, kAudioNodeRole).value<quintptr>());
  if (!node) return;
  switch (node->kind) {
    case AudioNode::Kind::Category:
    case AudioNode::Kind::Book: return ShowAudioNode(node);
    case AudioNode::Kind::Search: {
      const std::optional<QString> q = inputBox(Translate("搜索书籍"), Translate("关键词"));
      if (q && !q->trimmed().isEmpty()) ShowAudioSearch(q->trimmed());
      return;
    }
    case AudioNode::Kind::Chapter: return PlayAudioChapter(node);
  }
}

void NavigateForm::PlayAudioChapter(const AudioNode* chapter) {
  // The list itself came from library host 1.
  const QString address =
      AudioChapterAddress(*chapter, HostOf(d->audioAddress_), SystemCodePage(), d->library_->Library()->userName());
  if (address.isEmpty()) return SetStatus(3, Translate("文件不存在") + QStringLiteral(": ") + chapter->Caption());
  PlayAudio(address);
}

bool NavigateForm::AudioListKey(QObject* o, QEvent* e) {
  if (o != d->listView_ || e->type() != QEvent::KeyPress || d->listTag_ != kAudioListTag) return false;
  auto* k = static_cast<QKeyEvent*>(e);
  if (k->key() == Qt::Key_Backspace) {
    if (!d->audioShown_) ShowAudioNode(d->audioRoot_.get());
    else if (d->audioShown_->parent) ShowAudioNode(d->audioShown_->parent);
    return true;
  }
  if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && d->listView_->currentItem()) {
    AudioRowActivated(d->listView_->currentItem());
    return true;
  }
  return false;
}

void NavigateForm::AudioBookEnded() {
  if (d->state_.settings.Value(QStringLiteral("repeataudio")) == QLatin1String("1")) {
    if (!d->audioPath_.isEmpty()) PlayAudio(d->audioPath_);
    return;
  }
  if (d->pc_->currentIndex() != 0) return;
  QTreeWidgetItem* current = d->listView_->currentItem();
  const int row = current ? d->listView_->indexOfTopLevelItem(current) : -1;
  QTreeWidgetItem* next = row >= 0 ? d->listView_->topLevelItem(row + 1) : nullptr;
  if (!next) return;
  const auto* node = reinterpret_cast<const AudioNode*>(next->data(0, kAudioNodeRole).value<quintptr>());
  if (!node || node->kind == AudioNode::Kind::Search) return;
  if (node->kind != AudioNode::Kind::Chapter) {
    // A category or book is entered and its first chapter plays.
    ShowAudioNode(node);
    for (int i = 0; i < d->listView_->topLevelItemCount(); ++i) {
      QTreeWidgetItem* it = d->listView_->topLevelItem(i);
      const auto* n = reinterpret_cast<const AudioNode*>(it->data(0, kAudioNodeRole).value<quintptr>());
      if (n && n->kind == AudioNode::Kind::Chapter && n->parent == node) {
        d->listView_->setCurrentItem(it);
        return PlayAudioChapter(n);
      }
    }
    return;
  }
  d->listView_->setCurrentItem(next);
  PlayAudioChapter(node);
}


// ---- the browser page ------------------------------------------------------------------

void NavigateForm::ConvertPageToTraditional() {
  if (d->pc_->currentIndex() != 2 || !d->browser_->Started()) return;
  const QString address = d->browser_->CurrentAddress();
  QPointer<NavigateForm> self(this);
  d->browser_->PageHtml([self, address](const QString& html) {
    if (!self || html.isEmpty()) return;
    QString t = ToTraditional(html);
    for (const char* cs : {"text/html; charset=gb2312", "text/html; charset=gbk", "text/html; charset=big5"}) {
      const qsizetype at = t.indexOf(QLatin1String(cs), 0, Qt::CaseInsensitive);
      if (at >= 0) {
        t.replace(at, qsizetype(qstrlen(cs)), QStringLiteral("text/html; charset=utf8"));
        break;
      }
    }
    // The page keeps its address for its relative links (the engine takes
    // the base from the load, no markup is built from the address).
    self->d->browser_->ShowDocument(t, address);
  });
}

// ---- drops -------------------------------------------------------------------------------

void NavigateForm::DropFiles(const QStringList& paths) {
  // One book dropped on a domain's file listing goes up to that domain.
  if (paths.size() == 1 && d->pc_->currentWidget() == d->library_ && d->library_->ShowsDomainListing() &&
      QFileInfo(paths.first()).isFile())
    return d->library_->UploadToDomain(paths.first());
  const DropPlan plan = PlanDrop(paths);
  switch (plan.action) {
    case DropAction::Nothing: return;
    case DropAction::OpenFirst: return OpenAnyFile(plan.files.first());
    case DropAction::PictureBook: {
      const QString title = QFileInfo(plan.files.first()).dir().dirName();
      const QString name = SafeBaseName(title).isEmpty() ? Translate("相册") : SafeBaseName(title);
      QDir().mkpath(BookDir());
      emit PictureBookRequested(plan.files, name, UniquePathIn(BookDir(), name + QStringLiteral(".plk")));
      return;
    }
    case DropAction::Playlist: {
      const QString list = d->state_.programFolder + QStringLiteral("playlist.m3u");
      QSaveFile f(list);
      const QByteArray bytes = M3uPlaylist(plan.files);
      if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return SetStatus(3, Translate("保存失败") + QStringLiteral(": ") + list);
      return PlayMedia(list);
    }
  }
}

// ---- web lists ---------------------------------------------------------------------------

void NavigateForm::ShowWebList(NavNode* node, bool again) {
  if (!node || !node->data || !IsWebAddress(node->data->Url)) return;
  if (again) {
    d->webLists_.remove(node);
    node->data->Cached = false;
  }
  if (const auto kept = d->webLists_.value(node)) {
    d->webListNode_ = node;
    return FillWebList(*kept);
  }
  if (d->webBusy_) return;
  d->webBusy_ = true;
  const QString address = node->data->Url;
  QApplication::setOverrideCursor(Qt::BusyCursor);
  QPointer<NavigateForm> self(this);
  QThreadPool::globalInstance()->start([self, node, address] {
    std::shared_ptr<ListPage> page;
    if (const std::optional<FetchedPage> fetched = FetchDecodedPage(address, QString(), false))
      page = std::make_shared<ListPage>(
          ReadWebList(address, fetched->text, [](const QString& key) { return Translate(key); }));
    QMetaObject::invokeMethod(qApp, [self, node, address, page] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      self->d->webBusy_ = false;
      // A failed fetch leaves the list as it was and keeps nothing.
      if (!page) return self->SetStatus(3, Translate("无法连接服务器") + QStringLiteral(": ") + address);
      // The node may have gone meanwhile (a search replaced it).
      bool alive = false;
      ForEachNode(self->d->tree_.Root(), [&](NavNode& n) { alive = alive || &n == node; });
      if (!alive) return;
      if (!address.contains(QLatin1String("rss"), Qt::CaseInsensitive)) {
        self->d->webLists_.insert(node, page);
        node->data->Cached = true;
      }
      if (self->NodeOf(self->d->treeView_->currentItem()) != node) return;  // the user moved on
      self->d->webListNode_ = node;
      self->FillWebList(*page);
    });
  });
}

void NavigateForm::FillWebList(const ListPage& page) {
  QSignalBlocker block(d->listView_);
  d->listTag_ = 0;
  d->listView_->clear();
  QStringList captions;
  for (const ListPageColumn& c : page.columns) captions << c.caption;
  d->listView_->setColumnCount(std::max<int>(1, int(captions.size())));
  d->listView_->setHeaderLabels(captions);
  for (int i = 0; i < page.columns.size(); ++i) d->listView_->setColumnWidth(i, page.columns[i].width);
  for (const ListPageItem& it : page.items) {
    auto* item = new QTreeWidgetItem(d->listView_);
    item->setText(0, it.caption);
    for (int i = 0; i < it.subItems.size(); ++i) item->setText(i + 1, it.subItems[i]);
    item->setData(0, kItemDataRole, 0);
    item->setData(0, Qt::UserRole, it.data);
    item->setIcon(0, d->icons_->Standard(QStyle::SP_FileIcon));
  }
  if (d->webListNode_) d->listCaption_->setText(Translate(d->webListNode_->text));
  SetStatus(3, QString::number(page.items.size()));
  d->pc_->setCurrentIndex(0);
}

void NavigateForm::WebListItemActivated(QTreeWidgetItem* item) {
  const QString link = SafeRemoteLink(item->data(0, Qt::UserRole).toString());
  if (link.isEmpty()) return;
  const int image = d->webListNode_ ? d->webListNode_->imageIndex : -1;
  // News and the food and video channels are pages to look at; 17 is a
  // video page, 18 a stream; everything else is a book to read.
  if (image >= 14 && image <= 16) return OpenInBrowserTab(link, LinkOrigin::Remote);
  if (image == 17) return PlayMedia(link);
  if (image == 18) return PlayAudio(link);
  // Book files download into the book folder, media plays; any other page
  // is a web book for the reader.
  const BrowserDecision decision = ClassifyNavigation(link);
  if (decision.action != BrowserAction::Proceed) return BrowserIntercepted(decision);
  emit OpenBookRequested(link);
}

// ---- the list popup and the status panels -----------------------------------------

void NavigateForm::OpenSelectedInBrowser() {
  QTreeWidgetItem* item = d->listView_->currentItem();
  if (!item) return;
  // Web list rows keep their address in the first sub-item.
  QString address = SafeRemoteLink(item->data(0, Qt::UserRole).toString());
  if (address.isEmpty() && d->listView_->columnCount() > 1) address = SafeRemoteLink(item->text(1));
  if (!address.isEmpty()) OpenInBrowserTab(address, LinkOrigin::Remote);
}

void NavigateForm::SearchSelectedBook() {
  QTreeWidgetItem* item = d->listView_->currentItem();
  if (!item) return;
  QString book = item->data(0, kItemDataRole).toInt() == kLocalBook ? QFileInfo(item->text(0)).completeBaseName()
                                                                     : item->text(d->listView_->columnCount() > 1 ? 1 : 0);
  book = book.trimmed();
  if (book.isEmpty()) return;
  if (book.contains(QLatin1Char(' '))) book = QLatin1Char('"') + book + QLatin1Char('"');
  d->library_->SearchBox->setEditText(book);
  d->pc_->setCurrentWidget(d->library_);
  d->library_->SearchBtnClick();
}

void NavigateForm::RemoveFromRecent(QTreeWidgetItem* item) {
  if (!item || item->data(0, kItemDataRole).toInt() != kLocalBook) return;
  const QString file = RecentList::FileIn(d->state_.programFolder);
  RecentList recent;
  recent.Load(file);
  if (!recent.Remove(item->data(1, kItemDataRole).toString())) return;
  // An empty list is no file at all (saving writes nothing then).
  const bool saved = recent.Entries().empty() ? QFile::remove(file) || !QFile::exists(file) : recent.Save(file);
  if (saved) delete item;
}

void NavigateForm::StatusPanelDoubleClicked(int panel, QPoint at, Qt::KeyboardModifiers mods) {
  mods |= QApplication::keyboardModifiers();
  const QString home = QStringLiteral("http://") + ProjectServerHost(d->state_);
  if (panel == 0 && at.x() >= 0 && at.x() < 18 && !at.isNull()) {
    // The reader owns the proxy switch (Alt+P there); its state shows here.
    emit ReaderCommandRequested(QStringLiteral("LocalProxy"));
    return UpdateThemePanel();
  }
  if (panel == 0) return OpenInBrowserTab(home + QLatin1Char('/'), LinkOrigin::Program);
  if (panel == 1) return ShowOnlineReaders();
  if (panel == 2) {
    if (d->audio_) {
      // Shift seeks, Ctrl stops, otherwise pause and resume.
      if (mods & Qt::ShiftModifier) {
        const int width = std::max(1, d->status_->Panel(2)->width());
        return d->audio_->Seek(std::clamp(double(at.x()) / width, 0.0, 1.0));
      }
      if (mods & Qt::ControlModifier) {
        d->audio_->Stop();
        d->musicActive_ = false;  // stopped by hand: no "stopped." from the tick
        return SetStatus(3, QStringLiteral("Stopped."));
      }
      d->audio_->TogglePause();
      return SetStatus(3, d->audio_->Paused() ? QStringLiteral("paused.") : QStringLiteral("playing..."));
    }
    return OpenInBrowserTab(home + QStringLiteral("/member.html"), LinkOrigin::Program);
  }
}

}  // namespace pelko
