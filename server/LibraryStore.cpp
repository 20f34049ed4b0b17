/*
 * Keeps the library server's data in SQLite or PostgreSQL through Qt SQL: members with salted
 * password hashes, numbered categories, books, download records, forum links and members' reading
 * lists. OpenSqlite or OpenPostgres must run first; each registers a connection under a fresh UUID
 * name, records the data folder and creates or migrates the schema. Every query then fetches that
 * connection by name, and most failures leave the driver's message in error_ and return false, -1,
 * empty or nullopt. Uploaded books sit in one upload category, where checked and checkout carry
 * the proofreading queue from upload through TakeQueue to FinishCheck or DeleteBook.
 */
#include "server/LibraryStore.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QVariant>

namespace pelko::server {
namespace {

// The version CreateSchema brings a database up to; a database stamped higher is refused rather
// than opened.
constexpr int kSchemaVersion = 2;

// LIKE patterns take the query literally.
QString LikeLiteral(QString s) {
  // The backslash is doubled first, so the escapes added for % and _ below are not escaped again;
  // with ESCAPE '\' in Search, "50%_off" becomes %50\%\_off% and matches only that literal text
  // anywhere in the name.
  s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  s.replace(QLatin1Char('%'), QLatin1String("\\%"));
  s.replace(QLatin1Char('_'), QLatin1String("\\_"));
  return QLatin1Char('%') + s + QLatin1Char('%');
}

// Reads the row by position, so the SELECT must name its columns in kBookColumns order; any
// nonzero checked value counts as true.
StoredBook ReadBook(const QSqlQuery& q) {
  StoredBook b;
  b.library = q.value(0).toInt();
  b.category = q.value(1).toInt();
  b.name = q.value(2).toString();
  b.chapter = q.value(3).toString();
  b.author = q.value(4).toString();
  b.size = q.value(5).toLongLong();
  b.updated = q.value(6).toString();
  b.status = q.value(7).toInt();
  b.stored = q.value(8).toString();
  b.id = q.value(9).toLongLong();
  b.uploader = q.value(10).toString();
  b.added = q.value(11).toString();
  b.checked = q.value(12).toInt() != 0;
  b.checkout = q.value(13).toString();
  return b;
}

// This order fixes the indices ReadBook reads; a new column is appended here and read at its new
// index there.
constexpr const char* kBookColumns =
    "library, category, name, chapter, author, size, updated, status, stored, id, uploader, added, checked, checkout";
// The columns an insert names (id is chosen by the database).
constexpr const char* kInsertColumns =
    "library, category, name, chapter, author, size, updated, status, stored, uploader, added, checked";

// An empty text is stored as "", never as NULL.
QVariant Text(const QString& s) { return QVariant(s.isNull() ? QStringLiteral("") : s); }

}  // namespace

// A store that never opened has no connection to remove.
LibraryStore::~LibraryStore() {
  if (connection_.isEmpty()) return;
  { QSqlDatabase::database(connection_).close(); }
  // The temporary handle in the block above is gone by now, since Qt wants no live QSqlDatabase
  // copy of a connection when it is removed.
  QSqlDatabase::removeDatabase(connection_);
}

// Returns an empty string on success, else a message saying the folder could not be made, the file
// could not be opened or a schema step failed.
QString LibraryStore::OpenSqlite(const QString& dataFolder) {
  if (!QDir().mkpath(dataFolder)) return QStringLiteral("cannot create %1").arg(dataFolder);
  folder_ = QDir(dataFolder).absolutePath();
  // A fresh connection name per store lets several stores live in one process without taking each
  // other's connection.
  connection_ = QUuid::createUuid().toString();
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  db.setDatabaseName(folder_ + QStringLiteral("/library.sqlite"));
  if (!db.open()) return db.lastError().text();
  // Write-ahead logging lets readers go on while a write is in progress; the result is not
  // checked.
  QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
  if (!CreateSchema()) return error_;
  return {};
}

QString LibraryStore::OpenPostgres(const QString& connection, const QString& dataFolder) {
  const QUrl url(connection);
  if (!url.isValid() || (url.scheme() != QLatin1String("postgresql") && url.scheme() != QLatin1String("postgres")))
    return QStringLiteral("not a postgresql:// address");
  // A password in the address would show in the process list.
  if (!url.password().isEmpty()) return QStringLiteral("put the password in PGPASSWORD or ~/.pgpass, not in the address");
  if (!QDir().mkpath(dataFolder)) return QStringLiteral("cannot create %1").arg(dataFolder);
  folder_ = QDir(dataFolder).absolutePath();
  connection_ = QUuid::createUuid().toString();
  // Set before CreateSchema so Exec already rewrites the schema spellings for PostgreSQL.
  postgres_ = true;
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection_);
  if (!db.isValid()) return QStringLiteral("the Qt PostgreSQL driver (libqt6sql6-psql) is not installed");
  // "?host=/run/postgresql" names a socket folder.
  const QUrlQuery query(url);
  const QString host = query.hasQueryItem(QStringLiteral("host")) ? query.queryItemValue(QStringLiteral("host"))
                                                                   : url.host();
  if (!host.isEmpty()) db.setHostName(host);
  // QUrl reports -1 when no port is given, which leaves the driver's default.
  if (url.port() > 0) db.setPort(url.port());
  if (!url.userName().isEmpty()) db.setUserName(url.userName());
  db.setDatabaseName(url.path().mid(1));
  if (!db.open()) return db.lastError().text();
  if (!CreateSchema()) return error_;
  return {};
}

