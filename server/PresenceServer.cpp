/*
 * Runs a UDP presence service for online readers. byName_ maps a name to its record and last-seen
 * time, and byAddress_ maps a sender address to that name; presence handling and Remove change
 * both maps together. Listen must run first, because it creates the socket that ReadPending and
 * Send use. It also starts a one-minute sweep, DropExpired. ReadPending hands each IPv4 datagram
 * to Handle, which dispatches by request kind. The reader-list answer is cached and rebuilt only
 * after listDirty_ is set.
 */
#include "server/PresenceServer.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace pelko::server {

using namespace pelko::chat;

PresenceServer::PresenceServer(LevelLookup levels, QObject* parent)
    : QObject(parent), levels_(std::move(levels)), now_([] { return QDateTime::currentSecsSinceEpoch(); }) {}

PresenceServer::~PresenceServer() = default;

// Returns 0 when the bind fails, otherwise the port actually bound, which matters when port 0 is
// asked for.
quint16 PresenceServer::Listen(const QHostAddress& address, quint16 port) {
  auto* s = new QUdpSocket(this);
  if (!s->bind(address, port)) {
    delete s;
    return 0;
  }
  // Many readers announce themselves at once after a restart.
  s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
  s->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 4 << 20);
  socket_ = s;
  connect(s, &QUdpSocket::readyRead, this, &PresenceServer::ReadPending);
  sweep_ = new QTimer(this);
  sweep_->setInterval(60000);
  connect(sweep_, &QTimer::timeout, this, &PresenceServer::DropExpired);
  sweep_->start();
  return s->localPort();
}

void PresenceServer::ReadPending() {
  while (socket_->hasPendingDatagrams()) {
    // Reading kRequestSize + 1 bytes keeps an over-long datagram distinguishable from one of
    // exactly kRequestSize bytes.
    const QNetworkDatagram d = socket_->receiveDatagram(kRequestSize + 1);
    bool ipv4 = false;
    const uint32_t ip = d.senderAddress().toIPv4Address(&ipv4);
    // Senders that are not IPv4 are dropped because records hold a 32-bit address.
    if (!ipv4 || d.senderPort() <= 0) continue;
    Handle(d.data(), ip, uint16_t(d.senderPort()));
  }
}

void PresenceServer::Send(uint32_t ip, uint16_t port, const QByteArray& datagram) {
  if (socket_) socket_->writeDatagram(datagram, QHostAddress(ip), port);
}

// A level is reused for 60 seconds. Example: cached at 100, it is reused at 159 and looked up
// again at 160. With no lookup or no answer the level is 1, and each sweep clears the cache.
int PresenceServer::LevelOf(const QString& name) {
  const qint64 now = now_();
  auto it = levelCache_.find(name);
  if (it != levelCache_.end() && now - it->at < 60) return it->level;
  const std::optional<int> level = levels_ ? levels_(name) : std::nullopt;
  const int l = level.value_or(1);
  levelCache_.insert(name, {l, now});
  return l;
}

// The pointer stays valid only until byName_ changes.
PresenceServer::Online* PresenceServer::AtAddress(uint32_t ip, uint16_t port) {
  auto a = byAddress_.constFind(Key(ip, port));
  if (a == byAddress_.constEnd()) return nullptr;
  auto it = byName_.find(*a);
  return it == byName_.end() ? nullptr : &*it;
}

void PresenceServer::Remove(const QString& name) {
  auto it = byName_.find(name);
  if (it == byName_.end()) return;
  listDirty_ = true;
  byAddress_.remove(Key(it->record.ip, it->record.port));
  byName_.erase(it);
}

void PresenceServer::DropExpired() {
  const qint64 now = now_();
  QStringList gone;
  for (auto it = byName_.cbegin(); it != byName_.cend(); ++it)
    if (now - it->lastSeen > expiry_) gone << it.key();
  for (const QString& n : gone) Remove(n);
  levelCache_.clear();
}

