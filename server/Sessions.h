#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace pelko::server {

// The log-in sessions the server hands out as cookies.  A session ends when
// it has not been used for `idleMs`, when it is older than `maxAgeMs`, or
// when its member logs in more than `perMember` times since (the oldest goes
// first), so neither a stolen cookie nor repeated log-ins live for ever.
struct SessionLimits {
  qint64 idleMs = 7LL * 24 * 3600 * 1000;
  qint64 maxAgeMs = 30LL * 24 * 3600 * 1000;
  qsizetype perMember = 8;
};

class SessionTable {
 public:
  using Limits = SessionLimits;
  using Clock = std::function<qint64()>;  // milliseconds

  explicit SessionTable(Limits limits = Limits(), Clock clock = {});

  // A new random token for the member.
  QByteArray Create(const QString& member);
  // The member of a live session (its idle time restarts), or nothing.
  std::optional<QString> Find(const QByteArray& token);
  qsizetype size() const { return sessions_.size(); }

 private:
  struct Session {
    QString member;
    qint64 created = 0;
    qint64 used = 0;
  };
  void Drop(const QByteArray& token);
  void DropExpired(qint64 now);

  Limits limits_;
  Clock clock_;
  QHash<QByteArray, Session> sessions_;
  QHash<QString, QList<QByteArray>> byMember_;  // oldest first
  qint64 lastSweep_ = 0;
};

}  // namespace pelko::server