// Runs one statement after swapping the placeholder spelling INTEGER PRIMARY KEY AUTO: SQLite gets
// INTEGER PRIMARY KEY, whose rowid is filled in automatically, while PostgreSQL gets BIGSERIAL,
// with BYTEA in place of BLOB.
bool LibraryStore::Exec(const QString& sql) {
  QString s = sql;
  // One schema for both databases; only these spellings differ.
  if (postgres_) {
    s.replace(QLatin1String("INTEGER PRIMARY KEY AUTO"), QLatin1String("BIGSERIAL PRIMARY KEY"));
    s.replace(QLatin1String("BLOB"), QLatin1String("BYTEA"));
  } else {
    s.replace(QLatin1String("INTEGER PRIMARY KEY AUTO"), QLatin1String("INTEGER PRIMARY KEY"));
  }
  QSqlQuery q(QSqlDatabase::database(connection_));
  if (!q.exec(s)) {
    error_ = q.lastError().text();
    return false;
  }
  return true;
}

// Creates the version-1 tables if absent, then reads the stored version; a database with no
// version row is stamped 1, so a fresh database and an old one both pass through Migrate to reach
// kSchemaVersion.
bool LibraryStore::CreateSchema() {
  const char* statements[] = {
      "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS members (name TEXT PRIMARY KEY, salt BLOB NOT NULL, hash BLOB NOT NULL,"
      " iterations INTEGER NOT NULL, level INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS categories (library INTEGER NOT NULL, number INTEGER NOT NULL, name TEXT NOT NULL,"
      " PRIMARY KEY (library, number), UNIQUE (library, name))",
      "CREATE TABLE IF NOT EXISTS books (id INTEGER PRIMARY KEY AUTO, library INTEGER NOT NULL,"
      " category INTEGER NOT NULL, name TEXT NOT NULL, chapter TEXT NOT NULL, author TEXT NOT NULL,"
      " size BIGINT NOT NULL, updated TEXT NOT NULL, status INTEGER NOT NULL, stored TEXT NOT NULL,"
      " UNIQUE (library, category, name))",
  };
  for (const char* s : statements)
    if (!Exec(QString::fromLatin1(s))) return false;
  QSqlDatabase db = QSqlDatabase::database(connection_);
  QSqlQuery q(db);
  int version = 0;
  // An empty schema_version table, where the query works but yields no row, also takes the insert
  // branch.
  if (q.exec(QStringLiteral("SELECT version FROM schema_version")) && q.next()) {
    version = q.value(0).toInt();
  } else {
    QSqlQuery ins(db);
    ins.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
    ins.addBindValue(1);
    if (!ins.exec()) {
      error_ = ins.lastError().text();
      return false;
    }
    version = 1;
  }
  if (version > kSchemaVersion) {
    error_ = QStringLiteral("the database is of a newer server (schema %1)").arg(version);
    return false;
  }
  return version == kSchemaVersion || Migrate(version);
}

