/*
 * Runs the reader side of the chat over one UDP socket: presence and list requests go to the
 * server, one-to-one texts go straight to other readers, and a receiver thread handles what comes
 * back. ReceiveLoop polls the socket together with an eventfd that Stop writes to; each datagram
 * is the payload an earlier header from that source announced, a record of a count-then-records
 * stream from the server, or a header of its own. The reader and group lists, the line queue and
 * every send's state sit under mutex_, and waiters sleep on changed_ until a datagram or Stop
 * changes them. Each one-to-one text runs Deliver on its own thread, which Stop joins before
 * closing the socket; Start must come first, since nothing is sent while fd_ is negative.
 */
#include "social/chat/ChatClient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QtEndian>
#include <algorithm>

#include <cerrno>
#include <cstring>

#include "base/Translate.h"

namespace pelko::chat {

// Takes "host" or "host:port", using kDefaultServerPort when there is no colon, and resolves IPv4
// only; the first address found is returned in host byte order.
std::optional<Endpoint> ResolveEndpoint(const QString& text) {
  QString host = text.trimmed();
  uint port = kDefaultServerPort;
  const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
  if (colon >= 0) {
    bool ok = false;
    port = host.mid(colon + 1).toUInt(&ok);
    // Unlike the server's --listen, port 0 is refused here, since a peer needs a real port.
    if (!ok || port == 0 || port > 65535) return std::nullopt;
    host.truncate(colon);
  }
  if (host.isEmpty()) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  const auto* a = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  Endpoint e{ntohl(a->sin_addr.s_addr), uint16_t(port)};
  freeaddrinfo(found);
  return e;
}

QString EndpointText(const Endpoint& e) {
  return QStringLiteral("%1.%2.%3.%4:%5")
      .arg(e.ip >> 24)
      .arg((e.ip >> 16) & 255)
      .arg((e.ip >> 8) & 255)
      .arg(e.ip & 255)
      .arg(e.port);
}

QString SendFailedNote(const QString& recipient, bool addressChanged) {
  QString note = recipient + QLatin1Char(' ') + Translate(QStringLiteral("send failed."));
  if (addressChanged) note += QLatin1Char(' ') + Translate(QStringLiteral("IP changed."));
  return note;
}

// One one-to-one text on its way: where it went last and what came back.
struct ChatClient::PendingSend {
  QString recipient;
  Endpoint target;
  bool acked = false;
  bool addressChanged = false;
  // Once done is set, acknowledgements and greetings no longer match this send; exited, set after
  // the result callback, is what lets SendChat join the thread.
  std::atomic<bool> done{false};    // no longer waiting for anything
  std::atomic<bool> exited{false};  // the thread has nothing left to do
  std::thread thread;
};

// A list that arrives as a count and then one record per datagram.
struct ChatClient::Stream {
  enum Stage { ReaderCount, Readers, GroupCount, Groups } stage;
  bool groupsOnly = false;
  int remaining = 0;
  std::vector<ReaderRecord> readers;
  std::vector<GroupRecord> groups;
};

// A header whose payload is the next datagram from the same source.
ChatClient::ChatClient(Options options)
    : options_(std::move(options)), userName_(FitName(options_.userName)), book_(options_.book),
      level_(options_.memberLevel) {}

ChatClient::~ChatClient() { Stop(); }

void ChatClient::SetNotify(std::function<void(Event)> notify) {
  std::lock_guard lock(mutex_);
  notify_ = std::move(notify);
}

// The callback is copied under the lock and called outside it, so it may call back into methods
// that take mutex_.
void ChatClient::Notify(Event e) {
  std::function<void(Event)> n;
  {
    std::lock_guard lock(mutex_);
    n = notify_;
  }
  if (n) n(e);
}

void ChatClient::SetSendResult(std::function<void(const QString&, bool)> result) {
  std::lock_guard lock(mutex_);
  sendResult_ = std::move(result);
}

// SendChat resets groupDelivered_ to -1 and the server's acknowledgement sets it, so -1 comes back
// on timeout or stop.
int ChatClient::WaitGroupDelivery(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return groupDelivered_.load() >= 0 || stopping_; });
  return groupDelivered_.load();
}

