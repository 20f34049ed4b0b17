#pragma once
#include <QHash>
#include <QHostAddress>
#include <QString>

#include <memory>

#include "server/LibraryStore.h"
#include "server/Sessions.h"

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;
class QHttpServerResponder;

namespace pelko {
class DictionaryShelf;
}

namespace pelko::server {

// The form-encoded query of a request ("+" is a space), decoded as UTF-8.
QHash<QString, QString> ParseQuery(const QByteArray& rawQuery);

// Answers the library requests the reader makes: the library list, the
// categories, the search lines, log-in, member levels, downloads, uploads,
// the newest/hot/forum lists, the proofreading queue and super members'
// reading lists.  Library 0 is served at /log/searchfile2.cgi, library 1 at
// /searchbook.
struct ServerLimits {
  qint64 maxUploadBytes = 100LL * 1024 * 1024;
  int pack = 0;  // downloads sent as they are (0), LZO-packed (1) or scrambled (2)
  SessionLimits sessions;
};

class LibraryServer {
 public:
  using Limits = ServerLimits;
  // `publicHost` is the host[:port] the clients reach this server by; it is
  // what the library list names.
  LibraryServer(LibraryStore& store, QString publicHost, Limits limits = Limits());
  ~LibraryServer();

  // The port listened on (useful with port 0), or 0 on failure.
  quint16 Listen(const QHostAddress& address, quint16 port);
  void SetPublicHost(const QString& host) { publicHost_ = host; }

 private:
  QHttpServerResponse LibraryRequest(int library, const QHttpServerRequest& request);
  QHttpServerResponse Login(const QHttpServerRequest& request);
  QHttpServerResponse DomainLogin(const QHash<QString, QString>& q);
  QHttpServerResponse DictionaryPage(const QHttpServerRequest& request);
  QHttpServerResponse Download(int library, const QHash<QString, QString>& q, const QHttpServerRequest& request);
  QHttpServerResponse Upload(const QHttpServerRequest& request);
  QHttpServerResponse CheckIn(const QHash<QString, QString>& q, const QHttpServerRequest& request);
  QHttpServerResponse CheckOut(const QHash<QString, QString>& q, const QHttpServerRequest& request);
  QHttpServerResponse Newest() const;
  QHttpServerResponse Hot(const QHttpServerRequest& request) const;
  QHttpServerResponse Forum() const;
  QHttpServerResponse CloudList(const QHttpServerRequest& request);
  void UploadSize(const QHttpServerRequest& request, QHttpServerResponder& responder) const;
  // The member a request's session cookie belongs to, with the current level.
  std::optional<Member> SessionMember(const QHttpServerRequest& request);

  LibraryStore& store_;
  QString publicHost_;
  Limits limits_;
  std::unique_ptr<QHttpServer> http_;
  SessionTable sessions_;
  std::unique_ptr<DictionaryShelf> dictionaries_;  // loaded on first use
};

}  // namespace pelko::server
