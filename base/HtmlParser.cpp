/*
 * Splits HTML text into a stream of text runs and tags, with helpers for attributes, character
 * references and plain-text conversion. THtmlParser keeps its own copy of the text cut at the
 * first NUL, a position pos_ and the element being built, cur_; NextToken hands each token to
 * ReadTag or ReadText, and every reader leaves pos_ on the token's last character so NextToken's
 * final step moves past it. Tag names map to identifiers by binary search over a name table sorted
 * by code unit, and entity names through a table loaded once from the "htmlentity" resource.
 * FindNext caches searches for closing sequences so repeated scans reuse an earlier answer.
 */
#include "base/HtmlParser.h"

#include <QHash>

#include <algorithm>
#include <cstring>

#include "resources/Resources.h"

namespace pelko {
namespace {

// Sorted by code unit so that a binary search finds the identifier.
constexpr const char* kTagNames[kHtmlTagCount] = {
    "",               "?",          "a",          "address",   "applet",     "area",         "article",
    "audio",          "b",          "base",       "basefont",  "bgsound",    "big",          "blockquote",
    "body",           "br",         "button",     "caption",   "center",     "city",         "code",
    "comment",        "dc:contributor", "dc:creator", "dc:date", "dc:description", "dc:language", "dc:publisher",
    "dc:subject",     "dc:title",   "dcns:contributor", "dcns:creator", "dcns:date", "dcns:description",
    "dcns:language",  "dcns:publisher", "dcns:subject", "dcns:title", "dd", "description", "dfn",
    "dir",            "div",        "dl",         "dt",        "em",         "embed",        "figcaption",
    "figure",         "font",       "form",       "frame",     "h1",         "h2",           "h3",
    "h4",             "h5",         "h6",         "head",      "header",     "hr",           "html",
    "i",              "iframe",     "img",        "input",     "isindex",    "kbd",          "li",
    "link",           "listing",    "map",        "marquee",   "menu",       "meta",         "metadata",
    "nobr",           "noscript",   "object",     "ol",        "option",     "p",            "param",
    "plaintext",      "pre",        "s",          "samp",      "script",     "section",      "select",
    "small",          "source",     "span",       "strike",    "strong",     "style",        "sup",
    "table",          "td",         "textarea",   "th",        "time",       "title",        "tr",
    "u",              "ul",         "unknown",    "var",       "video",      "wbr",          "xmp",
};

// Tab, line feed, vertical tab, form feed, carriage return and space.
bool IsBlank(char16_t c) { return (c >= 9 && c <= 13) || c == 32; }
bool IsAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char16_t AsciiLower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }
// After "<", these start a tag; anything else makes the "<" plain text.
bool IsTagStart(char16_t c) { return c == '!' || c == '-' || c == '/' || c == '?' || IsAsciiLetter(c); }
// Ends a tag or attribute name.
bool IsNameEnd(char16_t c) { return c == 0 || IsBlank(c) || c == '=' || c == '>'; }

// Only ASCII letters are folded; every other character must match exactly.
bool EqualsAsciiCi(QStringView a, QLatin1StringView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i].unicode()) != AsciiLower(char16_t(uchar(b.data()[i])))) return false;
  return true;
}

bool EqualsAsciiCi(QStringView a, QStringView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i].unicode()) != AsciiLower(b[i].unicode())) return false;
  return true;
}

