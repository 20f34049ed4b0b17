/*
 * Fills the online library page's one result list with four kinds of rows (a combined book search,
 * the newest uploads, the hot books and the forum links) and acts on a row when it is activated:
 * it searches again, opens a web address, downloads and opens a book, or streams audio or video.
 * SetColumns starts every list and records listTag_, and later steps read that tag to decide what
 * a row means. The search fans out to detached threads for the local folder, each novel site and
 * each library. These threads post rows back to the window thread through queued calls stamped
 * with the search's running_ token, and SearchWorkerDone ends the search when pending_ reaches
 * zero. The other lists and downloads use RunInBackground: a first part does the work off the
 * window thread, and a second part fills widgets, with the two sharing results through shared_ptr
 * values.
 */
#include "library/ui/LibraryPage.h"
#include "library/ui/NavigatorCommandTable.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QRandomGenerator>
#include <QShortcut>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSysInfo>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <thread>

#include "base/CodePage.h"
#include "base/ScriptConversion.h"
#include "base/Translate.h"
#include "core/Ebook.h"
#include "core/FileTypes.h"
#include "library/DomainListing.h"
#include "library/LibrarySearch.h"
#include "library/LocalLibrary.h"
#include "library/OnlineLibrary.h"
#include "library/SafeNames.h"
#include "library/Upgrade.h"
#include "resources/Resources.h"
#include "view/AppState.h"
#include "web/SiteRules.h"

#include "library/ui/LibraryRows.h"

