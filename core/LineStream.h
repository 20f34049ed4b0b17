#pragma once
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <memory>
#include <vector>

#include "base/TextDecoding.h"

namespace pelko {

// A buffered line reader over a text file: detects the encoding once when
// opened, then yields one decoded line per ReadLine, without its line end.
// The file is never loaded whole, so huge books can be paginated while read.
class TLineStream {
 public:
  // Large reads: one system call per 256 KiB keeps decoding at memory speed
  // while the file is still never loaded whole.
  static constexpr int kBufferSize = 256 * 1024;
  static constexpr qsizetype kByteLineLimit = 1048577;
  static constexpr qsizetype kUnitLineLimit = 1048576;

  // forReading: open shared for reading and detect the encoding; otherwise
  // create the file for writing in UTF-8.  useStatistics lets the GBK/Big5
  // detector decide between the two legacy encodings.
  TLineStream(const QString& path, bool useStatistics, bool forReading = true);

  bool IsOpen() const { return file_.isOpen(); }
  int Encoding() const { return encoding_; }
  int CodePage() const { return codePage_; }
  QString ErrorString() const { return file_.errorString(); }
  // How the file is written, as learnt so far; known once it was read to
  // its end.
  TextSourceForm Form() const { return form_; }

  // The next line; false when the file is exhausted and nothing was read.
  bool ReadLine(QString& line);
  // Writing mode: appends the text and a line end in UTF-8.
  bool WriteLine(const QString& line);

  // The detection alone, for a sample taken from the start of a file
  // (after any mark).  Exposed for tests.
  static int DetectEncoding(QByteArrayView sample, bool useStatistics);

 private:
  bool Refill();
  bool ReadBytes(QString& line);
  bool ReadUnits(QString& line);
  void DecodeLine(QByteArrayView bytes, QString& line);
  qsizetype SafeByteCut(QByteArrayView bytes) const;
  // A line end after crsBefore CRs was read; the first one decides the
  // file's line-end style.
  void NoteLineEnd(qsizetype crsBefore);
  // The file was read to its end.
  void NoteEnd();

  QFile file_;
  int encoding_ = kEncodingAnsi;
  int codePage_ = 0;
  bool fastTable_ = false;
  QStringDecoder decoder_;
  std::unique_ptr<char[]> buffer_{new char[kBufferSize]};
  int position_ = 0;
  int length_ = 0;
  // Bytes of the current physical line collected across reads, or the rest
  // of a line cut at the length limit.
  QByteArray carry_;
  std::vector<char16_t> scratch_;  // decoded units, reused from line to line
  TextSourceForm form_;
  bool lineEndSeen_ = false;
  bool lastLineEnded_ = false;  // the line read last ended with a line end
};

}  // namespace pelko
