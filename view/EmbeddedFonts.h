#pragma once
#include <QFont>
#include <QList>
#include <QString>

namespace pelko {

class ebook;

// The fonts an EPUB book brings: registered for this process while that book
// is open and released when another book takes its place.  The reading font
// takes the family of the last font registered for as long as the book is
// open; the user's own family comes back afterwards.  Lives on the GUI
// thread (the font database is the GUI's).
class EmbeddedFonts {
 public:
  EmbeddedFonts() = default;
  ~EmbeddedFonts();
  EmbeddedFonts(const EmbeddedFonts&) = delete;
  EmbeddedFonts& operator=(const EmbeddedFonts&) = delete;

  // The font to lay out and draw `book` with: for an EPUB book with fonts,
  // `current` with the book's family (registering them on first use);
  // otherwise `current` with the user's family restored.  Sets the book's
  // embeddedFontFamily.
  QFont FontFor(ebook& book, const QString& path, const QFont& current);
  // Removes the registered fonts; the font to go on with.
  QFont Release(const QFont& current);

  const QString& Family() const { return family_; }
  int RegisteredCount() const { return int(ids_.size()); }

 private:
  QString path_;        // the book whose fonts are registered
  QList<int> ids_;      // application font ids
  QString family_;      // the family in use, empty without fonts
  QString userFamily_;  // the family the user's font had before
};

}  // namespace pelko
