#pragma once
#include <QString>

namespace pelko {

// The folder for settings, lists, dictionaries and logs, with a trailing "/":
// $PELKO_HOME when set, else $XDG_DATA_HOME/pelko/ (~/.local/share/pelko/).
// Created on first use.
QString DataFolder();

// A file inside the data folder.
QString DataFile(const QString& name);

}  // namespace pelko
