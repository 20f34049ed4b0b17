#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

#include "core/NameValueList.h"

namespace pelko {

// Secrets (the project-server password, stored web credentials) kept apart
// from the settings file and never written to a log: they live in the
// desktop keyring when one runs, else in `path`, a file beside the settings
// that only its owner may read.  `path` also names the keyring profile; when
// a keyring appears, the file's secrets move into it and the file goes.
class SecretStore {
 public:
  bool Load(const QString& path);
  bool Save(const QString& path) const;
  // Where Save keeps them: the file for `path`, or empty for the keyring.
  static QString Location(const QString& path);
  QString Value(const QString& name) const { return values_.value(name); }
  void SetValue(const QString& name, const QString& value);
  void Remove(const QString& name) { values_.remove(name); }
  QStringList Names() const { return values_.keys(); }
  bool IsEmpty() const { return values_.isEmpty(); }

 private:
  QMap<QString, QString> values_;
};

// How a global key is written back.
enum class SaveRule {
  Always,      // its value (the default when never set)
  Always01,    // "1" or "0"
  Only1,       // "1" when on, else not written
  WhenSet,     // when not empty
  WhenChanged, // when it differs from the default
  WhenAbove0,  // integers above 0
  EmptyOrOne,  // "mpa": "1" when set, else an empty value
  Never,       // read only (kept elsewhere)
};

struct SettingKey {
  const char* name;
  char type;        // 'b' boolean, 'i' integer, 's' string, 'c' colour
  const char* def;  // default as text
  int min, max;     // integers and colours
  bool removedAtLoad;
  SaveRule save;
};

// The global keys in the order they are read at start-up.
const QVector<SettingKey>& SettingKeys();
const SettingKey* FindSettingKey(const QString& name);

// The working settings list: the settings file loaded into one name=value
// list that also carries the open book's settings (Part of the book's
// save and load).  The global keys are taken out of it at load into typed,
// range-checked values; keys that are read but not removed stay in the list
// as defaults for books that do not set them.  `Value` falls back to the
// global value, so a key removed at load still reads as its global default.
class SettingsStore : public TNameValueList {
 public:
  SettingsStore();

  // Reads the file (UTF-8) if it exists and takes the global keys.  The
  // secrets are read from the keyring; secrets found in an old settings
  // file move there.
  bool Load(const QString& path);
  // Writes the global keys by their save rules, atomically and with mode
  // 0600; the secrets go to the keyring.
  bool Save(const QString& path) const;
  // Takes the global keys out of the list (the start-up load order).
  void TakeGlobals();
  // The list that Save writes.
  TNameValueList BuildSaveList() const;
  static QString SecretsPathFor(const QString& settingsPath);

  QString Value(const QString& name, const QString& fallback = {}) const override;

  // Typed global values; defaults and ranges come from the key table.
  int Int(const char* key) const;
  bool Bool(const char* key) const;
  QString String(const char* key) const;
  // Sets a global value (and the list's copy of a key kept in the list).
  void SetGlobal(const char* key, const QString& value);
  void SetGlobalInt(const char* key, int v) { SetGlobal(key, QString::number(v)); }
  void SetGlobalBool(const char* key, bool v) { SetGlobal(key, v ? QStringLiteral("1") : QStringLiteral("0")); }
  bool HasGlobal(const char* key) const;

  // Defaults that depend on the program: the book folder and the window font.
  void SetProgramFolder(const QString& folder);
  void SetWindowFont(const QString& family, int pointSize);

  // Families of keys.
  // Every recorded shortcut is written back on each save, changed in this
  // run or not.
  QMap<QString, QString> shortcuts;     // menu item name -> key sequence text
  bool shortcutsChanged = false;
  QMap<QString, QString> dictionaries;  // "Dic_" + language -> value
  SecretStore secrets;                  // "BBS_password", "BASIC_AUTH_" + ...
  QString BasicAuth(const QString& name) const { return secrets.Value(QStringLiteral("BASIC_AUTH_") + name); }
  void SetBasicAuth(const QString& name, const QString& value) {
    secrets.SetValue(QStringLiteral("BASIC_AUTH_") + name, value);
  }

  static constexpr int kDefaultMargin = 40;
  // Not persisted: the default left/right margin of this run.
  int defaultMargin = kDefaultMargin;
  static constexpr int kDefaultWallpaperColor = 188 | (143 << 8) | (143 << 16);

 private:
  QString Default(const SettingKey& k) const;
  QMap<QString, QString> globals_;  // lower-case name -> value
  QString programFolder_;
  QString windowFontFamily_;
  int windowFontSize_ = 16;
};

// True when the text parses as a clock time ("7:30", "07:30:00").
bool IsAlarmTime(const QString& text);

}  // namespace pelko
