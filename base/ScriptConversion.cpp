#include "base/ScriptConversion.h"

#include <algorithm>

#include "resources/Resources.h"

namespace pelko {

namespace {

constexpr int kTraditionalUnits = 20902;  // U+4E00..U+9FA5

// Reads up to `slots` UTF-16LE code units; a short resource leaves the rest
// of the table empty, a long one is cut.
void ReadCharTable(const QByteArray& bytes, std::vector<char16_t>& table) {
  const qsizetype units = std::min<qsizetype>(bytes.size() / 2, qsizetype(table.size()));
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
  for (qsizetype i = 0; i < units; ++i) table[size_t(i)] = char16_t(b[2 * i] | (b[2 * i + 1] << 8));
}

QStringList Lines(const QByteArray& utf8) {
  QString text = QString::fromUtf8(utf8);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  QStringList lines = text.split(u'\n');
  for (QString& l : lines)
    if (l.endsWith(u'\r')) l.chop(1);
  return lines;
}

inline bool InCharTable(char16_t c) { return c >= 0x4E00 && c <= 0x9FD5; }

}  // namespace

bool IsHanCodePoint(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FD5) || (c >= 0x3400 && c <= 0x4DB5) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x2A6D6) || (c >= 0x2A700 && c <= 0x2B734) || (c >= 0x2B740 && c <= 0x2B81D) ||
         (c >= 0x2B820 && c <= 0x2CEA1);
}

bool IsCompatibilityIdeograph(char32_t c) {
  return (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1D);
}

TScriptConverter::Data TScriptConverter::FromResources() {
  Data d;
  d.j2f = ReadResource(QStringLiteral("j2f"));
  d.jj2f = ReadResource(QStringLiteral("jj2f"));
  d.f2j = ReadResource(QStringLiteral("f2j"));
  d.ff2j = ReadResource(QStringLiteral("ff2j"));
  d.k2u = ReadResource(QStringLiteral("k2u"));
  return d;
}

TScriptConverter::TScriptConverter(const Data& data) {
  LoadTraditional(data.j2f, data.jj2f);

  if (!data.f2j.isEmpty() && !data.ff2j.isEmpty()) {
    ReadCharTable(data.f2j, toSimplified_);
    for (const QString& line : Lines(data.ff2j)) {
      const qsizetype colon = line.indexOf(u':');
      if (colon <= 0) continue;
      THashTable::Entry* e = traditionalPhrases_.Find(QStringView(line).left(colon), true);
      e->text = line.mid(colon + 1);
    }
    traditionalPhrases_.ComputeKeyLengths();
    hasSimplified_ = true;
  }
  hasCompatibility_ = compatibility_.LoadFromResource(data.k2u);
}

void TScriptConverter::LoadTraditional(const QByteArray& j2f, const QByteArray& jj2f) {
  if (j2f.isEmpty() || jj2f.isEmpty()) return;
  std::vector<char16_t> chars(kSlots, 0);
  ReadCharTable(j2f.left(2 * kTraditionalUnits), chars);
  toTraditional_ = std::move(chars);

  // Rows are "key:value", split at the first ":"; the two sides may differ
  // in length (a character outside the Basic Multilingual Plane on one side).
  struct Row {
    Span key, value;
  };
  std::vector<Row> rows;
  QString text = QString::fromUtf8(jj2f);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  pool_.reserve(size_t(text.size()));
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = text.indexOf(u'\n', start);
    if (end < 0) end = text.size();
    QStringView line = QStringView(text).mid(start, end - start);
    start = end + 1;
    if (line.endsWith(u'\r')) line.chop(1);
    const qsizetype colon = line.indexOf(u':');
    if (colon <= 0 || colon == line.size() - 1) continue;
    const uint32_t at = uint32_t(pool_.size());
    for (QChar c : line) pool_.push_back(c.unicode());
    rows.push_back({{at, uint32_t(colon)}, {at + uint32_t(colon) + 1, uint32_t(line.size() - colon - 1)}});
  }
  auto keyOf = [this](const Span& k) { return QStringView(pool_.data() + k.at, k.size); };
  // Code-unit order keeps every first unit's keys together, and for a given
  // prefix its exact key before the longer ones.
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& x, const Row& y) { return keyOf(x.key).compare(keyOf(y.key)) < 0; });
  rows.erase(std::unique(rows.begin(), rows.end(), [&](const Row& x, const Row& y) { return keyOf(x.key) == keyOf(y.key); }),
             rows.end());
  keys_.clear();
  values_.clear();
  for (const Row& r : rows) {
    keys_.push_back(r.key);
    values_.push_back(r.value);
    const char16_t first = pool_[r.key.at];
    if (!InCharTable(first)) otherFirst_[first >> 6] |= uint64_t(1) << (first & 63);
    minFirst_ = std::min(minFirst_, first);
  }
  size_t at = 0;
  for (int slot = 0; slot <= kSlots; ++slot) {
    while (at < keys_.size() && pool_[keys_[at].at] < kBase + slot) ++at;
    phraseStart_[size_t(slot)] = uint32_t(at);
  }
  hasTraditional_ = true;
}

