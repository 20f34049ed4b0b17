#include "core/LineStream.h"

#include <QtEndian>

#include "core/CodePage.h"

namespace pelko {

namespace {
constexpr qsizetype kUtf8Sample = 8192;
constexpr qsizetype kStatisticsSample = 65535;
}  // namespace

int TLineStream::DetectEncoding(QByteArrayView sample, bool useStatistics) {
  QByteArrayView utf8Sample = sample.first(std::min(sample.size(), kUtf8Sample));
  // A character cut by the end of the sample must not count against UTF-8.
  while (!utf8Sample.isEmpty() && (static_cast<unsigned char>(utf8Sample.back()) & 0x80))
    utf8Sample.chop(1);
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
}

bool TLineStream::Refill() {
  position_ = 0;
  const qint64 got = file_.isOpen() ? file_.read(buffer_, kBufferSize) : -1;
  length_ = got > 0 ? int(got) : 0;
  return length_ > 0;
}

bool TLineStream::ReadLine(QString& line) {
  line.clear();
  if (!file_.isOpen() || !file_.isReadable()) return false;
  return (encoding_ == kEncodingUtf16Le || encoding_ == kEncodingUtf16Be) ? ReadUnits(line) : ReadBytes(line);
}

qsizetype TLineStream::SafeByteCut(const QByteArray& b) const {
  const auto* s = reinterpret_cast<const unsigned char*>(b.constData());
  const qsizetype n = b.size();
  if (codePage_ == kCodePageUtf8) {
    qsizetype lead = n - 1;
    while (lead > 0 && (s[lead] & 0xC0) == 0x80) --lead;
    const unsigned char c = s[lead];
    const qsizetype len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return lead + len > n ? lead : n;
  }
  auto isLead = [this](unsigned char c) {
    switch (codePage_) {
      case kCodePageGbk:
      case kCodePageBig5:
      case 949:
      case 54936: return c >= 0x81 && c <= 0xFE;
      case kCodePageShiftJis: return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
      default: return false;
    }
  };
  qsizetype i = 0, last = 0;
  while (i < n) {
    last = i;
    i += isLead(s[i]) ? 2 : 1;
  }
  return i > n ? last : n;
}

QString TLineStream::DecodeLine(const QByteArray& bytes) {
  if (codePage_ == kCodePageUtf8) return QString::fromUtf8(bytes);
  // One converter for the whole file: making one per line is costly.
  if (!decoder_.isValid()) decoder_ = MakeDecoder(codePage_);
  if (decoder_.isValid()) return decoder_.decode(bytes);
  return QString::fromLatin1(bytes);
}

bool TLineStream::ReadBytes(QString& line) {
  QByteArray collected;
  collected.swap(carry_);
  bool any = !collected.isEmpty();
  for (;;) {
    if (position_ >= length_ && !Refill()) break;
    any = true;
    const char* start = buffer_ + position_;
    const char* lf = static_cast<const char*>(memchr(start, '\n', size_t(length_ - position_)));
    if (lf) {
      collected.append(start, lf - start);
      position_ = int(lf - buffer_) + 1;
      while (collected.endsWith('\r')) collected.chop(1);
      line = DecodeLine(collected);
      return true;
    }
    collected.append(start, length_ - position_);
    position_ = length_;
    if (collected.size() >= kByteLineLimit) {
      const qsizetype cut = SafeByteCut(collected.first(kByteLineLimit));
      carry_ = collected.mid(cut);
      collected.truncate(cut);
      line = DecodeLine(collected);
      return true;
    }
  }
  if (!any) return false;
  while (collected.endsWith('\r')) collected.chop(1);
  line = DecodeLine(collected);
  return !collected.isEmpty();
}

bool TLineStream::ReadUnits(QString& line) {
  // Reads start at even file offsets and fill whole buffers, so units are
  // always aligned on buffer positions; only a file of odd length leaves a
  // lone byte at its very end.
  const bool be = encoding_ == kEncodingUtf16Be;
  const char lf0 = be ? 0 : '\n', lf1 = be ? '\n' : 0;
  QByteArray collected;
  collected.swap(carry_);
  auto finish = [&](QByteArray& bytes) {
    if (bytes.size() % 2) bytes.chop(1);
    while (bytes.size() >= 2) {  // CR units directly before the line end
      const char a = bytes[bytes.size() - 2], b = bytes[bytes.size() - 1];
      if (!(be ? (a == 0 && b == '\r') : (a == '\r' && b == 0))) break;
      bytes.chop(2);
    }
    const qsizetype units = bytes.size() / 2;
    QString s(units, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    char16_t* out = reinterpret_cast<char16_t*>(s.data());
    for (qsizetype i = 0; i < units; ++i)
      out[i] = be ? qFromBigEndian<quint16>(p + 2 * i) : qFromLittleEndian<quint16>(p + 2 * i);
    return s;
  };
  for (;;) {
    if (position_ >= length_ && !Refill()) break;
    int i = position_;
    while (i + 1 < length_ && !(buffer_[i] == lf0 && buffer_[i + 1] == lf1)) i += 2;
    if (i + 1 < length_) {
      collected.append(buffer_ + position_, i - position_);
      position_ = i + 2;
      line = finish(collected);
      return true;
    }
    collected.append(buffer_ + position_, length_ - position_);
    position_ = length_;
    if (collected.size() >= 2 * kUnitLineLimit) {
      qsizetype cut = 2 * kUnitLineLimit;
      const auto* p = reinterpret_cast<const uchar*>(collected.constData());
      const quint16 last = be ? qFromBigEndian<quint16>(p + cut - 2) : qFromLittleEndian<quint16>(p + cut - 2);
      if (QChar::isHighSurrogate(last)) cut -= 2;  // never split a surrogate pair
      carry_ = collected.mid(cut);
      collected.truncate(cut);
      line = finish(collected);
      return true;
    }
  }
  if (collected.isEmpty()) return false;
  line = finish(collected);
  return true;
}

bool TLineStream::WriteLine(const QString& line) {
  if (!file_.isWritable()) return false;
  const QByteArray bytes = line.toUtf8() + "\r\n";
  return file_.write(bytes) == bytes.size();
}

}  // namespace pelko
