// The chat windows: incoming lines in their partner's window and log, the
// group switch, the window cap, lines that could not be sent, and the
// reader list in the navigator.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUdpSocket>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "library/ui/NavigateForm.h"
#include "social/chat/ChatClient.h"
#include "social/chat/ChatProtocol.h"
#include "social/chat/ChatView.h"
#include "social/ui/ChatForm.h"
#include "social/ui/ChatWindows.h"
#include "view/AppState.h"

namespace pelko {
namespace {

using namespace pelko::chat;

// Both endpoints are on the same host; only the port differs, and the tests pass kServer as the
// source of group lines.
const Endpoint kServer{0x7f000001u, 2283};
const Endpoint kPeer{0x7f000001u, 4000};

// A client that is never started: datagrams are handed to it directly.
std::unique_ptr<ChatClient> FedClient() {
  // The client is never started, so nothing reaches the network and the tests push datagrams into
  // Receive themselves.
  ChatClient::Options o;
  o.server = kServer;
  o.userName = QStringLiteral("me");
  return std::make_unique<ChatClient>(o);
}

// Delivers a message as the protocol does, a header datagram with the kind, body length and
// sender, followed by the body datagram, both from source.
void Text(ChatClient& c, const QString& from, const QString& text, int kind = kText,
          const Endpoint& source = kPeer) {
  const QByteArray body = *EncodeText(text);
  c.Receive(EncodeHeader({kind, int32_t(body.size()), 0, from}), source);
  c.Receive(body, source);
}

QString ReadLog(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Each test gets a fresh temporary home, settings and chat windows that use the fed client.
struct ChatFixture : ::testing::Test {
  void SetUp() override {
    // The program folder path must end with a slash.
    state.programFolder = home.path() + QLatin1Char('/');
    // The log folder does not exist yet: the first line creates it.
    windows = std::make_unique<ChatWindows>(state, home.filePath(QStringLiteral("chatlog")));
    windows->UseClient(FedClient());
  }
  ChatClient& client() { return *windows->Client(); }
  QTemporaryDir home;
  AppState state;
  std::unique_ptr<ChatWindows> windows;
};

TEST_F(ChatFixture, PeerTextIsShownAsPlainTextAndLoggedInUtf8) {
  const QString markup = QStringLiteral("<a href=\"http://x\">点我</a> <img src=x>");
  Text(client(), QStringLiteral("读者乙"), markup);
  Text(client(), QStringLiteral("nospace"), QString());  // "nospace " still splits; an empty message
  // Received lines are queued and only reach windows and logs when ShowQueuedLines runs.
  windows->ShowQueuedLines();
  // Two senders give two windows, one of them for the empty message.
  ASSERT_EQ(windows->Windows().size(), 2);
  TChatForm* f = windows->Windows().first();
  EXPECT_EQ(f->windowTitle(), QStringLiteral("读者乙"));
  EXPECT_EQ(f->kind(), kText);
  EXPECT_TRUE(f->RichEdit1->toPlainText().contains(markup));
  // The markup is shown as text, so no link or image element ends up in the document.
  EXPECT_FALSE(f->RichEdit1->toHtml().contains(QStringLiteral("<a href")));
  EXPECT_FALSE(f->RichEdit1->toHtml().contains(QStringLiteral("<img")));
  const QString log = ReadLog(home.filePath(QStringLiteral("chatlog/读者乙.txt")));
  EXPECT_TRUE(log.startsWith(QStringLiteral("读者乙 "))) << log.toStdString();
  // The log starts each entry with the sender's name and puts the message on its own line,
  // indented by four spaces and ended by CRLF.
  EXPECT_TRUE(log.contains(QStringLiteral("\r\n    ") + markup + QStringLiteral("\r\n")));
  // The same partner again: the same window.
  Text(client(), QStringLiteral("读者乙"), QStringLiteral("再来"));
  windows->ShowQueuedLines();
  EXPECT_EQ(windows->Windows().size(), 2);
}

TEST_F(ChatFixture, GroupLinesNeedTheGroupSwitchExceptFromTheAdministrators) {
  // With the group switch off, a group line from an ordinary sender opens no window.
  state.settings.SetGlobalBool("groupchat", false);
  Text(client(), QStringLiteral("某人"), QStringLiteral("群消息"), kGroupBase, kServer);
  windows->ShowQueuedLines();
  EXPECT_TRUE(windows->Windows().isEmpty());
  Text(client(), GroupAdminName(), QStringLiteral("公告"), kGroupBase, kServer);
  windows->ShowQueuedLines();
  ASSERT_EQ(windows->Windows().size(), 1);
  TChatForm* group = windows->Windows().first();
  EXPECT_EQ(group->kind(), kGroupBase);
  EXPECT_FALSE(group->ckAllowgroupChat->isChecked());
  // Ticking the window's box writes the groupchat setting, which lets the next group line through
  // into the same window.
  group->ckAllowgroupChat->setChecked(true);  // the switch is the setting
  EXPECT_TRUE(state.settings.Bool("groupchat"));
  Text(client(), QStringLiteral("某人"), QStringLiteral("第二条"), kGroupBase, kServer);
  windows->ShowQueuedLines();
  EXPECT_EQ(windows->Windows().size(), 1);
  EXPECT_TRUE(group->RichEdit1->toPlainText().contains(QStringLiteral("第二条")));
}

TEST_F(ChatFixture, WindowsAreCappedAndLinesBeyondTheCapStillReachTheLog) {
  // One sender more than the cap; the window for the last one is never created, but its line is
  // still logged.
  for (int i = 0; i <= ChatWindows::kMaxWindows; ++i) Text(client(), QStringLiteral("r%1").arg(i), QStringLiteral("hi"));
  windows->ShowQueuedLines();
  EXPECT_EQ(windows->Windows().size(), ChatWindows::kMaxWindows);
  const QString last = QStringLiteral("chatlog/r%1.txt").arg(ChatWindows::kMaxWindows);
  EXPECT_TRUE(ReadLog(home.filePath(last)).contains(QStringLiteral("hi")));
}

TEST_F(ChatFixture, ALineThatCannotBeSentIsMarkedAndKept) {
  // FindChatWindow returns a window for the partner even when none was open yet.
  TChatForm* f = windows->FindChatWindow(QStringLiteral("乙"), kText);
  ASSERT_TRUE(f);
  f->Msg->setText(QStringLiteral("你好"));
  // The unsent line is marked, its text stays in the field for another try, and it still goes into
  // the log.
  f->SendBtn->click();  // the client is not running: nothing leaves
  EXPECT_TRUE(f->RichEdit1->toPlainText().contains(QStringLiteral("（未发送）")));
  EXPECT_EQ(f->Msg->text(), QStringLiteral("你好"));
  EXPECT_FALSE(f->Msg->placeholderText().isEmpty());
  EXPECT_TRUE(ReadLog(f->logPath()).contains(QStringLiteral("你好")));
}

TEST(ChatReaderList, RowsShowVersionSystemAndLevelColours) {
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  NavigateForm nav(state);
  auto c = FedClient();
  ReaderRecord a{QStringLiteral("乙"), 0x7f000001, 4001, QStringLiteral("书.plk"), MakeVersionWord(3), 887, 6, 1, 0,
                 936, 0};
  ReaderRecord b{QStringLiteral("甲"), 0x7f000001, 4002, {}, MakeVersionWord(1), -5, 5, 1, 2600, 936, 0};
  // The list holds the two readers and one group, which make the three rows below.
  const ReaderListAnswer list = MakeReaderList(kReaderListCrc, {a, b}, {{EveryoneGroupName(), kGroupBase}});
  // The list arrives like other messages, a header datagram followed by the records.
  c->Receive(list.header, kServer);
  c->Receive(list.records, kServer);
  nav.Chat().UseClient(std::move(c));
  nav.ShowChatList();
  QTreeWidget* lv = nav.ListView();
  ASSERT_EQ(lv->topLevelItemCount(), 3);
  EXPECT_EQ(lv->columnCount(), 5);
  QTreeWidgetItem* yi = lv->topLevelItem(0);  // name order: 乙 (U+4E59) before 甲 (U+7532)
  EXPECT_EQ(yi->text(0), QStringLiteral("乙"));
  EXPECT_EQ(yi->text(1), QStringLiteral("书.plk"));
  EXPECT_EQ(yi->text(2), QStringLiteral("1.37.887 (3)"));
  EXPECT_EQ(yi->text(3), QStringLiteral("6.1.0.936"));
  EXPECT_EQ(yi->foreground(0).color(), QColor(0, 0, 255));
  EXPECT_EQ(lv->topLevelItem(1)->text(2), QStringLiteral("S1.37.5 (1)"));
  EXPECT_EQ(lv->topLevelItem(2)->text(0), EveryoneGroupName());
  // Activating a reader row opens its chat window.
  emit lv->itemActivated(yi, 0);
  ASSERT_EQ(nav.Chat().Windows().size(), 1);
  EXPECT_EQ(nav.Chat().Windows().first()->partner(), QStringLiteral("乙"));
}

// After a member log-in the chat signs the machine identity off and runs
// under the member's name and level; what the audio player plays and an
// upgrade starting reach the server too.
TEST(ChatMember, LogInMovesTheChatToTheMemberAndReportsReachTheServer) {
  // A real UDP socket on the local host, at a port the system chooses, stands in for the chat
  // server that the settings point to.
  QUdpSocket server;
  ASSERT_TRUE(server.bind(QHostAddress::LocalHost, 0));
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  state.settings.SetGlobal("chatserver", QStringLiteral("127.0.0.1:%1").arg(server.localPort()));
  ChatWindows windows(state, home.filePath(QStringLiteral("chatlog")));
  // Waits up to five seconds for the next datagram and parses it, giving nullopt when nothing
  // arrives.
  const auto next = [&]() -> std::optional<Request> {
    if (!server.hasPendingDatagrams() && !server.waitForReadyRead(5000)) return std::nullopt;
    QByteArray d(int(server.pendingDatagramSize()), Qt::Uninitialized);
    server.readDatagram(d.data(), d.size());
    return ParseRequest(d);
  };
  // Reports while the chat is off go nowhere.
  windows.ReportListening(QStringLiteral("nothing"));
  // An empty string means the start succeeded; the first datagram announces the machine's own
  // name.
  ASSERT_EQ(windows.EnsureStarted(), QString());
  auto first = next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, kPresence);
  const QString machine = first->name;
  // Logging in as a member first signs the machine name off and then announces the member's name
  // and level.
  ASSERT_EQ(windows.SetMember(QString::fromUtf8("李四"), 3), QString());
  auto off = next();
  ASSERT_TRUE(off);
  EXPECT_EQ(off->kind, kSignOff);
  EXPECT_EQ(off->name, machine);
  auto member = next();
  ASSERT_TRUE(member);
  EXPECT_EQ(member->kind, kPresence);
  EXPECT_EQ(member->name, QString::fromUtf8("李四"));
  EXPECT_EQ(member->presence.versionWord, MakeVersionWord(3));
  EXPECT_EQ(windows.userName(), QString::fromUtf8("李四"));
  // Once running, reports are sent to the server as their own request kinds.
  windows.ReportListening(QString::fromUtf8("第一回"));
  auto listening = next();
  ASSERT_TRUE(listening);
  EXPECT_EQ(listening->kind, kListening);
  EXPECT_EQ(listening->text, QString::fromUtf8("第一回"));
  windows.ReportUpgradeStarting();
  auto upgrade = next();
  ASSERT_TRUE(upgrade);
  EXPECT_EQ(upgrade->kind, kUpgradeStarting);
}

}  // namespace
}  // namespace pelko
