/*
 * Keeps the pairs in two parallel lists, names_ and values_, which SetValue, Remove and Clear
 * always change together so that index i pairs them. Every lookup goes through IndexOf, a linear
 * case-insensitive scan. LoadFromText clears the list and then adds each line through SetValue, so
 * a repeated name overwrites the earlier value but keeps its place.
 */
#include "core/NameValueList.h"

#include "base/CodePage.h"

namespace pelko {

void TNameValueList::LoadFromText(const QByteArray& text, int codePage) {
  Clear();
  QString all;
  if (text.startsWith("\xEF\xBB\xBF")) all = QString::fromUtf8(text.mid(3));
  else all = DecodeCodePage(text, codePage);
  // A U+FEFF left after code-page decoding is dropped too, so the first name does not start with
  // it.
  if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
  for (QString line : all.split(QLatin1Char('\n'))) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines without '=' and lines with an empty name, such as "=x".
    if (eq <= 0) continue;
    // Splits at the first '=', so "a=b=c" gives name "a" and value "b=c".
    SetValue(line.left(eq), line.mid(eq + 1));
  }
}

QByteArray TNameValueList::ToText() const {
  QByteArray out("\xEF\xBB\xBF");
  for (int i = 0; i < names_.size(); ++i) {
    QString v = values_[i];
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    out += names_[i].toUtf8() + '=' + v.toUtf8() + "\r\n";
  }
  return out;
}

int TNameValueList::IndexOf(const QString& name) const {
  for (int i = 0; i < names_.size(); ++i)
    if (names_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QString TNameValueList::Value(const QString& name, const QString& fallback) const {
  const int i = IndexOf(name);
  return i < 0 ? fallback : values_[i];
}

int TNameValueList::IntValue(const QString& name, int fallback, int min, int max) const {
  bool ok = false;
  const int v = Value(name).trimmed().toInt(&ok);
  // The text is trimmed first; for example " 42 " with max 40 returns fallback.
  return ok && v >= min && v <= max ? v : fallback;
}

void TNameValueList::SetValue(const QString& name, const QString& value) {
  // Rejects names that could not be written back as one name=value line.
  if (name.isEmpty() || name.contains(QLatin1Char('=')) || name.contains(QLatin1Char('\n')) ||
      name.contains(QLatin1Char('\r')))
    return;
  const int i = IndexOf(name);
  if (i >= 0) {
    values_[i] = value;
  } else {
    names_.append(name);
    values_.append(value);
  }
}

void TNameValueList::Remove(const QString& name) {
  const int i = IndexOf(name);
  if (i < 0) return;
  names_.removeAt(i);
  values_.removeAt(i);
}

void TNameValueList::Clear() {
  names_.clear();
  values_.clear();
}

}  // namespace pelko