// Runs the steps from `from` up to kSchemaVersion in one transaction, so a failing step leaves the
// database at its old version; from 1 it adds the queue columns, whose defaults make existing
// books checked and not checked out, plus the downloads, forum and cloud_lists tables.
bool LibraryStore::Migrate(int from) {
  QSqlDatabase db = QSqlDatabase::database(connection_);
  if (!db.transaction()) {
    error_ = db.lastError().text();
    return false;
  }
  bool ok = true;
  if (from < 2) {
    const char* v2[] = {
        "ALTER TABLE books ADD COLUMN uploader TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE books ADD COLUMN added TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE books ADD COLUMN checked INTEGER NOT NULL DEFAULT 1",
        "ALTER TABLE books ADD COLUMN checkout TEXT NOT NULL DEFAULT ''",
        "CREATE INDEX books_added ON books (added)",
        "CREATE TABLE downloads (name TEXT NOT NULL, day TEXT NOT NULL)",
        "CREATE INDEX downloads_day ON downloads (day)",
        "CREATE TABLE forum (number INTEGER PRIMARY KEY, title TEXT NOT NULL, address TEXT NOT NULL)",
        "CREATE TABLE cloud_lists (member TEXT PRIMARY KEY, body BLOB NOT NULL)",
    };
    // Once a step fails, ok stays false and the remaining statements are skipped.
    for (const char* s : v2) ok = ok && Exec(QString::fromLatin1(s));
    // Uploads go to category 0 of library 0; an older database may already
    // use that number for imported books, which then share it.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM categories WHERE library = ? AND number = ?"));
    q.addBindValue(kUploadLibrary);
    q.addBindValue(kUploadCategory);
    // The category row is added only when no category holds the upload number yet; an existing one
    // keeps its name.
    if (ok && q.exec() && !q.next()) {
      q.prepare(QStringLiteral("INSERT INTO categories (library, number, name) VALUES (?, ?, ?)"));
      q.addBindValue(kUploadLibrary);
      q.addBindValue(kUploadCategory);
      q.addBindValue(QStringLiteral("共享书库"));
      if (!q.exec()) {
        error_ = q.lastError().text();
        ok = false;
      }
    }
  }
  // The version stamp is written inside the same transaction, so it changes only together with the
  // steps.
  ok = ok && Exec(QStringLiteral("UPDATE schema_version SET version = %1").arg(kSchemaVersion));
  if (!ok) {
    // Saved before the rollback, so the caller sees the failing step's message.
    const QString e = error_;
    db.rollback();
    error_ = e;
    return false;
  }
  if (!db.commit()) {
    error_ = db.lastError().text();
    return false;
  }
  return true;
}

// Adds a member, or for a name already present replaces its salt, hash, iterations and level, so
// this also resets a password; names have 1 to kMaxMemberName characters.
bool LibraryStore::AddMember(const QString& name, const QString& password, int level) {
  if (name.isEmpty() || name.size() > kMaxMemberName || password.size() > kMaxPassword) {
    error_ = QStringLiteral("a member name has 1 to %1 characters and a password at most %2")
                 .arg(QString::number(kMaxMemberName), QString::number(kMaxPassword));
    return false;
  }
  const PasswordHash h = HashPassword(password);
  // An empty hash from HashPassword counts as failure.
  if (h.hash.isEmpty()) return false;
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("INSERT INTO members (name, salt, hash, iterations, level) VALUES (?, ?, ?, ?, ?)"
                           " ON CONFLICT (name) DO UPDATE SET salt = excluded.salt, hash = excluded.hash,"
                           " iterations = excluded.iterations, level = excluded.level"));
  q.addBindValue(name);
  q.addBindValue(h.salt);
  q.addBindValue(h.hash);
  q.addBindValue(h.iterations);
  q.addBindValue(level);
  if (!q.exec()) {
    error_ = q.lastError().text();
    return false;
  }
  return true;
}

