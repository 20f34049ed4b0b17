/*
 * Maps code page numbers and charset labels to Qt string converters and decodes and encodes text
 * through them. CodecNames lists the converter names to try for a code page, after Resolve swaps
 * kCodePageSystem for the process-wide system code page. The public functions each use the first
 * name whose converter is valid. Charsets without a Windows number get numbers from 100000 up,
 * kept in a list guarded by a mutex. For GBK, Big5 and 949, a byte-pair table built once lets
 * DecodeCodePage skip the converter when every byte maps.
 */
#include "base/CodePage.h"

#include <QHash>
#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace pelko {
namespace {

// Zero means unset, and SystemCodePage then falls back to the locale.
std::atomic<int> g_systemCodePage{0};

// Charset names that have no Windows code page, numbered from here on as
// they are met.
constexpr int kFirstNamedCodePage = 100000;
std::mutex g_namedMutex;
// Index i holds the label of code page kFirstNamedCodePage + i; entries are only appended, so
// numbers stay stable within the process.
QList<QByteArray> g_named;

QByteArray NamedCharset(int cp) {
  std::lock_guard<std::mutex> lock(g_namedMutex);
  // Numbers below 100000 or not yet handed out give an empty name.
  const int i = cp - kFirstNamedCodePage;
  return i >= 0 && i < g_named.size() ? g_named[i] : QByteArray();
}

// ICU names for the Windows code pages; the first valid name wins.
QList<QByteArray> CodecNames(int cp) {
  switch (cp) {
    // GB18030 is the superset of 936: the euro sign and every character
    // beyond GBK (Tibetan, Mongolian, the CJK extensions) survive both ways.
    case kCodePageGbk: return {"GB18030", "GBK"};
    case kCodePageBig5: return {"windows-950", "Big5"};
    case kCodePageShiftJis: return {"windows-31j", "Shift_JIS"};
    case kCodePageUtf8: return {"UTF-8"};
    case kCodePageUtf16Le: return {"UTF-16LE"};
    case kCodePageUtf16Be: return {"UTF-16BE"};
    case 54936: return {"GB18030"};
    case 52936: return {"HZ-GB-2312"};
    case 949: return {"windows-949", "EUC-KR"};
    case 51949: return {"EUC-KR"};
    case 20932:
    case 51932: return {"EUC-JP"};
    case 50220:
    case 50221:
    case 50222: return {"ISO-2022-JP"};
    case 50225: return {"ISO-2022-KR"};
    case 20866: return {"KOI8-R"};
    case 21866: return {"KOI8-U"};
    case 866: return {"IBM866", "cp866"};
    case 10000: return {"macintosh"};
    case 10007: return {"x-mac-cyrillic"};
    case 12000: return {"UTF-32LE"};
    case 12001: return {"UTF-32BE"};
    case 65000: return {"UTF-7"};
    case 20127: return {"US-ASCII"};
    case 28591: return {"ISO-8859-1"};
    default:
      // 28592..28606 map to ISO-8859-2..16; for example, 28595 - 28590 gives "ISO-8859-5".
      if (cp >= 28592 && cp <= 28606) return {"ISO-8859-" + QByteArray::number(cp - 28590)};
      if (cp >= kFirstNamedCodePage) return {NamedCharset(cp)};
      // Any other number tries "windows-N", then "cpN".
      return {"windows-" + QByteArray::number(cp), "cp" + QByteArray::number(cp)};
  }
}

int Resolve(int cp) { return cp == kCodePageSystem ? SystemCodePage() : cp; }

// Lead bytes 0x81..0xFE, trail bytes 0x40..0xFE; 0 marks a pair the table
// leaves to the converter.
constexpr int kTrails = 0xFF - 0x40;
using PairTable = std::array<char16_t, 126 * kTrails>;

std::unique_ptr<PairTable> BuildPairTable(int cp) {
  // An invalid decoder gives no table, and the code page then always takes the converter path.
  QStringDecoder probe = MakeDecoder(cp);
  if (!probe.isValid()) return nullptr;
  auto table = std::make_unique<PairTable>();
  table->fill(0);
  QChar out[16];
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {char(lead), char(trail)};
      // Stateless: every call flushes, nothing carries over to the next pair.
      const QChar* end = probe.appendToBuffer(out, QByteArrayView(pair, 2));
      // Only pairs that decode to exactly one UTF-16 unit are stored.
      if (end - out != 1) continue;
      const char16_t u = out[0].unicode();
      // Replacement marks and surrogates stay with the converter, so
      // invalid bytes come out exactly as it writes them.
      if (u == 0xFFFD || u == 0 || QChar::isSurrogate(u)) continue;
      (*table)[(lead - 0x81) * kTrails + (trail - 0x40)] = u;
    }
  }
  return table;
}

