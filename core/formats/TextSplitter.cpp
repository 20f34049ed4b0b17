/*
 * Splits a text file into numbered parts by streaming it twice through ForEachLine, which hands
 * over whole lines, each with its line end, in the source encoding. The first pass adds up
 * CharCounter's count plus 2 for every line to get a total and a per-part target. The second pass
 * copies each line's raw bytes into the current QSaveFile part and moves to the next part once
 * that part's sum reaches the target. Progress counts the bytes of both passes. A failure or a
 * stop cancels the open part and removes the committed parts that were not there before.
 */
#include "core/formats/TextSplitter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

#include "base/CodePage.h"
#include "base/TextDecoding.h"
#include "core/Ebook.h"
#include "core/LineStream.h"

namespace pelko {

namespace {

// This is both the read size and the threshold at which pending output is flushed.
constexpr qint64 kChunk = qint64(1) << 20;

QByteArray MarkFor(int encoding) {
  switch (encoding) {
    case kEncodingUtf16Le: return QByteArray("\xFF\xFE", 2);
    case kEncodingUtf16Be: return QByteArray("\xFE\xFF", 2);
    case kEncodingUtf8: return QByteArray("\xEF\xBB\xBF", 3);
    default: return {};
  }
}

// Returns the length of a leading byte-order mark, so that both passes start after it. A file with
// no mark returns 0.
qint64 MarkLength(const QByteArray& head) {
  if (head.startsWith("\xEF\xBB\xBF")) return 3;
  if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) return 2;
  return 0;
}

bool DoubleByteCodePage(int codePage) {
  return codePage == kCodePageGbk || codePage == kCodePageBig5 || codePage == kCodePageShiftJis;
}

// Characters of one line (its line end not counted), as the line reader
// would decode them, counted from the bytes.
class CharCounter {
 public:
  explicit CharCounter(int encoding) : encoding_(encoding) {
    int cp = EncodingCodePage(encoding);
    if (cp == kCodePageSystem) cp = SystemCodePage();
    doubleByte_ = DoubleByteCodePage(cp);
  }
  qint64 operator()(QByteArrayView line) const {
    const auto* b = reinterpret_cast<const unsigned char*>(line.data());
    qsizetype n = line.size();
    const bool wide = encoding_ == kEncodingUtf16Le || encoding_ == kEncodingUtf16Be;
    const int unit = wide ? 2 : 1;
    // Drop the line end: LF, CR LF.
    auto isUnit = [&](qsizetype at, char c) {
      if (!wide) return b[at] == static_cast<unsigned char>(c);
      const bool le = encoding_ == kEncodingUtf16Le;
      return b[at + (le ? 0 : 1)] == static_cast<unsigned char>(c) && b[at + (le ? 1 : 0)] == 0;
    };
    // The LF goes first, so a CR LF end loses both bytes. The line end is left out here because
    // the callers add 2 per line themselves.
    if (n >= unit && isUnit(n - unit, '\n')) n -= unit;
    if (n >= unit && isUnit(n - unit, '\r')) n -= unit;
    if (wide) return n / 2;
    qint64 count = 0;
    if (encoding_ == kEncodingUtf8) {
      // A UTF-8 byte is counted unless it is a continuation byte, and lead bytes of 0xF0 or above
      // count twice as a surrogate pair. For example, C3 A9 F0 9F 98 80 counts 1 + 2 = 3.
      for (qsizetype i = 0; i < n; ++i) count += ((b[i] & 0xC0) != 0x80) + (b[i] >= 0xF0);
      return count;
    }
    if (!doubleByte_) return n;
    // A lead byte of 0x81 or above takes its trail byte with it. For example, 41 B0 A1 gives 2
    // characters.
    for (qsizetype i = 0; i < n; ++count) i += (b[i] >= 0x81 && i + 1 < n) ? 2 : 1;
    return count;
  }

