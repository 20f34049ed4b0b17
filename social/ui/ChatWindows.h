#pragma once
// The chat as the navigator shows it: the client, the reader list, and one
// window per partner.
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

#include "social/chat/ChatClient.h"

class QTreeWidget;

namespace pelko {

struct AppState;
class TChatForm;

class ChatWindows : public QObject {
  Q_OBJECT
 public:
  // Beyond this many windows a new partner gets none; its lines still go
  // to its log.
  static constexpr int kMaxWindows = 32;
  // Item data of the reader list's rows.
  static constexpr int kReaderRow = 2;
  static constexpr int kGroupRow = 3;

  ChatWindows(AppState& state, QString logFolder, QObject* parent = nullptr);
  ~ChatWindows() override;

  // Starts the chat with the server of the "chatserver" setting when it is
  // not running; an error text or empty.
  QString EnsureStarted();
  // A client made elsewhere (tests): started or not, it becomes ours.
  void UseClient(std::unique_ptr<chat::ChatClient> client);
  chat::ChatClient* Client() const { return client_.get(); }
  void RequestReaders();
  // The presence again, when the chat runs.
  void SendPresence();
  // A member logged in: the chat runs under the member's name and level
  // from now on (started when it was not), no longer the machine identity.
  QString SetMember(const QString& name, int level);
  // What the audio player plays, and an upgrade download starting; sent
  // only while the chat runs.
  void ReportListening(const QString& title);
  void ReportUpgradeStarting();

  QString userName() const;
  // The book named in the presence from now on.
  void SetCurrentBook(const QString& fileName);
  bool loggedIn = false;  // a member name is set

  TChatForm* FindChatWindow(const QString& name, int kind);
  const QList<TChatForm*>& Windows() const { return windows_; }
  void HideAll();
  // Sends what the window's input holds (also Enter in it).
  void SendFrom(TChatForm* form, const QString& text);
  // Takes every queued line and shows it in its partner's window.
  void ShowQueuedLines();

  // The reader list into the navigator's list view: columns, one row per
  // reader in name order, then the groups.  `dataRole` carries 2 or 3.
  void FillReaderList(QTreeWidget* list, int dataRole) const;
  // Opens the chat of a reader list row (data 2 or 3).
  void OpenRow(const QString& caption, int data);
  int groupNumber(const QString& name) const;

  // The navigator's status panel 1.
  std::function<void(const QString&)> setOnlineStatus;

 signals:
  void ReaderListChanged();
  void GroupListChanged();

 private:
  void Attach();
  void OnlineCountChanged();
  AppState& state_;
  QString logFolder_;
  std::unique_ptr<chat::ChatClient> client_;
  QList<TChatForm*> windows_;
  QString book_;
  QString memberName_;
  int memberLevel_ = 1;
};

}  // namespace pelko
