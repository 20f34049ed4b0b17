// detect and cat: the text decoding as the reader sees it.
#include <QFileInfo>

#include "cli/Cli.h"
#include "cli/HeadlessBook.h"
#include "core/Paragraphs.h"
#include "core/LineStream.h"

namespace pelko::cli {
namespace {

// Fails for a path that is not a regular file even if the stream opened. For an existing path the
// stream's own error is shown; otherwise the message is "no such file".
bool OpenOrComplain(TLineStream& s, const QString& path) {
  if (QFileInfo(path).isFile() && s.IsOpen()) return true;
  Err(QStringLiteral("pelko-cli: cannot read %1: %2\n")
          .arg(path, QFileInfo(path).exists() ? s.ErrorString() : QStringLiteral("no such file")));
  return false;
}

int Detect(const QStringList& args) {
  if (args.isEmpty()) {
    Err(QStringLiteral("usage: pelko-cli detect FILE...\n"));
    return 2;
  }
  int status = 0;
  for (const QString& path : args) {
    TLineStream s(path, true);
    if (!OpenOrComplain(s, path)) {
      status = 1;
      continue;
    }
    qint64 lines = 0;
    QString line;
    while (s.ReadLine(line)) ++lines;
    Out(QStringLiteral("%1\t%2\t%3\n").arg(path, QString::fromLatin1(EncodingName(s.Encoding())), QString::number(lines)));
  }
  return status;
}

// Each text item is joined into paragraphs over its full range, with trailing empty paragraphs
// dropped and empty items skipped. The whole text is buffered and written in one go.
int CatBook(const QString& path) {
  HeadlessBook hb;
  QString error;
  if (!LoadHeadless(hb, path, error)) {
    Err(QStringLiteral("pelko-cli: cannot read %1: %2\n").arg(path, error));
    return 1;
  }
  QByteArray out;
  for (int i = 0; i < hb.book.ItemCount(); ++i) {
    auto text = hb.book.TextItem(i);
    if (!text || text->Count() == 0) continue;
    QStringList paragraphs = JoinParagraphs(*text, 0, text->Count() - 1);
    DropTrailingEmpty(paragraphs);
    for (const QString& p : paragraphs) {
      out += p.toUtf8();
      out += '\n';
    }
  }
  std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
  return 0;
}

int Cat(const QStringList& args) {
  if (args.size() != 1) {
    Err(QStringLiteral("usage: pelko-cli cat FILE\n"));
    return 2;
  }
  // Anything but plain text is opened as the reader opens it, and its text
  // printed one paragraph per line.
  if (QFileInfo(args[0]).isFile() && FormatOfFile(args[0]).kind != FormatKind::Text) return CatBook(args[0]);
  TLineStream s(args[0], true);
  if (!OpenOrComplain(s, args[0])) return 1;
  QString line;
  QByteArray out;
  while (s.ReadLine(line)) {
    out += line.toUtf8();
    out += '\n';
    // Plain text is flushed about every 1 MiB, so memory stays bounded however large the file is.
    if (out.size() > (1 << 20)) {
      std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
      out.clear();
    }
  }
  std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
  return 0;
}

// Both subcommands in this file register during static initialization.
Register detect({"detect", "FILE...", "print each file's detected encoding and line count", Detect});
Register cat({"cat", "FILE", "print the decoded lines as UTF-8", Cat});

}  // namespace
}  // namespace pelko::cli
