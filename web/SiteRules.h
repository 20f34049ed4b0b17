#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelko {

// Per-site knowledge as data: where a site's story text starts and ends,
// where its index lists the chapters, which hosts are forums or blogs, how a
// book number becomes a chapter-list address.  Every rule is keyed by a
// substring of the page address; a site without rows is handled by the
// generic extractors alone.
//
// The file (resources/data/siterules) is UTF-8 text, one rule a line, fields
// separated by TAB:
//
//   kind <TAB> key <TAB> value [<TAB> value2 ...]
//
// Empty lines and lines starting with "#" are ignored.  In values, "\t",
// "\n", "\r" and "\\" stand for TAB, LF, CR and a backslash.  The kinds and
// their values are listed in the file's header comment.
struct SiteRule {
  QString kind;
  QString key;  // matched as a case-insensitive substring of the address
  QStringList values;
};

class SiteRules {
 public:
  SiteRules() = default;
  // Parses rule text; malformed lines (fewer than two fields, an unknown
  // kind) are skipped.
  static SiteRules Parse(const QByteArray& utf8);

  // Rows of a kind whose key occurs in the address, in file order.
  QList<const SiteRule*> Matching(QStringView kind, const QString& address) const;
  // The first value of the first matching row, or empty.
  QString First(QStringView kind, const QString& address) const;
  // Every first value of every matching row.
  QStringList Values(QStringView kind, const QString& address) const;
  bool Has(QStringView kind, const QString& address) const { return !Matching(kind, address).isEmpty(); }
  // Every key of a kind (host lists: forums, blogs).
  QStringList Keys(QStringView kind) const;

  const QList<SiteRule>& Rules() const { return rules_; }

  // The kinds a rule file may use.
  static const QStringList& Kinds();

 private:
  QList<SiteRule> rules_;
};

// The rules shipped with the program, read once (thread-safe) on first use.
const SiteRules& DefaultSiteRules();

// Forum pages: the address contains "thread", "forum" or "bbs", or names a
// forum host of the rules.  Blog pages: a forum page or a blog host.
bool IsForumAddress(const QString& address, const SiteRules& rules);
bool IsBlogAddress(const QString& address, const SiteRules& rules);

// The index-address rewrite: an address that starts with a rule's prefix
// followed by a book number becomes the rule's template followed by that
// number; anything else is returned unchanged.  A rewrite that would leave
// http/https is not applied.
QString RewriteIndexAddress(const QString& address, const SiteRules& rules);

}  // namespace pelko