// Gives nullopt both for an unknown name and for a failed query.
std::optional<Member> LibraryStore::FindMember(const QString& name) const {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("SELECT name, salt, hash, iterations, level FROM members WHERE name = ?"));
  q.addBindValue(name);
  if (!q.exec() || !q.next()) return std::nullopt;
  Member m;
  m.name = q.value(0).toString();
  m.password.salt = q.value(1).toByteArray();
  m.password.hash = q.value(2).toByteArray();
  m.password.iterations = q.value(3).toInt();
  m.level = q.value(4).toInt();
  return m;
}

// Returns the number of the library's category with this name; when absent it creates one numbered
// highest plus one (0 in a library with none), so numbers 0, 1 and 4 in use make the new one 5; -1
// on failure.
int LibraryStore::EnsureCategory(int library, const QString& name) {
  QSqlDatabase db = QSqlDatabase::database(connection_);
  QSqlQuery q(db);
  q.prepare(QStringLiteral("SELECT number FROM categories WHERE library = ? AND name = ?"));
  q.addBindValue(library);
  q.addBindValue(name);
  if (q.exec() && q.next()) return q.value(0).toInt();
  q.prepare(QStringLiteral("SELECT COALESCE(MAX(number) + 1, 0) FROM categories WHERE library = ?"));
  q.addBindValue(library);
  if (!q.exec() || !q.next()) return -1;
  const int number = q.value(0).toInt();
  q.prepare(QStringLiteral("INSERT INTO categories (library, number, name) VALUES (?, ?, ?)"));
  q.addBindValue(library);
  q.addBindValue(number);
  q.addBindValue(name);
  if (!q.exec()) {
    error_ = q.lastError().text();
    return -1;
  }
  return number;
}

QStringList LibraryStore::Categories(int library) const {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("SELECT number, name FROM categories WHERE library = ? ORDER BY number"));
  q.addBindValue(library);
  QStringList out;
  if (!q.exec()) return out;
  // The answer is indexed by number: gaps stay as empty lines.
  while (q.next()) {
    // Numbers 0 and 2 named A and C give the list A, "", C, so a list index is the category
    // number.
    const int n = q.value(0).toInt();
    while (out.size() < n) out << QString();
    out << q.value(1).toString();
  }
  return out;
}

// Binds values in kInsertColumns order; id comes from the database and checkout from its column
// default.
bool LibraryStore::AddBook(const StoredBook& b) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("INSERT INTO books (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(QLatin1String(kInsertColumns)));
  for (const QVariant& v : {QVariant(b.library), QVariant(b.category), Text(b.name), Text(b.chapter), Text(b.author),
                            QVariant(b.size), Text(b.updated), QVariant(b.status), Text(b.stored), Text(b.uploader),
                            Text(b.added), QVariant(b.checked ? 1 : 0)})
    q.addBindValue(v);
  if (!q.exec()) {
    error_ = q.lastError().text();
    return false;
  }
  return true;
}

// Lowercases and splits on whitespace, so "Red  Chamber" gives red and chamber; a query over
// kMaxSearch characters or kMaxSearchWords words gives no words, and Search then returns nothing.
QStringList SearchWords(const QString& query) {
  if (query.size() > kMaxSearch) return {};
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QStringList words = query.toLower().split(blanks, Qt::SkipEmptyParts);
  if (words.size() > kMaxSearchWords) return {};
  return words;
}

// Every word must occur in the lowercased name, as an AND of LIKE tests, with rows sorted by name
// and capped at limit; an empty or refused query returns no rows without asking the database.
std::vector<StoredBook> LibraryStore::Search(int library, const QString& query, int limit) const {
  const QStringList words = SearchWords(query);
  std::vector<StoredBook> out;
  if (words.isEmpty()) return out;
  QString sql = QStringLiteral("SELECT %1 FROM books WHERE library = ?").arg(QLatin1String(kBookColumns));
  for (qsizetype i = 0; i < words.size(); ++i) sql += QStringLiteral(" AND lower(name) LIKE ? ESCAPE '\\'");
  sql += QStringLiteral(" ORDER BY name LIMIT ?");
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(sql);
  q.addBindValue(library);
  for (const QString& w : words) q.addBindValue(LikeLiteral(w));
  q.addBindValue(limit);
  if (!q.exec()) {
    error_ = q.lastError().text();
    return out;
  }
  while (q.next()) out.push_back(ReadBook(q));
  return out;
}

