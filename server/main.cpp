// pelko-server: the reference library server.
//   pelko-server --data DIR [--listen ADDR:PORT] [--public HOST:PORT] [--chat-port PORT]
//   pelko-server --data DIR --add-member NAME --level N   (password: PELKO_MEMBER_PASSWORD or stdin)
//   pelko-server --data DIR --import FOLDER [--library N] [--category NAME] [--status S]
//   pelko-server --data DIR --add-forum-link TITLE ADDRESS
//   --db postgresql://USER@HOST:PORT/NAME keeps the tables in PostgreSQL (files stay in DIR);
//   --max-upload-mb N caps one upload (100 by default); --pack lzo|scramble sends downloads packed.
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>
#include <QUrl>

#include <cstdio>

#include "server/LibraryServer.h"
#include "server/LibraryStore.h"
#include "server/Operator.h"
#include "server/PresenceServer.h"

namespace {

// Writes UTF-8 text to standard error; callers supply their own newline.
void Err(const QString& s) { std::fputs(s.toUtf8().constData(), stderr); }
// Flushes at once so a script reading the pipe sees each line as soon as it is printed.
void Out(const QString& s) {
  std::fputs(s.toUtf8().constData(), stdout);
  std::fflush(stdout);
}

// Exit status 2 marks bad arguments; failures while running return 1.
int Usage() {
  Err(QStringLiteral(
      "usage: pelko-server --data DIR [--listen ADDR:PORT] [--public HOST:PORT] [--chat-port PORT]\n"
      "       pelko-server --data DIR --add-member NAME --level N\n"
      "           (the password is read from PELKO_MEMBER_PASSWORD, else from standard input)\n"
      "       pelko-server --data DIR --import FOLDER [--library N] [--category NAME] [--status 1-4]\n"
      "       pelko-server --data DIR --add-forum-link TITLE http://ADDRESS\n"
      "   any of them with --db postgresql://USER@HOST:PORT/NAME (password: PGPASSWORD or ~/.pgpass)\n"
      "   serving with --max-upload-mb N (100) and --pack lzo|scramble\n"));
  return 2;
}

// "ADDR:PORT" (IPv6 in brackets) -> address and port.
bool SplitListen(const QString& text, QHostAddress* address, quint16* port) {
  // The last colon splits, so colons inside an IPv6 address stay in the host: "[::1]:8080" gives
  // host "::1" and port 8080.
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  // No colon at all, or nothing before it as in ":8080", is refused.
  if (colon <= 0) return false;
  QString host = text.left(colon);
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
  bool ok = false;
  const uint p = text.mid(colon + 1).toUInt(&ok);
  // Port 0 passes, letting the system pick a free port; setAddress takes only an address literal,
  // not a host name.
  if (!ok || p > 65535 || !address->setAddress(host)) return false;
  *port = quint16(p);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  QString data, listen = QStringLiteral("127.0.0.1:8080"), publicHost, member, importFolder, category;
  QString db, forumTitle, forumAddress;
  int level = 1, library = 0, status = 1, maxUploadMb = 100, pack = 0;
  bool haveLevel = false;
  int chatPort = pelko::chat::kDefaultServerPort;
  bool chatPortGiven = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    // Each option consumes its value with ++i; an option given last with no value falls through to
    // Usage.
    const bool hasValue = i + 1 < args.size();
    bool ok = true;
    if (a == QLatin1String("--data") && hasValue) data = args[++i];
    else if (a == QLatin1String("--listen") && hasValue) listen = args[++i];
    else if (a == QLatin1String("--public") && hasValue) publicHost = args[++i];
    else if (a == QLatin1String("--add-member") && hasValue) member = args[++i];
    else if (a == QLatin1String("--level") && hasValue) { level = args[++i].toInt(&ok); haveLevel = true; }
    else if (a == QLatin1String("--import") && hasValue) importFolder = args[++i];
    else if (a == QLatin1String("--library") && hasValue) library = args[++i].toInt(&ok);
    else if (a == QLatin1String("--category") && hasValue) category = args[++i];
    else if (a == QLatin1String("--status") && hasValue) status = args[++i].toInt(&ok);
    else if (a == QLatin1String("--chat-port") && hasValue) {
      chatPort = args[++i].toInt(&ok);
      chatPortGiven = true;
      // 0 is allowed here too, asking the presence server for any free port.
      ok = ok && chatPort >= 0 && chatPort <= 65535;
    }
    else if (a == QLatin1String("--db") && hasValue) db = args[++i];
    else if (a == QLatin1String("--max-upload-mb") && hasValue) maxUploadMb = args[++i].toInt(&ok);
    else if (a == QLatin1String("--pack") && hasValue) {
      const QString how = args[++i];
      // 1 is lzo and 2 scramble; any other word becomes -1 and is refused, so 0 (no packing)
      // remains only when --pack is absent.
      pack = how == QLatin1String("lzo") ? 1 : how == QLatin1String("scramble") ? 2 : -1;
      ok = pack > 0;
    }
    else if (a == QLatin1String("--add-forum-link") && i + 2 < args.size()) {
      forumTitle = args[++i];
      forumAddress = args[++i];
    }
    else return Usage();
    if (!ok) return Usage();
  }
  // Checked after all options are read, so their order on the command line does not matter.
  if (data.isEmpty() || library < 0 || library > 1 || status < 1 || status > 4 || maxUploadMb < 1) return Usage();

