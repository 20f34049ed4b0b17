#pragma once
#include <QString>

namespace pelko {

// A name from outside (a server's category, a renamed caption, the last
// part of a download address) reduced to one plain file name: control
// characters and " * / : < > ? \ | removed, surrounding blanks and dots
// trimmed, "." and ".." refused.  Empty when nothing usable is left.
QString SafeBaseName(const QString& name);

// `folder` + SafeBaseName(name), or empty.  The result always lies directly
// inside `folder`.
QString SafePathIn(const QString& folder, const QString& name);

// SafePathIn, and when that file already exists the first free
// "stem (2).ext", "stem (3).ext" ...: an existing file is never replaced.
QString UniquePathIn(const QString& folder, const QString& name);

// The file name a download address stands for: its last path part,
// percent-decoded (as UTF-8 when that decoding is valid), made safe.
QString DownloadFileName(const QString& address);

}  // namespace pelko