namespace pelko {

using namespace library_rows;

void LibraryPage::SetColumns(const QList<QPair<QString, int>>& columns, int tag) {
  // Another list replaces a running search: its late rows are dropped and
  // its site workers stop.
  if (tag != kSearchTag && searching_) {
    // Site workers poll this flag through the callback given to SearchNovelSite, so they end
    // early; library workers get no flag and run to their end.
    if (stop_) stop_->store(true);
    // Every queued row, count or end call compares running_ with its own token, so once this is
    // reset the old search's calls all do nothing.
    running_.reset();
    searching_ = false;
    SearchBtn->setText(Translate("搜索书籍"));
  }
  // RowActivated, DownloadRow and PlayNextAudio read this tag to decide what a row is.
  listTag_ = tag;
  domainListing_ = false;
  FoundBooks->clear();
  // Rows go in as they arrive; only SearchWorkerDone turns sorting back on, after the last search
  // worker ends.
  FoundBooks->setSortingEnabled(false);
  FoundBooks->setColumnCount(int(columns.size()));
  QStringList labels;
  for (const auto& c : columns) labels << Translate(c.first);
  FoundBooks->setHeaderLabels(labels);
  // Each pair is a translation key for the header and a width in pixels.
  for (int i = 0; i < columns.size(); ++i) FoundBooks->setColumnWidth(i, columns[i].second);
}

void LibraryPage::SearchBtnClick() {
  // While a search runs the button stops the web-site workers.
  if (searching()) return stop_->store(true);
  if (busy_) return;
  const QString query = LibraryQuery(SearchBox->currentText());
  if (query.isEmpty()) return;
  // The query goes to the top of the history once; a query already in the list is not added again.
  if (SearchBox->findText(query) < 0) SearchBox->insertItem(0, query);
  emit StatusChanged(3, Translate("正在搜索") + QStringLiteral("..."));
  SearchBtn->setText(Translate("停止搜索"));
  // These are the seven columns that AddResultRow fills: source, title, latest chapter, author,
  // word count, updated and status.
  SetColumns({{"来源", 120}, {"书名", 250}, {"最新章节", 250}, {"作者", 100}, {"字数", 80}, {"更新", 100}, {"状态", 100}},
             kSearchTag);
  found_ = 0;
  searching_ = true;
  auto lib = Library();
  std::vector<NovelSearchSite> sites;
  // With search_pelko_only set to "1" the site list stays empty, so only the local folder and the
  // libraries are searched.
  if (state_.settings.Value(QStringLiteral("search_pelko_only")) != QLatin1String("1"))
    sites = NovelSearchSites(DefaultSiteRules());
  QString folder = state_.settings.Value(QStringLiteral("bookdir"));
  if (folder.isEmpty()) folder = state_.programFolder + QStringLiteral("books");
  // Workers still to finish, counted on this thread: the local one, one per
  // site and the one that loads the library list, which adds one per
  // library before it starts them.  Every worker posts its rows before its
  // end, so the last end comes after every row.
  pending_ = int(sites.size()) + 2;
  // Only the pointer's identity matters: a posted call counts only while running_ still holds this
  // same object.
  auto running = std::make_shared<std::atomic<int>>(0);  // this search's token
  auto stop = std::make_shared<std::atomic<bool>>(false);
  running_ = running;
  stop_ = stop;
  // A call that arrives after the page is destroyed finds a null QPointer and does nothing.
  QPointer<LibraryPage> self(this);
  // Rows reach the window thread in order; a later search drops the rows
  // of an earlier one.
  auto post = [self, running](int source, QStringList fields, QString address) {
    // The call queued on qApp runs on the window thread, so AddResultRow touches the widgets
    // there; the fields are moved in, not shared.
    QMetaObject::invokeMethod(qApp, [self, running, source, fields = std::move(fields), address = std::move(address)] {
      if (self && self->running_ == running) self->AddResultRow(source, fields, address);
    }, Qt::QueuedConnection);
  };
  auto more = [self, running](int workers) {
    QMetaObject::invokeMethod(qApp, [self, running, workers] {
      if (self && self->running_ == running) self->pending_ += workers;
    }, Qt::QueuedConnection);
  };
  auto done = [self, running] {
    QMetaObject::invokeMethod(qApp, [self, running] {
      if (self && self->running_ == running) self->SearchWorkerDone();
    }, Qt::QueuedConnection);
  };
  std::thread([folder, query, post, done] {
    // Source 0 marks the local folder; AddResultRow turns it into library -1 with category -1.
    for (SearchRecord& r : SearchLocalBooks(folder, query)) post(0, std::move(r.fields), std::move(r.address));
    done();
  }).detach();
  for (const NovelSearchSite& site : sites)
    std::thread([site, query, post, done, stop] {
      for (SearchRecord& r : SearchNovelSite(site, query, [stop] { return stop->load(); }))
        post(-1, std::move(r.fields), std::move(r.address));
      done();
    }).detach();
  // This loader posts one library's rows as source i + 1, so library 0 is source 1; AddResultRow
  // subtracts the 1 again.
  std::thread([lib, query, post, done, more] {
    const int count = int(lib->LoadLibraryList().size());
    // This is posted before any library thread starts, so the pending_ addition reaches the window
    // thread ahead of their end calls.
    more(count);
    for (int i = 0; i < count; ++i)
      std::thread([lib, query, post, done, i] {
        for (FoundBook& b : lib->SearchLibrary(i, query)) post(i + 1, std::move(b.fields), QString());
        done();
      }).detach();
    done();
  }).detach();
  // NavigateForm answers ShowMe by making this page the current tab.
  emit ShowMe();
}

void LibraryPage::AddResultRow(int source, const QStringList& fields, const QString& address) {
  auto* item = new QTreeWidgetItem(FoundBooks);
  // Here library = source - 1. For example, source 3 is library 2, and source 0 becomes -1, the
  // local folder.
  FoundBook b{source - 1, fields};
  const bool web = source < 0;
  QStringList texts(7);
  if (web) {
    // A web row's first column shows the record's seventh field, and its library role is -2, which
    // DownloadRow treats as a novel-site book.
    texts[0] = fields.value(6);
    item->setData(0, kLibraryRole, -2);
    item->setData(0, kAddressRole, address);
  } else {
    texts[0] = Translate(source == 0 ? QStringLiteral("本地书库") : Library()->CategoryCaption(b));
    item->setData(0, kLibraryRole, source - 1);
    // A category of -1 keeps local books out of the server paths in DownloadRow and PlayNextAudio.
    item->setData(0, kCategoryRole, source == 0 ? -1 : b.category());
    item->setData(0, kStatusRole, b.status());
    item->setData(0, kAddressRole, address);
  }
  // Columns 1 to 6 take fields 0 to 5, except that a non-web row's last column shows the
  // membership name for its status instead of field 5.
  for (int i = 0; i < 6; ++i) texts[i + 1] = i == 5 && !web ? Translate(MembershipName(b.status())) : fields.value(i);
  SetRowTexts(item, texts);
  // Only statuses that StatusColour gives a valid colour tint the whole row; the other rows keep
  // the default text colour.
  if (!web)
    if (const QColor c = StatusColour(b.status()); c.isValid())
      for (int i = 0; i < 7; ++i) item->setForeground(i, c);
  ++found_;
  emit StatusChanged(3, FormatCount("正在搜索, 已找到书籍 %d 本", found_));
}

void LibraryPage::SearchWorkerDone() {
  // Runs once per worker end; only the end that takes pending_ to zero closes the search, whether
  // it finished or was stopped.
  if (--pending_ > 0) return;
  searching_ = false;
  FoundBooks->setSortingEnabled(true);
  SearchBtn->setText(Translate("搜索书籍"));
  emit StatusChanged(3, FormatCount("搜索完毕, 找到书籍 %d 本", found_));
}

void LibraryPage::ShowNewest() {
  if (busy_) return;
  SetColumns({{"来源", 80}, {"书名", 250}, {"上传者", 80}, {"作者", 80}, {"大小", 80}, {"更新时间", 120}, {"状态", 80}},
             kNewestTag);
  auto lib = Library();
  // A null optional after the work means the fetch failed, and the list keeps only its headers.
  auto rows = std::make_shared<std::optional<std::vector<NewestBook>>>();
  RunInBackground([lib, rows] { *rows = lib->NewestBooks(); },
                  [this, rows] {
                    if (!*rows) return;
                    for (const NewestBook& n : **rows) {
                      auto* item = new QTreeWidgetItem(FoundBooks);
                      // The author column stays empty. Every row is marked library 0, category 0
                      // and status 1, so DownloadRow fetches it from library 0 under its server
                      // name.
                      SetRowTexts(item, {Translate("共享书库"), n.title, n.uploader, QString(), n.size, n.time, QString()});
                      item->setData(0, kLibraryRole, 0);
                      item->setData(0, kCategoryRole, 0);
                      item->setData(0, kStatusRole, 1);
                    }
                  });
  emit ShowMe();
}

void LibraryPage::ShowHot(int days) {
  if (busy_) return;
  SetColumns({{"排名", 100}, {"书名", 250}, {"读者数", 100}}, kHotTag);
  auto lib = Library();
  // Each pair is the reader count, then the title, as the structured binding below reads it.
  auto rows = std::make_shared<std::optional<std::vector<std::pair<QString, QString>>>>();
  RunInBackground([lib, rows, days] { *rows = lib->HotBooks(days); },
                  [this, rows] {
                    if (!*rows) return;
                    int rank = 0;
                    // Ranks count from 1 in the order the server returned.
                    for (const auto& [count, title] : **rows)
                      SetRowTexts(new QTreeWidgetItem(FoundBooks), {QString::number(++rank), title, count});
                  });
  emit ShowMe();
}

void LibraryPage::ShowForum() {
  if (busy_) return;
  // The second column has no header; it holds the address that RowActivated opens.
  SetColumns({{"论坛", 200}, {QString(), 300}}, kForumTag);
  auto lib = Library();
  auto rows = std::make_shared<std::optional<std::vector<std::pair<QString, QString>>>>();
  RunInBackground([lib, rows] { *rows = lib->ForumList(); },
                  [this, rows] {
                    if (!*rows) return;
                    // The address stays as it is: it is what a click opens.
                    for (const auto& [title, address] : **rows)
                      new QTreeWidgetItem(FoundBooks, {RemoveBidiControls(title), address});
                  });
  emit ShowMe();
}

void LibraryPage::RowActivated(QTreeWidgetItem* item) {
  if (!item || busy_) return;
  if (listTag_ == kHotTag) {
    // A hot book is not downloaded directly: its title fills the search box and starts a full
    // search.
    SearchBox->setEditText(item->text(1));
    return SearchBtnClick();
  }
  if (listTag_ == kForumTag) {
    // Column 1 of a forum row holds the address.
    const QUrl url(item->text(1));
    // Only web addresses leave for the browser.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) QDesktopServices::openUrl(url);
    return;
  }
  // Search and newest rows reach DownloadRow; the hot and forum rows returned above.
  DownloadRow(item);
}

void LibraryPage::DownloadRow(QTreeWidgetItem* item) {
  const int library = item->data(0, kLibraryRole).toInt();
  if (listTag_ == kSearchTag && library == -2) {
    // A novel site's book: its index page in the web-novel view.
    const QString address = item->data(0, kAddressRole).toString();
    if (!address.isEmpty()) emit WebBookRequested(address);
    return;
  }
  // A local search hit is a file already on disk, so it opens directly with no download.
  if (listTag_ == kSearchTag && library == -1) return emit OpenBookRequested(item->data(0, kAddressRole).toString());
  const int category = item->data(0, kCategoryRole).toInt();
  const int status = item->data(0, kStatusRole).toInt();
  const QString name = ServerName(item);
  auto lib = Library();
  // Only server books with a status that needs a level are checked; the member's level may be
  // asked from the server by EnsureMemberLevel.
  const int required = RequiredMemberLevel(status);
  if (category >= 0 && required > 0) {
    const QString member = state_.settings.Value(QStringLiteral("BBS_username"));
    if (!lib->EnsureMemberLevel(member) || lib->memberLevel() < required) {
      message(Translate("你的权限不足以下载本书！"));
      return;
    }
  }
  // Shift: downloaded, then opened by the desktop's own program for it.
  const bool withDesktop = QApplication::keyboardModifiers() & Qt::ShiftModifier;
  // Audio plays as a stream; the end of it moves on down the list.
  if (!withDesktop && category >= 0 && IsAudioExt(LowerExtension(name))) {
    // Making the row current gives PlayNextAudio its starting point when this track ends.
    FoundBooks->setCurrentItem(item);
    return emit PlayAudioRequested(lib->DownloadAddress(library, category, name));
  }
  if (!withDesktop && category >= 0 && IsVideoExt(LowerExtension(name)))
    return emit PlayVideoRequested(lib->DownloadAddress(library, category, name));
  QString folder = state_.settings.Value(QStringLiteral("bookdir"));
  if (folder.isEmpty()) folder = state_.programFolder + QStringLiteral("books");
  QDir().mkpath(folder);
  // An empty result means the server's name cannot be placed inside the folder, and the download
  // is refused.
  const QString target = SafePathIn(folder, name);
  if (target.isEmpty()) return message(Translate("无法下载！"));
  if (QFileInfo::exists(target)) {
    QMessageBox box(QMessageBox::Question, Translate("信息"), Translate("本书曾经下载过，你可以"), QMessageBox::NoButton,
                    this);
    QPushButton* again = box.addButton(Translate("重新下载"), QMessageBox::AcceptRole);
    QPushButton* open = box.addButton(Translate("直接打开"), QMessageBox::AcceptRole);
    // Closing the box or pressing Cancel clicks neither of the two other buttons, so the method
    // returns.
    box.addButton(QStringLiteral("  ") + Translate("取消") + QStringLiteral("  "), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == open) return OpenDownloaded(target, withDesktop);
    if (box.clickedButton() != again) return;
  }
  auto body = std::make_shared<std::optional<QByteArray>>();
  // The first part runs off the window thread; the second part writes the file and reports on the
  // window thread.
  RunInBackground([lib, library, category, name, body] { *body = lib->Download(library, category, name); },
                  [this, body, target, withDesktop] {
                    QSaveFile f(target);
                    // An empty body counts as a failure. QSaveFile writes to a temporary file and
                    // replaces the target only on commit, so a failed write leaves any earlier
                    // copy whole.
                    if (!*body || (*body)->isEmpty() || !f.open(QIODevice::WriteOnly) ||
                        f.write(**body) != (*body)->size() || !f.commit())
                      return message(Translate("无法下载！"));
                    OpenDownloaded(target, withDesktop);
                  });
}

void LibraryPage::OpenDownloaded(const QString& path, bool withDesktop) {
  // A file from a server that the desktop would run as a program is never
  // handed to it; the reader opens it if it can.
  static const QStringList kRunnable = {"desktop", "sh", "run", "appimage", "bin", "exe", "com", "bat",
                                        "cmd", "msi", "jar", "py", "pl", "rb", "js", "vbs"};
  // Example: "Setup.EXE" gives "exe", which is in the list, so even with Shift held the reader
  // gets the file.
  const bool runnable = kRunnable.contains(QFileInfo(path).suffix().toLower());
  // When the desktop cannot open the file, the reader is tried instead.
  if (withDesktop && !runnable && openWithDesktop(QUrl::fromLocalFile(path))) return;
  emit OpenBookRequested(path);
}

void LibraryPage::PlayNextAudio() {
  // Only the search and newest lists hold server audio rows.
  if (busy_ || (listTag_ != kSearchTag && listTag_ != kNewestTag)) return;
  struct Candidate {
    QString name;
    int library, category, required;
  };
  std::vector<Candidate> rows;
  // With no current row the index is -1, so the scan starts at row 0.
  const int from = FoundBooks->indexOfTopLevelItem(FoundBooks->currentItem());
  for (int i = from + 1; i < FoundBooks->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = FoundBooks->topLevelItem(i);
    const int library = item->data(0, kLibraryRole).toInt();
    const int category = item->data(0, kCategoryRole).toInt();
    // Local files and web rows have a negative library or category and are skipped, as are names
    // that are not audio.
    if (library < 0 || category < 0 || !IsAudioExt(LowerExtension(ServerName(item)))) continue;
    rows.push_back({ServerName(item), library, category, RequiredMemberLevel(item->data(0, kStatusRole).toInt())});
  }
  if (rows.empty()) return;
  auto lib = Library();
  const QString member = state_.settings.Value(QStringLiteral("BBS_username"));
  auto chosen = std::make_shared<int>(-1);
  auto address = std::make_shared<QString>();
  const int tag = listTag_;
  // The member's level may need asking the server: off the window thread.
  RunInBackground([lib, rows, member, chosen, address] {
    // Candidates go in list order; the first one the member may play wins, and rows needing a
    // higher level are passed over.
    for (size_t i = 0; i < rows.size(); ++i) {
      const Candidate& c = rows[i];
      if (c.required > 0 && (!lib->EnsureMemberLevel(member) || lib->memberLevel() < c.required)) continue;
      *chosen = int(i);
      *address = lib->DownloadAddress(c.library, c.category, c.name);
      return;
    }
  }, [this, rows, from, chosen, address, tag] {
    // A list of another kind, or no playable row, ends it here.
    if (*chosen < 0 || listTag_ != tag) return;
    // The row, unless the list changed meanwhile.
    for (int i = from + 1; i < FoundBooks->topLevelItemCount(); ++i)
      if (ServerName(FoundBooks->topLevelItem(i)) == rows[size_t(*chosen)].name) {
        FoundBooks->setCurrentItem(FoundBooks->topLevelItem(i));
        return emit PlayAudioRequested(*address);
      }
  });
}

void LibraryPage::UploadBook(const QString& path) {
  if (busy_) return;
  auto lib = Library();
  if (lib->uploadBarred()) return;
  QString uploader = state_.settings.Value(QStringLiteral("BBS_username"));
  // Without a member name, the uploader is the machine's host name in braces.
  if (uploader.isEmpty()) uploader = QLatin1Char('{') + QSysInfo::machineHostName() + QLatin1Char('}');
  const qint64 size = QFileInfo(path).size();
  // The value stays -1 when the server reports no copy of the book.
  auto there = std::make_shared<qint64>(-1);
  // First the size of the server's copy; the question, if any, on this
  // thread; then the upload on a worker again.
  RunInBackground([lib, path, there] { *there = lib->ServerCopySize(path); },
                  [this, lib, path, uploader, size, there] {
                    // Example: a local file of 1000 bytes against a server copy of 1000 bytes is
                    // reported as already there; a copy of 800 bytes asks before it is
                    // overwritten; -1 uploads with no question.
                    if (*there == size) return message(Translate("本书已经存在于服务器！"));
                    if (*there >= 0 && !question(Translate("同名书籍已经存在于服务器，你真的要覆盖吗？"))) return;
                    emit StatusChanged(3, Translate("正在上传 %s").replace(QLatin1String("%s"), QFileInfo(path).fileName()));
                    auto ok = std::make_shared<bool>(false);
                    // The upload is a second background step, started only after the answer on the
                    // window thread.
                    RunInBackground([lib, path, uploader, ok] { *ok = lib->SendUpload(path, uploader); },
                                    [this, ok] { message(Translate(*ok ? "上传成功！" : "上传失败！")); });
                  });
}

}  // namespace pelko
