/*
 * Tests THtmlParser's tokenizer and the entity helpers. Tokens runs NextToken to the end and
 * flattens each token into a string, so a whole token sequence is compared in one expectation. A
 * guard turns a parse that never ends into a LOOP entry. Tables cover text versus tag detection,
 * attribute quoting, comments, CDATA, raw-text elements and unterminated or hostile input. Further
 * tests cover the sorted tag table, the entity resource, DecodeEntities, DecodeHtmlText,
 * NormalizeWhitespace and EscapeHtml.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "base/HtmlParser.h"
#include "resources/Resources.h"

namespace pelko {
namespace {

// One line per token: "T:text" for text, else "id|Name|closing|attr=value,...|Text".
QStringList Tokens(const QString& html) {
  THtmlParser p(html);
  HtmlElement e;
  QStringList out;
  int guard = 0;
  while (p.NextToken(e)) {
    // 10,000 tokens is far above any case in the tables, so reaching it means NextToken kept
    // returning true.
    if (++guard > 10000) {
      out += QStringLiteral("LOOP");
      break;
    }
    // TagId 0 marks a text token.
    if (e.TagId == 0) {
      out += QStringLiteral("T:") + e.Text;
      continue;
    }
    QStringList attrs;
    for (int i = 0; i < e.AttrCount; ++i) attrs += e.Attrs[i].Name + QLatin1Char('=') + e.Attrs[i].Value;
    out += QStringLiteral("%1|%2|%3|%4|%5")
               .arg(e.TagId)
               .arg(e.Name)
               .arg(e.Closing ? 1 : 0)
               .arg(attrs.join(QLatin1Char(',')))
               .arg(e.Text);
  }
  return out;
}

struct TokenCase {
  const char* html;
  std::vector<const char*> tokens;
};

TEST(HtmlParser, TokenTable) {
  // A digit or space after '<' keeps it in the text. '<p >' yields one empty attribute, and an
  // unclosed double quote runs the value up to '>'. Comments and DOCTYPE take id 21 with their
  // inner text as the name. Script and style bodies travel in Text, and an unclosed script gives
  // empty Text.
  const TokenCase cases[] = {
      {"a<1", {"T:a<1"}},
      {"a<b", {"T:a", "8|b|0||"}},
      {"a < b", {"T:a < b"}},
      {"<->", {"106|-|0||"}},
      {"x<br/>y", {"T:x", "15|br/|1||", "T:y"}},
      {"</p>", {"81|/p|1||"}},
      {"<p >", {"81|p|0|=|"}},
      {"<a href='x y'>", {"2|a|0|href='x y'|"}},
      {"<a href=\"x>", {"2|a|0|href=x|"}},
      {"<A HREF=x.html Target=_top>", {"2|A|0|HREF=x.html,Target=_top|"}},
      {"<!-- c -->t", {"21|!-- c --|0||", "T:t"}},
      {"<![CDATA[a<b]]>", {"T:a<b"}},
      {"<!DOCTYPE html>", {"21|!DOCTYPE html|0||"}},
      {"<!-- never closed", {"21|!-- never closed|0||"}},
      {"<![CDATA[open", {"21|!open|0||"}},
      {"<script>var s=\"</div>\";</script>z", {"87|script|0||var s=\"</div>\";</script>", "T:z"}},
      {"<style>a{}</STYLE>z", {"95|style|0||a{}", "T:z"}},
      {"<style>p{content:\"</style>\"}\n// x </style>\n</style>.", {"95|style|0||p{content:\"</style>\"}\n// x </style>\n", "T:."}},
      {"<script>never closed", {"87|script|0||"}},
      {"<comment>hidden <b>x</b></comment>after", {"21|comment >hidden <b>x</b></comment|0||", "T:after"}},
      {"<plaintext>raw <i>", {"83|plaintext|0||"}},
      {"<wbr><xmp><?xml version='1.0'?>", {"109|wbr|0||", "110|xmp|0||", "106|?xml|0|version='1.0',?=|"}},
      {"<dc:title>T</dc:title>", {"29|dc:title|0||", "T:T", "29|/dc:title|1||"}},
      {"<", {"T:<"}},
      {"<a", {"2|a|0||"}},
      {"<a b='", {"2|a|0|b=|"}},
      {"< / >", {"T:< / >"}},
      {"</>", {"106|/|1||"}},
  };
  for (const TokenCase& c : cases) {
    QStringList expected;
    for (const char* t : c.tokens) expected += QString::fromUtf8(t);
    EXPECT_EQ(Tokens(QString::fromUtf8(c.html)), expected) << c.html;
  }
}

TEST(HtmlParser, TextTokenKeepsPreviousNameAndPlaintextContent) {
  // After a tag, a text token keeps that tag's Name; plaintext puts the rest of the input in
  // Attrs[0].Value with AttrCount 0, and tokenizing ends there.
  THtmlParser p(QStringLiteral("<td class=x>cell<plaintext>raw <b>"));
  HtmlElement e;
  ASSERT_TRUE(p.NextToken(e));
  ASSERT_TRUE(p.NextToken(e));
  EXPECT_EQ(e.TagId, 0);
  EXPECT_EQ(e.Name, QStringLiteral("td"));
  EXPECT_EQ(e.Text, QStringLiteral("cell"));
  ASSERT_TRUE(p.NextToken(e));
  EXPECT_EQ(e.TagId, kTagPlaintext);
  EXPECT_EQ(e.AttrCount, 0);
  EXPECT_EQ(e.Attrs[0].Value, QStringLiteral("raw <b>"));
  EXPECT_FALSE(p.NextToken(e));
}

TEST(HtmlParser, TwentyOneAttributesFoldIntoTheLastSlot) {
  QString html = QStringLiteral("<div");
  // 21 attributes exceed the limit, so the last slot, index 19, takes the raw remainder as its
  // name and its value stays empty.
  for (int i = 1; i <= 21; ++i) html += QStringLiteral(" a%1=%1").arg(i);
  html += QStringLiteral(">");
  THtmlParser p(html);
  HtmlElement e;
  ASSERT_TRUE(p.NextToken(e));
  EXPECT_EQ(e.AttrCount, kMaxTagAttrs);
  EXPECT_EQ(e.Attrs[19].Name, QStringLiteral("a20=20 a21=21"));
  EXPECT_TRUE(e.Attrs[19].Value.isEmpty());
  EXPECT_FALSE(p.NextToken(e));
}

TEST(HtmlParser, AttributesLookupIgnoresCaseAndUnquotes) {
  THtmlParser p;
  p.SetText(QString::fromUtf8("<img SRC='a b.png' alt=\xe2\x80\x9cq\xe2\x80\x9d>"));
  HtmlElement e;
  ASSERT_TRUE(p.NextToken(e));
  int index = 0;
  // The lookup ignores case: SRC is found for "src", and the reported index is 1.
  EXPECT_TRUE(FindAttr(e, u"src", &index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(AttrValue(e, u"Src"), QStringLiteral("a b.png"));
  // Curly quotes around a value are removed just as straight ones are.
  EXPECT_EQ(AttrValue(e, u"alt"), QStringLiteral("q"));
  EXPECT_TRUE(AttrValue(e, u"href").isEmpty());
}

// Inputs that used to trip tokenizers: each must end, and nothing may read
// past the text (the sanitizer build checks the latter).
TEST(HtmlParser, HostileInputsTerminate) {
  // Each input stops in the middle of a construct; the guard in Tokens reports LOOP if any of them
  // fails to end.
  const char* inputs[] = {
      "<", "<!", "<!-", "<!--", "<!---", "<![CDATA[", "<a b", "<a b=", "<a b=\"", "<a b='x", "<script>",
      "<script>'", "<script>\"\\", "<script>\\", "<script>//", "<style>/*", "<style><![CDATA[", "<comment>",
      "<plaintext>", "<COMMENT></comment", "<a =>", "<a ==>", "<<<<", "</", "<?", "<-", "&", "&#", "&#x;",
      "<script><![CDATA[ x ]]></script>", "<style>//]]></style>", "<a\x01b>",
  };
  for (const char* in : inputs) {
    const QStringList t = Tokens(QString::fromLatin1(in));
    EXPECT_FALSE(t.contains(QStringLiteral("LOOP"))) << in;
  }
  // A NUL inside the text ends it.
  EXPECT_EQ(Tokens(QString::fromUtf16(u"a\0<b>", 5)), QStringList{QStringLiteral("T:a")});
}

// Pages made of many unterminated constructs: each closing-text search must
// not rescan the rest of the page, or 100,000 of them would not finish within
// the test's time-out.  The tokens themselves stay as before.
TEST(HtmlParser, ManyUnterminatedConstructsStayLinear) {
  const char* units[] = {"<!--x>", "<![CDATA[x>", "<SCRIPT>a</SCRIPT>", "<a b='x>", "<a b=\"x>",
                         "<style><![CDATA[x</style>"};
  for (const char* unit : units) {
    QString page;
    const QString u = QString::fromLatin1(unit);
    page.reserve(u.size() * 100000);
    // Each unit is repeated 100,000 times, so a closing-text search that rescanned the rest of the
    // page for every open construct would be quadratic.
    for (int i = 0; i < 100000; ++i) page += u;
    THtmlParser p(page);
    HtmlElement e;
    qint64 tokens = 0;
    while (p.NextToken(e)) ++tokens;
    EXPECT_GT(tokens, 0) << unit;
  }
  // The answers are those of a fresh search: a script runs to the first
  // lower-case closing tag when there is one, else to its own.
  EXPECT_EQ(Tokens(QStringLiteral("<SCRIPT>a</SCRIPT>b<script>c</script>")),
            (QStringList{QStringLiteral("87|SCRIPT|0||a</SCRIPT>b<script>c</script>")}));
  EXPECT_EQ(Tokens(QStringLiteral("<SCRIPT>a</SCRIPT>b<SCRIPT>c</SCRIPT>")),
            (QStringList{QStringLiteral("87|SCRIPT|0||a"), QStringLiteral("T:b"), QStringLiteral("87|SCRIPT|0||c")}));
  EXPECT_EQ(Tokens(QStringLiteral("<!--a<!--b-->c")),
            (QStringList{QStringLiteral("21|!--a<!--b--|0||"), QStringLiteral("T:c")}));
  // The unclosed quote in b's attribute does not reach back into a's closed one.
  EXPECT_EQ(Tokens(QStringLiteral("<a x='1'><b y='2>")),
            (QStringList{QStringLiteral("2|a|0|x='1'|"), QStringLiteral("8|b|0|y=2|")}));
}

TEST(HtmlParser, TagTableIsSortedAndComplete) {
  // Names must strictly ascend, and each name must map back to its own index.
  for (int i = 1; i < kHtmlTagCount; ++i) {
    EXPECT_LT(QByteArray(HtmlTagName(i - 1)), QByteArray(HtmlTagName(i))) << i;
    EXPECT_EQ(HtmlTagIdOf(QString::fromLatin1(HtmlTagName(i))), i);
  }
  EXPECT_EQ(HtmlTagIdOf(u"blink"), kTagUnknown);
  EXPECT_EQ(HtmlTagIdOf(u""), kTagUnknown);
  // The literal name "unknown" has id 106, the id that odd names such as "-", "?xml" and "/"
  // receive in the token table.
  EXPECT_EQ(HtmlTagIdOf(u"unknown"), 106);
}

TEST(HtmlEntities, ResourceHoldsEveryName) {
  const QByteArray data = ReadResource(QStringLiteral("htmlentity"));
  // The resource holds 254 newline-terminated lines; nbsp maps to 32, a plain space, and an
  // unknown name gives -1.
  EXPECT_EQ(data.count('\n'), 254);
  EXPECT_EQ(HtmlEntityCode(u"apos"), 39);
  EXPECT_EQ(HtmlEntityCode(u"vellip"), 8942);
  EXPECT_EQ(HtmlEntityCode(u"hellip"), 8230);
  EXPECT_EQ(HtmlEntityCode(u"nbsp"), 32);
  EXPECT_EQ(HtmlEntityCode(u"Nosuch"), -1);
}

TEST(HtmlEntities, DecodeTable) {
  struct Case {
    const char16_t* in;
    bool keep;
    const char16_t* out;
  };
  // Hex references need a lower-case x, and entity names are case sensitive. A name without ';'
  // stays literal. Out-of-range, surrogate and zero code points become U+FFFD, and a full-width
  // semicolon also ends a name. With keep false, CR/LF and spaces fold to one space, and a
  // no-break space becomes a plain space.
  const Case cases[] = {
      {u"&lt;&#60;&#x3c;", true, u"<<<"},
      {u"a&nbsp;b", true, u"a b"},
      {u"&#X3c;", true, u"&#X3c;"},
      {u"&Lt;", true, u"&Lt;"},
      {u"&Eacute;", true, u"\u00C9"},
      {u"&amp", true, u"&amp"},
      {u"&#x110000;&#xD800;&#0;", true, u"\uFFFD\uFFFD\uFFFD"},
      {u"&#128512;", true, u"\U0001F600"},
      {u"&lt\uFF1B", true, u"<"},
      {u"a\r\n  b", false, u"a b"},
      {u"a\r\nb", true, u"a\r\nb"},
      {u"x\u00A0y", true, u"x y"},
      {u"&", true, u"&"},
      {u"&;;;", true, u"&;;;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeEntities(QStringView(c.in), c.keep), QString::fromUtf16(c.out)) << QString::fromUtf16(c.in).toStdString();
}

TEST(HtmlEntities, DoublyEscapedAndWhitespace) {
  // Decoding runs twice, so &amp;lt; ends as <; with false, runs of blanks and newlines collapse
  // to one space.
  EXPECT_EQ(DecodeHtmlText(u"&amp;lt;", true), QStringLiteral("<"));
  EXPECT_EQ(DecodeHtmlText(u" a \t\n b&amp;amp;", false), QStringLiteral(" a b&"));
  EXPECT_EQ(NormalizeWhitespace(u"a\t\t\u00A0b  "), QStringLiteral("a b "));
}

TEST(HtmlEntities, EscapeKeepsWellFormedReferences) {
  // Well-formed references such as &amp;, &#39; and &#x1F; pass through unchanged, while a bare &
  // and &x are escaped; decoding the escaped text restores the input.
  EXPECT_EQ(EscapeHtml(u"a&b <c> \"d\" &amp; &#39; &#x1F; &x"),
            QStringLiteral("a&amp;b &lt;c&gt; &quot;d&quot; &amp; &#39; &#x1F; &amp;x"));
  EXPECT_EQ(DecodeEntities(EscapeHtml(u"1 < 2 & 3 > \"0\""), true), QStringLiteral("1 < 2 & 3 > \"0\""));
}

}  // namespace
}  // namespace pelko