bool ChatClient::WaitSignedOn(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // state_ holds the server's online count (-1 when closed, 0 until the first count arrives), so
  // only a count above zero means signed on.
  return changed_.wait_for(lock, timeout, [&] { return state_.load() > 0 || stopping_; }) && state_.load() > 0;
}

QString ChatClient::userName() const {
  std::lock_guard lock(mutex_);
  return userName_;
}

void ChatClient::SetUserName(const QString& name) {
  std::lock_guard lock(mutex_);
  userName_ = FitName(name);
}

void ChatClient::SetBook(const QString& book) {
  std::lock_guard lock(mutex_);
  book_ = book;
}

bool ChatClient::running() const { return fd_.load() >= 0; }

PresenceInfo ChatClient::Presence() const {
  PresenceInfo p;
  {
    std::lock_guard lock(mutex_);
    p.book = book_;
  }
  p.versionWord = MakeVersionWord(level_.load());
  p.build = kClientBuild;
  utsname u{};
  if (uname(&u) == 0) {
    // A kernel release such as 6.5.0-14-generic yields 6, 5 and 0, the third part being cut at its
    // first dash.
    const QStringList parts = QString::fromLatin1(u.release).split(QLatin1Char('.'));
    p.osMajor = parts.value(0).toInt();
    p.osMinor = parts.value(1).toInt();
    p.osBuild = parts.value(2).section(QLatin1Char('-'), 0, 0).toInt();
  }
  p.codePage = options_.codePage;
  return p;
}

std::optional<QString> ChatClient::Start(bool withReceiver) {
  // Calling Start while running stops the old socket and threads first.
  if (running()) Stop();
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return QStringLiteral("create socket error");
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t len = sizeof any;
  // Binding with port 0 lets the system choose one, and getsockname reads back which.
  if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&any), &len) != 0) {
    close(fd);
    return QStringLiteral("bind error");
  }
  // Stop writes to this eventfd to wake the receiver out of poll.
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    close(fd);
    return QStringLiteral("create socket error");
  }
  localPort_ = ntohs(any.sin_port);
  {
    std::lock_guard lock(mutex_);
    readers_.clear();
    groups_.clear();
    finds_.clear();
  }
  stream_.reset();
  payloads_.clear();
  stopping_ = false;
  // fd_ must be set before SendPresence, which sends nothing while not running.
  fd_ = fd;
  SendPresence();
  state_ = 0;
  if (withReceiver) receiver_ = std::thread(&ChatClient::ReceiveLoop, this);
  return std::nullopt;
}

void ChatClient::Stop() {
  const int fd = fd_.load();
  if (fd < 0) return;
  // The sign-off goes out while the socket is still open.
  SendToServer(MakeSignOff(userName()));
  {
    std::lock_guard lock(mutex_);
    // Set under mutex_ so every waiter's predicate sees it once notify_all wakes them.
    stopping_ = true;
  }
  changed_.notify_all();
  const uint64_t one = 1;
  if (write(wake_, &one, sizeof one) < 0) {
    // The loop also ends on its next datagram; nothing else to do.
  }
  if (receiver_.joinable()) receiver_.join();
  // The locks are taken in the same order as in SendChat; the joins happen outside them because
  // send threads take mutex_.
  std::list<std::shared_ptr<PendingSend>> sends;
  {
    std::lock_guard lock(sendersMutex_);
    std::lock_guard lock2(mutex_);
    sends.swap(sends_);
  }
  for (auto& s : sends)
    if (s->thread.joinable()) s->thread.join();
  // Closed only after every send thread taken from sends_ has been joined.
  CloseSocket();
}

void ChatClient::CloseSocket() {
  // exchange makes a second call find -1 and close nothing more.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) {
    shutdown(fd, SHUT_RDWR);
    close(fd);
  }
  if (wake_ >= 0) close(wake_);
  wake_ = -1;
  state_ = -1;
  localPort_ = 0;
}

