#pragma once
#include <QString>
#include <QStringList>

namespace pelko {

// The working settings list: name=value lines, UTF-8, in file order.
// Booleans are "1"/"0" (true only for exactly "1"), integers decimal.
class SettingsStore {
 public:
  bool Load(const QString& path);
  // Written atomically with mode 0600.
  bool Save(const QString& path) const;
  void LoadFromText(const QByteArray& text);
  QByteArray ToText() const;

  bool Contains(const QString& name) const;
  QString Value(const QString& name, const QString& fallback = {}) const;
  int IntValue(const QString& name, int fallback, int min = INT_MIN, int max = INT_MAX) const;
  bool BoolValue(const QString& name) const { return Value(name) == QLatin1String("1"); }
  void SetValue(const QString& name, const QString& value);
  void SetInt(const QString& name, int value) { SetValue(name, QString::number(value)); }
  void SetBool(const QString& name, bool value) { SetValue(name, value ? QStringLiteral("1") : QStringLiteral("0")); }
  void Remove(const QString& name);
  QStringList Names() const;

 private:
  int IndexOf(const QString& name) const;
  QStringList names_;
  QStringList values_;
};

}  // namespace pelko
