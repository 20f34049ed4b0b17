// A downloaded page: charset detection and decoding, then the tokenizer with
// entity decoding of every text and attribute.
#include "base/HtmlParser.h"
#include "base/PageDecoding.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QByteArray bytes = pelko::fuzz::Bytes(data, size);
  pelko::DetectCodePage(QStringLiteral("http://example.org/a.html"), bytes);
  const QString text = pelko::DecodeBody(bytes);
  pelko::THtmlParser parser(text);
  pelko::HtmlElement e;
  qsizetype tokens = 0, last = -1;
  while (parser.NextToken(e)) {
    // Every token moves forward: anything else is a hang.
    if (parser.Position() <= last || ++tokens > text.size() + 1) __builtin_trap();
    last = parser.Position();
    if (e.AttrCount < 0 || e.AttrCount > pelko::kMaxTagAttrs) __builtin_trap();
    if (e.TagId == pelko::kTagText) {
      pelko::DecodeHtmlText(e.Text, true);
      pelko::NormalizeWhitespace(e.Text);
    }
    for (int i = 0; i < e.AttrCount; ++i) pelko::DecodeEntities(e.Attrs[size_t(i)].Value, false);
    pelko::AttrValue(e, u"href");
  }
  pelko::DecodeEntities(text, true);
  pelko::EscapeHtml(text);
  pelko::Unquote(text);
  return 0;
}