// The unique (library, category, name) key makes this at most one row.
std::optional<StoredBook> LibraryStore::FindBook(int library, int category, const QString& name) const {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("SELECT %1 FROM books WHERE library = ? AND category = ? AND name = ?")
                .arg(QLatin1String(kBookColumns)));
  q.addBindValue(library);
  q.addBindValue(category);
  q.addBindValue(name);
  if (!q.exec() || !q.next()) return std::nullopt;
  return ReadBook(q);
}

// An upload whose name exists keeps its id and name but takes the new file, size, times and
// uploader, and returns to unchecked with no checkout, re-entering the proofreading queue; a new
// one is forced into the upload library and category, unchecked.
bool LibraryStore::PutUpload(const StoredBook& b) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  if (const auto old = FindBook(kUploadLibrary, kUploadCategory, b.name)) {
    q.prepare(QStringLiteral("UPDATE books SET size = ?, updated = ?, stored = ?, uploader = ?, added = ?, checked = 0,"
                             " checkout = '' WHERE id = ?"));
    for (const QVariant& v : {QVariant(b.size), Text(b.updated), Text(b.stored), Text(b.uploader), Text(b.added),
                              QVariant(old->id)})
      q.addBindValue(v);
    if (!q.exec()) {
      error_ = q.lastError().text();
      return false;
    }
    return true;
  }
  StoredBook n = b;
  n.library = kUploadLibrary;
  n.category = kUploadCategory;
  n.checked = false;
  return AddBook(n);
}

// Only books with an uploader, newest first; added texts of the form yyyy-MM-dd hh:mm sort by time
// as plain text, and id orders uploads made in the same minute.
std::vector<StoredBook> LibraryStore::Newest(int limit) const {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("SELECT %1 FROM books WHERE uploader <> '' ORDER BY added DESC, id DESC LIMIT ?")
                .arg(QLatin1String(kBookColumns)));
  q.addBindValue(limit);
  std::vector<StoredBook> out;
  if (!q.exec()) return out;
  while (q.next()) out.push_back(ReadBook(q));
  return out;
}

std::vector<StoredBook> LibraryStore::UploadsOf(const QString& uploader, int limit) const {
  std::vector<StoredBook> out;
  // An empty name would match every book stored with uploader '', so it returns nothing instead.
  if (uploader.isEmpty()) return out;
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("SELECT %1 FROM books WHERE uploader = ? ORDER BY added DESC, id DESC LIMIT ?")
                .arg(QLatin1String(kBookColumns)));
  q.addBindValue(uploader);
  q.addBindValue(limit);
  if (!q.exec()) {
    error_ = q.lastError().text();
    return out;
  }
  while (q.next()) out.push_back(ReadBook(q));
  return out;
}

// One row per download, counted by Hot; a failed insert is ignored.
void LibraryStore::RecordDownload(const QString& name, const QString& day) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("INSERT INTO downloads (name, day) VALUES (?, ?)"));
  q.addBindValue(name);
  q.addBindValue(day);
  q.exec();
}

// Counts downloads per name on or after fromDay; ISO day texts compare in date order as strings,
// and equal counts are ordered by name.
std::vector<std::pair<QString, int>> LibraryStore::Hot(const QString& fromDay, int limit) const {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("SELECT name, COUNT(*) AS n FROM downloads WHERE day >= ? GROUP BY name"
                           " ORDER BY n DESC, name LIMIT ?"));
  q.addBindValue(fromDay);
  q.addBindValue(limit);
  std::vector<std::pair<QString, int>> out;
  if (!q.exec()) return out;
  while (q.next()) out.emplace_back(q.value(0).toString(), q.value(1).toInt());
  return out;
}

