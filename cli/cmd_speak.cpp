// speak: read a page aloud into a WAV file, listing the word events.
#include <QFileInfo>
#include <QSaveFile>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "platform/Speech.h"
#include "view/ReadAloud.h"

namespace pelko::cli {
namespace {

constexpr const char* kUsage = "usage: pelko-cli speak BOOK [--page N] [--voice NAME] -o OUT.wav\n";

// Takes one positional BOOK, a required -o OUT.wav, and optional --voice and a 1-based --page
// defaulting to 1. A stray dash argument or second positional is a usage error. The page's text is
// synthesized, saved as WAV, and each word event is printed.
int Speak(const QStringList& args) {
  QString file, out, voice;
  int page = 1;
  bool bad = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& s = args[i];
    if (s == QLatin1String("-o") && i + 1 < args.size()) out = args[++i];
    else if (s == QLatin1String("--voice") && i + 1 < args.size()) voice = args[++i];
    else if (s == QLatin1String("--page") && i + 1 < args.size()) {
      bool ok = false;
      page = args[++i].toInt(&ok);
      // Pages below 1 are rejected here, so only the upper bound is checked after loading.
      bad = bad || !ok || page < 1;
    } else if (s.startsWith(QLatin1Char('-')) || !file.isEmpty()) bad = true;
    else file = s;
  }
  if (bad || file.isEmpty() || out.isEmpty()) {
    Err(QString::fromUtf8(kUsage));
    return 2;
  }
  if (!QFileInfo(file).isFile()) {
    Err(QStringLiteral("pelko-cli: cannot read %1: no such file\n").arg(file));
    return 1;
  }
  HeadlessBook hb;
  QString error;
  LayoutOptions layout;
  layout.single = true;  // one page at a time, as the page numbers say
  if (!LoadHeadless(hb, file, error, layout)) {
    Err(QStringLiteral("pelko-cli: cannot open %1: %2\n").arg(file, error));
    return 1;
  }
  ebook& book = hb.book;
  // The upper bound uses the display page count of the single-page layout loaded above.
  if (page > book.DisplayPageCount()) {
    Err(QStringLiteral("pelko-cli: the book has %1 pages\n").arg(book.DisplayPageCount()));
    return 1;
  }
  // currentPage is 0-based.
  book.currentPage = page - 1;
  // The spread's text becomes a reading list; an empty list means nothing on the page can be
  // spoken, which exits with 1.
  const SpreadText spread = SpreadTextOf(book);
  const ReadingList list = BuildReadingList(book, spread);
  if (list.IsEmpty()) {
    Err(QStringLiteral("pelko-cli: page %1 has no text\n").arg(page));
    return 1;
  }
  const QString text = list.Text();
  const Speech speech = SynthesizeSpeech(text, voice);
  if (!speech.ok) {
    Err(QStringLiteral("pelko-cli: %1\n").arg(speech.error));
    return 1;
  }
  // QSaveFile only replaces OUT on commit, so a failed write leaves no partial WAV behind.
  QSaveFile wav(out);
  if (!wav.open(QIODevice::WriteOnly) || wav.write(WavBytes(speech)) < 0 || !wav.commit()) {
    Err(QStringLiteral("pelko-cli: cannot write %1\n").arg(out));
    return 1;
  }
  QString lines;
  // Each event holds a millisecond offset and a position and length into the synthesized text,
  // e.g. ms 1200, position 6, length 5 prints "1200" and those five characters.
  for (const SpokenWord& w : speech.words) lines += QStringLiteral("%1\t%2\n").arg(w.ms).arg(text.mid(w.position, w.length));
  Out(lines);
  return 0;
}

Register speak({"speak", "BOOK [--page N] [--voice NAME] -o OUT.wav",
                "read page N aloud into a WAV file; print each word event as milliseconds, a tab and the word", Speak});

}  // namespace
}  // namespace pelko::cli
