#pragma once
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace pelko {

// The channel a second instance uses to hand a lone audio file to the running
// navigator.  The socket lives in the user's runtime folder and accepts only
// peers of the same user.
QString SingleInstanceSocketName();
// True when the process at the other end of a connected local socket runs
// as this user (its credentials, not anything it says).
bool LocalPeerIsSameUser(qintptr socketDescriptor);

// Takes every pending connection of `server`, dropping peers of another
// user.  What a peer sends is collected in its own buffer and handed to
// `drain` as it arrives and once more when the peer hangs up; drain takes
// what it can use off the front and returns false to drop the connection.
void ServeSameUserConnections(QLocalServer* server, QObject* context,
                              const std::function<bool(QByteArray& buffer)>& drain);

// Sends the path to a running instance; false when none answered.
bool ForwardToRunningInstance(const QString& path, const QString& socketName = SingleInstanceSocketName());

class SingleInstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstanceServer(QObject* parent = nullptr);
  bool Listen(const QString& socketName = SingleInstanceSocketName());

 signals:
  void PathReceived(const QString& path);

 private:
  void OnConnection();
  QLocalServer* server_;
};

// Wire form: a little-endian uint32 byte count (2 x length + 2), then the
// path in UTF-16LE with its terminating NUL.
QByteArray EncodeForwardedPath(const QString& path);
// Returns false until a whole message is in `buffer`; then takes it out.
bool DecodeForwardedPath(QByteArray& buffer, QString& path);

}  // namespace pelko
