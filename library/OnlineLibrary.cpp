/*
 * Talks over HTTP to the project server and to the libraries it lists, and turns their plain-text
 * answers into records. OnlineLibrary fetches the library list once through LoadLibraryList.
 * Searches, downloads and category captions then refer to a library by its position in that list.
 * libraries_, userName_ and joinedDomains_ are read and written under mutex_, because searches and
 * category fetches run on worker threads. MemberLogin sets loggedIn_, and EnsureMemberLevel must
 * then succeed before CheckIn sends anything. The free functions parse answer bodies:
 * tab-separated search and check lines, "newest" lines, space-split GBK lists, and a merge of a
 * downloaded recent list into the local one.
 */
#include "library/OnlineLibrary.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

#include <thread>

#include "library/LocalLibrary.h"
#include "library/NavigatorTree.h"
#include "library/SafeNames.h"
#include "web/HttpClient.h"
#include "web/Url.h"

namespace pelko {
namespace {

// The answer as lines, without CR; a final empty line dropped.
QStringList Utf8Lines(const QByteArray& body) {
  // Splitting at '\n' and chopping a trailing '\r' accepts both LF and CRLF answers. For example,
  // "abc\r\nde\r\n" splits to "abc", "de" and "", and the empty last entry is then dropped.
  QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'));
  for (QString& l : lines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// FormEncode yields only ASCII bytes, so the Latin-1 conversion keeps them byte for byte.
QString Encoded(const QString& s) { return QString::fromLatin1(FormEncode(s)); }

// Unlike Utf8Lines, this keeps a final empty line. SpaceLines, its only caller here, stops at that
// line anyway because it has no space.
QStringList GbkLines(const QByteArray& body) {
  QStringDecoder gbk("GBK");
  QStringList lines = QString(gbk.decode(body)).split(QLatin1Char('\n'));
  for (QString& l : lines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  return lines;
}

// The file name of a path written on any system.
QString FileNameOf(const QString& path) {
  // Takes whichever separator comes last. When neither is present, both searches give -1, the +1
  // gives 0, and the whole path is returned. "C:\books/a.txt" gives "a.txt".
  return path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
}

}  // namespace

// Works on the UTF-8 bytes. Letters, digits and the kept punctuation pass through, a space becomes
// '+', and every other byte becomes '%' plus two lowercase hex digits. For example, "a&b c" gives
// "a%26b+c", and a non-ASCII character becomes one %xx per UTF-8 byte.
QByteArray FormEncode(const QString& text) {
  static const QByteArray kKept = QByteArrayLiteral("!$'()*-./:@_");
  QByteArray out;
  for (const char c : text.toUtf8()) {
    // The unsigned copy keeps bytes of 0x80 and above from going negative, so u >> 4 and u & 15
    // both index kHex within 0..15.
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || kKept.contains(c)) {
      out += c;
    } else if (c == ' ') {
      out += '+';
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

// Only statuses 2, 3 and 4 have a name; any other status gives an empty string.
QString MembershipName(int status) {
  switch (status) {
    case 2: return QStringLiteral("会员");
    case 3: return QStringLiteral("高级会员");
    case 4: return QStringLiteral("超级会员");
    default: return {};
  }
}

// Statuses 2, 3 and 4 map to levels 1, 2 and 3; every other status maps to 0.
int RequiredMemberLevel(int status) { return status >= 2 && status <= 4 ? status - 1 : 0; }

// Kind 1 selects the "/searchbook" path, and any other kind selects the cgi path. The address is
// always plain http.
QString LibraryEntry::QueryAddress() const {
  return QStringLiteral("http://") + host +
         (kind == 1 ? QStringLiteral("/searchbook") : QStringLiteral("/log/searchfile2.cgi"));
}

// value() returns an empty string for a missing field and toInt gives 0 for text that is not a
// number, so a short or odd line reads as category 0 or status 0.
int FoundBook::category() const { return fields.value(6).trimmed().toInt(); }
int FoundBook::status() const { return fields.value(5).trimmed().toInt(); }

// A line is kept only if it yields exactly seven fields. Leading tabs are skipped, the first six
// tab-ended pieces become fields 0 to 5, and everything after them, tabs included, becomes field
// 6. "a\tb\tc\td\te\tf\tg\th" gives a to f plus "g\th". A line with only five tabs gives six
// fields and is dropped.
std::vector<QStringList> ParseSearchAnswer(const QByteArray& utf8) {
  std::vector<QStringList> out;
  for (QString line : Utf8Lines(utf8)) {
    if (line.trimmed().isEmpty()) continue;
    qsizetype start = 0;
    while (start < line.size() && line[start] == QLatin1Char('\t')) ++start;
    QStringList fields;
    qsizetype from = start;
    while (fields.size() < 6) {
      const qsizetype tab = line.indexOf(QLatin1Char('\t'), from);
      if (tab < 0) break;
      fields << line.mid(from, tab - from);
      from = tab + 1;
    }
    fields << line.mid(from);
    if (fields.size() == 7) out.push_back(fields);
  }
  return out;
}

// The user name is cut to 19 characters, here and again in MemberLogin.
OnlineLibrary::OnlineLibrary(Options options)
    : options_(std::move(options)), http_(OpenInternet()), userName_(options_.userName.left(19)) {}

QString OnlineLibrary::userName() const {
  std::lock_guard lock(mutex_);
  return userName_;
}

// *status is written even when no body came back. Callers treat std::nullopt as a failed request.
std::optional<QByteArray> OnlineLibrary::Get(const QString& address, int* status) const {
  HttpOptions o;
  o.handle = http_;
  // Library answers are small and addresses come from our own list.
  o.maxRedirects = 3;
  HttpReply r = HttpGet(address, o);
  if (status) *status = r.status;
  return std::move(r.body);
}

// The suffix starts with "&", so it must follow an address whose query already began with "?",
// such as "?L=1" or "?w=…".
QString OnlineLibrary::CommonQuery() const {
  return QStringLiteral("&u=") + Encoded(userName()) + QStringLiteral("&b=") + QString::number(kClientBuild) +
         QStringLiteral("&c=") + QString::number(options_.codePage);
}

// Returns the server's number. It returns -1 for an empty name or password, for no answer, and for
// an answer that is not a number.
int OnlineLibrary::MemberLogin(const QString& name, const QString& password) {
  expired_ = false;
  if (name.isEmpty() || password.isEmpty()) return -1;
  const auto body = Get(QStringLiteral("http://") + options_.projectServer + QStringLiteral("/login4.php?u=") +
                        Encoded(name) + QStringLiteral("&p=") + Encoded(password));
  bool numeric = false;
  const int answer = body ? QString::fromUtf8(*body).trimmed().toInt(&numeric) : -1;
  const int value = numeric ? answer : -1;
  // -2 sets expired_. A non-positive answer clears loggedIn_ but leaves any earlier level_ in
  // place.
  if (value == -2) expired_ = true;
  if (value > 0) level_ = value;
  // The member name is taken only once the server has accepted it.
  loggedIn_ = value > 0;
  if (loggedIn_) {
    std::lock_guard lock(mutex_);
    userName_ = name.left(19);
  }
  return value;
}

// After one success, later calls return true without asking again. A false return, caused by being
// logged out, having no name or getting no answer, leaves levelFetched_ unset so the call can be
// retried.
bool OnlineLibrary::EnsureMemberLevel(const QString& memberName) {
  if (levelFetched_) return true;
  if (!loggedIn_ || memberName.isEmpty()) return false;
  const auto body = Get(QStringLiteral("http://") + options_.projectServer + QStringLiteral("/log/searchfile2.cgi?U=1&u=") +
                        Encoded(memberName) + QStringLiteral("&b=") + QString::number(kClientBuild) +
                        QStringLiteral("&c=") + QString::number(options_.codePage));
  if (!body) return false;
  bool numeric = false;
  const int level = QString::fromUtf8(*body).trimmed().toInt(&numeric);
  // An answer that is not a number counts as level 1. A level of 0 or below sets uploadBarred_,
  // which Upload and SendUpload check.
  level_ = numeric ? level : 1;
  levelFetched_ = true;
  if (level_ <= 0) uploadBarred_ = true;
  return true;
}

std::vector<LibraryEntry> OnlineLibrary::Libraries() const {
  std::lock_guard lock(mutex_);
  return libraries_;
}

std::vector<LibraryEntry> OnlineLibrary::LoadLibraryList() {
  // The list is built only once per object; concurrent callers wait inside call_once until it is
  // done. Later calls only copy libraries_, which AddDomainLibrary may since have extended.
  std::call_once(listOnce_, [this] {
    QStringList entries;
    if (const auto body = Get(QStringLiteral("http://") + options_.projectServer + QStringLiteral("/libs3.txt")))
      entries = Utf8Lines(*body);
    // Blank lines are removed. If the server gave nothing, the project server itself becomes the
    // only listed library. Up to 16 custom entries are then added after it.
    entries.removeAll(QString());
    if (entries.isEmpty()) entries << options_.projectServer;
    entries += options_.customLibraries.mid(0, 16);
    std::vector<LibraryEntry> found;
    for (const QString& e : entries) {
      LibraryEntry lib;
      const QString t = e.trimmed();
      // An entry is "host kind": the text before the first space is the host and the rest is
      // parsed as kind. "h 1" gives host h and kind 1, and a kind that is not a number gives 0. An
      // entry with an empty host is skipped.
      const qsizetype space = t.indexOf(QLatin1Char(' '));
      lib.host = space < 0 ? t : t.left(space);
      if (space >= 0) lib.kind = t.mid(space + 1).trimmed().toInt();
      if (lib.host.isEmpty()) continue;
      found.push_back(lib);
    }
    // Category lists in parallel: one slow library does not hold up the rest.
    std::vector<std::thread> workers;
    // Each worker writes only its own element of found. found is not resized while the threads
    // run, so the captured references stay valid until every thread is joined.
    for (LibraryEntry& lib : found)
      workers.emplace_back([this, &lib] {
        if (const auto body = Get(lib.QueryAddress() + QStringLiteral("?L=1") + CommonQuery()))
          lib.categories = Utf8Lines(*body);
      });
    for (std::thread& w : workers) w.join();
    std::lock_guard lock(mutex_);
    // The positions in this list are the library indices used by FoundBook::library,
    // SearchLibrary, Download and DownloadAddress.
    libraries_.insert(libraries_.begin(), found.begin(), found.end());
  });
  return Libraries();
}

QString LibraryQuery(QString query) {
  query = query.trimmed();
  // Typographic quotes around the whole query are sent as ASCII ones.
  if (query.size() >= 3 && query.front() == QChar(0x201C) && query.back() == QChar(0x201D)) {
    query.front() = QLatin1Char('"');
    query.back() = QLatin1Char('"');
  }
  return query;
}

// The library index refers to LoadLibraryList's copy. An empty query or an index out of range
// returns nothing without a request. When the host has been joined through JoinDomain, the stored
// joined value is sent as "du". Each parsed line becomes a FoundBook tagged with this library's
// index.
std::vector<FoundBook> OnlineLibrary::SearchLibrary(int library, const QString& query) {
  std::vector<FoundBook> out;
  const std::vector<LibraryEntry> libraries = LoadLibraryList();
  if (query.isEmpty() || library < 0 || size_t(library) >= libraries.size()) return out;
  const LibraryEntry& lib = libraries[size_t(library)];
  QString address = lib.QueryAddress() + QStringLiteral("?w=") + Encoded(query) + CommonQuery();
  if (const QString domain = JoinedDomain(lib.host); !domain.isEmpty())
    address += QStringLiteral("&du=") + Encoded(domain);
  const auto body = Get(address);
  if (!body) return out;
  for (QStringList& fields : ParseSearchAnswer(*body)) out.push_back(FoundBook{library, std::move(fields)});
  return out;
}

// One thread per library, each filling only its own slot in perLibrary. Results are then joined in
// library order, so their order does not depend on which server answered first.
std::vector<FoundBook> OnlineLibrary::Search(QString query) {
  query = LibraryQuery(query);
  std::vector<FoundBook> out;
  if (query.isEmpty()) return out;
  const size_t count = LoadLibraryList().size();
  std::vector<std::vector<FoundBook>> perLibrary(count);
  std::vector<std::thread> workers;
  for (size_t i = 0; i < count; ++i)
    workers.emplace_back([&, i] { perLibrary[i] = SearchLibrary(int(i), query); });
  for (std::thread& w : workers) w.join();
  for (auto& found : perLibrary)
    for (FoundBook& b : found) out.push_back(std::move(b));
  return out;
}

// Category -1 gives the local-library caption. An index inside the library's fetched category
// lines gives that line. An unknown library or an out-of-range category gives the fallback
// caption.
QString OnlineLibrary::CategoryCaption(const FoundBook& book) const {
  const int c = book.category();
  if (c == -1) return QStringLiteral("本地书库");
  std::lock_guard lock(mutex_);
  if (book.library >= 0 && size_t(book.library) < libraries_.size()) {
    const QStringList& cats = libraries_[size_t(book.library)].categories;
    if (c >= 0 && c < cats.size()) return cats[c];
  }
  return QStringLiteral("澄鉴书库");
}

// Returns an empty string for an unknown library index. userName() locks mutex_ itself, so it is
// called only after the block's lock has been released.
QString OnlineLibrary::DownloadAddress(int library, int category, const QString& name) const {
  QString query;
  {
    std::lock_guard lock(mutex_);
    if (library < 0 || size_t(library) >= libraries_.size()) return {};
    query = libraries_[size_t(library)].QueryAddress();
  }
  return query + QStringLiteral("?b=") + QString::number(kClientBuild) +
         QStringLiteral("&c=") + QString::number(options_.codePage) + QStringLiteral("&p=") +
         QString::number(category) + QStringLiteral("&u=") + Encoded(userName()) + QStringLiteral("&F=") +
         Encoded(name);
}

// Returns an empty string for an index past the end of the list.
QString OnlineLibrary::LibraryHost(size_t index) {
  const auto& list = LoadLibraryList();
  return index < list.size() ? list[index].host : QString();
}

// A packed body is unpacked with options_.scrambler; any other body is returned unchanged.
std::optional<QByteArray> OnlineLibrary::FetchListFile(const QString& address) {
  auto body = Get(address);
  if (body && IsPackedTransfer(*body)) return UnpackTransfer(*body, options_.scrambler);
  return body;
}

// LoadLibraryList runs first so the library index can resolve even if no list was loaded yet. An
// empty address returns std::nullopt without sending a request.
std::optional<QByteArray> OnlineLibrary::Download(int library, int category, const QString& name, int* status) {
  LoadLibraryList();
  const QString address = DownloadAddress(library, category, name);
  if (address.isEmpty()) return std::nullopt;
  auto body = Get(address, status);
  if (body && IsPackedTransfer(*body)) return UnpackTransfer(*body, options_.scrambler);
  return body;
}

// a is the last space, b is the last '[' before it, and c is the first space after b. For "Book
// [12K 10:00] joe": a=16, b=5 and c=9, giving title "Book" (the character before '[' is dropped),
// size "12K", time "10:00" (ending two characters before a, at "] ") and uploader "joe".
std::vector<NewestBook> ParseNewestList(const QByteArray& utf8) {
  std::vector<NewestBook> out;
  for (const QString& line : Utf8Lines(utf8)) {
    const qsizetype a = line.lastIndexOf(QLatin1Char(' '));
    if (a < 3) continue;
    const qsizetype b = line.lastIndexOf(QLatin1Char('['), a);
    if (b < 1) continue;
    const qsizetype c = line.indexOf(QLatin1Char(' '), b);
    // "] " ends the time: a well-formed line has c + 1 <= a - 2.
    if (c < 0 || c + 1 > a - 2) continue;
    NewestBook n;
    n.title = line.left(b - 1);
    n.uploader = line.mid(a + 1);
    n.size = line.mid(b + 1, c - b - 1);
    n.time = line.mid(c + 1, a - 2 - c);
    out.push_back(std::move(n));
  }
  return out;
}

namespace {

// "first rest" lines up to the first line without a space, split at the
// first (or last) space.
std::vector<std::pair<QString, QString>> SpaceLines(const QByteArray& gbk, bool atLastSpace) {
  // Reading stops at the first line without a space. The hot list splits at the first space and
  // the forum list at the last: "a b c" gives ("a", "b c") and ("a b", "c") respectively.
  std::vector<std::pair<QString, QString>> out;
  for (const QString& line : GbkLines(gbk)) {
    const qsizetype s = atLastSpace ? line.lastIndexOf(QLatin1Char(' ')) : line.indexOf(QLatin1Char(' '));
    if (s < 0) break;
    out.emplace_back(line.left(s), line.mid(s + 1));
  }
  return out;
}

}  // namespace

std::vector<std::pair<QString, QString>> ParseHotList(const QByteArray& gbk) { return SpaceLines(gbk, false); }
std::vector<std::pair<QString, QString>> ParseForumList(const QByteArray& gbk) { return SpaceLines(gbk, true); }

// Only lines with exactly three tab-separated fields are kept. Other lines are skipped without
// ending the list.
std::vector<QStringList> ParseCheckList(const QByteArray& utf8) {
  std::vector<QStringList> out;
  for (const QString& line : Utf8Lines(utf8)) {
    const QStringList fields = line.split(QLatin1Char('\t'));
    if (fields.size() == 3) out.push_back(fields);
  }
  return out;
}

// Entries are matched by file name alone, so the same name in different folders counts as one
// book. Returns false when nothing changed or when writing failed. QSaveFile leaves the old file
// in place unless commit succeeds.
bool MergeCloudRecentList(const QString& listFile, const QByteArray& downloaded,
                          const std::function<bool(const QString& path)>& exists) {
  RecentList local;
  local.Load(listFile);
  std::vector<RecentEntry> entries = local.Entries();
  bool changed = false;
  QString text = QString::fromUtf8(downloaded);
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const RecentEntry remote = RecentList::ParseLine(line);
    const QString name = FileNameOf(remote.path);
    if (name.isEmpty()) continue;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const RecentEntry& e) { return FileNameOf(e.path) == name; });
    if (it != entries.end()) {
      // Only a strictly later remote time replaces the local page and time; an equal time leaves
      // the local entry as it is.
      if (remote.time > it->time) {
        it->page = remote.page;
        it->time = remote.time;
        changed = true;
      }
    } else if (entries.size() <= 19 && exists && exists(remote.path)) {
      entries.push_back(remote);
      changed = true;
    }
  }
  if (!changed) return false;
  QStringList lines;
  for (const RecentEntry& e : entries) {
    // Merged additions can push the list past RecentList::kMaxEntries, so writing stops at that
    // count.
    if (lines.size() == RecentList::kMaxEntries) break;
    lines << RecentList::FormatLine(e);
  }
  QSaveFile f(listFile);
  const QByteArray bytes = lines.join(QLatin1String("\r\n")).toUtf8();
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return false;
  return f.commit();
}

QString OnlineLibrary::ProjectAddress(const QString& path) const {
  return QStringLiteral("http://") + options_.projectServer + path;
}

// The library list is loaded whether or not the newest list arrived.
std::optional<std::vector<NewestBook>> OnlineLibrary::NewestBooks() {
  const auto body = Get(ProjectAddress(QStringLiteral("/log/newest2.txt")));
  LoadLibraryList();
  if (!body) return std::nullopt;
  return ParseNewestList(*body);
}

std::optional<std::vector<std::pair<QString, QString>>> OnlineLibrary::HotBooks(int days) {
  const auto body = Get(ProjectAddress(QStringLiteral("/myhotbooks.php?d=") + QString::number(days)));
  if (!body) return std::nullopt;
  return ParseHotList(*body);
}

std::optional<std::vector<std::pair<QString, QString>>> OnlineLibrary::ForumList() {
  const auto body = Get(ProjectAddress(QStringLiteral("/bbs.txt")));
  if (!body) return std::nullopt;
  return ParseForumList(*body);
}

// The checks run in order: barred, not a regular file, then the size of the server copy. An equal
// size returns AlreadyOnServer without sending. A different non-negative size needs
// confirmOverwrite to return true, and a null callback declines. A negative size goes straight to
// sending.
OnlineLibrary::UploadOutcome OnlineLibrary::Upload(const QString& filePath, const QString& uploader,
                                                   const std::function<bool()>& confirmOverwrite,
                                                   const ProgressCallback& progress) {
  if (uploadBarred_) return UploadOutcome::Barred;
  const QFileInfo fi(filePath);
  if (!fi.isFile()) return UploadOutcome::Failed;
  const qint64 there = ServerCopySize(filePath);
  if (there == fi.size()) return UploadOutcome::AlreadyOnServer;
  if (there >= 0 && !(confirmOverwrite && confirmOverwrite())) return UploadOutcome::Declined;
  return SendUpload(filePath, uploader, progress) ? UploadOutcome::Uploaded : UploadOutcome::Failed;
}

qint64 OnlineLibrary::ServerCopySize(const QString& filePath) {
  const QString name = QFileInfo(filePath).fileName();
  // The file name is percent-encoded so spaces and non-ASCII characters form one valid path
  // segment.
  return HeadContentLength(http_, {},
                           ProjectAddress(QStringLiteral("/upload/") + QString::fromLatin1(QUrl::toPercentEncoding(name))));
}

// Checks uploadBarred_ itself as well, so calling it without Upload keeps the bar.
bool OnlineLibrary::SendUpload(const QString& filePath, const QString& uploader, const ProgressCallback& progress) {
  return !uploadBarred_ && UploadFile(options_.projectServer, QString(), filePath, uploader, progress, http_);
}

// Requires EnsureMemberLevel to have succeeded with a level of at least 3; otherwise it returns
// std::nullopt without a request.
std::optional<std::vector<QStringList>> OnlineLibrary::CheckIn() {
  if (!levelFetched_ || level_ < 3) return std::nullopt;
  const auto body = Get(ProjectAddress(QStringLiteral("/log/searchfile2.cgi?k=1&u=") + Encoded(userName()) +
                                       QStringLiteral("&p=") + QString::number(proofQueue()) + QStringLiteral("&b=") +
                                       QString::number(kClientBuild) + QStringLiteral("&c=") +
                                       QString::number(options_.codePage)));
  LoadLibraryList();
  if (!body) return std::nullopt;
  return ParseCheckList(*body);
}

bool OnlineLibrary::CheckOut(const std::vector<std::pair<QString, QString>>& names) {
  if (names.empty()) return false;
  QString text;
  // The names are sent as repeated "old/new/" pairs, and an empty or blank new name is sent as
  // nothing: (a, "") gives "a//". The whole text goes form-encoded as the single "r" value.
  for (const auto& [oldName, newName] : names) {
    // "/" separates the names, so a typed name goes as a safe base name; one
    // that leaves nothing usable keeps the old name rather than reading as a
    // rejection.
    QString safe = newName.trimmed().isEmpty() ? QString() : SafeBaseName(newName);
    if (!newName.trimmed().isEmpty() && safe.isEmpty()) safe = oldName;
    text += oldName + QLatin1Char('/') + safe + QLatin1Char('/');
  }
  int status = 0;
  const auto body = Get(ProjectAddress(QStringLiteral("/log/searchfile2.cgi?r=") + Encoded(text) + QStringLiteral("&p=") +
                                       QString::number(proofQueue()) + CommonQuery()),
                        &status);
  // Success needs both an answer body and a 2xx status.
  return body && status >= 200 && status < 300;
}

std::optional<QByteArray> OnlineLibrary::JoinDomain(const QString& host, const QString& user, const QString& password,
                                                    bool* alreadyJoined) {
  // *alreadyJoined reflects the state before any request. An empty host or one already joined
  // returns std::nullopt without asking.
  const QString h = host.trimmed();
  if (alreadyJoined) *alreadyJoined = !JoinedDomain(h).isEmpty();
  if (h.isEmpty() || !JoinedDomain(h).isEmpty()) return std::nullopt;
  // Both values are form-encoded: a "&" in a password must not add a
  // parameter of its own.
  auto body = Get(QStringLiteral("http://") + h + QStringLiteral("/log/searchfile2.cgi?u=") + Encoded(user.trimmed()) +
                  QStringLiteral("&dl=") + Encoded(password));
  // The answer must be longer than four bytes. Byte 3 is stored as the first character of the
  // joined value and is replaced by '<' in the returned body. SendDomainUpload later drops that
  // first character to get the user.
  if (!body || body->size() <= 4) return std::nullopt;
  const QChar code = QLatin1Char((*body)[3]);
  (*body)[3] = '<';
  std::lock_guard lock(mutex_);
  joinedDomains_.insert(h, code + user.trimmed());
  return body;
}

// Children are pruned before their parent is judged, so a heading whose children were all removed
// is removed too. Feeds and web addresses (with any "br:" prefix stripped) stay. Any other node
// without children goes, and one with children stays but loses its data.
void PruneDomainNodes(NavNode& parent) {
  auto& kids = parent.children;
  for (auto& child : kids) PruneDomainNodes(*child);
  kids.erase(std::remove_if(kids.begin(), kids.end(),
                            [](const std::unique_ptr<NavNode>& n) {
                              if (!n->data) return n->children.empty();
                              if (n->data->IsFeed) return false;
                              const QString url = n->data->Url;
                              const QString page = url.startsWith(QLatin1String("br:")) ? url.mid(3) : url;
                              if (IsWebAddress(page)) return false;
                              // A heading with a command or path loses it.
                              if (n->children.empty()) return true;
                              n->data.reset();
                              return false;
                            }),
             kids.end());
}

// Returns an empty string for a host not joined. Otherwise it returns the stored character from
// JoinDomain followed by the user name.
QString OnlineLibrary::JoinedDomain(const QString& host) const {
  std::lock_guard lock(mutex_);
  return joinedDomains_.value(host);
}

// Returns the existing index when the host is already listed. Otherwise its categories are fetched
// with the joined "du" value, and the entry is appended at the end, so existing indices do not
// move. The lock is not held during the request.
int OnlineLibrary::AddDomainLibrary(const QString& host) {
  LoadLibraryList();
  {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < libraries_.size(); ++i)
      if (libraries_[i].host == host) return int(i);
  }
  LibraryEntry lib;
  lib.host = host;
  if (const auto body = Get(lib.QueryAddress() + QStringLiteral("?L=1") + CommonQuery() + QStringLiteral("&du=") +
                            Encoded(JoinedDomain(host))))
    lib.categories = Utf8Lines(*body);
  std::lock_guard lock(mutex_);
  libraries_.push_back(lib);
  return int(libraries_.size() - 1);
}

// Requires a joined host. The user is the stored value minus its first character and is passed
// both as the user and as the uploader.
bool OnlineLibrary::SendDomainUpload(const QString& host, const QString& filePath, const ProgressCallback& progress) {
  const QString joined = JoinedDomain(host);
  if (joined.isEmpty()) return false;
  const QString user = joined.mid(1);
  return UploadFile(host, user, filePath, user, progress, http_);
}

bool OnlineLibrary::SendDomainUploadAs(const QString& host, const QString& user, const QString& filePath,
                                       const ProgressCallback& progress) {
  if (host.isEmpty() || user.isEmpty()) return false;
  return UploadFile(host, user, filePath, user, progress, http_);
}

// Only status 200 counts; any other status, including other 2xx codes, returns std::nullopt. The
// user id is percent-encoded into the file name.
std::optional<QByteArray> OnlineLibrary::FetchCloudList(const QString& cloudUserId) {
  int status = 0;
  auto body = Get(ProjectAddress(QStringLiteral("/superusers/") +
                                 QString::fromLatin1(QUrl::toPercentEncoding(cloudUserId)) + QStringLiteral(".txt")),
                  &status);
  if (!body || status != 200) return std::nullopt;
  return body;
}

// Sends the list to the project server through the same UploadFile as book uploads, with
// cloudUserId passed in the uploader position.
bool OnlineLibrary::UploadCloudList(const QString& listFile, const QString& cloudUserId) {
  return UploadFile(options_.projectServer, QString(), listFile, cloudUserId, {}, http_);
}

}  // namespace pelko