  pelko::server::LibraryStore store;
  // The tables go to SQLite in the data folder unless --db names PostgreSQL; a non-empty error
  // string means the open failed.
  if (const QString e = db.isEmpty() ? store.OpenSqlite(data) : store.OpenPostgres(db, data); !e.isEmpty()) {
    Err(QStringLiteral("pelko-server: cannot open the database in %1: %2\n").arg(data, e));
    return 1;
  }

  // The one-off modes are tried in this order, each returning before any serving, so the first one
  // given wins.
  if (!member.isEmpty()) {
    if (!haveLevel) return Usage();
    // Never on the command line, where every user of the machine could read it.
    QString password = qEnvironmentVariable("PELKO_MEMBER_PASSWORD");
    // Once set, the variable wins even when empty, and that empty password is then refused below
    // instead of reading standard input.
    if (!qEnvironmentVariableIsSet("PELKO_MEMBER_PASSWORD")) password = QTextStream(stdin).readLine();
    if (password.isEmpty()) {
      Err(QStringLiteral("pelko-server: an empty password is refused\n"));
      return 1;
    }
    if (!store.AddMember(member, password, level)) {
      Err(QStringLiteral("pelko-server: cannot add %1: %2\n").arg(member, store.lastError()));
      return 1;
    }
    Out(QStringLiteral("member %1 has level %2\n").arg(member, QString::number(level)));
    return 0;
  }
  if (!importFolder.isEmpty()) {
    // library and status were range-checked above.
    const auto r = pelko::server::ImportFolder(store, importFolder, library, category, status);
    if (!r.error.isEmpty()) {
      Err(QStringLiteral("pelko-server: %1\n").arg(r.error));
      return 1;
    }
    Out(QStringLiteral("imported %1 books, skipped %2\n").arg(r.added).arg(r.skipped));
    return 0;
  }

  if (!forumTitle.isEmpty()) {
    const QUrl url(forumAddress);
    // Only http and https addresses are stored; a text with no scheme is refused as well.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
      Err(QStringLiteral("pelko-server: a forum link must be an http or https address\n"));
      return 1;
    }
    if (!store.AddForumLink(forumTitle, url.toString(QUrl::FullyEncoded))) {
      Err(QStringLiteral("pelko-server: %1\n").arg(store.lastError()));
      return 1;
    }
    return 0;
  }

  QHostAddress address;
  quint16 port = 0;
  // Parsed only now, so the default listen address matters only when serving.
  if (!SplitListen(listen, &address, &port)) return Usage();
  pelko::server::LibraryServer::Limits limits;
  // Computed in 64 bits: 100 MB gives 104857600 bytes, and 2048 MB would already overflow an int.
  limits.maxUploadBytes = qint64(maxUploadMb) * 1024 * 1024;
  limits.pack = pack;
  pelko::server::LibraryServer server(store, publicHost, limits);
  const quint16 bound = server.Listen(address, port);
  if (bound == 0) {
    Err(QStringLiteral("pelko-server: cannot listen on %1\n").arg(listen));
    return 1;
  }
  // Uses the bound port, so with port 0 the real one appears; an IPv6 address gets brackets so its
  // colons stay apart from the port.
  const QString where = (address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                             : address.toString()) +
                        QLatin1Char(':') + QString::number(bound);
  // Without --public, the bound address is given to the library server as its public host.
  if (publicHost.isEmpty()) server.SetPublicHost(where);
  // Scripts and tests read the bound port from this first line.
  Out(QStringLiteral("pelko-server listening on %1\n").arg(where));

  // The chat's presence server, on the same address; member levels come
  // from the library's members.
  pelko::server::PresenceServer presence([&store](const QString& name) -> std::optional<int> {
    // store was declared before presence, so it outlives the lambda that captures it by reference;
    // names that are not members yield nothing.
    if (auto m = store.FindMember(name)) return m->level;
    return std::nullopt;
  });
  // chatPort was limited to 0–65535 while parsing, so the cast keeps its value.
  const quint16 chatBound = presence.Listen(address, quint16(chatPort));
  const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                           ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
                           : address.toString();
  // A chat failure on the default port only warns, and the library keeps serving without chat.
  if (chatBound == 0) {
    Err(QStringLiteral("pelko-server: cannot listen for the chat on %1:%2\n").arg(host, QString::number(chatPort)));
    // Asked for explicitly, the chat must run; the default port may simply
    // be taken by another server on this machine.
    if (chatPortGiven) return 1;
  } else {
    Out(QStringLiteral("pelko-server chat on %1:%2\n").arg(host, QString::number(chatBound)));
  }
  // Both servers run on this event loop until the application quits.
  return app.exec();
}
