/*
 * Hands out random hex tokens to members and maps each token back to its member while the session
 * lives. Create records a token both in sessions_ and at the end of the member's oldest-first list
 * in byMember_, evicting the oldest beyond perMember. Find checks the idle and age limits on the
 * spot and refreshes the idle time. Drop keeps both maps in step, and a sweep run from Create
 * removes expired sessions nobody looks up.
 */
#include "server/Sessions.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace pelko::server {

SessionTable::SessionTable(Limits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

QByteArray SessionTable::Create(const QString& member) {
  const qint64 now = clock_();
  DropExpired(now);
  // 32 random bytes, filled as eight 32-bit words, become a 64-character hex token.
  QByteArray token(32, '\0');
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(token.data()),
                                       reinterpret_cast<quint32*>(token.data() + token.size()));
  token = token.toHex();
  sessions_.insert(token, Session{member, now, now});
  QList<QByteArray>& tokens = byMember_[member];
  // With perMember 8, the ninth log-in drops the member's first token from both maps.
  tokens << token;
  while (tokens.size() > limits_.perMember) sessions_.remove(tokens.takeFirst());
  return token;
}

std::optional<QString> SessionTable::Find(const QByteArray& token) {
  const qint64 now = clock_();
  const auto it = sessions_.find(token);
  if (it == sessions_.end()) return std::nullopt;
  if (now - it->used > limits_.idleMs || now - it->created > limits_.maxAgeMs) {
    Drop(token);
    return std::nullopt;
  }
  it->used = now;
  return it->member;
}

void SessionTable::Drop(const QByteArray& token) {
  const auto it = sessions_.constFind(token);
  if (it == sessions_.constEnd()) return;
  const QString member = it->member;
  sessions_.erase(it);
  auto m = byMember_.find(member);
  if (m == byMember_.end()) return;
  m->removeAll(token);
  if (m->isEmpty()) byMember_.erase(m);
}

void SessionTable::DropExpired(qint64 now) {
  // A sweep at most once a minute keeps log-ins cheap.
  if (now - lastSweep_ < 60000 && lastSweep_ != 0) return;
  // A lastSweep_ of 0 means the very first call always sweeps.
  lastSweep_ = now;
  // Keys are collected first because Drop erases from sessions_, which the loop is walking.
  QList<QByteArray> dead;
  for (auto it = sessions_.cbegin(); it != sessions_.cend(); ++it)
    if (now - it->used > limits_.idleMs || now - it->created > limits_.maxAgeMs) dead << it.key();
  for (const QByteArray& t : dead) Drop(t);
}

}  // namespace pelko::server
