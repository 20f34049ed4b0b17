#pragma once
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QIODevice;

namespace pelko {

// One member of a ZIP archive, as its central-directory header describes it.
struct ZipEntry {
  quint16 versionMadeBy = 20;
  quint16 versionNeeded = 20;
  quint16 flags = 0;
  quint16 method = 0;  // 0 stored, 8 deflate
  quint16 dosTime = 0;
  quint16 dosDate = 0;
  quint32 crc = 0;
  quint64 compressedSize = 0;    // ZIP64 extra fields widen the sizes and
  quint64 uncompressedSize = 0;  // the offset past 32 bits
  quint16 diskNumber = 0;
  quint16 internalAttributes = 0;
  quint32 externalAttributes = 0;
  quint64 localOffset = 0;
  QByteArray rawName;
  QByteArray extra;
  QByteArray comment;
  QString name;             // decoded: UTF-8 when flagged, else the system code page
  qint64 dataOffset = -1;   // where the member's data starts (read archives)
  QByteArray data;          // the compressed bytes (entries added for writing)

  bool IsFolder() const { return name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\')); }
  bool Encrypted() const { return flags & 1; }
};

// A small reader and writer of the standard ZIP format: stored and deflated
// members, archive and member comments, data descriptors, ZIP64 records
// (which streaming zip tools write even for small archives), UTF-8 and
// legacy names, CRC checks.  Reading keeps only the directory in memory; a member's
// bytes are read from the file when asked for.  Every size, offset and count
// in the headers is checked against the file before it is used, and
// inflation stops at the member's declared size and at MaxEntrySize.
class TZipFile {
 public:
  // Members larger than this are refused: a few kilobytes of deflate data can
  // claim gigabytes.
  static constexpr qint64 kDefaultMaxEntrySize = qint64(512) << 20;

  TZipFile();
  ~TZipFile();
  TZipFile(const TZipFile&) = delete;
  TZipFile& operator=(const TZipFile&) = delete;

  // ---- reading ---------------------------------------------------------
  // False when the file is not a readable ZIP (ErrorString says why); the
  // archive then has no entries.
  bool Load(const QString& path);
  // The device must stay open and seekable while entries are read; it is not
  // owned.
  bool Load(QIODevice* device);
  bool LoadBytes(const QByteArray& bytes);

  int Count() const { return int(entries_.size()); }
  const ZipEntry& Entry(int index) const { return entries_[size_t(index)]; }
  QString Name(int index) const;
  // The index of the member with this exact name, or -1.
  int IndexOf(const QString& name) const;
  // The member's bytes, inflated and CRC-checked.  On failure returns false
  // with "Index out of range.", "CRC Error in "name"." or another reason.
  bool Data(int index, QByteArray& out, QString* error = nullptr) const;
  QByteArray Data(int index) const;  // empty on any failure

  QByteArray comment;  // the archive comment
  void SetMaxEntrySize(qint64 bytes) { maxEntrySize_ = bytes; }
  QString ErrorString() const { return error_; }

  // ---- writing ---------------------------------------------------------
  // Deflates (default level, raw stream) when compress is set, else stores.
  // Names that are not plain ASCII are written as UTF-8 and flagged so.
  void AddEntry(const QString& name, const QByteArray& bytes, bool compress);
  bool AddEntry(const QString& name, QIODevice& from, bool compress);
  // Local headers with data, the central directory, then the end record.
  bool Save(QIODevice& out) const;
  // Written atomically: a failure leaves an existing file untouched.
  bool SaveToFile(const QString& path) const;

 private:
  bool ReadDirectory();
  bool Fail(const QString& why);
  bool ReadAt(qint64 offset, qint64 size, QByteArray& out) const;

  std::vector<ZipEntry> entries_;
  QHash<QString, int> byName_;  // the first entry of each name
  std::unique_ptr<QIODevice> owned_;
  QIODevice* device_ = nullptr;
  qint64 size_ = 0;
  qint64 maxEntrySize_ = kDefaultMaxEntrySize;
  QString error_;
};

// Writes a ZIP archive member by member straight to a device, keeping only
// the directory in memory.  A member is either added whole or written in
// pieces between Begin and End; its local header is completed afterwards by
// seeking back, or, on a device that cannot seek, by a data descriptor.
// Level 0 stores, 1..9 deflate at that zlib level.
class TZipWriter {
 public:
  explicit TZipWriter(QIODevice& out);
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  bool Add(const QString& name, const QByteArray& bytes, int level);
  bool Begin(const QString& name, int level);
  bool Write(const char* data, qint64 size);
  bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
  bool End();
  // The central directory and the end record; nothing may be added after.
  bool Finish(const QByteArray& comment = {});
  QString ErrorString() const { return error_; }

 private:
  struct Member;
  bool Fail(const QString& why);
  bool Put(const char* data, qint64 size);
  bool Deflate(int flush);

  QIODevice& out_;
  std::vector<ZipEntry> done_;
  std::unique_ptr<Member> open_;
  qint64 pos_ = 0;
  QString error_;
};

// The last path component of a member name: a leading "\" removed and
// everything up to the last "/" or "\" dropped.  Empty for names that must
// never become files ("", ".", "..", folder entries).
QString SafeMemberBaseName(const QString& memberName);

struct ExtractResult {
  int extracted = 0;
  QStringList skipped;  // "name: reason" for every member not written
};

// Writes every file member under its base name into folder, only those whose
// lower-cased extension (with its dot) is in extensions when that is not
// empty.  A member never lands outside folder and never writes through a
// symbolic link; an existing regular file of that name is replaced.
ExtractResult ExtractAll(const TZipFile& zip, const QString& folder, const QStringList& extensions = {});

}  // namespace pelko
