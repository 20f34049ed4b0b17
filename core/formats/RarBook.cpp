/*
 * Reads a RAR archive (also ZIP or 7z) into a ListSource through libarchive, which is loaded on
 * first use. RarToBook walks the members in archive order and reads only .txt files and jpg, jpeg,
 * png or gif pictures, each through ReadMember. Every read is capped per member and by a running
 * total, and text also by an ImportBudget sized by the archive file. Text members are decoded,
 * cleared of blank lines and have basic entities replaced. With two or more texts the result is a
 * contents list followed by every text and no pictures; otherwise it is the single text, if any,
 * plus the pictures in page order.
 */
#include "core/formats/RarBook.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <archive.h>
#include <archive_entry.h>

#include <clocale>
#include <locale.h>
#include <memory>

#include "base/LazyLibrary.h"
#include "base/TextDecoding.h"
#include "core/ImportBudget.h"
#include "core/formats/ZipBook.h"

namespace pelko {

namespace {

// Caps on inflated bytes: 512 MiB for one member and 1 GiB for the whole archive.
constexpr qint64 kMaxMemberBytes = qint64(512) << 20;
constexpr qint64 kMaxTotalBytes = qint64(1) << 30;

// libarchive and its compressors load with the first archive opened, so
// that opening any other book starts without them.
struct ArchiveApi {
  // Each pointer is filled by symbol name from the shared library; they are only called once `ok`
  // is true.
  decltype(&::archive_read_free) read_free = nullptr;
  decltype(&::archive_read_new) read_new = nullptr;
  decltype(&::archive_read_support_format_rar5) read_support_format_rar5 = nullptr;
  decltype(&::archive_read_support_format_rar) read_support_format_rar = nullptr;
  decltype(&::archive_read_support_format_zip) read_support_format_zip = nullptr;
  decltype(&::archive_read_support_format_7zip) read_support_format_7zip = nullptr;
  decltype(&::archive_read_open_filename) read_open_filename = nullptr;
  decltype(&::archive_error_string) error_string = nullptr;
  decltype(&::archive_read_next_header) read_next_header = nullptr;
  decltype(&::archive_entry_filetype) entry_filetype = nullptr;
  decltype(&::archive_entry_is_encrypted) entry_is_encrypted = nullptr;
  decltype(&::archive_read_data) read_data = nullptr;
  decltype(&::archive_entry_pathname_utf8) entry_pathname_utf8 = nullptr;
  decltype(&::archive_entry_pathname_w) entry_pathname_w = nullptr;
  decltype(&::archive_entry_pathname) entry_pathname = nullptr;
  bool ok = false;
};

// Built once, on the first call, by the function-local static. `ok` is true only when every symbol
// in the chain resolved, because the && chain stops at the first missing one.
const ArchiveApi& Archive() {
  static const ArchiveApi api = [] {
    static const LazyLibrary lib("libarchive.so.13");
    ArchiveApi a;
    a.ok = lib.Get(a.read_free, "archive_read_free") &&
           lib.Get(a.read_new, "archive_read_new") &&
           lib.Get(a.read_support_format_rar5, "archive_read_support_format_rar5") &&
           lib.Get(a.read_support_format_rar, "archive_read_support_format_rar") &&
           lib.Get(a.read_support_format_zip, "archive_read_support_format_zip") &&
           lib.Get(a.read_support_format_7zip, "archive_read_support_format_7zip") &&
           lib.Get(a.read_open_filename, "archive_read_open_filename") &&
           lib.Get(a.error_string, "archive_error_string") &&
           lib.Get(a.read_next_header, "archive_read_next_header") &&
           lib.Get(a.entry_filetype, "archive_entry_filetype") &&
           lib.Get(a.entry_is_encrypted, "archive_entry_is_encrypted") &&
           lib.Get(a.read_data, "archive_read_data") &&
           lib.Get(a.entry_pathname_utf8, "archive_entry_pathname_utf8") &&
           lib.Get(a.entry_pathname_w, "archive_entry_pathname_w") &&
           lib.Get(a.entry_pathname, "archive_entry_pathname");
    return a;
  }();
  return api;
}

// Deleter for the archive handle. It runs only on handles from read_new, which RarToBook creates
// after checking Archive().ok.
struct ArchiveCloser {
  void operator()(archive* a) const { Archive().read_free(a); }
};

// libarchive converts member names through the C library's locale; under
// the plain "C" locale every name outside ASCII is lost.  While an archive is
// read, this thread uses a UTF-8 character type.
class Utf8ThreadLocale {
 public:
  // When "C.UTF-8" cannot be created, nothing is switched and the destructor does nothing.
  // uselocale changes only the calling thread.
  Utf8ThreadLocale() {
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8_) previous_ = uselocale(utf8_);
  }
  ~Utf8ThreadLocale() {
    if (!utf8_) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

// Maps an extension that is already lower-case to the stored picture format, folding "jpeg" into
// "jpg". An empty result means the member is not a picture.
QString PictureFormat(const QString& lowerExt) {
  if (lowerExt == QLatin1String("jpg") || lowerExt == QLatin1String("jpeg")) return QStringLiteral("jpg");
  if (lowerExt == QLatin1String("png") || lowerExt == QLatin1String("gif")) return lowerExt;
  return {};
}

// Tries the UTF-8 name first, then the wide name, then the raw bytes in the local 8-bit encoding.
QString EntryName(archive_entry* e) {
  if (const char* utf8 = Archive().entry_pathname_utf8(e)) return QString::fromUtf8(utf8);
  if (const wchar_t* w = Archive().entry_pathname_w(e)) return QString::fromWCharArray(w);
  if (const char* raw = Archive().entry_pathname(e)) return QString::fromLocal8Bit(raw);
  // A name the process locale cannot represent.
  return QStringLiteral("member");
}

// Reads the current member, refusing more than `limit` bytes.
bool ReadMember(archive* a, qint64 limit, QByteArray& out, QString& error) {
  // Reads in 64 KiB chunks until libarchive reports 0 bytes left. The size check runs before each
  // append, so `out` never holds more than `limit` bytes.
  out.clear();
  char buf[64 * 1024];
  for (;;) {
    const la_ssize_t n = Archive().read_data(a, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      error = QString::fromUtf8(Archive().error_string(a) ? Archive().error_string(a) : "read error");
      return false;
    }
    if (out.size() + n > limit) {
      // RarToBook compares against this exact text to stop the whole walk, so both must change
      // together.
      error = QStringLiteral("member too large");
      return false;
    }
    out.append(buf, qsizetype(n));
  }
}

// Trailing separators are dropped first, so "books/vol1/" gives "vol1" rather than an empty name.
// Both '/' and '\\' count as separators.
QString BaseOf(const QString& name) {
  QString s = name;
  while (s.endsWith(QLatin1Char('/')) || s.endsWith(QLatin1Char('\\'))) s.chop(1);
  const qsizetype cut = std::max(s.lastIndexOf(QLatin1Char('/')), s.lastIndexOf(QLatin1Char('\\')));
  return s.mid(cut + 1);
}

}  // namespace

// Replaces &name; and &#N; or &#xN; references. Any '&' that does not start a valid one is copied
// as it is, and scanning resumes at the next character.
QString DecodeBasicEntities(const QString& text) {
  static const QHash<QString, QChar> named = {
      {QStringLiteral("amp"), QLatin1Char('&')},  {QStringLiteral("lt"), QLatin1Char('<')},
      {QStringLiteral("gt"), QLatin1Char('>')},   {QStringLiteral("quot"), QLatin1Char('"')},
      {QStringLiteral("apos"), QLatin1Char('\'')}, {QStringLiteral("nbsp"), QChar(0xA0)},
      {QStringLiteral("middot"), QChar(0xB7)},    {QStringLiteral("hellip"), QChar(0x2026)},
      {QStringLiteral("mdash"), QChar(0x2014)},   {QStringLiteral("ldquo"), QChar(0x201C)},
      {QStringLiteral("rdquo"), QChar(0x201D)},   {QStringLiteral("lsquo"), QChar(0x2018)},
      {QStringLiteral("rsquo"), QChar(0x2019)}};
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) != QLatin1Char('&')) {
      out += text.at(i);
      continue;
    }
    const qsizetype semi = text.indexOf(QLatin1Char(';'), i + 1);
    // The name between '&' and ';' must have between 1 and 9 characters. A ';' further away leaves
    // the '&' as literal text.
    if (semi > i + 1 && semi - i <= 10) {
      const QString name = text.mid(i + 1, semi - i - 1);
      bool ok = false;
      uint code = 0;
      if (name.startsWith(QLatin1Char('#'))) {
        code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive) ? name.mid(2).toUInt(&ok, 16)
                                                                        : name.mid(1).toUInt(&ok, 10);
        // Zero, values past U+10FFFF and surrogate halves are rejected, so "&#x41;" gives "A"
        // while "&#xD800;" stays as typed.
        ok = ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (ok) {
          out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
          i = semi;
          continue;
        }
      } else if (auto it = named.constFind(name); it != named.constEnd()) {
        out += *it;
        i = semi;
        continue;
      }
    }
    out += text.at(i);
  }
  return out;
}

