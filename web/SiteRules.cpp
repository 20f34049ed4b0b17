/*
 * Parses tab-separated rule lines into SiteRule rows and answers lookups by kind and address
 * substring. Parse keeps only rows whose kind appears in Kinds, and it unescapes the key and
 * values. Matching is the filter behind First, Values and Has. Keys supplies the host lists that
 * IsForumAddress and IsBlogAddress search. DefaultSiteRules parses the embedded resource once.
 */
#include "web/SiteRules.h"

#include "resources/Resources.h"
#include "web/Url.h"

namespace pelko {
namespace {

QString Unescape(QStringView v) {
  QString out;
  out.reserve(v.size());
  for (qsizetype i = 0; i < v.size(); ++i) {
    // A backslash that ends the text is kept as is.
    if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
      const QChar n = v[i + 1];
      if (n == QLatin1Char('t')) out += QLatin1Char('\t');
      else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
      else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
      else if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
      else {
        // An unknown escape keeps the backslash, and the next character is handled on the next
        // pass, so "\q" stays "\q".
        out += v[i];
        continue;
      }
      ++i;
      continue;
    }
    out += v[i];
  }
  return out;
}

}  // namespace

const QStringList& SiteRules::Kinds() {
  static const QStringList kinds = {
      QStringLiteral("index_rewrite"),    QStringLiteral("index_title"),     QStringLiteral("index_range"),
      QStringLiteral("content_start"),    QStringLiteral("content_end"),     QStringLiteral("content_frame"),
      QStringLiteral("script_call"),      QStringLiteral("script_txt_js"),   QStringLiteral("link_keep_first"),
      QStringLiteral("link_join"),        QStringLiteral("distance_relaxed"), QStringLiteral("drop_first_entry"),
      QStringLiteral("drop_entry_text"),  QStringLiteral("forum_host"),      QStringLiteral("blog_host"),
      QStringLiteral("post_start"),       QStringLiteral("list_page"),       QStringLiteral("glyph"),
      QStringLiteral("text_file"),        QStringLiteral("json_text"),       QStringLiteral("blog_space"),
      QStringLiteral("search_site"),
      QStringLiteral("novel_search"),
      QStringLiteral("novel_index"),
  };
  return kinds;
}

SiteRules SiteRules::Parse(const QByteArray& utf8) {
  SiteRules r;
  const QString text = QString::fromUtf8(utf8);
  for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // A comment needs '#' in the first column. The kind is trimmed, but key and values keep their
    // spaces.
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const auto fields = line.split(QLatin1Char('\t'));
    if (fields.size() < 2) continue;
    SiteRule rule;
    rule.kind = fields[0].trimmed().toString();
    if (!Kinds().contains(rule.kind)) continue;
    rule.key = Unescape(fields[1]);
    for (qsizetype i = 2; i < fields.size(); ++i) rule.values.append(Unescape(fields[i]));
    r.rules_.append(rule);
  }
  return r;
}

QList<const SiteRule*> SiteRules::Matching(QStringView kind, const QString& address) const {
  QList<const SiteRule*> out;
  for (const SiteRule& r : rules_)
    if (r.kind == kind && (r.key.isEmpty() || address.contains(r.key, Qt::CaseInsensitive))) out.append(&r);
  return out;
}

QString SiteRules::First(QStringView kind, const QString& address) const {
  for (const SiteRule* r : Matching(kind, address))
    if (!r->values.isEmpty()) return r->values.front();
  return {};
}

QStringList SiteRules::Values(QStringView kind, const QString& address) const {
  QStringList out;
  for (const SiteRule* r : Matching(kind, address))
    if (!r->values.isEmpty()) out.append(r->values.front());
  return out;
}

QStringList SiteRules::Keys(QStringView kind) const {
  QStringList out;
  for (const SiteRule& r : rules_)
    if (r.kind == kind) out.append(r.key);
  return out;
}

const SiteRules& DefaultSiteRules() {
  // A function-local static is initialised once, thread-safely.
  static const SiteRules rules = SiteRules::Parse(ReadResource(QStringLiteral("siterules")));
  return rules;
}

bool IsForumAddress(const QString& address, const SiteRules& rules) {
  // The words match anywhere in the address, path included, so "threads" or "/bbs/" also counts.
  for (const char* w : {"thread", "forum", "bbs"})
    if (address.contains(QLatin1String(w), Qt::CaseInsensitive)) return true;
  const QString host = UrlHost(address);
  for (const QString& h : rules.Keys(u"forum_host"))
    if (!h.isEmpty() && host.contains(h, Qt::CaseInsensitive)) return true;
  return false;
}

bool IsBlogAddress(const QString& address, const SiteRules& rules) {
  if (IsForumAddress(address, rules)) return true;
  const QString host = UrlHost(address);
  // blog_space keys count as blog hosts too.
  for (const QString& h : rules.Keys(u"blog_host") + rules.Keys(u"blog_space"))
    if (!h.isEmpty() && host.contains(h, Qt::CaseInsensitive)) return true;
  return false;
}

QString RewriteIndexAddress(const QString& address, const SiteRules& rules) {
  for (const SiteRule& r : rules.Rules()) {
    if (r.kind != QLatin1String("index_rewrite") || r.values.isEmpty() || r.key.isEmpty()) continue;
    if (!address.startsWith(r.key, Qt::CaseInsensitive)) continue;
    qsizetype i = r.key.size();
    const qsizetype start = i;
    while (i < address.size() && address[i].isDigit() && address[i].unicode() < 128) ++i;
    // With no digits after the prefix, the next rule is tried.
    if (i == start) continue;
    const QString rewritten = r.values.front() + address.mid(start, i - start);
    if (IsWebAddress(rewritten)) return rewritten;
  }
  return address;
}

}  // namespace pelko
