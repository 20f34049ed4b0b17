#pragma once
#include <QString>

namespace pelko {

// File kinds by extension.  All predicates take an extension with its dot
// (".mp3") or a whole path, compare it lower-cased, and read one table.
enum FileKind : unsigned {
  kPicture = 1u << 0,       // .gif .jpg .jpeg .png .bmp
  kEmf = 1u << 1,           // .emf
  kVideo = 1u << 2,
  kPlaylist = 1u << 3,
  kEmbeddedPlayer = 1u << 4,
  kAudio = 1u << 5,
  kHtml = 1u << 6,
  kFlash = 1u << 7,
};

// The lower-cased extension of a path, with its dot ("" when none).
QString LowerExtension(const QString& pathOrExt);
unsigned FileKinds(const QString& pathOrExt);

bool IsPictureExt(const QString& ext);
bool IsPictureOrEmfExt(const QString& ext);
bool IsVideoExt(const QString& ext);
bool IsPlaylistExt(const QString& ext);
bool IsEmbeddedPlayerExt(const QString& ext);
bool IsAudioExt(const QString& ext);
bool IsHtmlExt(const QString& ext);
bool IsFlashExt(const QString& ext);
bool IsMediaExt(const QString& ext);
bool IsNavigatorExt(const QString& ext);

// How ReadForm::open brings a file into the book.
enum class BookRoute {
  Container,  // .plk, .exe: LoadBookContainer
  Pdf,
  Djvu,
  Epub,
  Umd,
  Zip,        // .zip .cbz
  Rar,        // .rar .cbr
  Docx,
  Jar,
  Text,       // anything else, read with TLineStream
};
BookRoute RouteForPath(const QString& path);

}  // namespace pelko
