/*
 * Checks the settings store end to end: defaults when the file is missing, range checks in the
 * typed getters, removed and per-book keys, shortcut and dictionary keys split out of the list,
 * save rules, a round trip through the file, and secrets kept in a keyring or in their own
 * owner-only file. It also covers the settings form, the screen saver book and the desktop
 * launcher. LoadText is the shared setup: it sets a program folder under a temporary directory and
 * a window font before Load, because the default book folder and the font keys fall back on them.
 * FakeKeyring and KeyringGuard install an in-memory keyring for one test; its available flag
 * decides whether secrets go to the keyring or to a file.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/common/TestUtil.h"
#include "platform/Keyring.h"
#include "view/ReaderView.h"
#include "view/ShortcutTable.h"
#include "view/SettingsStore.h"

namespace pelko {
namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// The window font is set before Load because font keys without a FontName fall back on it, which
// is why FontSize reads 11 in FontKeysNeedFontName.
SettingsStore LoadText(const QTemporaryDir& dir, const QByteArray& text) {
  SettingsStore s;
  s.SetProgramFolder(dir.path() + "/");
  s.SetWindowFont("Window Font", 11);
  s.Load(test::WriteFile(dir, "pelko.ini", text));
  return s;
}

TEST(Settings, MissingFileLeavesEveryDefault) {
  QTemporaryDir dir;
  SettingsStore s;
  s.SetProgramFolder(dir.path() + "/");
  EXPECT_FALSE(s.Load(dir.filePath("none.ini")));
  struct {
    const char* key;
    int value;
  } ints[] = {{"fullscreen", 2},         {"PauseTime", 1000},   {"FontStyle", 1},
              {"DrawMiddleLine", 1},     {"ReadHighLightColor1", 255}, {"ReadHighLightColor2", 16711680},
              {"AAFont", 1},             {"hspace", 5},         {"vspace", 13},
              {"slide_interval", 5000},  {"AutoUpgrade", 1},    {"navLeft", -1}};
  // Each failing default reports its key in the message.
  for (const auto& c : ints) EXPECT_EQ(s.Int(c.key), c.value) << c.key;
  EXPECT_TRUE(s.Bool("search_pelko_only"));
  EXPECT_FALSE(s.Bool("FlipSound"));
  EXPECT_EQ(s.String("assoc"), "plk/epub/umd/djvu/mp3");
  // The default book folder is the program folder plus "books".
  EXPECT_EQ(s.String("bookdir"), dir.path() + "/books");
}

TEST(Settings, TypedGettersCheckRanges) {
  QTemporaryDir dir;
  SettingsStore s = LoadText(dir, "fullscreen=7\r\nhspace=abc\r\nvspace=-3\r\nPauseTime=250\r\n"
                                   "FontColor=99999999\r\nAAFont=0\r\nFlipSound=true\r\ndebug=1\r\n");
  // Out-of-range or unparsable values give the default: fullscreen 7 becomes 2, "abc" becomes 5,
  // -3 becomes 13, while 250 and 0 are kept.
  EXPECT_EQ(s.Int("fullscreen"), 2);
  EXPECT_EQ(s.Int("hspace"), 5);
  EXPECT_EQ(s.Int("vspace"), 13);
  EXPECT_EQ(s.Int("PauseTime"), 250);
  EXPECT_EQ(s.Int("AAFont"), 0);
  EXPECT_FALSE(s.Bool("FlipSound"));  // only exactly "1" is true
  EXPECT_TRUE(s.Bool("debug"));
}

TEST(Settings, RemovedKeysLeaveTheListKeptKeysStay) {
  QTemporaryDir dir;
  // The text starts with a UTF-8 byte order mark, then keys of each kind: removed, global,
  // per-book, unknown, shortcut and dictionary.
  SettingsStore s = LoadText(dir, "\xEF\xBB\xBF" "ActiveLang=2\r\nhspace=9\r\nFlipSound=1\r\nbookdir=/b\r\n"
                                   "unknownkey=x\r\nshortcut_打开=Ctrl+O\r\nDic_en=oxford\r\n");
  // Contains asks the per-book list, which drops removed keys such as ActiveLang, global keys such
  // as hspace and shortcut_ keys; Value still answers from the globals.
  EXPECT_FALSE(s.Contains("ActiveLang"));
  EXPECT_FALSE(s.Contains("hspace"));
  EXPECT_EQ(s.Value("hspace"), "9");  // the global still answers
  EXPECT_EQ(s.IntValue("hspace", 0), 9);
  EXPECT_TRUE(s.Contains("FlipSound"));
  EXPECT_TRUE(s.Contains("bookdir"));
  EXPECT_EQ(s.Value("unknownkey"), "x");
  EXPECT_FALSE(s.Contains("shortcut_打开"));
  // A shortcut_ key is stored under the name after the prefix, and a Dic_ key keeps its whole
  // name.
  EXPECT_EQ(s.shortcuts.value("打开"), "Ctrl+O");
  EXPECT_EQ(s.dictionaries.value("Dic_en"), "oxford");
  // A book's own value overrides in the list, the global stays.
  s.SetValue("hspace", "20");
  EXPECT_EQ(s.IntValue("hspace", 0), 20);
  EXPECT_EQ(s.Int("hspace"), 9);
}

TEST(Settings, FontKeysNeedFontName) {
  QTemporaryDir dir;
  // Without FontName, FontSize and FontStyle are ignored, giving size 11, style 1 and the window
  // font's name; with a name but no size the style 2 is kept and the size is still 11.
  SettingsStore noName = LoadText(dir, "FontSize=30\r\nFontStyle=2\r\n");
  EXPECT_EQ(noName.Int("FontSize"), 11);
  EXPECT_EQ(noName.Int("FontStyle"), 1);
  EXPECT_EQ(noName.String("FontName"), "Window Font");
  SettingsStore noSize = LoadText(dir, "FontName=AR PL UMing CN\r\nFontStyle=2\r\n");
  EXPECT_EQ(noSize.String("FontName"), "AR PL UMing CN");
  EXPECT_EQ(noSize.Int("FontSize"), 11);
  EXPECT_EQ(noSize.Int("FontStyle"), 2);
}

// The reading font of a first start is the one the saved settings give back
// on the next start: the same weight and style.
TEST(Settings, FirstStartFontIsTheSavedOne) {
  QTemporaryDir dir;
  const SettingsStore first = LoadText(dir, "");
  const QFont before = ReaderFontFromSettings(first);
  // The text saved from a first start's defaults is loaded as the next start, so both fonts come
  // from the same values.
  const SettingsStore next = LoadText(dir, first.BuildSaveList().ToText());
  const QFont after = ReaderFontFromSettings(next);
  EXPECT_EQ(after.bold(), before.bold());
  EXPECT_EQ(after.italic(), before.italic());
  EXPECT_EQ(after.underline(), before.underline());
  EXPECT_TRUE(before.bold());  // the default style
}

TEST(Settings, SaveRules) {
  QTemporaryDir dir;
  SettingsStore s = LoadText(dir, "mpa=1\r\nShowTime=0\r\nautoscale=1\r\nepub_indent=0\r\nalarm=not a time\r\n"
                                   "TranServer=\r\nPaper=/p.png\r\nunknownkey=x\r\nsearch_pelko_only=\r\n");
  const TNameValueList out = s.BuildSaveList();
  // From these keys the save list keeps mpa=1, drops ShowTime=0, epub_indent=0, the unparsable
  // alarm and the empty TranServer, writes search_pelko_only as "1", adds page_animation as "0"
  // and leaves out unknownkey.
  EXPECT_EQ(out.Value("mpa", "absent"), "1");
  EXPECT_FALSE(out.Contains("ShowTime"));
  EXPECT_EQ(out.Value("autoscale"), "1");
  EXPECT_FALSE(out.Contains("epub_indent"));
  EXPECT_FALSE(out.Contains("alarm"));
  EXPECT_FALSE(out.Contains("TranServer"));
  EXPECT_EQ(out.Value("Paper"), "/p.png");
  EXPECT_FALSE(out.Contains("unknownkey"));  // per-book and unknown keys are not global
  EXPECT_EQ(out.Value("search_pelko_only"), "1");
  EXPECT_EQ(out.Value("page_animation"), "0");
  EXPECT_FALSE(out.Contains("shortcut_x"));

  SettingsStore on = LoadText(dir, "");
  // With an empty file mpa is still written, with an empty value rather than being left out.
  EXPECT_TRUE(on.BuildSaveList().Contains("mpa"));
  EXPECT_EQ(on.BuildSaveList().Value("mpa", "absent"), "");
  on.SetGlobal("alarm", "7:30");
  on.SetGlobalInt("epub_indent", 2);
  on.shortcuts.insert("退出", "Ctrl+Q");
  // The new shortcut is written under the "shortcut_" prefix.
  on.shortcutsChanged = true;
  const TNameValueList o2 = on.BuildSaveList();
  EXPECT_EQ(o2.Value("alarm"), "7:30");
  EXPECT_EQ(o2.Value("epub_indent"), "2");
  EXPECT_EQ(o2.Value("shortcut_退出"), "Ctrl+Q");
}

TEST(Settings, RoundTripThroughTheFile) {
  QTemporaryDir dir;
  SettingsStore s = LoadText(dir, "");
  s.SetGlobalInt("fullscreen", 1);
  s.SetGlobal("FontName", "WenQuanYi Micro Hei");
  s.SetGlobalInt("FontSize", 18);
  s.SetGlobalInt("FontColor", 0x3366CC);
  s.SetGlobal("bookdir", "/书/库");
  s.SetGlobalBool("openlastread", true);
  s.SetGlobal("assoc", "plk/txt");
  const QString path = dir.filePath("out.ini");
  ASSERT_TRUE(s.Save(path));
  // The saved file must not be readable by group or others, and it begins with a UTF-8 byte order
  // mark.
  EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
  EXPECT_TRUE(ReadAll(path).startsWith("\xEF\xBB\xBF"));
  SettingsStore r;
  r.Load(path);
  EXPECT_EQ(r.Int("fullscreen"), 1);
  EXPECT_EQ(r.String("FontName"), "WenQuanYi Micro Hei");
  EXPECT_EQ(r.Int("FontSize"), 18);
  EXPECT_EQ(r.Int("FontColor"), 0x3366CC);
  EXPECT_EQ(r.String("bookdir"), "/书/库");
  EXPECT_TRUE(r.Bool("openlastread"));
  EXPECT_EQ(r.String("assoc"), "plk/txt");
  // Saving the reloaded store must give the same text as the store that was saved.
  EXPECT_EQ(r.BuildSaveList().ToText(), s.BuildSaveList().ToText());
}

// A keyring in memory standing for the desktop's.
class FakeKeyring : public Keyring {
 public:
  bool available = true;
  QMap<QString, QByteArray> items;
  bool Available() override { return available; }
  // Gives nullopt while unavailable, and an empty array for an unknown profile; Store and Clear
  // change the map either way but report availability, so callers see failure when no keyring
  // runs.
  std::optional<QByteArray> Load(const QString& profile) override {
    if (!available) return std::nullopt;
    return items.value(profile);
  }
  bool Store(const QString& profile, const QByteArray& data) override {
    items[profile] = data;
    return available;
  }
  bool Clear(const QString& profile) override {
    items.remove(profile);
    return available;
  }
};

// Installs the keyring for one scope and resets it to null on exit, so no later test reaches a
// keyring that has been destroyed.
struct KeyringGuard {
  explicit KeyringGuard(Keyring* k) { SetKeyring(k); }
  ~KeyringGuard() { SetKeyring(nullptr); }
};

// Secrets never reach the settings file.  With a keyring nothing on disk
// holds them; without one they survive a restart in an owner-only file of
// their own.
TEST(Settings, SecretsLastWithOrWithoutAKeyring) {
  for (bool withKeyring : {true, false}) {
    SCOPED_TRACE(withKeyring ? "keyring" : "no keyring");
    FakeKeyring keyring;
    keyring.available = withKeyring;
    KeyringGuard guard(&keyring);
    QTemporaryDir dir;
    const QString path = dir.filePath("pelko.ini");
    const QString secretsPath = SettingsStore::SecretsPathFor(path);
    // A secrets file kept while no keyring ran, and an old settings file with secrets.
    test::WriteFile(dir, "pelko.secrets", "BASIC_AUTH_old.example.com=b2xkOm9sZA==\r\n");
    SettingsStore s = LoadText(dir, "BBS_username=reader\r\nBBS_password=s3cr3t-scrambled\r\n"
                                     "BASIC_AUTH_opds.example.com=dXNlcjpodW50ZXIy\r\n");
    EXPECT_EQ(s.secrets.Value("BBS_password"), "s3cr3t-scrambled");
    EXPECT_EQ(s.BasicAuth("opds.example.com"), "dXNlcjpodW50ZXIy");
    EXPECT_EQ(s.BasicAuth("old.example.com"), "b2xkOm9sZA==");
    // Secret keys are taken out of the per-book list into secrets, whether they came from the
    // settings file or from the secrets file.
    EXPECT_FALSE(s.Contains("BBS_password"));
    ASSERT_TRUE(s.Save(path));
    // Location is empty when a keyring holds the secrets and is the secrets path when none runs.
    EXPECT_EQ(SecretStore::Location(secretsPath), withKeyring ? QString() : secretsPath);
    // Every file in the directory is scanned for the secret values; only the secrets file itself
    // is skipped, and only when no keyring runs.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files)) {
      if (!withKeyring && dir.filePath(name) == secretsPath) continue;
      const QByteArray bytes = ReadAll(dir.filePath(name));
      EXPECT_FALSE(bytes.contains("s3cr3t")) << name.toStdString();
      EXPECT_FALSE(bytes.contains("dXNlcjpodW50ZXIy")) << name.toStdString();
      EXPECT_FALSE(bytes.contains("b2xkOm9sZA")) << name.toStdString();
    }
    EXPECT_EQ(QFile::exists(secretsPath), !withKeyring);
    if (!withKeyring) {
      // With the owner's read and write bits masked out nothing may be left, so the secrets file
      // is owner-only.
      EXPECT_EQ(QFile(secretsPath).permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadUser | QFileDevice::WriteUser),
                0);
    }
    EXPECT_TRUE(ReadAll(path).contains("BBS_username=reader"));
    SettingsStore r;
    r.Load(path);
    EXPECT_EQ(r.secrets.Value("BBS_password"), "s3cr3t-scrambled");
    EXPECT_EQ(r.BasicAuth("opds.example.com"), "dXNlcjpodW50ZXIy");
    EXPECT_EQ(r.BasicAuth("old.example.com"), "b2xkOm9sZA==");
    // Forgetting the last secret leaves nothing behind.
    r.secrets.Remove("BBS_password");
    r.secrets.Remove("BASIC_AUTH_opds.example.com");
    r.secrets.Remove("BASIC_AUTH_old.example.com");
    ASSERT_TRUE(r.Save(path));
    EXPECT_FALSE(QFile::exists(secretsPath));
  }
}

// A keyring that appears later takes the file's secrets over.
TEST(Settings, SecretsFileMovesIntoAKeyring) {
  FakeKeyring keyring;
  KeyringGuard guard(&keyring);
  QTemporaryDir dir;
  test::WriteFile(dir, "pelko.secrets", "BBS_password=kept\r\n");
  SettingsStore s = LoadText(dir, "");
  EXPECT_EQ(s.secrets.Value("BBS_password"), "kept");
  // With a keyring present, Load moves the file's secrets into it and deletes the file.
  EXPECT_FALSE(QFile::exists(dir.filePath("pelko.secrets")));
  EXPECT_FALSE(keyring.items.isEmpty());
}

// Shortcuts read at start-up are written back even when none changed.
TEST(Settings, ShortcutsLastAcrossRuns) {
  FakeKeyring keyring;
  KeyringGuard guard(&keyring);
  QTemporaryDir dir;
  const QString path = dir.filePath("pelko.ini");
  {
    SettingsStore first;
    first.Load(path);
    StoreShortcut(first, "IncFont", QKeySequence(Qt::CTRL | Qt::Key_K));
    ASSERT_TRUE(first.Save(path));
  }
  for (int run = 0; run < 2; ++run) {
    SettingsStore again;
    again.Load(path);
    EXPECT_EQ(ShortcutsFromSettings(again).value("IncFont"), QKeySequence(Qt::CTRL | Qt::Key_K)) << run;
    // Each of two runs reloads and saves with no change, and the Ctrl+K binding for IncFont must
    // still be read back after each save.
    ASSERT_TRUE(again.Save(path));  // nothing changed in this run
  }
}

TEST(Settings, ValuesCannotForgeKeys) {
  QTemporaryDir dir;
  SettingsStore s = LoadText(dir, "");
  // A value holding CR LF and a fake "bookdir=" line must stay inside lastbookdir, so after
  // reloading bookdir is still the default.
  s.SetGlobal("lastbookdir", "/a\r\nbookdir=/evil");
  const QString path = dir.filePath("x.ini");
  ASSERT_TRUE(s.Save(path));
  SettingsStore r;
  r.SetProgramFolder(dir.path() + "/");
  r.Load(path);
  EXPECT_EQ(r.String("bookdir"), dir.path() + "/books");
}

}  // namespace
}  // namespace pelko

#include "core/Ebook.h"
#include "platform/DesktopIntegration.h"
#include "view/AppState.h"
#include "view/ui/SettingsForm.h"

namespace pelko {
namespace {

TEST(SettingsForm, OkTakesParsedValuesAndKeepsTheRest) {
  AppState state;
  state.runsAsReader = false;  // no association files written by the test
  TSettingsForm form(state);
  form.LoadControls();
  // The first two line edits are taken as the hspace and vspace fields, by their order among the
  // children.
  auto* hspace = form.findChildren<QLineEdit*>().at(0);
  auto* vspace = form.findChildren<QLineEdit*>().at(1);
  hspace->setText("12");
  // An unparsable vspace leaves the earlier value 13, while hspace takes the parsed 12.
  vspace->setText("twelve");
  form.Apply();
  EXPECT_EQ(state.settings.Int("hspace"), 12);
  EXPECT_EQ(state.settings.Int("vspace"), 13);
  // The setting 255 maps to red, and 16711680 survives the trip to a color and back.
  EXPECT_EQ(ColorToSetting(SettingToColor(16711680)), 16711680);
  EXPECT_EQ(SettingToColor(255), QColor(Qt::red));
}

TEST(SettingsForm, ScreenSaverBookIsRecordedAndSavedAtOnce) {
  QTemporaryDir dir;
  AppState state;
  state.settingsPath = dir.filePath("pelko.ini");
  state.book.path = test::WriteFile(dir, "book.plk", "x");
  ASSERT_TRUE(SetScreenSaverBook(state));
  // The book path is written to the settings file at once as SSaverBook=path.
  EXPECT_TRUE(ReadAll(state.settingsPath).contains("SSaverBook=" + state.book.path.toUtf8()));
  // Running as an executable e-book the settings file is never written.
  QFile::remove(state.settingsPath);
  state.runsAsReader = false;
  // With runsAsReader false the call still succeeds, but no settings file is written.
  EXPECT_TRUE(SetScreenSaverBook(state));
  EXPECT_FALSE(QFile::exists(state.settingsPath));
}

TEST(DesktopShortcut, LauncherOnTheDesktop) {
  QTemporaryDir dir;
  // The launcher is named after the title, its Exec line quotes the path and adds %f, and the file
  // is executable.
  ASSERT_TRUE(CreateDesktopShortcut("/opt/pelko reader/pelko", "澄鉴读书", dir.path()));
  const QString file = dir.filePath("澄鉴读书.desktop");
  const QByteArray d = ReadAll(file);
  EXPECT_TRUE(d.contains("Exec=\"/opt/pelko reader/pelko\" %f"));
  EXPECT_TRUE(QFileInfo(file).isExecutable());
  // A missing target folder fails; "../escape" loses its slash and becomes "..escape.desktop"
  // inside the folder instead of escaping it.
  EXPECT_FALSE(CreateDesktopShortcut("/x", "../escape", dir.filePath("missing")));
  EXPECT_TRUE(CreateDesktopShortcut("/x", "../escape", dir.path()));
  EXPECT_TRUE(QFile::exists(dir.filePath("..escape.desktop")));
}

}  // namespace
}  // namespace pelko
