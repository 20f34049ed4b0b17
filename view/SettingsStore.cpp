/*
 * Loads and saves the program's settings file by splitting it three ways: a lower-cased map of
 * global keys checked against a fixed key table, key families (shortcuts, dictionaries) held in
 * maps, and secrets kept in a keyring or in an owner-only file beside the settings. Load must run
 * first. It reads the secrets, loads the file text into the inherited name=value list, and then
 * calls TakeGlobals. TakeGlobals moves each table key into globals_, replacing unparsable or
 * out-of-range numbers with defaults. The typed getters read globals_ and fall back to table
 * defaults. Save builds a fresh list from each key's save rule plus the family maps, writes it
 * through WriteAtomically, and saves the secrets.
 */
#include "view/SettingsStore.h"

#include "platform/Keyring.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTime>

#include <climits>

namespace pelko {

namespace {

// Upper bound for integer keys that have no narrower range, such as page_animation and AAFont.
constexpr int kMaxInt = INT_MAX;
// Colour keys are bounded to 24 bits, 0 to 16777215; the defaults 255 and 16711680 fall inside.
constexpr int kColorMax = 0xFFFFFF;

// QSaveFile writes to a temporary file and replaces `path` only on commit, so a failed write
// leaves the previous file as it was. Returns false on open failure, a short write or a failed
// commit.
bool WriteAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // Owner-only before any byte is written.
  f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  // A short write counts as failure; cancelWriting discards the temporary file so the old one
  // stays.
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

}  // namespace

// ---- secrets ------------------------------------------------------------------

namespace {

// Puts the secrets in the same name=value text form the settings file uses, in QMap's sorted key
// order.
QByteArray Serialize(const QMap<QString, QString>& values) {
  TNameValueList list;
  for (auto it = values.begin(); it != values.end(); ++it) list.SetValue(it.key(), it.value());
  return list.ToText();
}

// Merges parsed text into `values`: a name already present is overwritten, so the source absorbed
// later wins, and names not in the text are kept.
void Absorb(QMap<QString, QString>& values, const QByteArray& text) {
  TNameValueList list;
  list.LoadFromText(text);
  for (int i = 0; i < list.Count(); ++i) values.insert(list.NameAt(i), list.ValueAt(i));
}

}  // namespace

// Reads the keyring first and then the file, so for the same name the file's value replaces the
// keyring's. Always returns true: a missing keyring entry or file is not an error.
bool SecretStore::Load(const QString& path) {
  Keyring& keyring = CurrentKeyring();
  if (auto stored = keyring.Load(path)) Absorb(values_, *stored);
  // The owner-only file holds them on machines without a keyring; once a
  // keyring runs they move there and the file goes.
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    Absorb(values_, file.readAll());
    file.close();
    // The file is removed only after the keyring accepted the merged set; if Store fails, the file
    // stays and nothing is lost.
    if (keyring.Available() && keyring.Store(path, Serialize(values_))) QFile::remove(path);
  }
  return true;
}

bool SecretStore::Save(const QString& path) const {
  Keyring& keyring = CurrentKeyring();
  if (keyring.Available()) {
    // An empty set clears the keyring entry instead of storing empty text. After a keyring success
    // any leftover file is removed, and the result of that removal is not checked.
    const bool ok = values_.isEmpty() ? keyring.Clear(path) : keyring.Store(path, Serialize(values_));
    if (ok) {
      QFile::remove(path);
      return true;
    }
  }
  // No keyring: a file only its owner can read, apart from the settings.
  if (values_.isEmpty()) return !QFile::exists(path) || QFile::remove(path);
  return WriteAtomically(path, Serialize(values_));
}

// Empty means the secrets go to the keyring; otherwise it is the file path Save would write.
QString SecretStore::Location(const QString& path) {
  return CurrentKeyring().Available() ? QString() : path;
}

// An empty value deletes the name, so no empty secret is ever stored, and removing the last one
// sends Save down its clear or remove path.
void SecretStore::SetValue(const QString& name, const QString& value) {
  if (value.isEmpty()) values_.remove(name);
  else values_.insert(name, value);
}

