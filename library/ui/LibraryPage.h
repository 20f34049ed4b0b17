#pragma once
#include <QDesktopServices>
#include <QUrl>
#include <QDialog>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelko {

struct AppState;
class OnlineLibrary;

// "登录澄鉴": member log-in (host row hidden) or joining a domain.
class LoginForm : public QDialog {
  Q_OBJECT
 public:
  explicit LoginForm(QWidget* parent = nullptr);
  void SetMemberMode(const QString& user);
  void SetDomainMode(const QString& host, const QString& user);

  QLabel* LabelHost = nullptr;
  QLineEdit* EditHost = nullptr;
  QLineEdit* EditUser = nullptr;
  QLineEdit* EditPass = nullptr;
  QPushButton* BtnRegister = nullptr;
  QPushButton* BtnCancel = nullptr;
  QPushButton* BtnLogin = nullptr;
};

// The search page of the navigator: the search box and button, the newest
// books button and the result list (FoundBooks), which also shows the hot,
// forum and newest lists.  Network work runs off the window thread.
class LibraryPage : public QWidget {
  Q_OBJECT
 public:
  explicit LibraryPage(AppState& state, QWidget* parent = nullptr);
  ~LibraryPage() override;

  // The tree commands this page serves ("login", "search", "upload", "bbs",
  // "hot_N", "newbooks"); false for other words.
  bool RunCommand(const QString& word);
  // Adds the words RunCommand answers to the navigator's table (one family,
  // asked after the navigator's own words).
  void RegisterCommands(class NavigatorCommandTable& table);
  static bool IsCommand(const QString& word);

  void ToggleLogin();
  // "logingrp": the log-in form for a domain; `joined` gets the domain's
  // navigator XML when the host answered (not for a host joined before).
  void JoinDomain(std::function<void(const QByteArray& xml)> joined);
  // Ctrl+Shift+O: a book to the domain joined last, under its user name,
  // or to the domain whose file listing is shown, as that listing's user.
  void UploadToDomain(const QString& path);
  // A domain's file listing (a catalog address with "searchfile2.cgi" and
  // "dls="): when its host is in the library list, its rows are shown as
  // that library's books and Ctrl+Shift+O uploads there.
  void ShowDomainListing(const QString& address);
  bool ShowsDomainListing() const { return domainListing_; }
  // A track played from this list ended: the next row below the current
  // one whose file is audio and that this member may download plays from
  // its download address (rows out of reach are passed over silently).
  void PlayNextAudio();
  QString DomainUploadHost() const { return lastDomain_; }
  QString DomainUploadUser() const { return domainUser_; }
  void SearchBtnClick();
  // A search is under way until its last worker's rows are in the list.
  bool searching() const { return searching_; }
  // A click on the result list's header: with Right Shift held the rows go
  // to the clipboard (first sub-items only when Left Shift is held too)
  // instead of being sorted.  True when it copied.
  bool HeaderClicked(bool rightShift, bool leftShift);
  void ShowNewest();
  void ShowHot(int days);
  void ShowForum();
  void UploadBook(const QString& path);
  // The navigator's 10-second tick: version and build checks, notices, the
  // background log-in, on a worker thread one step at a time.
  void Tick();
  void UpgradeCommand();
  void StartUpgrade(int version, int build);
  bool busy() const { return busy_; }
  // The reader closed a book: a super member's reading list goes to the
  // project server (unless "disablecloud").
  void BookClosed();
  std::shared_ptr<OnlineLibrary> Library();
  // The navigator caption the tick shows: the program name, 37 spaces and a
  // proverb; and a server notice line for the list caption (1 tick in 10).
  std::function<void(const QString&)> setCaption;
  std::function<void(const QString&)> setListCaption;

  QComboBox* SearchBox = nullptr;
  QPushButton* SearchBtn = nullptr;
  QPushButton* NewBooksBtn = nullptr;
  QTreeWidget* FoundBooks = nullptr;
  // A message box; tests answer with their own.
  std::function<void(const QString& text)> message;
  std::function<bool(const QString& text)> question;
  // Opens a file with the desktop's program for it (Shift on a row); tests
  // see the file instead.
  std::function<bool(const QUrl& file)> openWithDesktop = [](const QUrl& file) { return QDesktopServices::openUrl(file); };

 signals:
  void OpenBookRequested(const QString& path);
  void StatusChanged(int panel, const QString& text);
  void ShowMe();
  // A member log-in succeeded (the chat takes the name and level).
  void MemberLoggedIn(const QString& name, int level);
  // An upgrade download is about to start.
  void UpgradeStarting();
  // A novel site's search result: the address of the book's page.
  void WebBookRequested(const QString& address);
  // A library's audio file, streamed from its download address.
  void PlayAudioRequested(const QString& address);
  // A video row plays from its download address in the video page.
  void PlayVideoRequested(const QString& address);

 private:
  void SetColumns(const QList<QPair<QString, int>>& columns, int tag);
  // Runs `work` on a worker thread, then `done` on the window thread.
  void RunInBackground(std::function<void()> work, std::function<void()> done);
  void RowActivated(QTreeWidgetItem* item);
  void DownloadRow(QTreeWidgetItem* item);
  void OpenDownloaded(const QString& path, bool withDesktop);
  void AddResultRow(int source, const QStringList& fields, const QString& address);
  void SearchWorkerDone();
  bool eventFilter(QObject* o, QEvent* e) override;
  void SyncCloudAfterLogin(const std::shared_ptr<OnlineLibrary>& lib, const QString& user);

  AppState& state_;
  std::shared_ptr<OnlineLibrary> library_;
  std::shared_ptr<class UpgradeTicker> ticker_;
  std::shared_ptr<std::atomic<bool>> stepRunning_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> busy_{false};
  int listTag_ = 0;
  // The search under way (its rows are dropped once another starts) and
  // the stop flag its workers check.
  std::shared_ptr<std::atomic<int>> running_;
  std::shared_ptr<std::atomic<bool>> stop_;
  int found_ = 0;
  int pending_ = 0;
  bool searching_ = false;
  QString lastDomain_;
  QString domainUser_;  // set by a domain listing: uploads go as this user
  bool domainListing_ = false;  // the list shows a domain's files
  QStringList proverbs_;
  QStringList notices_;
  bool leftShift_ = false, rightShift_ = false;
};

}  // namespace pelko
