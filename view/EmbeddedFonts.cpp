#include "view/EmbeddedFonts.h"

#include <QFontDatabase>

#include "core/BookOpener.h"
#include "core/Ebook.h"
#include "core/formats/Epub.h"

namespace pelko {

EmbeddedFonts::~EmbeddedFonts() {
  for (int id : ids_) QFontDatabase::removeApplicationFont(id);
}

QFont EmbeddedFonts::Release(const QFont& current) {
  QFont font = current;
  if (!family_.isEmpty() && current.family() == family_) font.setFamily(userFamily_);
  for (int id : ids_) QFontDatabase::removeApplicationFont(id);
  ids_.clear();
  family_.clear();
  userFamily_.clear();
  path_.clear();
  return font;
}

QFont EmbeddedFonts::FontFor(ebook& book, const QString& path, const QFont& current) {
  // Only an EPUB package carries fonts; a saved book of an imported one does not.
  if (!book.isEpub || FormatOfFile(path).route != BookRoute::Epub) {
    book.embeddedFontFamily.clear();
    return Release(current);
  }
  QFont font = current;
  if (path != path_) {
    font = Release(current);
    path_ = path;
    for (const QByteArray& bytes : ReadEpubFonts(path)) {
      const int id = QFontDatabase::addApplicationFontFromData(bytes);
      if (id < 0) continue;  // not a font the engine can use
      ids_.append(id);
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty()) family_ = families.first();
    }
    if (!family_.isEmpty()) userFamily_ = font.family();
  } else if (!family_.isEmpty() && current.family() != family_) {
    userFamily_ = current.family();  // the user's font came back from the settings
  }
  book.embeddedFontFamily = family_;
  if (!family_.isEmpty()) font.setFamily(family_);
  return font;
}

}  // namespace pelko
