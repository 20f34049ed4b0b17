#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "library/PackedTransfer.h"
#include "platform/CurlSession.h"
#include "web/HttpClient.h"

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

// The query as the libraries get it: trimmed, typographic double quotes
// around the whole of it made ASCII.
QString LibraryQuery(QString query);

// Keeps in a domain's navigator items only web pages (http/https), "br:"
// pages and feeds, and the headings that still hold any of them.
void PruneDomainNodes(struct NavNode& parent);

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

// One line of the newest-books list, "title [size time] uploader", read by
// positions from its last space backwards.
struct NewestBook {
  QString title;
  QString uploader;
  QString size;
  QString time;
};
std::vector<NewestBook> ParseNewestList(const QByteArray& utf8);

// The hot list (GBK): "readers title" lines, up to the first line without a
// space.  Pairs of (reader count, title).
std::vector<std::pair<QString, QString>> ParseHotList(const QByteArray& gbk);
// The forum list (GBK): "title address" lines, up to the first line without
// a space.  Pairs of (title, address); the address is the last word.
std::vector<std::pair<QString, QString>> ParseForumList(const QByteArray& gbk);
// The proofreading queue: lines of exactly three TAB-separated fields
// (book name, size, update time).
std::vector<QStringList> ParseCheckList(const QByteArray& utf8);

// Merges a super member's reading list from the server into the local
// recently read list file: a book (matched by file name) read later
// elsewhere takes that page and time; a book not in the list joins it while
// it has at most 19 lines, and only when `exists` says its path is a file
// here.  Nothing is opened.  Saves atomically; true when the list changed.
bool MergeCloudRecentList(const QString& listFile, const QByteArray& downloaded,
                          const std::function<bool(const QString& path)>& exists);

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
    ScramblerKeys scrambler;      // for packed downloads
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

  // Loaded once; later calls return the list as it stands (joined domains
  // appended).
  std::vector<LibraryEntry> LoadLibraryList();
  // The host[:port] of entry `index` of the library list, or empty.
  QString LibraryHost(size_t index);
  // A list file (the audio-book lists) through this session, unpacked when
  // it came packed; nothing when the request or the unpacking failed.
  std::optional<QByteArray> FetchListFile(const QString& address);
  // A member of level 4 and up.
  bool IsSuperMember(const QString& memberName) { return EnsureMemberLevel(memberName) && level_ >= 4; }

  // Every library searched in parallel; results in library order.
  std::vector<FoundBook> Search(QString query);
  // One library's results for a query already made by LibraryQuery.
  std::vector<FoundBook> SearchLibrary(int library, const QString& query);
  // The category caption of a result as the result list shows it.
  QString CategoryCaption(const FoundBook& book) const;

  QString DownloadAddress(int library, int category, const QString& name) const;
  // The book's bytes, or nothing (absent, refused, failed); `status` gets
  // the server's answer status (401: log in first, 403: level too low).
  // Packed transfers arrive unpacked; a damaged one gives nothing.
  std::optional<QByteArray> Download(int library, int category, const QString& name, int* status = nullptr);

  // The lists of the project server; nothing when the request failed.
  std::optional<std::vector<NewestBook>> NewestBooks();
  std::optional<std::vector<std::pair<QString, QString>>> HotBooks(int days);
  std::optional<std::vector<std::pair<QString, QString>>> ForumList();

  enum class UploadOutcome {
    Uploaded,
    Failed,
    AlreadyOnServer,  // a copy of the same size is there: nothing sent
    Declined,         // a copy of another size is there and the user kept it
    Barred,           // the server reported a level of 0 or less
  };
  // Uploads a book to the project server as `uploader`, after asking the
  // server for the size of its copy; `confirmOverwrite` decides when a copy
  // of another size exists.  Counts as uploaded only on a 2xx answer.
  UploadOutcome Upload(const QString& filePath, const QString& uploader, const std::function<bool()>& confirmOverwrite,
                       const ProgressCallback& progress = {});
  // Upload's two steps, for a window that asks its question in between:
  // the size of the server's copy of that name (-1: none), then the upload.
  qint64 ServerCopySize(const QString& filePath);
  bool SendUpload(const QString& filePath, const QString& uploader, const ProgressCallback& progress = {});

  // The proofreading queue for this member (level 3 and up): rows of book
  // name, size and time; nothing when not allowed or no answer.
  std::optional<std::vector<QStringList>> CheckIn();
  // Sends the proofread names, (old name, new name) in order; an empty new
  // name rejects that book.
  bool CheckOut(const std::vector<std::pair<QString, QString>>& names);
  // The queue number this member's check-in and downloads use.
  int proofQueue() const { return level_ > 4 ? 1001 : 1000; }

  // Joining a domain: the log-in answer of `host` for a domain user, with
  // the byte at offset 3 (the domain's code) turned into "<"; nothing when no
  // answer came or it is 4 bytes or shorter.  A host joined before in this
  // run is not asked again (`alreadyJoined`).
  std::optional<QByteArray> JoinDomain(const QString& host, const QString& user, const QString& password,
                                       bool* alreadyJoined = nullptr);
  // The joined domain's text (code character + domain user), or empty.
  QString JoinedDomain(const QString& host) const;
  // Adds a joined domain's host to the library list (kind 0) with its
  // categories, when it is not there yet; its index in the list.
  int AddDomainLibrary(const QString& host);
  // Uploads to a joined domain under its user name (the code dropped).
  bool SendDomainUpload(const QString& host, const QString& filePath, const ProgressCallback& progress = {});
  // Uploads to a domain as the user its file listing was made for.
  bool SendDomainUploadAs(const QString& host, const QString& user, const QString& filePath,
                          const ProgressCallback& progress = {});

  // A super member's reading list as stored on the project server.
  std::optional<QByteArray> FetchCloudList(const QString& cloudUserId);
  // Uploads the recently read list file (named recentlyreadbooks.txt).
  bool UploadCloudList(const QString& listFile, const QString& cloudUserId);

 private:
  std::optional<QByteArray> Get(const QString& address, int* status = nullptr) const;
  QString CommonQuery() const;  // "&u=…&b=887&c=…"
  QString ProjectAddress(const QString& path) const;

  Options options_;
  InternetHandle http_;
  mutable std::mutex mutex_;
  QString userName_;
  // Read by the window and written by workers (log-in, level, tick).
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> expired_{false};
  std::atomic<int> level_{1};
  std::atomic<bool> levelFetched_{false};
  std::atomic<bool> uploadBarred_{false};
  std::once_flag listOnce_;
  // Joined domains are appended later, so readers take a copy under the lock.
  std::vector<LibraryEntry> libraries_;
  std::vector<LibraryEntry> Libraries() const;
  QHash<QString, QString> joinedDomains_;  // host -> code + domain user
};

}  // namespace pelko
