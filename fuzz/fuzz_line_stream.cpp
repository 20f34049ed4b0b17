// A text file read line by line, as the page thread reads books: detection
// once at the start, then lines cut at the length limits; then the lines
// written back in the form the reader learnt, as closing an edited book does.
#include "core/LineStream.h"
#include "core/TextWriteBack.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString path = pelko::fuzz::WriteTemp(data, size, QStringLiteral(".txt"));
  for (bool statistics : {true, false}) {
    pelko::TLineStream in(path, statistics);
    if (!in.IsOpen()) continue;
    QString line;
    QStringList lines;
    // Every call must consume input: more lines than bytes is a hang.
    while (in.ReadLine(line)) {
      lines.append(line);
      if (lines.size() > qsizetype(size) + 1) __builtin_trap();
    }
    const pelko::TextSourceForm form = in.Form();
    if (!form.known) __builtin_trap();
    pelko::UnwritableCharacter why;
    pelko::EncodeInSourceForm(lines, form, &why);
  }
  return 0;
}
