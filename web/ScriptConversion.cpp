/*
 * Converts Chinese text between simplified and traditional script. Per-character tables indexed
 * from U+4E00 do the basic mapping, and phrase tables take precedence over them. The constructor
 * builds the traditional direction's sorted phrase vectors with their per-character index, and the
 * simplified direction's hash table, from the Data buffers. A direction whose buffers are empty
 * stays off and returns its input unchanged. ToSimplified first maps compatibility ideographs to
 * unified forms through UnifyCompatibility. ScriptConverter builds one converter lazily, and the
 * free functions forward to it.
 */
#include "web/ScriptConversion.h"

#include <algorithm>

#include "resources/Resources.h"

namespace pelko {

namespace {

// The traditional table reads only this many units; slots beyond them up to U+9FD5 stay 0, which
// means no change.
constexpr int kTraditionalUnits = 20902;  // U+4E00..U+9FA5

// Reads up to `slots` UTF-16LE code units; a short resource leaves the rest
// of the table empty, a long one is cut.
void ReadCharTable(const QByteArray& bytes, std::vector<char16_t>& table) {
  const qsizetype units = std::min<qsizetype>(bytes.size() / 2, qsizetype(table.size()));
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
  // Each unit is stored low byte first.
  for (qsizetype i = 0; i < units; ++i) table[size_t(i)] = char16_t(b[2 * i] | (b[2 * i + 1] << 8));
}

QStringList Lines(const QByteArray& utf8) {
  QString text = QString::fromUtf8(utf8);
  // A leading byte order mark is dropped so it cannot become part of the first key.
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

  // Both simplified buffers are needed; with either empty, the direction stays off.
  if (!data.f2j.isEmpty() && !data.ff2j.isEmpty()) {
    ReadCharTable(data.f2j, toSimplified_);
    for (const QString& line : Lines(data.ff2j)) {
      const qsizetype colon = line.indexOf(u':');
      // A line with no colon or an empty key is skipped; the text after the first colon is the
      // value.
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

  std::vector<std::pair<QString, QString>> phrases;
  for (const QString& line : Lines(jj2f)) {
    // Replacement is in place, so both sides must have the same length.
    const qsizetype n = line.size();
    // For example, "AB:CD" has n = 5 with its colon at index 2, giving key "AB" and value "CD";
    // even lengths, or a colon elsewhere, are skipped.
    if (n < 3 || n % 2 == 0 || line.at(n / 2) != u':') continue;
    phrases.emplace_back(line.left(n / 2), line.mid(n / 2 + 1));
  }
  // The stable sort keeps file order among equal keys, so unique keeps the first line given for
  // each key.
  std::stable_sort(phrases.begin(), phrases.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  phrases.erase(std::unique(phrases.begin(), phrases.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                phrases.end());
  for (auto& [k, v] : phrases) {
    const char16_t first = k.at(0).unicode();
    if (InCharTable(first)) {
      uint8_t& slot = longestPhrase_[first - kBase];
      // The longest key for each first character, capped to fit uint8_t, bounds how far
      // ToTraditional looks ahead.
      slot = uint8_t(std::max<qsizetype>(slot, std::min<qsizetype>(k.size(), 255)));
    }
    phraseKeys_.push_back(std::move(k));
    phraseValues_.push_back(std::move(v));
  }
  // Keys are sorted by code units, so each first character's keys are
  // contiguous.
  size_t at = 0;
  // phraseStart_[slot] is the index of the first key whose first unit is at least U+4E00 + slot;
  // the extra slot kSlots closes the last range.
  for (int slot = 0; slot <= kSlots; ++slot) {
    while (at < phraseKeys_.size() && phraseKeys_[at].at(0).unicode() < kBase + slot) ++at;
    phraseStart_[size_t(slot)] = uint32_t(at);
  }
  hasTraditional_ = true;
}

const QString* TScriptConverter::FindPhrase(QStringView key) const {
  const char16_t first = key.isEmpty() ? 0 : key.at(0).unicode();
  if (!InCharTable(first)) return nullptr;
  const auto begin = phraseKeys_.begin() + phraseStart_[first - kBase];
  const auto end = phraseKeys_.begin() + phraseStart_[first - kBase + 1];
  auto it = std::lower_bound(begin, end, key, [](const QString& a, QStringView b) {
    return QStringView(a).compare(b) < 0;
  });
  if (it == end || QStringView(*it) != key) return nullptr;
  return &phraseValues_[size_t(it - phraseKeys_.begin())];
}

QString TScriptConverter::ToTraditional(const QString& text) const {
  if (!hasTraditional_ || text.isEmpty()) return text;
  QString out = text;
  QChar* s = out.data();
  const qsizetype n = out.size();
  qsizetype i = 0;
  while (i < n) {
    const char16_t c = s[i].unicode();
    if (!InCharTable(c)) {
      ++i;
      continue;
    }
    // Never look past the end of the text for a phrase.
    const qsizetype m = std::min<qsizetype>(longestPhrase_[c - kBase], n - i);
    qsizetype matched = 0;
    for (qsizetype len = m; len >= 2; --len) {
      // Lookups read the original text rather than out, so characters already replaced cannot form
      // a new phrase; lengths are tried longest first.
      if (const QString* r = FindPhrase(QStringView(text).mid(i, len))) {
        // Phrase values have their key's length, so the copy stays inside out and later indexes
        // stay aligned.
        std::copy(r->constBegin(), r->constEnd(), s + i);
        matched = len;
        break;
      }
    }
    if (matched) {
      i += matched;
      continue;
    }
    // A zero entry means the character has no traditional form and is kept.
    if (const char16_t t = toTraditional_[c - kBase]) s[i] = QChar(t);
    ++i;
  }
  return out;
}

QString TScriptConverter::UnifyCompatibility(const QString& text) const {
  if (!hasCompatibility_) return text;
  // Most texts hold no compatibility ideograph at all: look before copying.
  const bool any = std::any_of(text.cbegin(), text.cend(), [](QChar c) {
    const char16_t u = c.unicode();
    // 0xD87E is the high surrogate of every code point from U+2F800 to U+2FA1D, so this catches
    // both compatibility blocks.
    return (u >= 0xF900 && u <= 0xFAFF) || u == 0xD87E;
  });
  if (!any) return text;
  QString out;
  out.reserve(text.size());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n;) {
    char32_t cp = text.at(i).unicode();
    qsizetype width = 1;
    // A lone surrogate is copied as a single unit.
    if (QChar::isHighSurrogate(cp) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
      cp = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
      width = 2;
    }
    QStringView unit = QStringView(text).mid(i, width);
    if (IsCompatibilityIdeograph(cp)) {
      const THashTable::Entry* e = compatibility_.Find(unit);
      if (e && !e->text.isEmpty()) {
        const QString& v = e->text;
        // Only the first code point of the mapped text is used, whether it is one unit or two.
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
      // The longest traditional phrase starting here wins over the character table.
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
    // Surrogate pairs, Han characters outside the table and non-Han text are copied unchanged.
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