 private:
  int encoding_;
  bool doubleByte_ = false;
};

// Calls fn for every line of the file's body (from `start`), each with its
// line end; a last line without one too.  False when reading failed or fn
// asked to stop.
bool ForEachLine(QFile& file, qint64 start, int encoding, const std::function<bool(QByteArrayView)>& fn) {
  const bool wide = encoding == kEncodingUtf16Le || encoding == kEncodingUtf16Be;
  const int lfAt = encoding == kEncodingUtf16Be ? 1 : 0;  // where the 0x0A byte sits in its unit
  if (!file.seek(start)) return false;
  QByteArray buffer;
  qint64 bufferStart = 0;  // body offset of buffer[0]
  for (;;) {
    // The unfinished tail of the previous read stays at the front of the buffer, and new bytes are
    // appended after it.
    const qsizetype kept = buffer.size();
    buffer.resize(kept + kChunk);
    const qint64 got = file.read(buffer.data() + kept, kChunk);
    if (got < 0) return false;
    buffer.resize(kept + got);
    const bool atEnd = got == 0;
    const char* d = buffer.constData();
    qsizetype lineStart = 0, from = 0;
    for (;;) {
      const void* hit = from < buffer.size() ? std::memchr(d + from, '\n', size_t(buffer.size() - from)) : nullptr;
      if (!hit) break;
      const qsizetype at = static_cast<const char*>(hit) - d;
      from = at + 1;
      if (wide) {
        const qint64 body = bufferStart + at;
        // A 0x0A byte ends a UTF-16 line only when it sits at the LF byte's position in its unit
        // and its partner byte is 0. For example, U+010A in UTF-16LE is 0A 01 and is skipped.
        if (body % 2 != lfAt) continue;
        const qsizetype unitStart = at - lfAt;
        // The loop stops with lineStart unchanged, so this unit is scanned again after the next
        // read.
        if (unitStart + 1 >= buffer.size()) break;  // the other byte is not read yet
        if (d[unitStart + (1 - lfAt)] != 0) continue;
        const qsizetype end = unitStart + 2;
        if (!fn(QByteArrayView(d + lineStart, end - lineStart))) return false;
        lineStart = end;
        from = end;
      } else {
        if (!fn(QByteArrayView(d + lineStart, at + 1 - lineStart))) return false;
        lineStart = at + 1;
      }
    }
    if (atEnd) {
      if (lineStart < buffer.size() && !fn(QByteArrayView(d + lineStart, buffer.size() - lineStart))) return false;
      return true;
    }
    // Only the unfinished line is kept. bufferStart advances by the dropped bytes, so the unit
    // parity check stays right across reads.
    bufferStart += lineStart;
    buffer.remove(0, lineStart);
  }
}

}  // namespace

QString DefaultSplitPrefix(const QString& source) { return QFileInfo(source).completeBaseName() + QLatin1Char('_'); }

QStringList SplitOutputPaths(const SplitRequest& r) {
  const QFileInfo src(r.source);
  const QDir folder(r.folder.isEmpty() ? src.absolutePath() : r.folder);
  // The prefix names files: it never holds a folder.
  const QString prefix = CleanFileName(r.prefix.isEmpty() ? DefaultSplitPrefix(r.source) : r.prefix);
  // Only the last suffix is kept. For example, "notes.txt" split into 3 gives notes_1.txt to
  // notes_3.txt, and a source without an extension gives parts with none.
  const QString ext = src.suffix().isEmpty() ? QString() : QLatin1Char('.') + src.suffix();
  QStringList out;
  for (int j = 1; j <= r.parts; ++j) out.append(folder.filePath(prefix + QString::number(j) + ext));
  return out;
}

QString FormatSplitSize(qint64 bytes) {
  // For example, 1,572,864 bytes shows as "1.50M" and 512 bytes as "0.50K".
  if (bytes >= (qint64(1) << 30)) return QString::asprintf("%0.2fG", double(bytes) / double(qint64(1) << 30));
  if (bytes < (qint64(1) << 20)) return QString::asprintf("%0.2fK", double(bytes) / 1024.0);
  return QString::asprintf("%0.2fM", double(bytes) / double(qint64(1) << 20));
}

