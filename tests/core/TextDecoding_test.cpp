#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "base/CodePage.h"
#include "base/TextDecoding.h"
#include "core/LineStream.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

QString ReadUtf8(const QString& relative) {
  QFile f(test::TestData(relative));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << relative.toStdString();
  return QString::fromUtf8(f.readAll());
}

QByteArray Utf16(const QString& s, bool bigEndian, bool mark) {
  QByteArray out;
  if (mark) out += bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
  for (QChar c : s) {
    const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
    out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
  }
  return out;
}

QStringList ReadAll(const QString& path, int* encoding = nullptr) {
  TLineStream s(path, true);
  if (encoding) *encoding = s.Encoding();
  QStringList lines;
  QString line;
  while (s.ReadLine(line)) lines << line;
  return lines;
}

class TextDecodingTest : public ::testing::Test {
 protected:
  void SetUp() override { SetSystemCodePage(kCodePageGbk); }
  void TearDown() override { SetSystemCodePage(0); }
  QTemporaryDir dir;
};

// Real Chinese text in every encoding a book may come in is detected and
// decoded back to the same lines.
TEST_F(TextDecodingTest, DetectsRealChineseTextInEveryEncoding) {
  const QString simplified = ReadUtf8("core/data/hongloumeng.txt");
  const QString traditional = ReadUtf8("core/data/hongloumeng-trad.txt");
  const QString crlf = QString(simplified).replace("\n", "\r\n");
  struct Case {
    const char* name;
    QByteArray bytes;
    const char* encoding;
    QString text;
  } cases[] = {
      {"gbk", EncodeCodePage(crlf, kCodePageGbk), "gbk", simplified},
      {"big5", EncodeCodePage(traditional, kCodePageBig5), "big5", traditional},
      {"utf8", simplified.toUtf8(), "utf-8", simplified},
      {"utf8-bom", "\xEF\xBB\xBF" + crlf.toUtf8(), "utf-8", simplified},
      {"utf16le-bom", Utf16(crlf, false, true), "utf-16le", simplified},
      {"utf16be-bom", Utf16(simplified, true, true), "utf-16be", simplified},
      {"utf16le", Utf16(crlf, false, false), "utf-16le", simplified},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int encoding = -1;
    const QStringList lines = ReadAll(test::WriteFile(dir, c.name, c.bytes), &encoding);
    EXPECT_STREQ(EncodingName(encoding), c.encoding);
    QStringList expected = c.text.split('\n');
    if (expected.last().isEmpty()) expected.removeLast();
    EXPECT_EQ(lines, expected);
  }
}

// A Big5 novel on a GBK system (and the reverse) is told apart by statistics.
TEST_F(TextDecodingTest, StatisticsTellGbkFromBig5OnEitherSystem) {
  const QByteArray gbk = EncodeCodePage(ReadUtf8("core/data/hongloumeng.txt"), kCodePageGbk);
  const QByteArray big5 = EncodeCodePage(ReadUtf8("core/data/hongloumeng-trad.txt"), kCodePageBig5);
  for (int system : {kCodePageGbk, kCodePageBig5}) {
    SetSystemCodePage(system);
    EXPECT_EQ(DetectGbBig5(gbk), kEncodingGbk);
    EXPECT_EQ(DetectGbBig5(big5), kEncodingBig5);
    EXPECT_EQ(DecodeBytes(big5), ReadUtf8("core/data/hongloumeng-trad.txt"));
  }
  // Mostly Latin text is left undecided, unless it holds enough Chinese to
  // judge by: a manual page's requests around a few Chinese sentences.
  EXPECT_EQ(DetectGbBig5("Hello, world. This is plain: text; with - marks."), kEncodingAnsi);
  EXPECT_EQ(DetectGbBig5(""), kEncodingAnsi);
  const QString few = QStringLiteral("甄士隱夢幻識通靈");
  QString markup, traditional = ReadUtf8("core/data/hongloumeng-trad.txt").left(60);
  for (int i = 0; i < 40; ++i) markup += QStringLiteral(".TP\n.B \\-\\-option-%1 value\n.BR see also (1), more.\n").arg(i);
  EXPECT_EQ(DetectGbBig5(EncodeCodePage(markup + few, kCodePageBig5)), kEncodingAnsi);
  EXPECT_EQ(DetectGbBig5(EncodeCodePage(markup + traditional + markup, kCodePageBig5)), kEncodingBig5);
  EXPECT_EQ(DetectGbBig5(EncodeCodePage(markup + ReadUtf8("core/data/hongloumeng.txt").left(60) + markup,
                                        kCodePageGbk)),
            kEncodingGbk);
}