// Ordinal comparison of UTF-16 units against bytes, with a prefix sorting first ("h" before "h1"),
// the same order as kTagNames.
int CompareOrdinal(QStringView a, const char* b) {
  const qsizetype n = qsizetype(std::strlen(b));
  const qsizetype m = std::min(a.size(), n);
  for (qsizetype i = 0; i < m; ++i) {
    const char16_t x = a[i].unicode(), y = char16_t(uchar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < n ? -1 : (a.size() > n ? 1 : 0);
}

void AppendCodePoint(QString& out, qint64 code) {
  // NUL would end the text for every later walk; surrogates and values past
  // Unicode are not characters.
  if (code <= 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  // fromUcs4 writes a surrogate pair above U+FFFF, so 0x1F600 adds two UTF-16 units.
  const char32_t c = char32_t(code);
  out.append(QString::fromUcs4(&c, 1));
}

// Each resource line is "name code"; lines without a space, starting with one, or with a
// non-numeric code are skipped. Names are kept case-sensitive.
const QHash<QString, int>& EntityTable() {
  // Built once; a function-local static is initialised thread-safely.
  static const QHash<QString, int> table = [] {
    QHash<QString, int> t;
    t.reserve(256);
    const QByteArray data = ReadResource(QStringLiteral("htmlentity"));
    for (const QByteArray& line : data.split('\n')) {
      const QByteArray l = line.trimmed();
      const qsizetype sp = l.indexOf(' ');
      if (sp <= 0) continue;
      bool ok = false;
      const int code = l.mid(sp + 1).trimmed().toInt(&ok);
      if (ok) t.insert(QString::fromLatin1(l.left(sp)), code);
    }
    // nbsp is mapped to a plain space (32) rather than U+00A0, and only when the resource yielded
    // entries, so a missing resource leaves the table empty.
    if (!t.isEmpty()) t.insert(QStringLiteral("nbsp"), 32);
    return t;
  }();
  return table;
}

}  // namespace

// Out-of-range identifiers give the empty name.
const char* HtmlTagName(int tagId) { return tagId >= 0 && tagId < kHtmlTagCount ? kTagNames[tagId] : ""; }

// The name must already be lower-case. Index 0 holds "", so an empty name finds it and is reported
// as unknown like any name not in the table.
int HtmlTagIdOf(QStringView lowerName) {
  int lo = 0, hi = kHtmlTagCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareOrdinal(lowerName, kTagNames[mid]);
    if (c == 0) return mid > 0 ? mid : kTagUnknown;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return kTagUnknown;
}

// Names must match case exactly; -1 means unknown.
int HtmlEntityCode(QStringView name) {
  const auto& t = EntityTable();
  const auto it = t.constFind(name.toString());
  return it == t.constEnd() ? -1 : it.value();
}

// ---- THtmlParser ----

void THtmlParser::SetText(const QString& text) {
  // The text is copied so data_ points into a buffer this parser owns. len_ stops at the first
  // NUL, so text after it is never tokenised.
  text_ = text;
  data_ = reinterpret_cast<const char16_t*>(text_.constData());
  len_ = text_.size();
  const qsizetype nul = text_.indexOf(QChar(0));
  if (nul >= 0) len_ = nul;
  pos_ = 0;
  // Cached search results belong to the previous text.
  memo_ = {};
}

bool THtmlParser::StartsWithCi(qsizetype i, QLatin1StringView s) const {
  if (i < 0 || i + s.size() > len_) return false;
  return EqualsAsciiCi(QStringView(data_ + i, s.size()), s);
}

// A start outside the text answers -1 without searching.
qsizetype THtmlParser::Find(QLatin1StringView s, qsizetype from) const {
  if (from < 0 || from >= len_) return -1;
  return QStringView(data_, len_).indexOf(s, from, Qt::CaseSensitive);
}

// A cached answer stays valid for any later start up to the found position, or for any later start
// when nothing was found. Example: a search from 10 that found "-->" at 50 answers a search from
// 30 without scanning; a search from 60 rescans.
qsizetype THtmlParser::FindNext(Needle n, qsizetype from) {
  static constexpr QLatin1StringView kNeedles[kNeedleCount] = {
      QLatin1StringView("-->"), QLatin1StringView("]]>"), QLatin1StringView("</script>"), QLatin1StringView("\""),
      QLatin1StringView("'")};
  Memo& m = memo_[n];
  if (m.from >= 0 && from >= m.from && (m.at < 0 || from <= m.at)) return m.at;
  m.from = from;
  m.at = Find(kNeedles[n], from);
  return m.at;
}

void THtmlParser::SkipBlanks() {
  while (IsBlank(At(pos_))) ++pos_;
}

// Both bounds are clamped, so out-of-range or reversed bounds give a shortened or empty slice
// instead of reading outside the text.
QString THtmlParser::Slice(qsizetype from, qsizetype to) const {
  from = std::clamp<qsizetype>(from, 0, len_);
  to = std::clamp<qsizetype>(to, from, len_);
  return QString(reinterpret_cast<const QChar*>(data_ + from), to - from);
}

// Name is deliberately not reset, since ReadText leaves the previous tag's name in place. The
// output receives a copy of cur_.
bool THtmlParser::NextToken(HtmlElement& out) {
  if (At(pos_) == 0) return false;
  cur_.Text.clear();
  cur_.Closing = false;
  cur_.AttrCount = 0;
  if (At(pos_) == '<' && IsTagStart(At(pos_ + 1)))
    ReadTag();
  else
    ReadText();
  out = cur_;
  if (At(pos_) != 0) ++pos_;
  return true;
}

// Text runs to the end or to a "<" that starts a tag.  Name is left alone:
// callers look at the last tag's name while handling the text after it.
void THtmlParser::ReadText() {
  const qsizetype start = pos_;
  while (At(pos_) != 0 && !(At(pos_) == '<' && IsTagStart(At(pos_ + 1)))) ++pos_;
  cur_.Text = Slice(start, pos_);
  cur_.TagId = kTagText;
  // Steps back onto the run's last character so NextToken's increment lands on the "<" or the end.
  --pos_;
}

// The name runs to a blank, "=", ">" or the end. For an opening script or style tag the raw
// content is read into Text of this same token, so no separate text token follows.
void THtmlParser::ReadTag() {
  ++pos_;  // the "<"
  if (At(pos_) == '!') {
    ++pos_;
    cur_.Name = QStringLiteral("!");
    ReadDeclaration();
    return;
  }
  const qsizetype nameStart = pos_;
  while (!IsNameEnd(At(pos_))) ++pos_;
  const QString name = Slice(nameStart, pos_);
  cur_.Name = name;
  if (EqualsAsciiCi(name, QLatin1StringView("COMMENT")) || EqualsAsciiCi(name, QLatin1StringView("PLAINTEXT"))) {
    ReadRawElement(name, pos_);
    return;
  }
  ReadAttributes();
  Classify();
  if (!cur_.Closing && (cur_.TagId == kTagScript || cur_.TagId == kTagStyle)) {
    if (At(pos_) == '>') ++pos_;
    ReadRawScript(cur_.TagId == kTagScript ? QLatin1StringView("</script>") : QLatin1StringView("</style>"));
  }
}

// After "<!": CDATA, a comment, or any other declaration up to ">".
void THtmlParser::ReadDeclaration() {
  // CDATA content becomes a text token and pos_ stops on the ">" of "]]>". A comment's Name is "!"
  // plus everything from its first dash through the closing dashes, without the ">". Unterminated
  // forms fall through to the scan for ">".
  cur_.TagId = kTagComment;
  if (StartsWithCi(pos_, QLatin1StringView("[CDATA["))) {
    pos_ += 7;
    const qsizetype end = FindNext(kCdataEnd, pos_);
    if (end >= 0) {
      cur_.TagId = kTagText;
      cur_.Text = Slice(pos_, end);
      pos_ = end + 2;
      return;
    }
  } else if (At(pos_) == '-' && At(pos_ + 1) == '-') {
    const qsizetype end = FindNext(kCommentEnd, pos_);
    if (end >= 0) {
      cur_.Name = QLatin1Char('!') + Slice(pos_, end + 2);
      pos_ = end + 2;
      return;
    }
  }
  const qsizetype start = pos_;
  while (At(pos_) != 0 && At(pos_) != '>') ++pos_;
  cur_.Name = QLatin1Char('!') + Slice(start, pos_);
}

// COMMENT and PLAINTEXT swallow everything up to their own closing tag.
void THtmlParser::ReadRawElement(const QString& name, qsizetype nameEnd) {
  // A "</name" followed by anything other than blanks and ">" is not a close; the scan resumes
  // after those blanks. Without a close, the element runs to the end of the text.
  qsizetype stop = len_;
  qsizetype closeStart = len_;
  qsizetype i = nameEnd;
  while (i < len_) {
    if (At(i) == '<' && At(i + 1) == '/' && i + 2 + name.size() <= len_ &&
        EqualsAsciiCi(QStringView(data_ + i + 2, name.size()), QStringView(name))) {
      qsizetype j = i + 2 + name.size();
      while (IsBlank(At(j))) ++j;
      if (At(j) == '>') {
        stop = j;
        closeStart = i;
        break;
      }
      i = j;
      continue;
    }
    ++i;
  }
  // Only COMMENT and PLAINTEXT reach here, so the first letter tells them apart. A COMMENT's Name
  // holds everything after the tag name up to the closing tag's ">", closing tag text included.
  if (AsciiLower(name[0].unicode()) == 'c') {
    cur_.TagId = kTagComment;
    cur_.Name = name + QLatin1Char(' ') + Slice(nameEnd, stop);
  } else {
    cur_.TagId = kTagPlaintext;
    cur_.Name = name;
    qsizetype gt = nameEnd;
    while (gt < closeStart && At(gt) != '>') ++gt;
    // The content rides in the first slot while AttrCount stays 0.
    cur_.Attrs[0].Name.clear();
    cur_.Attrs[0].Value = gt < closeStart ? Slice(gt + 1, closeStart) : QString();
  }
  // pos_ rests on the closing ">" (or the end), matching what NextToken expects.
  pos_ = stop;
}

void THtmlParser::ReadAttributes() {
  while (At(pos_) != 0 && At(pos_) != '>') {
    // The slot is claimed before reading, so a stray "/" or blank run before ">" still takes a
    // slot, possibly with an empty name.
    TagAttr& a = cur_.Attrs[cur_.AttrCount++];
    SkipBlanks();
    const qsizetype nameStart = pos_;
    while (!IsNameEnd(At(pos_))) ++pos_;
    a.Name = Slice(nameStart, pos_);
    SkipBlanks();
    a.Value = At(pos_) == '=' ? ReadAttrValue() : QString();
    // On the last slot the name becomes "name=value rest", where rest is the raw text up to ">".
    if (cur_.AttrCount == kMaxTagAttrs) {
      // No more slots: the rest of the tag rides in the last one.
      const qsizetype restStart = pos_;
      while (At(pos_) != 0 && At(pos_) != '>') ++pos_;
      a.Name = a.Name + QLatin1Char('=') + a.Value + QLatin1Char(' ') + Slice(restStart, pos_);
      a.Value.clear();
      return;
    }
  }
}

// A quoted value keeps its quotes (AttrValue strips them later). Unterminated, it restarts two
// characters past the quote and stops at the next quote or ">", so href="abc> gives abc.
QString THtmlParser::ReadAttrValue() {
  ++pos_;  // the "="
  SkipBlanks();
  qsizetype start = pos_;
  const char16_t quote = At(pos_);
  const bool quoted = quote == '"' || quote == '\'';
  // Characters above U+00FF never end an unquoted value.
  auto ends = [](char16_t c) { return c == 0 || (c < 0x100 && (IsBlank(c) || c == '>')); };
  if (quoted) {
    ++pos_;
    const qsizetype close = FindNext(quote == '"' ? kDoubleQuote : kSingleQuote, pos_);
    pos_ = close >= 0 ? close : len_;
  } else {
    while (!ends(At(pos_))) ++pos_;
  }
  if (quoted && At(pos_) == 0) {
    // Unterminated: the value ends at the next ">" and drops its quote.
    pos_ = std::min(start + 2, len_);
    while (At(pos_) != 0 && At(pos_) != quote && At(pos_) != '>') ++pos_;
    start = start + 1;
  } else if (quoted && At(pos_) == quote) {
    ++pos_;
  }
  const QString value = Slice(start, pos_);
  SkipBlanks();
  return value;
}

// A trailing slash marks the tag as Closing just like a leading one, so "br/" and "/br" both
// classify as closing br. Only ASCII letters are lowered before the lookup.
void THtmlParser::Classify() {
  cur_.TagId = kTagUnknown;
  QStringView bare(cur_.Name);
  if (bare.startsWith(QLatin1Char('/'))) {
    bare = bare.mid(1);
    cur_.Closing = true;
  } else if (bare.endsWith(QLatin1Char('/'))) {
    bare.chop(1);
    cur_.Closing = true;
  }
  QString lower(bare.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bare.size(); ++i) lower[i] = QChar(AsciiLower(bare[i].unicode()));
  cur_.TagId = std::uint8_t(HtmlTagIdOf(lower));
}

// Script and style content, skipping strings, CDATA and "//" comment lines so
// that a closing tag written inside them does not end the element.
void THtmlParser::ReadRawScript(QLatin1StringView closing) {
  // The fast path matches lower-case "</script>" exactly, and its Text includes the closing tag;
  // the scan below, used for style or when that match fails, leaves the closing tag out of Text.
  if (closing == QLatin1StringView("</script>")) {
    const qsizetype end = FindNext(kScriptEnd, pos_);
    if (end >= 0) {
      cur_.Text = Slice(pos_, end + closing.size());
      pos_ = end + closing.size() - 1;
      return;
    }
  }
  const qsizetype start = pos_;
  qsizetype i = pos_;
  while (i < len_) {
    const char16_t c = At(i);
    if (c == '"' || c == '\'') {
      qsizetype j = i + 1;
      while (j < len_ && At(j) != c) j += At(j) == '\\' ? 2 : 1;
      i = std::min(j + 1, len_);
    } else if (c == '<') {
      if (StartsWithCi(i + 1, QLatin1StringView("![CDATA["))) {
        const qsizetype end = FindNext(kCdataEnd, i);
        i = end >= 0 ? end : i + 1;
      } else if (StartsWithCi(i, closing)) {
        cur_.Text = Slice(start, i);
        pos_ = i + closing.size() - 1;
        return;
      } else {
        ++i;
      }
    } else if (c == '\\') {
      i = std::min(i + 2, len_);
    } else if (c == '/' && At(i + 1) == '/' && !StartsWithCi(i + 2, QLatin1StringView("]]>"))) {
      qsizetype b = i - 1;
      while (b >= 0 && (At(b) == ' ' || At(b) == '\t')) --b;
      if (b < 0 || At(b) == '\n' || At(b) == '\r') {
        while (i < len_ && At(i) != '\n' && At(i) != '\r') ++i;
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }
  // No closing tag: the rest of the text is consumed with empty Text, and the next NextToken call
  // returns false.
  cur_.Text.clear();
  pos_ = len_;
}

// ---- attributes and references ----

bool FindAttr(const HtmlElement& e, QStringView name, int* index) {
  // Names match ASCII-case-insensitively; the index written is 1-based.
  const int n = std::clamp(e.AttrCount, 0, kMaxTagAttrs);
  for (int i = 0; i < n; ++i) {
    if (EqualsAsciiCi(QStringView(e.Attrs[i].Name), name)) {
      if (index) *index = i + 1;
      return true;
    }
  }
  return false;
}

QString AttrValue(const HtmlElement& e, QStringView name) {
  int index = 0;
  // A missing attribute gives a null string; a found one is unquoted.
  return FindAttr(e, name, &index) ? Unquote(e.Attrs[index - 1].Value) : QString();
}

// Strips matching straight quotes or a U+201C/U+201D pair; shorter text comes back unchanged.
QString Unquote(const QString& text) {
  if (text.size() < 2) return text;
  const QChar f = text.front(), l = text.back();
  if (((f == QLatin1Char('"') || f == QLatin1Char('\'')) && l == f) || (f == QChar(0x201C) && l == QChar(0x201D)))
    return text.mid(1, text.size() - 2);
  return text;
}

namespace {

// Whether text[i] == '&' starts "&name;", "&#123;" or "&#x1F;".
bool StartsReference(QStringView t, qsizetype i) {
  // Only lower-case "x" marks hex; "&#x;" and "&;" have no digits or letters and are rejected.
  qsizetype j = i + 1;
  if (j < t.size() && t[j] == QLatin1Char('#')) {
    ++j;
    const bool hex = j < t.size() && t[j] == QLatin1Char('x');
    if (hex) ++j;
    const qsizetype digits = j;
    while (j < t.size() && (hex ? IsHexDigit(t[j].unicode()) : IsDigit(t[j].unicode()))) ++j;
    return j > digits && j < t.size() && t[j] == QLatin1Char(';');
  }
  const qsizetype letters = j;
  while (j < t.size() && IsAsciiLetter(t[j].unicode())) ++j;
  return j > letters && j < t.size() && t[j] == QLatin1Char(';');
}

// The numeric reference "#123" or "#x7b", or -1.
qint64 NumericReference(QStringView name) {
  // An upper-case "X" is not accepted, so "#X41" gives -1.
  if (name.size() < 2 || name[0] != QLatin1Char('#')) return -1;
  const bool hex = name[1] == QLatin1Char('x');
  const QStringView digits = name.mid(hex ? 2 : 1);
  if (digits.isEmpty()) return -1;
  qint64 v = 0;
  for (QChar c : digits) {
    const char16_t u = c.unicode();
    if (hex) {
      if (!IsHexDigit(u)) return -1;
      v = v * 16 + (IsDigit(u) ? u - '0' : AsciiLower(u) - 'a' + 10);
    } else {
      if (!IsDigit(u)) return -1;
      v = v * 10 + (u - '0');
    }
  }
  return v;  // at most 8 digits fit in the window, so no overflow
}

}  // namespace

// An "&" that already starts a well-formed reference is kept, so "&lt;" stays and "a & b" becomes
// "a &amp; b". Single quotes are not escaped.
QString EscapeHtml(QStringView text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    switch (c.unicode()) {
      case '&':
        out += StartsReference(text, i) ? QStringLiteral("&") : QStringLiteral("&amp;");
        break;
      case '<': out += QStringLiteral("&lt;"); break;
      case '>': out += QStringLiteral("&gt;"); break;
      case '"': out += QStringLiteral("&quot;"); break;
      default: out += c;
    }
  }
  return out;
}

// An unmatched "&" is kept and the following characters are handled normally. "&#65;" finds its
// ";" at i+4, giving "A"; a one-letter name like "&a;" is never tried. Characters produced by
// references are appended without the space collapsing.
QString DecodeEntities(QStringView text, bool keepBreaks) {
  const auto& table = EntityTable();
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (c == '&' && i + 1 < n) {
      // Names of 2 to 9 characters: the ";" (or a full-width one) sits 3 to
      // 10 characters after the "&".
      qsizetype semi = -1;
      // The upper bound keeps k inside the text when the "&" is near the end.
      for (qsizetype k = i + 3; k <= std::min(i + 10, n - 1); ++k) {
        if (text[k] == QLatin1Char(';') || text[k] == QChar(0xFF1B)) {
          semi = k;
          break;
        }
      }
      if (semi > 0) {
        const QStringView name = text.mid(i + 1, semi - i - 1);
        if (IsAsciiLetter(name[0].unicode())) {
          const auto it = table.constFind(name.toString());
          if (it != table.constEnd()) {
            AppendCodePoint(out, it.value());
            i = semi;
            continue;
          }
        } else if (text[semi] == QLatin1Char(';')) {
          const qint64 code = NumericReference(name);
          if (code >= 0) {
            AppendCodePoint(out, code);
            i = semi;
            continue;
          }
        }
      }
      out += QLatin1Char('&');
      continue;
    }
    // U+00A0 becomes a plain space. Without keepBreaks, CR and LF also become spaces and a run of
    // spaces collapses to one.
    char16_t o = c == 0xA0 ? u' ' : c;
    if (!keepBreaks) {
      if (o == '\r' || o == '\n') o = ' ';
      if (o == ' ' && !out.isEmpty() && out.back() == QLatin1Char(' ')) continue;
    }
    out += QChar(o);
  }
  return out;
}

// Each run of blanks or U+00A0 becomes one space; leading and trailing spaces are kept.
QString NormalizeWhitespace(QStringView text) {
  QString out;
  out.reserve(text.size());
  for (QChar ch : text) {
    const char16_t c = ch.unicode();
    const bool blank = IsBlank(c) || c == 0xA0;
    if (blank) {
      if (!out.isEmpty() && out.back() == QLatin1Char(' ')) continue;
      out += QLatin1Char(' ');
    } else {
      out += ch;
    }
  }
  return out;
}

QString DecodeHtmlText(QStringView text, bool keepBreaks) {
  QString s = keepBreaks ? DecodeEntities(text, true) : DecodeEntities(NormalizeWhitespace(text), false);
  // A second pass decodes references the first one produced, so "&amp;lt;" ends as "<"; a third
  // level is left encoded.
  if (s.contains(QLatin1Char('&'))) s = DecodeEntities(s, keepBreaks);
  return s;
}

// Text tokens are decoded with line breaks collapsed. CRLF is added for br, a closing table, and
// opening div, li, ol, p, tr or ul. All other tokens are dropped, including script and style
// content carried in their tags' Text.
QString HtmlToPlainText(const QString& html) {
  THtmlParser p(html);
  HtmlElement e;
  QString out;
  while (p.NextToken(e)) {
    if (e.TagId == kTagText) {
      out += DecodeEntities(e.Text, false);
      continue;
    }
    if (e.TagId == kTagBr || (e.TagId == kTagTable && e.Closing) ||
        (!e.Closing && (e.TagId == kTagDiv || e.TagId == kTagLi || e.TagId == kTagOl || e.TagId == kTagP ||
                        e.TagId == kTagTr || e.TagId == kTagUl)))
      out += QStringLiteral("\r\n");
  }
  return out;
}

}  // namespace pelko
