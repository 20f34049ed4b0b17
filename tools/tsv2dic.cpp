// Writes a dictionary pair NAME.dic + NAME.index from a TSV file of
// "headword<TAB>definition" lines (UTF-8; "\n" in a definition stands for a
// line break and becomes <br>), or with --words a Mongolian word list
// (plain "key|word probability" lines) in its stored, scrambled form.
//
//   pelko-tsv2dic --title TITLE IN.tsv OUT.dic
//   pelko-tsv2dic --words IN.txt OUT.dic
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

#include "social/dict/Dictionary.h"
#include "social/mongol/MongolIme.h"

using namespace pelko;

static int Usage() {
  std::fprintf(stderr, "usage: pelko-tsv2dic --title TITLE IN.tsv OUT.dic\n"
                       "       pelko-tsv2dic --words IN.txt OUT.dic\n");
  return 2;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  const bool words = args.value(0) == QLatin1String("--words");
  if (args.size() != (words ? 3 : 4) || (!words && args[0] != QLatin1String("--title"))) return Usage();
  const QString inPath = args[args.size() - 2], outPath = args.back();
  QFile in(inPath);
  if (!in.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "pelko-tsv2dic: cannot read %s\n", qPrintable(inPath));
    return 1;
  }
  const QByteArray bytes = in.readAll();
  if (words) {
    MongolWordList check;
    if (!check.LoadText(bytes)) {
      std::fprintf(stderr, "pelko-tsv2dic: no \"key|word probability\" line in %s\n", qPrintable(inPath));
      return 1;
    }
    QSaveFile out(outPath);
    const QByteArray stored = MongolWordList::Scramble(bytes);
    if (!out.open(QIODevice::WriteOnly) || out.write(stored) != stored.size() || !out.commit()) {
      std::fprintf(stderr, "pelko-tsv2dic: cannot write %s\n", qPrintable(outPath));
      return 1;
    }
    std::printf("%d keys\n", check.KeyCount());
    return 0;
  }
  const QString title = args[1];
  QVector<std::pair<QString, QString>> entries;
  int bad = 0;
  for (const QByteArray& raw : bytes.split('\n')) {
    QByteArray line = raw;
    if (line.endsWith('\r')) line.chop(1);
    if (line.isEmpty()) continue;
    const qsizetype tab = line.indexOf('\t');
    if (tab <= 0) {
      ++bad;
      continue;
    }
    QString def = QString::fromUtf8(line.mid(tab + 1));
    def.replace(QLatin1String("\\n"), QLatin1String("<br>"));
    entries.append({QString::fromUtf8(line.left(tab)), def});
  }
  QString error;
  if (!WriteDictionary(outPath, title, entries, &error)) {
    std::fprintf(stderr, "pelko-tsv2dic: %s\n", qPrintable(error));
    return 1;
  }
  std::printf("%lld entries%s\n", static_cast<long long>(entries.size()),
              bad ? qPrintable(QStringLiteral(", %1 lines without a tab skipped").arg(bad)) : "");
  return 0;
}
