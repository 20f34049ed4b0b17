// A text file read line by line, as the page thread reads books: detection
// once at the start, then lines cut at the length limits.
#include "core/LineStream.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  const QString path = pelko::fuzz::WriteTemp(data, size, QStringLiteral(".txt"));
  for (bool statistics : {true, false}) {
    pelko::TLineStream in(path, statistics);
    if (!in.IsOpen()) continue;
    QString line;
    qsizetype lines = 0;
    // Every call must consume input: more lines than bytes is a hang.
    while (in.ReadLine(line))
      if (++lines > qsizetype(size) + 1) __builtin_trap();
  }
  return 0;
}
