#include "core/formats/GzipText.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <algorithm>

#include "base/TextDecoding.h"
#include "core/ImportBudget.h"
#include "core/formats/Importers.h"
#include "core/formats/ZipBook.h"

namespace pelko {
namespace {

constexpr qint64 kMaxCompressed = qint64(256) << 20;

bool IsTarArchive(const QByteArray& bytes) {
  return bytes.size() >= 262 && bytes.mid(257, 5) == QByteArrayLiteral("ustar");
}

}  // namespace

bool InflateGzip(const QByteArray& in, qint64 limit, QByteArray& out, QString& error) {
  out.clear();
  z_stream z{};
  // 16 + window bits: a gzip header and trailer (checked), not zlib's.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    error = QStringLiteral("gzip 文件已损坏");
    return false;
  }
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  z.avail_in = uInt(in.size());
  char buf[64 * 1024];
  bool ok = true;
  for (;;) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const qint64 got = qint64(sizeof buf - z.avail_out);
    if (out.size() + got > limit) {
      error = QStringLiteral("gzip 文件中的文字太多");
      ok = false;
      break;
    }
    out.append(buf, got);
    if (rc == Z_STREAM_END) {
      // Another member may follow (gzip files may be concatenated).
      if (z.avail_in == 0) break;
      if (inflateReset(&z) != Z_OK) {
        ok = false;
        break;
      }
      continue;
    }
    if (rc == Z_BUF_ERROR && z.avail_in == 0) {
      error = QStringLiteral("gzip 文件不完整");
      ok = false;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      error = QStringLiteral("gzip 文件已损坏");
      ok = false;
      break;
    }
  }
  inflateEnd(&z);
  if (!ok) out.clear();
  return ok;
}

bool ReadGzipText(const QString& path, ListSource& out, QString& error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    error = f.errorString();
    return false;
  }
  if (f.size() > kMaxCompressed) {
    error = QStringLiteral("gzip 文件太大");
    return false;
  }
  QByteArray text;
  // A gzip bomb stops where its text passes what a book of this size
  // plausibly holds, instead of filling memory.
  if (!InflateGzip(f.readAll(), ImportBudget::TextLimit(f.size()), text, error)) return false;
  if (IsTarArchive(text)) {
    error = QStringLiteral("gzip 文件里是压缩包，不是文本");
    return false;
  }
  out.paragraphs = NonBlankLines(DecodeBytes(text));
  if (out.paragraphs.isEmpty()) {
    error = QStringLiteral("gzip 文件里没有文字");
    return false;
  }
  // "notes.txt.gz" is the book "notes"; "ls.1.gz" keeps its section.
  QString title = QFileInfo(path).completeBaseName();
  if (title.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) title.chop(4);
  out.title = title;
  return true;
}

}  // namespace pelko
