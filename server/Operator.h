#pragma once
#include <QString>

#include "server/LibraryStore.h"

namespace pelko::server {

struct ImportResult {
  int added = 0;
  int skipped = 0;  // already in the library, or no usable name
  QString error;
};

// Copies the regular files of `folder` into the data folder and lists them
// in one category of one library.  Books already there are left alone.
ImportResult ImportFolder(LibraryStore& store, const QString& folder, int library, const QString& category,
                          int status);

}  // namespace pelko::server
