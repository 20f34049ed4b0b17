#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/CurlSession.h"

namespace pelko {

// The client build number every library request reports.
inline constexpr int kClientBuild = 887;

// Query-value encoding of the library protocol: UTF-8 bytes; letters, digits
// and ! $ ' ( ) * - . / : @ _ stay, a space becomes "+", everything else
// "%xx" in lower-case hexadecimal.
QByteArray FormEncode(const QString& text);

// "会员", "高级会员", "超级会员" for status 2, 3, 4; empty otherwise.
QString MembershipName(int status);
// The member level a book of this status needs to be downloaded (0: free).
int RequiredMemberLevel(int status);

struct LibraryEntry {
  QString host;  // host[:port]
  int kind = 0;
  QStringList categories;
  // "http://" host + "/searchbook" (kind 1) or "/log/searchfile2.cgi".
  QString QueryAddress() const;
};

// One line of a library's search answer.
struct FoundBook {
  int library = 0;  // index in the library list
  QStringList fields;  // the seven fields as sent
  int category() const;
  int status() const;
  QString title() const { return fields.value(0); }
  QString size() const { return fields.value(3); }
};

// The lines of a search answer that are results: blank lines skipped,
// leading TABs skipped, split at TABs into at most seven fields, only lines
// with exactly seven kept.
std::vector<QStringList> ParseSearchAnswer(const QByteArray& utf8);

// The client of the online libraries: member log-in, the library list, the
// search over all libraries and downloads.  Holds the member state of one
// session; every request goes through its own HTTP session, which keeps the
// server's cookies.
class OnlineLibrary {
 public:
  struct Options {
    QString projectServer;  // host[:port]
    QString userName;       // the machine identity until a log-in succeeds
    int codePage = 936;
    QStringList customLibraries;  // the "customlib" entries
  };

  explicit OnlineLibrary(Options options);

  // The log-in answer as a number (-1 when no answer or not a number).
  // Afterwards loggedIn() is (answer > 0) and a positive answer is the level.
  int MemberLogin(const QString& name, const QString& password);
  bool loggedIn() const { return loggedIn_; }
  // The member's level as the project server reports it now, fetched once
  // per run (until ClearMemberLevel); false when not logged in, without a
  // member name, or without an answer.  A level of 0 or less bars uploads.
  bool EnsureMemberLevel(const QString& memberName);
  void ClearMemberLevel() { levelFetched_ = false; }
  bool uploadBarred() const { return uploadBarred_; }
  bool membershipExpired() const { return expired_; }
  int memberLevel() const { return level_; }
  QString userName() const;

  // Loaded once; later calls return the same list.
  const std::vector<LibraryEntry>& LoadLibraryList();

  // Every library searched in parallel; results in library order.
  std::vector<FoundBook> Search(QString query);
  // The category caption of a result as the result list shows it.
  QString CategoryCaption(const FoundBook& book) const;

  QString DownloadAddress(int library, int category, const QString& name) const;
  // The book's bytes, or nothing (absent, refused, failed); `status` gets
  // the server's answer status (401: log in first, 403: level too low).
  std::optional<QByteArray> Download(int library, int category, const QString& name, int* status = nullptr);

 private:
  std::optional<QByteArray> Get(const QString& address, int* status = nullptr) const;
  QString CommonQuery() const;  // "&u=…&b=887&c=…"

  Options options_;
  InternetHandle http_;
  mutable std::mutex mutex_;
  QString userName_;
  bool loggedIn_ = false;
  bool expired_ = false;
  int level_ = 1;
  bool levelFetched_ = false;
  bool uploadBarred_ = false;
  std::once_flag listOnce_;
  std::vector<LibraryEntry> libraries_;
};

}  // namespace pelko