TEST_F(TextDecodingTest, Utf8Validation) {
  struct Case {
    QByteArray bytes;
    bool valid;
  } cases[] = {
      {"plain ascii", true},
      {"\xEF\xBB\xBF\xFF", true},               // a signature decides at once
      {"\xE4\xB8\xAD\xE6\x96\x87", true},       // 中文
      {"\xF0\x9F\x98\x80", true},               // four bytes
      {"\xC0\xAF", false},                      // overlong
      {"\xED\xA0\x80", false},                  // surrogate
      {"\xE4\xB8", false},                      // cut
      {"\xD6\xD0\xCE\xC4", false},              // GBK 中文
      {QByteArray("a\0b\0c\0", 6), false},      // UTF-16LE Latin: a zero byte is not text
      {"\xF4\x90\x80\x80", false},              // beyond U+10FFFF
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes.toHex().constData();
}

TEST_F(TextDecodingTest, Utf16HeuristicAcceptsUtf16AndRejects8BitText) {
  const QString zh = ReadUtf8("core/data/hongloumeng.txt");
  EXPECT_TRUE(LooksLikeUtf16Le(Utf16(zh, false, false)));
  EXPECT_TRUE(LooksLikeUtf16Le(Utf16("Plain English text.\r\nSecond line.", false, false)));
  EXPECT_FALSE(LooksLikeUtf16Le(EncodeCodePage(zh, kCodePageGbk)));
  EXPECT_FALSE(LooksLikeUtf16Le(EncodeCodePage(ReadUtf8("core/data/hongloumeng-trad.txt"), kCodePageBig5)));
  EXPECT_FALSE(LooksLikeUtf16Le(QString("Caf\u00e9 cr\u00e8me, d\u00e9j\u00e0 vu and more words here").toLatin1()));
  // Latin UTF-16 text without a mark comes out as text, not NULs.
  const QString path = test::WriteFile(dir, "latin16", Utf16("hello\r\nworld\r\n", false, false));
  int encoding = -1;
  EXPECT_EQ(ReadAll(path, &encoding), QStringList({"hello", "world"}));
  EXPECT_EQ(encoding, kEncodingUtf16Le);
}

TEST_F(TextDecodingTest, DecodeBytesOrder) {
  EXPECT_EQ(DecodeBytes("Only ASCII, letters; and: marks."), "Only ASCII, letters; and: marks.");
  EXPECT_EQ(DecodeBytes("\xEF\xBB\xBF\xE4\xB8\xAD"), QString::fromUtf8("中"));
  EXPECT_EQ(DecodeBytes(QByteArray("\xFF\xFE\x2D\x4E", 4)), QString::fromUtf8("中"));
  EXPECT_EQ(DecodeBytes("A"), "A");
  EXPECT_EQ(DecodeBytes(EncodeCodePage(ReadUtf8("core/data/hongloumeng.txt"), kCodePageGbk)),
            ReadUtf8("core/data/hongloumeng.txt"));
}

TEST_F(TextDecodingTest, LineEndsAndShortFiles) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QStringList lines;
  } cases[] = {
      {"crlf-bom", "\xEF\xBB\xBF" "a\r\nb\r\n", {"a", "b"}},
      {"crcrlf", "a\r\r\nb", {"a", "b"}},
      {"blank-lines", "a\n\n\nb\n", {"a", "", "", "b"}},
      {"one-byte", "x", {"x"}},
      {"empty", "", {}},
      {"no-final-lf", "first\nlast", {"first", "last"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(test::WriteFile(dir, c.name, c.bytes)), c.lines);
  }
  int encoding = -1;
  ReadAll(test::WriteFile(dir, "one", "\xB0"), &encoding);
  EXPECT_EQ(encoding, kEncodingAnsi);
}

