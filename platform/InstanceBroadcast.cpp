/*
 * Lets the instances of one user exchange one-line notices over local sockets kept in one private
 * folder. Listen checks or creates that folder and binds a socket named by process id and a random
 * number. Send encodes a notice once and writes it to every other socket file there, removing dead
 * ones on the way. Incoming connections from the same user are split into lines, decoded and
 * emitted as Received, and decoding accepts only lines that encode back byte for byte.
 */
#include "platform/InstanceBroadcast.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>


#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/DataFolder.h"
#include "platform/SingleInstance.h"

namespace pelko {
namespace {

constexpr int kMaxNotice = 200;
constexpr int kPeerTimeoutMs = 100;
// A socket nobody answers on and older than this is left from a dead
// instance; a younger one may be a peer between bind and listen.
constexpr int kStaleAfterMs = 2000;

// The folder exists as a real directory of this user that no one else may
// enter; made so when missing.
bool PrivateFolder(const QString& folder) {
  // lstat rather than stat judges a symbolic link as itself; a link is never S_ISDIR, so it is
  // refused.
  const QByteArray path = QFile::encodeName(folder);
  struct stat st {};
  if (::lstat(path.constData(), &st) != 0) {
    // Only the parents are made with mkpath; the last level is made by mkdir so that it has mode
    // 0700 from the start.
    if (!QDir().mkpath(QFileInfo(folder).absolutePath())) return false;
    if (::mkdir(path.constData(), 0700) != 0) return false;
    if (::lstat(path.constData(), &st) != 0) return false;
  }
  // Accepted only as a directory owned by this user with no group or other permission bits set.
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool IsSocketFile(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == getuid();
}

}  // namespace

QByteArray EncodeNotice(const QString& name, const QString& value) {
  static const QRegularExpression kName(QStringLiteral("^[a-z0-9_]+$"));
  if (!kName.match(name).hasMatch() || value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
    return {};
  const QByteArray line = name.toUtf8() + ' ' + value.toUtf8() + '\n';
  return line.size() <= kMaxNotice ? line : QByteArray();
}

bool DecodeNotice(const QByteArray& line, QString& name, QString& value) {
  if (!line.endsWith('\n') || line.size() > kMaxNotice) return false;
  const qsizetype space = line.indexOf(' ');
  if (space <= 0) return false;
  const QString n = QString::fromUtf8(line.left(space));
  // The value is everything after the first space minus the final line feed: for "proxy on\n" (9
  // bytes, space at 5), mid(6, 2) gives "on".
  const QString v = QString::fromUtf8(line.mid(space + 1, line.size() - space - 2));
  // Re-encoding must reproduce the line exactly, which rejects bad names, invalid UTF-8 and stray
  // line breaks in one check.
  if (EncodeNotice(n, v) != line) return false;
  name = n;
  value = v;
  return true;
}

QString InstanceBroadcast::DefaultFolder() {
  // A socket path must stay short (108 bytes with the file name).
  if (DataFolderIsPrivate()) {
    const QString inside = DataFolder() + QStringLiteral("instances");
    // The 80-byte cap leaves room for the pid-random.sock file name within the socket path limit.
    if (QFile::encodeName(inside).size() < 80) return inside;
  }
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/pelko-%1").arg(getuid());
  return dir + QStringLiteral("/pelko-instances");
}

InstanceBroadcast::InstanceBroadcast(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &InstanceBroadcast::OnConnection);
}

InstanceBroadcast::~InstanceBroadcast() { server_->close(); }  // removes the socket file

bool InstanceBroadcast::Listen(const QString& folder) {
  if (server_->isListening()) return true;
  if (!PrivateFolder(folder)) return false;
  folder_ = QDir(folder).absolutePath();
  // For example pid 1234 gives 1234-0000abcd.sock; the random part, eight hex digits padded with
  // zeros, keeps names apart.
  const QString name = QStringLiteral("%1/%2-%3.sock")
                           .arg(folder_, QString::number(QCoreApplication::applicationPid()),
                                QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
  return server_->listen(name);
}

bool InstanceBroadcast::Listening() const { return server_->isListening(); }
QString InstanceBroadcast::SocketPath() const { return server_->fullServerName(); }

int InstanceBroadcast::Send(const QString& name, const QString& value) {
  const QByteArray line = EncodeNotice(name, value);
  if (line.isEmpty() || !Listening()) return 0;
  int told = 0;
  const QString own = QFileInfo(SocketPath()).fileName();
  // Socket files are not regular files to QDir, so QDir::System is needed to list them.
  for (const QFileInfo& f : QDir(folder_).entryInfoList({QStringLiteral("*.sock")}, QDir::System | QDir::Files)) {
    if (f.fileName() == own || !IsSocketFile(f.filePath())) continue;
    QLocalSocket peer;
    peer.connectToServer(f.filePath());
    if (!peer.waitForConnected(kPeerTimeoutMs)) {
      const bool gone = peer.error() == QLocalSocket::ConnectionRefusedError ||
                        peer.error() == QLocalSocket::ServerNotFoundError;
      // Only refused or missing servers count as gone, and only when older than kStaleAfterMs, so
      // a peer still between bind and listen keeps its socket.
      if (gone && f.lastModified().msecsTo(QDateTime::currentDateTime()) > kStaleAfterMs) QFile::remove(f.filePath());
      continue;
    }
    // The folder is private, but a listener of another user is never told.
    if (!LocalPeerIsSameUser(peer.socketDescriptor())) continue;
    peer.write(line);
    if (peer.waitForBytesWritten(kPeerTimeoutMs)) ++told;
    peer.disconnectFromServer();
  }
  return told;
}

void InstanceBroadcast::OnConnection() {
  ServeSameUserConnections(server_, this, [this](QByteArray& buffer) {
    qsizetype end;
    while ((end = buffer.indexOf('\n')) >= 0) {
      QString name, value;
      if (DecodeNotice(buffer.left(end + 1), name, value)) emit Received(name, value);
      buffer.remove(0, end + 1);
    }
    // A leftover partial line longer than any notice makes the serving loop abort the connection.
    return buffer.size() <= kMaxNotice;
  });
}

}  // namespace pelko
