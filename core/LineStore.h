#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <iterator>

namespace pelko {

// The display lines of a text item in one UTF-16 buffer with the end offset
// of every line.  A book of millions of short lines then costs its text plus
// one offset per line, instead of a heap string (header, allocator slack and
// a list slot) per line.
//
// Lines are read as views into the buffer: a view stays valid only until the
// store next changes, so callers that keep a line past that (or past the
// item's lock) take a copy with `String`.  Changes in the middle move the
// text after them, which is fine for the editing commands that make them;
// appending, the hot path of pagination, copies each line's text once.
class LineStore {
 public:
  LineStore() = default;
  explicit LineStore(const QStringList& lines) { append(lines); }

  qsizetype size() const { return ends_.size(); }
  bool isEmpty() const { return ends_.isEmpty(); }
  // Characters in all lines together.
  qsizetype textSize() const { return text_.size(); }

  QStringView at(qsizetype i) const {
    const qsizetype from = Start(i);
    return QStringView(text_).mid(from, ends_[i] - from);
  }
  QStringView operator[](qsizetype i) const { return at(i); }
  QStringView last() const { return at(size() - 1); }
  QString String(qsizetype i) const { return at(i).toString(); }
  QStringList toStringList() const;

  void append(QStringView line) {
    if (line.data() >= text_.constData() && line.data() < text_.constData() + text_.size()) {
      // One of our own lines: growing the buffer could move it first.
      const QString copy = line.toString();
      text_.append(copy);
    } else {
      text_.append(line);
    }
    ends_.append(text_.size());
  }
  void append(const QString& line) { append(QStringView(line)); }
  void append(const QStringList& lines);
  void append(const LineStore& lines);
  LineStore& operator+=(const LineStore& lines) {
    append(lines);
    return *this;
  }

  // Replaces lines from..from+count with `lines` (indexes clamped).
  void replace(qsizetype from, qsizetype count, const LineStore& lines);
  void replace(qsizetype from, qsizetype count, const QStringList& lines) { replace(from, count, LineStore(lines)); }
  void replace(qsizetype i, QStringView line);
  void insert(qsizetype i, QStringView line);
  void insert(qsizetype i, const QString& line) { insert(i, QStringView(line)); }
  void insert(qsizetype i, const QStringList& lines) { replace(i, 0, lines); }
  void insert(qsizetype i, const LineStore& lines) { replace(i, 0, lines); }
  void remove(qsizetype from, qsizetype count) { replace(from, count, LineStore()); }
  void removeAt(qsizetype i) { remove(i, 1); }
  // Cuts to n lines, or adds empty lines up to n.
  void resize(qsizetype n);
  void clear() {
    text_.clear();
    ends_.clear();
  }
  LineStore mid(qsizetype from, qsizetype count = -1) const;
  // Gives back the slack left by growing.
  void squeeze() {
    text_.squeeze();
    ends_.squeeze();
  }
  void reserve(qsizetype lines, qsizetype chars) {
    ends_.reserve(lines);
    text_.reserve(chars);
  }

  bool operator==(const LineStore& o) const { return ends_ == o.ends_ && text_ == o.text_; }

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = QStringView;
    using difference_type = qsizetype;
    using pointer = void;
    using reference = QStringView;
    const_iterator(const LineStore* s, qsizetype i) : s_(s), i_(i) {}
    QStringView operator*() const { return s_->at(i_); }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    bool operator!=(const const_iterator& o) const { return i_ != o.i_; }

   private:
    const LineStore* s_;
    qsizetype i_;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  qsizetype Start(qsizetype i) const { return i == 0 ? 0 : ends_[i - 1]; }

  QString text_;
  QList<qsizetype> ends_;
};

}  // namespace pelko
