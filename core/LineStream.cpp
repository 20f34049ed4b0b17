#include "core/LineStream.h"

#include <QtEndian>

#include <cstring>

#include "base/CodePage.h"

namespace pelko {

namespace {
constexpr qsizetype kUtf8Sample = 8192;
constexpr qsizetype kStatisticsSample = 65535;

// Hands decoded units to the caller's string, reusing its buffer when it
// owns one of about the right size (the page thread reads into the same
// string line after line) and allocating an exact one otherwise, so that
// stored paragraphs do not carry spare capacity.
void AssignUnits(QString& line, const char16_t* units, qsizetype n) {
  if (line.isDetached() && line.capacity() >= n && line.capacity() <= 2 * n + 32) {
    line.resize(n);
    std::memcpy(static_cast<void*>(line.data()), units, size_t(n) * sizeof(char16_t));
  } else {
    line = QString(reinterpret_cast<const QChar*>(units), n);
  }
}
}  // namespace


// The UTF-8 sample may lose a character cut by the sample's end, and only
// that: at most three trailing bytes that begin a sequence they do not finish.
// A sample that is the whole file is taken as it stands.
QByteArrayView WithoutCutCharacter(QByteArrayView sample) {
  const auto* s = reinterpret_cast<const unsigned char*>(sample.data());
  const qsizetype n = sample.size();
  for (qsizetype back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char c = s[n - back];
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const qsizetype need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? sample.first(n - back) : sample;
  }
  return sample;
}

int TLineStream::DetectEncoding(QByteArrayView sample, bool useStatistics) {
  const bool cut = sample.size() > kUtf8Sample;
  QByteArrayView utf8Sample = sample.first(std::min(sample.size(), kUtf8Sample));
  if (cut) utf8Sample = WithoutCutCharacter(utf8Sample);
  if (IsValidUtf8(utf8Sample)) return kEncodingUtf8;
  // UTF-16 without a mark is recognised before the GBK/Big5 statistics, which
  // would otherwise take its byte pairs for one of the two.
  if (LooksLikeUtf16Le(sample.first(std::min(sample.size(), kUtf8Sample)))) return kEncodingUtf16Le;
  const int sys = SystemCodePage();
  if (useStatistics && (sys == kCodePageGbk || sys == kCodePageBig5))
    return DetectGbBig5(sample.first(std::min(sample.size(), kStatisticsSample)));
  return kEncodingAnsi;
}

TLineStream::TLineStream(const QString& path, bool useStatistics, bool forReading) : file_(path) {
  if (!forReading) {
    encoding_ = kEncodingUtf8;
    file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    return;
  }
  if (!file_.open(QIODevice::ReadOnly)) return;
  const QByteArray head = file_.read(3);
  const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
  qint64 start = 0;
  if (head.size() < 2) {
    encoding_ = kEncodingAnsi;
  } else if (h[0] == 0xFF && h[1] == 0xFE) {
    encoding_ = kEncodingUtf16Le;
    start = 2;
  } else if (h[0] == 0xFE && h[1] == 0xFF) {
    encoding_ = kEncodingUtf16Be;
    start = 2;
  } else if (head.size() == 3 && h[0] == 0xEF && h[1] == 0xBB && h[2] == 0xBF) {
    encoding_ = kEncodingUtf8;
    start = 3;
  } else {
    file_.seek(0);
    encoding_ = DetectEncoding(file_.peek(kStatisticsSample), useStatistics);
  }
  file_.seek(start);
  codePage_ = EncodingCodePage(encoding_);
  if (codePage_ == kCodePageSystem) codePage_ = SystemCodePage();
  fastTable_ = HasDoubleByteTable(codePage_);
  decoder_ = MakeDecoder(codePage_);
  form_.codePage = codePage_;
  form_.signature = start > 0;
}

void TLineStream::NoteLineEnd(qsizetype crsBefore) {
  if (!lineEndSeen_) {
    lineEndSeen_ = true;
    form_.crLf = crsBefore > 0;
  }
  // A second CR before the line end is dropped with the first.
  if (crsBefore > 1) form_.reshaped = true;
  lastLineEnded_ = true;
}

void TLineStream::NoteEnd() {
  form_.known = true;
  form_.finalLineEnd = lastLineEnded_;
}

bool TLineStream::Refill() {
  position_ = 0;
  const qint64 got = file_.isOpen() ? file_.read(buffer_.get(), kBufferSize) : -1;
  length_ = got > 0 ? int(got) : 0;
  return length_ > 0;
}

bool TLineStream::ReadLine(QString& line) {
  if (!file_.isOpen() || !file_.isReadable()) {
    line.clear();
    return false;
  }
  return (encoding_ == kEncodingUtf16Le || encoding_ == kEncodingUtf16Be) ? ReadUnits(line) : ReadBytes(line);
}

qsizetype TLineStream::SafeByteCut(QByteArrayView b) const {
  const auto* s = reinterpret_cast<const unsigned char*>(b.data());
  const qsizetype n = b.size();
  if (codePage_ == kCodePageUtf8) {
    qsizetype lead = n - 1;
    while (lead > 0 && (s[lead] & 0xC0) == 0x80) --lead;
    const unsigned char c = s[lead];
    const qsizetype len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return lead + len > n ? lead : n;
  }
  const bool gb18030 = codePage_ == kCodePageGbk || codePage_ == 54936;
  auto width = [&](qsizetype i) -> qsizetype {
    const unsigned char c = s[i];
    switch (codePage_) {
      case kCodePageGbk:
      case kCodePageBig5:
      case 949:
      case 54936:
        if (c < 0x81 || c > 0xFE) return 1;
        // GB18030's four-byte sequences: lead, digit, lead, digit.
        if (gb18030 && i + 1 < n && s[i + 1] >= 0x30 && s[i + 1] <= 0x39) return 4;
        return 2;
      case kCodePageShiftJis: return ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) ? 2 : 1;
      default: return 1;
    }
  };
  qsizetype i = 0, last = 0;
  while (i < n) {
    last = i;
    i += width(i);
  }
  return i > n ? last : n;
}

