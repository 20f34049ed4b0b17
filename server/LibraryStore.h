#pragma once
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "server/PasswordHash.h"

namespace pelko::server {

struct StoredBook {
  qint64 id = 0;
  int library = 0;
  int category = 0;
  QString name;       // the file name the client asks for
  QString chapter;    // latest chapter, may be empty
  QString author;
  qint64 size = 0;
  QString updated;    // "yy-mm-dd"
  int status = 1;     // 1 free, 2..4 member levels
  QString stored;     // path relative to the data folder
  QString uploader;   // the member who uploaded it; empty for imported books
  QString added;      // upload time, "yyyy-MM-dd hh:mm" (UTC)
  bool checked = true;  // uploads wait for proofreading
  QString checkout;     // the proofreader holding it
};

// Where uploads are listed: library 0, category 0 (the newest list's rows
// download from there).
inline constexpr int kUploadLibrary = 0;
inline constexpr int kUploadCategory = 0;

// The longest values the library keeps or looks for.  A request carrying a
// longer one gets the answer for "nothing found" (or its error) before any
// work is done: nothing stored can match it.
inline constexpr qsizetype kMaxMemberName = 19;  // what the reader sends as its user name
inline constexpr qsizetype kMaxPassword = 256;
inline constexpr qsizetype kMaxBookName = 255;   // a file name
inline constexpr qsizetype kMaxSearch = 256;
inline constexpr qsizetype kMaxSearchWords = 16;

// The words of a search (lower-cased, split at blanks); nothing when the
// query is longer than kMaxSearch characters or has more than
// kMaxSearchWords words.
QStringList SearchWords(const QString& query);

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
  // Opens a PostgreSQL database ("postgresql://user@host:port/name", the
  // password from PGPASSWORD or ~/.pgpass); files still live in dataFolder.
  QString OpenPostgres(const QString& connection, const QString& dataFolder);
  QString dataFolder() const { return folder_; }

  // Names longer than kMaxMemberName and passwords longer than kMaxPassword
  // are refused: no request could log in with them.
  bool AddMember(const QString& name, const QString& password, int level);
  std::optional<Member> FindMember(const QString& name) const;

  // The number of the category (created when new) in one library.
  int EnsureCategory(int library, const QString& name);
  QStringList Categories(int library) const;

  bool AddBook(const StoredBook& book);
  // Books of one library whose name contains every word of the query
  // (SearchWords: nothing for an over-long query).
  std::vector<StoredBook> Search(int library, const QString& query, int limit = 500) const;
  std::optional<StoredBook> FindBook(int library, int category, const QString& name) const;

  // An upload enters the upload category unchecked, or replaces the row of
  // the same name there (pointing it at the new file).
  bool PutUpload(const StoredBook& book);
  std::vector<StoredBook> Newest(int limit) const;
  // A member's uploads, newest first (a domain's listing).
  std::vector<StoredBook> UploadsOf(const QString& uploader, int limit) const;

  // Download counts per book name since `fromDay` ("yyyy-MM-dd"), most first.
  void RecordDownload(const QString& name, const QString& day);
  std::vector<std::pair<QString, int>> Hot(const QString& fromDay, int limit) const;

  bool AddForumLink(const QString& title, const QString& address);
  std::vector<std::pair<QString, QString>> ForumLinks() const;

  // The proofreading queue: unchecked uploads not held by someone else, now
  // held by `member`.
  std::vector<StoredBook> TakeQueue(const QString& member, int limit);
  // An unchecked upload by name.
  std::optional<StoredBook> FindQueued(const QString& name) const;
  // Marks a held upload checked under `newName` (false when that name is taken).
  bool FinishCheck(qint64 id, const QString& newName);
  bool DeleteBook(qint64 id);

  // A super member's recently read list as they last uploaded it.
  bool SetCloudList(const QString& member, const QByteArray& body);
  std::optional<QByteArray> CloudList(const QString& member) const;

  QString lastError() const { return error_; }

 private:
  bool CreateSchema();
  bool Migrate(int from);
  bool Exec(const QString& sql);
  bool postgres_ = false;
  QString connection_;
  QString folder_;
  mutable QString error_;
};

}  // namespace pelko::server
