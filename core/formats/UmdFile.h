#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

#include <vector>

namespace pelko {

struct ListSource;

// A UMD book of Chinese mobile readers: a magic number, then "#" records
// (metadata and the ids of the tables that follow) and "$" data blocks
// (zlib-compressed UTF-16LE text pieces, the chapter offsets and titles, or
// the pages of a comic).  Every length and offset is checked against the
// file and the record it sits in before it is used; text past what the
// compressed pieces plausibly hold, or a chapter table listing more chapters
// than the text can hold, is refused.
class UMDFile {
 public:
  enum Kind { kText = 1, kComic = 2 };
  static constexpr quint32 kMagic = 0xDE9A9B89;
  // Files above this size are not books of this format.
  static constexpr qint64 kMaxFileSize = qint64(512) << 20;
  // The most text bytes a book may inflate to, whatever it announces; less
  // when its compressed pieces are small (see ImportBudget).
  static constexpr qint64 kMaxTextBytes = qint64(256) << 20;

  // False with a reason in ErrorString(): "Wrong header" for another kind of
  // file, another text for a damaged one.
  bool Load(const QString& path);
  bool Parse(const QByteArray& bytes);
  QString ErrorString() const { return error_; }

  int kind = kText;
  QString title, author, genre, publisher, vendor;
  QDate date;  // 1 January of year 1 when the file's date is not a date
  QStringList chapterTitles;
  QStringList chapterTexts;
  QByteArray cover;
  // Comic pages: the blocks of picture records in file order, then every
  // other data block that was not a table.
  std::vector<QByteArray> pictures;

 private:
  bool Fail(const QString& why);
  bool BuildText(const std::vector<QByteArrayView>& pieces, qint64 announcedTotal, bool totalKnown,
                 const QByteArrayView& offsetsBlock);

  QString error_;
};

// "png", "gif", "jpg" or "bmp" by the first bytes of a picture file; empty
// for anything else.
QString PictureFormatOfBytes(QByteArrayView bytes);

// The paragraphs (a text book) or pictures (a comic) of a UMD file as the
// page thread takes them; the title is the book's, or the file's name.
bool UmdToBook(const QString& path, ListSource& out, QString& error);

}  // namespace pelko
