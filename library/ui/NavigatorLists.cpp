/*
 * Fills and drives the navigator's list pane: local book lists and their sorting, renaming and
 * context menu; chat reader lists; the recent-books file; the web book search; and the
 * page-picture grab. listTag_ records what the list holds and steers sorting, activation and the
 * menu: kLocalListTag for local books, 1 for the audio list, 0 for web and chat lists. A row's
 * kind sits in column 0's kItemDataRole, and a local book's full path sits in column 1's.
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

// ---- lists ------------------------------------------------------------------------

void NavigateForm::SetLocalHeader(const QString& title) {
  // kLocalListTag is what lets SortListBy work and keeps the browse entry disabled in the menu.
  // The sort state is reset together with the list.
  d->listTag_ = kLocalListTag;
  d->sort_.Reset();
  d->listView_->clear();
  d->listView_->setColumnCount(4);
  d->listView_->setHeaderLabels({title, Translate("上次阅读时间"), Translate("大小"), Translate("类型")});
  d->listView_->setColumnWidth(0, 200);
  d->listView_->setColumnWidth(1, 200);
  d->listView_->setColumnWidth(2, 80);
  d->listCaption_->setText(title);
}

void NavigateForm::AddBookItem(const BookEntry& book, const QDateTime* time) {
  QSignalBlocker block(d->listView_);
  d->listView_->addTopLevelItem(MakeBookItem(book, time));
}

void NavigateForm::AddBookItems(const std::vector<BookEntry>& books) {
  QList<QTreeWidgetItem*> items;
  items.reserve(qsizetype(books.size()));
  // All items are built first and then added in one call with signals blocked.
  for (const BookEntry& b : books) items << MakeBookItem(b, nullptr);
  QSignalBlocker block(d->listView_);
  d->listView_->addTopLevelItems(items);
}

QTreeWidgetItem* NavigateForm::MakeBookItem(const BookEntry& book, const QDateTime* time) {
  ListRow row = RowForBook(book);
  // A given time replaces the first sub-item, written zero-padded and with seconds.
  if (time) row.subItems[0] = time->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
  auto* item = new QTreeWidgetItem;
  item->setText(0, row.caption);
  // The visible columns take sub-items 0, 2 and 3. Sub-item 1, the full path, is kept out of sight
  // in column 1's data role, where activation, renaming and the daily check read it.
  item->setText(1, row.subItems[0]);
  item->setText(2, row.subItems[2]);
  item->setText(3, row.subItems[3]);
  item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  item->setData(0, kItemDataRole, kLocalBook);
  item->setData(1, kItemDataRole, row.subItems[1]);  // the full path
  item->setIcon(0, d->icons_->Small(5));
  // Editable so the caption can be renamed in place; ListItemEdited turns such an edit into a file
  // rename.
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  return item;
}

void NavigateForm::ListFolderBooks(const QString& folder) {
  SetLocalHeader(Translate("该目录所有书籍"));
  AddBookItems(pelko::ListFolderBooks(folder));
  SetStatus(3, QString::number(d->listView_->topLevelItemCount()));
  d->pc_->setCurrentIndex(0);
}

void NavigateForm::ListCategoryBooks(const QString& setFile) {
  SetLocalHeader(Translate("该类所有书籍"));
  std::vector<BookEntry> books;
  for (const QString& p : ReadCategory(setFile)) {
    BookEntry b;
    if (BookEntryFor(p, b)) books.push_back(b);
  }
  AddBookItems(books);
  d->pc_->setCurrentIndex(0);
}

void NavigateForm::ShowRecentBooks() {
  // The header shows RecentList::kMaxEntries, not the number of books listed. Entries that
  // BookEntryFor rejects are skipped.
  SetLocalHeader(Translate("最近阅读的 %d 本书").replace(QLatin1String("%d"), QString::number(RecentList::kMaxEntries)));
  RecentList recent;
  recent.Load(RecentList::FileIn(d->state_.programFolder));
  for (const RecentEntry& e : recent.Entries()) {
    BookEntry b;
    if (!BookEntryFor(e.path, b)) continue;
    // e.time is a day count; DateTimeFromDays turns it into the time shown in the first sub-item.
    const QDateTime t = DateTimeFromDays(e.time);
    AddBookItem(b, &t);
  }
  d->pc_->setCurrentIndex(0);
}

void NavigateForm::CheckDailyBooks() {
  // After the category is listed, the list is widened to six columns, keeping the first four
  // headers and adding two more.
  ListCategoryBooks(QDir(d->state_.programFolder).filePath(QStringLiteral("readeveryday.set")));
  d->listView_->setColumnCount(6);
  QStringList headers;
  for (int i = 0; i < 4; ++i) headers << d->listView_->headerItem()->text(i);
  headers << Translate("位置") << Translate("状态");
  d->listView_->setHeaderLabels(headers);
  // Each web book is checked without opening it: the number of new chapters,
  // or no news; other books have no status.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (int i = 0; i < d->listView_->topLevelItemCount(); ++i) {
    QTreeWidgetItem* it = d->listView_->topLevelItem(i);
    const QString path = it->data(1, kItemDataRole).toString();
    it->setText(4, path);
    // A count above 0 shows the number of new chapters and 0 shows no news. A negative value
    // leaves the status cell empty.
    const int fresh = CheckStoredBook(path);
    if (fresh > 0) it->setText(5, Translate("更新%d章").replace(QLatin1String("%d"), QString::number(fresh)));
    else if (fresh == 0) it->setText(5, Translate("没有更新"));
    // The loop runs on the window thread. processEvents lets the list repaint between books but
    // excludes user input, so clicks cannot change the list mid-loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  QApplication::restoreOverrideCursor();
}

void NavigateForm::SortListBy(int column) {
  // Only local lists sort.
  if (d->listTag_ != kLocalListTag) return;
  d->sort_.Click(column);
  struct Entry {
    ListRow row;
    QTreeWidgetItem* item;
  };
  std::vector<ListRow> rows;
  std::vector<QTreeWidgetItem*> items;
  while (d->listView_->topLevelItemCount() > 0) items.push_back(d->listView_->takeTopLevelItem(0));
  std::vector<Entry> entries;
  for (QTreeWidgetItem* it : items) {
    ListRow r;
    r.caption = it->text(0);
    for (int c = 1; c < d->listView_->columnCount(); ++c) r.subItems << it->text(c);
    entries.push_back({r, it});
  }
  // stable_sort keeps equal rows in their previous order. Ascending() picks which sign of
  // CompareRows puts a row first.
  std::stable_sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
    const int c = CompareRows(a.row, b.row, d->sort_.Column());
    return d->sort_.Ascending() ? c < 0 : c > 0;
  });
  for (const Entry& e : entries) d->listView_->addTopLevelItem(e.item);
}

void NavigateForm::ListItemActivated(QTreeWidgetItem* item) {
  if (!item) return;
  // The order of these tests matters: the audio list first, then command rows, then web-list links
  // in Qt::UserRole, and only then the row kinds.
  if (d->listTag_ == 1) return AudioRowActivated(item);
  if (CommandRowActivated(item)) return;
  if (d->listTag_ == 0 && !item->data(0, Qt::UserRole).toString().isEmpty()) return WebListItemActivated(item);
  const int data = item->data(0, kItemDataRole).toInt();
  if (data == kLocalBook) OpenAnyFile(item->data(1, kItemDataRole).toString());
  else if (data == ChatWindows::kReaderRow || data == ChatWindows::kGroupRow) d->chat_->OpenRow(item->text(0), data);
  else if (data == kWebBookRow) StartWebDownload(item->data(1, kItemDataRole).toString(), 0);
  else if (data == kDownloadRow) StartWebDownload(item->text(1), 0);  // the caption is the title
}

void NavigateForm::ListItemEdited(QTreeWidgetItem* item, int column) {
  // Only column 0 of a local row reacts, and a caption equal to the current file name does
  // nothing.
  if (column != 0 || item->data(0, kItemDataRole).toInt() != kLocalBook) return;
  const QString oldPath = item->data(1, kItemDataRole).toString();
  const QFileInfo fi(oldPath);
  if (item->text(0) == fi.fileName()) return;
  // The new caption is only a name: it cannot leave the folder, and an
  // existing file is never replaced (rename refuses that).
  QString name = SafeBaseName(item->text(0));
  const QString ext = fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix();
  // A typed extension is dropped and the file's own one is put back. For example, "novel.TXT" on a
  // .txt file becomes "novel" and then the target "novel.txt".
  if (!name.isEmpty() && !ext.isEmpty() && name.endsWith(ext, Qt::CaseInsensitive)) name.chop(ext.size());
  const QString target = name.isEmpty() ? QString() : SafePathIn(fi.path(), name + ext);
  QSignalBlocker block(d->listView_);
  // On any refusal (empty name, existing target or failed rename) the old file name comes back.
  // Signals are blocked so that resetting the text does not re-enter this handler.
  if (!target.isEmpty() && !QFileInfo::exists(target) && QFile::rename(oldPath, target)) {
    item->setText(0, QFileInfo(target).fileName());
    item->setData(1, kItemDataRole, target);
  } else {
    item->setText(0, fi.fileName());
  }
}

void NavigateForm::ListContextMenu(const QPoint& at) {
  QTreeWidgetItem* item = d->listView_->itemAt(at);
  if (item && item->data(0, kItemDataRole).toInt() == ChatWindows::kReaderRow) {
    QMenu menu(this);
    QAction* borrow = menu.addAction(Translate("借书"));
    // Lending between readers is not finished: it answers nothing.
    if (menu.exec(d->listView_->viewport()->mapToGlobal(at)) == borrow)
      QMessageBox::information(this, Translate("信息"), Translate("not implemented yet."));
    return;
  }
  QMenu menu(this);
  const bool local = item && item->data(0, kItemDataRole).toInt() == kLocalBook;
  NavNode* node = NodeOf(d->treeView_->currentItem());
  QAction* browse = menu.addAction(Translate("在浏览器中打开"));
  // Browse is enabled only for a row that is neither a local book nor in the audio list or a local
  // list.
  browse->setEnabled(item && !local && d->listTag_ != 1 && d->listTag_ != kLocalListTag);
  QAction* del = menu.addAction(Translate("删除"));
  // Only the recent list can lose a book: from the list, never from disk.
  const bool recent = local && node && node->data && node->data->Url == QLatin1String("lastread");
  // A novel-index site's shelf row (its third sub-item the book's number).
  const bool novelIndex = NovelIndexList();
  QStringList shelfFields;
  for (int c = 1; item && c < d->listView_->columnCount(); ++c) shelfFields << item->text(c);
  while (!shelfFields.isEmpty() && shelfFields.last().isEmpty()) shelfFields.removeLast();
  // Delete is enabled for a book in the recent list, or for a shelf row whose fields give a book
  // number. The same two tests choose which removal runs after the menu closes.
  const bool shelf = novelIndex && item && ShelfBookNumber(shelfFields).has_value();
  del->setEnabled(recent || shelf);
  QAction* search = menu.addAction(Translate("搜索书籍"));
  // Search also works without a row on a novel-index list, because that search asks for a keyword
  // and searches the site.
  search->setEnabled((item != nullptr || novelIndex) && d->listTag_ != 1);
  QAction* rename = local ? menu.addAction(Translate("重命名")) : nullptr;
  QAction* chosen = menu.exec(d->listView_->viewport()->mapToGlobal(at));
  if (!chosen) return;
  // The chosen action is compared against each one in turn. rename is null for non-local rows, so
  // it can never match the chosen action.
  if (chosen == rename) d->listView_->editItem(item, 0);
  else if (chosen == browse) OpenSelectedInBrowser();
  else if (chosen == search && novelIndex) SearchNovelIndexSite();
  else if (chosen == search) SearchSelectedBook();
  else if (chosen == del && shelf) RemoveFromShelf(item);
  else if (chosen == del) RemoveFromRecent(item);
}

// ---- chat -------------------------------------------------------------------------

void NavigateForm::JoinDomainAt(NavNode* node) {
  QPointer<NavigateForm> self(this);
  d->library_->JoinDomain([self, node](const QByteArray& xml) {
    // node is a raw pointer, so the callback uses it only while the form still lists it in items_.
    if (!self || !self->d->items_.contains(node)) return;
    // The domain's items are built apart and pruned to web pages and feeds
    // before they join the tree.
    NavNode built;
    TreeBuildOptions o;
    o.bookDir = self->BookDir();
    BuildTreeFromXml(built, xml, o);
    PruneDomainNodes(built);
    // Children are appended after the existing ones, and AddNodeItems adds tree items from index
    // first on. For example, a node with 3 children that gains 2 gets items for children 3 and 4
    // only.
    const size_t first = node->children.size();
    for (auto& child : built.children) {
      // Each child gets its new parent before it moves out of the temporary root.
      child->parent = node;
      node->children.push_back(std::move(child));
    }
    self->AddNodeItems(*node, first);
    if (QTreeWidgetItem* item = self->ItemOf(node)) item->setExpanded(true);
  });
}

void NavigateForm::ShowOnlineReaders() {
  d->pc_->setCurrentIndex(0);
  // A non-empty result is an error key: status slot 1 gets the offline text, slot 3 the translated
  // error, and no readers are requested.
  if (const QString e = d->chat_->EnsureStarted(); !e.isEmpty()) {
    SetStatus(1, Translate("离线"));
    SetStatus(3, Translate(e));
    return;
  }
  d->chat_->RequestReaders();
}

void NavigateForm::ShowChatList() {
  // kItemDataRole is passed so the rows carry the reader and group kinds that ListItemActivated
  // and the context menu read.
  d->listTag_ = 0;
  d->listCaption_->setText(Translate("在线书友"));
  d->chat_->FillReaderList(d->listView_, kItemDataRole);
}

// ---- the recent list -----------------------------------------------------------

void NavigateForm::RecordRecentBook(const QString& path, int page) {
  // Paths are stored absolute, so RecentPage finds a book however relative the path it is asked
  // with. Each call loads, updates and saves the whole file.
  if (path.isEmpty()) return;
  const QString abs = QFileInfo(path).absoluteFilePath();
  const QString file = RecentList::FileIn(d->state_.programFolder);
  RecentList recent;
  recent.Load(file);
  recent.Record(abs, page, DaysFromDateTime(QDateTime::currentDateTime()));
  recent.Save(file);
}

int NavigateForm::RecentPage(const QString& path) const {
  RecentList recent;
  recent.Load(RecentList::FileIn(d->state_.programFolder));
  const int page = recent.PageOf(QFileInfo(path).absoluteFilePath());
  // Any page that is not above 0 gives -1.
  return page > 0 ? page : -1;
}

// ---- web search and page pictures -------------------------------------------------

void NavigateForm::WebSearchClick() {
  const std::optional<QString> key = inputBox(Translate("搜索书籍"), Translate("输入书名中的一个字"));
  if (!key || key->trimmed().isEmpty()) return;
  d->pc_->setCurrentIndex(0);
  d->listTag_ = 0;
  d->sort_.Reset();
  d->listView_->clear();
  // WebSearch with an empty key is used only for its column layout, so the headers appear before
  // any site answers.
  const ListPage empty = WebSearch(QString(), DefaultSiteRules(), {}, [](const QString& s) { return Translate(s); });
  d->listView_->setColumnCount(int(empty.columns.size()));
  QStringList captions;
  for (const ListPageColumn& c : empty.columns) captions.append(c.caption);
  d->listView_->setHeaderLabels(captions);
  for (int i = 0; i < empty.columns.size(); ++i) d->listView_->setColumnWidth(i, empty.columns[i].width);
  d->listCaption_->setText(Translate("搜索书籍"));
  QApplication::setOverrideCursor(Qt::BusyCursor);
  // The sites answer off the window thread; the rows arrive together.
  QPointer<NavigateForm> self(this);
  // A detached thread gets its own copy of the trimmed key. The reply restores the cursor first
  // and adds rows only if the form still exists.
  std::thread([self, key = key->trimmed()] {
    const ListPage page = WebSearch(key, DefaultSiteRules());
    QMetaObject::invokeMethod(qApp, [self, page] {
      QApplication::restoreOverrideCursor();
      if (!self) return;
      for (const ListPageItem& row : page.items) {
        auto* item = new QTreeWidgetItem(self->d->listView_);
        item->setText(0, row.caption);
        // Sub-items beyond the list's columns are dropped.
        for (int i = 0; i < row.subItems.size() && i + 1 < self->d->listView_->columnCount(); ++i)
          item->setText(i + 1, row.subItems[i]);
        item->setData(0, kItemDataRole, kWebBookRow);
        item->setData(1, kItemDataRole, row.data);
      }
      self->SetStatus(3, Translate("搜索完毕, 找到书籍 %d 本").replace(QLatin1String("%d"), QString::number(page.items.size())));
    }, Qt::QueuedConnection);
  }).detach();
}

void NavigateForm::GrabPagePictures() {
  // Only the page the browser shows has pictures to take.
  if (d->pc_->currentIndex() != 2 || !d->browser_->Started()) return;
  const QString address = d->browser_->CurrentAddress();
  if (!IsWebAddress(address)) return;
  QString title = CleanTitle(d->browser_->CurrentTitle());
  // When the title is empty or only the address, a name is made from the host instead.
  if (title.isEmpty() || title == address) {
    // The site's name: the host without its first and last labels.
    QStringList labels = UrlHost(address).split(QLatin1Char('.'));
    // Hosts with more than two labels lose their first and last; for example, a.b.c.d gives b.c,
    // while a two-label host is kept whole.
    if (labels.size() > 2) labels = labels.mid(1, labels.size() - 2);
    title = Translate("网页抓图[%s]").replace(QLatin1String("%s"), labels.join(QLatin1Char('.')));
  }
  // The page's own pictures only: no link of the page is followed.
  emit GrabPicturesRequested(address + QStringLiteral(";(?!)"), CleanFileName(title));
}

}  // namespace pelko
