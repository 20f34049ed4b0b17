#include "server/LibraryServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QSaveFile>
#include <QStringEncoder>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QFileInfo>
#include <QTextStream>

#include "library/PackedTransfer.h"
#include "library/SafeNames.h"
#include "server/Multipart.h"
#include "social/dict/Dictionary.h"
#include "social/dict/NewWords.h"

namespace pelko::server {
namespace {

using Status = QHttpServerResponse::StatusCode;

constexpr char kSessionCookie[] = "pelko_session";
// The proofreading queues: 1000 for proofreaders (level 3 and up), 1001 for
// levels 5 and up.
constexpr int kQueue = 1000;
constexpr int kSeniorQueue = 1001;
constexpr int kProofreaderLevel = 3;
constexpr int kSuperMemberLevel = 4;
// A reading list is twenty short lines; this is generous.
constexpr qsizetype kMaxCloudList = 256 * 1024;
constexpr char kCloudListName[] = "recentlyreadbooks.txt";
// Dictionary headwords are words and short phrases; the reader's own
// Tibetan words stop at 30 characters.
constexpr qsizetype kMaxDictionaryWord = 64;
// A proofreader checks out what one or two check-ins gave (50 books each).
constexpr qsizetype kMaxCheckOutBooks = 100;
// Clients send the file's path; only its last part names the book.
constexpr qsizetype kMaxUploadPath = 4096;

QHttpServerResponse Gbk(const QString& text) {
  QStringEncoder gbk("GBK");
  return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=gbk"), QByteArray(gbk.encode(text)));
}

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

LibraryServer::LibraryServer(LibraryStore& store, QString publicHost, Limits limits)
    : store_(store),
      publicHost_(std::move(publicHost)),
      limits_(limits),
      http_(std::make_unique<QHttpServer>()),
      sessions_(limits.sessions) {
  http_->route(QStringLiteral("/libs3.txt"), [this](const QHttpServerRequest&) {
    return Text(Lines({publicHost_, publicHost_ + QStringLiteral(" 1")}));
  });
  http_->route(QStringLiteral("/log/searchfile2.cgi"),
               [this](const QHttpServerRequest& r) { return LibraryRequest(0, r); });
  http_->route(QStringLiteral("/searchbook"), [this](const QHttpServerRequest& r) { return LibraryRequest(1, r); });
  http_->route(QStringLiteral("/login4.php"), [this](const QHttpServerRequest& r) { return Login(r); });
  http_->route(QStringLiteral("/log/newest2.txt"), [this](const QHttpServerRequest&) { return Newest(); });
  http_->route(QStringLiteral("/myhotbooks.php"), [this](const QHttpServerRequest& r) { return Hot(r); });
  http_->route(QStringLiteral("/bbs.txt"), [this](const QHttpServerRequest&) { return Forum(); });
  http_->route(QStringLiteral("/mini.php"), [this](const QHttpServerRequest& r) { return DictionaryPage(r); });
  http_->route(QStringLiteral("/superusers/<arg>"),
               [this](const QString&, const QHttpServerRequest& r) { return CloudList(r); });
  // The upgrade files an operator puts in DATA/software.
  for (const char* name : {"version.txt", "newbuild.txt", "notice2.txt", "software/pelko.zip", "software/pelko.zip.sig"}) {
    const QString file = QString::fromLatin1(name);
    http_->route(QLatin1Char('/') + file, [this, file](const QHttpServerRequest&) {
      QFile f(store_.dataFolder() + QStringLiteral("/software/") + file.mid(file.lastIndexOf(QLatin1Char('/')) + 1));
      if (!f.open(QIODevice::ReadOnly)) return QHttpServerResponse(Status::NotFound);
      return QHttpServerResponse(QByteArrayLiteral("application/octet-stream"), f.readAll());
    });
  }
  http_->route(QStringLiteral("/upload/<arg>"),
               [this](const QString&, const QHttpServerRequest& r, QHttpServerResponder&& responder) {
                 UploadSize(r, responder);
               });
}

LibraryServer::~LibraryServer() = default;

quint16 LibraryServer::Listen(const QHostAddress& address, quint16 port) { return http_->listen(address, port); }

std::optional<Member> LibraryServer::SessionMember(const QHttpServerRequest& request) {
  const QByteArray token = CookieValue(request, kSessionCookie);
  if (token.isEmpty()) return std::nullopt;
  const auto name = sessions_.Find(token);
  if (!name) return std::nullopt;
  return store_.FindMember(*name);
}

QHttpServerResponse LibraryServer::Login(const QHttpServerRequest& request) {
  const auto q = ParseQuery(request.url().query(QUrl::FullyEncoded).toLatin1());
  const QString name = q.value(QStringLiteral("u")), password = q.value(QStringLiteral("p"));
  // One answer for an unknown name and a wrong password; names and passwords
  // no member can have are not even looked up.
  if (name.size() > kMaxMemberName || password.size() > kMaxPassword) return Text(QStringLiteral("-1"));
  const auto member = store_.FindMember(name);
  if (!member || !VerifyPassword(password, member->password)) return Text(QStringLiteral("-1"));
  QHttpServerResponse answer = Text(QString::number(member->level));
  if (member->level > 0) {
    const QByteArray token = sessions_.Create(member->name);
    answer.addHeader(QByteArrayLiteral("Set-Cookie"),
                     QByteArray(kSessionCookie) + '=' + token + QByteArrayLiteral("; Path=/; HttpOnly"));
  }
  return answer;
}

QHttpServerResponse LibraryServer::DictionaryPage(const QHttpServerRequest& request) {
  // The readers' online dictionary: a small page with the definition from
  // the dictionaries in DATA/dics, else the ones the program ships.
  if (!dictionaries_) {
    dictionaries_ = std::make_unique<DictionaryShelf>();
    dictionaries_->LoadFolder(store_.dataFolder() + QStringLiteral("/dics"));
    dictionaries_->LoadFolder(DictionaryFolders(QString()).constLast());
  }
  QString word = ParseQuery(request.url().query(QUrl::FullyEncoded).toLatin1()).value(QStringLiteral("q")).trimmed();
  // A longer "word" is no headword and no start of one: it gets the page of
  // a word not found, showing its beginning.
  const bool tooLong = word.size() > kMaxDictionaryWord;
  if (tooLong) word.truncate(kMaxDictionaryWord);
  QString body;
  for (const QString& title : tooLong ? QStringList() : dictionaries_->Titles()) {
    auto found = dictionaries_->Lookup(title, word);
    if (!found && word != word.toLower()) found = dictionaries_->Lookup(title, word.toLower());
    if (!found) continue;
    // Definitions are stored as simple HTML; only harmless tags stay.
    body += QStringLiteral("<h3>%1</h3><p>%2</p>").arg(found->word.toHtmlEscaped(),
                                                         SanitizeDefinitionHtml(found->definition));
  }
  if (body.isEmpty()) body = QStringLiteral("<p>") + word.toHtmlEscaped() + QStringLiteral(": -</p>");
  const QString page = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head><body>%2</body></html>")
                           .arg(word.toHtmlEscaped(), body);
  QHttpServerResponse answer(QByteArrayLiteral("text/html; charset=utf-8"), page.toUtf8());
  // Definitions are data: nothing in the page may run.
  answer.addHeader(QByteArrayLiteral("Content-Security-Policy"), QByteArrayLiteral("default-src 'none'; style-src 'unsafe-inline'"));
  return answer;
}

QHttpServerResponse LibraryServer::DomainLogin(const QHash<QString, QString>& q) {
  const QString name = q.value(QStringLiteral("u")), password = q.value(QStringLiteral("dl"));
  if (name.size() > kMaxMemberName || password.size() > kMaxPassword) return Text(QStringLiteral("-1"));
  const auto member = store_.FindMember(name);
  if (!member || member->level <= 0 || !VerifyPassword(password, member->password)) return Text(QStringLiteral("-1"));
  // The answer is navigator XML for the reader's tree.  Its fourth byte is
  // the domain's one-character code (here the member's level), which the
  // reader takes out and puts "<" back in its place; the three bytes before
  // it are blanks the XML reader skips.
  const auto attr = [](QString v) { return v.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1Char(' ')); };
  QString xml = QStringLiteral("pelko>\n  <item text=\"%1\" imageIndex=\"3\" stateIndex=\"-1\">\n")
                    .arg(attr(publicHost_));
  for (const auto& [title, address] : store_.ForumLinks())
    xml += QStringLiteral("    <item text=\"%1\" imageIndex=\"8\" stateIndex=\"-1\" url=\"%2\"/>\n")
               .arg(attr(title), attr(address));
  xml += QStringLiteral("  </item>\n</pelko>\n");
  const char code = char('0' + std::clamp(member->level, 0, 9));
  QHttpServerResponse answer(QByteArrayLiteral("text/xml; charset=utf-8"), QByteArray("\r\n ") + code + xml.toUtf8());
  const QByteArray token = sessions_.Create(member->name);
  answer.addHeader(QByteArrayLiteral("Set-Cookie"),
                   QByteArray(kSessionCookie) + '=' + token + QByteArrayLiteral("; Path=/; HttpOnly"));
  return answer;
}

QHttpServerResponse LibraryServer::LibraryRequest(int library, const QHttpServerRequest& request) {
  const auto q = ParseQuery(request.url().query(QUrl::FullyEncoded).toLatin1());
  if (request.method() == QHttpServerRequest::Method::Post) {
    if (library == 0 && q.value(QStringLiteral("u")) == QLatin1String("2")) return Upload(request);
    return QHttpServerResponse(Status::BadRequest);
  }
  if (library == 0 && q.contains(QStringLiteral("dl"))) return DomainLogin(q);
  if (library == 0 && q.value(QStringLiteral("k")) == QLatin1String("1")) return CheckIn(q, request);
  if (library == 0 && q.contains(QStringLiteral("r"))) return CheckOut(q, request);
  if (q.value(QStringLiteral("L")) == QLatin1String("1")) return Text(Lines(store_.Categories(library)));
  if (q.value(QStringLiteral("U")) == QLatin1String("1")) {
    // A level is told only to the member it belongs to; everyone else hears
    // the default.
    const QString name = q.value(QStringLiteral("u"));
    const auto member = name.size() <= kMaxMemberName ? SessionMember(request) : std::nullopt;
    if (member && member->name == name) return Text(QString::number(member->level));
    return Text(QStringLiteral("1"));
  }
  // A search, or a domain's listing: the books its user uploaded, in the
  // lines of a search answer.  A search of more than kMaxSearch characters
  // or kMaxSearchWords words finds nothing, as does a listing of a name no
  // member can have.
  if (q.contains(QStringLiteral("w")) || (library == 0 && q.contains(QStringLiteral("dls")))) {
    const QString search = q.value(QStringLiteral("w")), uploader = q.value(QStringLiteral("dls"));
    std::vector<StoredBook> books;
    if (q.contains(QStringLiteral("w")))
      books = store_.Search(library, search);  // capped before the database is asked
    else if (uploader.size() <= kMaxMemberName)
      books = store_.UploadsOf(uploader, 500);
    QStringList lines;
    for (const StoredBook& b : books)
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
  if (q.value(QStringLiteral("F")).size() > kMaxBookName) return QHttpServerResponse(Status::NotFound);
  const bool queued = library == kUploadLibrary && (category == kQueue || category == kSeniorQueue);
  const auto book = queued ? store_.FindQueued(q.value(QStringLiteral("F")))
                           : store_.FindBook(library, category, q.value(QStringLiteral("F")));
  if (!book) return QHttpServerResponse(Status::NotFound);
  // Books waiting for proofreading go only to proofreaders.
  const int required = queued ? kProofreaderLevel : RequiredLevel(book->status);
  if (required > 0) {
    const auto member = SessionMember(request);
    if (!member) return QHttpServerResponse(Status::Unauthorized);
    if (member->level < required) return QHttpServerResponse(Status::Forbidden);
  }
  QFile f(store_.dataFolder() + QLatin1Char('/') + book->stored);
  if (!f.open(QIODevice::ReadOnly)) return QHttpServerResponse(Status::NotFound);
  if (!queued) store_.RecordDownload(book->name, QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
  QByteArray bytes = f.readAll();
  if (limits_.pack != 0) bytes = PackTransfer(bytes, limits_.pack == 1 ? PackMethod::Lzo : PackMethod::Scramble);
  return QHttpServerResponse(QByteArrayLiteral("application/octet-stream"), bytes);
}

QHttpServerResponse LibraryServer::Upload(const QHttpServerRequest& request) {
  const auto member = SessionMember(request);
  if (!member) return QHttpServerResponse(Status::Unauthorized);
  if (member->level < 1) return QHttpServerResponse(Status::Forbidden);
  const QByteArray body = request.body();
  if (body.size() > limits_.maxUploadBytes) return QHttpServerResponse(Status::PayloadTooLarge);
  QByteArray contentType;
  for (const auto& [key, value] : request.headers())
    if (key.compare("Content-Type", Qt::CaseInsensitive) == 0) contentType = value;
  const auto parts = ParseMultipart(contentType, body);
  if (!parts) return QHttpServerResponse(Status::BadRequest);
  const FormPart* file = nullptr;
  for (const FormPart& p : *parts)
    if (p.name == QLatin1String("file") && !p.fileName.isEmpty()) file = &p;
  if (!file || file->fileName.size() > kMaxUploadPath) return QHttpServerResponse(Status::BadRequest);
  // Clients send a path; only its last part names the book.
  const QString name = UploadedName(file->fileName);
  if (name.isEmpty()) return QHttpServerResponse(Status::BadRequest);

  // A super member's reading list is kept for that member (whoever the
  // "user" part claims to be) and never becomes a book.
  if (name == QLatin1String(kCloudListName) && member->level >= kSuperMemberLevel) {
    if (file->data.size() > kMaxCloudList) return QHttpServerResponse(Status::PayloadTooLarge);
    if (!store_.SetCloudList(member->name, file->data)) return QHttpServerResponse(Status::InternalServerError);
    return Text(QStringLiteral("1\n"));
  }

  // Replacing an upload is for its uploader or a proofreader; everything
  // else that has the name already stays.
  if (const auto old = store_.FindBook(kUploadLibrary, kUploadCategory, name)) {
    const bool own = !old->uploader.isEmpty() && old->uploader == member->name;
    if (!own && member->level < kProofreaderLevel) return QHttpServerResponse(Status::Conflict);
  }
  const QString folder = store_.dataFolder() + QStringLiteral("/uploads");
  if (!QDir().mkpath(folder)) return QHttpServerResponse(Status::InternalServerError);
  // The file of an earlier upload of that name stays on disk.
  const QString path = UniquePathIn(folder, name);
  if (path.isEmpty()) return QHttpServerResponse(Status::InternalServerError);
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(file->data) != file->data.size() || !out.commit())
    return QHttpServerResponse(Status::InternalServerError);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  StoredBook b;
  b.name = name;
  b.size = file->data.size();
  b.updated = now.toString(QStringLiteral("yy-MM-dd"));
  b.stored = QStringLiteral("uploads/") + QFileInfo(path).fileName();
  b.uploader = member->name;
  b.added = now.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
  if (!store_.PutUpload(b)) {
    QFile::remove(path);
    return QHttpServerResponse(Status::InternalServerError);
  }
  return Text(QStringLiteral("1\n"));
}

void LibraryServer::UploadSize(const QHttpServerRequest& request, QHttpServerResponder& responder) const {
  const QString path = request.url().path(QUrl::FullyDecoded);
  const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  if (request.method() != QHttpServerRequest::Method::Head) {
    responder.write(Status::MethodNotAllowed);
    return;
  }
  const auto book = name.size() <= kMaxBookName ? store_.FindBook(kUploadLibrary, kUploadCategory, name) : std::nullopt;
  if (!book) {
    responder.write(Status::NotFound);
    return;
  }
  // A HEAD answer: the length of what a GET would bring, and no body.
  responder.writeStatusLine(Status::Ok);
  responder.writeHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream"));
  responder.writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(book->size));
  responder.writeBody(QByteArray());
}

QHttpServerResponse LibraryServer::CheckIn(const QHash<QString, QString>& q, const QHttpServerRequest& request) {
  const auto member = SessionMember(request);
  if (!member) return QHttpServerResponse(Status::Unauthorized);
  const int queue = q.value(QStringLiteral("p")).toInt();
  if (queue != kQueue && queue != kSeniorQueue) return QHttpServerResponse(Status::BadRequest);
  if (member->level < (queue == kSeniorQueue ? 5 : kProofreaderLevel)) return QHttpServerResponse(Status::Forbidden);
  QStringList lines;
  for (const StoredBook& b : store_.TakeQueue(member->name, 50))
    lines << QStringList{Field(b.name), SizeText(b.size), Field(b.added)}.join(QLatin1Char('\t'));
  return Text(Lines(lines));
}

QHttpServerResponse LibraryServer::CheckOut(const QHash<QString, QString>& q, const QHttpServerRequest& request) {
  const auto member = SessionMember(request);
  if (!member) return QHttpServerResponse(Status::Unauthorized);
  if (member->level < kProofreaderLevel) return QHttpServerResponse(Status::Forbidden);
  // "old/new/old/new/…": an empty new name rejects the book.
  const QStringList parts = q.value(QStringLiteral("r")).split(QLatin1Char('/'));
  if (parts.size() > 2 * kMaxCheckOutBooks + 1) return QHttpServerResponse(Status::BadRequest);
  int done = 0;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].size() > kMaxBookName) continue;
    const auto book = store_.FindQueued(parts[i]);
    if (!book || book->checkout != member->name) continue;
    if (parts[i + 1].trimmed().isEmpty()) {
      if (store_.DeleteBook(book->id)) {
        QFile::remove(store_.dataFolder() + QLatin1Char('/') + book->stored);
        ++done;
      }
      continue;
    }
    const QString newName = SafeBaseName(parts[i + 1]);
    if (!newName.isEmpty() && store_.FinishCheck(book->id, newName)) ++done;
  }
  return Text(QString::number(done) + QLatin1Char('\n'));
}

