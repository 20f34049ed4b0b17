/*
 * Writes a book's text back over the plain-text file it came from, in that file's own code page,
 * signature and line ends. BookParagraphs flattens the text items into paragraphs.
 * EncodeInSourceForm turns them into bytes, or names the first character that cannot make the
 * round trip. WriteTextBack then copies the old file to a numbered backup and replaces it through
 * QSaveFile. The anonymous-namespace helpers search character by character only after a whole
 * paragraph has failed, and SourceEncodingName and DescribeCharacter turn the form and that
 * character into message text.
 */
#include "core/TextWriteBack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>

#include "base/CodePage.h"
#include "core/Ebook.h"

namespace pelko {

namespace {

char32_t CodePointAt(QStringView s, qsizetype i) {
  // When i lands on the low half of a surrogate pair, it steps back to the high half so the whole
  // pair is returned; a lone surrogate comes back as its own code unit.
  if (QChar::isLowSurrogate(s[i].unicode()) && i > 0 && QChar::isHighSurrogate(s[i - 1].unicode())) --i;
  if (QChar::isHighSurrogate(s[i].unicode()) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode()))
    return QChar::surrogateToUcs4(s[i], s[i + 1]);
  return s[i].unicode();
}

// Calls fn with each character of s (a surrogate pair as one) and its
// code point, until fn answers true; that code point, or 0.
template <typename Fn>
char32_t FindCharacter(QStringView s, Fn fn) {
  for (qsizetype i = 0; i < s.size();) {
    // n is 2 only for a well-formed pair, so a lone high surrogate is passed as a single unit and
    // the loop still advances.
    const qsizetype n = QChar::isHighSurrogate(s[i].unicode()) && i + 1 < s.size() &&
                                QChar::isLowSurrogate(s[i + 1].unicode())
                            ? 2
                            : 1;
    if (fn(s.sliced(i, n))) return CodePointAt(s, i);
    i += n;
  }
  // Also reached for an empty string, so 0 means nothing matched.
  return 0;
}

// The first character the code page cannot write: the encoder's error
// count is sticky, so the character after which it first reports one.
char32_t FirstUnencodable(QStringView paragraph, int codePage) {
  QStringEncoder enc = MakeEncoder(codePage);
  return FindCharacter(paragraph, [&](QStringView c) {
    enc.encode(c);
    return enc.hasError();
  });
}

char32_t FirstBeyondGbk(QStringView paragraph, int codePage) {
  QStringEncoder enc = MakeEncoder(codePage);
  return FindCharacter(paragraph, [&](QStringView c) {
    const QByteArray bytes = enc.encode(c);
    // Only this character's own bytes are tested, so the first match is the character that needs a
    // four-byte sequence.
    return HoldsFourByteGb18030(bytes);
  });
}

QByteArray Signature(int codePage) {
  // Byte-order marks exist only for the three Unicode forms; any other code page gets none,
  // whatever form.signature says.
  switch (codePage) {
    case kCodePageUtf8: return QByteArray("\xEF\xBB\xBF");
    case kCodePageUtf16Le: return QByteArray("\xFF\xFE");
    case kCodePageUtf16Be: return QByteArray("\xFE\xFF");
    default: return {};
  }
}

}  // namespace

QStringList BookParagraphs(const ebook& book) {
  QStringList paragraphs;
  // Items that are not TSegment, such as pictures, are skipped; each segment is read under its own
  // lock.
  for (const auto& item : book.Items()) {
    auto seg = std::dynamic_pointer_cast<TSegment>(item);
    if (!seg) continue;
    auto locked = seg->Lock();
    for (qsizetype i = 0; i < locked->strings.size(); ++i) {
      // Every item begins a paragraph of its own.
      if (i == 0 || locked->objects.value(i)) paragraphs.append(QString());
      // A line whose object is non-zero starts a paragraph, the others are appended with no
      // separator: "ab","cd","ef" with objects 1,0,1 give "abcd","ef".
      paragraphs.last() += locked->strings[i];
    }
  }
  return paragraphs;
}

