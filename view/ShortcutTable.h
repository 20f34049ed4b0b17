#pragma once
#include <QChar>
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

// The keys the reader window handles itself, beside the shortcuts of its
// menu commands: each names a reader command.  Reading and editing bind
// the same key to different commands.
enum class InputMode { Reading, Editing };

struct KeyBinding {
  InputMode mode;
  int key;                          // a Qt::Key, or 0 for a typed character
  char16_t character;               // the typed character when key is 0
  Qt::KeyboardModifiers required;   // all of these held
  Qt::KeyboardModifiers excluded;   // none of these held
  bool needsBook;                   // only while the book has items
  bool needsText;                   // only when the key types some text
  const char* command;
};

// One key press as the reader sees it.
struct KeyPress {
  int key = 0;
  Qt::KeyboardModifiers modifiers;
  QString text;
  InputMode mode = InputMode::Reading;
  bool bookOpen = false;
};

// In the order they are tried: the first that matches wins.
const QList<KeyBinding>& ReaderKeyBindings();
// The command a key press stands for; empty when none.
QString CommandForKey(const KeyPress& press);

// Alarm clock: the answer to "请输入时间" as a time of day.
std::optional<QTime> ParseAlarmTime(const QString& text);
// True when now is less than 2 seconds from the alarm time.
bool AlarmDue(const QTime& now, const QTime& alarm);

}  // namespace pelko
