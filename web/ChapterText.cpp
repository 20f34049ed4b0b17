/*
 * Turns one fetched HTML page into a chapter's text. ExtractChapterText hands the page to
 * ExtractOnePage, which first follows a redirect, a content frame or a rule-made text source, each
 * by a recursive call at one more followDepth. It then runs a ChapterWalker over the THtmlParser
 * tokens. The walker keeps an element stack whose hidden flags come from the page's own and linked
 * CSS, finds where the story begins (a site marker, the chapter title or the body), and writes
 * either plain CR LF text (Chapter mode) or a typed line list (Page and Epub modes). One
 * ExtractionContext is shared by the whole run: its visited set makes each address fetched once,
 * followDepth caps nesting, outputBudget caps the lines, and the walker stores the next, previous
 * and index links in it.
 */
#include "web/ChapterText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "base/PageDecoding.h"
#include "core/FileTypes.h"
#include "web/HttpHeaders.h"
#include "web/SiteRules.h"
#include "web/Url.h"

namespace pelko {
namespace {

// Push ignores opening tags once the stack holds this many, so a page of unclosed tags cannot grow
// the stack past 256 entries.
constexpr int kMaxStack = 256;
// Lists nested deeper than this are not tracked, so bullets and numbering show at most eight
// levels.
constexpr int kMaxListDepth = 8;
// LinkSheet takes no new sheet paths after this many per page.
constexpr qsizetype kMaxLinkedSheets = 16;
// Output written since the content mark, in UTF-16 characters, beyond which
// a navigation word, a foreign script or the end of the content's container
// ends the chapter (100, 80 and 120 bytes).
constexpr qsizetype kNavWordChars = 50;
// A foreign script seen after this much output ends the chapter in Chapter mode; before it, the
// script moves the container depth instead.
constexpr qsizetype kScriptChars = 40;
// Past this much output, closing the content's container ends the chapter, but only when the walk
// is also past the middle of the page.
constexpr qsizetype kContainerChars = 60;
// Six spaces written before a chapter heading in Chapter mode; StartContent counts them into
// written_.
const QString kTitleIndent = QStringLiteral("      ");
// The line end of Chapter-mode text; Break and HandlePicture count it as 2 characters.
const QString kCrLf = QStringLiteral("\r\n");

// Any of these words in content text cuts the text at the word. The first two also give the next
// and previous links when the text is a link, and the rest give the index link.
const char16_t* const kNavWords[] = {u"下一章", u"上一章", u"章节目录", u"目 录", u"目录页", u"回目录", u"回书目"};
// The subset of kNavWords that names the index, used by FindNavigationLinks to fill indexLink.
const char16_t* const kIndexWords[] = {u"章节目录", u"目 录", u"目录页", u"回目录", u"回书目"};

// Empty text counts as blank because the loop never runs. Control characters, space, no-break
// space (0xA0) and ideographic space (0x3000) are blank.
bool IsBlankText(QStringView t) {
  for (QChar c : t)
    if (!(c.unicode() <= 32 || c.unicode() == 0xA0 || c.unicode() == 0x3000)) return false;
  return true;
}

// Unlike IsBlankText, this keeps ideographic space (0x3000), so a full-width paragraph indent
// stays at the start of the text.
QString TrimLeadingBlanks(const QString& t) {
  qsizetype i = 0;
  while (i < t.size() && (t[i].unicode() <= 32 || t[i].unicode() == 0xA0)) ++i;
  return t.mid(i);
}

// Stops at the first word found; an empty list gives false.
bool ContainsAny(QStringView text, std::initializer_list<const char16_t*> words) {
  for (const char16_t* w : words)
    if (text.contains(QStringView(w))) return true;
  return false;
}

// Tags that hold no content and are never closed in real pages; pushing
// them would leave the element stack deeper than the page.
bool IsVoidTag(const HtmlElement& e) {
  // Switches on the parser's tag ids; the bare numbers carry the tag name in a comment. Any name
  // that starts with '!' or '?' also counts as void.
  switch (e.TagId) {
    case kTagBr: case kTagHr: case kTagImg: case kTagInput: case 5 /* area */: case 9 /* base */:
    case 10 /* basefont */: case 11 /* bgsound */: case 46 /* embed */: case 69 /* link */: case 74 /* meta */:
    case 82 /* param */: case 91 /* source */: case 109 /* wbr */: case kTagComment:
      return true;
    default: break;
  }
  return e.Name.startsWith(QLatin1Char('!')) || e.Name.startsWith(QLatin1Char('?'));
}

// Strips the '/' of a closing tag and a trailing '/' of a self-closing one: "/DIV" becomes "div"
// and "br/" becomes "br", so Pop can match a closing tag against the stack's names.
QString LowerName(const HtmlElement& e) {
  QString n = e.Name;
  if (n.startsWith(QLatin1Char('/'))) n.remove(0, 1);
  if (n.endsWith(QLatin1Char('/'))) n.chop(1);
  return n.toLower();
}

// The value after "name:" in a declaration list (the last one wins), or empty.
QString CssValue(const QString& style, QLatin1StringView name) {
  // The style is lowercased here but the name is not, so callers must pass the name in lower case.
  const QString s = style.toLower();
  qsizetype at = -1;
  // Every whole-name match moves at forward, so the last one wins: in
  // "text-indent:2em;text-indent:4em" the value read is "4em".
  for (qsizetype from = 0;;) {
    const qsizetype p = s.indexOf(name, from);
    if (p < 0) break;
    // A whole property name: not the tail of another ("margin-top" in
    // "xmargin-top").
    if (p == 0 || !(s[p - 1].isLetterOrNumber() || s[p - 1] == QLatin1Char('-'))) at = p;
    from = p + 1;
  }
  if (at < 0) return {};
  qsizetype i = at + name.size();
  while (i < s.size() && s[i].isSpace()) ++i;
  // A name with no colon after it (once spaces are skipped) gives no value.
  if (i >= s.size() || s[i] != QLatin1Char(':')) return {};
  ++i;
  const qsizetype end = s.indexOf(QLatin1Char(';'), i);
  // The value runs to the next semicolon, or to the end without one: "color: red ; x" gives "red".
  return s.mid(i, end < 0 ? -1 : end - i).trimmed();
}

// Leading number of a CSS length (saturating; no exponent), and its unit.
double CssNumber(const QString& v, QString* unit) {
  // "-1.5em" traces as: sign negative, n = 1, the dot sets scale 0.1, then n = 1.5; the result is
  // -1.5 and the unit is "em". Only ASCII digits count, and a second dot ends the number. Digits
  // that arrive once n has reached 1e9 are read past but not added.
  qsizetype i = 0;
  bool neg = false;
  if (i < v.size() && (v[i] == QLatin1Char('-') || v[i] == QLatin1Char('+'))) neg = v[i++] == QLatin1Char('-');
  double n = 0, scale = 0;
  for (; i < v.size(); ++i) {
    const QChar c = v[i];
    if (c.isDigit() && c.unicode() < 128) {
      if (n < 1e9) {
        if (scale > 0) {
          n += (c.unicode() - '0') * scale;
          scale /= 10;
        } else {
          n = n * 10 + (c.unicode() - '0');
        }
      }
    } else if (c == QLatin1Char('.') && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  if (unit) *unit = v.mid(i).trimmed();
  return neg ? -n : n;
}

// Spaces for a text-indent: 2 per unit, the unit scaled (% by 2, em/mm by 5,
// px/pt by 12); at most 40.
int IndentSpaces(const QString& style) {
  // Worked values: "2em" gives 2*2 = 4 spaces; "24px" gives 48/12 = 4; "10%" gives 20/2 = 10;
  // "15mm" gives 30/5 = 6; a negative indent clamps to 0. Without any text-indent, "text-align:
  // center" gives 8 spaces.
  const QString v = CssValue(style, QLatin1StringView("text-indent"));
  if (!v.isEmpty()) {
    QString unit;
    double n = CssNumber(v, &unit) * 2;
    if (unit.startsWith(QLatin1Char('%'))) n /= 2;
    else if (unit.startsWith(QLatin1Char('m'))) n /= 5;
    else if (unit.startsWith(QLatin1Char('p'))) n /= 12;
    // "em" counts as a character width: 2em is two characters, four spaces.
    else if (unit.startsWith(QLatin1Char('e'))) n = n;
    return std::clamp(int(std::lround(n)), 0, 40);
  }
  if (CssValue(style, QLatin1StringView("text-align")) == QLatin1String("center")) return 8;
  return 0;
}

// True when any of the four properties is "always" or "page". CssValue lowercases its input, so
// "Always" matches too.
bool IsPageBreakStyle(const QString& style) {
  for (const char* p : {"page-break-before", "page-break-after", "break-before", "break-after"}) {
    const QString v = CssValue(style, QLatin1StringView(p));
    if (v == QLatin1String("always") || v == QLatin1String("page")) return true;
  }
  return false;
}

// Only a positive leading number counts: "0.5em" gives true, while "-1px", "0" and "auto" (read as
// 0) give false.
bool HasNonZeroMarginTop(const QString& style) {
  const QString v = CssValue(style, QLatin1StringView("margin-top"));
  if (v.isEmpty()) return false;
  return CssNumber(v, nullptr) > 0;
}

// The extension keeps its dot and is lowercased: a file name "B.TXT" gives ".txt". A name with no
// dot gives an empty string.
QString ExtensionOf(const QString& address) {
  const QString f = UrlFileName(address);
  const qsizetype dot = f.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : f.mid(dot).toLower();
}

// The quoted argument after a call name in a script ("outputTxt('a.txt')").
QString QuotedArgumentAfter(const QString& script, const QString& call) {
  // Only the first occurrence of call is used, and its argument must begin with a quote after
  // optional spaces. An unterminated quote returns the rest of the script.
  qsizetype p = script.indexOf(call);
  if (p < 0) return {};
  p += call.size();
  while (p < script.size() && script[p].isSpace()) ++p;
  if (p >= script.size()) return {};
  const QChar q = script[p];
  if (q != QLatin1Char('\'') && q != QLatin1Char('"')) return {};
  const qsizetype end = script.indexOf(q, p + 1);
  return script.mid(p + 1, end < 0 ? -1 : end - p - 1);
}

}  // namespace

// ---- context -------------------------------------------------------------------

const SiteRules& ExtractionContext::Rules() const { return rules ? *rules : DefaultSiteRules(); }

// The address is marked visited before it is fetched, so a second request for it returns nothing
// even when the first one failed. Callers that want to retry must remove the key themselves, as
// the forum loop does. An injected fetch replaces HTTP, and the HTTP path never allows local
// files.
std::optional<FetchedPage> ExtractionContext::Fetch(const QString& address, const QString& referer) {
  if (followDepth >= maxFollowDepth || !IsWebAddress(address)) return std::nullopt;
  const QString key = NormalizeUrl(address);
  if (visited.contains(key)) return std::nullopt;
  visited.insert(key);
  if (fetch) return fetch(address, referer);
  return FetchDecodedPage(address, referer, false, {});
}

// The key holds the form body as well, so the same path posted with different bodies counts as
// different requests. site + path must make a web address.
std::optional<QByteArray> ExtractionContext::Post(const QString& site, const QString& path, const QByteArray& body,
                                                  const QString& referer) {
  const QString target = site + path;
  if (followDepth >= maxFollowDepth || !IsWebAddress(target)) return std::nullopt;
  // One form is posted once per run, like every fetched address.
  const QString key = QStringLiteral("post:") + NormalizeUrl(target) + QLatin1Char('?') + QString::fromLatin1(body);
  if (visited.contains(key)) return std::nullopt;
  visited.insert(key);
  if (post) return post(site, path, body, referer);
  return PostForm(site, path, referer, body);
}

// With an empty source or "address", the number is the last digit run before any '?':
// ".../book/12/4567.html?p=2" gives 4567. With any other source, the first digits within 40
// characters after the first place that source text occurs in the page are used. Both give -1 when
// no digits are found.
qint64 RuleNumber(const QString& source, const QString& address, const QString& html) {
  // Skips non-digits from 'from' up to 'to', then reads at most 18 digits, so the value fits in
  // qint64. Once a digit is found, the read may run past 'to'.
  auto digitsAt = [](const QString& s, qsizetype from, qsizetype to) -> qint64 {
    qsizetype i = from;
    while (i < to && !(s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'))) ++i;
    if (i >= to) return -1;
    qint64 n = 0;
    for (int k = 0; i < s.size() && k < 18 && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'); ++i, ++k)
      n = n * 10 + (s[i].unicode() - '0');
    return n;
  };
  if (source.isEmpty() || source == QLatin1String("address")) {
    QString a = address;
    const qsizetype q = a.indexOf(QLatin1Char('?'));
    if (q >= 0) a.truncate(q);
    qsizetype end = a.size();
    while (end > 0 && !(a[end - 1] >= QLatin1Char('0') && a[end - 1] <= QLatin1Char('9'))) --end;
    qsizetype begin = end;
    while (begin > 0 && a[begin - 1] >= QLatin1Char('0') && a[begin - 1] <= QLatin1Char('9')) --begin;
    if (begin == end) return -1;
    // Starts the read at no more than 18 digits before the run's end, so a longer run keeps its
    // last 18 digits.
    return digitsAt(a, std::max(begin, end - 18), end);
  }
  const qsizetype at = html.indexOf(source);
  if (at < 0) return -1;
  // The argument of the call, not a number further down the page.
  const qsizetype from = at + source.size();
  return digitsAt(html, from, std::min<qsizetype>(html.size(), from + 40));
}

// Worked example: for n = 12345 on a page named "12345.html", {g} becomes 13 (12345/1000+1), {r}
// becomes 345 and {f} becomes "12345", so "novel/{g}/{r}/{f}.txt" becomes
// "novel/13/345/12345.txt". A name whose only dot is its first character keeps that dot.
QString FillRuleTemplate(QString pattern, qint64 n, const QString& pageAddress) {
  QString file = UrlFileName(pageAddress);
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  if (dot > 0) file.truncate(dot);
  pattern.replace(QLatin1String("{n}"), QString::number(n));
  pattern.replace(QLatin1String("{g}"), QString::number(n / 1000 + 1));
  pattern.replace(QLatin1String("{r}"), QString::number(n % 1000));
  pattern.replace(QLatin1String("{f}"), file);
  return pattern;
}

// Invalid JSON yields a null document whose object() is empty, so the result is empty text. The
// search stops after 10000 queued values.
QString JsonContentText(const QByteArray& answer) {
  const QJsonDocument doc = QJsonDocument::fromJson(answer);
  QString text;
  // Breadth first, so that a top-level "content" wins over a nested one.
  QList<QJsonValue> queue{doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object())};
  for (qsizetype i = 0; i < queue.size() && i < 10000 && text.isEmpty(); ++i) {
    if (queue[i].isObject()) {
      const QJsonObject o = queue[i].toObject();
      if (o.value(QLatin1String("content")).isString()) {
        text = o.value(QLatin1String("content")).toString();
        break;
      }
      for (const QJsonValue& v : o) queue.append(v);
    } else if (queue[i].isArray()) {
      for (const QJsonValue& v : queue[i].toArray()) queue.append(v);
    }
  }
  // Line break tags and paragraph ends become LF, and CR LF is folded to LF, so the caller can
  // split on any line end.
  static const QRegularExpression kBreak(QStringLiteral("<br\\s*/?>|</p>"), QRegularExpression::CaseInsensitiveOption);
  text.replace(kBreak, QStringLiteral("\n"));
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return text;
}

// A Referer header is sent only when one is given. The result is empty when the reply has no body.
std::optional<FetchedPage> FetchDecodedPage(const QString& address, const QString& referer, bool allowLocalFile,
                                            const ProgressCallback& progress) {
  HttpOptions opt;
  opt.allowLocalFile = allowLocalFile;
  opt.progress = progress;
  if (!referer.isEmpty()) opt.extraHeaders = HeaderLine(u"Referer", referer);
  const HttpReply r = HttpGet(address, opt);
  if (!r.body) return std::nullopt;
  return DecodeHttpReply(address, r);
}

// The page address becomes the reply's final address when the request was redirected.
FetchedPage DecodeHttpReply(const QString& address, const HttpReply& r) {
  FetchedPage page;
  if (!r.body) return page;
  page.address = r.finalAddress.isEmpty() ? address : r.finalAddress;
  const QString type = HeaderField(r.rawHeaders, u"Content-Type").toLower();
  const qsizetype cs = type.indexOf(QLatin1String("charset="));
  // "text/html; charset=GBK" lowercases to "gbk". The quotes are removed, so charset="utf-8" also
  // reads as "utf-8".
  const QString charset = cs < 0 ? QString() : type.mid(cs + 8).trimmed().remove(QLatin1Char('"'));
  // The answer's charset counts when the page itself declares none; a page
  // that declares one is decoded as it says.
  const int detected = DetectCodePage(page.address, *r.body);
  // A page counts as declaring its own encoding when its bytes contain "charset=" or "encoding=",
  // or when it starts with the UTF-8 byte order mark.
  const bool pageDeclares = r.body->contains("charset=") || r.body->contains("encoding=") ||
                            r.body->startsWith("\xEF\xBB\xBF");
  int codePage = detected;
  if (!pageDeclares && !charset.isEmpty()) {
    if (charset.startsWith(QLatin1String("utf-8"))) codePage = 65001;
    else if (charset.startsWith(QLatin1String("gb"))) codePage = 936;
    else if (charset.startsWith(QLatin1String("big5"))) codePage = 950;
  }
  // A UTF-8 byte order mark or a UTF-16LE one (FF FE) sends the body to DecodeBody, and the code
  // page chosen above is not used.
  if (r.body->startsWith("\xEF\xBB\xBF") || (r.body->size() >= 2 && uchar(r.body->at(0)) == 0xFF &&
                                            uchar(r.body->at(1)) == 0xFE))
    page.text = DecodeBody(*r.body);
  else
    page.text = DecodeWithCodePage(*r.body, codePage);
  return page;
}

// ---- CSS -----------------------------------------------------------------------

namespace {

// The only properties anything here reads from a style; every other
// declaration is dropped when a rule is stored, so that what an element's
// style costs never depends on how long the book's rules are.
constexpr QLatin1StringView kStyleProperties[] = {
    QLatin1StringView("display"),      QLatin1StringView("visibility"),        QLatin1StringView("color"),
    QLatin1StringView("font-size"),    QLatin1StringView("text-indent"),       QLatin1StringView("text-align"),
    QLatin1StringView("margin-top"),   QLatin1StringView("page-break-before"), QLatin1StringView("page-break-after"),
    QLatin1StringView("break-before"), QLatin1StringView("break-after"),
};
constexpr int kStylePropertyCount = int(std::size(kStyleProperties));
// No value of those properties is longer; a longer one is no value.
constexpr qsizetype kMaxStyleValue = 200;

// One value per property (empty: not set), in the order above.
using StyleValues = std::array<QString, kStylePropertyCount>;

// The match ignores case; a property not in kStyleProperties gives -1 and is dropped by the
// caller.
int StylePropertyIndex(QStringView name) {
  for (int i = 0; i < kStylePropertyCount; ++i)
    if (name.compare(kStyleProperties[i], Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// Reads "name: value; ..." into the values; a later declaration of a
// property replaces an earlier one.
void ReadDeclarations(QStringView body, StyleValues& values) {
  // "color: red; Display:NONE; foo: x" sets color to "red" and display to "NONE"; the value keeps
  // its case and "foo" is ignored. A declaration without a name before its colon is skipped, and
  // so is an empty or over-long value. Control characters 9 to 13 become spaces, so a value never
  // spans lines.
  qsizetype at = 0;
  while (at < body.size()) {
    qsizetype end = body.indexOf(QLatin1Char(';'), at);
    if (end < 0) end = body.size();
    const QStringView decl = body.mid(at, end - at);
    at = end + 1;
    const qsizetype colon = decl.indexOf(QLatin1Char(':'));
    if (colon <= 0) continue;
    const int index = StylePropertyIndex(decl.left(colon).trimmed());
    if (index < 0) continue;
    const QStringView value = decl.mid(colon + 1).trimmed();
    if (value.isEmpty() || value.size() > kMaxStyleValue) continue;
    QString v = value.toString();
    for (QChar& c : v)
      if (c.unicode() >= 9 && c.unicode() <= 13) c = QLatin1Char(' ');
    values[size_t(index)] = v;
  }
}

// Writes the values in the order of kStyleProperties, whatever order they were read in. Display
// and color set gives "display:none;color:red;". No values set gives an empty string.
QString WriteDeclarations(const StyleValues& values) {
  QString out;
  for (int i = 0; i < kStylePropertyCount; ++i)
    if (!values[size_t(i)].isEmpty()) {
      out += kStyleProperties[i];
      out += QLatin1Char(':');
      out += values[size_t(i)];
      out += QLatin1Char(';');
    }
  return out;
}

}  // namespace

// A loose scanner rather than a full CSS parser. It skips comments, HTML comment markers and any
// character that cannot start a selector. Text that reaches ';' before '{' (such as an @import
// line) is dropped whole. Only the properties of kStyleProperties are kept in the stored body.
void ParseCss(QStringView css, CssTable& table) {
  const qsizetype n = css.size();
  auto selectorStart = [](QChar c) {
    const char16_t u = c.unicode();
    return (u < 128 && (std::isalnum(int(u)) != 0)) || u == '.' || u == '#' || u == ':' || u == '=' || u == '@' ||
           u == '_' || u == '|' || u == '~' || u == '"' || u == '*' || u == '[';
  };
  qsizetype i = 0;
  while (i < n) {
    // An unterminated comment skips the rest of the sheet.
    if (css.mid(i).startsWith(u"/*")) {
      const qsizetype end = css.indexOf(u"*/", i + 2);
      i = end < 0 ? n : end + 2;
      continue;
    }
    if (css.mid(i).startsWith(u"<!--")) {
      i += 4;
      continue;
    }
    if (css.mid(i).startsWith(u"-->")) {
      i += 3;
      continue;
    }
    if (!selectorStart(css[i])) {
      ++i;
      continue;
    }
    const qsizetype start = i;
    while (i < n && css[i] != QLatin1Char(';') && css[i] != QLatin1Char('{')) ++i;
    if (i >= n) break;
    // A statement that ends in ';' before any '{' has no body and is passed over.
    if (css[i] == QLatin1Char(';')) {
      ++i;
      continue;
    }
    // Selectors are stored in lower case, matching the lowercased class and id keys that
    // ElementStyle looks up.
    const QString selectors = css.mid(start, i - start).trimmed().toString().toLower();
    ++i;
    const qsizetype bodyStart = i;
    // Braces are counted, so a nested block (such as an @media block) is read as one body under
    // its outer selector. The loop leaves i on the matching closing brace, or at the end of an
    // unterminated rule.
    int depth = 1;
    while (i < n && depth > 0) {
      if (css[i] == QLatin1Char('{')) ++depth;
      else if (css[i] == QLatin1Char('}')) --depth;
      if (depth > 0) ++i;
    }
    StyleValues values;
    ReadDeclarations(css.mid(bodyStart, i - bodyStart), values);
    const QString body = WriteDeclarations(values);
    if (i < n) ++i;  // the closing brace
    // "a, .b" is two rules with one body.
    for (const QString& s : selectors.split(QLatin1Char(',')))
      if (!s.trimmed().isEmpty()) table.insert(s.trimmed(), body);
  }
}

// A null table means no sheets, so only the element's own style attribute is returned.
QString ElementStyle(const HtmlElement& e, const CssTable* css) {
  return ElementStyle(e, css ? CssSheets{css} : CssSheets{});
}

// Looks up the tag, the whole class string (when there are several classes), each distinct class,
// then the id. Each hit overwrites the values it names, so id beats class and class beats tag. The
// inline style is appended as raw text after the canonical declarations, and CssValue reads the
// last match, so the inline value wins.
QString ElementStyle(const HtmlElement& e, const CssSheets& sheets) {
  QString style;
  // Skips the look-ups when no sheet holds a rule, leaving only the inline style.
  const bool anyRules = std::any_of(sheets.begin(), sheets.end(), [](const CssTable* t) { return t && !t->isEmpty(); });
  if (anyRules) {
    // The rules that match, in order, each setting the properties it names:
    // a class written a hundred times is still one rule applied once.
    StyleValues values;
    // Sheets are searched from the last to the first, and only the first hit is applied. A
    // selector defined in a later sheet therefore hides the same selector in an earlier one.
    auto add = [&](const QString& selector) {
      for (auto t = sheets.rbegin(); t != sheets.rend(); ++t) {
        if (!*t) continue;
        const auto it = (*t)->constFind(selector);
        if (it == (*t)->constEnd()) continue;
        ReadDeclarations(it.value(), values);
        return;
      }
    };
    // Unknown tags ask for the name of id 0; an empty name adds no tag or tag-class selectors.
    const QString tag = QString::fromLatin1(HtmlTagName(e.TagId == kTagUnknown ? 0 : e.TagId));
    if (!tag.isEmpty()) add(tag);
    const QString cls = AttrValue(e, u"class").trimmed().toLower();
    if (!cls.isEmpty()) {
      const QStringList classes = cls.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      // For class="a b", the compound keys ".a b" and "p.a b" (on a p element) are tried before
      // ".a" and ".b".
      if (classes.size() > 1) {
        add(QLatin1Char('.') + cls);
        if (!tag.isEmpty()) add(tag + QLatin1Char('.') + cls);
      }
      // Duplicate class names are applied once. The views point into classes, which outlives the
      // set.
      QSet<QStringView> seen;
      for (const QString& c : classes) {
        if (seen.contains(c)) continue;
        seen.insert(c);
        add(QLatin1Char('.') + c);
        if (!tag.isEmpty()) add(tag + QLatin1Char('.') + c);
      }
    }
    const QString id = AttrValue(e, u"id").trimmed().toLower();
    if (!id.isEmpty()) add(QLatin1Char('#') + id);
    style = WriteDeclarations(values);
  }
  // The element's own style comes last, so that its declarations win.
  if (FindAttr(e, u"style")) style += AttrValue(e, u"style");
  return style;
}

bool IsHiddenElement(const HtmlElement& e, const CssTable* css) {
  return IsHiddenElement(e, css ? CssSheets{css} : CssSheets{});
}

// Spaces are removed first, so "display: none" matches. Hidden also means white text (#ffffff), a
// font-size of zero, or a font tag whose color attribute is #FFFFFF or #FFFAF5.
bool IsHiddenElement(const HtmlElement& e, const CssSheets& sheets) {
  QString s = ElementStyle(e, sheets).toLower();
  s.remove(QLatin1Char(' '));
  if (s.contains(QLatin1String("display:none")) || s.contains(QLatin1String("visibility:hidden")) ||
      s.contains(QLatin1String("color:#ffffff")))
    return true;
  // "font-size:0" counts only when no digit or dot follows it: "font-size:0px" hides, while
  // "font-size:0.8em" and "font-size:01" do not.
  for (qsizetype p = s.indexOf(QLatin1String("font-size:0")); p >= 0;
       p = s.indexOf(QLatin1String("font-size:0"), p + 1)) {
    const qsizetype after = p + 11;
    if (after >= s.size() || !(s[after].isDigit() || s[after] == QLatin1Char('.'))) return true;
  }
  if (e.TagId == kTagFont) {
    const QString color = AttrValue(e, u"color").trimmed().toUpper();
    if (color == QLatin1String("#FFFFFF") || color == QLatin1String("#FFFAF5")) return true;
  }
  return false;
}

// ---- titles --------------------------------------------------------------------

QString ExtractPageTitle(const QString& html) {
  // Uses the first title element only, matched without regard to case. Its text is entity-decoded
  // and trimmed, and a missing start or end tag gives an empty string.
  const qsizetype a = html.indexOf(QLatin1String("<title>"), 0, Qt::CaseInsensitive);
  if (a < 0) return {};
  const qsizetype b = html.indexOf(QLatin1String("</title>"), a + 7, Qt::CaseInsensitive);
  if (b < 0) return {};
  return DecodeHtmlText(QStringView(html).mid(a + 7, b - a - 7), false).trimmed();
}

// Cuts the title at the first occurrence of each marker in turn, so "Name_Site" becomes "Name".
// Blanks are then stripped from both ends. One enclosing pair of corner brackets (0x300A, 0x300B)
// is removed only when the closing bracket occurs once, so a title naming two bracketed works
// keeps its brackets.
QString CleanTitle(const QString& title) {
  QString t = DecodeHtmlText(title, false).trimmed();
  if (t.startsWith(u"博文_")) t.remove(0, 3);
  auto cutAt = [&t](QStringView marker) {
    const qsizetype p = t.indexOf(marker);
    if (p >= 0) t.truncate(p);
  };
  for (const char16_t* m : {u"_", u"最新章节", u"全本阅读", u"全文阅读", u"在线阅读", u" - 手打", u"全集下载", u"（"})
    cutAt(m);
  // The double dash is not a cut point when the title opens with a corner bracket, because it may
  // be part of the bracketed name.
  if (!t.startsWith(QChar(0x300A))) cutAt(u"——");
  for (const char16_t* m : {u"－搜狐读书", u"全部内容", u"全本目录"}) cutAt(m);
  if (t.startsWith(u"搜狐－")) t.remove(0, 3);
  auto blank = [](QChar c) { return c.unicode() < 33 || c.unicode() == 0x3000 || c.unicode() == 0xA0; };
  qsizetype a = 0, b = t.size();
  while (a < b && blank(t[a])) ++a;
  while (b > a && blank(t[b - 1])) --b;
  t = t.mid(a, b - a);
  if (t.size() >= 2 && t.startsWith(QChar(0x300A)) && t.endsWith(QChar(0x300B)) && t.count(QChar(0x300B)) == 1)
    t = t.mid(1, t.size() - 2);
  return t;
}

// Reads the text inside h1 to h3 (ids kTagH1 to kTagH1+2). It returns the first heading text that
// the page title contains, else the first h1 text, else an empty string.
QString GuessChapterTitle(const QString& html) {
  const QString pageTitle = ExtractPageTitle(html);
  THtmlParser p(html);
  HtmlElement e;
  int heading = 0;
  QString firstH1;
  while (p.NextToken(e)) {
    if (e.TagId >= kTagH1 && e.TagId <= kTagH1 + 2) {
      heading = e.Closing ? 0 : e.TagId;
      continue;
    }
    // Any tag other than a or span ends the heading, so text after a heading's inner link or span
    // still counts as heading text.
    if (e.TagId != kTagText || heading == 0) {
      if (e.TagId != kTagText && e.TagId != 2 /* a */ && e.TagId != 92 /* span */) heading = 0;
      continue;
    }
    const QString t = DecodeHtmlText(e.Text, false).trimmed();
    if (t.isEmpty()) continue;
    if (!pageTitle.isEmpty() && pageTitle.contains(t)) return t;
    if (heading == kTagH1 && firstH1.isEmpty()) firstH1 = t;
  }
  return firstH1;
}

// ---- redirects and scripts -------------------------------------------------------

QString FindRedirect(const QString& pageAddress, const QString& html) {
  // A meta refresh is searched first; without one, the first script element is used as the anchor.
  qsizetype anchor = html.indexOf(QLatin1String("<meta http-equiv=\"refresh\""), 0, Qt::CaseInsensitive);
  bool meta = anchor >= 0;
  if (!meta) anchor = html.indexOf(QLatin1String("<script "), 0, Qt::CaseInsensitive);
  if (anchor < 0) return {};
  // "url=" belongs to a meta refresh; inside a script it is usually an
  // advertisement's query.
  qsizetype at = -1, skip = 0;
  QChar quote = QLatin1Char('"');
  // For a meta refresh, "url=" must start within 60 characters of the anchor; otherwise the
  // window.location forms are tried from the same anchor under the same limit.
  if (meta) {
    at = html.indexOf(QLatin1String("url="), anchor, Qt::CaseInsensitive);
    skip = 4;
  }
  if (at < 0 || at - anchor > 60) {
    at = html.indexOf(QLatin1String("window.location='"), anchor);
    skip = 17;
    quote = QLatin1Char('\'');
    if (at < 0 || at - anchor > 60) {
      at = html.indexOf(QLatin1String("window.location = \""), anchor);
      skip = 19;
      quote = QLatin1Char('"');
    }
  }
  // The link ends at its closing quote or at any other quote character.
  if (at < 0 || at - anchor > 60) return {};
  const qsizetype start = at + skip;
  qsizetype end = start;
  while (end < html.size() && html[end] != quote && html[end] != QLatin1Char('\'') && html[end] != QLatin1Char('"'))
    ++end;
  const QString link = html.mid(start, end - start).trimmed();
  if (link.isEmpty()) return {};
  const QString target = ResolveLink(pageAddress, link);
  // A target that normalizes to the page's own address is dropped, so a page that refreshes itself
  // is not followed in a loop.
  if (NormalizeUrl(target) == NormalizeUrl(pageAddress)) return {};
  return target;
}

// Removes the first occurrence of each wrapper piece: "document.write('<p>x</p>');" leaves
// "<p>x</p>", which then becomes plain text.
QString UnwrapScriptText(const QString& scriptText) {
  QString t = scriptText;
  for (const char* s : {"document.write('", "document.writeln('", "document.write(\"", "document.writeln(\"",
                        "');", "\");"}) {
    const qsizetype p = t.indexOf(QLatin1String(s));
    if (p >= 0) t.remove(p, qsizetype(qstrlen(s)));
  }
  return HtmlToPlainText(t);
}

// After each single quote, runs of "$" plus four hex digits are read as UTF-16 code units:
// "'$0041$0042'" gives "AB". A run stops at a code of 0 or at digits that are not hex.
QString DecodeScriptCodes(const QString& script) {
  QString out;
  const qsizetype n = script.size();
  for (qsizetype i = 0; i < n; ++i) {
    if (script[i] != QLatin1Char('\'')) continue;
    const QStringView rest = QStringView(script).mid(i);
    // A quoted paragraph tag starts a new CR LF line, except at the very start of the output.
    if (rest.startsWith(u"'<p>") || rest.startsWith(u"'</p>")) {
      if (!out.isEmpty()) out += kCrLf;
      i += 3;
      continue;
    }
    // A quote that opens the argument of a "uc(" call is not decoded.
    if (i >= 3 && QStringView(script).mid(i - 3, 3) == u"uc(") continue;
    qsizetype j = i + 1;
    while (j + 4 < n && script[j] == QLatin1Char('$')) {
      bool ok = false;
      const uint code = QStringView(script).mid(j + 1, 4).toUInt(&ok, 16);
      if (!ok || code == 0) break;
      out += QChar(char16_t(code));
      j += 5;
    }
    i = j - 1;
  }
  return out;
}

// The argument of "var tmpcon=" has each Greek capital delta (0x0394) turned into '%'. It is
// URL-decoded as UTF-8, and then every "glyph" rule replaces its first value with its second, in
// rule order.
QString DecodeGlyphText(const QString& script, const SiteRules& rules) {
  QString q = QuotedArgumentAfter(script, QStringLiteral("var tmpcon="));
  q.replace(QChar(0x0394), QLatin1Char('%'));
  QString html = QString::fromUtf8(UrlDecode(q.toUtf8()));
  for (const SiteRule& r : rules.Rules())
    if (r.kind == QLatin1String("glyph") && r.values.size() >= 2 && !r.values[0].isEmpty())
      html.replace(r.values[0], r.values[1]);
  return html;
}

// Lines at CR LF, CR or LF.
static QStringList SplitLines(const QString& text) {
  // "a\r\nb\rc\n" gives "a", "b", "c" and a final empty string. Text without line ends gives one
  // line.
  QStringList out;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
    out.append(text.mid(start, i - start));
    // CR LF counts as one line end, not two.
    if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
    start = i + 1;
  }
  out.append(text.mid(start));
  return out;
}

// Trims each line and drops blank ones, joining the rest with LF and a final LF; nothing gives an
// empty string. From a line list only text and picture lines count; otherwise the text's lines
// come first and the picture addresses after them.
QString ChapterPlainLines(const ChapterOutput& out) {
  QStringList lines;
  auto add = [&](const QString& l) {
    const QString t = l.trimmed();
    if (!IsBlankText(t)) lines.append(t);
  };
  if (!out.lines.isEmpty()) {
    for (const ChapterLine& l : out.lines)
      if (l.kind == kLineText || l.kind == kLinePicture) add(l.text);
  } else {
    for (const QString& l : SplitLines(out.text)) add(l);
    for (const QString& p : out.pictures) add(p);
  }
  return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// ---- the walk --------------------------------------------------------------------

namespace {

// An open element on the walker's stack. hidden is true when its own style hides it or when its
// parent is hidden, so text under any hidden ancestor stays hidden.
struct OpenElement {
  int tagId = 0;
  QString name;  // lower case
  bool hidden = false;
};

// One pass over one page. title_ is the caller's string and is changed in place: its marker suffix
// is removed, and the page title may replace it.
class ChapterWalker {
 public:
  ChapterWalker(ChapterMode mode, const QString& address, QString& title, ChapterOutput& out,
                ExtractionContext& ctx)
      : mode_(mode), address_(address), title_(title), out_(out), ctx_(ctx) {}

  void Run(const QString& html);
  bool Started() const { return inContent_; }

 private:
  // Chapter mode writes straight into out_.text; the other modes collect a paragraph in pending_
  // and turn it into lines at each Break.
  bool Mode0() const { return mode_ == ChapterMode::Chapter; }
  bool Epub() const { return mode_ == ChapterMode::Epub; }
  // Output written since StartContent set the mark; the navigation, script and container limits
  // are measured with it.
  qsizetype Written() const { return written_ - mark_; }
  // True once the walk's place in the whole page is past its middle. For a 10000-character page
  // with base_ 2000 and parser position 3500, 2*5500 = 11000 > 10000, so it is past.
  bool PastMiddle() const { return pageLength_ < 2 * (base_ + parser_.Position()); }

  void Emit(const QString& text);
  void Break();
  void BlankEntry();
  void AddLine(const QString& text, int kind);
  void StartContent(const QString& heading);
  void Push(const HtmlElement& e);
  void Pop(const HtmlElement& e);
  bool TextHidden() const;
  QString Resolve(const QString& link) const;
  void AddSheet(std::shared_ptr<const CssTable> sheet);
  void LinkSheet(const QString& path);

  bool HandleTag(const HtmlElement& e);
  bool HandleText(const HtmlElement& e);
  bool HandleScript(const HtmlElement& e);
  void HandlePicture(const QString& src);
  void HandleMedia(const HtmlElement& e);
  void FindNavigationLinks();
  bool StartFromMarkers(QString& html);

  ChapterMode mode_;
  QString address_;
  QString& title_;
  ChapterOutput& out_;
  ExtractionContext& ctx_;

  THtmlParser parser_;
  qsizetype base_ = 0;  // where the walked text starts in the page
  qsizetype pageLength_ = 0;
  // Set by Run from the title's suffix: "<addlink>" gives 1 and "<addindex>" gives 2.
  int state_ = 0;  // 1: collect links, 2: first-chapter link only
  // The page's style sheets in page order: tables of its own style elements
  // and the book's linked sheets, shared with the other documents.
  std::vector<std::shared_ptr<const CssTable>> sheets_;
  CssSheets sheetView_;
  std::shared_ptr<CssTable> ownSheet_;  // the last sheet, when it is the page's own
  QSet<QString> linkedSheets_;
  std::vector<OpenElement> stack_;
  // Set when a p opens and cleared when it closes, because p elements are never pushed on the
  // stack.
  bool pHidden_ = false;
  bool sawBody_ = false;
  // The title was seen further down the page, so later body and section tags must not start the
  // content.
  bool waiting_ = false;  // for the chapter title further down
  bool inContent_ = false;
  bool ended_ = false;
  // Counts of output characters; mark_ is written_ at the content's start.
  qsizetype written_ = 0, mark_ = 0;
  // -1000 keeps the container check in Run from firing before StartContent sets a real depth.
  int containerDepth_ = -1000;
  int prevTag_ = 0;  // the token before this one (0: text)
  bool prevClosing_ = false;
  bool lastWasBlock_ = false;
  // Set after every break, so the next text loses its leading blanks.
  bool afterBreak_ = false;
  // Spaces owed to the next emitted text; Emit uses them once and resets them to 0.
  int indent_ = 0;
  int preDepth_ = 0;
  bool inLink_ = false;
  QString linkHref_;
  struct ListLevel {
    bool ordered = false;
    int counter = 0;
  };
  std::vector<ListLevel> lists_;
  QString pageTitle_;
  QString pageText_;  // the walked text, for "further down the page"
  QString pending_;  // modes 1 and 2: the paragraph being collected
  // Mode 0: where the current block's output starts, and whether the block
  // turned out to be a navigation bar and is being skipped.
  qsizetype blockStart_ = 0;
  bool skipBlock_ = false;
  bool inPostAuthor_ = false;
  QString videoPoster_, videoSource_;
  bool inVideo_ = false;
};

// In Epub mode links are paths inside the book; otherwise they are web addresses relative to the
// page.
QString ChapterWalker::Resolve(const QString& link) const {
  if (Epub()) return ResolveBookPath(address_, link);
  return ResolveLink(address_, link);
}

// Empty text writes nothing and keeps any owed indent for the next text.
void ChapterWalker::Emit(const QString& text) {
  if (text.isEmpty()) return;
  QString t = text;
  if (indent_ > 0) {
    t.prepend(QString(indent_, QLatin1Char(' ')));
    indent_ = 0;
  }
  if (Mode0()) out_.text += t;
  else pending_ += t;
  written_ += t.size();
  lastWasBlock_ = false;
}

// A negative budget means no limit. Each line costs 2 per character plus kLineCost. A line that
// would overrun the budget is dropped, and the walk is ended and marked over budget in the
// context.
void ChapterWalker::AddLine(const QString& text, int kind) {
  if (ctx_.outputBudget >= 0) {
    const qint64 cost = 2 * qint64(text.size()) + ExtractionContext::kLineCost;
    if (cost > ctx_.outputBudget) {
      ctx_.overBudget = true;
      ended_ = true;
      return;
    }
    ctx_.outputBudget -= cost;
  }
  out_.lines.append({text, kind});
}

// In Chapter mode this writes CR LF and starts a new block for the navigation-bar skip, so
// skipBlock_ is cleared. In the other modes the collected paragraph is split at its line ends,
// trailing spaces are cut, and blank pieces are dropped.
void ChapterWalker::Break() {
  if (Mode0()) {
    out_.text += kCrLf;
    written_ += 2;
    blockStart_ = out_.text.size();
    skipBlock_ = false;
    return;
  }
  const QStringList parts = SplitLines(pending_);
  pending_.clear();
  for (const QString& p : parts) {
    QString t = p;
    while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
    if (!IsBlankText(t)) AddLine(t, kLineText);
  }
}

// Flushes the paragraph, then adds one empty line. It never adds one at the start of the output or
// right after another empty line, so repeated calls give a single gap.
void ChapterWalker::BlankEntry() {
  Break();
  if (!out_.lines.isEmpty() && !(out_.lines.back().kind == kLineText && out_.lines.back().text.isEmpty()))
    AddLine(QString(), kLineText);
}

// A null heading writes nothing, and state 2 writes no heading. The mark set here is where every
// Written() limit is counted from.
void ChapterWalker::StartContent(const QString& heading) {
  if (!heading.isNull() && state_ != 2) {
    if (Mode0()) {
      out_.text += kTitleIndent + heading + kCrLf + kCrLf;
      written_ += kTitleIndent.size() + heading.size() + 4;
    } else {
      AddLine(heading, kLineText);
    }
  }
  inContent_ = true;
  waiting_ = false;
  mark_ = written_;
  blockStart_ = out_.text.size();
  // The container is taken as three levels above the current element; closing tags that bring the
  // stack back down to that depth end the content's container.
  containerDepth_ = int(stack_.size()) - 3;
  afterBreak_ = true;
}

// Closing tags, p and void tags are not pushed; p is tracked by pHidden_ instead. Tags past
// kMaxStack are dropped.
void ChapterWalker::Push(const HtmlElement& e) {
  // Only tags whose name starts with '/' close anything; p is left to pHidden_ as in Push.
  if (e.Closing || e.TagId == kTagP || IsVoidTag(e)) return;
  if (stack_.size() >= size_t(kMaxStack)) return;
  OpenElement o;
  o.tagId = e.TagId;
  o.name = LowerName(e);
  o.hidden = IsHiddenElement(e, sheetView_) || (!stack_.empty() && stack_.back().hidden);
  stack_.push_back(std::move(o));
}

void ChapterWalker::Pop(const HtmlElement& e) {
  if (!e.Name.startsWith(QLatin1Char('/')) || e.TagId == kTagP) return;
  const QString name = LowerName(e);
  // Close the nearest open element of that name; a stray closing tag closes
  // nothing.
  for (size_t i = stack_.size(); i-- > 0;) {
    if (stack_[i].name == name) {
      stack_.resize(i);
      return;
    }
  }
}

// sheetView_ holds the raw pointers that the style look-ups take, kept alive by the matching
// entries of sheets_; both lists stay in page order.
void ChapterWalker::AddSheet(std::shared_ptr<const CssTable> sheet) {
  sheetView_.push_back(sheet.get());
  sheets_.push_back(std::move(sheet));
}

// A sheet is taken once per page, and only the first few: every style
// look-up asks each sheet.
void ChapterWalker::LinkSheet(const QString& path) {
  // An empty path, a path seen before on this page, or any path after the first 16 is ignored.
  if (path.isEmpty() || linkedSheets_.contains(path) || linkedSheets_.size() >= kMaxLinkedSheets) return;
  linkedSheets_.insert(path);
  std::shared_ptr<const CssTable> sheet;
  // A shared parsed sheet from the book is preferred. Otherwise the file is parsed for this page
  // alone, and with neither source nothing is added. An empty sheet is not kept, so it adds no
  // cost to look-ups.
  if (ctx_.bookStyleSheet) {
    sheet = ctx_.bookStyleSheet(path);
  } else if (ctx_.bookFile) {
    auto parsed = std::make_shared<CssTable>();
    ParseCss(ctx_.bookFile(path), *parsed);
    sheet = std::move(parsed);
  }
  if (sheet && !sheet->isEmpty()) AddSheet(std::move(sheet));
}

// Text is hidden inside a hidden p or under any hidden open element.
bool ChapterWalker::TextHidden() const { return pHidden_ || (!stack_.empty() && stack_.back().hidden); }

// Blank sources are ignored, and "&amp;" in the source is turned back into '&' before it is
// resolved. Chapter mode keeps only web addresses, recording each both in pictures and on a line
// of the text; the other modes end the paragraph and add a picture line.
void ChapterWalker::HandlePicture(const QString& src) {
  if (src.trimmed().isEmpty()) return;
  QString s = src.trimmed();
  s.replace(QLatin1String("&amp;"), QLatin1String("&"));
  const QString resolved = Resolve(s);
  if (resolved.isEmpty()) return;
  if (Mode0()) {
    if (!IsWebAddress(resolved)) return;
    out_.pictures.append(resolved);
    // The picture's place in the text: its address on a line of its own.
    out_.text += kCrLf + resolved + kCrLf;
    written_ += resolved.size() + 4;
    return;
  }
  Break();
  AddLine(resolved, kLinePicture);
}

// A video's poster and source are noted when it opens, and a later source tag fills a missing
// source. On closing, a video with a source becomes a media line "poster<|>source", or a sound
// line when it has no poster. Other media take src or data and become sound lines.
void ChapterWalker::HandleMedia(const HtmlElement& e) {
  const QString name = LowerName(e);
  if (name == QLatin1String("video")) {
    if (e.Closing) {
      if (inVideo_ && !videoSource_.isEmpty()) {
        Break();
        if (videoPoster_.isEmpty()) AddLine(videoSource_, kLineSound);
        else AddLine(videoPoster_ + QStringLiteral("<|>") + videoSource_, kLineMedia);
      }
      inVideo_ = false;
      return;
    }
    inVideo_ = true;
    videoPoster_ = AttrValue(e, u"poster").isEmpty() ? QString() : Resolve(AttrValue(e, u"poster"));
    videoSource_ = AttrValue(e, u"src").isEmpty() ? QString() : Resolve(AttrValue(e, u"src"));
    return;
  }
  if (name == QLatin1String("source")) {
    if (inVideo_ && videoSource_.isEmpty() && !AttrValue(e, u"src").isEmpty())
      videoSource_ = Resolve(AttrValue(e, u"src"));
    return;
  }
  if (e.Closing) return;
  QString src = AttrValue(e, u"src");
  if (src.isEmpty()) src = AttrValue(e, u"data");
  if (src.isEmpty()) return;
  Break();
  QString entry = Resolve(src);
  // A loop attribute is passed on as "<param>loop=1" after the address.
  if (FindAttr(e, u"loop")) entry += QStringLiteral("<param>loop=1");
  AddLine(entry, kLineSound);
}

// Returns false to end the chapter. An external .txt script (or a .js one when the host has a
// script_txt_js rule) is fetched and its text written. Next, each script_call rule whose call text
// the script contains is tried: "uc(" codes and "var tmpcon" glyph text are decoded in place, and
// any other call's quoted argument is fetched.
bool ChapterWalker::HandleScript(const HtmlElement& e) {
  const QString src = AttrValue(e, u"src");
  const SiteRules& rules = ctx_.Rules();
  if (!src.isEmpty()) {
    const QString ext = ExtensionOf(src);
    // A fetch that fails or was already made falls through to the script_call rules.
    if (ext == QLatin1String(".txt") || (ext == QLatin1String(".js") && rules.Has(u"script_txt_js", address_))) {
      if (auto page = ctx_.Fetch(Resolve(src), address_)) {
        Emit(UnwrapScriptText(page->text));
        return true;
      }
    }
  }
  // Rules are tried in order, and the first one that writes text stops the search; a fetch that
  // gives nothing moves on to the next rule.
  for (const QString& call : rules.Values(u"script_call", address_)) {
    if (!e.Text.contains(call)) continue;
    if (call.startsWith(QLatin1String("uc("))) {
      Emit(DecodeScriptCodes(e.Text));
      return true;
    }
    if (call.startsWith(QLatin1String("var tmpcon"))) {
      Emit(HtmlToPlainText(DecodeGlyphText(e.Text, rules)));
      return true;
    }
    const QString target = QuotedArgumentAfter(e.Text, call);
    if (!target.isEmpty()) {
      if (auto page = ctx_.Fetch(Resolve(target), address_)) {
        Emit(UnwrapScriptText(page->text));
        return true;
      }
    }
  }
  if (!src.isEmpty() && !e.Text.isEmpty()) return true;
  // A foreign script after the story text has started is where the page's
  // own furniture begins.
  if (Mode0()) {
    if (Written() > kScriptChars) return false;
    containerDepth_ = int(stack_.size()) - 3;
  }
  return true;
}

// False ends the chapter.
bool ChapterWalker::HandleTag(const HtmlElement& e) {
  // Returns false to end the chapter; only a foreign script late in the content does that.
  const int id = e.TagId;
  const bool closing = e.Closing;
  // closeTag is read from the name's leading '/', separately from the parser's Closing flag.
  const bool closeTag = e.Name.startsWith(QLatin1Char('/'));

  // A style element right after a linked sheet starts a new own sheet, so its rules win over
  // sheets linked before it. Consecutive style elements share one table.
  if (id == kTagStyle && !closing) {
    if (!ownSheet_ || sheets_.back() != ownSheet_) {
      ownSheet_ = std::make_shared<CssTable>();
      AddSheet(ownSheet_);
    }
    ParseCss(e.Text, *ownSheet_);
    return true;
  }
  if (id == kTagTitle && !closing) return true;
  // Id 69 is the link tag, per the void-tag list.
  if (Epub() && id == 69 && !closeTag) {  // link: the book's own style sheets
    const QString type = AttrValue(e, u"type");
    if (type.isEmpty() || type.contains(QLatin1String("css"), Qt::CaseInsensitive))
      LinkSheet(Resolve(AttrValue(e, u"href")));
    return true;
  }
  // Before the content, only the start of the content and links are tracked.
  if (!inContent_) {
    // Without a title, the content starts at the body. With one that appears later in the walked
    // text, the walk waits for it; the page title is the second choice. If neither appears, the
    // content starts at the body.
    if ((id == kTagBody || LowerName(e) == QLatin1String("section")) && !closeTag) {
      sawBody_ = true;
      if (Epub()) {
        StartContent(QString());
        return true;
      }
      // Once waiting, later body and section tags start nothing.
      if (waiting_) return true;
      if (title_.isEmpty()) {
        StartContent(QString());
      } else {
        // parser_.Position() counts in the walked text, which is why pageText_ holds that text and
        // not the whole page.
        const QStringView after = QStringView(pageText_).mid(parser_.Position());
        if (after.contains(title_)) {
          waiting_ = true;
        } else if (!pageTitle_.isEmpty() && after.contains(pageTitle_)) {
          title_ = pageTitle_;
          waiting_ = true;
        } else {
          // The heading is written differently on the page: the content
          // starts at the body.
          StartContent(QString());
        }
      }
    }
    if (id == kTagA && !closing) {
      inLink_ = true;
      linkHref_ = AttrValue(e, u"href");
    } else if (id == kTagA && closing) {
      inLink_ = false;
    }
    return true;
  }

  // Inside the content.
  if (mode_ == ChapterMode::Page && id == kTagTd && !closing &&
      AttrValue(e, u"class").contains(QLatin1String("postauthor"), Qt::CaseInsensitive))
    inPostAuthor_ = true;

  // Anchor names and element ids become anchor lines. A block's id first ends the paragraph, so
  // the anchor comes before that block's text.
  if (Epub() && !closing) {
    const QString anchor = id == kTagA ? AttrValue(e, u"name") : QString();
    if (!anchor.isEmpty()) AddLine(anchor, kLineAnchor);
    const QString elementId = AttrValue(e, u"id");
    if (!elementId.isEmpty()) {
      if (id != kTagA && id != kTagSpan) Break();
      AddLine(elementId, kLineAnchor);
    }
  }

  switch (id) {
    // Outside Chapter mode, a br on an empty paragraph gives a blank line, so two br tags in a row
    // leave a gap between paragraphs.
    case kTagBr:
      if (Mode0()) {
        Break();
      } else if (IsBlankText(pending_)) {
        BlankEntry();
      } else {
        Break();
      }
      afterBreak_ = true;
      lastWasBlock_ = false;
      return true;
    // A blockquote, opening or closing, only ends the line or paragraph.
    case 13:  // blockquote
      Break();
      return true;
    case kTagA:
      if (!closing) {
        inLink_ = true;
        linkHref_ = AttrValue(e, u"href");
      } else {
        inLink_ = false;
      }
      return true;
    // In Chapter mode, an image inside a link to a web address whose file is not a picture is
    // taken as a thumbnail and skipped.
    case kTagImg: {
      // A thumbnail that links to a picture page is not the picture.
      if (Mode0() && inLink_ && IsWebAddress(Resolve(linkHref_)) &&
          !IsPictureExt(LowerExtension(UrlFileName(Resolve(linkHref_)))))
        return true;
      QString src;
      // Takes the first non-empty of real_src, file and src.
      for (const char16_t* a : {u"real_src", u"file", u"src"}) {
        src = AttrValue(e, QStringView(a));
        if (!src.isEmpty()) break;
      }
      if (!TextHidden()) HandlePicture(src);
      return true;
    }
    // Only inputs of type image give a picture, and their hidden state is not checked.
    case kTagInput:
      if (AttrValue(e, u"type").compare(QLatin1String("image"), Qt::CaseInsensitive) == 0)
        HandlePicture(AttrValue(e, u"src"));
      return true;
    case kTagScript:
      if (closing) return true;
      return HandleScript(e);
    // pre nesting is counted so that text decoding keeps white space inside it; a stray closing
    // tag cannot take the count below 0.
    case 84:  // pre
      preDepth_ = closing ? std::max(0, preDepth_ - 1) : preDepth_ + 1;
      Break();
      return true;
    // A space at each cell start keeps the texts of neighboring cells apart.
    case kTagTd:
      if (!closing) Emit(QStringLiteral(" "));
      return true;
    // Media tags add lines only outside Chapter mode.
    case 7:    // audio
    case 11:   // bgsound
    case 46:   // embed
    case 78:   // object
    case 91:   // source
    case 108:  // video
      if (!Mode0()) HandleMedia(e);
      return true;
    default: break;
  }
  // An SVG image takes its link from xlink:href, else href.
  if (!Mode0() && LowerName(e) == QLatin1String("image")) {
    QString href = AttrValue(e, u"xlink:href");
    if (href.isEmpty()) href = AttrValue(e, u"href");
    HandlePicture(href);
    return true;
  }

  // In Chapter mode, consecutive block tags give one break; the other modes break each time, and a
  // break on an empty paragraph adds nothing.
  const bool block = id == 38 || id == 44 || (id >= kTagH1 && id <= kTagH6 && closing) || id == kTagHr ||
                     id == kTagLi || id == kTagOl || id == kTagTable || id == kTagTr || id == kTagUl;
  const bool headingOpen = id >= kTagH1 && id <= kTagH6 && !closing;
  if (block || headingOpen) {
    if (!lastWasBlock_ || !Mode0()) {
      Break();
      lastWasBlock_ = true;
    }
    // dd, per the comment here, gets an indent of at least four spaces.
    if (id == 38 && !closing) indent_ = std::max(indent_, 4);  // dd
    // An opening list past kMaxListDepth is not pushed, yet its closing tag still pops a level.
    if (id == kTagUl || id == kTagOl) {
      if (!closing) {
        if (lists_.size() < size_t(kMaxListDepth)) lists_.push_back({id == kTagOl, 0});
      } else if (!lists_.empty()) {
        lists_.pop_back();
      }
    }
    if (id == kTagLi && !closing && !lists_.empty()) {
      ListLevel& level = lists_.back();
      ++level.counter;
      QString bullet;
      // Unordered items get one bullet per level: "•• " at depth 2. Ordered items get two spaces
      // per level plus every level's counter: the second item of a nested list under the first
      // item reads four spaces then "1.2. ".
      if (!level.ordered) {
        bullet = QString(int(lists_.size()), QChar(0x2022)) + QLatin1Char(' ');
      } else {
        bullet = QString(2 * int(lists_.size()), QLatin1Char(' '));
        for (const ListLevel& l : lists_) bullet += QString::number(l.counter) + QLatin1Char('.');
        bullet += QLatin1Char(' ');
      }
      Emit(bullet);
      lastWasBlock_ = true;
    }
    // An element whose style breaks the page adds a page-break line outside Chapter mode.
    if (!Mode0() && !closeTag && IsPageBreakStyle(ElementStyle(e, sheetView_))) AddLine(QString(), kLineBreak);
    afterBreak_ = true;
    return true;
  }

  // Both the opening and the closing p or div end the paragraph. Only a real opening tag (not
  // self-closed) sets the indent from its style.
  if (id == kTagP || id == kTagDiv) {
    Break();
    afterBreak_ = true;
    if (!closeTag) {
      const QString style = ElementStyle(e, sheetView_);
      if (!closing && !FindAttr(e, u"/")) {
        indent_ = IndentSpaces(style);
        // In Epub mode a p with a positive top margin is preceded by a blank line.
        if (Epub() && id == kTagP && HasNonZeroMarginTop(style)) BlankEntry();
      }
      if (!Mode0() && IsPageBreakStyle(style)) AddLine(QString(), kLineBreak);
    }
    // Set on opening and cleared on closing, since p is never on the stack.
    if (id == kTagP) pHidden_ = !closing && IsHiddenElement(e, sheetView_);
    return true;
  }
  return true;
}

// Returns false to end the chapter.
bool ChapterWalker::HandleText(const HtmlElement& e) {
  const QString& raw = e.Text;
  if (!inContent_) {
    // The text right after an opening title tag gives the page title. It also gives the book title
    // when no chapter title is set and the context's book title is empty and not fixed.
    if (prevTag_ == kTagTitle && !prevClosing_) {
      pageTitle_ = DecodeHtmlText(raw, false).trimmed();
      if (title_.isEmpty() && ctx_.bookTitle.isEmpty() && !ctx_.bookTitleFixed) ctx_.bookTitle = CleanTitle(raw);
      return true;
    }
    // Before the body, and anywhere in Epub mode, text cannot start the content.
    if (!sawBody_ || Epub()) return true;
    const QString decoded = DecodeHtmlText(raw, false).trimmed();
    // In state 2 only a link whose text contains the first-chapter word starts the content, and it
    // is written as a "br:" link in the text.
    if (state_ == 2) {
      if (inLink_ && decoded.contains(u"第一章")) {
        StartContent(QString());
        out_.text += kCrLf + QStringLiteral("<a href=\"br:") + Resolve(linkHref_) + QStringLiteral("\">") + decoded +
                     QStringLiteral("</a>");
        written_ += decoded.size();
      }
      return true;
    }
    // Text containing the title starts the content with that text as heading. Text holding "&gt;"
    // is taken as a breadcrumb and skipped.
    if (!title_.isEmpty() && decoded.contains(title_) && !raw.contains(QLatin1String("&gt;")))
      StartContent(decoded);
    return true;
  }
  // Text inside a postauthor cell (a Page-mode td, reset when a td closes in Run) or inside a
  // block taken as a navigation bar is dropped.
  if (inPostAuthor_ || skipBlock_) return true;
  if (IsBlankText(raw) || TextHidden()) return true;

  const bool inPre = preDepth_ > 0;
  // Inside pre the decoding keeps white space.
  QString text = DecodeHtmlText(raw, inPre);
  if (!Epub()) {
    // Navigation words end this text; past the first lines of the chapter
    // they end the chapter.
    qsizetype cut = -1;
    QStringView hit;
    auto find = [&](const char16_t* w) {
      const qsizetype p = text.indexOf(QStringView(w));
      if (p >= 0 && (cut < 0 || p < cut)) {
        cut = p;
        hit = QStringView(w);
      }
    };
    for (const char16_t* w : kNavWords) find(w);
    // The next-page and previous-page words count only inside links, while kNavWords count
    // anywhere.
    if (inLink_) {
      find(u"上一页");
      find(u"下一页");
    }
    // cut is the earliest position of any word found, and hit names that word.
    if (cut >= 0) {
      text.truncate(cut);
      // In Chapter mode, outside state 1, text before the word is dropped while no more than
      // kNavWordChars have been written, because it is taken as part of a navigation bar.
      if (!IsBlankText(text) && !(Mode0() && state_ != 1 && Written() <= kNavWordChars))
        Emit(afterBreak_ ? TrimLeadingBlanks(text) : text);
      // In state 1 a link with a navigation word only records the link; a next link found past the
      // middle of the page ends the chapter.
      if (state_ == 1 && inLink_) {
        const QString link = Resolve(linkHref_);
        if (hit == u"下一章" || hit == u"下一页") {
          ctx_.nextLink = link;
          if (PastMiddle()) return false;
        } else if (hit == u"上一章" || hit == u"上一页") {
          ctx_.previousLink = link;
        } else {
          ctx_.indexLink = link;
        }
        return true;
      }
      // Past kNavWordChars of output, any navigation word ends the chapter outside state 1.
      if (state_ != 1 && Written() > kNavWordChars) return false;
      // Early in the chapter a navigation word marks its block as the
      // page's navigation bar: what the block wrote goes, the rest of it is
      // skipped.
      if (Mode0() && state_ != 1 && blockStart_ >= 0 && blockStart_ <= out_.text.size()) {
        // The block's text is removed from both the output and the written count, so the limits
        // still measure story text.
        written_ -= out_.text.size() - blockStart_;
        out_.text.truncate(blockStart_);
        skipBlock_ = true;
      }
      return true;
    }
  }
  // In state 2, link texts inside the content become "br:" links.
  if (state_ == 2 && inLink_) {
    out_.text += kCrLf + QStringLiteral("<a href=\"br:") + Resolve(linkHref_) + QStringLiteral("\">") +
                 text.trimmed() + QStringLiteral("</a>");
    written_ += text.size();
    return true;
  }
  // Leading blanks go after a break, so the text lines up with the indent Emit adds.
  if (afterBreak_) text = TrimLeadingBlanks(text);
  if (text.isEmpty()) return true;
  Emit(text);
  afterBreak_ = false;
  return true;
}

// Carries on the parser from where the walk stopped and reads only the text right after an opening
// link. It stops at the first next link, while index and previous links may be overwritten by
// later ones.
void ChapterWalker::FindNavigationLinks() {
  HtmlElement e;
  bool afterLink = false;
  QString href;
  // Called from Run only in state 1 when no index link has been found.
  while (parser_.NextToken(e)) {
    if (e.TagId == kTagA) {
      afterLink = !e.Closing;
      href = AttrValue(e, u"href");
      continue;
    }
    if (e.TagId != kTagText) {
      afterLink = false;
      continue;
    }
    if (!afterLink) continue;
    afterLink = false;
    const QString t = DecodeHtmlText(e.Text, false);
    if (ContainsAny(t, {kIndexWords[0], kIndexWords[1], kIndexWords[2], kIndexWords[3], kIndexWords[4]})) {
      ctx_.indexLink = Resolve(href);
    } else if (t.contains(u"下一章") || t.contains(u"下一页")) {
      ctx_.nextLink = Resolve(href);
      return;
    } else if (t.contains(u"上一章") || t.contains(u"上一页")) {
      ctx_.previousLink = Resolve(href);
    }
  }
}

// Site content markers, and for forum and blog pages their post markers:
// the walk starts after the first one found.
bool ChapterWalker::StartFromMarkers(QString& html) {
  // Markers are tried in list order, so the first marker in the list that occurs wins, not the one
  // earliest in the page. In Page mode the post_start rules and the forum markers are tried after
  // content_start.
  QStringList markers = ctx_.Rules().Values(u"content_start", address_);
  if (mode_ == ChapterMode::Page) {
    markers += ctx_.Rules().Values(u"post_start", address_);
    markers += QStringLiteral("<div class=\"t_msgfontfix\">");
    markers += QStringLiteral("<div class=\"tpc_content\">");
    markers += QStringLiteral("class=\"t_msgfont\">");
  }
  for (const QString& m : markers) {
    const qsizetype p = html.indexOf(m);
    if (p < 0) continue;
    // The page title still names the book.
    if (!ctx_.bookTitleFixed && ctx_.bookTitle.isEmpty()) ctx_.bookTitle = CleanTitle(ExtractPageTitle(html));
    // The walk starts after the marker, and the chapter title, if there is one, becomes the
    // heading.
    base_ = p + m.size();
    sawBody_ = true;
    StartContent(title_.isEmpty() ? QString() : title_);
    afterBreak_ = true;
    return true;
  }
  return false;
}

// The title's suffix must be read before it is trimmed; "<addlink>" is 9 characters and
// "<addindex>" is 10.
void ChapterWalker::Run(const QString& htmlIn) {
  QString html = htmlIn;
  if (title_.endsWith(QLatin1String("<addlink>"))) {
    state_ = 1;
    title_.chop(9);
  } else if (title_.endsWith(QLatin1String("<addindex>"))) {
    state_ = 2;
    title_.chop(10);
  }
  title_ = title_.trimmed();
  if (!Epub()) {
    // Outside Epub mode, the page is cut at the first content_end marker before anything else, so
    // the markers and PastMiddle see only the part kept.
    const QString end = ctx_.Rules().First(u"content_end", address_);
    if (!end.isEmpty()) {
      const qsizetype p = html.indexOf(end);
      if (p >= 0) html.truncate(p);
    }
  }
  // pageLength_ is taken before the start marker cuts anything off, so positions compare as base_
  // plus parser position.
  pageLength_ = html.size();
  if (!Epub()) StartFromMarkers(html);
  parser_.SetText(base_ > 0 ? html.mid(base_) : html);
  // Positions of "further down the page" checks are in the walked text.
  pageText_ = base_ > 0 ? html.mid(base_) : html;
  // A progress callback that returns false stops the walk, here before it starts and below at any
  // text.
  if (ctx_.progress && !ctx_.progress(0, pageLength_)) return;

  HtmlElement e;
  while (!ended_ && parser_.NextToken(e)) {
    if (e.TagId == kTagText) {
      if (ctx_.progress && !ctx_.progress(base_ + parser_.Position(), pageLength_)) break;
      if (!HandleText(e)) ended_ = true;
      prevTag_ = 0;
      continue;
    }
    // Read before HandleTag, which decides the chapter's end before the tag is pushed or popped.
    const bool closeTag = e.Name.startsWith(QLatin1Char('/'));
    if (!HandleTag(e)) {
      ended_ = true;
      break;
    }
    if (closeTag) {
      Pop(e);
      // Only a closing tag (other than p) that brings the stack to the container depth counts as
      // leaving the container.
      if (inContent_ && Mode0() && e.TagId != kTagP && int(stack_.size()) <= containerDepth_) {
        // Leaving the container ends the chapter only past kContainerChars of output and past the
        // middle of the page; otherwise the container moves three levels above the current depth.
        if (Written() > kContainerChars && PastMiddle()) {
          ended_ = true;
          break;
        }
        containerDepth_ = int(stack_.size()) - 3;
      }
    } else {
      Push(e);
    }
    // Any closing td ends the postauthor skip.
    if (e.TagId == kTagTd && closeTag) inPostAuthor_ = false;
    prevTag_ = e.TagId;
    prevClosing_ = e.Closing;
  }
  // Flushes the last paragraph; outside Chapter mode trailing blank lines are then removed.
  Break();
  if (!Mode0()) {
    while (!out_.lines.isEmpty() && out_.lines.back().kind == kLineText && IsBlankText(out_.lines.back().text))
      out_.lines.removeLast();
  }
  if (state_ == 1 && ctx_.indexLink.isEmpty()) FindNavigationLinks();
  if (ctx_.progress) ctx_.progress(pageLength_, pageLength_);
}

}  // namespace

namespace {

// The link of a forum thread's next page.
QString NextPageLink(const QString& address, const QString& html) {
  // The first link whose text contains the next-page word and resolves to a web address; links
  // with an empty href are skipped.
  THtmlParser p(html);
  HtmlElement e;
  bool inLink = false;
  QString href;
  while (p.NextToken(e)) {
    if (e.TagId == kTagA) {
      inLink = !e.Closing;
      href = AttrValue(e, u"href");
    } else if (e.TagId == kTagText && inLink && e.Text.contains(u"下一页") && !href.isEmpty()) {
      const QString link = ResolveLink(address, href);
      if (IsWebAddress(link)) return link;
    }
  }
  return {};
}

// Removes only a picture line equal to the line just kept before it, so the same picture returned
// by two forum pages in a row appears once.
void DropRepeatedPictures(QList<ChapterLine>& lines) {
  QList<ChapterLine> kept;
  kept.reserve(lines.size());
  for (const ChapterLine& l : lines) {
    if (l.kind == kLinePicture && !kept.isEmpty() && kept.back() == l) continue;
    kept.append(l);
  }
  lines = std::move(kept);
}

// A site whose story text lives elsewhere: in a text file at an address made
// from a number, or in the JSON answer to a posted form.  The text comes back
// as a small page (the chapter heading, one paragraph a line) to be walked
// like any other; none when no rule applies or nothing arrived.
std::optional<QString> TextFromRules(const QString& address, const QString& html, const QString& chapterTitle,
                                     ExtractionContext& ctx) {
  // text_file rules give the number's source, a base address and a layout, where "novel" stands
  // for "novel/{g}/{r}/{f}.txt". The first rule whose fetched text is not blank wins.
  const SiteRules& rules = ctx.Rules();
  QString text;
  for (const SiteRule* r : rules.Matching(u"text_file", address)) {
    if (r->values.size() < 3) continue;
    const qint64 n = RuleNumber(r->values[0], address, html);
    if (n < 0) continue;
    QString base = r->values[1];
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QString layout = r->values[2] == QLatin1String("novel") ? QStringLiteral("novel/{g}/{r}/{f}.txt") : r->values[2];
    if (auto page = ctx.Fetch(base + QLatin1Char('/') + FillRuleTemplate(layout, n, address), address)) {
      text = UnwrapScriptText(page->text);
      if (!text.trimmed().isEmpty()) break;
    }
  }
  if (text.trimmed().isEmpty())
    for (const SiteRule* r : rules.Matching(u"json_text", address)) {
      if (r->values.size() < 2) continue;
      // json_text rules give a path and a body template. The number always comes from the address,
      // and a rule with no number is skipped only when its template needs {n}.
      const qint64 n = RuleNumber(QStringLiteral("address"), address, html);
      if (n < 0 && r->values[1].contains(QLatin1String("{n}"))) continue;
      const QUrl page(address);
      // The form goes to the page's own scheme and host (with any port).
      const QString site = page.scheme() + QStringLiteral("://") + page.authority();
      if (auto answer = ctx.Post(site, r->values[0], FillRuleTemplate(r->values[1], n, address).toUtf8(), address)) {
        text = JsonContentText(*answer);
        if (!text.trimmed().isEmpty()) break;
      }
    }
  if (text.trimmed().isEmpty()) return std::nullopt;
  // The suffix markers are removed so that they do not show in the made-up page's heading.
  QString heading = chapterTitle;
  for (const char* marker : {"<addlink>", "<addindex>"})
    if (heading.endsWith(QLatin1String(marker))) heading.chop(qsizetype(qstrlen(marker)));
  heading = heading.trimmed().toHtmlEscaped();
  QString out = QStringLiteral("<html><head><title>") + heading + QStringLiteral("</title></head><body>");
  if (!heading.isEmpty()) out += QStringLiteral("<h1>") + heading + QStringLiteral("</h1>");
  static const QRegularExpression kLineEnd(QStringLiteral("\\r\\n|\\n|\\r"));
  // Each non-blank line becomes one escaped paragraph, so the walker reads the text as ordinary
  // paragraphs under the heading.
  for (const QString& line : text.split(kLineEnd)) {
    const QString t = line.trimmed();
    if (!t.isEmpty()) out += QStringLiteral("<p>") + t.toHtmlEscaped() + QStringLiteral("</p>");
  }
  return out + QStringLiteral("</body></html>");
}

// The address is marked visited first, so a redirect or frame that leads back to it is not fetched
// again. A redirect, a content frame or a rule-made text source is followed through a nested call,
// one followDepth deeper, and its result stands in place of this page's.
void ExtractOnePage(ChapterMode mode, const QString& address, QString& title, const QString& html,
                    ChapterOutput& out, ExtractionContext& ctx) {
  ctx.visited.insert(NormalizeUrl(address));
  if (mode != ChapterMode::Epub) {
    const QString target = FindRedirect(address, html);
    if (!target.isEmpty()) {
      if (auto page = ctx.Fetch(target, address)) {
        ++ctx.followDepth;
        ExtractOnePage(mode, page->address, title, page->text, out, ctx);
        --ctx.followDepth;
        return;
      }
    }
    const QString frame = ctx.Rules().First(u"content_frame", address);
    const qsizetype at = frame.isEmpty() ? -1 : html.indexOf(frame);
    if (at >= 0) {
      // The frame's address runs from after the marker, past quotes and spaces, to the next quote,
      // space or '>'.
      qsizetype i = at + frame.size();
      while (i < html.size() && (html[i] == QLatin1Char('"') || html[i] == QLatin1Char('\'') || html[i].isSpace())) ++i;
      qsizetype j = i;
      while (j < html.size() && html[j] != QLatin1Char('"') && html[j] != QLatin1Char('\'') && !html[j].isSpace() &&
             html[j] != QLatin1Char('>'))
        ++j;
      const QString target2 = ResolveLink(address, html.mid(i, j - i));
      if (auto page = ctx.Fetch(target2, address)) {
        ++ctx.followDepth;
        ExtractOnePage(mode, page->address, title, page->text, out, ctx);
        --ctx.followDepth;
        return;
      }
    }
    if (auto page = TextFromRules(address, html, title, ctx)) {
      ++ctx.followDepth;
      ExtractOnePage(mode, address, title, *page, out, ctx);
      --ctx.followDepth;
      return;
    }
  }
  // A separate output, so that a first walk that never started is dropped before the second walk.
  ChapterOutput attempt;
  // Read before the walk, which removes the suffix from title.
  const bool indexOnly = title.endsWith(QLatin1String("<addindex>"));
  const bool collectLinks = title.endsWith(QLatin1String("<addlink>"));
  ChapterWalker walker(mode, address, title, attempt, ctx);
  walker.Run(html);
  // A second walk with no title (keeping "<addlink>" for link collection) starts the content at
  // the body.
  if (!walker.Started() && mode == ChapterMode::Chapter && !title.isEmpty() && !indexOnly) {
    // The title only stood where it may not start the content (a breadcrumb):
    // read the page from its body instead.
    QString none = collectLinks ? QStringLiteral("<addlink>") : QString();
    attempt = {};
    ChapterWalker again(mode, address, none, attempt, ctx);
    again.Run(html);
  }
  // The pages' outputs are appended, so a forum's pages add up in one output.
  out.text += attempt.text;
  out.pictures += attempt.pictures;
  out.lines += attempt.lines;
}

}  // namespace

// In Page mode on a forum address, the thread's following pages are read into the same output;
// DropRepeatedPictures then runs over all of them.
void ExtractChapterText(ChapterMode mode, const QString& pageAddress, QString& chapterTitle, const QString& html,
                        ChapterOutput& out, ExtractionContext& context) {
  ExtractOnePage(mode, pageAddress, chapterTitle, html, out, context);
  if (mode != ChapterMode::Page || !IsForumAddress(pageAddress, context.Rules())) return;
  // A forum thread goes on page after page, within caps.
  context.forumPagesRead = std::max(context.forumPagesRead, 1);
  // The first next-page link comes from the page the caller passed, and each later one from the
  // page just fetched.
  QString next = NextPageLink(pageAddress, html);
  while (!next.isEmpty()) {
    // Past maxForumLines lines or maxForumPages pages the thread is cut, and a notice with the
    // page count and the next page's address follows two empty lines.
    if (out.lines.size() > context.maxForumLines || context.forumPagesRead >= context.maxForumPages) {
      const QString notice = context.translate
                                 ? context.translate(QStringLiteral("本帖子太长，先行截断，请分卷下载。本卷共%d页，下卷网址：%s"))
                                 : QStringLiteral("本帖子太长，先行截断，请分卷下载。本卷共%d页，下卷网址：%s");
      out.lines.append({QString(), kLineText});
      out.lines.append({QString(), kLineText});
      out.lines.append({QString(notice).replace(QLatin1String("%d"), QString::number(context.forumPagesRead))
                            .replace(QLatin1String("%s"), next),
                        kLineText});
      break;
    }
    const QString key = NormalizeUrl(next);
    // A next page that was already read ends the loop.
    if (context.visited.contains(key)) break;
    std::optional<FetchedPage> page;
    // Up to three attempts. Fetch marks the address visited before it tries, so the key is removed
    // after each failure.
    for (int attempt = 0; attempt < 3 && !page; ++attempt) {
      page = context.Fetch(next, pageAddress);
      if (!page) context.visited.remove(key);  // a failed attempt may be retried
    }
    if (!page) break;
    ++context.forumPagesRead;
    QString title;
    // Each forum page is walked with an empty title, so it starts at its markers or its body.
    ExtractOnePage(mode, page->address, title, page->text, out, context);
    const QString following = NextPageLink(page->address, page->text);
    next = following;  // a "next page" that leads back ends at the visited check
  }
  DropRepeatedPictures(out.lines);
}

namespace {

// The returned reader walks one book document per call with a fresh context in Epub mode. It gives
// the document's lines and whether the budget ran out. All its calls share one cache of parsed
// linked sheets.
EpubDocumentReader ReadEpubChapters(const std::function<QString(const QString& path)>& bookFile) {
  // The sheets a book links are parsed once and shared by its documents.
  auto sheets = std::make_shared<QHash<QString, std::shared_ptr<const CssTable>>>();
  // The cache is held by a shared pointer captured by value, so it lives as long as any copy of
  // the reader.
  auto styleSheet = [bookFile, sheets](const QString& path) {
    auto it = sheets->find(path);
    if (it == sheets->end()) {
      auto table = std::make_shared<CssTable>();
      ParseCss(bookFile(path), *table);
      it = sheets->insert(path, std::move(table));
    }
    return it.value();
  };
  return [bookFile, styleSheet](const QString& documentPath, const QString& html, qint64 outputBudget) {
    ChapterOutput out;
    ExtractionContext ctx;
    ctx.bookFile = bookFile;
    ctx.bookStyleSheet = styleSheet;
    ctx.outputBudget = outputBudget;
    QString title;
    ExtractChapterText(ChapterMode::Epub, documentPath, title, html, out, ctx);
    // The lines are moved out and returned together with the context's overBudget flag.
    return EpubChapter{std::move(out.lines), ctx.overBudget};
  };
}

}  // namespace

}  // namespace pelko

// The EPUB importer sits in a layer below this one and reads its documents
// through this extractor, registered before main runs.  web/CMakeLists.txt
// names this variable as undefined to the linker, so every program that
// links pelko_web keeps this object and its registration.
extern "C" const bool pelko_epub_chapter_reader_registered =
    (pelko::SetEpubChapterReader(&pelko::ReadEpubChapters), true);
