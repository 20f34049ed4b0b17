// split: a text file into parts of about equal size, lines never cut, each
// part in the source's encoding.
#include <QFileInfo>

#include "base/TextDecoding.h"
#include "cli/Cli.h"
#include "core/formats/TextSplitter.h"

namespace pelko::cli {
namespace {

// args[0] is always taken as FILE; options start at index 1 and each needs a following value, so
// an option in the last position marks the call bad, as does an unknown word.
int Split(const QStringList& args) {
  SplitRequest request;
  QString parts;
  bool bad = args.isEmpty();
  for (int i = 1; i < args.size() && !bad; ++i) {
    const QString& a = args[i];
    if (i + 1 >= args.size()) bad = true;
    else if (a == QLatin1String("--parts")) parts = args[++i];
    else if (a == QLatin1String("--prefix")) request.prefix = args[++i];
    else if (a == QLatin1String("--out")) request.folder = args[++i];
    else bad = true;
  }
  bool number = false;
  // An absent --parts leaves parts empty, toInt fails, and the call is a usage error, so --parts
  // is required and must be positive.
  request.parts = parts.toInt(&number);
  if (bad || !number || request.parts <= 0) {
    Err(QStringLiteral("usage: pelko-cli split FILE --parts N [--prefix P] [--out FOLDER]\n"));
    return 2;
  }
  request.source = args[0];
  if (!QFileInfo(request.source).isFile()) {
    Err(QStringLiteral("pelko-cli: cannot read %1: no such file\n").arg(request.source));
    return 1;
  }
  const SplitResult r = SplitText(request);
  if (!r.ok) {
    // When existing files blocked the split, each is named and nothing was written; otherwise the
    // splitter's own error is shown.
    for (const QString& e : r.existing) Err(QStringLiteral("pelko-cli: %1 exists; nothing was written\n").arg(e));
    if (r.existing.isEmpty()) Err(QStringLiteral("pelko-cli: %1: %2\n").arg(request.source, r.error));
    return 1;
  }
  // Each written file is listed, then a closing line with the encoding the source was read in.
  for (const QString& w : r.written) Out(w + QLatin1Char('\n'));
  Out(QStringLiteral("%1\t%2\n").arg(QString::fromUtf8("分割完毕！"), QString::fromLatin1(EncodingName(r.encoding))));
  return 0;
}

Register split({"split", "FILE --parts N [--prefix P] [--out FOLDER]",
                "split a text file into N parts of about equal size (prefix + number + extension, beside it "
                "unless --out), lines never cut, in the source's encoding; never replaces an existing file",
                Split});

}  // namespace
}  // namespace pelko::cli
