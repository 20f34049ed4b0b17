#pragma once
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

// The project server's host[:port]: the "project_server" setting, else
// $PELKO_SERVER, else the server on this machine.
QString ProjectServerHost(const AppState& state);

// "登录澄鉴": member log-in (host row hidden) or joining a domain.
class TLoginForm : public QDialog {
  Q_OBJECT
 public:
  explicit TLoginForm(QWidget* parent = nullptr);
  void SetMemberMode(const QString& user);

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
class TLibraryPage : public QWidget {
  Q_OBJECT
 public:
  explicit TLibraryPage(AppState& state, QWidget* parent = nullptr);
  ~TLibraryPage() override;

  // The tree commands this page serves ("login", "search", "upload", "bbs",
  // "hot_N", "newbooks"); false for other words.
  bool RunCommand(const QString& word);

  void ToggleLogin();
  void SearchBtnClick();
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
  // The client of this run's member session (made on first use).
  std::shared_ptr<OnlineLibrary> Library();

  QComboBox* SearchBox = nullptr;
  QPushButton* SearchBtn = nullptr;
  QPushButton* NewBooksBtn = nullptr;
  QTreeWidget* FoundBooks = nullptr;
  // A message box; tests answer with their own.
  std::function<void(const QString& text)> message;
  std::function<bool(const QString& text)> question;

 signals:
  void OpenBookRequested(const QString& path);
  void StatusChanged(int panel, const QString& text);
  void ShowMe();

 private:
  void SetColumns(const QList<QPair<QString, int>>& columns, int tag);
  // Runs `work` on a worker thread, then `done` on the window thread.
  void RunInBackground(std::function<void()> work, std::function<void()> done);
  void RowActivated(QTreeWidgetItem* item);
  void DownloadRow(QTreeWidgetItem* item);

  AppState& state_;
  std::shared_ptr<OnlineLibrary> library_;
  std::shared_ptr<class UpgradeTicker> ticker_;
  std::shared_ptr<std::atomic<bool>> stepRunning_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> busy_{false};
  int listTag_ = 0;
};

}  // namespace pelko
