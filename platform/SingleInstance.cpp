/*
 * Keeps one instance per data folder: the first binds a local socket, and later starts forward
 * their file path to it. A path travels as a little-endian length, then UTF-16LE code units and a
 * zero terminator; the server buffers bytes per connection and decodes every complete frame.
 * ServeSameUserConnections also serves the instance broadcast and drops connections from other
 * users before reading them.
 */
#include "platform/SingleInstance.h"

#include "platform/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QtEndian>

#include <memory>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace pelko {

namespace {
constexpr quint32 kMaxMessage = 64 * 1024;

}  // namespace

bool LocalPeerIsSameUser(qintptr socketDescriptor) {
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED gives the credentials of the process at the other end; any failure counts as a
  // different user.
  if (getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == getuid();
}

void ServeSameUserConnections(QLocalServer* server, QObject* context,
                              const std::function<bool(QByteArray& buffer)>& drain) {
  while (QLocalSocket* socket = server->nextPendingConnection()) {
    if (!LocalPeerIsSameUser(socket->socketDescriptor())) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Both handlers of this socket share the buffer, so bytes that drain leaves behind survive
    // between reads.
    auto buffer = std::make_shared<QByteArray>();
    auto read = [socket, buffer, drain] {
      buffer->append(socket->readAll());
      if (!drain(*buffer)) {
        buffer->clear();
        socket->abort();
      }
    };
    QObject::connect(socket, &QLocalSocket::readyRead, context, read);
    // On disconnect the last bytes are read before the socket is deleted.
    QObject::connect(socket, &QLocalSocket::disconnected, context, [socket, read] {
      read();
      socket->deleteLater();
    });
    // Bytes already waiting are read at once rather than left for a later readyRead.
    if (socket->bytesAvailable() > 0) read();
  }
}

QString SingleInstanceSocketName() {
  // A private data folder is its own instance, and nothing goes outside it
  // (a socket path must stay short).
  if (DataFolderIsPrivate()) {
    const QString inside = DataFolder() + QStringLiteral("pelko.sock");
    if (QFile::encodeName(inside).size() < 100) return inside;
  }
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir + QStringLiteral("/pelko-%1.sock").arg(getuid());
}

QByteArray EncodeForwardedPath(const QString& path) {
  QByteArray out(4, '\0');
  // Example: "a/b" gives n = 8 and the bytes 08 00 00 00 61 00 2F 00 62 00 00 00.
  const quint32 n = quint32(2 * path.size() + 2);
  qToLittleEndian(n, out.data());
  for (QChar c : path) {
    out.append(char(c.unicode() & 0xFF));
    out.append(char(c.unicode() >> 8));
  }
  out.append(2, '\0');
  return out;
}

bool DecodeForwardedPath(QByteArray& buffer, QString& path) {
  if (buffer.size() < 4) return false;
  const quint32 n = qFromLittleEndian<quint32>(buffer.constData());
  // An odd or oversized length cannot start a valid frame, so the whole buffer is dropped; a
  // buffer that is merely short waits for more bytes.
  if (n > kMaxMessage || n % 2) {
    buffer.clear();
    return false;
  }
  if (quint32(buffer.size()) < 4 + n) return false;
  path.clear();
  for (quint32 i = 0; i + 1 < n; i += 2) {
    const char16_t u = char16_t(uchar(buffer[4 + i]) | (uchar(buffer[4 + i + 1]) << 8));
    // Decoding stops at the zero terminator; the whole frame is still consumed below.
    if (u == 0) break;
    path += QChar(u);
  }
  buffer.remove(0, 4 + n);
  return true;
}

bool ForwardToRunningInstance(const QString& path, const QString& socketName) {
  QLocalSocket socket;
  socket.connectToServer(socketName);
  if (!socket.waitForConnected(500)) return false;
  socket.write(EncodeForwardedPath(path));
  if (!socket.waitForBytesWritten(1000)) return false;
  socket.disconnectFromServer();
  return true;
}

SingleInstanceServer::SingleInstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &SingleInstanceServer::OnConnection);
}

bool SingleInstanceServer::Listen(const QString& socketName) {
  if (server_->listen(socketName)) return true;
  // A stale socket from a crashed instance: nobody answers on it.
  QLocalSocket probe;
  probe.connectToServer(socketName);
  // Someone answered, so another instance owns the socket and this one must not take it.
  if (probe.waitForConnected(200)) return false;
  QLocalServer::removeServer(socketName);
  return server_->listen(socketName);
}

void SingleInstanceServer::OnConnection() {
  ServeSameUserConnections(server_, this, [this](QByteArray& buffer) {
    // More than one largest frame waiting means the peer is not sending valid frames, and false
    // aborts it.
    if (buffer.size() > int(kMaxMessage) + 4) return false;
    QString path;
    while (DecodeForwardedPath(buffer, path))
      if (!path.isEmpty()) emit PathReceived(path);
    return true;
  });
}

}  // namespace pelko
