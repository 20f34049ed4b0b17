#pragma once
// One chat client: its own socket, receive thread, reader and group lists
// and member facts, so that several can run in one process.
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "social/chat/ChatProtocol.h"

namespace pelko::chat {

// An IPv4 address and UDP port, both in host order.
struct Endpoint {
  uint32_t ip = 0;
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};
// "HOST:PORT" or "HOST" (port 2283) resolved to an IPv4 endpoint.
std::optional<Endpoint> ResolveEndpoint(const QString& hostAndPort);
QString EndpointText(const Endpoint& e);

struct BuddyAddr {
  uint32_t Ip = 0;
  uint16_t Port = 0;
  QString Book;
  uint32_t VersionWord = 0;
  int32_t Build = 0, OsMajor = 0, OsMinor = 0, OsBuild = 0, CodePage = 0;
  int64_t LastLogin = 0;
  int level() const { return int(VersionWord >> 16); }
};

// A line for the window thread: "sender text" and the chat kind.
struct ChatLine {
  QString text;
  int kind = kText;
};

class ChatClient {
 public:
  struct Options {
    Endpoint server{0x7f000001u, kDefaultServerPort};
    QString userName;       // at most 19 characters travel
    int memberLevel = 1;
    QString book;           // what the presence tells others we read
    int32_t codePage = 936;
    // Waiting for an acknowledgement: ackPolls × poll; for the new address
    // of a reader the server looks for: findPolls × poll.
    std::chrono::milliseconds poll{300};
    int ackPolls = 10;
    int findPolls = 20;
  };
  enum class Event { ReaderListChanged, GroupListChanged, ChatLineArrived, OnlineCountChanged, Barred };

  explicit ChatClient(Options options);
  ~ChatClient();
  ChatClient(const ChatClient&) = delete;
  ChatClient& operator=(const ChatClient&) = delete;

  // Called on the chat's own threads; hand the event to the window thread.
  void SetNotify(std::function<void(Event)> notify);

  // Opens the socket (closing an open one first), sends the presence and,
  // unless asked not to, starts the receive thread.  An error text
  // ("create socket error", "bind error") or nothing.
  std::optional<QString> Start(bool withReceiver = true);
  // Sign-off, then the receive loop is woken and joined, the sending
  // threads are stopped, and the socket is closed.
  void Stop();
  bool running() const;

  void SendPresence();
  void RequestReaders();
  void ReportListening(const QString& title);
  void ReportUpgradeStarting();
  // Kind below 10000: one-to-one text, acknowledged, on its own thread; 10000
  // and above: a group text through the server.  False when the text cannot
  // travel (no socket, too long, no recipient).
  bool SendChat(int kind, const QString& recipient, const QString& text);

  // Called on the sending thread when a one-to-one text was acknowledged
  // (true) or finally given up (false).
  void SetSendResult(std::function<void(const QString& recipient, bool delivered)> result);
  // Waits until the server answered the last group text; how many readers
  // it reached, or -1.
  int WaitGroupDelivery(std::chrono::milliseconds timeout);
  // Waits until the server has answered a presence (online count known).
  bool WaitSignedOn(std::chrono::milliseconds timeout);

  // Handles one datagram as the receive thread would, as if it came from
  // `from`; for a client started without its receiver (tests, fuzzing).
  void Receive(QByteArrayView datagram, const Endpoint& from) {
    const bool cut = datagram.size() > kMaxRawBytes;
    HandleDatagram(datagram.data(), size_t(cut ? kMaxRawBytes : datagram.size()), cut, from);
  }

  // Lines queued for the window thread, oldest first.
  std::optional<ChatLine> TakeLine();

  std::map<QString, BuddyAddr> Readers() const;
  std::vector<GroupRecord> Groups() const;
  std::optional<BuddyAddr> Reader(const QString& name) const;
  // -1 stopped, 0 running, else the online count the server reported.
  int state() const { return state_.load(); }
  uint16_t localPort() const { return localPort_.load(); }
  QString userName() const;
  void SetUserName(const QString& name);
  void SetBook(const QString& book);
  int memberLevel() const { return level_.load(); }
  // The member's level the presence reports from now on.
  void SetMemberLevel(int level) { level_.store(level); }
  bool uploadBarred() const { return barred_.load(); }
  // The server answered a group text (how many readers it reached), or -1.
  int lastGroupDelivery() const { return groupDelivered_.load(); }

 private:
  struct PendingSend;
  struct Stream;
  void ReceiveLoop();
  void HandleDatagram(const char* data, size_t size, bool truncated, const Endpoint& from);
  struct Payload {
    Header header;
    Endpoint from;
  };
  void HandleHeader(const Header& h, const Endpoint& from);
  void HandlePayload(const Payload& p, QByteArrayView payload, bool truncated);
  bool HandleStream(QByteArrayView d);
  void SendThread(QString recipient, QString text, std::shared_ptr<PendingSend> send);
  bool Deliver(const QString& recipient, const QString& text, PendingSend& send);
  bool SendTo(const Endpoint& to, const QByteArray& datagram);
  void SendToServer(const QByteArray& datagram) { SendTo(options_.server, datagram); }
  void QueueLine(const QString& text, int kind);
  void Notify(Event e);
  void NoteSender(const QString& name, const Endpoint& from);
  PresenceInfo Presence() const;
  void CloseSocket();

  Options options_;
  mutable std::mutex mutex_;  // lists, names, lines, pending sends
  std::condition_variable changed_;
  std::function<void(Event)> notify_;
  std::function<void(const QString&, bool)> sendResult_;
  std::map<QString, BuddyAddr> readers_;
  std::vector<GroupRecord> groups_;
  std::deque<ChatLine> lines_;
  std::list<std::shared_ptr<PendingSend>> sends_;
  std::map<QString, int> finds_;  // readers the server is asked to find
  std::unique_ptr<Stream> stream_;
  // Per source, the header whose payload that source sends next. Kept per
  // source so that a datagram from someone else arriving between a reader's
  // header and body does not make us lose the body.
  std::vector<Payload> payloads_;
  void ExpectPayload(const Header& h, const Endpoint& from);
  QString userName_;
  QString book_;

  std::atomic<int> fd_{-1};
  int wake_ = -1;
  std::atomic<int> state_{-1};
  std::atomic<uint16_t> localPort_{0};
  std::atomic<int> level_;
  std::atomic<bool> barred_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<int> groupDelivered_{-1};
  std::thread receiver_;
  std::vector<std::thread> senders_;
  std::mutex sendersMutex_;
  std::mutex pairMutex_;  // a text's header and body go out back to back, nothing between
};

// The line shown for a send that failed, its first word the recipient.
QString SendFailedNote(const QString& recipient, bool addressChanged);

}  // namespace pelko::chat
