#pragma once
#include <QByteArrayView>
#include <QString>

#include <vector>

namespace pelko {

// The index of a Java phone e-book (the archive member "0"): the signature
// 00 01 30, then records of a 16-bit big-endian length and that many bytes
// of UTF-8: the title, one unused record, one "entry,unused,title" record
// per chapter, an empty record, and further records of which the second
// non-empty one is the author.
struct JarIndex {
  struct Chapter {
    QString entry;
    QString title;
  };
  QString title, author;
  std::vector<Chapter> chapters;
};

// False with "format error" for a wrong signature, a chapter record without
// two commas, or a record that runs past the end of the index.
bool ParseJarIndex(QByteArrayView bytes, JarIndex& out, QString& error);

}  // namespace pelko