// ---- key table ----------------------------------------------------------------

const QVector<SettingKey>& SettingKeys() {
  using R = SaveRule;
  // In the order start-up reads them.  Font keys and the "shortcut_",
  // "Dic_" and "BASIC_AUTH_" families are handled beside the table.
  static const QVector<SettingKey> keys = {
      {"BBS_username", 's', "", 0, 0, true, R::WhenSet},
      {"fullscreen", 'i', "2", 0, 2, false, R::Always},
      {"AutoUpgrade", 'i', "1", 0, 2, true, R::Always},
      {"debug", 'b', "0", 0, 1, false, R::Only1},
      {"autoscale", 'b', "0", 0, 1, true, R::Only1},
      {"page_animation", 'i', "0", INT_MIN, kMaxInt, false, R::Always01},
      {"FlipSound", 'b', "0", 0, 1, false, R::Always01},
      {"PauseTime", 'i', "1000", 0, 3600000, false, R::Always},
      {"repeat", 'i', "0", 0, 1000, false, R::Always},
      {"bookdir", 's', "", 0, 0, false, R::Always},
      {"TranServer", 's', "", 0, 0, true, R::WhenChanged},
      {"Bookmark", 's', "", 0, 0, true, R::WhenSet},
      {"ShowTime", 'b', "0", 0, 1, true, R::Only1},
      {"Paper", 's', "", 0, 0, true, R::WhenSet},
      {"WallPaper", 's', "", 0, 0, true, R::WhenSet},
      {"SSaverBook", 's', "", 0, 0, true, R::WhenSet},
      {"AutoUpdateBook", 'b', "0", 0, 1, true, R::Only1},
      {"skin", 's', "", 0, 0, true, R::Always},
      {"FontName", 's', "", 0, 0, false, R::Always},
      {"FontCharSet", 'i', "1", 0, 255, false, R::Always},
      {"FontColor", 'c', "0", 0, kColorMax, false, R::Always},
      {"FontSize", 'i', "", 1, 1000, false, R::Always},
      {"FontStyle", 'i', "1", 0, 15, false, R::Always},
      {"NavFontName", 's', "", 0, 0, true, R::Never},
      {"NavFontCharSet", 'i', "0", 0, 255, true, R::Never},
      {"NavFontColor", 'c', "0", 0, kColorMax, true, R::Never},
      {"NavFontSize", 'i', "9", 1, 1000, true, R::Never},
      {"NavFontStyle", 'i', "0", 0, 15, true, R::Never},
      {"NavStatusHeight", 'i', "0", 0, 10000, true, R::Never},
      {"downallpics", 'b', "0", 0, 1, true, R::Only1},
      {"alarm", 's', "", 0, 0, true, R::WhenSet},
      {"groupchat", 'b', "0", 0, 1, true, R::Always01},
      {"EnableDic", 'b', "0", 0, 1, true, R::Always01},
      {"epub_indent", 'i', "0", 0, 100, true, R::WhenAbove0},
      {"search_pelko_only", 'b', "1", 0, 1, true, R::Always01},
      {"disablecloud", 'b', "0", 0, 1, true, R::Always01},
      {"openlastread", 'b', "0", 0, 1, true, R::Only1},
      {"lastbookdir", 's', "", 0, 0, true, R::WhenSet},
      {"DrawMiddleLine", 'i', "1", 0, 2, false, R::Always},
      {"gpapermode", 'i', "0", 0, 2, true, R::Always},
      {"gwallpapermode", 'i', "0", 0, 2, true, R::Always},
      {"ReadHighLightColor1", 'c', "255", 0, kColorMax, true, R::Always},
      {"ReadHighLightColor2", 'c', "16711680", 0, kColorMax, true, R::Always},
      {"AAFont", 'i', "1", INT_MIN, kMaxInt, true, R::Always},
      {"hspace", 'i', "5", 0, 500, true, R::Always},
      {"vspace", 'i', "13", 0, 500, true, R::Always},
      {"repeataudio", 'b', "0", 0, 1, true, R::Only1},
      {"customlib", 's', "", 0, 0, true, R::WhenSet},
      {"homevideourl", 's', "", 0, 0, true, R::WhenSet},
      {"navLeft", 'i', "-1", -100000, 100000, true, R::Always},
      {"navTop", 'i', "-1", -100000, 100000, true, R::Always},
      {"navWidth", 'i', "-1", -1, 100000, true, R::Always},
      {"navHeight", 'i', "-1", -1, 100000, true, R::Always},
      {"assoc", 's', "plk/epub/umd/djvu/mp3", 0, 0, true, R::Always},
      {"domain_host", 's', "", 0, 0, true, R::Always},
      {"domain_user", 's', "", 0, 0, true, R::Always},
      {"slide_interval", 'i', "5000", 100, 3600000, true, R::Always},
      {"autofitpdf", 'b', "0", 0, 1, true, R::Always01},
      {"mpa", 's', "", 0, 0, true, R::EmptyOrOne},
      {"ActiveLang", 'i', "0", 0, 5, true, R::Always},
  };
  // Built once on the first call and kept for the program's life, so FindSettingKey can return
  // pointers into it.
  return keys;
}