bool ChatClient::SendTo(const Endpoint& to, const QByteArray& datagram) {
  const int fd = fd_.load();
  if (fd < 0 || to.port == 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(to.ip);
  a.sin_port = htons(to.port);
  // True only when the whole datagram was handed to the socket.
  return sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         datagram.size();
}

void ChatClient::SendPresence() {
  // Sends nothing before Start or after Stop.
  if (running()) SendToServer(MakePresence(userName(), Presence()));
}
void ChatClient::RequestReaders() { SendToServer(MakeShortRequest(kReaderListCrc)); }
void ChatClient::ReportListening(const QString& title) { SendToServer(MakeListening(userName(), title)); }
void ChatClient::ReportUpgradeStarting() { SendToServer(MakeShortRequest(kUpgradeStarting)); }

void ChatClient::QueueLine(const QString& text, int kind) {
  {
    std::lock_guard lock(mutex_);
    lines_.push_back({text, kind});
  }
  Notify(Event::ChatLineArrived);
}

std::optional<ChatLine> ChatClient::TakeLine() {
  std::lock_guard lock(mutex_);
  if (lines_.empty()) return std::nullopt;
  ChatLine l = lines_.front();
  lines_.pop_front();
  return l;
}

std::map<QString, BuddyAddr> ChatClient::Readers() const {
  std::lock_guard lock(mutex_);
  return readers_;
}

std::vector<GroupRecord> ChatClient::Groups() const {
  std::lock_guard lock(mutex_);
  return groups_;
}

std::optional<BuddyAddr> ChatClient::Reader(const QString& name) const {
  std::lock_guard lock(mutex_);
  auto it = readers_.find(name);
  if (it == readers_.end()) return std::nullopt;
  return it->second;
}

// Group texts go once to the server with no thread, their delivery read through WaitGroupDelivery;
// one-to-one texts need a non-empty fitted name and text that encodes.
bool ChatClient::SendChat(int kind, const QString& recipient, const QString& text) {
  if (!running()) return false;
  if (IsGroupKind(kind)) {
    auto d = MakeGroupText(kind, userName(), text);
    if (!d) return false;
    groupDelivered_ = -1;
    return SendTo(options_.server, *d);
  }
  const QString to = FitName(recipient);
  if (to.isEmpty() || !EncodeText(text)) return false;
  auto send = std::make_shared<PendingSend>();
  send->recipient = to;
  // sendersMutex_ is held until the thread is assigned, so Stop cannot take the list while this
  // send is not yet joinable.
  std::lock_guard lock(sendersMutex_);
  // Threads that have finished are joined here, so that a long chat does
  // not collect them; never while holding the lock they may still take.
  std::list<std::shared_ptr<PendingSend>> finished;
  {
    std::lock_guard lock2(mutex_);
    for (auto it = sends_.begin(); it != sends_.end();) {
      // next is taken first, since after the splice the iterator belongs to finished.
      auto next = std::next(it);
      if ((*it)->exited) finished.splice(finished.end(), sends_, it);
      it = next;
    }
    sends_.push_back(send);
  }
  for (auto& f : finished)
    if (f->thread.joinable()) f->thread.join();
  send->thread = std::thread(&ChatClient::SendThread, this, to, text, send);
  return true;
}

void ChatClient::SendThread(QString recipient, QString text, std::shared_ptr<PendingSend> send) {
  const bool delivered = Deliver(recipient, text, *send);
  // Marked done before reporting, so later acknowledgements and greetings skip this send.
  send->done = true;
  std::function<void(const QString&, bool)> result;
  {
    std::lock_guard lock(mutex_);
    // No result is reported once Stop has begun.
    if (!stopping_) result = sendResult_;
  }
  if (result) result(recipient, delivered);
  send->exited = true;
}

// Up to two tries: send to the listed address and wait poll × ackPolls for an acknowledgement; if
// none comes, ask the server where the reader is, wait poll × findPolls for a greeting that moves
// them, then try the listed address once more. With poll at 100 ms and ackPolls at 30, each try
// waits 3 s.
bool ChatClient::Deliver(const QString& recipient, const QString& text, PendingSend& sendRef) {
  PendingSend* send = &sendRef;
  // SendChat already checked that the text encodes, so the optional is filled.
  const QByteArray body = *EncodeText(text);
  bool addressChanged = false;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    // Looked up again on each try, so a greeting's new address is used the second time.
    std::optional<BuddyAddr> to = Reader(recipient);
    if (to) {
      {
        std::lock_guard lock(mutex_);
        send->target = {to->Ip, to->Port};
        // The target is set under mutex_ because HandleHeader matches acknowledgements against it.
        send->acked = false;
      }
      const Endpoint target{to->Ip, to->Port};
      {
        // The receiver takes the datagram after a header as its text: the
        // two never interleave with another send's.
        const QByteArray header = EncodeHeader({kText, int32_t(body.size()), 0, userName()});
        std::lock_guard pair(pairMutex_);
        SendTo(target, header);
        SendTo(target, body);
      }
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, options_.poll * options_.ackPolls, [&] { return send->acked || stopping_; });
      if (send->acked) return true;
      if (stopping_) return false;
    }
    if (attempt == 2) break;
    // The retry is queued as a chat line before the search starts.
    QString note = recipient + QLatin1Char(' ') + Translate(QStringLiteral("send failed. retry via server."));
    if (!to) note += QLatin1Char(' ') + Translate(QStringLiteral("no such user?"));
    QueueLine(note, kText);
    {
      std::lock_guard lock(mutex_);
      // finds_ counts concurrent searches per name; greetings are accepted only while the count is
      // above zero.
      ++finds_[recipient];
      send->addressChanged = false;
    }
    SendToServer(MakeFindReader(recipient));
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, options_.poll * options_.findPolls, [&] { return send->addressChanged || stopping_; });
    addressChanged = send->addressChanged;
    // The count drops whether or not a greeting came, and the name leaves finds_ at zero.
    if (--finds_[recipient] <= 0) finds_.erase(recipient);
    if (stopping_) return false;
  }
  QueueLine(SendFailedNote(recipient, addressChanged), kText);
  return false;
}

