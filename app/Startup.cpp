/*
 * Start-up helpers that work from the command line, the locale and the settings text.
 * ParseArguments and InfoRequestOf skip an optional leading language switch. LanguageFromSystem
 * and ActiveLangFromSettings supply the fallbacks for choosing a language. ClassifyStart maps the
 * start argument to a StartAction, and NavigatorBounds keeps stored window bounds on the work
 * area.
 */
#include "app/Startup.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include "base/CodePage.h"
#include "base/Translate.h"
#include "core/FileTypes.h"
#include "web/Url.h"

namespace pelko {

// A language switch counts only as the first argument. For ["-en","a.txt","x"], languageIndex is
// 2, startArgument "a.txt", secondArgument "x" and count 3. QStringList::value gives an empty
// string past the end.
ParsedArguments ParseArguments(const QStringList& args) {
  ParsedArguments p;
  p.count = int(args.size());
  if (args.isEmpty()) return p;
  p.startArgument = args.value(0);
  const int lang = int(LanguageSwitches().indexOf(args.value(0)));
  if (lang >= 0) {
    p.languageIndex = lang;
    p.startArgument = args.value(1);
    p.secondArgument = args.value(2);
  } else {
    p.secondArgument = args.value(1);
  }
  return p;
}

bool ShouldForwardToRunningInstance(const QStringList& args) {
  // Only a single argument qualifies; its extension is compared in lower case.
  if (args.size() != 1) return false;
  const QString ext = LowerExtension(args[0]);
  return ext == QLatin1String(".mp3") || ext == QLatin1String(".m4a");
}

SystemLanguage LanguageFromSystem(const QString& localeName) {
  SystemLanguage s;
  switch (LocaleAnsiCodePage(localeName)) {
    case kCodePageGbk: s.languageIndex = 0; break;
    case kCodePageBig5:
      s.languageIndex = 1;
      s.showTraditional = true;
      s.shiftVerticalPunctuation = false;
      break;
    case kCodePageShiftJis: s.languageIndex = 4; break;
    // For any other code page, French locales get 3 and all others 2.
    default: s.languageIndex = QLocale(localeName).language() == QLocale::French ? 3 : 2;
  }
  return s;
}

int ActiveLangFromSettings(const QByteArray& settingsFile) {
  // The first ActiveLang line decides, even when its value is invalid. mid(11) skips the 11
  // characters of "ActiveLang=", so "ActiveLang= 4" gives 4 and "ActiveLang=7" gives -1.
  for (const QByteArray& raw : settingsFile.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (!line.startsWith("ActiveLang=")) continue;
    bool ok = false;
    const int v = line.mid(11).trimmed().toInt(&ok);
    return ok && v >= 0 && v <= 5 ? v : -1;
  }
  return -1;
}

InfoRequest InfoRequestOf(const QStringList& args) {
  // A leading language switch shifts the request to the second argument.
  const QString first = LanguageSwitches().contains(args.value(0)) ? args.value(1) : args.value(0);
  if (first == QLatin1String("--help") || first == QLatin1String("-h")) return InfoRequest::Help;
  if (first == QLatin1String("--version")) return InfoRequest::Version;
  return InfoRequest::None;
}

QString UsageText() {
  QString out;
  for (const char* key : {"用法：pelko [语言开关] [--screenshot 图片.png] [文件]",
                          "语言开关：-cs 简体中文，-ct 繁体中文，-en 英文，-fr 法文，-jp 日文，-tb 藏文",
                          "--screenshot 图片.png：打开文件，把第一屏存为 PNG 图片后退出",
                          "--help：显示本说明；--version：显示版本"})
    out += Translate(key) + QLatin1Char('\n');
  return out;
}

QString VersionText() { return Translate("澄鉴读书") + QStringLiteral(" " PELKO_VERSION "\n"); }

// Checks run in order: a web address is a book even if it ends like a picture name, and pictures
// and navigator types are tested before the screen-saver switches.
StartAction ClassifyStart(const ParsedArguments& args, bool carriesOwnBook) {
  const QString& a = args.startArgument;
  if (a.isEmpty()) return carriesOwnBook ? StartAction::OpenOwnBook : StartAction::ShowNavigator;
  // A web novel's chapter index is read while it downloads.
  if (IsWebAddress(a)) return StartAction::OpenBook;
  if (IsPictureOrEmfExt(a)) return StartAction::ShowPicture;
  if (IsNavigatorExt(a)) return StartAction::NavigatorArgument;
  // Absolute paths start with "/" here, so "/s", "/c" and "/p" are switches
  // only when followed by nothing, digits or ':' and no such file exists.
  static const QRegularExpression kSwitch(QStringLiteral("^/([scpSCP])([:0-9 ].*)?$"));
  // "/s:123", "/s 5" and "/S" match; "/some" does not, since only ':', a digit or a space may
  // follow the letter.
  const auto m = kSwitch.match(a);
  if (m.hasMatch() && !QFileInfo::exists(a)) {
    switch (m.captured(1).at(0).toLower().unicode()) {
      case 'c': return StartAction::ScreenSaverConfigure;
      case 'p': return StartAction::ScreenSaverPreview;
      // 's' is the only letter left.
      default: return StartAction::ScreenSaverShow;
    }
  }
  return StartAction::OpenBook;
}

// a.right() is left + width - 1. On a 1920×1040 area at (0,0), a stored left of 2500 becomes 0,
// and a width of 0 or 3000 becomes 1920. A valid corner plus a valid size can still reach past the
// area.
QRect NavigatorBounds(int left, int top, int width, int height, const QRect& workArea) {
  const QRect& a = workArea;
  if (left < 0 || left > a.right()) left = a.left();
  if (top < 0 || top > a.bottom()) top = a.top();
  if (width <= 0 || width > a.width()) width = a.width();
  if (height <= 0 || height > a.height()) height = a.height();
  return QRect(left, top, width, height);
}

}  // namespace pelko
