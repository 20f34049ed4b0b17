#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "server/PasswordHash.h"

namespace pelko::server {

struct StoredBook {
  int library = 0;
  int category = 0;
  QString name;       // the file name the client asks for
  QString chapter;    // latest chapter, may be empty
  QString author;
  qint64 size = 0;
  QString updated;    // "yy-mm-dd"
  int status = 1;     // 1 free, 2..4 member levels
  QString stored;     // path relative to the data folder
};

struct Member {
  QString name;
  int level = 1;
  PasswordHash password;
};

// The server's database: members, categories and books.  The schema is
// created (and later migrated) by the server itself on open.  Every value
// from a request travels as a bound parameter.
class LibraryStore {
 public:
  LibraryStore() = default;
  ~LibraryStore();
  LibraryStore(const LibraryStore&) = delete;
  LibraryStore& operator=(const LibraryStore&) = delete;

  // Opens (creating when needed) DIR/library.sqlite; an error text or empty.
  QString OpenSqlite(const QString& dataFolder);
  QString dataFolder() const { return folder_; }

  bool AddMember(const QString& name, const QString& password, int level);
  std::optional<Member> FindMember(const QString& name) const;

  // The number of the category (created when new) in one library.
  int EnsureCategory(int library, const QString& name);
  QStringList Categories(int library) const;

  bool AddBook(const StoredBook& book);
  // Books of one library whose name contains every word of the query.
  std::vector<StoredBook> Search(int library, const QString& query, int limit = 500) const;
  std::optional<StoredBook> FindBook(int library, int category, const QString& name) const;

  QString lastError() const { return error_; }

 private:
  bool CreateSchema();
  QString connection_;
  QString folder_;
  mutable QString error_;
};

}  // namespace pelko::server
