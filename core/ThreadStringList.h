#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

#include "core/LineStore.h"

#include <mutex>

class QIODevice;

namespace pelko {

// A list of strings with an integer object slot per string, guarded by its own
// lock so that a worker may append while the UI thread reads.  Every call takes
// the lock for its whole duration; `Locked` hands out the inner lists for a
// longer sequence of operations.
class TThreadStringList {
 public:
  struct Lists {
    LineStore strings;
    QVector<qintptr> objects;
  };

  // RAII access to the inner lists; holds the lock while alive.
  class Locked {
   public:
    explicit Locked(TThreadStringList& l) : guard_(l.mutex_), lists_(l.lists_) {}
    Lists* operator->() { return &lists_; }
    Lists& operator*() { return lists_; }

   private:
    std::unique_lock<std::recursive_mutex> guard_;
    Lists& lists_;
  };

  TThreadStringList() = default;
  TThreadStringList(const TThreadStringList&) = delete;
  TThreadStringList& operator=(const TThreadStringList&) = delete;
  virtual ~TThreadStringList();

  int Add(const QString& s);
  int AddObject(const QString& s, qintptr object);
  void InsertObject(int index, const QString& s, qintptr object);
  void Delete(int index);
  void Clear();
  QString Get(int index) const;
  void Put(int index, const QString& s);
  qintptr GetObject(int index) const;
  void PutObject(int index, qintptr object);
  int Count() const;
  // A copy of the strings, taken under the lock.
  QStringList Strings() const;
  // The same as a store: shares the text, so it costs nothing until one of
  // the two changes.
  LineStore Lines() const;

  // Replaces the contents with the lines of the stream, decoded with the
  // given code page (see CodePage.h); objects become 0.
  bool LoadFromStream(QIODevice& in, int codePage);
  // Writes the lines separated by CR LF in the given code page.
  bool SaveToStream(QIODevice& out, int codePage) const;
  // Writes the lines as UTF-8, atomically.
  bool SaveToFile(const QString& path) const;

  Locked Lock() { return Locked(*this); }

 private:
  mutable std::recursive_mutex mutex_;
  Lists lists_;
};

}  // namespace pelko
