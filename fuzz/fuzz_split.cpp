// The text splitter over any bytes: line ends in every encoding, character
// counts, parts written and removed again.
#include <QDir>
#include <QFile>

#include "base/TextDecoding.h"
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
  // Only a Unicode source's parts carry its mark; a code-page part may well
  // begin with bytes that look like one.
  const QByteArray mark = r.encoding == pelko::kEncodingUtf8      ? QByteArray("\xEF\xBB\xBF")
                          : r.encoding == pelko::kEncodingUtf16Le ? QByteArray("\xFF\xFE")
                          : r.encoding == pelko::kEncodingUtf16Be ? QByteArray("\xFE\xFF")
                                                                  : QByteArray();
  QByteArray joined;
  for (const QString& p : r.written) {
    QFile f(p);
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    QByteArray b = f.readAll();
    if (!mark.isEmpty() && b.startsWith(mark)) b.remove(0, mark.size());
    joined += b;
    f.remove();
  }
  if (r.ok) {
    // The parts' bodies are the source's body, byte for byte.
    QByteArray source(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (!mark.isEmpty() && source.startsWith(mark)) source.remove(0, mark.size());
    if (joined != source) std::abort();
  }
  return 0;
}