void TLineStream::DecodeLine(QByteArrayView bytes, QString& line) {
  const qsizetype n = bytes.size();
  if (n == 0) {
    line.resize(0);
    return;
  }
  if (qsizetype(scratch_.size()) < n + 4) scratch_.resize(size_t(n) + 4);
  char16_t* out = scratch_.data();
  qsizetype produced = 0;
  if (fastTable_ && DecodeDoubleByteFast(bytes, codePage_, out, produced)) {
    AssignUnits(line, out, produced);
    return;
  }
  if (!form_.beyondGbk && (codePage_ == kCodePageGbk || codePage_ == 54936)) form_.beyondGbk = HoldsFourByteGb18030(bytes);
  if (decoder_.isValid()) {
    const qsizetype room = decoder_.requiredSpace(n);
    if (qsizetype(scratch_.size()) < room) scratch_.resize(size_t(room));
    out = scratch_.data();
    const QChar* end = decoder_.appendToBuffer(reinterpret_cast<QChar*>(out), bytes);
    AssignUnits(line, out, end - reinterpret_cast<QChar*>(out));
    return;
  }
  line = QString::fromLatin1(bytes);
}

bool TLineStream::ReadBytes(QString& line) {
  for (;;) {
    if (position_ >= length_ && !Refill()) break;
    const char* start = buffer_.get() + position_;
    const qsizetype avail = length_ - position_;
    const qsizetype room = kByteLineLimit - carry_.size();
    const qsizetype scan = std::min(avail, room);
    const char* lf = static_cast<const char*>(memchr(start, '\n', size_t(scan)));
    if (lf) {
      position_ = int(lf - buffer_.get()) + 1;
      QByteArrayView bytes;
      if (carry_.isEmpty()) {
        bytes = QByteArrayView(start, lf - start);  // the common case: no copy
      } else {
        carry_.append(start, lf - start);
        bytes = carry_;
      }
      qsizetype crs = 0;
      while (bytes.endsWith('\r')) bytes.chop(1), ++crs;
      NoteLineEnd(crs);
      if (bytes.contains('\r')) form_.reshaped = true;
      DecodeLine(bytes, line);
      carry_.resize(0);
      return true;
    }
    if (avail >= room) {
      // The line reaches the length limit: return what fits, keep the rest
      // for the next call.
      form_.reshaped = true;
      lastLineEnded_ = false;
      carry_.append(start, room);
      position_ += int(room);
      const qsizetype cut = SafeByteCut(carry_);
      DecodeLine(QByteArrayView(carry_).first(cut), line);
      carry_.remove(0, cut);
      return true;
    }
    carry_.append(start, avail);
    position_ = length_;
  }
  if (carry_.isEmpty()) {
    NoteEnd();
    line.resize(0);
    return false;
  }
  QByteArrayView bytes(carry_);
  // CRs at the very end of the file are no line end of this reader's: they
  // would not come back.
  if (bytes.contains('\r')) form_.reshaped = true;
  while (bytes.endsWith('\r')) bytes.chop(1);
  lastLineEnded_ = false;
  DecodeLine(bytes, line);
  carry_.resize(0);
  if (line.isEmpty()) NoteEnd();
  return !line.isEmpty();
}

