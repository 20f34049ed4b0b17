#include "library/TreeCommands.h"

#include <QUrl>

#include "base/PageDecoding.h"
#include "web/SiteRules.h"
#include "web/Url.h"

namespace pelko {
namespace {

const WebDownloadCommand kCommands[] = {
    {"grabbook", "智能下载", "输入书籍目录页的网址", WebDownloadMode::Book, false},
    {"grabchap", "单页下载", "输入网址", WebDownloadMode::SinglePage, false},
    {"grabpic", "图片下载", "输入包含图片的网址", WebDownloadMode::PictureBook, false},
    {"tianya", "天涯抓帖", "输入网址", WebDownloadMode::SinglePage, true},
};

// "scheme://host[:port]" of an http or https address, else empty.  Only the
// parts a browser would use: no user name, password, path or query.
QString SiteOrigin(const QString& address) {
  const QUrl u(address.trimmed(), QUrl::StrictMode);
  if (!u.isValid() || u.host().isEmpty() || !u.userInfo().isEmpty()) return {};
  const QString scheme = u.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return {};
  QString origin = scheme + QStringLiteral("://") + u.host(QUrl::FullyEncoded);
  if (u.port() > 0) origin += QLatin1Char(':') + QString::number(u.port());
  return origin;
}

QString FormEncoded(const QString& text) { return QString::fromLatin1(UrlEncode(text.toUtf8())); }

}  // namespace

const WebDownloadCommand* FindWebDownloadCommand(const QString& word) {
  for (const WebDownloadCommand& c : kCommands)
    if (word == QLatin1String(c.word)) return &c;
  return nullptr;
}

std::optional<QString> WebDownloadAddress(const QString& typed, WebDownloadMode mode, const SiteRules& rules) {
  // A typed or listed address is only ever fetched over the web: no local
  // files, no other schemes, and nothing with a blank or a line break
  // inside it.
  const QString address = SafeRemoteLink(typed);
  if (address.isEmpty() || SiteOrigin(address).isEmpty()) return std::nullopt;
  for (const QChar c : address)
    if (c.isSpace() || c.category() == QChar::Other_Control) return std::nullopt;
  if (mode == WebDownloadMode::Book) return RewriteIndexAddress(address, rules);
  return address;
}

QString DefaultReviewSite() { return QStringLiteral("https://book.douban.com"); }

QString ReviewSearchAddress(const QString& site, const QString& title) {
  const QString origin = SiteOrigin(site);
  if (origin.isEmpty()) return {};
  return origin + QStringLiteral("/subject_search?search_text=") + FormEncoded(title.trimmed()) +
         QStringLiteral("&cat=1001");
}

bool IsNovelIndexAddress(const QString& address, const SiteRules& rules) {
  if (!IsWebAddress(address)) return false;
  const QString host = UrlHost(address);
  for (const QString& key : rules.Keys(u"novel_index"))
    if (!key.isEmpty() && host.compare(key, Qt::CaseInsensitive) == 0) return true;
  return false;
}

QString NovelIndexSearchAddress(const QString& listAddress, const QString& keyword, const SiteRules& rules) {
  if (!IsNovelIndexAddress(listAddress, rules) || keyword.trimmed().isEmpty()) return {};
  const QString origin = SiteOrigin(listAddress);
  if (origin.isEmpty()) return {};
  return origin + QStringLiteral("/searchname.aspx?wd=") + FormEncoded(keyword.trimmed());
}

QString NovelIndexShelfAddress(const QString& listAddress, const SiteRules& rules) {
  if (!IsNovelIndexAddress(listAddress, rules)) return {};
  const QString origin = SiteOrigin(listAddress);
  const QString host = UrlHost(listAddress);
  for (const SiteRule* r : rules.Matching(u"novel_index", listAddress)) {
    if (r->key.compare(host, Qt::CaseInsensitive) != 0 || r->values.isEmpty()) continue;
    const QString path = r->values.front();
    // A path on the list's own site, never another host.
    if (!path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1String("//"))) return {};
    return origin.isEmpty() ? QString() : origin + path;
  }
  return {};
}

std::optional<qint64> ShelfBookNumber(const QStringList& subItems) {
  if (subItems.size() != 3) return std::nullopt;
  const QString t = subItems[2].trimmed();
  for (const QChar c : t)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
  bool ok = false;
  const qint64 n = t.toLongLong(&ok);
  if (!ok || n <= 0) return std::nullopt;
  return n;
}

QByteArray ShelfRemovalForm(qint64 bookNumber) {
  // "hello" carries the button's caption, 下架, as the site's form sends it.
  return "dobookid=" + QByteArray::number(bookNumber) + "&hello=%E4%B8%8B%E6%9E%B6";
}

bool ShelfRemovalDone(const QByteArray& answer) {
  // The site may answer in GBK as well as in UTF-8.
  return DecodeBody(answer).contains(QStringLiteral("下架成功"));
}

std::optional<ProcessCall> MonitorOffCall(const QString& platformName) {
  if (platformName == QLatin1String("xcb"))
    return ProcessCall{QStringLiteral("xset"), {QStringLiteral("dpms"), QStringLiteral("force"), QStringLiteral("off")}};
  return std::nullopt;
}

}  // namespace pelko