const PairTable* PairTableFor(int cp) {
  // Each table is built on first use, once per code page, even when several threads ask at the
  // same time.
  static std::once_flag once[3];
  static std::unique_ptr<PairTable> tables[3];
  int slot;
  switch (cp) {
    case kCodePageGbk: slot = 0; break;
    case kCodePageBig5: slot = 1; break;
    case 949: slot = 2; break;
    // Only these three code pages have a table.
    default: return nullptr;
  }
  std::call_once(once[slot], [&] { tables[slot] = BuildPairTable(cp); });
  return tables[slot].get();
}

}  // namespace

int LocaleAnsiCodePage(const QString& localeName) {
  const QLocale loc(localeName);
  switch (loc.language()) {
    case QLocale::Chinese: {
      const auto t = loc.territory();
      const bool traditional = t == QLocale::Taiwan || t == QLocale::HongKong ||
                               t == QLocale::Macao || loc.script() == QLocale::TraditionalChineseScript;
      // Chinese counts as traditional when the territory is Taiwan, Hong Kong or Macao, or when
      // the script is traditional.
      return traditional ? kCodePageBig5 : kCodePageGbk;
    }
    case QLocale::Japanese: return kCodePageShiftJis;
    default: return kCodePageLatin1;
  }
}

int DefaultSystemCodePage(const QString& localeName) {
  const int cp = LocaleAnsiCodePage(localeName);
  // A locale outside Chinese and Japanese defaults to GBK, not Latin-1.
  return cp == kCodePageLatin1 ? kCodePageGbk : cp;
}

int SystemCodePage() {
  const int cp = g_systemCodePage.load(std::memory_order_relaxed);
  // The relaxed load is enough because only the single value is read.
  return cp ? cp : DefaultSystemCodePage(QLocale::system().name());
}

void SetSystemCodePage(int codePage) { g_systemCodePage.store(codePage, std::memory_order_relaxed); }

