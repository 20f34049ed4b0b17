#pragma once
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/HtmlParser.h"
#include "core/formats/EpubChapterReader.h"
#include "web/HttpClient.h"

namespace pelko {

class SiteRules;

// What ExtractChapterText makes of a page.
enum class ChapterMode {
  Chapter = 0,  // a chapter of a downloaded book: text and a picture list
  Page = 1,     // a forum thread, blog post or picture page: a line list
  Epub = 2,     // a chapter document of an EPUB book: a line list with anchors
};

// A page fetched on the extractor's behalf: its text and where it came from
// after redirects.
struct FetchedPage {
  QString text;
  QString address;
};

// Selector (lower case) -> declarations, kept only for the properties the
// extractor reads (display, visibility, color, font-size, text-indent,
// text-align, margin-top and the page breaks), one value each.
using CssTable = QHash<QString, QString>;
// Style sheets in the order a page gives them.
using CssSheets = std::vector<const CssTable*>;

// Everything one extraction run reads and writes besides its page.  Two
// downloads running at once each have their own; nothing lives in globals.
struct ExtractionContext {
  // The book title: preset by the caller, or taken from the page title.
  QString bookTitle;
  bool bookTitleFixed = false;  // the caller's title is not replaced
  // Link collection ("<addlink>"): the index, previous and next chapter.
  QString indexLink, previousLink, nextLink;
  // Forum threads read page by page (mode 1).
  int forumPagesRead = 0;
  int maxForumPages = 300;
  qsizetype maxForumLines = 10000;

  const SiteRules* rules = nullptr;  // none: the shipped rules
  ProgressCallback progress;
  // Fetches a page (redirect targets, frames, script text, forum pages).
  // None: the HTTP client, http and https only.  Returns nothing on failure.
  std::function<std::optional<FetchedPage>(const QString& address, const QString& referer)> fetch;
  // EPUB mode: the decoded text of another document of the book (a linked
  // style sheet), by archive path; empty when there is none.
  std::function<QString(const QString& path)> bookFile;
  // EPUB mode: a linked style sheet already parsed, by archive path, so that
  // a book's documents share one copy; null when there is none.  When unset,
  // sheets are read through bookFile.
  std::function<std::shared_ptr<const CssTable>(const QString& path)> bookStyleSheet;
  // Modes 1 and 2: what the line list may hold, in bytes of text (two per
  // character and kLineCost per line); beyond it the walk ends and
  // overBudget is set.  Negative: no limit.
  static constexpr qint64 kLineCost = 64;
  qint64 outputBudget = -1;
  bool overBudget = false;

  // Redirects, frames and script text are followed at most this deep, and an
  // address is never fetched twice in one run: a page that refers to itself
  // ends.
  int maxFollowDepth = 4;
  int followDepth = 0;
  QSet<QString> visited;
  // Texts the extractor writes into a book (a truncation notice).
  std::function<QString(const QString&)> translate;

  // Posts a form to site ("scheme://host[:port]") + path and returns the
  // answer's body (sites that deliver their text as JSON).  None: the HTTP
  // client.
  std::function<std::optional<QByteArray>(const QString& site, const QString& path, const QByteArray& body,
                                          const QString& referer)>
      post;

  const SiteRules& Rules() const;
  std::optional<FetchedPage> Fetch(const QString& address, const QString& referer);
  std::optional<QByteArray> Post(const QString& site, const QString& path, const QByteArray& body,
                                 const QString& referer);
};

// The result of one page.  Mode 0 fills text (UTF-16, CR LF line breaks,
// blank lines between paragraphs) and pictures; modes 1 and 2 fill lines.
struct ChapterOutput {
  QString text;
  QStringList pictures;
  QList<ChapterLine> lines;
};

// The page turned into readable text.  chapterTitle is read and may be
// replaced (by the page title the content is found under); a title ending in
// "<addlink>" collects the index, previous and next links into the context,
// one ending in "<addindex>" writes only the link to the first chapter.
void ExtractChapterText(ChapterMode mode, const QString& pageAddress, QString& chapterTitle, const QString& html,
                        ChapterOutput& out, ExtractionContext& context);

// The target of a redirect page (meta refresh or a script that sets the
// location within 60 characters of its start), resolved; empty when the page
// is no redirect or points at itself.
QString FindRedirect(const QString& pageAddress, const QString& html);

// The number a "text_file" or "json_text" rule reads: from the page address
// (source "address": its last run of digits) or from the page after a script
// call's name; -1 when there is none.  At most 18 digits are read.
qint64 RuleNumber(const QString& source, const QString& address, const QString& html);
// Fills a rule's address or form template: {n} the number, {g} n div 1000 + 1,
// {r} n mod 1000, {f} the page's file name without its extension.
QString FillRuleTemplate(QString pattern, qint64 n, const QString& pageAddress);
// The text of a JSON answer's "content" field (searched at any depth), with
// br tags made line breaks; empty when there is none.
QString JsonContentText(const QByteArray& answer);

// The text a fetched script writes with document.write.
QString UnwrapScriptText(const QString& scriptText);
// "$" plus four hexadecimal digits per character; "'<p>" starts a line.
QString DecodeScriptCodes(const QString& script);
// The HTML of a "var tmpcon='" script: URL-decoded UTF-8 with the site's
// symbol rows ("glyph" rules) put back.
QString DecodeGlyphText(const QString& script, const SiteRules& rules);

void ParseCss(QStringView css, CssTable& table);
// The style that applies to an element: the rules for its tag, its classes
// (with and without the tag, each class once however often it is written)
// and its id, then its own style attribute.  A rule's declarations replace
// those of the rules before it; of the sheets, a later one's rule for a
// selector replaces an earlier one's.
QString ElementStyle(const HtmlElement& e, const CssTable* css);
QString ElementStyle(const HtmlElement& e, const CssSheets& sheets);
bool IsHiddenElement(const HtmlElement& e, const CssTable* css);
bool IsHiddenElement(const HtmlElement& e, const CssSheets& sheets);

// The decoded text between "<title>" and "</title>".
QString ExtractPageTitle(const QString& html);
// A page title shortened to the book title.
QString CleanTitle(const QString& title);
// The chapter heading of a page when the caller knows none: the first
// h1..h3 whose text the page title contains, else the first h1.
QString GuessChapterTitle(const QString& html);

// Fetches a page with the HTTP client and decodes it: UTF-8 or another
// charset when the answer's Content-Type says so, else detected from the
// bytes.  file:// only with allowLocalFile.
std::optional<FetchedPage> FetchDecodedPage(const QString& address, const QString& referer, bool allowLocalFile,
                                            const ProgressCallback& progress = {});

// A fetched answer decoded as FetchDecodedPage decodes it.
FetchedPage DecodeHttpReply(const QString& address, const HttpReply& reply);

// The chapter text as the command line prints it: one paragraph a line,
// indentation and blank lines dropped, pictures on lines of their own.
QString ChapterPlainLines(const ChapterOutput& out);

}  // namespace pelko
