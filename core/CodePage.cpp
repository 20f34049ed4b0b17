/*
 * Maps code page numbers to codec names and converts text with the first name Qt accepts, falling
 * back to Latin-1 when none is valid. The system code page is a process-wide override that any
 * thread may set; until it is set, it is derived from the system locale on each call.
 */
#include "core/CodePage.h"

#include <QLocale>
#include <QStringDecoder>
#include <QStringEncoder>

#include <atomic>

namespace pelko {
namespace {

// Zero means no override has been set.
std::atomic<int> g_systemCodePage{0};

// ICU names for the Windows code pages; the first valid name wins.
QList<QByteArray> CodecNames(int cp) {
  switch (cp) {
    case kCodePageGbk: return {"GBK", "GB18030"};
    case kCodePageBig5: return {"windows-950", "Big5"};
    case kCodePageShiftJis: return {"windows-31j", "Shift_JIS"};
    case kCodePageUtf8: return {"UTF-8"};
    case kCodePageUtf16Le: return {"UTF-16LE"};
    case kCodePageUtf16Be: return {"UTF-16BE"};
    case 54936: return {"GB18030"};
    case 949: return {"windows-949", "EUC-KR"};
    case 20127: return {"US-ASCII"};
    case 28591: return {"ISO-8859-1"};
    // Any other page tries both spellings, e.g. 1252 gives "windows-1252" and then "cp1252".
    default: return {"windows-" + QByteArray::number(cp), "cp" + QByteArray::number(cp)};
  }
}

// Lets every entry point take kCodePageSystem and use the current system page.
int Resolve(int cp) { return cp == kCodePageSystem ? SystemCodePage() : cp; }

}  // namespace

int LocaleAnsiCodePage(const QString& localeName) {
  const QLocale loc(localeName);
  switch (loc.language()) {
    case QLocale::Chinese: {
      const auto t = loc.territory();
      const bool traditional = t == QLocale::Taiwan || t == QLocale::HongKong ||
                               t == QLocale::Macao || loc.script() == QLocale::TraditionalChineseScript;
      // Taiwan, Hong Kong, Macao or traditional script give Big5, other Chinese GBK, Japanese
      // Shift-JIS, and every other language Latin-1.
      return traditional ? kCodePageBig5 : kCodePageGbk;
    }
    case QLocale::Japanese: return kCodePageShiftJis;
    default: return kCodePageLatin1;
  }
}

int DefaultSystemCodePage(const QString& localeName) {
  const int cp = LocaleAnsiCodePage(localeName);
  // A locale that would give Latin-1, such as de_DE, is treated as GBK.
  return cp == kCodePageLatin1 ? kCodePageGbk : cp;
}

int SystemCodePage() {
  const int cp = g_systemCodePage.load(std::memory_order_relaxed);
  return cp ? cp : DefaultSystemCodePage(QLocale::system().name());
}

void SetSystemCodePage(int codePage) { g_systemCodePage.store(codePage, std::memory_order_relaxed); }

bool IsCodePageSupported(int codePage) {
  for (const QByteArray& n : CodecNames(Resolve(codePage)))
    if (QStringDecoder(n.constData()).isValid()) return true;
  return false;
}

QStringDecoder MakeDecoder(int codePage) {
  for (const QByteArray& n : CodecNames(Resolve(codePage))) {
    // Stateless, so no partial byte sequence is carried from one decode call to the next.
    QStringDecoder dec(n.constData(), QStringConverter::Flag::Stateless);
    if (dec.isValid()) return dec;
  }
  // An invalid decoder when no name is supported; callers have to check isValid.
  return QStringDecoder();
}

QString DecodeCodePage(QByteArrayView bytes, int codePage) {
  for (const QByteArray& n : CodecNames(Resolve(codePage))) {
    QStringDecoder dec(n.constData());
    if (dec.isValid()) return dec.decode(bytes);
  }
  return QString::fromLatin1(bytes);
}

QByteArray EncodeCodePage(QStringView text, int codePage) {
  for (const QByteArray& n : CodecNames(Resolve(codePage))) {
    QStringEncoder enc(n.constData());
    if (enc.isValid()) return enc.encode(text);
  }
  return text.toLatin1();
}

}  // namespace pelko
