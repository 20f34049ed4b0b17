#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

#include "web/ChapterText.h"

namespace pelko {

// One collected link: its place among the page's links, its text and its
// resolved address.
struct chap_rec {
  int order = 0;
  QString text;
  QString address;
};

// Answers whether a resolved address is one the caller wants.
using LinkFilter = std::function<bool(const QString& address)>;

struct ChapterIndexResult {
  QString bookTitle;
  QList<chap_rec> chapters;  // in page order
  // "text<|>address" CR LF per chapter: the chapter list of a web book.
  QString ToLines() const;
};

// Finds the chapter list among the links of an index page: links whose
// addresses look alike are grouped, and the group that looks most like
// chapters wins.  The book title goes into the result and, unless the
// caller fixed it, into the context.  A page without a group of more than
// one link gives no chapters.
ChapterIndexResult ExtractChapterIndex(const QString& pageAddress, const LinkFilter& filter, const QString& html,
                                       ExtractionContext& context);

// The Levenshtein distance, computed with two rows; with a limit, any
// distance above it is reported as limit + 1 (and found in time linear in
// the shorter text times the limit).
int EditDistance(QStringView a, QStringView b, int limit = -1);

// How unlike two link addresses are; 0 for the same file name at the same
// length, the difference of their numbers for addresses that differ only in
// a number.  Distances above kUrlDistanceCap are reported as the cap: no
// decision of the index extractor looks beyond it.  relaxed: the host is one
// whose chapter addresses need not carry digits.
inline constexpr int kUrlDistanceCap = 18;
int UrlDistance(const QString& a, const QString& b, bool relaxed = false);

// A list page read into the navigator's list view.
struct ListPageItem {
  QString caption;
  QStringList subItems;
  QString data;  // the entry's link
  QString captionLink;  // the link of the first cell, when it has one
};
struct ListPageColumn {
  QString caption;
  int width = 100;
};
struct ListPage {
  QList<ListPageColumn> columns;
  QList<ListPageItem> items;
};
inline constexpr int kMaxListItems = 80;

// The generic reader (a ranking table: the first row names the columns,
// every later row is an entry whose second cell links to the book) or, for a
// host with a "list_page" rule, the marker-driven reader: the page between
// the rule's start and end markers, split at its entry marker, each entry's
// first link its caption and target and its other texts the sub-items.
// translate: column captions through the interface language (may be empty).
ListPage ReadListPage(const QString& pageAddress, const QString& html, ExtractionContext& context,
                      const std::function<QString(const QString&)>& translate = {});

// One entry of a blog space page: its title, its own address and its text
// and pictures as a line list (the page mode of ExtractChapterText).
struct BlogEntry {
  QString title;
  QString address;
  QList<ChapterLine> lines;
};
inline constexpr int kMaxBlogEntries = 500;

// A whole blog space page read into its entries, for a host with a
// "blog_space" rule: the page from the rule's start marker (to its end
// marker, when given) is split at the entry marker; each piece is one entry
// whose title and address come from its first heading link (else its first
// link) and whose text is the piece itself, date and tags lines included.
// Entries without a link get the page address with "#entry" and their
// number.  Nothing is fetched.  Empty without a rule or when the start
// marker is missing.
QList<BlogEntry> ReadBlogSpace(const QString& pageAddress, const QString& html, const SiteRules& rules);

}  // namespace pelko
