#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

#include "base/TextDecoding.h"

namespace pelko {

class ebook;

// The book's text as a text file holds it: one paragraph per line, the
// lines of every text item joined at their paragraph starts, pictures left
// out.
QStringList BookParagraphs(const ebook& book);

// The first character of a text that cannot go back into its source's form.
struct UnwritableCharacter {
  char32_t character = 0;
  // U+FFFD where the source held bytes that were never read as text:
  // writing would replace them.
  bool undecoded = false;
};

// The paragraphs in the source's form: its signature, its code page, its
// line end between paragraphs and after the last one when the source ended
// with one.  Nothing (and *why filled) when a character cannot be written
// in that code page and read back as itself; a GBK source also takes no
// character beyond GBK unless it held such characters itself.
std::optional<QByteArray> EncodeInSourceForm(const QStringList& paragraphs, const TextSourceForm& form,
                                             UnwritableCharacter* why = nullptr);

// Where the next backup of a file goes.  The first backup of the original,
// NAME.bak, is never replaced; every later one takes the next number after
// the highest present: NAME.1.bak, NAME.2.bak, …  (NAME keeps its own
// extension: "book.txt.bak", "book.txt.1.bak").
QString NextBackupPath(const QString& path);

struct WriteBackResult {
  enum class Status { Written, Unwritable, Failed } status = Status::Failed;
  UnwritableCharacter unwritable;  // for Unwritable
  QString backup;                  // where the old file went (Written)
  QString error;                   // for Failed
};

// Writes the book's text over its source file in the source's form, after
// copying the old file to the next backup.  The file is replaced in one
// step; when anything fails it is left as it was.
WriteBackResult WriteTextBack(const ebook& book, const QString& path);

// "GBK", "Big5", "UTF-8", "UTF-16LE": the source's encoding as the user
// knows it.
QString SourceEncodingName(const TextSourceForm& form);

// "😀 (U+1F600)"; control characters by their number alone.
QString DescribeCharacter(char32_t c);

}  // namespace pelko
