#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelko {

class SiteRules;

// What the web downloader is asked to make of an address.
enum class WebDownloadMode {
  Book = 0,         // a book from its chapter index page
  PictureBook = 1,  // a picture book crawled from a page and the pages it links
  SinglePage = 2,   // one page, its text and pictures
};

// The tree's download commands: the word, the input box and the mode.
struct WebDownloadCommand {
  const char* word;
  const char* caption;
  const char* prompt;
  WebDownloadMode mode;
  bool superMembersOnly;  // else any member who is logged in
};
// The command of a word, or nullptr ("grabbook", "grabchap", "grabpic",
// "tianya").
const WebDownloadCommand* FindWebDownloadCommand(const QString& word);

// The address the downloader is given for what the user typed: trimmed,
// http or https only (nothing otherwise), and for a book a book-store reading
// address rewritten to its chapter-list address when the site rules know how.
std::optional<QString> WebDownloadAddress(const QString& typed, WebDownloadMode mode, const SiteRules& rules);

// The review site's search page for a book title: the site (scheme and host,
// the "review_site" setting) + "/subject_search?search_text=" + the title
// (UTF-8, form-encoded) + "&cat=1001".  Empty when the site is not an http or
// https address.
QString ReviewSearchAddress(const QString& site, const QString& title);
// Where the review site is when the setting says nothing.
QString DefaultReviewSite();

// Novel-index sites (the "novel_index" rows of the site rules, keyed by
// host): their lists open links as chapters, search by keyword and keep the
// user's shelf.
bool IsNovelIndexAddress(const QString& address, const SiteRules& rules);
// That site's search page for a keyword: its scheme and host +
// "/searchname.aspx?wd=" + the keyword (UTF-8, form-encoded); empty for
// another site.
QString NovelIndexSearchAddress(const QString& listAddress, const QString& keyword, const SiteRules& rules);
// The site's shelf page (its rule's value, a path on the same host), or empty.
QString NovelIndexShelfAddress(const QString& listAddress, const SiteRules& rules);
// A shelf row: exactly three sub-items, the third a positive book number.
std::optional<qint64> ShelfBookNumber(const QStringList& subItems);
// The form that takes a book off the shelf.
QByteArray ShelfRemovalForm(qint64 bookNumber);
// The shelf page's answer when the book is gone.
bool ShelfRemovalDone(const QByteArray& answer);

// A program and its arguments, run without a shell.
struct ProcessCall {
  QString program;
  QStringList arguments;
};
// How this desktop turns the monitor off: on X11 the DPMS switch of "xset";
// nothing on Wayland or any other display system, where no program may
// switch the screen off for the user.
std::optional<ProcessCall> MonitorOffCall(const QString& platformName);

}  // namespace pelko