bool TLineStream::ReadUnits(QString& line) {
  // Reads start at even file offsets and fill whole buffers, so units are
  // always aligned on buffer positions; only a file of odd length leaves a
  // lone byte at its very end.
  const bool be = encoding_ == kEncodingUtf16Be;
  const char lf0 = be ? 0 : '\n', lf1 = be ? '\n' : 0;
  QByteArray collected;
  collected.swap(carry_);
  // Decodes one line; crs counts the CR units it ended with (they are
  // dropped).
  auto finish = [&](QByteArray& bytes, qsizetype& crs) {
    if (bytes.size() % 2) {
      bytes.chop(1);
      form_.reshaped = true;  // a lone byte at the very end
    }
    crs = 0;
    while (bytes.size() >= 2) {  // CR units directly before the line end
      const char a = bytes[bytes.size() - 2], b = bytes[bytes.size() - 1];
      if (!(be ? (a == 0 && b == '\r') : (a == '\r' && b == 0))) break;
      bytes.chop(2);
      ++crs;
    }
    const qsizetype units = bytes.size() / 2;
    QString s(units, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    char16_t* out = reinterpret_cast<char16_t*>(s.data());
    for (qsizetype i = 0; i < units; ++i)
      out[i] = be ? qFromBigEndian<quint16>(p + 2 * i) : qFromLittleEndian<quint16>(p + 2 * i);
    if (s.contains(QLatin1Char('\r'))) form_.reshaped = true;
    return s;
  };
  qsizetype crs = 0;
  for (;;) {
    if (position_ >= length_ && !Refill()) break;
    int i = position_;
    const char* buf = buffer_.get();
    while (i + 1 < length_ && !(buf[i] == lf0 && buf[i + 1] == lf1)) i += 2;
    if (i + 1 < length_) {
      collected.append(buf + position_, i - position_);
      position_ = i + 2;
      line = finish(collected, crs);
      NoteLineEnd(crs);
      return true;
    }
    collected.append(buf + position_, length_ - position_);
    position_ = length_;
    if (collected.size() >= 2 * kUnitLineLimit) {
      qsizetype cut = 2 * kUnitLineLimit;
      const auto* p = reinterpret_cast<const uchar*>(collected.constData());
      const quint16 last = be ? qFromBigEndian<quint16>(p + cut - 2) : qFromLittleEndian<quint16>(p + cut - 2);
      if (QChar::isHighSurrogate(last)) cut -= 2;  // never split a surrogate pair
      carry_ = collected.mid(cut);
      collected.truncate(cut);
      line = finish(collected, crs);
      form_.reshaped = true;
      lastLineEnded_ = false;
      return true;
    }
  }
  if (collected.isEmpty()) {
    NoteEnd();
    line.clear();
    return false;
  }
  line = finish(collected, crs);
  if (crs > 0) form_.reshaped = true;
  lastLineEnded_ = false;
  return true;
}

bool TLineStream::WriteLine(const QString& line) {
  if (!file_.isWritable()) return false;
  const QByteArray bytes = line.toUtf8() + "\r\n";
  return file_.write(bytes) == bytes.size();
}

}  // namespace pelko
