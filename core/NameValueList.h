#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <climits>

namespace pelko {

// An ordered list of name=value pairs with names compared case-insensitively:
// the per-book settings and the working settings list.  Booleans are "1"/"0"
// (true only for exactly "1"), integers decimal.
class TNameValueList {
 public:
  virtual ~TNameValueList() = default;

  // Parses name=value lines: UTF-8 when the text starts with the UTF-8
  // signature, otherwise in the given code page.
  void LoadFromText(const QByteArray& text, int codePage = 65001);
  // UTF-8 with signature, CR LF line ends.  A line end inside a value is
  // written as a blank so that a value can never forge another key.
  QByteArray ToText() const;

  bool Contains(const QString& name) const { return IndexOf(name) >= 0; }
  virtual QString Value(const QString& name, const QString& fallback = {}) const;
  // The integer value; fallback when missing, unparsable or outside min..max.
  int IntValue(const QString& name, int fallback, int min = INT_MIN, int max = INT_MAX) const;
  bool BoolValue(const QString& name) const { return Value(name) == QLatin1String("1"); }
  void SetValue(const QString& name, const QString& value);
  void SetInt(const QString& name, int value) { SetValue(name, QString::number(value)); }
  void SetBool(const QString& name, bool value) { SetValue(name, value ? QStringLiteral("1") : QStringLiteral("0")); }
  void Remove(const QString& name);
  void Clear();
  QStringList Names() const { return names_; }
  int Count() const { return int(names_.size()); }
  QString NameAt(int i) const { return names_[i]; }
  QString ValueAt(int i) const { return values_[i]; }
  int IndexOf(const QString& name) const;

 private:
  QStringList names_;
  QStringList values_;
};

}  // namespace pelko
