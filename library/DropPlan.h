#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelko {

// What a drop of files on the navigator does: one file (or as many pictures
// as audio files) opens the first; more pictures than audio files make a
// picture book of the pictures; more audio files make a playlist of them.
enum class DropAction { Nothing, OpenFirst, PictureBook, Playlist };

struct DropPlan {
  DropAction action = DropAction::Nothing;
  QStringList files;  // the first file, the pictures or the audio files, in drop order
};

DropPlan PlanDrop(const QStringList& paths);

// An extended M3U playlist of absolute paths, UTF-8, one per line.  Paths
// with a line break are left out (they would split into two entries).
QByteArray M3uPlaylist(const QStringList& paths);

}  // namespace pelko
