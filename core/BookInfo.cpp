/*
 * Holds the fixed language and category lists the book information may name, each built once on
 * first use, and converts between a language's shown name and its code by a linear search that
 * returns its input unchanged when no row matches.
 */
#include "core/BookInfo.h"

namespace pelko {

const QVector<BookLanguage>& BookLanguages() {
  static const QVector<BookLanguage> list = {
      {"汉语", "zh"},         {"English", "en"},   {"English", "en-US"},      {"français", "fr"},
      {"བོད་ཡིག", "bo"},      {"русский язык", "ru"}, {"español", "es"},     {"日本語", "ja"},
      {"한국어", "ko"},        {"العربية", "ar"},   {"Ελληνικά", "el"},        {"ᠮᠣᠨᠭᠭᠣᠯ ᠬᠡᠯᠡ", "mn"}};
  return list;
}

const QStringList& BookCategories() {
  static const QStringList list = {"家庭教育", "官场职场", "历史传记", "军事政治", "都市言情",
                                   "菁菁校园", "名著美文", "中外文化", "修真玄幻", "穿越架空",
                                   "江湖武侠", "推理悬疑", "科幻灵异", "藏文经书"};
  return list;
}

QString LanguageCodeForName(const QString& name) {
  for (const BookLanguage& l : BookLanguages())
    if (l.name == name) return l.code;
  return name;
}

// Matched without regard to case, so "EN-us" finds the "en-US" row; "English" names two rows, so
// LanguageCodeForName returns the first one's code, "en".
QString LanguageNameForCode(const QString& code) {
  for (const BookLanguage& l : BookLanguages())
    if (l.code.compare(code, Qt::CaseInsensitive) == 0) return l.name;
  return code;
}

}  // namespace pelko