// Linear, case-insensitive search: "FONTSIZE" finds FontSize. Returns nullptr for names outside
// the table, such as "shortcut_" keys.
const SettingKey* FindSettingKey(const QString& name) {
  for (const SettingKey& k : SettingKeys())
    if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) return &k;
  return nullptr;
}

// Leading and trailing spaces are ignored; "7:30" and "07:30:05" pass, while "7.30" or "19h" fail
// every format.
bool IsAlarmTime(const QString& text) {
  const QString t = text.trimmed();
  for (const char* f : {"h:mm", "hh:mm", "h:mm:ss", "hh:mm:ss"})
    if (QTime::fromString(t, QLatin1String(f)).isValid()) return true;
  return false;
}

// ---- store ------------------------------------------------------------------------

SettingsStore::SettingsStore() = default;

// "/home/u/pelko.ini" gives "/home/u/pelko.secrets"; completeBaseName drops only the last suffix,
// so "a.b.ini" gives "a.b.secrets".
QString SettingsStore::SecretsPathFor(const QString& settingsPath) {
  const QFileInfo fi(settingsPath);
  return fi.absolutePath() + QStringLiteral("/") + fi.completeBaseName() + QStringLiteral(".secrets");
}

void SettingsStore::SetProgramFolder(const QString& folder) { programFolder_ = folder; }

void SettingsStore::SetWindowFont(const QString& family, int pointSize) {
  windowFontFamily_ = family;
  windowFontSize_ = pointSize;
}

// Three defaults come from run-time state and the rest from the table text. bookdir appends
// "books" without a separator, so the folder text must end with one. FontSize is 16 until
// SetWindowFont runs.
QString SettingsStore::Default(const SettingKey& k) const {
  const QString name = QLatin1String(k.name);
  if (name == QLatin1String("bookdir")) return programFolder_.isEmpty() ? QString() : programFolder_ + QStringLiteral("books");
  if (name == QLatin1String("FontName")) return windowFontFamily_;
  if (name == QLatin1String("FontSize")) return QString::number(windowFontSize_);
  return QString::fromUtf8(k.def);
}

// Looks only at globals_, so a key that merely has a table default reads as absent.
bool SettingsStore::HasGlobal(const char* key) const { return globals_.contains(QString::fromLatin1(key).toLower()); }

// A stored global wins even when it is empty; otherwise the table default, and empty for a key
// outside the table.
QString SettingsStore::String(const char* key) const {
  const SettingKey* k = FindSettingKey(QString::fromLatin1(key));
  const auto it = globals_.find(QString::fromLatin1(key).toLower());
  if (it != globals_.end()) return it.value();
  return k ? Default(*k) : QString();
}

