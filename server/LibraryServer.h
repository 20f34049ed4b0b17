#pragma once
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <memory>

#include "server/LibraryStore.h"

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;

namespace pelko::server {

// The form-encoded query of a request ("+" is a space), decoded as UTF-8.
QHash<QString, QString> ParseQuery(const QByteArray& rawQuery);

// Answers the library requests the reader makes: the library list, the
// categories, the search lines, log-in, member levels and downloads.  Library
// 0 is served at /log/searchfile2.cgi, library 1 at /searchbook.
class LibraryServer {
 public:
  // `publicHost` is the host[:port] the clients reach this server by; it is
  // what the library list names.
  LibraryServer(LibraryStore& store, QString publicHost);
  ~LibraryServer();

  // The port listened on (useful with port 0), or 0 on failure.
  quint16 Listen(const QHostAddress& address, quint16 port);
  void SetPublicHost(const QString& host) { publicHost_ = host; }

 private:
  QHttpServerResponse LibraryRequest(int library, const QHttpServerRequest& request);
  QHttpServerResponse Login(const QHttpServerRequest& request);
  QHttpServerResponse Download(int library, const QHash<QString, QString>& q, const QHttpServerRequest& request);
  // The member a request's session cookie belongs to, with the current level.
  std::optional<Member> SessionMember(const QHttpServerRequest& request) const;

  LibraryStore& store_;
  QString publicHost_;
  std::unique_ptr<QHttpServer> http_;
  QHash<QByteArray, QString> sessions_;          // token -> member name
  QHash<QString, QList<QByteArray>> memberTokens_;  // member -> tokens, oldest first
};

}  // namespace pelko::server
