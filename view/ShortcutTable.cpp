#include "view/ShortcutTable.h"

#include <cstdlib>

#include "view/SettingsStore.h"

namespace pelko {

namespace {
const QString kPrefix = QStringLiteral("shortcut_");
}

const QList<AssignableCommand>& AssignableCommands() {
  static const QList<AssignableCommand> list = {
      {QStringLiteral("SwitchPageMode"), QStringLiteral("单页/双页切换")},
      {QStringLiteral("EnlargePaper"), QStringLiteral("放大纸张")},
      {QStringLiteral("ShrinkPaper"), QStringLiteral("缩小纸张")},
      {QStringLiteral("IncFont"), QStringLiteral("放大字体")},
      {QStringLiteral("DecFont"), QStringLiteral("缩小字体")},
      {QStringLiteral("MinimizeBook"), QStringLiteral("最小化")},
      {QStringLiteral("SimpleMode"), QStringLiteral("简洁模式")},
      {QStringLiteral("ReadAloud"), QStringLiteral("开始朗读")},
  };
  return list;
}

QMap<QString, QKeySequence> ShortcutsFromSettings(const SettingsStore& settings) {
  QMap<QString, QKeySequence> out;
  auto take = [&](const QString& item, const QString& text) {
    if (item.isEmpty()) return;
    const QKeySequence key = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (key.isEmpty() || key[0].key() == Qt::Key_unknown) return;
    out.insert(item, key);
  };
  // The table read at start-up, then any set in the working list since.
  for (auto it = settings.shortcuts.begin(); it != settings.shortcuts.end(); ++it) take(it.key(), it.value());
  for (const QString& name : settings.Names())
    if (name.startsWith(kPrefix)) take(name.mid(kPrefix.size()), settings.Value(name));
  return out;
}

void StoreShortcut(SettingsStore& settings, const QString& itemName, const QKeySequence& key) {
  const QString text = key.toString(QKeySequence::PortableText);
  settings.SetValue(kPrefix + itemName, text);
  settings.shortcuts.insert(itemName, text);
  settings.shortcutsChanged = true;
}

std::optional<QTime> ParseAlarmTime(const QString& text) {
  const QString t = text.trimmed();
  for (const char* format : {"H:mm:ss", "H:mm", "HH:mm:ss", "HH:mm", "h:mm AP", "h:mm:ss AP"}) {
    const QTime time = QTime::fromString(t, QString::fromLatin1(format));
    if (time.isValid()) return time;
  }
  return std::nullopt;
}

bool AlarmDue(const QTime& now, const QTime& alarm) {
  if (!now.isValid() || !alarm.isValid()) return false;
  int d = std::abs(now.msecsTo(alarm));
  d = std::min(d, 86400000 - d);  // around midnight
  return d < 2000;
}

}  // namespace pelko