void ChatClient::ReceiveLoop() {
  // One byte more than the largest payload, so that a longer one shows.
  std::vector<char> buf(kMaxRawBytes + 1);
  while (state_.load() != -1 && !stopping_.load()) {
    pollfd fds[2] = {{fd_.load(), POLLIN, 0}, {wake_, POLLIN, 0}};
    // No timeout: only a datagram, an error or Stop's eventfd wakes the loop.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event on the eventfd means Stop.
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) {
      if (fds[0].revents & (POLLNVAL | POLLHUP)) break;
      continue;
    }
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // MSG_TRUNC makes recvfrom report the datagram's real length even when it did not fit, which
    // is how a cut datagram is detected.
    const ssize_t n = recvfrom(fds[0].fd, buf.data(), buf.size(), MSG_TRUNC | MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      if (errno == EBADF || errno == ENOTSOCK) break;
      continue;  // e.g. a peer's port was closed: nothing to report here
    }
    const bool truncated = size_t(n) > buf.size();
    HandleDatagram(buf.data(), truncated ? buf.size() : size_t(n), truncated,
                   {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)});
  }
}

void ChatClient::HandleDatagram(const char* data, size_t size, bool truncated, const Endpoint& from) {
  const QByteArrayView d(data, qsizetype(size));
  auto pending = std::find_if(payloads_.begin(), payloads_.end(),
                               [&](const Payload& p) { return p.from == from; });
  if (pending != payloads_.end()) {
    const Payload p = *pending;
    payloads_.erase(pending);
    // The payload is the next datagram from the same source, of the size its
    // header announced; anything else (say an acknowledgement that came in
    // between) is read as a datagram of its own.
    const Header& h = p.header;
    // A reader list spans value1 + value2 records: 3 readers and 2 groups make 5 × kRecordSize
    // bytes.
    const qint64 expected = h.kind == kReaderList || h.kind == kReaderListCrc
                                ? (qint64(h.value1) + h.value2) * kRecordSize
                                : qint64(h.value1);
    const qint64 got = truncated ? qint64(kMaxRawBytes) + 1 : qint64(size);
    // A cut datagram is passed on whatever its size, so HandlePayload can report the loss.
    if (got == expected || truncated) {
      HandlePayload(p, d, truncated);
      return;
    }
  }
  // A server datagram that does not fit the stream ends it and is then read as a header.
  if (from == options_.server && stream_) {
    if (HandleStream(d)) return;
    stream_.reset();
  }
  // A cut datagram that was no expected payload is dropped.
  if (truncated) return;
  if (auto h = ParseHeader(d)) HandleHeader(*h, from);
}

