/*
 * Picks the row to play after a track ends: the same row on repeat, else the next audio row.
 */
#include "library/AudioList.h"

#include "core/FileTypes.h"

namespace pelko {

int NextAudioRow(const QStringList& paths, const QString& finished, bool repeat) {
  const int at = int(paths.indexOf(finished));
  if (at < 0) return -1;
  if (repeat) return at;
  for (int i = at + 1; i < paths.size(); ++i)
    if (IsAudioExt(LowerExtension(paths[i]))) return i;
  return -1;
}

}  // namespace pelko
