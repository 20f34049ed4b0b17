#pragma once
// The chat's presence server: who is online and where, the reader and group
// lists, finding a reader who moved, and group fan-out, over UDP.
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "social/chat/ChatProtocol.h"

class QUdpSocket;
class QTimer;

namespace pelko::server {

class PresenceServer : public QObject {
  Q_OBJECT
 public:
  // A member's level by name, as the library's database has it; nothing for
  // a name that is no member (shown with level 1).
  using LevelLookup = std::function<std::optional<int>(const QString& name)>;
  // The one group every online reader belongs to.
  static constexpr int32_t kEveryoneGroup = chat::kGroupBase;
  static QString EveryoneGroupName() { return QStringLiteral("群_所有用户"); }

  explicit PresenceServer(LevelLookup levels, QObject* parent = nullptr);
  ~PresenceServer() override;

  // The port bound (useful with 0), or 0 on failure.
  quint16 Listen(const QHostAddress& address, quint16 port);

  int onlineCount() const { return int(byName_.size()); }
  int upgradeStarts() const { return upgradeStarts_; }
  // Readers not heard from for this long are dropped (clients repeat their
  // presence every 200 s).
  void SetExpiry(qint64 seconds) { expiry_ = seconds; }
  void SetClock(std::function<qint64()> now) { now_ = std::move(now); }
  // Handles one datagram as if it came from `ip`:`port` (host order).
  void Handle(QByteArrayView datagram, uint32_t ip, uint16_t port);

 private:
  struct Online {
    chat::ReaderRecord record;
    qint64 lastSeen = 0;
  };
  static quint64 Key(uint32_t ip, uint16_t port) { return quint64(ip) << 16 | port; }
  void ReadPending();
  void Send(uint32_t ip, uint16_t port, const QByteArray& datagram);
  void DropExpired();
  void Remove(const QString& name);
  // The reader registered at this address, or nullptr.
  Online* AtAddress(uint32_t ip, uint16_t port);
  int LevelOf(const QString& name);
  const chat::ReaderListAnswer& ListAnswer();

  LevelLookup levels_;
  QUdpSocket* socket_ = nullptr;
  QTimer* sweep_ = nullptr;
  QHash<QString, Online> byName_;
  QHash<quint64, QString> byAddress_;
  struct CachedLevel {
    int level;
    qint64 at;
  };
  QHash<QString, CachedLevel> levelCache_;
  std::function<qint64()> now_;
  qint64 expiry_ = 600;
  int upgradeStarts_ = 0;
  // The list answer, built again only after the roster changed.
  chat::ReaderListAnswer list_;
  bool listDirty_ = true;
};

}  // namespace pelko::server
