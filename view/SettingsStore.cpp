#include "view/SettingsStore.h"

#include <QFile>
#include <QSaveFile>

#include <climits>

namespace pelko {

bool SettingsStore::Load(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  LoadFromText(f.readAll());
  return true;
}

void SettingsStore::LoadFromText(const QByteArray& text) {
  names_.clear();
  values_.clear();
  QString all = QString::fromUtf8(text);
  if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
  for (QString line : all.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    SetValue(line.left(eq), line.mid(eq + 1));
  }
}

QByteArray SettingsStore::ToText() const {
  QByteArray out;
  for (int i = 0; i < names_.size(); ++i) {
    // A value never spans lines: a line end inside it would forge a key.
    QString v = values_[i];
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    out += names_[i].toUtf8() + '=' + v.toUtf8() + "\r\n";
  }
  return out;
}

bool SettingsStore::Save(const QString& path) const {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QByteArray text = ToText();
  if (f.write(text) != text.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

int SettingsStore::IndexOf(const QString& name) const { return int(names_.indexOf(name)); }

bool SettingsStore::Contains(const QString& name) const { return IndexOf(name) >= 0; }

QString SettingsStore::Value(const QString& name, const QString& fallback) const {
  const int i = IndexOf(name);
  return i < 0 ? fallback : values_[i];
}

int SettingsStore::IntValue(const QString& name, int fallback, int min, int max) const {
  bool ok = false;
  const int v = Value(name).trimmed().toInt(&ok);
  return ok && v >= min && v <= max ? v : fallback;
}

void SettingsStore::SetValue(const QString& name, const QString& value) {
  const int i = IndexOf(name);
  if (i >= 0) {
    values_[i] = value;
  } else {
    names_.append(name);
    values_.append(value);
  }
}

void SettingsStore::Remove(const QString& name) {
  const int i = IndexOf(name);
  if (i < 0) return;
  names_.removeAt(i);
  values_.removeAt(i);
}

QStringList SettingsStore::Names() const { return names_; }

}  // namespace pelko