TScriptConverter::Match TScriptConverter::LongestPhrase(const char16_t* s, qsizetype n) const {
  Match best;
  const char16_t first = s[0];
  uint32_t lo, hi;
  if (InCharTable(first)) {
    lo = phraseStart_[first - kBase];
    hi = phraseStart_[first - kBase + 1];
  } else {
    if (!(otherFirst_[first >> 6] & (uint64_t(1) << (first & 63)))) return best;
    lo = 0;
    hi = uint32_t(keys_.size());
  }
  const char16_t* pool = pool_.data();
  // [lo, hi) holds the keys that start with the text's first k units; each
  // step narrows it by the next unit.  The keys are sorted, so a key equal
  // to the prefix comes first and the next unit splits the rest into
  // contiguous runs.
  for (qsizetype k = 0; lo < hi && k < n; ++k) {
    // A key of exactly k units ends here: it has no unit k to compare.
    if (keys_[lo].size == k) ++lo;
    const char16_t c = s[k];
    auto unitAt = [&](uint32_t i) { return pool[keys_[i].at + k]; };
    uint32_t a = lo, b = hi;
    while (a < b) {  // the first key whose unit k is >= c
      const uint32_t mid = a + (b - a) / 2;
      if (unitAt(mid) < c) a = mid + 1; else b = mid;
    }
    lo = a;
    b = hi;
    while (a < b) {  // the first key whose unit k is > c
      const uint32_t mid = a + (b - a) / 2;
      if (unitAt(mid) <= c) a = mid + 1; else b = mid;
    }
    hi = a;
    if (lo < hi && keys_[lo].size == k + 1) best = {lo, uint32_t(k + 1)};
  }
  return best;
}

QString TScriptConverter::ToTraditional(const QString& text) const {
  if (!hasTraditional_ || text.isEmpty()) return text;
  const qsizetype n = text.size();
  const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
  // Longest match first: at each position the longest phrase wins, else the
  // character's own form.  Values are almost always as long as their keys;
  // the buffer grows for the few that are not.
  QString out;
  out.resize(n);
  char16_t* w = reinterpret_cast<char16_t*>(out.data());
  qsizetype o = 0;
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = s[i];
    if (c < minFirst_) {  // no key starts this low: ASCII, punctuation
      w[o++] = c;
      ++i;
      continue;
    }
    const Match m = LongestPhrase(s + i, n - i);
    if (m.length > 0) {
      const QStringView v = Value(m.index);
      const qsizetype need = o + v.size() + (n - i - m.length);
      if (need > out.size()) {
        out.resize(need + n / 16 + 16);
        w = reinterpret_cast<char16_t*>(out.data());
      }
      std::copy(v.utf16(), v.utf16() + v.size(), w + o);
      o += v.size();
      i += m.length;
      continue;
    }
    char16_t t = 0;
    if (InCharTable(c)) t = toTraditional_[c - kBase];
    w[o++] = t ? t : c;
    ++i;
  }
  out.truncate(o);
  return out;
}

QString TScriptConverter::UnifyCompatibility(const QString& text) const {
  if (!hasCompatibility_) return text;
  // Most texts hold no compatibility ideograph at all: look before copying.
  const bool any = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0xF900 && u <= 0xFAFF) || u == 0xD87E;
  });
  if (!any) return text;
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    char32_t cp = text.at(i).unicode();
    qsizetype width = 1;
    if (QChar::isHighSurrogate(cp) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      width = 2;
    }
    QStringView unit = QStringView(text).mid(i, width);
    if (IsCompatibilityIdeograph(cp)) {
      const THashTable::Entry* e = compatibility_.Find(unit);
      if (e && !e->text.isEmpty()) {
        const QString& v = e->text;
        const qsizetype w = (v.at(0).isHighSurrogate() && v.size() > 1 && v.at(1).isLowSurrogate()) ? 2 : 1;
        out += QStringView(v).left(w);
        i += width;
        continue;
      }
    }
    out += unit;
    i += width;
  }
  return out;
}

QString TScriptConverter::ToSimplified(const QString& input) const {
  if (!hasSimplified_ || input.isEmpty()) return input;
  const QString text = UnifyCompatibility(input);
  QString out;
  out.reserve(text.size());
  const QChar* s = text.constData();
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = s[i].unicode();
    char32_t cp = c;
    qsizetype width = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(c, s[i + 1].unicode());
      width = 2;
    }
    if (IsHanCodePoint(cp)) {
      const int len = traditionalPhrases_.LongestMatch(s + i, n - i);
      if (len > 0) {
        out += traditionalPhrases_.Find(s + i, len)->text;
        i += len;
        continue;
      }
      if (InCharTable(c)) {
        const char16_t t = toSimplified_[c - kBase];
        out += QChar(t ? t : c);
        ++i;
        continue;
      }
    }
    out += QStringView(s + i, width);
    i += width;
  }
  return out;
}

const TScriptConverter& ScriptConverter() {
  static const TScriptConverter converter(TScriptConverter::FromResources());
  return converter;
}

QString ToTraditional(const QString& text) { return ScriptConverter().ToTraditional(text); }
QString ToSimplified(const QString& text) { return ScriptConverter().ToSimplified(text); }
QString UnifyCompatibility(const QString& text) { return ScriptConverter().UnifyCompatibility(text); }

QString DisplayText(const QString& text, bool showTraditional) {
  return showTraditional ? ToTraditional(text) : text;
}

}  // namespace pelko
