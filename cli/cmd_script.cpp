// s2t and t2s: simplified <-> traditional Chinese over a file or stdin.
#include <QFile>

#include <cstdio>

#include "base/ScriptConversion.h"
#include "cli/Cli.h"

namespace pelko::cli {
namespace {

// Takes no argument or one; none or "-" reads stdin. Both conversion tables are checked after the
// input opens, and output goes to stdout as UTF-8.
int Convert(const QStringList& args, const char* name, QString (*convert)(const QString&)) {
  if (args.size() > 1) {
    Err(QStringLiteral("usage: pelko-cli %1 [FILE]\n").arg(QString::fromLatin1(name)));
    return 2;
  }
  QFile in;
  const bool fromFile = !args.isEmpty() && args[0] != QLatin1String("-");
  if (fromFile) in.setFileName(args[0]);
  // Opening stdin through QFile lets both sources share the same read loop.
  if (fromFile ? !in.open(QIODevice::ReadOnly) : !in.open(stdin, QIODevice::ReadOnly)) {
    Err(QStringLiteral("pelko-cli: cannot read %1: %2\n").arg(fromFile ? args[0] : QStringLiteral("stdin"), in.errorString()));
    return 1;
  }
  if (!ScriptConverter().CanConvertToTraditional() || !ScriptConverter().CanConvertToSimplified()) {
    Err(QStringLiteral("pelko-cli: the script tables are missing\n"));
    return 1;
  }
  // Convert by lines in blocks of about 4 MiB: a phrase never spans a line
  // break, and memory stays bounded on large files.
  QByteArray pending;
  auto flush = [&](bool last) {
    // Without last, text is cut just after the final newline: pending "ab\ncd" converts "ab\n" and
    // keeps "cd". With no newline yet, the cut is 0 and nothing is converted. Because cuts fall
    // only at newlines, a UTF-8 character split across blocks is never decoded in halves.
    qsizetype cut = last ? pending.size() : pending.lastIndexOf('\n') + 1;
    if (cut <= 0) return;
    const QByteArray out = convert(QString::fromUtf8(pending.constData(), cut)).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    pending.remove(0, cut);
  };
  while (true) {
    // 4 << 20 is 4194304 bytes; a single line longer than that keeps growing pending until its
    // newline or the end arrives.
    const QByteArray chunk = in.read(4 << 20);
    if (chunk.isEmpty()) break;
    pending += chunk;
    flush(false);
  }
  // Converts whatever is left after the last newline, including a file with no newline at all.
  flush(true);
  std::fflush(stdout);
  return 0;
}

int S2t(const QStringList& args) { return Convert(args, "s2t", &ToTraditional); }
int T2s(const QStringList& args) { return Convert(args, "t2s", &ToSimplified); }

Register s2t({"s2t", "[FILE]", "convert UTF-8 text (stdin when no FILE) from simplified to traditional Chinese", S2t});
Register t2s({"t2s", "[FILE]", "convert UTF-8 text (stdin when no FILE) from traditional to simplified Chinese", T2s});

}  // namespace
}  // namespace pelko::cli