bool LibraryStore::AddForumLink(const QString& title, const QString& address) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  // The next number is computed in the same statement, 0 for an empty table.
  q.prepare(QStringLiteral("INSERT INTO forum (number, title, address)"
                           " SELECT COALESCE(MAX(number) + 1, 0), ?, ? FROM forum"));
  q.addBindValue(title);
  q.addBindValue(address);
  if (!q.exec()) {
    error_ = q.lastError().text();
    return false;
  }
  return true;
}

std::vector<std::pair<QString, QString>> LibraryStore::ForumLinks() const {
  QSqlQuery q(QSqlDatabase::database(connection_));
  std::vector<std::pair<QString, QString>> out;
  if (!q.exec(QStringLiteral("SELECT title, address FROM forum ORDER BY number"))) return out;
  while (q.next()) out.emplace_back(q.value(0).toString(), q.value(1).toString());
  return out;
}

// Hands out up to limit unchecked books in upload order, those free or already held by this
// member, and marks each as held by the member so other members' calls skip it; calling again
// returns the member's held books once more, and failed marks are not reported.
std::vector<StoredBook> LibraryStore::TakeQueue(const QString& member, int limit) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("SELECT %1 FROM books WHERE checked = 0 AND (checkout = '' OR checkout = ?)"
                           " ORDER BY added, id LIMIT ?")
                .arg(QLatin1String(kBookColumns)));
  q.addBindValue(member);
  q.addBindValue(limit);
  std::vector<StoredBook> out;
  if (!q.exec()) return out;
  while (q.next()) out.push_back(ReadBook(q));
  QSqlQuery hold(QSqlDatabase::database(connection_));
  hold.prepare(QStringLiteral("UPDATE books SET checkout = ? WHERE id = ?"));
  for (const StoredBook& b : out) {
    hold.addBindValue(member);
    hold.addBindValue(b.id);
    hold.exec();
  }
  return out;
}

// Only unchecked books of the upload category, so a book past proofreading is no longer found
// here.
std::optional<StoredBook> LibraryStore::FindQueued(const QString& name) const {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("SELECT %1 FROM books WHERE checked = 0 AND library = ? AND category = ?"
                           " AND name = ?")
                .arg(QLatin1String(kBookColumns)));
  q.addBindValue(kUploadLibrary);
  q.addBindValue(kUploadCategory);
  q.addBindValue(name);
  if (!q.exec() || !q.next()) return std::nullopt;
  return ReadBook(q);
}

// Renames the book and ends its proofreading by setting checked and clearing checkout; true only
// when exactly one row changed.
bool LibraryStore::FinishCheck(qint64 id, const QString& newName) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("UPDATE books SET name = ?, checked = 1, checkout = '' WHERE id = ?"));
  q.addBindValue(newName);
  q.addBindValue(id);
  // The unique (library, category, name) refuses a name already taken.
  if (!q.exec()) {
    error_ = q.lastError().text();
    return false;
  }
  return q.numRowsAffected() == 1;
}

// True only when a row with that id was removed, so a second delete of the same id gives false.
bool LibraryStore::DeleteBook(qint64 id) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("DELETE FROM books WHERE id = ?"));
  q.addBindValue(id);
  return q.exec() && q.numRowsAffected() == 1;
}

// One list per member; storing again replaces the body.
bool LibraryStore::SetCloudList(const QString& member, const QByteArray& body) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("INSERT INTO cloud_lists (member, body) VALUES (?, ?)"
                           " ON CONFLICT (member) DO UPDATE SET body = excluded.body"));
  q.addBindValue(member);
  q.addBindValue(body);
  if (!q.exec()) {
    error_ = q.lastError().text();
    return false;
  }
  return true;
}

// nullopt when the member has never stored a list or the query fails.
std::optional<QByteArray> LibraryStore::CloudList(const QString& member) const {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("SELECT body FROM cloud_lists WHERE member = ?"));
  q.addBindValue(member);
  if (!q.exec() || !q.next()) return std::nullopt;
  return q.value(0).toByteArray();
}

}  // namespace pelko::server
