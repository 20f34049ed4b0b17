#pragma once
#include <QStringList>

namespace pelko {

// What plays when a track of a navigator list ends: with "repeataudio" on
// the same row again, otherwise the next row below it that is an audio file
// (a folder of an audio book plays on by itself); -1 when the list holds
// nothing more to play or the track is not in the list.
int NextAudioRow(const QStringList& paths, const QString& finished, bool repeat);

}  // namespace pelko
