// Two chat clients in one process texting each other from several threads
// while the window thread reads their lists and lines, then stopping while
// sends are still waiting: the receive loop, the sending threads and the
// shared lists must neither race nor hang.
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "social/chat/ChatClient.h"

namespace pelko::chat {
namespace {

using namespace std::chrono_literals;

// Stands in for the server: a socket that hands out a reader list.
struct ListingServer {
  ListingServer() {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    at = {INADDR_LOOPBACK, ntohs(a.sin_port)};
  }
  ~ListingServer() { close(fd); }
  void Send(const Endpoint& to, const QByteArray& d) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.ip);
    a.sin_port = htons(to.port);
    sendto(fd, d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  void List(const Endpoint& to, const std::vector<ReaderRecord>& readers) const {
    const ReaderListAnswer a = MakeReaderList(kReaderListCrc, readers, {{QStringLiteral("g"), 10000}});
    Send(to, a.header);
    Send(to, a.records);
  }
  int fd = -1;
  Endpoint at;
};

ReaderRecord At(const QString& name, uint16_t port) {
  ReaderRecord r;
  r.name = name;
  r.ip = INADDR_LOOPBACK;
  r.port = port;
  return r;
}

TEST(ChatThreads, TwoClientsTextEachOtherWhileTheWindowThreadReads) {
  ListingServer server;
  ChatClient::Options o;
  o.server = server.at;
  o.poll = 20ms;
  // Generous: a late acknowledgement on a busy machine means a retry, and a
  // retry shows the text twice, which is not what this test is about.
  o.ackPolls = 250;
  o.findPolls = 5;
  o.userName = QStringLiteral("a");
  ChatClient a(o);
  o.userName = QStringLiteral("b");
  ChatClient b(o);
  std::atomic<int> delivered{0};
  a.SetSendResult([&](const QString&, bool ok) { delivered += ok; });
  b.SetSendResult([&](const QString&, bool ok) { delivered += ok; });
  std::atomic<int> events{0};
  a.SetNotify([&](ChatClient::Event) { ++events; });
  ASSERT_FALSE(a.Start());
  ASSERT_FALSE(b.Start());
  const std::vector<ReaderRecord> both = {At(QStringLiteral("a"), a.localPort()), At(QStringLiteral("b"), b.localPort())};
  server.List({INADDR_LOOPBACK, a.localPort()}, both);
  server.List({INADDR_LOOPBACK, b.localPort()}, both);
  for (int i = 0; i < 200 && !(a.Reader(QStringLiteral("b")) && b.Reader(QStringLiteral("a"))); ++i) QThread::msleep(10);
  ASSERT_TRUE(a.Reader(QStringLiteral("b")));

  constexpr int kEach = 8;
  std::thread sender([&] {
    for (int i = 0; i < kEach; ++i) b.SendChat(kText, QStringLiteral("a"), QStringLiteral("from b %1").arg(i));
  });
  for (int i = 0; i < kEach; ++i) a.SendChat(kText, QStringLiteral("b"), QStringLiteral("from a %1").arg(i));
  int lines = 0;
  QStringList seen;
  for (int i = 0; i < 1500 && delivered < 2 * kEach; ++i) {
    // The window thread's side: lists and lines while the others write.
    for (auto* c : {&a, &b})
      if (auto l = c->TakeLine()) {
        ++lines;
        seen << l->text;
      }
    (void)a.Readers();
    (void)b.Groups();
    if (i % 50 == 0) server.List({INADDR_LOOPBACK, a.localPort()}, both);  // replaced while read
    QThread::msleep(10);
  }
  sender.join();
  EXPECT_EQ(delivered.load(), 2 * kEach);
  // Exactly one line per text: no failure notes, no text shown twice.
  for (auto* c : {&a, &b})
    while (auto l = c->TakeLine()) {
      ++lines;
      seen << l->text;
    }
  EXPECT_EQ(lines, 2 * kEach) << seen.join(QLatin1Char('|')).toStdString();
  EXPECT_GT(events.load(), 0);

  // Stopping while sends wait for acknowledgements that never come.
  b.Stop();
  for (int i = 0; i < 4; ++i) a.SendChat(kText, QStringLiteral("b"), QStringLiteral("unanswered"));
  a.Stop();
  EXPECT_EQ(a.state(), -1);
  EXPECT_FALSE(a.running());
}

}  // namespace
}  // namespace pelko::chat
