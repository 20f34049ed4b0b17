#pragma once
#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

class QIODevice;

namespace pelko {

// The book container: a 528-byte header with up to 16 named entries, either
// a stand-alone ".plk" file or appended to the program's executable (an
// executable e-book).  All integers are 32-bit little-endian.
inline constexpr int kContainerHeaderSize = 528;
inline constexpr int kContainerMaxEntries = 16;
inline constexpr int kContainerVersion = 2;
inline constexpr int kContainerNameBytes = 12;

enum class ContainerKind {
  ByExtension,  // ".plk" (any case) is a book file, anything else an executable
  BookFile,     // magic "PELKO0", header at offset 0
  Executable,   // magic "ZUZIVE", header after the executable image
};

struct ContainerEntry {
  QString name;
  quint32 offset = 0;      // from the start of the file
  quint32 size = 0;        // expanded size
  quint32 storedSize = 0;  // bytes in the file
  bool compressed = false;
};

struct ContainerHeader {
  ContainerKind kind = ContainerKind::BookFile;
  qint64 start = 0;  // offset of the header in the file
  int version = 0;
  QVector<ContainerEntry> entries;
  // Lookup by name as the program does it: the file-name part, compared
  // case-insensitively over at most 13 characters.  -1 when missing.
  int Find(const QString& name) const;
};

// Size of the executable image at the front of the file: from the PE section
// table for a Windows build, from the ELF headers for ours; 0 for anything
// else or a damaged header.
qint64 ExecutableImageSize(QIODevice& file);

// The path used when a call is given an empty path: the running executable.
QString RunningExecutablePath();

// Reads and validates the header.  Every field is checked against the file:
// entry count, offsets, sizes and names; std::nullopt for anything that does
// not hold.
std::optional<ContainerHeader> ReadContainerHeader(const QString& path,
                                                   ContainerKind kind = ContainerKind::ByExtension);

// True for a valid container; the version field goes to *version.
bool CheckContainer(const QString& path, int* version = nullptr, ContainerKind kind = ContainerKind::ByExtension);

// Writes the expanded entry into target (from its current position, then
// rewinds a seekable target).  Inflation stops at the announced size and must
// end exactly there.  False when the header is invalid, the entry is missing
// or its data is damaged.
bool ReadEntry(const QString& path, const QString& name, QIODevice& target,
               ContainerKind kind = ContainerKind::ByExtension);
std::optional<QByteArray> ReadEntry(const QString& path, const QString& name,
                                    ContainerKind kind = ContainerKind::ByExtension);

// The record of an entry (offset and stored size, to copy a stored video out
// of an older container without expanding it).
std::optional<ContainerEntry> EntryPosition(const QString& path, const QString& name,
                                            ContainerKind kind = ContainerKind::ByExtension);

// One entry to write: bytes in memory, a whole file, or a window of stored
// bytes copied unchanged from an older container (its record's sizes and
// compressed flag are kept).
struct ContainerSource {
  QString name;
  bool compress = false;
  QByteArray bytes;
  QString filePath;      // when set, the data come from this file
  qint64 offset = 0;     // window start in filePath
  qint64 windowSize = -1;  // -1: the whole file
  // For a raw window: the old record's fields.
  bool raw = false;
  quint32 rawExpandedSize = 0;
  bool rawCompressed = false;

  static ContainerSource Bytes(const QString& name, QByteArray data, bool compress);
  static ContainerSource File(const QString& name, const QString& path, bool compress);
  static ContainerSource Window(const QString& containerPath, const ContainerEntry& record);
};

struct ContainerWriteOptions {
  ContainerKind kind = ContainerKind::ByExtension;
  // Executable containers: the program whose image goes in front.  Empty:
  // the file already at the target path (copied there beforehand).  Only the
  // image part is taken, so an executable e-book can serve as the program.
  QString executableImage;
};

// Writes the whole container to a temporary file beside the target and
// renames it over the target: a failure leaves the old file as it was.
// At most 16 entries; names are cut to 12 bytes.  False with a message in
// *error on failure.
bool WriteContainer(const QString& path, const QVector<ContainerSource>& entries,
                    const ContainerWriteOptions& options = {}, QString* error = nullptr);

// Deflate can expand at most about 1032:1; an entry that announces more than
// this for its stored bytes is damaged.
quint64 MaxExpandedSize(quint64 storedSize);

}  // namespace pelko