// What the reader learns of how a file is written, known once it was read
// to its end: its mark, its line end, its final line end, GB18030 beyond
// GBK, and anything that would not come back as it was read.
TEST_F(TextDecodingTest, FormOfTheFileIsLearntWhileReading) {
  const QString zh = ReadUtf8("core/data/hongloumeng.txt").remove(QLatin1Char('\n'));
  struct Case {
    const char* name;
    QByteArray bytes;
    int codePage;
    bool signature, crLf, finalLineEnd, beyondGbk, reshaped;
  } cases[] = {
      {"utf8-bom-crlf", "\xEF\xBB\xBF" "a\r\nb\r\n", kCodePageUtf8, true, true, true, false, false},
      {"utf8-lf-no-final", "a\nb", kCodePageUtf8, false, false, false, false, false},
      {"utf16le-bom-crlf", Utf16("甲\r\n乙", false, true), kCodePageUtf16Le, true, true, false, false, false},
      {"utf16be-bom-lf", Utf16("甲\n乙\n", true, true), kCodePageUtf16Be, true, false, true, false, false},
      {"gbk-crlf", EncodeCodePage(zh + "\r\n" + zh + "\r\n", kCodePageGbk), kCodePageGbk, false, true, true, false, false},
      {"gb18030", EncodeCodePage(zh + "\n藏文ཀུན\n", kCodePageGbk), kCodePageGbk, false, false, true, true, false},
      {"lone-cr", "a\rb\n", kCodePageUtf8, false, false, true, false, true},
      {"cr-cr-lf", "a\r\r\nb\r\n", kCodePageUtf8, false, true, true, false, true},
      {"cr-at-the-end", "a\nb\r", kCodePageUtf8, false, false, false, false, true},
      {"utf16-odd-length", Utf16("甲\n乙", false, true) + "x", kCodePageUtf16Le, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLineStream s(test::WriteFile(dir, c.name, c.bytes), true);
    QString line;
    ASSERT_TRUE(s.ReadLine(line));
    EXPECT_FALSE(s.Form().known);
    while (s.ReadLine(line)) {
    }
    const TextSourceForm f = s.Form();
    EXPECT_TRUE(f.known);
    EXPECT_EQ(f.codePage, c.codePage);
    EXPECT_EQ(f.signature, c.signature);
    EXPECT_EQ(f.crLf, c.crLf);
    EXPECT_EQ(f.finalLineEnd, c.finalLineEnd);
    EXPECT_EQ(f.beyondGbk, c.beyondGbk);
    EXPECT_EQ(f.reshaped, c.reshaped);
  }
  // A line cut at the length limit would come back as two.
  TLineStream cut(test::WriteFile(dir, "long", QByteArray(TLineStream::kByteLineLimit + 10, 'a') + "\n"), true);
  QString line;
  while (cut.ReadLine(line)) {
  }
  EXPECT_TRUE(cut.Form().reshaped);
}

// The 8,192-byte sample may end inside a character: still UTF-8.
TEST_F(TextDecodingTest, SampleCutInsideACharacterIsStillUtf8) {
  QByteArray bytes(8191, 'a');
  bytes += QString::fromUtf8("中文").toUtf8();  // the sample ends after 中's first byte
  int encoding = -1;
  ReadAll(test::WriteFile(dir, "cut", bytes), &encoding);
  EXPECT_EQ(encoding, kEncodingUtf8);
}

// A line over the limit comes back in pieces that never split a character.
TEST_F(TextDecodingTest, OverlongLinesSplitOnCharacterBoundaries) {
  const QString unit = QString::fromUtf8("中a");
  QString longLine;
  while (longLine.size() < 1100000) longLine += unit;
  const QString emoji = QString::fromUtf8("😀");
  QString surrogates = QString(1048575, 'x') + emoji + "tail";
  struct Case {
    const char* name;
    QByteArray bytes;
    QString text;
  } cases[] = {
      {"utf8", "\xEF\xBB\xBF" + (longLine + "\nnext").toUtf8(), longLine},
      {"gbk", EncodeCodePage(longLine + "\r\nnext", kCodePageGbk), longLine},
      {"utf16", Utf16(surrogates + "\nnext", false, true), surrogates},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList lines = ReadAll(test::WriteFile(dir, c.name, c.bytes));
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines.last(), "next");
    EXPECT_EQ(lines.mid(0, lines.size() - 1).join(QString()), c.text);
    for (const QString& l : lines) EXPECT_FALSE(l.contains(QChar::ReplacementCharacter));
  }
}

