#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

namespace pelko {

// The channel a second instance uses to hand a lone audio file to the running
// navigator.  The socket lives in the user's runtime folder and accepts only
// peers of the same user.
QString SingleInstanceSocketName();
// True when the process at the other end of a connected local socket runs
// as this user (its credentials, not anything it says).
bool LocalPeerIsSameUser(qintptr socketDescriptor);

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
