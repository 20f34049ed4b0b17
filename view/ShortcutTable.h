#pragma once
#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>

#include <optional>

namespace pelko {

class SettingsStore;

// A menu command whose shortcut the user may change.
struct AssignableCommand {
  QString name;     // the menu item's name
  QString caption;  // its menu caption (a translation key)
};

// The eight commands the shortcut dialog offers, in its order.
const QList<AssignableCommand>& AssignableCommands();

// Every setting named "shortcut_" + item name, read as a shortcut text.
// Unparsable values are left out.
QMap<QString, QKeySequence> ShortcutsFromSettings(const SettingsStore& settings);
void StoreShortcut(SettingsStore& settings, const QString& itemName, const QKeySequence& key);

// Alarm clock: the answer to "请输入时间" as a time of day.
std::optional<QTime> ParseAlarmTime(const QString& text);
// True when now is less than 2 seconds from the alarm time.
bool AlarmDue(const QTime& now, const QTime& alarm);

}  // namespace pelko