// Returns 0 for an empty or unknown label. Labels are trimmed and lower-cased first, so " UTF-8"
// finds the same entry as "utf-8".
int CodePageOfCharset(QByteArrayView raw) {
  const QByteArray name = raw.toByteArray().trimmed().toLower();
  if (name.isEmpty()) return 0;
  // The labels pages use most, with the code page Windows gives them.
  static const QHash<QByteArray, int> kLabels = {
      {"utf-8", kCodePageUtf8}, {"utf8", kCodePageUtf8}, {"unicode-1-1-utf-8", kCodePageUtf8},
      {"gbk", kCodePageGbk}, {"gb2312", kCodePageGbk}, {"gb_2312-80", kCodePageGbk}, {"x-gbk", kCodePageGbk},
      {"chinese", kCodePageGbk}, {"csgb2312", kCodePageGbk}, {"iso-ir-58", kCodePageGbk}, {"cp936", kCodePageGbk},
      {"windows-936", kCodePageGbk}, {"gb18030", 54936}, {"hz-gb-2312", 52936},
      {"big5", kCodePageBig5}, {"big5-hkscs", kCodePageBig5}, {"cn-big5", kCodePageBig5}, {"csbig5", kCodePageBig5},
      {"x-x-big5", kCodePageBig5}, {"cp950", kCodePageBig5},
      {"shift_jis", kCodePageShiftJis}, {"shift-jis", kCodePageShiftJis}, {"sjis", kCodePageShiftJis},
      {"ms_kanji", kCodePageShiftJis}, {"x-sjis", kCodePageShiftJis}, {"windows-31j", kCodePageShiftJis},
      {"csshiftjis", kCodePageShiftJis}, {"cp932", kCodePageShiftJis},
      {"euc-jp", 20932}, {"x-euc-jp", 20932}, {"cseucpkdfmtjapanese", 20932}, {"iso-2022-jp", 50220},
      {"euc-kr", 949}, {"ks_c_5601-1987", 949}, {"korean", 949}, {"cseuckr", 949}, {"iso-ir-149", 949},
      {"iso-2022-kr", 50225},
      {"iso-8859-1", kCodePageLatin1}, {"latin1", kCodePageLatin1}, {"l1", kCodePageLatin1},
      {"us-ascii", kCodePageLatin1}, {"ascii", kCodePageLatin1}, {"iso_8859-1", kCodePageLatin1},
      {"koi8-r", 20866}, {"koi8r", 20866}, {"koi8", 20866}, {"koi8-u", 21866}, {"koi8-ru", 21866},
      {"ibm866", 866}, {"cp866", 866}, {"macintosh", 10000}, {"mac", 10000}, {"x-mac-roman", 10000},
      {"x-mac-cyrillic", 10007}, {"tis-620", 874}, {"iso-8859-11", 874}, {"dos-874", 874},
      {"utf-16le", kCodePageUtf16Le}, {"utf-16", kCodePageUtf16Le}, {"utf-16be", kCodePageUtf16Be},
  };
  if (const auto it = kLabels.constFind(name); it != kLabels.constEnd()) return *it;
  // windows-1251, cp1250, x-cp1253, ibm852, iso-8859-5, iso8859-2 ...
  for (const char* prefix : {"windows-", "x-cp", "cp", "ibm-", "ibm", "iso-8859-", "iso8859-", "iso_8859-"}) {
    if (!name.startsWith(prefix)) continue;
    bool ok = false;
    const int n = name.mid(qstrlen(prefix)).toInt(&ok);
    if (!ok || n <= 0) continue;
    // ISO prefixes add 28590, so "iso-8859-5" gives 28595, and "iso8859-1" gives Latin-1. Other
    // prefixes take the number as is, so "x-cp1253" gives 1253, but only when a converter for it
    // exists.
    const int cp = QByteArray(prefix).startsWith("iso") ? (n == 1 ? kCodePageLatin1 : 28590 + n) : n;
    if (IsCodePageSupported(cp)) return cp;
  }
  // Any other name or alias the converters know: a Windows code page with
  // the same converter when there is one, else a number of its own.
  const QStringDecoder probe(name.constData());
  if (!probe.isValid()) return 0;
  const QByteArray canonical = probe.name();
  for (int cp : {1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874, 866, 20866, 21866, 20932, 50220,
                 54936, 52936, 949, 950, 932, 936, 10000, 10007, 28592, 28593, 28594, 28595, 28596, 28597,
                 28598, 28599, 28603, 28605, 28606}) {
    for (const QByteArray& n : CodecNames(cp)) {
      const QStringDecoder other(n.constData());
      if (other.isValid() && canonical == other.name()) return cp;
    }
  }
  std::lock_guard<std::mutex> lock(g_namedMutex);
  const qsizetype known = g_named.indexOf(name);
  // A label met again reuses its earlier number instead of taking a new one.
  if (known >= 0) return kFirstNamedCodePage + int(known);
  g_named.append(name);
  return kFirstNamedCodePage + int(g_named.size() - 1);
}

