#include "library/OnlineLibrary.h"

#include <QUrl>

#include <thread>

#include "web/HttpClient.h"

namespace pelko {
namespace {

// The answer as lines, without CR; a final empty line dropped.
QStringList Utf8Lines(const QByteArray& body) {
  QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'));
  for (QString& l : lines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

QString Encoded(const QString& s) { return QString::fromLatin1(FormEncode(s)); }

}  // namespace

QByteArray FormEncode(const QString& text) {
  static const QByteArray kKept = QByteArrayLiteral("!$'()*-./:@_");
  QByteArray out;
  for (const char c : text.toUtf8()) {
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

QString MembershipName(int status) {
  switch (status) {
    case 2: return QStringLiteral("会员");
    case 3: return QStringLiteral("高级会员");
    case 4: return QStringLiteral("超级会员");
    default: return {};
  }
}

int RequiredMemberLevel(int status) { return status >= 2 && status <= 4 ? status - 1 : 0; }

QString LibraryEntry::QueryAddress() const {
  return QStringLiteral("http://") + host +
         (kind == 1 ? QStringLiteral("/searchbook") : QStringLiteral("/log/searchfile2.cgi"));
}

int FoundBook::category() const { return fields.value(6).trimmed().toInt(); }
int FoundBook::status() const { return fields.value(5).trimmed().toInt(); }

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

OnlineLibrary::OnlineLibrary(Options options)
    : options_(std::move(options)), http_(OpenInternet()), userName_(options_.userName.left(19)) {}

QString OnlineLibrary::userName() const {
  std::lock_guard lock(mutex_);
  return userName_;
}

std::optional<QByteArray> OnlineLibrary::Get(const QString& address, int* status) const {
  HttpOptions o;
  o.handle = http_;
  // Library answers are small and addresses come from our own list.
  o.maxRedirects = 3;
  HttpReply r = HttpGet(address, o);
  if (status) *status = r.status;
  return std::move(r.body);
}

QString OnlineLibrary::CommonQuery() const {
  return QStringLiteral("&u=") + Encoded(userName()) + QStringLiteral("&b=") + QString::number(kClientBuild) +
         QStringLiteral("&c=") + QString::number(options_.codePage);
}

int OnlineLibrary::MemberLogin(const QString& name, const QString& password) {
  expired_ = false;
  if (name.isEmpty() || password.isEmpty()) return -1;
  const auto body = Get(QStringLiteral("http://") + options_.projectServer + QStringLiteral("/login4.php?u=") +
                        Encoded(name) + QStringLiteral("&p=") + Encoded(password));
  bool numeric = false;
  const int answer = body ? QString::fromUtf8(*body).trimmed().toInt(&numeric) : -1;
  const int value = numeric ? answer : -1;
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

bool OnlineLibrary::EnsureMemberLevel(const QString& memberName) {
  if (levelFetched_) return true;
  if (!loggedIn_ || memberName.isEmpty()) return false;
  const auto body = Get(QStringLiteral("http://") + options_.projectServer + QStringLiteral("/log/searchfile2.cgi?U=1&u=") +
                        Encoded(memberName) + QStringLiteral("&b=") + QString::number(kClientBuild) +
                        QStringLiteral("&c=") + QString::number(options_.codePage));
  if (!body) return false;
  bool numeric = false;
  const int level = QString::fromUtf8(*body).trimmed().toInt(&numeric);
  level_ = numeric ? level : 1;
  levelFetched_ = true;
  if (level_ <= 0) uploadBarred_ = true;
  return true;
}

const std::vector<LibraryEntry>& OnlineLibrary::LoadLibraryList() {
  std::call_once(listOnce_, [this] {
    QStringList entries;
    if (const auto body = Get(QStringLiteral("http://") + options_.projectServer + QStringLiteral("/libs3.txt")))
      entries = Utf8Lines(*body);
    entries.removeAll(QString());
    if (entries.isEmpty()) entries << options_.projectServer;
    entries += options_.customLibraries.mid(0, 16);
    for (const QString& e : entries) {
      LibraryEntry lib;
      const QString t = e.trimmed();
      const qsizetype space = t.indexOf(QLatin1Char(' '));
      lib.host = space < 0 ? t : t.left(space);
      if (space >= 0) lib.kind = t.mid(space + 1).trimmed().toInt();
      if (lib.host.isEmpty()) continue;
      libraries_.push_back(lib);
    }
    // Category lists in parallel: one slow library does not hold up the rest.
    std::vector<std::thread> workers;
    for (LibraryEntry& lib : libraries_)
      workers.emplace_back([this, &lib] {
        if (const auto body = Get(lib.QueryAddress() + QStringLiteral("?L=1") + CommonQuery()))
          lib.categories = Utf8Lines(*body);
      });
    for (std::thread& w : workers) w.join();
  });
  return libraries_;
}

std::vector<FoundBook> OnlineLibrary::Search(QString query) {
  query = query.trimmed();
  std::vector<FoundBook> out;
  if (query.isEmpty()) return out;
  // Typographic quotes around the whole query are sent as ASCII ones.
  if (query.size() >= 3 && query.front() == QChar(0x201C) && query.back() == QChar(0x201D)) {
    query.front() = QLatin1Char('"');
    query.back() = QLatin1Char('"');
  }
  const auto& libraries = LoadLibraryList();
  std::vector<std::vector<FoundBook>> perLibrary(libraries.size());
  std::vector<std::thread> workers;
  for (size_t i = 0; i < libraries.size(); ++i)
    workers.emplace_back([&, i] {
      const auto body = Get(libraries[i].QueryAddress() + QStringLiteral("?w=") + Encoded(query) + CommonQuery());
      if (!body) return;
      for (QStringList& fields : ParseSearchAnswer(*body))
        perLibrary[i].push_back(FoundBook{int(i), std::move(fields)});
    });
  for (std::thread& w : workers) w.join();
  for (auto& found : perLibrary)
    for (FoundBook& b : found) out.push_back(std::move(b));
  return out;
}

QString OnlineLibrary::CategoryCaption(const FoundBook& book) const {
  const int c = book.category();
  if (c == -1) return QStringLiteral("本地书库");
  if (book.library >= 0 && size_t(book.library) < libraries_.size()) {
    const QStringList& cats = libraries_[size_t(book.library)].categories;
    if (c >= 0 && c < cats.size()) return cats[c];
  }
  return QStringLiteral("澄鉴书库");
}

QString OnlineLibrary::DownloadAddress(int library, int category, const QString& name) const {
  if (library < 0 || size_t(library) >= libraries_.size()) return {};
  return libraries_[size_t(library)].QueryAddress() + QStringLiteral("?b=") + QString::number(kClientBuild) +
         QStringLiteral("&c=") + QString::number(options_.codePage) + QStringLiteral("&p=") +
         QString::number(category) + QStringLiteral("&u=") + Encoded(userName()) + QStringLiteral("&F=") +
         Encoded(name);
}

std::optional<QByteArray> OnlineLibrary::Download(int library, int category, const QString& name, int* status) {
  LoadLibraryList();
  const QString address = DownloadAddress(library, category, name);
  if (address.isEmpty()) return std::nullopt;
  return Get(address, status);
}

}  // namespace pelko
