/*
 * Maps file extensions to bit sets of kinds from one table, which is built into a hash on first
 * use. Every predicate tests bits of FileKinds. LowerExtension first reduces a path or an
 * extension to a lower-cased extension with its dot. An unknown extension has no bits, so every
 * predicate is false for it. RouteForPath instead asks FormatByExtension for the route.
 */
#include "core/FileTypes.h"

#include <QFileInfo>
#include <QHash>

#include "core/BookOpener.h"

namespace pelko {

namespace {

struct KindEntry {
  const char* ext;
  unsigned kinds;
};

// The one table every predicate reads.
constexpr KindEntry kKinds[] = {
    {".gif", kPicture},
    {".jpg", kPicture},
    {".jpeg", kPicture},
    {".png", kPicture},
    {".bmp", kPicture},
    {".emf", kEmf},
    {".mp4", kVideo | kEmbeddedPlayer},
    {".mkv", kVideo},
    {".avi", kVideo | kEmbeddedPlayer},
    {".mov", kVideo},
    {".mpg", kVideo},
    {".rmvb", kVideo},
    {".rm", kVideo},
    {".m4v", kVideo | kEmbeddedPlayer},
    {".mpeg", kVideo},
    {".wmv", kVideo},
    {".asf", kVideo | kPlaylist | kEmbeddedPlayer},
    {".asx", kVideo | kPlaylist | kEmbeddedPlayer},
    {".flv", kVideo | kEmbeddedPlayer},
    {".hlv", kVideo | kEmbeddedPlayer},
    {".m3u", kPlaylist},
    {".swf", kEmbeddedPlayer | kFlash},
    {".mp3", kAudio},
    {".m4a", kAudio},
    {".wma", kAudio},
    {".aac", kAudio},
    {".ape", kAudio},
    {".html", kHtml},
    {".htm", kHtml},
    {".shtml", kHtml},
};

const QHash<QString, unsigned>& KindTable() {
  // The static local is built from kKinds once, on the first call; C++11 and later make its
  // initialization thread-safe.
  static const QHash<QString, unsigned> table = [] {
    QHash<QString, unsigned> t;
    for (const KindEntry& e : kKinds) t.insert(QString::fromLatin1(e.ext), e.kinds);
    return t;
  }();
  return table;
}

}  // namespace

QString LowerExtension(const QString& pathOrExt) {
  // A string that starts with '.' and holds no '/' is taken as an extension already, so ".MP3"
  // gives ".mp3".
  if (pathOrExt.startsWith(QLatin1Char('.')) && !pathOrExt.contains(QLatin1Char('/')))
    return pathOrExt.toLower();
  const QString name = QFileInfo(pathOrExt).fileName();
  // Only the file name's last dot counts: "dir/a.tar.GZ" gives ".gz", and "README" gives an empty
  // string.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot).toLower();
}

// Unknown extensions yield 0.
unsigned FileKinds(const QString& pathOrExt) { return KindTable().value(LowerExtension(pathOrExt), 0); }

bool IsPictureExt(const QString& e) { return FileKinds(e) & kPicture; }
bool IsPictureOrEmfExt(const QString& e) { return FileKinds(e) & (kPicture | kEmf); }
bool IsVideoExt(const QString& e) { return FileKinds(e) & kVideo; }
bool IsPlaylistExt(const QString& e) { return FileKinds(e) & kPlaylist; }
bool IsEmbeddedPlayerExt(const QString& e) { return FileKinds(e) & kEmbeddedPlayer; }
bool IsAudioExt(const QString& e) { return FileKinds(e) & kAudio; }
bool IsHtmlExt(const QString& e) { return FileKinds(e) & kHtml; }
bool IsFlashExt(const QString& e) { return FileKinds(e) & kFlash; }
bool IsMediaExt(const QString& e) { return FileKinds(e) & (kAudio | kVideo); }
// True for every kind except a bare playlist or embedded-player bit: ".m3u" is false, while ".asx"
// is true through kVideo.
bool IsNavigatorExt(const QString& e) {
  return FileKinds(e) & (kAudio | kVideo | kPicture | kEmf | kHtml | kFlash);
}

BookRoute RouteForPath(const QString& path) { return FormatByExtension(path).route; }

}  // namespace pelko
