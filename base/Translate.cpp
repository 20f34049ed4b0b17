/*
 * Keeps the interface language index in a process-wide atomic and maps it to the navigator's
 * commands and name keys. It parses the embedded tab-separated table into stored rows, an index of
 * each key's first row, and one reverse map per language from shown text back to key. Translate
 * and KeyOf answer from the table, which is parsed once on first use. It also derives the user's
 * locale name from LC_ALL, LC_MESSAGES or LANG, else from the system locale.
 */
#include "base/Translate.h"

#include <QLocale>
#include <QRegularExpression>

#include <atomic>

#include "base/ScriptConversion.h"
#include "resources/Resources.h"

namespace pelko {

namespace {
// Read and written from any thread with relaxed order; 0 means the keys are shown as they are.
std::atomic<int> g_language{0};
}

int LanguageIndex() { return g_language.load(std::memory_order_relaxed); }

void SetLanguageIndex(int index) {
  // An out-of-range index is ignored, so LanguageIndex always stays in 0..kLanguageCount-1.
  if (index >= 0 && index < kLanguageCount) g_language.store(index, std::memory_order_relaxed);
}

namespace {
// Indexed like the language numbers, so LanguageIndexForCommand returns a command's position in
// this array.
constexpr const char* kCommands[kLanguageCount] = {"lang_cs", "lang_ct", "lang_en", "lang_fr", "lang_jp", "lang_tb"};
constexpr const char* kNames[kLanguageCount] = {"简体中文", "繁体中文", "英语", "法语", "日语", "藏语"};
}  // namespace

int LanguageIndexForCommand(const QString& command) {
  for (int i = 0; i < kLanguageCount; ++i)
    if (command == QLatin1String(kCommands[i])) return i;
  return -1;
}

QString LanguageCommand(int index) {
  return index >= 0 && index < kLanguageCount ? QString::fromLatin1(kCommands[index]) : QString();
}

QString LanguageNameKey(int index) {
  return index >= 0 && index < kLanguageCount ? QString::fromUtf8(kNames[index]) : QString();
}

QStringList PrintfPlaceholders(const QString& text) {
  static const QRegularExpression kConversion(
      QStringLiteral("%(?:%|[-+ #0]*(?:\\*|\\d+)?(?:\\.(?:\\*|\\d+))?(?:hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcspn])"));
  QStringList out;
  for (auto it = kConversion.globalMatch(text); it.hasNext();) {
    const QString m = it.next().captured();
    if (m != QLatin1String("%%")) out.append(m);
  }
  return out;
}

TTranslationTable TTranslationTable::Parse(const QByteArray& utf8, QStringList* problems) {
  TTranslationTable t;
  QString text = QString::fromUtf8(utf8);
  // Strips a byte-order mark so that the first key does not begin with U+FEFF and fail to match.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  int lineNo = 0;
  // lineNo counts blank and comment lines too, so a reported line number is the file's own.
  for (QString line : text.split(u'\n')) {
    ++lineNo;
    if (line.endsWith(u'\r')) line.chop(1);
    if (line.isEmpty() || line.startsWith(u'#')) continue;
    const QStringList cells = line.split(u'\t');
    Row row;
    // Cells past the sixth are ignored, and missing ones stay empty, which means untranslated.
    for (int i = 0; i < kLanguageCount && i < cells.size(); ++i) row[size_t(i)] = cells[i];
    if (row[0].isEmpty()) continue;
    const QStringList keySpecs = PrintfPlaceholders(row[0]);
    for (int i = 1; i < kLanguageCount; ++i) {
      QString& cell = row[size_t(i)];
      // The lists are compared in order, so "%s %d" against "%d %s" is a mismatch. The cleared
      // cell then falls back in Translate.
      if (cell.isEmpty() || PrintfPlaceholders(cell) == keySpecs) continue;
      if (problems)
        problems->append(QStringLiteral("line %1, column %2: placeholders of \"%3\" differ from \"%4\"")
                             .arg(lineNo)
                             .arg(i + 1)
                             .arg(cell, row[0]));
      cell.clear();
    }
    const int index = int(t.rows_.size());
    t.rows_.push_back(row);
    // Every row is kept for RowAt, but a repeated key is indexed only by its first row.
    if (t.firstRow_.contains(row[0])) continue;
    t.firstRow_.insert(row[0], index);
  }
  // Reverse maps for finding a control's key from its shown text.
  for (auto it = t.firstRow_.cbegin(); it != t.firstRow_.cend(); ++it)
    for (int lang = 0; lang < kLanguageCount; ++lang) {
      // Uses the same fallbacks as display, so several keys can give one shown text, for example
      // two rows with the same English cell.
      const QString shown = t.Translate(it.key(), lang);
      auto& map = t.reverse_[size_t(lang)];
      // firstRow_ is walked in hash order. When two keys collide on a shown text, the key whose
      // first row comes earlier in the file wins, so the result does not depend on hashing.
      if (!map.contains(shown) || it.value() < t.firstRow_.value(map.value(shown))) map.insert(shown, it.key());
    }
  return t;
}

QString TTranslationTable::Translate(const QString& text, int language) const {
  if (language <= 0 || language >= kLanguageCount) return text;
  const auto it = firstRow_.constFind(text);
  if (it == firstRow_.cend()) return text;
  const Row& row = rows_[size_t(it.value())];
  // With no traditional cell, the key is converted to traditional script.
  if (language == 1) return row[1].isEmpty() ? ToTraditional(text) : row[1];
  if (!row[size_t(language)].isEmpty()) return row[size_t(language)];
  return row[2].isEmpty() ? text : row[2];
}

QString TTranslationTable::KeyOf(const QString& shown, int hint) const {
  if (shown.isEmpty()) return {};
  // The hint is tried first because a text may be one key's translation in one language and
  // another key's in another.
  if (hint >= 0 && hint < kLanguageCount) {
    const QString k = reverse_[size_t(hint)].value(shown);
    if (!k.isEmpty()) return k;
  }
  // reverse_[0] maps each key to itself, so after this check the loop starts at 1.
  if (IsKey(shown)) return shown;
  for (int lang = 1; lang < kLanguageCount; ++lang) {
    const QString k = reverse_[size_t(lang)].value(shown);
    if (!k.isEmpty()) return k;
  }
  return {};
}

const TTranslationTable& TranslationTable() {
  // A function-local static, initialised once even under concurrent first calls; parse problems
  // are not collected.
  static const TTranslationTable table = TTranslationTable::Parse(ReadResource(QStringLiteral("translations.tsv")));
  return table;
}

QString Translate(const QString& key, int language) {
  // Language 0 returns before the table would be parsed.
  if (language == 0) return key;
  return TranslationTable().Translate(key, language);
}

QString Translate(const QString& key) { return Translate(key, LanguageIndex()); }

QString LanguageCodeForIdentifier(int id) {
  static const struct {
    const char* code;
    std::initializer_list<int> ids;
  } kCodes[] = {
      {"ar", {1025, 2049, 11265, 14337}}, {"zh", {1028, 2052, 3076, 4100, 5124}},
      {"de", {1031, 2055, 3079, 4103}},   {"el", {1032}},
      {"en", {1033, 2057, 3081, 4105, 5129, 6153, 7177}},
      {"es", {1034, 5130, 7178, 10250}},  {"fr", {1036, 2060, 3084, 4108, 5132, 12300}},
      {"he", {1037}}, {"hu", {1038}}, {"it", {1040}}, {"ja", {1041}}, {"ko", {1042}}, {"nl", {1043}},
      {"ru", {1049}}, {"sq", {1052}}, {"sv", {1053, 2077}}, {"th", {1054}}, {"tr", {1055}}, {"lt", {1063}},
      {"vi", {1066}}, {"eu", {1069}}, {"hi", {1081}}, {"yi", {1085}}, {"sa", {1103}}, {"bo", {1105}},
      {"ne", {1121}}, {"pt", {2070}}, {"bn", {2117}}, {"mn", {2128}},
  };
  // A linear scan of the listed identifiers; 1033 is found in the "en" entry.
  for (const auto& c : kCodes)
    for (int v : c.ids)
      if (v == id) return QString::fromLatin1(c.code);
  return {};
}

QString LocaleNameFromPosix(const QString& posixLocale) {
  // Drops the codeset after '.' and the modifier after '@': "zh_CN.UTF-8" becomes "zh_CN", then
  // "zh-CN".
  QString name = posixLocale.section(u'.', 0, 0).section(u'@', 0, 0);
  if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX")) return {};
  name.replace(u'_', u'-');
  return name.left(128);
}

QString SystemLanguageCode() {
  // The locale the user chose, by the usual precedence of the environment.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString v = qEnvironmentVariable(var);
    if (!v.isEmpty()) return LocaleNameFromPosix(v);
  }
  return LocaleNameFromPosix(QLocale::system().name());
}

}  // namespace pelko