const ReaderListAnswer& PresenceServer::ListAnswer() {
  if (!listDirty_) return list_;
  // One datagram holds 30 readers: the ones heard from most recently.
  std::vector<const Online*> all;
  all.reserve(size_t(byName_.size()));
  for (const Online& o : byName_) all.push_back(&o);
  // partial_sort orders only the first n entries: newest lastSeen first, then by name on ties.
  const size_t n = std::min(all.size(), size_t(kMaxListRecords - 1));
  std::partial_sort(all.begin(), all.begin() + qsizetype(n), all.end(), [](const Online* a, const Online* b) {
    return a->lastSeen != b->lastSeen ? a->lastSeen > b->lastSeen : a->record.name < b->record.name;
  });
  std::vector<ReaderRecord> readers;
  for (size_t i = 0; i < n; ++i) readers.push_back(all[i]->record);
  list_ = MakeReaderList(kReaderListCrc, readers, {{EveryoneGroupName(), kEveryoneGroup}});
  listDirty_ = false;
  return list_;
}

void PresenceServer::Handle(QByteArrayView datagram, uint32_t ip, uint16_t port) {
  const std::optional<Request> r = ParseRequest(datagram);
  if (!r) return;
  const qint64 now = now_();
  // The sender is identified by its address alone.
  Online* self = AtAddress(ip, port);
  // Every request but presence comes from a reader who announced itself
  // from that address, under the name it gives.
  if (r->kind != kPresence && !self) return;
  if (self) self->lastSeen = now;

  switch (r->kind) {
    case kPresence: {
      if (r->name.isEmpty()) return;
      // A renamed client (after a member log-in) leaves its old name.
      if (self && self->record.name != r->name) Remove(self->record.name);
      const int level = LevelOf(r->name);
      auto it = byName_.find(r->name);
      if (it == byName_.end()) {
        it = byName_.insert(r->name, Online{});
        // lastLogin is set only for a new name, so a reader reconnecting under the same name keeps
        // it.
        it->record.lastLogin = now;
      } else {
        // The reader moved (a new socket): the old address is forgotten.
        byAddress_.remove(Key(it->record.ip, it->record.port));
      }
      ReaderRecord& rec = it->record;
      rec.name = r->name;
      rec.ip = ip;
      rec.port = port;
      rec.book = r->presence.book;
      // The level is the database's, never the one the client claims.
      rec.versionWord = MakeVersionWord(std::max(level, 0), int(r->presence.versionWord & 0xffffu));
      rec.build = r->presence.build;
      rec.osMajor = r->presence.osMajor;
      rec.osMinor = r->presence.osMinor;
      rec.osBuild = r->presence.osBuild;
      rec.codePage = r->presence.codePage;
      it->lastSeen = now;
      byAddress_.insert(Key(ip, port), r->name);
      listDirty_ = true;
      // A barred reader stays listed but is told so, and every presence gets the online count.
      if (level <= 0) Send(ip, port, EncodeHeader({kBarred, 0, 0, {}}));
      Send(ip, port, EncodeHeader({kOnlineCount, onlineCount(), 0, {}}));
      return;
    }
    case kSignOff:
      // A reader can sign off only its own name.
      if (r->name == self->record.name) Remove(r->name);
      return;
    case kFindReader: {
      auto it = byName_.constFind(r->name);
      if (it == byName_.constEnd() || it->record.name == self->record.name) return;
      // The wanted reader greets the one looking for it, from its own socket.
      Send(it->record.ip, it->record.port,
           EncodeHeader({kGreetRequest, int32_t(ip), port, self->record.name}));
      return;
    }
    case kListening:
      if (r->name == self->record.name) {
        self->record.book = FitName(r->text);
        listDirty_ = true;
      }
      return;
    case kReaderListCrc: {
      const ReaderListAnswer& a = ListAnswer();
      Send(ip, port, a.header);
      Send(ip, port, a.records);
      return;
    }
    // This request is only counted and gets no answer.
    case kUpgradeStarting: ++upgradeStarts_; return;
    default: break;
  }
  if (IsGroupKind(r->kind)) {
    // Only the everyone group is relayed, and only under the sender's own name. Each other reader
    // receives the header, then the text.
    if (r->kind != kEveryoneGroup || r->name != self->record.name) return;
    const std::optional<QByteArray> text = EncodeText(r->text);
    if (!text) return;
    const QByteArray header = EncodeHeader({r->kind, int32_t(text->size()), 0, r->name});
    int reached = 0;
    for (const Online& o : std::as_const(byName_)) {
      if (o.record.name == r->name) continue;
      Send(o.record.ip, o.record.port, header);
      Send(o.record.ip, o.record.port, *text);
      ++reached;
    }
    // The sender learns that the server passed it on, and to how many.
    Send(ip, port, EncodeHeader({kAck, reached, 0, {}}));
  }
}

}  // namespace pelko::server
