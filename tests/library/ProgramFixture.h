#pragma once
// The whole program with its windows, for tests that drive the navigator:
// it asks nothing and registers nothing with the desktop, keeps its files
// in `folder`, and shows the navigator.
#include <QString>

#include "app/Application.h"
#include "library/ui/NavigateForm.h"
#include "view/ui/ReadForm.h"

namespace pelko::test {

inline Application::Options QuietOptions() {
  Application::Options o;
  o.nonInteractive = true;
  o.registerAssociations = false;
  return o;
}

struct Program {
  // `bookFolder`, when given, is the "bookdir" setting the windows start with.
  explicit Program(const QString& folder, const QString& bookFolder = QString()) : app(QuietOptions()) {
    app.State().programFolder = folder + QLatin1Char('/');
    if (!bookFolder.isEmpty()) app.State().settings.SetGlobal("bookdir", bookFolder);
    app.CreateWindows(QString());
    nav = app.Navigator();
    reader = app.Reader();
    nav->show();
  }
  Application app;
  NavigateForm* nav = nullptr;
  ReadForm* reader = nullptr;
};

}  // namespace pelko::test
