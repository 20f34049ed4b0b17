#include "server/LibraryStore.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace pelko::server {
namespace {

constexpr int kSchemaVersion = 1;

// LIKE patterns take the query literally.
QString LikeLiteral(QString s) {
  s.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
  s.replace(QLatin1Char('%'), QLatin1String("\\%"));
  s.replace(QLatin1Char('_'), QLatin1String("\\_"));
  return QLatin1Char('%') + s + QLatin1Char('%');
}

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
  return b;
}

constexpr const char* kBookColumns = "library, category, name, chapter, author, size, updated, status, stored";

}  // namespace

LibraryStore::~LibraryStore() {
  if (connection_.isEmpty()) return;
  { QSqlDatabase::database(connection_).close(); }
  QSqlDatabase::removeDatabase(connection_);
}

QString LibraryStore::OpenSqlite(const QString& dataFolder) {
  if (!QDir().mkpath(dataFolder)) return QStringLiteral("cannot create %1").arg(dataFolder);
  folder_ = QDir(dataFolder).absolutePath();
  connection_ = QUuid::createUuid().toString();
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
  db.setDatabaseName(folder_ + QStringLiteral("/library.sqlite"));
  if (!db.open()) return db.lastError().text();
  QSqlQuery(db).exec(QStringLiteral("PRAGMA journal_mode=WAL"));
  if (!CreateSchema()) return error_;
  return {};
}

bool LibraryStore::CreateSchema() {
  QSqlDatabase db = QSqlDatabase::database(connection_);
  QSqlQuery q(db);
  const char* statements[] = {
      "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS members (name TEXT PRIMARY KEY, salt BLOB NOT NULL, hash BLOB NOT NULL,"
      " iterations INTEGER NOT NULL, level INTEGER NOT NULL)",
      "CREATE TABLE IF NOT EXISTS categories (library INTEGER NOT NULL, number INTEGER NOT NULL, name TEXT NOT NULL,"
      " PRIMARY KEY (library, number), UNIQUE (library, name))",
      "CREATE TABLE IF NOT EXISTS books (id INTEGER PRIMARY KEY, library INTEGER NOT NULL, category INTEGER NOT NULL,"
      " name TEXT NOT NULL, chapter TEXT NOT NULL, author TEXT NOT NULL, size BIGINT NOT NULL, updated TEXT NOT NULL,"
      " status INTEGER NOT NULL, stored TEXT NOT NULL, UNIQUE (library, category, name))",
  };
  for (const char* s : statements)
    if (!q.exec(QString::fromLatin1(s))) {
      error_ = q.lastError().text();
      return false;
    }
  q.exec(QStringLiteral("SELECT version FROM schema_version"));
  if (!q.next()) {
    QSqlQuery ins(db);
    ins.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
    ins.addBindValue(kSchemaVersion);
    if (!ins.exec()) {
      error_ = ins.lastError().text();
      return false;
    }
  }
  return true;
}

bool LibraryStore::AddMember(const QString& name, const QString& password, int level) {
  const PasswordHash h = HashPassword(password);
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
    const int n = q.value(0).toInt();
    while (out.size() < n) out << QString();
    out << q.value(1).toString();
  }
  return out;
}

bool LibraryStore::AddBook(const StoredBook& b) {
  QSqlQuery q(QSqlDatabase::database(connection_));
  q.prepare(QStringLiteral("INSERT INTO books (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)").arg(QLatin1String(kBookColumns)));
  // An empty text is stored as "", never as NULL.
  const auto text = [](const QString& s) { return QVariant(s.isNull() ? QStringLiteral("") : s); };
  for (const QVariant& v : {QVariant(b.library), QVariant(b.category), text(b.name), text(b.chapter),
                            text(b.author), QVariant(b.size), text(b.updated), QVariant(b.status), text(b.stored)})
    q.addBindValue(v);
  if (!q.exec()) {
    error_ = q.lastError().text();
    return false;
  }
  return true;
}

std::vector<StoredBook> LibraryStore::Search(int library, const QString& query, int limit) const {
  QStringList words = query.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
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

}  // namespace pelko::server
