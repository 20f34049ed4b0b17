/*
 * Entry point. It answers --help or --version before any Qt application exists, prepares the data
 * folder and browser schemes, and removes the screenshot options from the arguments.
 * Application::Run then receives the remaining arguments.
 */
#include <QApplication>
#include <QLocale>

#include <cstdio>

#include "app/Application.h"
#include "app/Startup.h"
#include "base/Translate.h"
#include "library/ui/BrowserPage.h"
#include "platform/DataFolder.h"

namespace {

// "--help" and "--version" answer on standard output without a window.
int AnswerInfoRequest(pelko::InfoRequest request, const QStringList& args) {
  using namespace pelko;
  // Uses a leading switch if there is one, else the system locale, so the text comes in the same
  // language a normal start would use.
  const int lang = int(LanguageSwitches().indexOf(args.value(0)));
  SetLanguageIndex(lang >= 0 ? lang : LanguageFromSystem(QLocale::system().name()).languageIndex);
  const QByteArray text = (request == InfoRequest::Help ? UsageText() : VersionText()).toUtf8();
  std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  {
    QStringList raw;
    // Arguments are read from argv directly because QApplication is not yet constructed.
    for (int i = 1; i < argc; ++i) raw.append(QString::fromLocal8Bit(argv[i]));
    const pelko::InfoRequest info = pelko::InfoRequestOf(raw);
    if (info != pelko::InfoRequest::None) return AnswerInfoRequest(info, raw);
  }
  // These three calls run before QApplication is constructed.
  pelko::KeepWritesInsidePrivateDataFolder();
  pelko::EnsureRuntimeFolder();
  pelko::RegisterBrowserSchemes();
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pelko"));
  QStringList args = QApplication::arguments().mid(1);
  pelko::Application::Options options;
  // Both options are searched in turn. When both are given, the laid-out one is handled second and
  // sets the path last.
  for (const QString& option : {QStringLiteral("--screenshot"), QStringLiteral("--screenshot-laid-out")}) {
    const qsizetype shot = args.indexOf(option);
    // An option given as the last argument, with no file after it, stays in args.
    if (shot >= 0 && shot + 1 < args.size()) {
      options.screenshotPath = args[shot + 1];
      options.screenshotAfterLayout = option.endsWith(QLatin1String("laid-out"));
      options.nonInteractive = true;
      // Removing the option and its file keeps ParseArguments from taking the file for the start
      // argument.
      args.remove(shot, 2);
    }
  }
  pelko::Application app(options);
  return app.Run(args);
}
