#pragma once
#include <QObject>
#include <QString>

class QLocalServer;

namespace pelko {

// Short notices between the running instances of one user ("the local proxy
// was switched on").  Every instance listens on a socket of its own in one
// private folder of the user; a notice goes to every other socket found
// there.  Sockets left by instances that died are removed when met, and only
// peers of the same user are heard or told.
class InstanceBroadcast : public QObject {
  Q_OBJECT
 public:
  // The user's folder for the sockets: inside a private data folder when one
  // is set, else in the user's runtime folder.
  static QString DefaultFolder();

  explicit InstanceBroadcast(QObject* parent = nullptr);
  ~InstanceBroadcast() override;

  // Listens in `folder`, created (mode 0700) when missing.  Refused when the
  // folder is a link, belongs to another user or others may enter it.
  bool Listen(const QString& folder = DefaultFolder());
  bool Listening() const;
  QString SocketPath() const;

  // Sends a notice to every other instance; the number that took it.  A
  // name is lower-case letters, digits and "_"; a value has no line break;
  // together at most 200 bytes.
  int Send(const QString& name, const QString& value);

 signals:
  void Received(const QString& name, const QString& value);

 private:
  void OnConnection();
  QLocalServer* server_;
  QString folder_;
};

// Wire form: name, a space, value, a line feed (UTF-8).  Nothing when the
// line is not one well-formed notice.
QByteArray EncodeNotice(const QString& name, const QString& value);
bool DecodeNotice(const QByteArray& line, QString& name, QString& value);

}  // namespace pelko
