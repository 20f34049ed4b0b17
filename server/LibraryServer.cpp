#include "server/LibraryServer.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QRandomGenerator>
#include <QTextStream>

namespace pelko::server {
namespace {

using Status = QHttpServerResponse::StatusCode;

constexpr char kSessionCookie[] = "pelko_session";
// Sessions one member may hold at once; logging in again drops the oldest, so
// repeated log-ins cannot grow the table without bound.
constexpr qsizetype kSessionsPerMember = 8;

QHttpServerResponse Text(const QString& text, Status status = Status::Ok) {
  return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), text.toUtf8(), status);
}

QString Lines(const QStringList& lines) {
  QString out;
  for (const QString& l : lines) out += l + QLatin1Char('\n');
  return out;
}

// Sizes as the reader shows them.
QString SizeText(qint64 bytes) {
  const double k = double(bytes) / 1024.0;
  if (k < 1024.0) return QString::asprintf("%0.2fK", k);
  if (k < 1024.0 * 1024.0) return QString::asprintf("%0.2fM", k / 1024.0);
  return QString::asprintf("%0.2fG", k / 1024.0 / 1024.0);
}

// A field of a search line never carries the separators.
QString Field(QString s) {
  s.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  s.remove(QLatin1Char('\r'));
  return s;
}

// Level a member needs for a book of this status: 2 -> 1, 3 -> 2, 4 -> 3.
int RequiredLevel(int status) { return status >= 2 && status <= 4 ? status - 1 : 0; }

QByteArray CookieValue(const QHttpServerRequest& request, const QByteArray& name) {
  for (const auto& [key, value] : request.headers()) {
    if (key.compare("Cookie", Qt::CaseInsensitive) != 0) continue;
    for (const QByteArray& part : value.split(';')) {
      const QByteArray p = part.trimmed();
      if (p.startsWith(name + '=')) return p.mid(name.size() + 1);
    }
  }
  return {};
}

}  // namespace

QHash<QString, QString> ParseQuery(const QByteArray& rawQuery) {
  QHash<QString, QString> out;
  for (const QByteArray& pair : rawQuery.split('&')) {
    if (pair.isEmpty()) continue;
    const qsizetype eq = pair.indexOf('=');
    QByteArray key = eq < 0 ? pair : pair.left(eq);
    QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
    key.replace('+', ' ');
    value.replace('+', ' ');
    out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
               QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
  }
  return out;
}

LibraryServer::LibraryServer(LibraryStore& store, QString publicHost)
    : store_(store), publicHost_(std::move(publicHost)), http_(std::make_unique<QHttpServer>()) {
  http_->route(QStringLiteral("/libs3.txt"), [this](const QHttpServerRequest&) {
    return Text(Lines({publicHost_, publicHost_ + QStringLiteral(" 1")}));
  });
  http_->route(QStringLiteral("/log/searchfile2.cgi"),
               [this](const QHttpServerRequest& r) { return LibraryRequest(0, r); });
  http_->route(QStringLiteral("/searchbook"), [this](const QHttpServerRequest& r) { return LibraryRequest(1, r); });
  http_->route(QStringLiteral("/login4.php"), [this](const QHttpServerRequest& r) { return Login(r); });
}

LibraryServer::~LibraryServer() = default;

quint16 LibraryServer::Listen(const QHostAddress& address, quint16 port) { return http_->listen(address, port); }

std::optional<Member> LibraryServer::SessionMember(const QHttpServerRequest& request) const {
  const QByteArray token = CookieValue(request, kSessionCookie);
  if (token.isEmpty()) return std::nullopt;
  const auto it = sessions_.constFind(token);
  if (it == sessions_.constEnd()) return std::nullopt;
  return store_.FindMember(*it);
}

QHttpServerResponse LibraryServer::Login(const QHttpServerRequest& request) {
  const auto q = ParseQuery(request.url().query(QUrl::FullyEncoded).toLatin1());
  const auto member = store_.FindMember(q.value(QStringLiteral("u")));
  // One answer for an unknown name and a wrong password.
  if (!member || !VerifyPassword(q.value(QStringLiteral("p")), member->password)) return Text(QStringLiteral("-1"));
  QHttpServerResponse answer = Text(QString::number(member->level));
  if (member->level > 0) {
    QByteArray token(32, '\0');
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(token.data()),
                                         reinterpret_cast<quint32*>(token.data() + token.size()));
    token = token.toHex();
    sessions_.insert(token, member->name);
    QList<QByteArray>& tokens = memberTokens_[member->name];
    tokens << token;
    while (tokens.size() > kSessionsPerMember) sessions_.remove(tokens.takeFirst());
    answer.addHeader(QByteArrayLiteral("Set-Cookie"),
                     QByteArray(kSessionCookie) + '=' + token + QByteArrayLiteral("; Path=/; HttpOnly"));
  }
  return answer;
}

QHttpServerResponse LibraryServer::LibraryRequest(int library, const QHttpServerRequest& request) {
  const auto q = ParseQuery(request.url().query(QUrl::FullyEncoded).toLatin1());
  if (q.value(QStringLiteral("L")) == QLatin1String("1")) return Text(Lines(store_.Categories(library)));
  if (q.value(QStringLiteral("U")) == QLatin1String("1")) {
    // A level is told only to the member it belongs to; everyone else hears
    // the default.
    const auto member = SessionMember(request);
    if (member && member->name == q.value(QStringLiteral("u"))) return Text(QString::number(member->level));
    return Text(QStringLiteral("1"));
  }
  if (q.contains(QStringLiteral("w"))) {
    QStringList lines;
    for (const StoredBook& b : store_.Search(library, q.value(QStringLiteral("w"))))
      lines << QStringList{Field(b.name), Field(b.chapter), Field(b.author), SizeText(b.size), Field(b.updated),
                           QString::number(b.status), QString::number(b.category)}
                   .join(QLatin1Char('\t'));
    return Text(Lines(lines));
  }
  if (q.contains(QStringLiteral("F"))) return Download(library, q, request);
  return QHttpServerResponse(Status::BadRequest);
}

QHttpServerResponse LibraryServer::Download(int library, const QHash<QString, QString>& q,
                                            const QHttpServerRequest& request) {
  bool numeric = false;
  const int category = q.value(QStringLiteral("p")).toInt(&numeric);
  if (!numeric) return QHttpServerResponse(Status::BadRequest);
  const auto book = store_.FindBook(library, category, q.value(QStringLiteral("F")));
  if (!book) return QHttpServerResponse(Status::NotFound);
  const int required = RequiredLevel(book->status);
  if (required > 0) {
    const auto member = SessionMember(request);
    if (!member) return QHttpServerResponse(Status::Unauthorized);
    if (member->level < required) return QHttpServerResponse(Status::Forbidden);
  }
  QFile f(store_.dataFolder() + QLatin1Char('/') + book->stored);
  if (!f.open(QIODevice::ReadOnly)) return QHttpServerResponse(Status::NotFound);
  return QHttpServerResponse(QByteArrayLiteral("application/octet-stream"), f.readAll());
}

}  // namespace pelko::server
