/*
 * Implements the lock-guarded string list: the accessors hold the recursive mutex for their whole
 * body, so a worker appending and the UI thread reading never interleave within a call. Strings
 * and objects are kept as two parallel lists, and adding, inserting, deleting and clearing change
 * both, so index i names a string and its object. Out-of-range indices are ignored by writers and
 * give an empty string or 0 to readers. LoadFromStream and SaveToStream decode and encode outside
 * the lock and hold it only while the lists are replaced or read.
 */
#include "core/ThreadStringList.h"

#include <QIODevice>
#include <QSaveFile>

#include "base/CodePage.h"

namespace pelko {

using Guard = std::lock_guard<std::recursive_mutex>;

TThreadStringList::~TThreadStringList() {
  // Taking the lock once more makes sure no other thread is inside a call.
  Guard g(mutex_);
}

int TThreadStringList::Add(const QString& s) { return AddObject(s, 0); }

int TThreadStringList::AddObject(const QString& s, qintptr object) {
  Guard g(mutex_);
  lists_.strings.append(s);
  lists_.objects.append(object);
  // The index of the new line: the count minus one after appending.
  return int(lists_.strings.size()) - 1;
}

void TThreadStringList::InsertObject(int index, const QString& s, qintptr object) {
  Guard g(mutex_);
  // Clamped rather than ignored: -5 inserts at the front, and any index past the end appends.
  index = std::clamp(index, 0, int(lists_.strings.size()));
  lists_.strings.insert(index, s);
  lists_.objects.insert(index, object);
}

void TThreadStringList::Delete(int index) {
  Guard g(mutex_);
  if (index < 0 || index >= lists_.strings.size()) return;
  lists_.strings.removeAt(index);
  lists_.objects.removeAt(index);
}

void TThreadStringList::Clear() {
  Guard g(mutex_);
  lists_.strings.clear();
  lists_.objects.clear();
}

QString TThreadStringList::Get(int index) const {
  Guard g(mutex_);
  if (index < 0 || index >= lists_.strings.size()) return {};
  return lists_.strings.String(index);
}

void TThreadStringList::Put(int index, const QString& s) {
  Guard g(mutex_);
  if (index < 0 || index >= lists_.strings.size()) return;
  lists_.strings.replace(index, s);
}

qintptr TThreadStringList::GetObject(int index) const {
  Guard g(mutex_);
  if (index < 0 || index >= lists_.objects.size()) return 0;
  return lists_.objects.at(index);
}

void TThreadStringList::PutObject(int index, qintptr object) {
  Guard g(mutex_);
  if (index < 0 || index >= lists_.objects.size()) return;
  lists_.objects[index] = object;
}

int TThreadStringList::Count() const {
  Guard g(mutex_);
  return int(lists_.strings.size());
}

LineStore TThreadStringList::Lines() const {
  Guard g(mutex_);
  return lists_.strings;
}

QStringList TThreadStringList::Strings() const {
  Guard g(mutex_);
  return lists_.strings.toStringList();
}

bool TThreadStringList::LoadFromStream(QIODevice& in, int codePage) {
  const QByteArray bytes = in.readAll();
  QString text = DecodeCodePage(bytes, codePage);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  // Splitting on LF and trimming a trailing CR loads LF and CRLF files alike: "a\r\nb\r\n" gives
  // "a", "b" and an empty last line that is dropped.
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& l : lines)
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  // A final line end does not start another line.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  // The lock is taken only for the swap; objects get one 0 per line so the lists stay parallel.
  Guard g(mutex_);
  lists_.strings = LineStore(lines);
  lists_.objects = QVector<qintptr>(lines.size(), 0);
  return true;
}

bool TThreadStringList::SaveToStream(QIODevice& out, int codePage) const {
  QString text;
  {
    // Every line, the last included, gets CR LF; the text is encoded and written after the lock is
    // released.
    Guard g(mutex_);
    for (QStringView s : lists_.strings) {
      text += s;
      text += QLatin1String("\r\n");
    }
  }
  const QByteArray bytes = EncodeCodePage(text, codePage);
  return out.write(bytes) == bytes.size();
}

bool TThreadStringList::SaveToFile(const QString& path) const {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  if (!SaveToStream(f, kCodePageUtf8)) {
    // Discards the temporary file, so an existing file at path is left as it was.
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

}  // namespace pelko
