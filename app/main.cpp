#include <QApplication>

#include "app/Application.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("pelko"));
  QStringList args = QApplication::arguments().mid(1);
  pelko::Application::Options options;
  const qsizetype shot = args.indexOf(QStringLiteral("--screenshot"));
  if (shot >= 0 && shot + 1 < args.size()) {
    options.screenshotPath = args[shot + 1];
    options.nonInteractive = true;
    args.remove(shot, 2);
  }
  pelko::Application app(options);
  return app.Run(args);
}