// Books of every shape in every legacy encoding: a first paragraph longer
// than the 8 KB sample with no ASCII byte in it, a tiny file, no final line
// end.  Not one of them may be taken for UTF-8.
TEST_F(TextDecodingTest, LegacyBooksWithoutAsciiInTheSampleAreNotUtf8) {
  QString zh = ReadUtf8("core/data/hongloumeng.txt");
  QString tw = ReadUtf8("core/data/hongloumeng-trad.txt");
  auto wide = [](QString s) {  // full-width text only: no ASCII byte at all
    s.remove(QRegularExpression(QStringLiteral("[\\x00-\\x7F]")));
    return s;
  };
  const QString longZh = wide(zh).repeated(40), longTw = wide(tw).repeated(40);
  ASSERT_GT(EncodeCodePage(longZh, kCodePageGbk).size(), 8192);
  const QString shortZh = longZh.left(12), shortTw = longTw.left(24);
  struct Case {
    const char* name;
    QString text;
    int codePage;
    const char* encoding;
  } cases[] = {
      {"gbk-long-first-paragraph", longZh, kCodePageGbk, "gbk"},
      {"gbk-long-first-paragraph-lf", longZh + "\n" + zh.trimmed(), kCodePageGbk, "gbk"},
      {"gbk-tiny", shortZh, kCodePageGbk, "gbk"},
      {"gbk-two-chars", QStringLiteral("你好"), kCodePageGbk, "gbk"},
      {"big5-long-first-paragraph", longTw, kCodePageBig5, "big5"},
      {"big5-short", shortTw, kCodePageBig5, "big5"},
      {"utf8-long-first-paragraph", longZh, kCodePageUtf8, "utf-8"},
      {"utf8-tiny", shortZh, kCodePageUtf8, "utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int encoding = -1;
    const QStringList lines = ReadAll(test::WriteFile(dir, c.name, EncodeCodePage(c.text, c.codePage)), &encoding);
    EXPECT_STREQ(EncodingName(encoding), c.encoding);
    EXPECT_EQ(lines.join("\n"), c.text);
  }
}

// Code page 936 is GB18030: characters beyond GBK survive both ways, and
// a GB18030 book with four-byte sequences reads back whole.
TEST_F(TextDecodingTest, CodePage936IsGb18030) {
  const QString text = QString::fromUtf8("价格€5，藏文ཀུན་ལ་，蒙古文ᠮᠣᠩᠭᠣᠯ，扩展𠀀𪚥，中文。");
  const QByteArray bytes = EncodeCodePage(text, kCodePageGbk);
  EXPECT_FALSE(bytes.contains('?'));
  EXPECT_EQ(DecodeCodePage(bytes, kCodePageGbk), text);
  QByteArray book;
  for (int i = 0; i < 2000; ++i) book += EncodeCodePage(text + "\r\n", kCodePageGbk);
  int encoding = -1;
  const QStringList lines = ReadAll(test::WriteFile(dir, "gb18030", book), &encoding);
  EXPECT_EQ(encoding, kEncodingGbk);
  ASSERT_EQ(lines.size(), 2000);
  EXPECT_EQ(lines.first(), text);
  EXPECT_EQ(lines.last(), text);
}

// The pair tables that make decoding fast give exactly what the converter
// gives, valid bytes or not, whole buffers or line by line.
TEST_F(TextDecodingTest, FastDecodingMatchesTheConverter) {
  QRandomGenerator rng(7);
  for (int cp : {kCodePageGbk, kCodePageBig5, 949}) {
    SCOPED_TRACE(cp);
    ASSERT_TRUE(HasDoubleByteTable(cp));
    QByteArray all;
    for (int round = 0; round < 300; ++round) {
      QByteArray b;
      const int n = int(rng.bounded(0, 40));
      for (int i = 0; i < n; ++i) {
        const quint32 r = rng.bounded(10);
        b += char(r < 2 ? rng.bounded(0x20, 0x7F) : r < 3 ? rng.bounded(0x30, 0x3A) : rng.bounded(0x80, 0x100));
      }
      QStringDecoder icu = MakeDecoder(cp);
      EXPECT_EQ(DecodeCodePage(b, cp), icu.decode(b)) << b.toHex().constData();
      all += b.replace('\n', ' ') + '\n';
    }
    SetSystemCodePage(cp);
    const QString path = test::WriteFile(dir, QStringLiteral("random-%1").arg(cp), "\xB0" + all);
    TLineStream s(path, false);
    ASSERT_EQ(s.Encoding(), kEncodingAnsi);
    QStringList lines;
    QString line;
    while (s.ReadLine(line)) lines << line;
    QStringList expected;
    for (const QByteArray& l : ("\xB0" + all).split('\n')) expected << MakeDecoder(cp).decode(l);
    expected.removeLast();  // after the final line end
    EXPECT_EQ(lines, expected);
  }
}

TEST_F(TextDecodingTest, UnreadableFile) {
  TLineStream s(dir.filePath("missing.txt"), true);
  EXPECT_FALSE(s.IsOpen());
  QString line;
  EXPECT_FALSE(s.ReadLine(line));
}

}  // namespace
}  // namespace pelko
