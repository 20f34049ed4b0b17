#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

namespace pelko {

// The languages and categories a book's information may name, and the
// fields of the book information dialog.

struct BookLanguage {
  QString name;
  QString code;
};
const QVector<BookLanguage>& BookLanguages();
const QStringList& BookCategories();
// The code for a language shown by name; a value not in the list is kept as
// typed.
QString LanguageCodeForName(const QString& name);
QString LanguageNameForCode(const QString& code);

struct BookInfoFields {
  QString title, author, language, category, creator;
  QString publisher, date, keywords, introduction;  // shown only
};

}  // namespace pelko