void ChatClient::HandleHeader(const Header& h, const Endpoint& from) {
  const bool fromServer = from == options_.server;
  switch (h.kind) {
    case kReaderListStream:
    case kGroupListStream:
      if (!fromServer) return;
      // A new stream header replaces any stream still in progress.
      stream_ = std::make_unique<Stream>();
      stream_->groupsOnly = h.kind == kGroupListStream;
      stream_->stage = stream_->groupsOnly ? Stream::GroupCount : Stream::ReaderCount;
      return;
    case kOnlineCount:
      if (!fromServer) return;
      {
        std::lock_guard lock(mutex_);
        // Written under mutex_ so WaitSignedOn's predicate cannot miss the change.
        state_ = h.value1;
      }
      changed_.notify_all();
      Notify(Event::OnlineCountChanged);
      return;
    case kReaderList:
    case kReaderListCrc:
      if (fromServer) ExpectPayload(h, from);
      return;
    case kBarred:
      if (!fromServer) return;
      // Level 0 then goes into every later presence word.
      level_ = 0;
      barred_ = true;
      Notify(Event::Barred);
      return;
    case kText:
    case kRawBytes:
      // A text header without a sender name announces no payload.
      if (!h.name.isEmpty()) ExpectPayload(h, from);
      return;
    case kAck: {
      std::lock_guard lock(mutex_);
      // The server's acknowledgement carries the group delivery count in value1.
      if (fromServer) {
        groupDelivered_ = h.value1;
      } else {
        // Only the oldest unanswered send to that very address.
        for (auto& s : sends_)
          if (!s->acked && !s->done && s->target == from) {
            s->acked = true;
            break;
          }
      }
      changed_.notify_all();
      return;
    }
    case kGreetRequest: {
      if (!fromServer) return;
      // The server names an address in value1 and value2; the greeting sent there carries this
      // reader's name from this socket.
      const Endpoint to{uint32_t(h.value1), h.value2};
      std::lock_guard pair(pairMutex_);
      SendTo(to, EncodeHeader({kGreeting, 0, 0, userName()}));
      return;
    }
    case kGreeting: {
      bool moved = false;
      {
        std::lock_guard lock(mutex_);
        if (!finds_.count(h.name)) return;  // nobody asked where this reader went
        // The greeting's source becomes the reader's address, and pending sends to that name are
        // woken as moved.
        BuddyAddr& b = readers_[h.name];
        b.Ip = from.ip;
        b.Port = from.port;
        for (auto& s : sends_)
          if (s->recipient == h.name && !s->done) s->addressChanged = true;
        moved = true;
      }
      changed_.notify_all();
      if (moved) Notify(Event::ReaderListChanged);
      return;
    }
    default:
      // Group texts are taken only from the server and need a sender name.
      if (IsGroupKind(h.kind) && fromServer && !h.name.isEmpty())
        ExpectPayload(h, from);
      return;
  }
}

void ChatClient::NoteSender(const QString& name, const Endpoint& from) {
  std::lock_guard lock(mutex_);
  // A reader the list already knows is never moved by a text: only the
  // server's lists and a requested greeting say where a reader is.
  if (!readers_.count(name)) {
    BuddyAddr b;
    b.Ip = from.ip;
    b.Port = from.port;
    readers_.emplace(name, b);
  }
}

void ChatClient::ExpectPayload(const Header& h, const Endpoint& from) {
  // One pending payload per source: a new header replaces an older one whose body never came.
  std::erase_if(payloads_, [&](const Payload& p) { return p.from == from; });
  // Headers whose body never came must not pile up: keep the newest few.
  constexpr size_t kMaxPending = 64;
  if (payloads_.size() >= kMaxPending) payloads_.erase(payloads_.begin());
  payloads_.push_back({h, from});
}

