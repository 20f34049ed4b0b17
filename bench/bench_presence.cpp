// The presence server answering 1,000 readers on loopback: each announces
// itself (one answer) and asks for the reader list (two answers).  The peer
// is a bare UDP answering loop on the same event loop machinery that sends
// answers of the same sizes without looking at the requests.  Prints
// datagrams answered per second, datagrams lost, and the ratio.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include "server/LibraryStore.h"
#include "server/PresenceServer.h"
#include "social/chat/ChatProtocol.h"

namespace {

using namespace pelko::chat;
constexpr int kClients = 1000;
std::map<std::string, double> g_rate;

// The peer: answers a 4-byte request with 52 + 3720 bytes and anything
// else with 52 bytes.
class EchoPeer : public QObject {
 public:
  quint16 Listen() {
    socket_ = new QUdpSocket(this);
    socket_->bind(QHostAddress::LocalHost, 0);
    socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4 << 20);
    connect(socket_, &QUdpSocket::readyRead, this, [this] {
      while (socket_->hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_->receiveDatagram(kRequestSize + 1);
        socket_->writeDatagram(header_, d.senderAddress(), quint16(d.senderPort()));
        if (d.data().size() == 4) socket_->writeDatagram(records_, d.senderAddress(), quint16(d.senderPort()));
      }
    });
    return socket_->localPort();
  }

 private:
  QUdpSocket* socket_ = nullptr;
  QByteArray header_ = QByteArray(kHeaderSize, 'h');
  QByteArray records_ = QByteArray(kMaxListBytes, 'r');
};

// A server object living in its own thread with its own event loop.
template <class Make>
quint16 RunInThread(QThread& thread, Make make) {
  quint16 port = 0;
  thread.start();
  while (!thread.eventDispatcher()) QThread::msleep(1);
  QMetaObject::invokeMethod(thread.eventDispatcher(), [&] { port = make(); }, Qt::BlockingQueuedConnection);
  return port;
}

struct Round {
  double seconds = 0;
  int answered = 0;
  int expected = 0;
};

// 1,000 sockets: every presence, then every list request.  Each burst is
// timed from its first request to its last answer; the burst ends when
// 300 ms pass without an answer.
Round Exercise(quint16 port) {
  std::vector<int> fds(kClients);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(port);
  const int ep = epoll_create1(0);
  for (int& fd : fds) {
    fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = fd;
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
  }
  char buf[8192];
  Round r;
  using Clock = std::chrono::steady_clock;
  auto burst = [&](auto send) {
    const auto start = Clock::now();
    auto last = start;
    send();
    epoll_event events[256];
    for (;;) {
      const int n = epoll_wait(ep, events, 256, 300);
      if (n <= 0) break;
      for (int i = 0; i < n; ++i)
        while (recv(events[i].data.fd, buf, sizeof buf, 0) > 0) ++r.answered;
      last = Clock::now();
    }
    r.seconds += std::chrono::duration<double>(last - start).count();
  };
  burst([&] {
    for (int i = 0; i < kClients; ++i) {
      const QByteArray d = MakePresence(QStringLiteral("reader%1").arg(i),
                                        {QStringLiteral("book.plk"), MakeVersionWord(1), 887, 6, 1, 0, 936});
      sendto(fds[size_t(i)], d.constData(), size_t(d.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  });
  r.expected += kClients;
  const QByteArray list = MakeShortRequest(kReaderListCrc);
  burst([&] {
    for (int fd : fds)
      sendto(fd, list.constData(), size_t(list.size()), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  });
  r.expected += 2 * kClients;
  for (int fd : fds) close(fd);
  close(ep);
  return r;
}

void Report(benchmark::State& state, const Round& total, const char* name) {
  const double rate = total.answered / total.seconds;
  state.counters["datagrams_per_s"] = rate;
  state.counters["lost"] = total.expected - total.answered;
  g_rate[name] = rate;
}

void BM_PresenceServer(benchmark::State& state) {
  QTemporaryDir dir;
  // The database is used on the server's thread only.
  pelko::server::LibraryStore* store = nullptr;
  QThread thread;
  pelko::server::PresenceServer* server = nullptr;
  const quint16 port = RunInThread(thread, [&] {
    store = new pelko::server::LibraryStore;
    store->OpenSqlite(dir.path());
    server = new pelko::server::PresenceServer([store](const QString& n) -> std::optional<int> {
      if (auto m = store->FindMember(n)) return m->level;
      return std::nullopt;
    });
    return server->Listen(QHostAddress::LocalHost, 0);
  });
  Round total;
  for (auto _ : state) {
    const Round r = Exercise(port);
    total.seconds += r.seconds;
    total.answered += r.answered;
    total.expected += r.expected;
  }
  QMetaObject::invokeMethod(server, [&] {
    delete server;
    delete store;
  }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
  Report(state, total, "server");
}

void BM_EchoPeer(benchmark::State& state) {
  QThread thread;
  EchoPeer* peer = nullptr;
  const quint16 port = RunInThread(thread, [&] {
    peer = new EchoPeer;
    return peer->Listen();
  });
  Round total;
  for (auto _ : state) {
    const Round r = Exercise(port);
    total.seconds += r.seconds;
    total.answered += r.answered;
    total.expected += r.expected;
  }
  QMetaObject::invokeMethod(peer, [&] { delete peer; }, Qt::BlockingQueuedConnection);
  thread.quit();
  thread.wait();
  Report(state, total, "peer");
}

BENCHMARK(BM_PresenceServer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_EchoPeer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (g_rate.count("server") && g_rate.count("peer") && g_rate["peer"] > 0)
    std::printf("presence server / bare answering loop, datagrams per second: %.2f\n",
                g_rate["server"] / g_rate["peer"]);
  return 0;
}
