/*
 * Guesses and decodes the encoding of raw text bytes. DecodeBytes tries, in order, a byte-order
 * signature, strict UTF-8 validation, a UTF-16LE plausibility test, and then, only when the system
 * code page is GBK or Big5, a statistical choice between those two; everything else goes to the
 * system code page. That choice compares the sample's byte-pair frequencies with two count tables
 * read once from the "gbbig5" resource. EncodingName and EncodingCodePage map the encoding
 * constants to names and code pages, and unknown values fall to "ansi" and the system code page.
 */
#include "base/TextDecoding.h"

#include <QtEndian>

#include <cmath>

#include "base/CodePage.h"
#include "resources/Resources.h"

namespace pelko {

const char* EncodingName(int encoding) {
  switch (encoding) {
    case kEncodingUtf16Le: return "utf-16le";
    case kEncodingUtf16Be: return "utf-16be";
    case kEncodingUtf8: return "utf-8";
    case kEncodingGbk: return "gbk";
    case kEncodingBig5: return "big5";
    default: return "ansi";
  }
}

int EncodingCodePage(int encoding) {
  switch (encoding) {
    case kEncodingUtf16Le: return kCodePageUtf16Le;
    case kEncodingUtf16Be: return kCodePageUtf16Be;
    case kEncodingUtf8: return kCodePageUtf8;
    case kEncodingGbk: return kCodePageGbk;
    case kEncodingBig5: return kCodePageBig5;
    default: return kCodePageSystem;
  }
}

// Steps through the bytes as GBK units: a byte below 0x81 or equal to 0xFF moves one, and any
// other lead byte moves two. The exception is when the next three bytes form the digit, lead,
// digit tail of a four-byte sequence; for example 81 30 81 30 returns true.
bool HoldsFourByteGb18030(QByteArrayView b) {
  const auto* s = reinterpret_cast<const unsigned char*>(b.data());
  const qsizetype n = b.size();
  for (qsizetype i = 0; i < n;) {
    if (s[i] < 0x81 || s[i] == 0xFF) {
      ++i;
    } else if (i + 3 < n && s[i + 1] >= 0x30 && s[i + 1] <= 0x39 && s[i + 2] >= 0x81 && s[i + 2] != 0xFF &&
               s[i + 3] >= 0x30 && s[i + 3] <= 0x39) {
      return true;
    } else {
      i += 2;
    }
  }
  return false;
}

// Empty input is valid. A leading signature is accepted without checking the rest.
bool IsValidUtf8(QByteArrayView b) {
  const auto* s = reinterpret_cast<const unsigned char*>(b.data());
  const qsizetype n = b.size();
  if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) return true;
  // Reads past the end count as a failed continuation, so a sequence cut by the end rejects the
  // whole input.
  auto cont = [&](qsizetype i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < n && s[i] >= lo && s[i] <= hi;
  };
  qsizetype i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    // A NUL byte rejects, which keeps UTF-16 text holding ASCII from passing as UTF-8.
    if (c == 0) return false;
    if (c < 0x80) {
      i += 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(i + 1)) return false;
      i += 2;
    } else if (c == 0xE0) {
      if (!cont(i + 1, 0xA0) || !cont(i + 2)) return false;
      i += 3;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      if (!cont(i + 1) || !cont(i + 2)) return false;
      i += 3;
    } else if (c == 0xED) {
      if (!cont(i + 1, 0x80, 0x9F) || !cont(i + 2)) return false;
      i += 3;
    } else if (c == 0xF0) {
      if (!cont(i + 1, 0x90) || !cont(i + 2) || !cont(i + 3)) return false;
      i += 4;
    } else if (c >= 0xF1 && c <= 0xF3) {
      if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return false;
      i += 4;
    } else if (c == 0xF4) {
      if (!cont(i + 1, 0x80, 0x8F) || !cont(i + 2) || !cont(i + 3)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

namespace {

bool PlausibleUnit(char16_t u) {
  // Control characters other than tab, LF and CR are implausible.
  if (u < 0x20) return u == 0x09 || u == 0x0A || u == 0x0D;
  return u < 0x0500                       // Latin, Greek, Cyrillic
         || (u >= 0x0600 && u <= 0x06FF)  // Arabic
         || (u >= 0x0900 && u <= 0x097F)  // Devanagari
         || (u >= 0x0F00 && u <= 0x0FFF)  // Tibetan
         || (u >= 0x1800 && u <= 0x18AF)  // Mongolian
         || (u >= 0x2000 && u <= 0x27BF)  // punctuation, symbols
         || (u >= 0x3000 && u <= 0x30FF)  // CJK punctuation, kana
         || (u >= 0x3400 && u <= 0x9FFF)  // CJK ideographs
         || (u >= 0xF900 && u <= 0xFAFF)  // compatibility ideographs
         || (u >= 0xFE30 && u <= 0xFE4F)  // vertical forms
         || (u >= 0xFF00 && u <= 0xFFEF);  // full-width forms
}

bool IsAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

}  // namespace

// An odd final byte is ignored. For example, 100 units with 92 plausible and 20 letter pairs
// passes: 920 >= 900 and 80 <= 100.
bool LooksLikeUtf16Le(QByteArrayView b) {
  const qsizetype units = b.size() / 2;
  if (units == 0) return false;
  const auto* s = reinterpret_cast<const unsigned char*>(b.data());
  qsizetype plausible = 0, letterPairs = 0;
  for (qsizetype i = 0; i < units; ++i) {
    const unsigned char lo = s[2 * i], hi = s[2 * i + 1];
    const char16_t u = char16_t(lo | (hi << 8));
    // A NUL unit, a lone low surrogate, or FFFE or FFFF rejects at once, whatever the counts.
    if (u == 0) return false;
    if (QChar::isHighSurrogate(u)) {
      // A surrogate pair is plausible; a pair cut by the end of the sample too.
      if (i + 1 == units) break;
      const char16_t next = char16_t(s[2 * i + 2] | (s[2 * i + 3] << 8));
      if (!QChar::isLowSurrogate(next)) return false;
      plausible += 2;
      ++i;
      continue;
    }
    if (QChar::isLowSurrogate(u) || u == 0xFFFE || u == 0xFFFF) return false;
    if (PlausibleUnit(u)) ++plausible;
    // Latin 8-bit text read as UTF-16 turns letter pairs into ideographs;
    // real Chinese text has few units whose two bytes are both letters.
    if (IsAsciiLetter(lo) && IsAsciiLetter(hi)) ++letterPairs;
  }
  return plausible * 10 >= units * 9 && letterPairs * 4 <= units;
}

// Needs exactly two tables, each a little-endian total followed by 65536 little-endian counts
// indexed by first byte * 256 + second. Input of any other size leaves the model
// default-constructed.
GbBig5Model ParseGbBig5Model(QByteArrayView data) {
  constexpr qsizetype kTable = 4 + 65536 * 4;
  GbBig5Model m;
  if (data.size() != 2 * kTable) return m;
  for (int t = 0; t < 2; ++t) {
    const char* p = data.data() + t * kTable;
    m.total[t] = qFromLittleEndian<qint32>(p);
    m.counts[t].resize(65536);
    for (int k = 0; k < 65536; ++k) m.counts[t][k] = qFromLittleEndian<qint32>(p + 4 + 4 * k);
  }
  return m;
}

const GbBig5Model& BuiltinGbBig5Model() {
  // A function-local static, so the resource is parsed once, on first use.
  static const GbBig5Model model = ParseGbBig5Model(ReadResource(QStringLiteral("gbbig5")));
  return model;
}

int DetectGbBig5(QByteArrayView sample) { return DetectGbBig5(sample, BuiltinGbBig5Model()); }

// About forty double-byte characters.
constexpr qsizetype kEnoughHighBytes = 80;

// A model that is not valid, or an empty sample, gives kEncodingAnsi.
int DetectGbBig5(QByteArrayView sample, const GbBig5Model& model) {
  if (!model.Valid()) return kEncodingAnsi;
  const qsizetype n = sample.size();
  if (n == 0) return kEncodingAnsi;
  const auto* s = reinterpret_cast<const unsigned char*>(sample.data());
  qsizetype latin = 0, high = 0;
  QVector<qint32> pairs(65536, 0);
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned char c = s[i];
    if (IsAsciiLetter(c) || c == ' ' || c == ',' || c == '-' || c == '.' || c == ':' || c == ';') ++latin;
    if (c >= 0x80) ++high;
  }
  // Each byte is paired with its successor, or with 0 at the end, and counting stops at the first
  // NUL.
  for (qsizetype i = 0; i < n && s[i] != 0; ++i) {
    const unsigned char next = i + 1 < n ? s[i + 1] : 0;
    ++pairs[s[i] * 256 + next];
  }
  // Mostly Latin text is left to the system code page, unless it holds
  // enough Chinese to judge by: the comparison below depends only on the
  // pairs with a high byte, not on how much Latin text surrounds them
  // (markup, program listings, man-page requests).
  if (latin * 3 > n * 2 && high < kEnoughHighBytes) return kEncodingAnsi;
  double d[2] = {0, 0};
  for (int t = 0; t < 2; ++t) {
    const double total = double(model.total[t]);
    for (int i = 0; i < 256; ++i) {
      for (int j = 0; j < 256; ++j) {
        // Pairs whose two bytes are both below 122 are skipped, so mostly ASCII pairs do not weigh
        // in.
        if (i < 122 && j < 122) continue;
        const qint32 c = pairs[i * 256 + j];
        if (c <= 0) continue;
        // Each d[t] is the divergence of the sample's pair frequencies from table t. A pair the
        // model never saw gets half a count, so the logarithm stays finite.
        const double p = double(c) / double(n);
        const qint32 cm = model.counts[t][i * 256 + j];
        const double q = cm > 0 ? double(cm) / total : 0.5 / total;
        d[t] += p * std::log(p / q);
      }
    }
  }
  // The smaller divergence wins: table 0 stands for GBK and table 1 for Big5, and a tie gives
  // Big5.
  return d[1] > d[0] ? kEncodingGbk : kEncodingBig5;
}

QString DecodeBytes(QByteArrayView b) {
  const auto* s = reinterpret_cast<const unsigned char*>(b.data());
  const qsizetype n = b.size();
  // An empty or one-byte input goes straight to the system code page.
  if (n <= 1) return DecodeCodePage(b, kCodePageSystem);
  // A FF FE signature counts only when the length is even; with an odd length the bytes go on to
  // the other tests.
  if (s[0] == 0xFF && s[1] == 0xFE && n % 2 == 0) return DecodeCodePage(b.sliced(2), kCodePageUtf16Le);
  if (n >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF) return DecodeCodePage(b.sliced(3), kCodePageUtf8);
  if (IsValidUtf8(b)) return DecodeCodePage(b, kCodePageUtf8);
  if (LooksLikeUtf16Le(b)) return DecodeCodePage(b, kCodePageUtf16Le);
  const int sys = SystemCodePage();
  if (sys == kCodePageGbk || sys == kCodePageBig5) {
    // The statistical sample is capped at 65535 bytes.
    return DecodeCodePage(b, EncodingCodePage(DetectGbBig5(b.first(std::min<qsizetype>(n, 65535)))));
  }
  return DecodeCodePage(b, kCodePageSystem);
}

}  // namespace pelko
