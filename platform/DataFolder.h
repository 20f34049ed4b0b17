#pragma once
#include <QString>

namespace pelko {

// The folder for settings, lists, dictionaries and logs, with a trailing "/":
// $PELKO_HOME when set, else $XDG_DATA_HOME/pelko/ (~/.local/share/pelko/).
// Created on first use.
QString DataFolder();

// True when $PELKO_HOME names the data folder: then the program writes
// nothing outside it (no desktop entry, no association, its own temporary
// and cache folders).
bool DataFolderIsPrivate();

// With $PELKO_HOME set: points the temporary and cache folders of this
// process (TMPDIR, XDG_CACHE_HOME) into it.  Call before the toolkit starts.
void KeepWritesInsidePrivateDataFolder();

// Without a desktop session (no $XDG_RUNTIME_DIR): gives this process a
// private runtime folder of its own (mode 0700), so that the toolkit has
// nothing to warn about.  Call before the toolkit starts.
void EnsureRuntimeFolder();

// A file inside the data folder.
QString DataFile(const QString& name);

}  // namespace pelko
