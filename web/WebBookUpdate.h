#pragma once
#include <QString>
#include <QStringList>

#include "web/ChapterIndex.h"

namespace pelko {

// One fetch of a web book's chapter index.
struct IndexFetch {
  bool ok = false;         // a body arrived and was read
  bool unchanged = false;  // not modified (304), or the same length as last time
  QString address;         // after redirects
  QString serverDate;      // the answer's Date header, as the server wrote it
  qint64 contentLength = -1;
  ChapterIndexResult index;
  QStringList Chapters() const;  // "title<|>address" per chapter
};

// The server's date reformatted for "If-Modified-Since"; empty when the
// text is not a date (a stored value is never pasted into a request).
QString RequestDate(const QString& serverDate);

// Fetches and reads the index page.  With a known download date the request
// is conditional, and with a known length (lastLength >= 0) an answer whose
// announced length is within 10 bytes of it is not downloaded.
IndexFetch FetchChapterIndex(const QString& address, const QString& downloadDate = {}, qint64 lastLength = -1,
                             bool allowLocalFile = false);

// New chapters of an ordered list: those beyond the fetched count.
inline int CountNewChapters(qsizetype listed, int fetchedCount) {
  return listed > fetchedCount ? int(listed - fetchedCount) : 0;
}

}  // namespace pelko