SplitResult SplitText(const SplitRequest& r, const std::function<bool(qint64, qint64)>& progress) {
  SplitResult result;
  auto fail = [&](const QString& why) {
    result.error = why;
    return result;
  };
  if (r.parts <= 0) return fail(QStringLiteral("the number of parts must be above 0"));
  QFile file(r.source);
  if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
  const QStringList outputs = SplitOutputPaths(r);
  const QString canonicalSource = QFileInfo(r.source).canonicalFilePath();
  for (const QString& o : outputs) {
    // Canonical paths catch a part that reaches the source through links or relative segments.
    if (QFileInfo(o).canonicalFilePath() == canonicalSource) return fail(QStringLiteral("a part would replace the source: ") + o);
    // A dangling symlink also counts as existing, because exists() is false for it.
    if (QFileInfo::exists(o) || QFileInfo(o).isSymLink()) result.existing.append(o);
  }
  if (!result.existing.isEmpty() && !r.overwrite)
    return fail(QStringLiteral("exists: ") + result.existing.join(QStringLiteral(", ")));

  const qint64 start = MarkLength(file.peek(3));
  result.encoding = TLineStream(r.source, true).Encoding();
  const CharCounter count(result.encoding);
  // Each pass reads the body once. The floor of 1 keeps the work above 0 for an empty body.
  const qint64 work = 2 * std::max<qint64>(1, file.size() - start);
  qint64 done = 0;
  auto step = [&](qint64 bytes) {
    // Progress is reported only when done crosses a 4 MiB boundary, for example going from
    // 4,194,000 to 4,195,000 bytes. A false reply stops the pass.
    const qint64 before = done >> 22;
    done += bytes;
    return !progress || (done >> 22) == before || progress(done, work);
  };

  // Pass 1: the size of the whole in characters.
  qint64 total = 0;
  if (!ForEachLine(file, start, result.encoding, [&](QByteArrayView line) {
        // Every line end counts as 2 characters whatever its bytes, matching SplitResult::total.
        total += count(line) + 2;
        return step(line.size());
      }))
    return fail(file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("cancelled"));
  result.total = total;
  // For example, a total of 1000 split into 3 parts gives a target of 333. With lines of 200 each,
  // the first part takes 2 lines (400) before it closes.
  const qint64 target = total / r.parts;

  // Pass 2: each part takes lines while it is below the target (so it may
  // end one line beyond); the last takes the rest.
  QStringList created;
  // Files that existed before are left in place, already replaced by their new part.
  auto removeCreated = [&] {
    for (const QString& c : created)
      if (!result.existing.contains(c)) QFile::remove(c);
  };
  const QByteArray mark = MarkFor(result.encoding);
  int part = 0;
  qint64 sum = 0;
  std::unique_ptr<QSaveFile> out;
  QByteArray pending;
  QString error;
  auto flush = [&] {
    // Only the first write error is kept. After it, every flush returns false.
    if (out && !pending.isEmpty() && out->write(pending) != pending.size()) error = out->errorString();
    pending.clear();
    return error.isEmpty();
  };
  auto openPart = [&] {
    out = std::make_unique<QSaveFile>(outputs[part]);
    if (!out->open(QIODevice::WriteOnly)) {
      error = out->errorString();
      return false;
    }
    pending = mark;
    sum = 0;
    return true;
  };
  auto closePart = [&] {
    if (!flush()) return false;
    if (!out->commit()) {
      error = out->errorString();
      return false;
    }
    created.append(outputs[part]);
    out.reset();
    return true;
  };
  bool ok = openPart();
  if (ok)
    ok = ForEachLine(file, start, result.encoding, [&](QByteArrayView line) {
      // The check runs before the append, so a part closes only once it has reached the target.
      // When the target is 0 (for example, a total of 3 for 5 parts), every part but the last
      // closes empty.
      while (part + 1 < r.parts && sum >= target) {
        if (!closePart()) return false;
        ++part;
        if (!openPart()) return false;
      }
      pending.append(line);
      sum += count(line) + 2;
      // Pending bytes are written once they reach kChunk, which bounds the memory used however
      // large the file is.
      if (pending.size() >= kChunk && !flush()) return false;
      return step(line.size());
    });
  if (ok) ok = closePart();
  while (ok && part + 1 < r.parts) {  // parts left without lines
    ++part;
    // Each such part still gets a file holding only the mark, so that written lists every path.
    ok = openPart() && closePart();
  }
  if (!ok) {
    // Cancelling discards the open part's temporary file and leaves any earlier file at that path
    // untouched.
    if (out) out->cancelWriting();
    removeCreated();
    // When nothing recorded an error and the file reports none, the split was stopped through
    // progress.
    if (error.isEmpty()) error = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("cancelled");
    return fail(error);
  }
  result.written = outputs;
  result.ok = true;
  return result;
}

}  // namespace pelko
