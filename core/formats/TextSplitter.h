#pragma once
#include <QString>
#include <QStringList>

#include <functional>

namespace pelko {

// Splits a text file into parts of about equal size without cutting a line
// and without holding the file in memory: one pass measures it, a second
// copies each line's bytes, unchanged and in the source encoding, into its
// part.  Every part starts with the source encoding's mark (UTF-8 and
// UTF-16 in either byte order); parts of a code-page source have none.  So
// the parts' bodies, joined in order, are the source's body byte for byte.
struct SplitRequest {
  QString source;
  QString folder;  // empty: the source's folder
  QString prefix;  // empty: the source's base name + "_"
  int parts = 5;
  // Existing output files are replaced only when the caller asked the user.
  bool overwrite = false;
};

struct SplitResult {
  bool ok = false;
  QString error;
  QStringList written;   // the parts, in order
  QStringList existing;  // outputs already there (nothing was written)
  int encoding = 0;      // TextEncoding of the source
  qint64 total = 0;      // sum over the lines of (characters + 2)
};

// prefix + j + the source's extension, j = 1 .. parts, in the folder.
QStringList SplitOutputPaths(const SplitRequest& request);
QString DefaultSplitPrefix(const QString& source);

// `progress` (bytes done, bytes in both passes) may return false to stop;
// a stopped or failed split removes the parts it created.
SplitResult SplitText(const SplitRequest& request,
                      const std::function<bool(qint64 done, qint64 total)>& progress = {});

// "1.50G", "12.00M", "0.50K" as the splitter dialog shows sizes.
QString FormatSplitSize(qint64 bytes);

}  // namespace pelko