// True when any of the code page's candidate names has a valid converter.
bool IsCodePageSupported(int codePage) {
  for (const QByteArray& n : CodecNames(Resolve(codePage)))
    if (QStringDecoder(n.constData()).isValid()) return true;
  return false;
}

// Returns an invalid decoder when no name works; callers must check isValid.
QStringDecoder MakeDecoder(int codePage) {
  for (const QByteArray& n : CodecNames(Resolve(codePage))) {
    QStringDecoder dec(n.constData(), QStringConverter::Flag::Stateless);
    if (dec.isValid()) return dec;
  }
  return QStringDecoder();
}

QStringEncoder MakeEncoder(int codePage) {
  for (const QByteArray& n : CodecNames(Resolve(codePage))) {
    QStringEncoder enc(n.constData(), QStringConverter::Flag::Stateless);
    if (enc.isValid()) return enc;
  }
  return QStringEncoder();
}

// With no valid converter, returns a readable placeholder carrying the number.
QString CodePageName(int codePage) {
  for (const QByteArray& n : CodecNames(Resolve(codePage)))
    if (QStringDecoder(n.constData()).isValid()) return QString::fromLatin1(n);
  return QStringLiteral("code page %1").arg(codePage);
}

bool HasDoubleByteTable(int codePage) { return PairTableFor(Resolve(codePage)) != nullptr; }

// out must hold bytes.size() units, since each byte gives at most one unit. Bytes below 0x80 are
// copied. Decoding stops at a lead byte of 0x80 or 0xFF, a lead byte at the end, an out-of-range
// trail or an unmapped pair. Returns true only when all input was used; produced counts the units
// written.
bool DecodeDoubleByteFast(QByteArrayView bytes, int codePage, char16_t* out, qsizetype& produced) {
  produced = 0;
  const PairTable* table = PairTableFor(Resolve(codePage));
  if (!table) return false;
  const char16_t* t = table->data();
  const auto* s = reinterpret_cast<const uchar*>(bytes.data());
  const qsizetype n = bytes.size();
  char16_t* o = out;
  qsizetype i = 0;
  while (i < n) {
    const uchar c = s[i];
    if (c < 0x80) {
      *o++ = c;
      ++i;
      continue;
    }
    if (c == 0x80 || c == 0xFF || i + 1 >= n) break;
    const uchar trail = s[i + 1];
    if (trail < 0x40 || trail == 0xFF) break;
    const char16_t u = t[(c - 0x81) * kTrails + (trail - 0x40)];
    if (!u) break;
    *o++ = u;
    i += 2;
  }
  produced = o - out;
  return i == n;
}

QString DecodeCodePage(QByteArrayView bytes, int codePage) {
  const int cp = Resolve(codePage);
  if (PairTableFor(cp)) {
    QString s(bytes.size(), Qt::Uninitialized);
    qsizetype produced = 0;
    // If the fast path stops early, its output is discarded and the whole input is decoded again
    // by the converter.
    if (DecodeDoubleByteFast(bytes, cp, reinterpret_cast<char16_t*>(s.data()), produced)) {
      s.truncate(produced);
      return s;
    }
  }
  for (const QByteArray& n : CodecNames(Resolve(codePage))) {
    QStringDecoder dec(n.constData());
    if (dec.isValid()) return dec.decode(bytes);
  }
  // With no valid converter, bytes are read as Latin-1, and EncodeCodePage below likewise falls
  // back to Latin-1.
  return QString::fromLatin1(bytes);
}

QByteArray EncodeCodePage(QStringView text, int codePage) {
  for (const QByteArray& n : CodecNames(Resolve(codePage))) {
    QStringEncoder enc(n.constData());
    if (enc.isValid()) return enc.encode(text);
  }
  return text.toLatin1();
}

}  // namespace pelko