bool RarToBook(const QString& path, ListSource& out, QString& error) {
  out = ListSource();
  if (!Archive().ok) {
    error = QStringLiteral("libarchive cannot be loaded");
    return false;
  }
  // Must outlive every libarchive call below, since member names are converted while headers are
  // read.
  const Utf8ThreadLocale utf8;
  std::unique_ptr<archive, ArchiveCloser> a(Archive().read_new());
  if (!a) {
    error = QStringLiteral("out of memory");
    return false;
  }
  Archive().read_support_format_rar(a.get());
  Archive().read_support_format_rar5(a.get());
  // A comic labelled .cbr is often a ZIP or 7z inside.
  Archive().read_support_format_zip(a.get());
  Archive().read_support_format_7zip(a.get());
  // Converts the path to the file system's encoding, because libarchive takes a narrow file name.
  const QByteArray local = QFile::encodeName(path);
  if (Archive().read_open_filename(a.get(), local.constData(), 64 * 1024) != ARCHIVE_OK) {
    error = QString::fromUtf8(Archive().error_string(a.get()) ? Archive().error_string(a.get()) : "cannot open");
    return false;
  }
  struct Member {
    QString name;  // base name without extension
    bool text = false;
    int picture = -1;
  };
  std::vector<Member> members;
  QString lastFolder;
  QStringList texts;  // paragraphs of the text members after the first
  QStringList firstText;
  QString firstName;
  int textFiles = 0;
  qint64 total = 0;
  // Text has its own budget within the total, sized by the archive: text
  // that shrank far more than prose does is a bomb.
  ImportBudget textBudget(QFileInfo(path).size());
  archive_entry* entry = nullptr;
  int rc;
  // ARCHIVE_WARN members are still read. Any other code, including the normal end of the archive,
  // ends the walk.
  while ((rc = Archive().read_next_header(a.get(), &entry)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
    const QString name = EntryName(entry);
    if (Archive().entry_filetype(entry) == AE_IFDIR) {
      // Only the base name of the latest directory entry is kept; it becomes the title of a
      // multi-text book.
      lastFolder = BaseOf(name);
      continue;
    }
    if (Archive().entry_filetype(entry) != AE_IFREG) continue;
    const QFileInfo info(name);
    const QString ext = info.suffix().toLower();
    const QString format = PictureFormat(ext);
    if (format.isEmpty() && ext != QLatin1String("txt")) continue;
    const QString base = info.completeBaseName();
    if (Archive().entry_is_encrypted(entry)) {
      out.messages.append(QStringLiteral("跳过加密的文件：%1").arg(name));
      continue;
    }
    QByteArray bytes;
    QString why;
    // The limit is whatever is smaller: the per-member cap or what is left of the 1 GiB total.
    // After exactly 1 GiB the limit is 0, so the next non-empty member fails as too large.
    qint64 limit = std::min(kMaxMemberBytes, kMaxTotalBytes - total);
    if (format.isEmpty()) limit = std::min(limit, textBudget.Left());
    if (!ReadMember(a.get(), limit, bytes, why)) {
      out.messages.append(QStringLiteral("%1: %2").arg(name, why));
      // An oversized member ends the walk and keeps what was read so far. Other read errors skip
      // only that member.
      if (why == QLatin1String("member too large")) break;
      continue;
    }
    total += bytes.size();
    if (format.isEmpty()) textBudget.Take(bytes.size());
    if (!format.isEmpty()) {
      members.push_back(Member{base, false, int(out.pictures.size())});
      out.pictures.push_back(ImportedPicture{bytes, format, base, PagePath(name)});
      continue;
    }
    // Recorded before the emptiness check, so the contents list below also names text members that
    // turned out to have no lines.
    members.push_back(Member{base, true, -1});
    QStringList lines = NonBlankLines(DecodeBytes(bytes));
    for (QString& line : lines)
      if (line.contains(QLatin1Char('&'))) line = DecodeBasicEntities(line);
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QString& l) { return l.trimmed().isEmpty(); }),
                lines.end());
    if (lines.isEmpty()) continue;
    // The first text with lines is held apart so it can go straight after the contents list. Each
    // later text is preceded by a separator, its name and an empty line.
    if (textFiles == 0) {
      firstName = base;
      firstText = lines;
    } else {
      texts << QStringLiteral("<pelko_file_separator/>") << base << QString();
      texts.append(lines);
    }
    ++textFiles;
  }
  // A fatal error after some members were kept still returns what was read.
  if (rc == ARCHIVE_FATAL && members.empty()) {
    error = QString::fromUtf8(Archive().error_string(a.get()) ? Archive().error_string(a.get()) : "damaged archive");
    return false;
  }

  if (textFiles < 2) {
    // The pictures are ordered by their member paths through SortPages. With exactly one text,
    // that text is returned together with the pictures.
    std::vector<ImportedPicture> pictures = std::move(out.pictures);
    out.pictures.clear();
    SortPages(pictures);
    out.pictures = std::move(pictures);
    out.paragraphs = firstText;
    out.title = firstName;
  } else {
    // With several texts the book is text only, so the pictures are dropped.
    out.pictures.clear();
    out.paragraphs << QStringLiteral("    目录") << QString();
    for (const Member& m : members)
      if (m.text) out.paragraphs << m.name;
    out.paragraphs << QStringLiteral("<pelko_file_separator/>") << firstName << QString();
    out.paragraphs.append(firstText);
    out.paragraphs.append(texts);
    out.title = lastFolder.isEmpty() ? QFileInfo(path).completeBaseName() : lastFolder;
  }
  // With nothing usable, the collected skip messages, if there are any, become the error.
  if (textFiles == 0 && out.pictures.empty()) {
    error = out.messages.isEmpty() ? QStringLiteral("the archive holds no text or pictures") : out.messages.join(QLatin1Char('\n'));
    return false;
  }
  return true;
}

bool ReadRarBook(const QString& path, ListSource& out, QString& error) { return RarToBook(path, out, error); }

}  // namespace pelko
