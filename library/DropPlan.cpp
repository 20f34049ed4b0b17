/*
 * Decides what a drop of several files does by counting pictures against audio files, and writes
 * the M3U text for a playlist of dropped audio files.
 */
#include "library/DropPlan.h"

#include <QFileInfo>

#include "core/FileTypes.h"

namespace pelko {

DropPlan PlanDrop(const QStringList& paths) {
  DropPlan plan;
  if (paths.isEmpty()) return plan;
  if (paths.size() == 1) return {DropAction::OpenFirst, {paths.first()}};
  QStringList pictures, audio;
  for (const QString& p : paths) {
    const QString ext = LowerExtension(p);
    if (IsPictureOrEmfExt(ext)) pictures << p;
    else if (IsAudioExt(ext)) audio << p;
  }
  // Other files are not counted: three pictures, one audio file and a text make a picture book of
  // the three, while two and two open the first dropped file.
  if (pictures.size() > audio.size()) return {DropAction::PictureBook, pictures};
  if (audio.size() > pictures.size()) return {DropAction::Playlist, audio};
  return {DropAction::OpenFirst, {paths.first()}};
}

QByteArray M3uPlaylist(const QStringList& paths) {
  QByteArray out = "#EXTM3U\n";
  for (const QString& p : paths) {
    if (p.contains(QLatin1Char('\n')) || p.contains(QLatin1Char('\r'))) continue;
    out += QFileInfo(p).absoluteFilePath().toUtf8() + '\n';
  }
  return out;
}

}  // namespace pelko