// Falls back to the default when the text is not an integer or lies outside the key's [min, max].
// For example, PauseTime "5000000" is above 3600000 and reads as 1000. A key outside the table has
// default 0 and no range check.
int SettingsStore::Int(const char* key) const {
  const SettingKey* k = FindSettingKey(QString::fromLatin1(key));
  const int def = k ? Default(*k).toInt() : 0;
  bool ok = false;
  const int v = String(key).trimmed().toInt(&ok);
  if (!ok) return def;
  if (k && (v < k->min || v > k->max)) return def;
  return v;
}

// Only the exact text "1" is true; "true" or " 1" read as false.
bool SettingsStore::Bool(const char* key) const {
  return String(key) == QLatin1String("1");
}

// globals_ is always updated. The list copy is updated only for table keys that stay in the list
// at load, so books keep seeing the new value as their fallback.
void SettingsStore::SetGlobal(const char* key, const QString& value) {
  const QString name = QString::fromLatin1(key);
  globals_.insert(name.toLower(), value);
  const SettingKey* k = FindSettingKey(name);
  if (k && !k->removedAtLoad) SetValue(name, value);
}

// The list comes first (a book's own value or a key kept in the list), then the global under its
// lower-cased name, then `fallback`.
QString SettingsStore::Value(const QString& name, const QString& fallback) const {
  const int i = IndexOf(name);
  if (i >= 0) return ValueAt(i);
  const auto it = globals_.find(name.toLower());
  if (it != globals_.end()) return it.value();
  return fallback;
}

// Secrets are loaded before the file, and TakeGlobals runs even when the file cannot be opened; in
// that case globals_ gains nothing and every getter returns defaults. The result only tells
// whether the file was opened.
bool SettingsStore::Load(const QString& path) {
  secrets.Load(SecretsPathFor(path));
  QFile f(path);
  const bool exists = f.open(QIODevice::ReadOnly);
  if (exists) LoadFromText(f.readAll());
  TakeGlobals();
  return exists;
}

