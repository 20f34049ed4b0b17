#pragma once
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace pelko {

// One attribute as written: a quoted value keeps its quotes.
struct TagAttr {
  QString Name;
  QString Value;
};

inline constexpr int kMaxTagAttrs = 20;

// Tag identifiers other code tests for (indices into the tag table).
enum HtmlTagId : std::uint8_t {
  kTagText = 0,
  kTagA = 2,
  kTagBody = 14,
  kTagBr = 15,
  kTagComment = 21,
  kTagDiv = 42,
  kTagFont = 49,
  kTagH1 = 52,
  kTagH6 = 57,
  kTagHr = 60,
  kTagImg = 64,
  kTagInput = 65,
  kTagLi = 68,
  kTagOl = 79,
  kTagP = 81,
  kTagPlaintext = 83,
  kTagScript = 87,
  kTagSpan = 92,
  kTagStyle = 95,
  kTagTable = 97,
  kTagTd = 98,
  kTagTitle = 102,
  kTagTr = 103,
  kTagUl = 105,
  kTagUnknown = 106,
};

// One token: a run of text (TagId 0) or a tag.
struct HtmlElement {
  std::uint8_t TagId = 0;
  // The tag name as written, with a leading or trailing "/"; "!..." for
  // declarations.  A text token leaves the previous tag's name in place.
  QString Name;
  QString Text;  // text of a text token; raw content of script, style, CDATA
  bool Closing = false;
  int AttrCount = 0;
  std::array<TagAttr, kMaxTagAttrs> Attrs;
};

// The lower-case tag names, index = tag identifier (0 is the empty name).
inline constexpr int kHtmlTagCount = 111;
const char* HtmlTagName(int tagId);
// The identifier of a lower-case name, or kTagUnknown.
int HtmlTagIdOf(QStringView lowerName);

// A forgiving pull tokenizer.  It never builds a tree and never fails: every
// input gives a finite run of tokens.  Raw-text elements (script, style,
// comments, CDATA, COMMENT, PLAINTEXT) come back whole so their content never
// reads as page text.  The text is shared, not copied; a NUL code unit ends it.
class THtmlParser {
 public:
  THtmlParser() = default;
  explicit THtmlParser(const QString& text) { SetText(text); }

  void SetText(const QString& text);
  // False at the end of the text; otherwise the next token in out.
  bool NextToken(HtmlElement& out);

  const HtmlElement& Current() const { return cur_; }
  qsizetype Position() const { return pos_; }

 private:
  // Reading states; each leaves pos_ on the last character of its token.
  void ReadText();
  void ReadTag();
  void ReadDeclaration();
  void ReadRawElement(const QString& name, qsizetype nameEnd);
  void ReadAttributes();
  QString ReadAttrValue();
  void Classify();
  void ReadRawScript(QLatin1StringView closing);

  // Bounds-checked look-ahead: 0 past the end.
  char16_t At(qsizetype i) const { return i >= 0 && i < len_ ? data_[i] : char16_t(0); }
  bool StartsWithCi(qsizetype i, QLatin1StringView s) const;
  qsizetype Find(QLatin1StringView s, qsizetype from) const;  // case-sensitive, -1 when absent
  // The closing texts searched again and again ("-->", "]]>", "</script>",
  // the two quotes): each remembers its last answer, so a page of many
  // unterminated constructs is not rescanned to its end for every one.
  enum Needle { kCommentEnd, kCdataEnd, kScriptEnd, kDoubleQuote, kSingleQuote, kNeedleCount };
  qsizetype FindNext(Needle n, qsizetype from);
  void SkipBlanks();
  QString Slice(qsizetype from, qsizetype to) const;

  QString text_;  // keeps the caller's text alive
  const char16_t* data_ = nullptr;
  qsizetype len_ = 0;
  qsizetype pos_ = 0;
  HtmlElement cur_;
  // A search from `from` found the first match at `at` (-1: none): every
  // search starting in [from, at] has the same answer.
  struct Memo {
    qsizetype from = -1;
    qsizetype at = -1;
  };
  std::array<Memo, kNeedleCount> memo_{};
};

// Attribute look-up ignoring ASCII case; index is 1-based.
bool FindAttr(const HtmlElement& e, QStringView name, int* index = nullptr);
// The unquoted value of the first attribute of that name, or empty.
QString AttrValue(const HtmlElement& e, QStringView name);
// Removes enclosing "", '' or curly double quotes.
QString Unquote(const QString& text);

// Escapes &, <, > and the double quote; an & that already starts a
// well-formed reference is kept.
QString EscapeHtml(QStringView text);
// Replaces named and numeric character references.  Without keepBreaks, CR
// and LF become spaces and doubled spaces collapse; U+00A0 always becomes a
// space.  Numeric references outside Unicode or to surrogates give U+FFFD.
QString DecodeEntities(QStringView text, bool keepBreaks);
// Normalised white space, then references decoded (twice for text whose
// ampersands were themselves escaped).
QString DecodeHtmlText(QStringView text, bool keepBreaks);
// Blanks (9..13, 32) and U+00A0 become spaces; runs collapse to one.
QString NormalizeWhitespace(QStringView text);
// The code point of a named reference ("amp" -> 38), or -1.
int HtmlEntityCode(QStringView name);

// Text with line breaks at block elements.
QString HtmlToPlainText(const QString& html);

}  // namespace pelko
