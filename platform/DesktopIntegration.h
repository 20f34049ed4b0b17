#pragma once
#include <QString>
#include <QStringList>

namespace pelko {

// Where association files go; tests point these at a temporary folder.
struct XdgFolders {
  QString dataHome;    // $XDG_DATA_HOME or ~/.local/share
  QString configHome;  // $XDG_CONFIG_HOME or ~/.config
  static XdgFolders FromEnvironment();
};

// The MIME type we announce for a book extension ("plk" -> "application/x-pelko-book").
QString MimeTypeForExtension(const QString& ext);

// The Exec= command of the desktop entry: the program path quoted when it
// needs it, then "%f".
QString DesktopExecCommand(const QString& executable);

// Registers the program for the extensions ("plk/epub/umd/djvu/mp3", at most
// 32 taken) the Linux way: a desktop entry and a shared-mime-info package,
// and with makeDefault also default-application lines in mimeapps.list.
// Start-up registers without makeDefault (the user's defaults are theirs);
// only a change of the association setting makes the program the default.
// Returns true when anything changed (the caches are then refreshed).
// Errors are reported as false and otherwise ignored.
bool RegisterAssociations(const QString& executable, const QString& extensions, const XdgFolders& folders,
                          bool refreshCaches = true, bool makeDefault = false);

}  // namespace pelko

namespace pelko {

// A launcher for target named name.desktop in the desktop folder (the XDG
// desktop directory when desktopFolder is empty); nothing is written when
// there is no desktop folder.  The file is marked executable, as desktops
// require of launchers they trust.
bool CreateDesktopShortcut(const QString& target, const QString& name, const QString& desktopFolder = {});

}  // namespace pelko
