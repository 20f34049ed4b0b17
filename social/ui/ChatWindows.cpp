/*
 * Owns the chat client and every partner window of the navigator. EnsureStarted creates the client
 * on first need from the "chatserver" setting and the member or machine identity. Attach moves the
 * client's thread events onto this object's thread, where incoming lines are shown by
 * ShowQueuedLines and list and count changes are reported. FindChatWindow finds or creates
 * windows, keyed by group number for groups and by partner name for readers, and each window's
 * send request comes back to SendFrom. The destructor stops the client before deleting the windows
 * it reports to.
 */
#include "social/ui/ChatWindows.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include "base/Translate.h"
#include "social/chat/ChatView.h"
#include "social/chat/MachineIdentity.h"
#include "social/ui/ChatForm.h"
#include "view/AppState.h"

namespace pelko {

using namespace pelko::chat;

ChatWindows::ChatWindows(AppState& state, QString logFolder, QObject* parent)
    : QObject(parent), state_(state), logFolder_(std::move(logFolder)) {}

ChatWindows::~ChatWindows() {
  // The threads end before anything they report to goes away.
  if (client_) client_->Stop();
  client_.reset();
  qDeleteAll(windows_);
}

QString ChatWindows::EnsureStarted() {
  // A client that exists but is stopped, for instance after SetMember stopped it, keeps its
  // settings and is only started again below.
  if (client_ && client_->running()) return {};
  if (!client_) {
    const QString server = state_.settings.Value(QStringLiteral("chatserver"), QStringLiteral("127.0.0.1:2283"));
    const std::optional<Endpoint> at = ResolveEndpoint(server);
    // An address that cannot be resolved leaves client_ null, so the next call reads the setting
    // and tries again.
    if (!at) return Translate("登录聊天服务器失败！");
    ChatClient::Options o;
    o.server = *at;
    // Until SetMember gives a name, the machine identity is the user name.
    o.userName = memberName_.isEmpty() ? MachineIdentity() : memberName_;
    o.memberLevel = memberLevel_;
    o.book = book_;
    client_ = std::make_unique<ChatClient>(o);
    Attach();
  }
  // Start returns an error text on failure. The client stays in client_, so a later call retries
  // Start without rebuilding it.
  if (std::optional<QString> e = client_->Start()) return *e;
  return {};
}

void ChatWindows::UseClient(std::unique_ptr<ChatClient> client) {
  // The old client is stopped before the move assignment destroys it.
  if (client_) client_->Stop();
  client_ = std::move(client);
  Attach();
}

void ChatWindows::Attach() {
  if (!client_) return;
  // The QPointer lets a queued call notice that this object was destroyed before the event was
  // delivered.
  QPointer<ChatWindows> self(this);
  client_->SetNotify([self](ChatClient::Event e) {
    // From the chat's threads to the window thread.
    QMetaObject::invokeMethod(
        self.data(),
        [self, e] {
          // Checked again on the window thread, because the object may be gone between queuing and
          // running.
          if (!self) return;
          switch (e) {
            case ChatClient::Event::ReaderListChanged: emit self->ReaderListChanged(); break;
            case ChatClient::Event::GroupListChanged: emit self->GroupListChanged(); break;
            case ChatClient::Event::ChatLineArrived: self->ShowQueuedLines(); break;
            case ChatClient::Event::OnlineCountChanged: self->OnlineCountChanged(); break;
            // Barred raises no signal here. SendFrom reads uploadBarred itself on each send.
            case ChatClient::Event::Barred: break;
          }
        },
        Qt::QueuedConnection);
  });
}

void ChatWindows::SetCurrentBook(const QString& fileName) {
  book_ = fileName;
  // Also kept in book_, so a client created later by EnsureStarted gets the book through its
  // options.
  if (client_) client_->SetBook(fileName);
}

void ChatWindows::SendPresence() {
  if (client_ && client_->running()) client_->SendPresence();
}

QString ChatWindows::SetMember(const QString& name, int level) {
  if (name.isEmpty()) return {};
  memberName_ = name;
  memberLevel_ = level;
  // loggedIn is set even when starting fails below.
  loggedIn = true;
  if (client_) {
    // The server forgets the machine identity (sign-off) before the member
    // announces itself.
    if (client_->running()) client_->Stop();
    client_->SetUserName(name);
    client_->SetMemberLevel(level);
  }
  return EnsureStarted();
}

void ChatWindows::ReportListening(const QString& title) {
  if (client_ && client_->running() && !title.isEmpty()) client_->ReportListening(title);
}

void ChatWindows::ReportUpgradeStarting() {
  if (client_ && client_->running()) client_->ReportUpgradeStarting();
}

void ChatWindows::RequestReaders() {
  // Readers are requested only when the chat runs or could be started; a start error is dropped.
  if (EnsureStarted().isEmpty()) client_->RequestReaders();
}

QString ChatWindows::userName() const { return client_ ? client_->userName() : MachineIdentity(); }

void ChatWindows::OnlineCountChanged() {
  if (!setOnlineStatus || !client_) return;
  // A negative state shows as offline; any other value is the online count shown.
  const int count = client_->state();
  setOnlineStatus(count < 0 ? Translate("离线") : Translate("在线用户：") + QString::number(count));
}

int ChatWindows::groupNumber(const QString& name) const {
  if (client_)
    for (const GroupRecord& g : client_->Groups())
      if (g.name == name) return g.number;
  // With no client or no matching group, only the everyone group's name maps to kGroupBase; any
  // other name gives 0.
  return name == EveryoneGroupName() ? kGroupBase : 0;
}

TChatForm* ChatWindows::FindChatWindow(const QString& name, int kind) {
  const bool group = IsGroupKind(kind);
  // When MayUseGroupWindow refuses, no window is opened or shown, and the caller gets nullptr.
  if (group && !MayUseGroupWindow(state_.settings.Bool("groupchat"), name)) return nullptr;
  for (TChatForm* f : std::as_const(windows_))
    if (group ? f->kind() == kind : (!IsGroupKind(f->kind()) && f->partner() == name)) {
      f->show();
      return f;
    }
  // With 32 windows open, a new partner gets nullptr, but existing windows are still found above.
  if (windows_.size() >= kMaxWindows) return nullptr;
  QString caption = name;
  // A group window's caption and log file take the name the client lists for this group number,
  // else the name passed in.
  if (group && client_)
    for (const GroupRecord& g : client_->Groups())
      if (g.number == kind) caption = g.name;
  auto* f = new TChatForm(name, kind, ChatLogPath(logFolder_, caption), state_.settings.Bool("groupchat"));
  f->setWindowTitle(caption);
  connect(f, &TChatForm::SendRequested, this, [this, f](const QString& text) { SendFrom(f, text); });
  connect(f, &TChatForm::GroupChatToggled, this,
          [this](bool on) { state_.settings.SetGlobalBool("groupchat", on); });
  windows_.append(f);
  f->show();
  return f;
}

void ChatWindows::HideAll() {
  for (TChatForm* f : std::as_const(windows_)) f->hide();
}

void ChatWindows::SendFrom(TChatForm* f, const QString& text) {
  if (text.isEmpty()) return;
  const QString entry = HistoryEntry(userName(), QDateTime::currentDateTime(), text);
  // No client, barred uploads and a stopped client all count as not sendable.
  const bool barred = !client_ || client_->uploadBarred() || !client_->running();
  if (barred) {
    // Shown, logged, and marked: this line never left.
    f->AppendEntry(entry + QStringLiteral("    ") + Translate("（未发送）") + QStringLiteral("\r\n"),
                   QColor(128, 128, 128));
  } else {
    f->AppendEntry(entry, QColor(0, 128, 0));
    // The input is cleared only when SendChat reports success, so failed text stays for another
    // try; the entry is already in the history either way.
    if (client_->SendChat(f->kind(), f->partner(), text)) f->Msg->clear();
  }
  // For a guest the hint is set once, after the first send.
  if (!loggedIn && f->Msg->placeholderText().isEmpty())
    f->Msg->setPlaceholderText(Translate("注册用户可采用自己的名字"));
}

void ChatWindows::ShowQueuedLines() {
  if (!client_) return;
  const QString me = client_->userName();
  while (std::optional<ChatLine> line = client_->TakeLine()) {
    const std::optional<SplitLine> s = SplitChatLine(line->text);
    // Lines that do not split, and echoes of the user's own lines, are dropped.
    if (!s || s->sender == me) continue;
    const QString entry = HistoryEntry(s->sender, QDateTime::currentDateTime(), s->message);
    TChatForm* f = FindChatWindow(s->sender, line->kind);
    if (!f) {
      // No window (group chat off, or too many windows): the log keeps it
      // unless the group is not wanted at all.
      if (!IsGroupKind(line->kind)) AppendChatLog(ChatLogPath(logFolder_, s->sender), entry);
      continue;
    }
    f->AppendEntry(entry, QColor(0, 0, 255));
    // Only a window that is not active is flashed.
    if (!f->isActiveWindow()) QApplication::alert(f);
  }
}

void ChatWindows::FillReaderList(QTreeWidget* list, int dataRole) const {
  list->clear();
  const auto& columns = ReaderColumns();
  list->setColumnCount(int(columns.size()));
  QStringList headers;
  for (const ReaderColumn& c : columns) headers << Translate(c.key);
  list->setHeaderLabels(headers);
  for (int i = 0; i < int(columns.size()); ++i) list->header()->resizeSection(i, columns[size_t(i)].width);
  // Without a client the list keeps its headers but has no rows.
  if (!client_) return;
  for (const auto& [name, b] : client_->Readers()) {
    const ReaderRow r = MakeReaderRow(name, b);
    auto* item = new QTreeWidgetItem(list, r.columns);
    // The row kind stored under dataRole is what OpenRow receives later as data.
    item->setData(0, dataRole, kReaderRow);
    if (r.color)
      for (int c = 0; c < item->columnCount(); ++c) item->setForeground(c, *r.color);
  }
  for (const GroupRecord& g : client_->Groups()) {
    auto* item = new QTreeWidgetItem(list, QStringList{g.name});
    item->setData(0, dataRole, kGroupRow);
  }
}

void ChatWindows::OpenRow(const QString& caption, int data) {
  // Reader rows open a text chat with kind kText. Group rows look up the group number by caption,
  // which gives 0 for an unknown name.
  if (data == kReaderRow) FindChatWindow(caption, kText);
  else if (data == kGroupRow) FindChatWindow(caption, groupNumber(caption));
}

}  // namespace pelko
