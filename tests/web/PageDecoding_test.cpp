/*
 * Tests how page bytes are matched to a charset. DetectCodePage reads a meta charset, an
 * http-equiv content value or an XML encoding declaration and maps the name to a Windows code page
 * number. DecodeBody decodes raw bytes by the charset they declare. CodePageOfCharset maps charset
 * names, including names with no Windows code page, to numbers that DecodeWithCodePage accepts.
 */
#include <gtest/gtest.h>

#include "base/CodePage.h"
#include "base/PageDecoding.h"

namespace pelko {
namespace {

// Every way a page declares its charset, and every name the converters know.
TEST(PageDecoding, DeclaredCharsets) {
  struct Case {
    const char* page;
    int codePage;
  } cases[] = {
      {"<html><head><meta charset=\"big5\"><title>", 950},
      {"<html><head><meta charset=Shift_JIS>", 932},
      {"<HTML><HEAD><META CHARSET='EUC-KR'>", 949},
      {"<meta charset=\"utf-8\" />", 65001},
      {"<meta charset=\"gb18030\">", 54936},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html;  charset=windows-1251\">", 1251},
      {"<meta http-equiv=Content-Type content=\"text/html; charset=koi8-r\">", 20866},
      {"<meta content=\"text/html; charset=iso-8859-15\">", 28605},
      {"<meta content=\"text/html; charset=ISO-8859-1\">", 1252},
      {"<meta charset=\"euc-jp\">", 20932},
      {"<meta charset=\"windows-1256\">", 1256},
      {"<meta charset=\"x-no-such-charset\">", 936},   // unknown: GBK
      {"<meta charset=\"utf-16\">", 65001},           // readable as ASCII: not UTF-16
      {"<?xml version=\"1.0\" encoding=\"Big5\"?>", 950},
  };
  // Declarations are matched whatever the case or quoting, ISO-8859-1 maps to 1252, an unknown
  // name falls back to 936, and a page declaring utf-16 gets 65001 because its bytes read as plain
  // ASCII.
  for (const Case& c : cases) EXPECT_EQ(DetectCodePage({}, c.page), c.codePage) << c.page;
}

TEST(PageDecoding, PagesDecodeInTheirDeclaredCharset) {
  const QString text = QString::fromUtf8("<meta charset=\"%1\"><p>%2</p>");
  struct Case {
    const char* charset;
    const char* words;  // UTF-8
    int codePage;
  } cases[] = {
      {"big5", "繁體中文網頁", kCodePageBig5},
      {"shift_jis", "日本語のページ", kCodePageShiftJis},
      {"euc-kr", "한국어 페이지", 949},
      {"windows-1251", "Русская страница", 1251},
      {"gbk", "价格€五元，藏文ཀུན", kCodePageGbk},
  };
  for (const Case& c : cases) {
    const QString page = text.arg(QString::fromLatin1(c.charset), QString::fromUtf8(c.words));
    // Each page is encoded in its own charset, meta tag included, so DecodeBody must find the
    // declaration in the raw bytes and return the original text, including mixed scripts in the
    // gbk case.
    const QByteArray bytes = EncodeCodePage(page, c.codePage);
    EXPECT_EQ(DecodeBody(bytes), page) << c.charset;
  }
}

TEST(PageDecoding, CharsetNamesWithoutAWindowsCodePageStillDecode) {
  // The lookup ignores case, gives 0 for an unknown name and accepts the csShiftJIS alias.
  const int cp = CodePageOfCharset("ISO-8859-8-I");
  ASSERT_GT(cp, 0);
  EXPECT_EQ(CodePageOfCharset("iso-8859-8-i"), cp);
  EXPECT_EQ(DecodeWithCodePage("\xF9\xEC\xE5\xED", cp), QString::fromUtf8("שלום"));
  EXPECT_EQ(CodePageOfCharset("no-such-charset"), 0);
  EXPECT_EQ(CodePageOfCharset("csShiftJIS"), kCodePageShiftJis);
}

}  // namespace
}  // namespace pelko