void ChatClient::HandlePayload(const Payload& p, QByteArrayView d, bool truncated) {
  const Header h = p.header;
  const Endpoint from = p.from;
  // Both lists are replaced as a whole.
  if (h.kind == kReaderList || h.kind == kReaderListCrc) {
    auto list = ParseReaderList(h, d);
    if (!list) return;
    {
      std::lock_guard lock(mutex_);
      readers_.clear();
      for (const ReaderRecord& r : list->readers)
        readers_[r.name] = {r.ip, r.port, r.book, r.versionWord, r.build, r.osMajor, r.osMinor, r.osBuild,
                            r.codePage, r.lastLogin};
      groups_ = list->groups;
    }
    Notify(Event::ReaderListChanged);
    return;
  }
  const bool text = h.kind != kRawBytes;
  if (h.name == userName()) return;  // our own text reflected back
  if (truncated || (text && d.size() > kMaxTextBytes)) {
    // Never shown cut: the sender hears no acknowledgement and says so.
    QueueLine(h.name + QLatin1Char(' ') + Translate(QStringLiteral("（一条过长的消息已丢失）")),
              text ? h.kind : kText);
    return;
  }
  // A size mismatch is dropped without acknowledgement, so the sender falls back to asking the
  // server.
  if (d.size() != h.value1) return;
  QString line;
  if (text) {
    auto t = DecodeText(d);
    if (!t) return;
    line = *t;
  } else {
    line = QStringLiteral("$borrow$1ok");
  }
  // The line is queued before the acknowledgement goes out: once the sender
  // hears "delivered", the text is already waiting for the window.
  QueueLine(h.name + QLatin1Char(' ') + line, h.kind == kRawBytes ? kText : h.kind);
  // Only one-to-one texts are acknowledged, and the sender is noted so a reply can reach it.
  if (h.kind == kText || h.kind == kRawBytes) {
    NoteSender(h.name, from);
    std::lock_guard pair(pairMutex_);
    SendTo(from, EncodeHeader({kAck, 0, 0, userName()}));
  }
}

// Expects a four-byte little-endian reader count, that many reader records, a group count and that
// many groups; a groups-only stream starts at the group count. Any datagram that does not parse
// returns false, and the caller then drops the stream.
bool ChatClient::HandleStream(QByteArrayView d) {
  Stream& s = *stream_;
  // Counts are bounded by what one server can sensibly list.
  constexpr int kMaxStreamed = 100000;
  auto count = [&](Stream::Stage next, Stream::Stage empty) {
    if (d.size() != 4) return false;
    const int32_t n = qFromLittleEndian<int32_t>(d.data());
    if (n < 0 || n > kMaxStreamed) return false;
    s.remaining = n;
    // A reader count of zero skips the readers stage; a group count of zero finishes the stream at
    // once.
    s.stage = n > 0 ? next : empty;
    return true;
  };
  bool finished = false;
  switch (s.stage) {
    case Stream::ReaderCount:
      if (!count(Stream::Readers, Stream::GroupCount)) return false;
      return true;
    case Stream::Readers: {
      auto r = ParseReader(d, false);
      if (!r) return false;
      s.readers.push_back(*r);
      if (--s.remaining == 0) s.stage = Stream::GroupCount;
      return true;
    }
    case Stream::GroupCount:
      if (!count(Stream::Groups, Stream::Groups)) return false;
      finished = s.remaining == 0;
      break;
    case Stream::Groups: {
      auto g = ParseGroup(d);
      if (!g) return false;
      s.groups.push_back(*g);
      finished = --s.remaining == 0;
      break;
    }
  }
  if (!finished) return true;
  // stream_ is emptied before the lists are published, so the next server datagram starts fresh.
  std::unique_ptr<Stream> done = std::move(stream_);
  {
    std::lock_guard lock(mutex_);
    // A groups-only stream leaves the reader list as it was.
    if (!done->groupsOnly) {
      readers_.clear();
      // Streamed readers get a last log-in of 0.
      for (const ReaderRecord& r : done->readers)
        readers_[r.name] = {r.ip, r.port, r.book, r.versionWord, r.build, r.osMajor, r.osMinor, r.osBuild,
                            r.codePage, 0};
    }
    groups_ = done->groups;
  }
  Notify(done->groupsOnly ? Event::GroupListChanged : Event::ReaderListChanged);
  return true;
}

}  // namespace pelko::chat
