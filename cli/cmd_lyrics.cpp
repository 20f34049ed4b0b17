// lyrics: the timed lyric lines of an audio file, as the player shows them.
#include <QFileInfo>

#include "cli/Cli.h"
#include "view/Lyrics.h"

namespace pelko::cli {
namespace {

int Lyrics(const QStringList& args) {
  // Exactly one argument that does not start with '-' is accepted.
  if (args.size() != 1 || args[0].startsWith(QLatin1Char('-'))) {
    Err(QStringLiteral("usage: pelko-cli lyrics FILE\n"));
    return 2;
  }
  const QString file = args[0];
  if (!QFileInfo(file).isFile()) {
    Err(QStringLiteral("pelko-cli: cannot read %1\n").arg(file));
    return 1;
  }
  const TrackLyrics lyrics = ReadTrackLyrics(file);
  // A file that reads but holds no timed lines is a failure with exit code 1.
  if (lyrics.lines.empty()) {
    Err(QStringLiteral("pelko-cli: %1 has no timed lyrics\n").arg(file));
    return 1;
  }
  QString out;
  // Each line is written as its time in FormatLyricTime's form, a tab and the text; the whole
  // listing is built first and written with one Out call.
  for (const LyricLine& l : lyrics.lines) out += FormatLyricTime(l.ms) + QLatin1Char('\t') + l.text + QLatin1Char('\n');
  Out(out);
  return 0;
}

Register lyrics({"lyrics", "FILE", "print the timed lyric lines of an audio file (m:ss.xx, a tab, the text)", Lyrics});

}  // namespace
}  // namespace pelko::cli
