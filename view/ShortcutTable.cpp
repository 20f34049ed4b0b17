/*
 * Ties keys to reader commands in two ways. User-assignable menu shortcuts are kept in the
 * settings as "shortcut_" plus item name, and a fixed table of key bindings is searched for each
 * key press. StoreShortcut writes a shortcut into both the working list and the store's shortcuts
 * map, so a later Save keeps it; ShortcutsFromSettings reads both back. The file also parses alarm
 * times and decides whether an alarm is due.
 */
#include "view/ShortcutTable.h"

#include <cstdlib>

#include "view/SettingsStore.h"

namespace pelko {

namespace {
// Nine characters long, the same length SettingsStore strips with mid(9).
const QString kPrefix = QStringLiteral("shortcut_");
}

// Built once on the first call; the list order is the dialog's order.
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

// Entries with an empty item name, an empty sequence or an unrecognised first key are skipped.
// Later inserts overwrite earlier ones, so entries set in the working list since start-up replace
// the table read at load.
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
  // This prefix check is case-sensitive, unlike the one SettingsStore uses at load.
  for (const QString& name : settings.Names())
    if (name.startsWith(kPrefix)) take(name.mid(kPrefix.size()), settings.Value(name));
  return out;
}

// All three updates are needed: the list entry for lookups during this run, the map so
// BuildSaveList writes it (TakeGlobals does not run again), and the changed flag.
void StoreShortcut(SettingsStore& settings, const QString& itemName, const QKeySequence& key) {
  const QString text = key.toString(QKeySequence::PortableText);
  settings.SetValue(kPrefix + itemName, text);
  settings.shortcuts.insert(itemName, text);
  settings.shortcutsChanged = true;
}

// The static list is initialised on the first call only; the local modifiers and mode aliases
// matter only then.
const QList<KeyBinding>& ReaderKeyBindings() {
  using M = Qt::KeyboardModifier;
  const Qt::KeyboardModifiers none;
  const auto R = InputMode::Reading, E = InputMode::Editing;
  static const QList<KeyBinding> list = {
      // Reading: turning pages and the commands without a menu item.
      {R, Qt::Key_Return, 0, none, none, false, false, "FirstTextPage"},
      {R, Qt::Key_Enter, 0, none, none, false, false, "FirstTextPage"},
      {R, Qt::Key_Space, 0, none, none, false, false, "NextPage"},
      {R, Qt::Key_Down, 0, none, none, false, false, "NextPage"},
      {R, Qt::Key_Right, 0, none, none, false, false, "NextPage"},
      {R, Qt::Key_PageDown, 0, none, none, false, false, "NextPage"},
      {R, Qt::Key_Up, 0, none, none, false, false, "PrevPage"},
      {R, Qt::Key_Left, 0, none, none, false, false, "PrevPage"},
      {R, Qt::Key_PageUp, 0, none, none, false, false, "PrevPage"},
      {R, Qt::Key_C, 0, M::ControlModifier | M::ShiftModifier, none, false, false, "SaveCoverPicture"},
      {R, Qt::Key_R, 0, M::ControlModifier | M::ShiftModifier, none, false, false, "SetSourceUrl"},
      {R, Qt::Key_Q, 0, M::ControlModifier, none, false, false, "QuitWithoutQuestions"},
      {R, Qt::Key_P, 0, M::ControlModifier | M::ShiftModifier, M::AltModifier, false, false, "SavePictureUnderCursor"},
      {R, Qt::Key_P, 0, M::ControlModifier | M::AltModifier, none, false, false, "DropAllText"},
      // Editing: the caret keys.
      {E, Qt::Key_PageUp, 0, none, none, false, false, "PrevPage"},
      {E, Qt::Key_PageDown, 0, none, none, false, false, "NextPage"},
      {E, Qt::Key_Left, 0, none, none, false, false, "CaretLeft"},
      {E, Qt::Key_Right, 0, none, none, false, false, "CaretRight"},
      {E, Qt::Key_Up, 0, none, none, false, false, "CaretUp"},
      {E, Qt::Key_Down, 0, none, none, false, false, "CaretDown"},
      {E, Qt::Key_Insert, 0, M::ShiftModifier, none, false, false, "PasteText"},
      {E, Qt::Key_Insert, 0, none, none, false, false, "Ignore"},
      {E, Qt::Key_Delete, 0, none, none, false, false, "DeleteForward"},
      // Both, once a book is open.
      {R, Qt::Key_G, 0, M::ControlModifier, none, true, false, "GotoPage"},
      {E, Qt::Key_G, 0, M::ControlModifier, none, true, false, "GotoPage"},
      {R, 0, 0x3010, none, none, true, true, "ShrinkPaper"},
      {R, 0, 0x3011, none, none, true, true, "EnlargePaper"},
      {E, Qt::Key_D, 0, M::ControlModifier, none, true, true, "InsertDateTime"},
      {E, Qt::Key_J, 0, M::ControlModifier, none, true, true, "AppendReaderNotice"},
      {E, Qt::Key_Return, 0, M::ControlModifier, none, true, true, "ToggleMongolianMarker"},
      {E, Qt::Key_Enter, 0, M::ControlModifier, none, true, true, "ToggleMongolianMarker"},
      {E, Qt::Key_Backspace, 0, none, none, true, true, "TypeBackspace"},
      {E, Qt::Key_Return, 0, none, none, true, true, "TypeNewLine"},
      {E, Qt::Key_Enter, 0, none, none, true, true, "TypeNewLine"},
  };
  return list;
}

// The first match wins, so more specific entries must come first. In Editing, Shift+Insert
// precedes bare Insert and Ctrl+Return precedes Return, because the bare entries exclude nothing
// and would also match.
QString CommandForKey(const KeyPress& press) {
  for (const KeyBinding& b : ReaderKeyBindings()) {
    if (b.mode != press.mode) continue;
    if (b.needsBook && !press.bookOpen) continue;
    if (b.needsText && press.text.isEmpty()) continue;
    // All `required` modifiers must be held and none of the `excluded`. Ctrl+Shift+Alt+P fails
    // SavePictureUnderCursor, which excludes Alt, and then matches DropAllText, which needs only
    // Ctrl and Alt.
    if ((press.modifiers & b.required) != b.required || (press.modifiers & b.excluded)) continue;
    // Entries with key 0 match on the first character of the typed text instead of the key code.
    const bool hit = b.key ? press.key == b.key : press.text.startsWith(QChar(b.character));
    if (hit) return QString::fromLatin1(b.command);
  }
  return QString();
}

// The first format that yields a valid time wins, so both 24-hour input ("19:05") and AM/PM input
// ("7:05 PM") are accepted.
std::optional<QTime> ParseAlarmTime(const QString& text) {
  const QString t = text.trimmed();
  for (const char* format : {"H:mm:ss", "H:mm", "HH:mm:ss", "HH:mm", "h:mm AP", "h:mm:ss AP"}) {
    const QTime time = QTime::fromString(t, QString::fromLatin1(format));
    if (time.isValid()) return time;
  }
  return std::nullopt;
}

// Invalid times are never due. The distance wraps around midnight: from 23:59:59 to 00:00:00
// msecsTo gives -86399000, whose complement is 1000 ms, so the alarm is due.
bool AlarmDue(const QTime& now, const QTime& alarm) {
  if (!now.isValid() || !alarm.isValid()) return false;
  int d = std::abs(now.msecsTo(alarm));
  d = std::min(d, 86400000 - d);  // around midnight
  return d < 2000;
}

}  // namespace pelko