std::optional<QByteArray> EncodeInSourceForm(const QStringList& paragraphs, const TextSourceForm& form,
                                             UnwritableCharacter* why) {
  // Records the character and whether it is a U+FFFD left by decoding, then yields no bytes.
  auto refuse = [&](char32_t c, bool undecoded) -> std::optional<QByteArray> {
    if (why) *why = {c, undecoded};
    return std::nullopt;
  };
  const int cp = form.codePage;
  QStringEncoder enc = MakeEncoder(cp);
  if (!enc.isValid()) return refuse(0, false);
  // A GBK source may take four-byte GB18030 characters only when it held such characters itself.
  const bool gbkOnly = cp == kCodePageGbk && !form.beyondGbk;
  const QString lineEnd = form.crLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
  const QByteArray eol = enc.encode(lineEnd);

  QByteArray out;
  QString all;  // what the bytes must read back as
  for (qsizetype i = 0; i < paragraphs.size(); ++i) {
    const QString& p = paragraphs[i];
    // A U+FFFD stands for bytes that were never decoded, so it is refused even in a code page that
    // could encode it.
    if (p.contains(QChar(QChar::ReplacementCharacter))) return refuse(QChar::ReplacementCharacter, true);
    const QByteArray bytes = enc.encode(p);
    // The paragraph is encoded whole first; only when that fails is it searched again to name the
    // culprit.
    if (enc.hasError()) return refuse(FirstUnencodable(p, cp), false);
    if (gbkOnly && HoldsFourByteGb18030(bytes)) return refuse(FirstBeyondGbk(p, cp), false);
    out += bytes;
    all += p;
    // For three paragraphs with finalLineEnd false, two line ends are written.
    if (i + 1 < paragraphs.size() || form.finalLineEnd) {
      out += eol;
      all += lineEnd;
    }
  }
  // A converter may write a look-alike without reporting it (best-fit
  // mappings): the bytes must read back as the very text.
  const QString back = DecodeCodePage(out, cp);
  if (back != all) {
    // k ends at the length of the common prefix; when back is only longer, the last character of
    // all is reported: all "ab", back "ab?" gives k 2 and reports 'b'.
    qsizetype k = 0;
    while (k < all.size() && k < back.size() && all[k] == back[k]) ++k;
    return refuse(all.isEmpty() ? 0 : CodePointAt(all, std::min(k, all.size() - 1)), false);
  }
  // The signature is added after the read-back check, so DecodeCodePage never sees it.
  if (form.signature) out.prepend(Signature(cp));
  return out;
}

QString NextBackupPath(const QString& path) {
  const QString first = path + QStringLiteral(".bak");
  const QFileInfo firstInfo(first);
  // A dangling link also counts as taken, so NAME.bak is not written through it.
  if (!firstInfo.exists() && !firstInfo.isSymLink()) return first;
  const QFileInfo fi(path);
  const QString prefix = fi.fileName() + QLatin1Char('.');
  const QString suffix = QStringLiteral(".bak");
  int highest = 0;
  const QStringList names =
      QDir(fi.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    // Only NAME.<digits>.bak counts: with "book.txt.3.bak" and "book.txt.x.bak" present, highest
    // becomes 3 and "book.txt.4.bak" is returned.
    if (name.size() <= prefix.size() + suffix.size() || !name.startsWith(prefix) || !name.endsWith(suffix)) continue;
    const QStringView number = QStringView(name).sliced(prefix.size(), name.size() - prefix.size() - suffix.size());
    // At most nine digits keeps toInt and highest + 1 inside int range.
    if (number.size() > 9) continue;
    bool digits = true;
    for (QChar c : number) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digits) highest = std::max(highest, number.toInt());
  }
  return path + QStringLiteral(".%1.bak").arg(highest + 1);
}

WriteBackResult WriteTextBack(const ebook& book, const QString& path) {
  WriteBackResult r;
  // Refused before any encoding; the status stays Failed.
  if (!book.textSource.known || !MakeEncoder(book.textSource.codePage).isValid()) {
    r.error = QStringLiteral("the form of the text file is not known");
    return r;
  }
  const auto bytes = EncodeInSourceForm(BookParagraphs(book), book.textSource, &r.unwritable);
  if (!bytes) {
    r.status = WriteBackResult::Status::Unwritable;
    return r;
  }
  // The old file is copied aside before it is replaced, and replaced in one
  // step: some whole copy of it exists at every moment.
  if (QFileInfo::exists(path)) {
    r.backup = NextBackupPath(path);
    if (!QFile::copy(path, r.backup)) {
      r.error = QStringLiteral("cannot write ") + r.backup;
      // Cleared so the caller never sees a path that was not written.
      r.backup.clear();
      return r;
    }
  }
  QSaveFile f(path);
  // A short write counts as failure, as does a failed commit.
  const bool ok = f.open(QIODevice::WriteOnly) && f.write(*bytes) == bytes->size() && f.commit();
  if (!ok) {
    r.error = f.errorString();
    if (f.isOpen()) f.cancelWriting();
    // The file is as it was: its fresh copy is not needed.
    if (!r.backup.isEmpty()) QFile::remove(r.backup);
    r.backup.clear();
    return r;
  }
  r.status = WriteBackResult::Status::Written;
  return r;
}

QString SourceEncodingName(const TextSourceForm& form) {
  switch (form.codePage) {
    // A GBK source that held characters beyond GBK is named by the larger set.
    case kCodePageGbk: return form.beyondGbk ? QStringLiteral("GB18030") : QStringLiteral("GBK");
    case kCodePageBig5: return QStringLiteral("Big5");
    case kCodePageUtf8: return QStringLiteral("UTF-8");
    case kCodePageUtf16Le: return QStringLiteral("UTF-16LE");
    case kCodePageUtf16Be: return QStringLiteral("UTF-16BE");
    default: return CodePageName(form.codePage);
  }
}

QString DescribeCharacter(char32_t c) {
  // Padded to at least four upper-case hex digits: 0x41 gives "U+0041".
  const QString number = QStringLiteral("U+%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper();
  // Space, controls, DEL through NBSP, surrogates and values beyond U+10FFFF get the number alone;
  // 'A' gives "A (U+0041)".
  const bool shown = c > 0x20 && !(c >= 0x7F && c <= 0xA0) && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) &&
                     QChar::isPrint(c);
  if (!shown) return number;
  return QString::fromUcs4(&c, 1) + QStringLiteral(" (") + number + QLatin1Char(')');
}

}  // namespace pelko
