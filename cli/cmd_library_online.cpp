// library-search, library-get: the online libraries of a library server.
#include <QSaveFile>
#include <QSysInfo>
#include <QTextStream>

#include "base/CodePage.h"
#include "cli/Cli.h"
#include "library/OnlineLibrary.h"

namespace pelko::cli {
namespace {

struct OnlineArgs {
  QString server = qEnvironmentVariable("PELKO_SERVER", QStringLiteral("127.0.0.1:8080"));
  QString user;
  QString output;
  QStringList positional;
  bool bad = false;
};

// Options take the next argument as their value; an option with no value left, or any unknown
// option, sets bad, while a lone "-" counts as a positional argument.
OnlineArgs ParseOnline(const QStringList& args) {
  OnlineArgs a;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const bool hasValue = i + 1 < args.size();
    if (args[i] == QLatin1String("--server") && hasValue) a.server = args[++i];
    else if (args[i] == QLatin1String("--user") && hasValue) a.user = args[++i];
    else if (args[i] == QLatin1String("-o") && hasValue) a.output = args[++i];
    else if (args[i].startsWith(QLatin1Char('-')) && args[i].size() > 1) a.bad = true;
    else a.positional << args[i];
  }
  return a;
}

OnlineLibrary::Options ClientOptions(const OnlineArgs& a) {
  OnlineLibrary::Options o;
  o.projectServer = a.server;
  // The client's user name is the machine's host name, cut to 19 characters.
  o.userName = QSysInfo::machineHostName().left(19);
  o.codePage = SystemCodePage();
  return o;
}

// Logs in when --user was given; the password comes from
// PELKO_LIBRARY_PASSWORD or standard input, never from the command line.
bool LogIn(OnlineLibrary& client, const OnlineArgs& a) {
  // Without --user the session stays anonymous, which counts as success.
  if (a.user.isEmpty()) return true;
  QString password = qEnvironmentVariable("PELKO_LIBRARY_PASSWORD");
  // A set variable wins even when it is empty; otherwise one line is read from standard input.
  if (!qEnvironmentVariableIsSet("PELKO_LIBRARY_PASSWORD")) password = QTextStream(stdin).readLine();
  const int answer = client.MemberLogin(a.user, password);
  // Any positive answer is a successful log-in; -2 means an expired membership, and any other
  // answer means the log-in failed.
  if (answer > 0) return true;
  Err(answer == -2 ? QStringLiteral("pelko-cli: the membership of %1 has expired\n").arg(a.user)
                   : QStringLiteral("pelko-cli: log-in as %1 failed\n").arg(a.user));
  return false;
}

// Tabs and newlines become spaces, so each tab-separated record stays on one line.
QString OneLine(QString s) { return s.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' ')); }

int LibrarySearch(const QStringList& args) {
  const OnlineArgs a = ParseOnline(args);
  // Exactly one query that is not blank is required.
  if (a.bad || a.positional.size() != 1 || a.positional[0].trimmed().isEmpty()) {
    Err(QStringLiteral("usage: pelko-cli library-search QUERY [--server HOST:PORT] [--user NAME]\n"));
    return 2;
  }
  OnlineLibrary client(ClientOptions(a));
  if (!LogIn(client, a)) return 1;
  // The library list is loaded before searching; an empty list means the server offers no library.
  if (client.LoadLibraryList().empty()) {
    Err(QStringLiteral("pelko-cli: no library at %1\n").arg(a.server));
    return 1;
  }
  for (const FoundBook& b : client.Search(a.positional[0])) {
    // The id names the library, the category and the book: library-get takes it back.
    const QString id = QStringLiteral("%1:%2:%3").arg(b.library).arg(b.category()).arg(b.title());
    Out(QStringLiteral("%1\t%2\t%3\t%4\n").arg(OneLine(id), OneLine(client.CategoryCaption(b)), OneLine(b.title()),
                                               OneLine(b.size())));
  }
  return 0;
}

int LibraryGet(const QStringList& args) {
  const OnlineArgs a = ParseOnline(args);
  // "2:17:Tales: Vol 1" gives library 2, category 17 and the name "Tales: Vol 1"; missing parts
  // come out empty, so toInt fails and usage is printed.
  const QStringList id = a.positional.size() == 1 ? a.positional[0].split(QLatin1Char(':')) : QStringList();
  bool okLib = false, okCat = false;
  const int library = id.value(0).toInt(&okLib);
  const int category = id.value(1).toInt(&okCat);
  const QString name = id.mid(2).join(QLatin1Char(':'));
  // An output file is required, because the book is never written to stdout.
  if (a.bad || a.output.isEmpty() || !okLib || !okCat || name.isEmpty()) {
    Err(QStringLiteral("usage: pelko-cli library-get LIBRARY:CATEGORY:NAME [--server HOST:PORT] [--user NAME] -o FILE\n"
                       "  (the id as library-search prints it)\n"));
    return 2;
  }
  OnlineLibrary client(ClientOptions(a));
  if (!LogIn(client, a)) return 1;
  int status = 0;
  const auto body = client.Download(library, category, name, &status);
  if (!body) {
    // 401 and 403 get their own messages, meaning a log-in is needed or the member level is too
    // low; other statuses are printed as numbers.
    if (status == 401) Err(QStringLiteral("pelko-cli: %1 is for members: log in with --user\n").arg(name));
    else if (status == 403) Err(QStringLiteral("pelko-cli: your member level is too low for %1\n").arg(name));
    else Err(QStringLiteral("pelko-cli: cannot download %1 (status %2)\n").arg(name, QString::number(status)));
    return 1;
  }
  // The body is written through QSaveFile, so a failed write leaves no partial file.
  QSaveFile out(a.output);
  if (!out.open(QIODevice::WriteOnly) || out.write(*body) != body->size() || !out.commit()) {
    Err(QStringLiteral("pelko-cli: cannot write %1\n").arg(a.output));
    return 1;
  }
  // Nothing is printed on success.
  return 0;
}

Register librarySearch({"library-search", "QUERY [--server HOST:PORT] [--user NAME]",
                        "search every library of a library server: id, library label, title, size per line",
                        LibrarySearch});
Register libraryGet({"library-get", "ID [--server HOST:PORT] [--user NAME] -o FILE",
                     "download one book found by library-search (password: PELKO_LIBRARY_PASSWORD or stdin)",
                     LibraryGet});

}  // namespace
}  // namespace pelko::cli