void SettingsStore::TakeGlobals() {
  // ActiveLang is dropped, and the loop below skips it too, so its value from the file never
  // reaches globals_.
  Remove(QStringLiteral("ActiveLang"));
  // Secrets never stay in the list; an old settings file's move out.
  if (Contains(QStringLiteral("BBS_password"))) {
    secrets.SetValue(QStringLiteral("BBS_password"), TNameValueList::Value(QStringLiteral("BBS_password")));
    Remove(QStringLiteral("BBS_password"));
  }
  // FontCharSet, FontColor, FontSize and FontStyle are taken only when the file names a font;
  // without FontName they are not taken and read as their defaults.
  const bool hasFont = Contains(QStringLiteral("FontName"));
  for (const SettingKey& k : SettingKeys()) {
    const QString name = QLatin1String(k.name);
    if (name == QLatin1String("ActiveLang")) continue;
    const bool fontDetail = name.startsWith(QLatin1String("Font")) && name != QLatin1String("FontName");
    if (fontDetail && !hasFont) continue;
    const int i = IndexOf(name);
    if (i < 0) continue;
    QString v = ValueAt(i);
    // An alarm not in clock form is emptied here and then removed from the list below, so it is
    // neither kept nor taken.
    if (name == QLatin1String("alarm") && !IsAlarmTime(v)) v.clear();
    if (name == QLatin1String("search_pelko_only") && v.isEmpty()) v = QStringLiteral("1");
    // Out-of-range or unparsable numbers become the default: hspace "abc" or "600" (above 500)
    // both become "5".
    if (k.type == 'i' || k.type == 'c') {
      bool ok = false;
      const int n = v.trimmed().toInt(&ok);
      if (!ok || n < k.min || n > k.max) v = Default(k);
    } else if (k.type == 'b') {
      // Any boolean text other than exactly "1" is stored as "0".
      v = v == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (name == QLatin1String("alarm") && v.isEmpty()) {
      Remove(name);
      continue;
    }
    // Keys marked removedAtLoad leave the list and live only in globals_; the others stay in the
    // list as defaults for books.
    globals_.insert(name.toLower(), v);
    if (k.removedAtLoad) Remove(name);
  }
  // Families, scanning from the end of the list.
  for (int i = Count() - 1; i >= 0; --i) {
    const QString name = NameAt(i);
    if (name.startsWith(QLatin1String("shortcut_"), Qt::CaseInsensitive)) {
      // mid(9) strips the nine-character prefix; the match ignores case, so "Shortcut_X" is taken
      // as item "X".
      shortcuts.insert(name.mid(9), ValueAt(i));
    } else if (name.startsWith(QLatin1String("Dic_"), Qt::CaseInsensitive)) {
      // Dictionary entries keep their full "Dic_" name as the map key.
      dictionaries.insert(name, ValueAt(i));
    } else if (name.startsWith(QLatin1String("BASIC_AUTH_"), Qt::CaseInsensitive)) {
      // Stored under the full name, the same key BasicAuth builds.
      secrets.SetValue(name, ValueAt(i));
    } else {
      continue;
    }
    // Only the three families reach here; other names were skipped by the continue above.
    Remove(name);
  }
}

// The list is built fresh rather than copied from the working list, so book settings and unknown
// keys are not written.
TNameValueList SettingsStore::BuildSaveList() const {
  TNameValueList out;
  // The NavFont keys and NavStatusHeight are all written or all left out, depending only on
  // NavFontName being set; their Never rule is never reached.
  const bool navFont = !String("NavFontName").isEmpty();
  for (const SettingKey& k : SettingKeys()) {
    const QString name = QLatin1String(k.name);
    const QString v = String(k.name);
    if (name.startsWith(QLatin1String("NavFont")) || name == QLatin1String("NavStatusHeight")) {
      if (navFont) out.SetValue(name, v);
      continue;
    }
    switch (k.save) {
      case SaveRule::Always:
        // Numeric keys go through Int, so stored text outside the range is written as the default;
        // strings are written as stored.
        out.SetValue(name, (k.type == 'i' || k.type == 'c') ? QString::number(Int(k.name)) : v);
        break;
      case SaveRule::Always01:
        // For an integer key any non-zero value writes "1": page_animation 3 is saved as "1".
        out.SetValue(name, k.type == 'b' ? (Bool(k.name) ? "1" : "0") : (Int(k.name) ? "1" : "0"));
        break;
      case SaveRule::Only1:
        if (Bool(k.name)) out.SetValue(name, QStringLiteral("1"));
        break;
      case SaveRule::WhenSet:
        if (!v.isEmpty()) out.SetValue(name, v);
        break;
      case SaveRule::WhenChanged:
        if (v != Default(k)) out.SetValue(name, v);
        break;
      case SaveRule::WhenAbove0:
        // Zero, negative or invalid values leave epub_indent out of the file.
        if (Int(k.name) > 0) out.SetValue(name, QString::number(Int(k.name)));
        break;
      case SaveRule::EmptyOrOne:
        // mpa is always written, either as "1" or with an empty value.
        out.SetValue(name, v == QLatin1String("1") ? QStringLiteral("1") : QString());
        break;
      case SaveRule::Never: break;
    }
  }
  // The shortcuts read at start-up are written back as well: a run that
  // changed none must not forget them.
  for (auto it = shortcuts.begin(); it != shortcuts.end(); ++it)
    out.SetValue(QStringLiteral("shortcut_") + it.key(), it.value());
  // Dictionary entries are written back under their full "Dic_" names.
  for (auto it = dictionaries.begin(); it != dictionaries.end(); ++it) out.SetValue(it.key(), it.value());
  return out;
}

bool SettingsStore::Save(const QString& path) const {
  // The secrets are saved first and regardless of the settings write; the result is true only when
  // both succeed.
  const bool secretsOk = secrets.Save(SecretsPathFor(path));
  return WriteAtomically(path, BuildSaveList().ToText()) && secretsOk;
}

}  // namespace pelko
