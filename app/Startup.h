#pragma once
#include <QRect>
#include <QString>
#include <QStringList>

namespace pelko {

// The language switches in LanguageIndex order.
inline const QStringList& LanguageSwitches() {
  static const QStringList s = {"-cs", "-ct", "-en", "-fr", "-jp", "-tb"};
  return s;
}

struct ParsedArguments {
  QString startArgument;
  int languageIndex = -1;  // from a switch, else -1
  QString secondArgument;  // the preview window handle of "/p"
  int count = 0;           // number of arguments given
};

// args: the command line without the program name.
ParsedArguments ParseArguments(const QStringList& args);

// True when the lone argument is an audio file that a running instance
// should take over (".mp3" or ".m4a").
bool ShouldForwardToRunningInstance(const QStringList& args);

// The language of a system with this locale: code page 936 -> 0, 950 -> 1,
// 932 -> 4, French -> 3, anything else -> 2.  On 950 the book is shown in
// traditional script and the vertical punctuation is not shifted.
struct SystemLanguage {
  int languageIndex = 2;
  bool showTraditional = false;
  bool shiftVerticalPunctuation = true;
};
SystemLanguage LanguageFromSystem(const QString& localeName);

// "ActiveLang" from the settings file's text; -1 when missing or invalid.
int ActiveLangFromSettings(const QByteArray& settingsFile);

// "--help" (or "-h") and "--version" as the first argument, or right after a
// language switch: answered on standard output instead of starting.
enum class InfoRequest { None, Help, Version };
InfoRequest InfoRequestOf(const QStringList& args);
// The answers, in the interface language chosen.
QString UsageText();
QString VersionText();

// What start-up does with the argument.
enum class StartAction {
  OpenOwnBook,           // no argument, the executable carries a book
  ShowNavigator,         // no argument and no book of its own
  ShowPicture,           // a picture: the picture viewer, then exit
  NavigatorArgument,     // media, HTML, Flash: the navigator opens it
  ScreenSaverConfigure,  // "/c": a message, then exit
  ScreenSaverPreview,    // "/p": no host window on this platform: exit
  ScreenSaverShow,       // "/s"
  OpenBook,              // anything else: ReadForm::OpenFile
};
StartAction ClassifyStart(const ParsedArguments& args, bool carriesOwnBook);

// The navigator's bounds from the stored "navLeft", "navTop", "navWidth" and
// "navHeight" (-1 when never stored), kept on the desktop's work area: a
// corner off the area moves to its edge, and a size that is not positive or
// larger than the area becomes the area's.
QRect NavigatorBounds(int left, int top, int width, int height, const QRect& workArea);

}  // namespace pelko
