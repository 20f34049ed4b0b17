#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace pelko {

// Interface language: 0 simplified Chinese (the keys themselves),
// 1 traditional Chinese, 2 English, 3 French, 4 Japanese, 5 Tibetan.
int LanguageIndex();
void SetLanguageIndex(int index);
constexpr int kLanguageCount = 6;

// The navigator's language commands "lang_cs" .. "lang_tb" and the keys of
// the language names, by language index; -1 / empty when unknown.
int LanguageIndexForCommand(const QString& command);
QString LanguageCommand(int index);
QString LanguageNameKey(int index);

// The built-in translation table: one row per interface text, the
// simplified Chinese key followed by one column per language.
class TTranslationTable {
 public:
  using Row = std::array<QString, kLanguageCount>;

  // Tab-separated rows in table order; "#" lines are comments.  A cell whose
  // printf placeholders differ from its key's is reported in *problems and
  // left empty, so that formatting with it cannot go wrong.
  static TTranslationTable Parse(const QByteArray& utf8, QStringList* problems = nullptr);

  int RowCount() const { return int(rows_.size()); }
  const Row& RowAt(int i) const { return rows_[size_t(i)]; }
  bool IsKey(const QString& text) const { return firstRow_.contains(text); }

  // The text in language `language`: the key itself for 0; for 1 the row's
  // own traditional text, else the key in traditional script; for 2..5 the
  // language's cell, else English, else the key.  A text that is not a key
  // comes back unchanged.
  QString Translate(const QString& text, int language) const;

  // The key that `shown` translates, trying `hint` first and then every
  // language; empty when no row gives that text.
  QString KeyOf(const QString& shown, int hint) const;

 private:
  std::vector<Row> rows_;
  QHash<QString, int> firstRow_;  // the first row of each key wins
  std::array<QHash<QString, QString>, kLanguageCount> reverse_;
};

// The embedded table, parsed once on first use.
const TTranslationTable& TranslationTable();

// Every visible text is a simplified Chinese key translated at display time.
QString Translate(const QString& key);
inline QString Translate(const char* key) { return Translate(QString::fromUtf8(key)); }
QString Translate(const QString& key, int language);

// The printf conversions of a text in order ("%d", "%.2f", ...); "%%" is
// not one.
QStringList PrintfPlaceholders(const QString& text);

// The user's locale name ("zh-CN", "fr-FR") when the system has one,
// otherwise the two-letter code of the language identifier, or empty.
QString SystemLanguageCode();
// Two-letter code of a Windows language identifier (1033 -> "en"); empty
// when the identifier is not listed.
QString LanguageCodeForIdentifier(int identifier);
// The locale name of a POSIX locale ("zh_CN.UTF-8" -> "zh-CN"); empty for
// "C", "POSIX" and empty names.
QString LocaleNameFromPosix(const QString& posixLocale);

}  // namespace pelko
