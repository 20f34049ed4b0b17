/*
 * Supports Mongolian typing. A transliteration table from mcpy.txt gives each Mongolian letter a
 * reading. A word list from mpyprob.dic, scrambled with the dictionary key, maps typed keys to
 * candidate words with probabilities. MongolInput keeps the typed text and its candidates and
 * pages through them. LoadMongolIme looks for each file in the program folder first, then in the
 * resources. Transliterate and PassesVowelHarmony each work on a single word.
 */
#include "social/mongol/MongolIme.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include "base/TextDecoding.h"
#include "social/dict/ByteScrambler.h"

namespace pelko {

// Every reading starts as "#", so a letter the table file never names shows as "#".
TransliterationTable::TransliterationTable() {
  letters_.fill(QStringLiteral("#"));
  zwnj_ = zwj_ = nnbsp_ = QStringLiteral("#");
}

// A line without exactly two fields is returned as a warning, yet one with three or more still
// sets a reading from its second field. Only the first character of the first field is used. Later
// lines override earlier ones. Characters outside the range and the three named units are ignored.
QStringList TransliterationTable::Load(const QByteArray& bytes) {
  QStringList warnings;
  const QString text = DecodeBytes(bytes);
  static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
  for (QString line : text.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    // Only ASCII blanks separate: U+202F, a letter of the table, is a space too.
    const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
    if (fields.isEmpty()) continue;
    if (fields.size() != 2) warnings << line;
    if (fields.size() < 2 || fields[0].isEmpty()) continue;
    const char16_t c = fields[0][0].unicode();
    if (c >= kFirst && c <= kLast) letters_[c - kFirst] = fields[1];
    else if (c == 0x200C) zwnj_ = fields[1];
    else if (c == 0x200D) zwj_ = fields[1];
    else if (c == 0x202F) nnbsp_ = fields[1];
  }
  return warnings;
}

QString TransliterationTable::Reading(char16_t c) const {
  if (c >= kFirst && c <= kLast) return letters_[c - kFirst];
  if (c == 0x200C) return zwnj_;
  if (c == 0x200D) return zwj_;
  if (c == 0x202F) return nnbsp_;
  return {};
}

// Units listed in the switch get fixed marks whatever the table holds. Other units in the table
// range take their reading. Any other letter is dropped, while non-letters such as digits,
// punctuation and spaces are kept.
QString Transliterate(const QString& word, const TransliterationTable& table) {
  QString out;
  for (QChar ch : word) {
    switch (ch.unicode()) {
      case 0x180B: out += QLatin1Char('1'); break;
      case 0x180C: out += QLatin1Char('2'); break;
      case 0x180D: out += QLatin1Char('3'); break;
      case 0x180E: out += QLatin1Char('-'); break;
      case 0x1829: out += QStringLiteral("n\u0305g\u0305"); break;
      case 0x200C: out += QLatin1Char('\''); break;
      case 0x200D: out += QLatin1Char('>'); break;
      case 0x202F: out += QLatin1Char('+'); break;
      default:
        if (ch.unicode() >= TransliterationTable::kFirst && ch.unicode() <= TransliterationTable::kLast)
          out += table.Reading(ch.unicode());
        else if (!ch.isLetter())
          out += ch;
    }
  }
  return out;
}

// The first classed vowel sets the word's class, and a later vowel of the opposite class fails it;
// Neutral never fails and, when first, lets anything follow. For example, 1820 then 1821 fails,
// while 1822, 1820, 1821 passes. 0x180E or 0x202F anywhere passes the word.
bool PassesVowelHarmony(const QString& word) {
  enum Class { None, Back, Front, Neutral };
  auto classOf = [](char16_t c) {
    switch (c) {
      case 0x1820: case 0x1823: case 0x1824: return Back;
      case 0x1821: case 0x1825: case 0x1826: return Front;
      case 0x1822: return Neutral;
      default: return None;
    }
  };
  Class first = None;
  for (QChar ch : word) {
    const char16_t c = ch.unicode();
    if (c == 0x180E || c == 0x202F) return true;
    const Class k = classOf(c);
    if (k == None) continue;
    if (first == None) {
      first = k;
      continue;
    }
    if ((first == Back && k == Front) || (first == Front && k == Back)) return false;
  }
  return true;
}

// The stored list is the plain text scrambled with kDictionaryKey; Scramble produces such bytes
// from plain text.
bool MongolWordList::Load(QByteArray bytes) {
  UnscrambleBytes(bytes, kDictionaryKey);
  return LoadText(bytes);
}

QByteArray MongolWordList::Scramble(QByteArray text) {
  ScrambleBytes(text, kDictionaryKey);
  return text;
}

// Each line is "key|word p", as in "ab|xyz 0.5": the key runs to the first bar and must not be
// empty, the word runs to the last space (so it may contain spaces), and p must parse as a number.
// Other lines are skipped. The old lists are cleared even when the new text has no usable line,
// which gives false.
bool MongolWordList::LoadText(const QByteArray& text) {
  lists_.clear();
  QSet<QString> words;  // equal words share one string
  for (qsizetype from = 0; from < text.size();) {
    qsizetype nl = text.indexOf('\n', from);
    if (nl < 0) nl = text.size();
    QByteArrayView line(text.constData() + from, nl - from);
    from = nl + 1;
    if (line.endsWith('\r')) line.chop(1);
    const qsizetype bar = line.indexOf('|');
    const qsizetype space = line.lastIndexOf(' ');
    if (bar <= 0 || space <= bar + 1) continue;
    const QString key = QString::fromUtf8(line.first(bar));
    QString word = QString::fromUtf8(line.sliced(bar + 1, space - bar - 1));
    bool ok = false;
    const double p = QString::fromUtf8(line.sliced(space + 1)).toDouble(&ok);
    if (!ok || word.isEmpty()) continue;
    auto it = words.constFind(word);
    if (it == words.constEnd()) it = words.insert(word);
    QVector<PYItem>& list = lists_[key];
    // At most kMaxPerKey words are kept for each key, the first ones in file order.
    if (list.size() < kMaxPerKey) list.append(PYItem{*it, p, key});
  }
  return !lists_.isEmpty();
}

void MongolInput::Start(const QString& typed) { Lookup(typed); }

// Each new typed text starts on the first page; without a word list there are no candidates.
void MongolInput::Lookup(const QString& typed) {
  typed_ = typed;
  candidates_ = words_ ? words_->Candidates(typed) : QVector<PYItem>{};
  offset_ = 0;
}

bool MongolInput::PreviousPage() {
  if (offset_ <= 0) return false;
  // Clamped at 0 so that the offset never goes negative.
  offset_ = std::max(0, offset_ - kPageSize);
  return true;
}

bool MongolInput::NextPage() {
  if (!HasNext()) return false;
  offset_ += kPageSize;
  return true;
}

std::optional<QString> MongolInput::Choose(int n) const {
  // Only what the page shows can be chosen.
  if (n < 1 || n > kPageSize || offset_ + n > candidates_.size()) return std::nullopt;
  return candidates_[offset_ + n - 1].word;
}

// '0' to '9' map to consecutive units from 0x1810, so '3' gives 0x1813; any key not listed gives
// nothing.
std::optional<QChar> MongolianKeyCharacter(QChar key) {
  const char16_t c = key.unicode();
  if (c >= u'0' && c <= u'9') return QChar(char16_t(0x1810 + (c - u'0')));
  if (c == u',') return QChar(char16_t(0x1802));
  if (c == u':') return QChar(char16_t(0x1804));
  if (c == u'-') return QChar(char16_t(0x180A));
  return std::nullopt;
}

bool OpensMongolInput(QChar key) { return key == QLatin1Char('.') || (key >= u'a' && key <= u'z'); }

// Both files must be found; otherwise the data is returned as default-constructed. A table with
// warnings still loads, and available comes from the word list alone.
MongolImeData LoadMongolIme(const QString& programFolder) {
  auto read = [&](const QString& name, QByteArray& out) {
    // programFolder must end with a separator; the resource copy is used only when the program
    // folder has no readable file.
    for (const QString& path : {programFolder + name, QStringLiteral(":/pelko/mongol/") + name}) {
      QFile f(path);
      if (f.open(QIODevice::ReadOnly)) {
        out = f.readAll();
        return true;
      }
    }
    return false;
  };
  MongolImeData d;
  QByteArray table, words;
  if (!read(QStringLiteral("mcpy.txt"), table) || !read(QStringLiteral("mpyprob.dic"), words)) return d;
  d.tableWarnings = d.table.Load(table);
  d.available = d.words.Load(words);
  return d;
}

}  // namespace pelko
