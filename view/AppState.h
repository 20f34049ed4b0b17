#pragma once
#include <QString>

#include <atomic>
#include <memory>

#include "core/Ebook.h"
#include "view/SettingsStore.h"

namespace pelko {

// The process-wide state: one instance owned by app/, handed to the windows
// and libraries that need it, so that tests can build independent ones.
struct AppState {
  ebook book;
  SettingsStore settings;
  QString settingsPath;   // pelko.ini in the data folder
  QString programFolder;  // the data folder, with a trailing "/"
  QString executable;     // the running program's path
  QString startArgument;
  bool showTraditional = false;
  bool shiftVerticalPunctuation = true;
  bool runsAsReader = true;
  std::atomic<bool> openingNow{false};
  int pdfLoadStatus = 0;
};

// The project server's host[:port]: the "project_server" setting, else
// $PELKO_SERVER, else the server on this machine.  The navigator's pages and
// the reader's online dictionary both use it.
QString ProjectServerHost(const AppState& state);

}  // namespace pelko
