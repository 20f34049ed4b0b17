// The text splitter over any bytes: line ends in every encoding, character
// counts, parts written and removed again.
#include <QDir>
#include <QFile>

#include "core/formats/TextSplitter.h"
#include "fuzz/FuzzUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pelko::fuzz::Init();
  if (size == 0) return 0;
  // The first byte chooses the number of parts.
  const QString path = pelko::fuzz::WriteTemp(data + 1, size - 1, QStringLiteral(".txt"));
  pelko::SplitRequest request;
  request.source = path;
  request.parts = 1 + data[0] % 7;
  request.prefix = QStringLiteral("part");
  const pelko::SplitResult r = pelko::SplitText(request);
  QByteArray joined;
  for (const QString& p : r.written) {
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    QByteArray b = f.readAll();
    if (b.startsWith("\xEF\xBB\xBF")) b.remove(0, 3);
    else if (b.startsWith("\xFF\xFE") || b.startsWith("\xFE\xFF")) b.remove(0, 2);
    joined += b;
    f.remove();
  }
  if (r.ok) {
    // The parts' bodies are the source's body, byte for byte.
    QByteArray source(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (source.startsWith("\xEF\xBB\xBF")) source.remove(0, 3);
    else if (source.startsWith("\xFF\xFE") || source.startsWith("\xFE\xFF")) source.remove(0, 2);
    if (joined != source) std::abort();
  }
  return 0;
}