QHttpServerResponse LibraryServer::Newest() const {
  // "title [size time] uploader": the reader finds the fields from the last
  // space backwards, so the uploader carries no space or bracket.
  QStringList lines;
  for (const StoredBook& b : store_.Newest(100)) {
    QString who = Field(b.uploader);
    for (const QChar c : {QLatin1Char(' '), QLatin1Char('['), QLatin1Char(']')}) who.replace(c, QLatin1Char('_'));
    lines << Field(b.name) + QStringLiteral(" [") + SizeText(b.size) + QLatin1Char(' ') + Field(b.added) +
                 QStringLiteral("] ") + who;
  }
  return Text(Lines(lines));
}

QHttpServerResponse LibraryServer::Hot(const QHttpServerRequest& request) const {
  const auto q = ParseQuery(request.url().query(QUrl::FullyEncoded).toLatin1());
  const int days = std::clamp(q.value(QStringLiteral("d")).toInt(), 1, 3650);
  const QString from = QDateTime::currentDateTimeUtc().date().addDays(-days).toString(Qt::ISODate);
  QString out;
  for (const auto& [name, count] : store_.Hot(from, 100)) out += QString::number(count) + QLatin1Char(' ') + Field(name) + QLatin1Char('\n');
  return Gbk(out);
}

QHttpServerResponse LibraryServer::Forum() const {
  QString out;
  for (const auto& [title, address] : store_.ForumLinks()) out += Field(title) + QLatin1Char(' ') + Field(address) + QLatin1Char('\n');
  return Gbk(out);
}

QHttpServerResponse LibraryServer::CloudList(const QHttpServerRequest& request) {
  const QString path = request.url().path(QUrl::FullyDecoded);
  QString owner = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  if (!owner.endsWith(QLatin1String(".txt"))) return QHttpServerResponse(Status::NotFound);
  owner.chop(4);
  if (owner.size() > kMaxMemberName) return QHttpServerResponse(Status::NotFound);
  // A reading list is its owner's alone.
  const auto member = SessionMember(request);
  if (!member) return QHttpServerResponse(Status::Unauthorized);
  if (member->name != owner || member->level < kSuperMemberLevel) return QHttpServerResponse(Status::Forbidden);
  const auto body = store_.CloudList(owner);
  if (!body) return QHttpServerResponse(Status::NotFound);
  return QHttpServerResponse(QByteArrayLiteral("text/plain; charset=utf-8"), *body);
}

}  // namespace pelko::server
