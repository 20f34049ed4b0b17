/*
 * Tests the start-up path. It covers parsing of command-line switches, language choice from the
 * locale and from settings, and the choice of a start action from the argument. It also covers
 * forwarding a lone audio file to a running instance over a local socket, and the wire form of
 * that message. Registration of XDG desktop entries and MIME types is checked, as is the order in
 * which windows are created. Finally the built binaries are run in a stripped environment. Most
 * tests are tables: each Case row feeds one function, and the failure message names the input.
 */
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/Startup.h"
#include "core/FileTypes.h"
#include "platform/DesktopIntegration.h"
#include "platform/SingleInstance.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// A language of -1 means no switch was given. A switch is recognised only from its exact spelling;
// anything else becomes the start argument.
TEST(StartupTest, ArgumentsAndLanguageSwitches) {
  struct Case {
    QStringList args;
    const char* start;
    int language;
  } cases[] = {
      {{}, "", -1},
      {{"-en", "book.txt"}, "book.txt", 2},
      {{"-tb", "a.plk"}, "a.plk", 5},
      {{"-xx", "book.txt"}, "-xx", -1},  // not a switch: taken as the file name
      {{"-EN", "book.txt"}, "-EN", -1},  // switches are case-sensitive
      {{"book.txt"}, "book.txt", -1},
  };
  for (const Case& c : cases) {
    const ParsedArguments p = ParseArguments(c.args);
    EXPECT_EQ(p.startArgument, c.start) << c.args.join(' ').toStdString();
    EXPECT_EQ(p.languageIndex, c.language) << c.args.join(' ').toStdString();
  }
}

// Extension matching ignores case (JPG, PLK). The screen-saver switches match "/s", "/c" and "/p"
// with or without a parameter. A longer absolute path that begins with "/s" or "/c" still opens a
// book.
TEST(StartupTest, StartActions) {
  struct Case {
    const char* arg;
    bool ownBook;
    StartAction action;
  } cases[] = {
      {"", false, StartAction::ShowNavigator},
      {"", true, StartAction::OpenOwnBook},
      {"photo.JPG", false, StartAction::ShowPicture},
      {"drawing.emf", false, StartAction::ShowPicture},
      {"song.mp3", false, StartAction::NavigatorArgument},
      {"page.html", false, StartAction::NavigatorArgument},
      {"movie.swf", false, StartAction::NavigatorArgument},
      {"/s", false, StartAction::ScreenSaverShow},
      {"/S", false, StartAction::ScreenSaverShow},
      {"/c:1234", false, StartAction::ScreenSaverConfigure},
      {"/c", false, StartAction::ScreenSaverConfigure},
      {"/p 4242", false, StartAction::ScreenSaverPreview},
      {"/srv/books/novel.txt", false, StartAction::OpenBook},  // an absolute path, not "/s"
      {"/custom.txt", false, StartAction::OpenBook},
      {"book.PLK", false, StartAction::OpenBook},
      // A web novel's index, whatever its address ends in.
      {"http://127.0.0.1:8080/book/31415/", false, StartAction::OpenBook},
      {"https://example.org/book/index.html", false, StartAction::OpenBook},
  };
  for (const Case& c : cases) {
    ParsedArguments p;
    p.startArgument = c.arg;
    EXPECT_EQ(ClassifyStart(p, c.ownBook), c.action) << c.arg;
  }
}

TEST(StartupTest, LoneAudioFileIsForwarded) {
  // Forwarding happens only for a single argument with an audio extension of the accepted kind. A
  // wma file, or a language switch before the file, keeps the start local.
  EXPECT_TRUE(ShouldForwardToRunningInstance({"/music/a.MP3"}));
  EXPECT_TRUE(ShouldForwardToRunningInstance({"a.m4a"}));
  EXPECT_FALSE(ShouldForwardToRunningInstance({"a.wma"}));
  EXPECT_FALSE(ShouldForwardToRunningInstance({"-en", "a.mp3"}));
}

TEST(StartupTest, LanguageFromSystemAndSettings) {
  struct Case {
    const char* locale;
    int language;
    bool traditional;
  } cases[] = {{"zh_CN", 0, false}, {"zh_TW", 1, true}, {"zh_HK", 1, true},
               {"ja_JP", 4, false}, {"fr_CA", 3, false}, {"fr_FR", 3, false},
               {"en_US", 2, false}, {"de_DE", 2, false}};
  // In every row shiftVerticalPunctuation is the opposite of showTraditional. Chinese locales
  // outside the mainland rows map to 1, and locales not listed fall back to 2.
  for (const Case& c : cases) {
    const SystemLanguage s = LanguageFromSystem(c.locale);
    EXPECT_EQ(s.languageIndex, c.language) << c.locale;
    EXPECT_EQ(s.showTraditional, c.traditional) << c.locale;
    EXPECT_EQ(s.shiftVerticalPunctuation, !c.traditional) << c.locale;
  }
  // Both CRLF and LF line ends are read. A non-number, an index out of range such as 9, or empty
  // text gives -1.
  EXPECT_EQ(ActiveLangFromSettings("a=1\r\nActiveLang=4\r\n"), 4);
  EXPECT_EQ(ActiveLangFromSettings("ActiveLang=x\n"), -1);
  EXPECT_EQ(ActiveLangFromSettings("ActiveLang=9\n"), -1);
  EXPECT_EQ(ActiveLangFromSettings(""), -1);
}

TEST(StartupTest, FileTypePredicates) {
  // The predicates accept a bare extension with its dot or a whole path. emf counts as
  // picture-or-emf but not as a picture.
  EXPECT_TRUE(IsPictureExt(".JPEG"));
  EXPECT_FALSE(IsPictureExt(".emf"));
  EXPECT_TRUE(IsPictureOrEmfExt("x/y/z.emf"));
  EXPECT_TRUE(IsVideoExt(".rmvb"));
  EXPECT_TRUE(IsPlaylistExt(".m3u"));
  EXPECT_FALSE(IsVideoExt(".m3u"));
  EXPECT_TRUE(IsEmbeddedPlayerExt(".swf"));
  EXPECT_TRUE(IsMediaExt(".ape"));
  EXPECT_TRUE(IsNavigatorExt(".shtml"));
  EXPECT_FALSE(IsNavigatorExt(".txt"));
  EXPECT_FALSE(IsAudioExt(".mp3.txt"));
  EXPECT_EQ(RouteForPath("/a/B.PLK"), BookRoute::Container);
  EXPECT_EQ(RouteForPath("c.cbz"), BookRoute::Zip);
  EXPECT_EQ(RouteForPath("c.djv"), BookRoute::Djvu);
  EXPECT_EQ(RouteForPath("noext"), BookRoute::Text);
}

// Each Application lives in its own scope, so the first is destroyed before the second is built.
TEST(StartupTest, WindowsAreCreatedInTheirOrder) {
  Application::Options o;
  o.nonInteractive = true;
  o.registerAssociations = false;
  {
    Application app(o);
    app.CreateWindows("book.txt");
    EXPECT_EQ(app.CreationOrder(),
              QStringList({"TReadForm", "Tsearchform", "TSeePicForm", "TNavigateForm", "TBookmarkForm", "TAccelForm",
                           "TFormBookInfo", "TFormDics", "TFormDic", "TAuthenticationForm", "TSettingsForm",
                           "TAboutForm", "TTextSplitForm", "TImeForm"}));
  }
  Application app(o);
  app.CreateWindows("picture.png");
  // Starting with a picture creates no input window.
  EXPECT_FALSE(app.CreationOrder().contains("TImeForm"));
}

TEST(StartupTest, LoneAudioPathReachesTheRunningInstance) {
  QTemporaryDir dir;
  const QString name = dir.filePath("s.sock");
  SingleInstanceServer server;
  ASSERT_TRUE(server.Listen(name));
  QSignalSpy spy(&server, &SingleInstanceServer::PathReceived);
  const QString path = QString::fromUtf8("/音乐/歌 1.mp3");
  // spy.wait runs the event loop the server needs to accept, so the blocking send has to come from
  // another thread. The path, with its non-ASCII characters and a space, must arrive unchanged.
  std::thread client([&] { EXPECT_TRUE(ForwardToRunningInstance(path, name)); });
  ASSERT_TRUE(spy.wait(3000));
  client.join();
  EXPECT_EQ(spy.at(0).at(0).toString(), path);
  // With nobody listening on that socket, forwarding reports failure.
  EXPECT_FALSE(ForwardToRunningInstance(path, dir.filePath("nobody.sock")));
}

TEST(StartupTest, ForwardedPathWireForm) {
  QByteArray wire = EncodeForwardedPath("ab");
  // Four prefix bytes with the value 6 come first. Then six bytes follow: "a", "b" and a
  // terminating zero, each two bytes in UTF-16LE.
  EXPECT_EQ(wire, QByteArray("\x06\0\0\0a\0b\0\0\0", 10));
  QByteArray partial = wire.left(7);
  QString out;
  EXPECT_FALSE(DecodeForwardedPath(partial, out));
  EXPECT_TRUE(DecodeForwardedPath(wire, out));
  EXPECT_EQ(out, "ab");
  // An oversized length prefix is refused, and the buffer is emptied rather than kept waiting for
  // more data.
  QByteArray huge("\xFF\xFF\xFF\x7F", 4);
  EXPECT_FALSE(DecodeForwardedPath(huge, out));
  EXPECT_TRUE(huge.isEmpty());
}

TEST(StartupTest, AssociationsRegisteredUnderXdgFolders) {
  QTemporaryDir dir;
  XdgFolders f{dir.filePath("data"), dir.filePath("config")};
  test::WriteFile(dir, "config/mimeapps.list", "");
  QDir().mkpath(dir.filePath("config"));
  test::WriteFile(dir, "config/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n");
  const QString exe = "/opt/my apps/pelko";
  // Start-up registers the entry and the types but leaves the user's
  // default applications alone.
  const QByteArray untouched = "[Default Applications]\ntext/html=browser.desktop\napplication/epub+zip=other.desktop\n";
  test::WriteFile(dir, "config/mimeapps.list", untouched);
  // Without the default flag, registration writes its entries (true) but leaves the user's
  // mimeapps.list byte for byte as it was. A repeat changes nothing and returns false.
  EXPECT_TRUE(RegisterAssociations(exe, "", f, false));
  {
    QFile apps(dir.filePath("config/mimeapps.list"));
    ASSERT_TRUE(apps.open(QIODevice::ReadOnly));
    EXPECT_EQ(apps.readAll(), untouched);
  }
  EXPECT_FALSE(RegisterAssociations(exe, "", f, false));
  // A change of the association setting makes the program the default.
  test::WriteFile(dir, "config/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n");
  // With the fifth argument set, the program's types are added as defaults, while the existing
  // text/html line stays.
  EXPECT_TRUE(RegisterAssociations(exe, "", f, false, true));
  QFile desktop(dir.filePath("data/applications/pelko.desktop"));
  ASSERT_TRUE(desktop.open(QIODevice::ReadOnly));
  const QString entry = QString::fromUtf8(desktop.readAll());
  EXPECT_TRUE(entry.contains("Exec=\"/opt/my apps/pelko\" %f"));
  EXPECT_TRUE(entry.contains("application/x-pelko-book;application/epub+zip;"));
  QFile apps(dir.filePath("config/mimeapps.list"));
  ASSERT_TRUE(apps.open(QIODevice::ReadOnly));
  const QString list = QString::fromUtf8(apps.readAll());
  EXPECT_TRUE(list.contains("text/html=browser.desktop"));
  EXPECT_TRUE(list.contains("application/x-pelko-book=pelko.desktop"));
  EXPECT_TRUE(list.contains("audio/mpeg=pelko.desktop"));
  // Registering the same again changes nothing.
  EXPECT_FALSE(RegisterAssociations(exe, "plk/epub/umd/djvu/mp3", f, false, true));
  // At most 32 extensions are taken.
  QStringList many;
  // e0..e39 are 40 extensions. e31 is the 32nd and is written; e32, the 33rd, is not.
  for (int i = 0; i < 40; ++i) many << QString("e%1").arg(i);
  RegisterAssociations(exe, many.join('/'), f, false);
  QFile mime(dir.filePath("data/mime/packages/pelko.xml"));
  ASSERT_TRUE(mime.open(QIODevice::ReadOnly));
  const QByteArray xml = mime.readAll();
  EXPECT_TRUE(xml.contains("*.e31"));
  EXPECT_FALSE(xml.contains("*.e32"));
  EXPECT_EQ(DesktopExecCommand("/usr/bin/pelko"), "/usr/bin/pelko %f");
  // A path with a dollar sign is quoted and the sign escaped. A plain path is left unquoted.
  EXPECT_EQ(DesktopExecCommand("/a$b/pelko"), "\"/a\\\\$b/pelko\" %f");
}


TEST(StartupTest, HelpAndVersionAreNoFileNames) {
  EXPECT_EQ(InfoRequestOf({"--help"}), InfoRequest::Help);
  EXPECT_EQ(InfoRequestOf({"-h"}), InfoRequest::Help);
  // A language switch may come before the request. A file name before it, or a path such as
  // "./--help", turns it into an ordinary argument.
  EXPECT_EQ(InfoRequestOf({"-en", "--version"}), InfoRequest::Version);
  EXPECT_EQ(InfoRequestOf({"book.txt", "--help"}), InfoRequest::None);
  EXPECT_EQ(InfoRequestOf({"./--help"}), InfoRequest::None);
  EXPECT_EQ(InfoRequestOf({}), InfoRequest::None);
}

// Every file under root, relative to it.
QStringList FilesUnder(const QString& root) {
  // Hidden and system files are included, and the sorted relative paths can be compared between
  // snapshots.
  QStringList out;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
  out.sort();
  return out;
}

// The real program, as a user starts it: answers --help and --version
// without a display, and with $PELKO_HOME writes nothing outside it.
TEST(StartupTest, ProgramAnswersAndKeepsToItsHome) {
  // A missing binary fails the test instead of skipping it.
  const QString pelko = QStringLiteral(PELKO_BINARY_DIR "/pelko");
  if (!QFileInfo(pelko).isExecutable()) FAIL() << "pelko is not built";
  QTemporaryDir dir;
  QDir().mkpath(dir.filePath("home"));
  QDir().mkpath(dir.filePath("tmp"));
  QDir().mkpath(dir.filePath("private"));
  QByteArray text;
  for (int i = 0; i < 200; ++i) text += QStringLiteral("　　第%1段，一段中文文字。\n").arg(i).toUtf8();
  const QString book = test::WriteFile(dir, "book.txt", text);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The session variables are removed so the first runs have no display, no runtime folder and no
  // bus. HOME and TMPDIR point into the temporary folder, so any write they catch is visible in
  // the snapshots.
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DISPLAY",
                        "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
    env.remove(QString::fromLatin1(v));
  env.insert("HOME", dir.filePath("home"));
  env.insert("TMPDIR", dir.filePath("tmp"));
  env.insert("PELKO_HOME", dir.filePath("private"));
  auto run = [&](const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(pelko, args);
    EXPECT_TRUE(p.waitForFinished(60000));
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    // A crash, or a run that never finished, gives -1 and so never equals the expected exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  QString out;
  EXPECT_EQ(run({"--version"}, &out), 0);
  EXPECT_TRUE(out.contains(QRegularExpression("\\d+\\.\\d+"))) << out.toStdString();
  EXPECT_EQ(run({"-en", "--help"}, &out), 0);
  EXPECT_TRUE(out.contains("--screenshot")) << out.toStdString();
  // The English help must contain no CJK ideographs.
  EXPECT_FALSE(out.contains(QRegularExpression("[\\x{4E00}-\\x{9FFF}]"))) << out.toStdString();

  // The snapshot is taken after the book is written, so only files made by the screenshot run
  // count.
  const QStringList before = FilesUnder(dir.path());
  // Only the screenshot run gets the offscreen platform; the --help and --version runs must work
  // with no display at all.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  const QString shot = dir.filePath("private/shot.png");
  EXPECT_EQ(run({"--screenshot", shot, book}), 0);
  EXPECT_TRUE(QFileInfo::exists(shot));
  QStringList outside;
  for (const QString& f : FilesUnder(dir.path()))
    if (!f.startsWith("private/") && !before.contains(f)) outside << f;
  EXPECT_TRUE(outside.isEmpty()) << outside.join(' ').toStdString();
}


// Without a desktop session (no runtime folder, no display, no bus) the
// command line prints what it was asked and nothing else.
TEST(StartupTest, CliIsQuietWithoutADesktopSession) {
  const QString cli = QStringLiteral(PELKO_BINARY_DIR "/pelko-cli");
  if (!QFileInfo(cli).isExecutable()) FAIL() << "pelko-cli is not built";
  QTemporaryDir dir;
  const QString book = test::WriteFile(dir, "book.txt", QStringLiteral("第一章\n　　一段中文文字。\n").toUtf8());
  // The environment starts empty instead of copying the system's. Leak detection is off unless
  // ASAN_OPTIONS is already set.
  QProcessEnvironment env;
  env.insert("PATH", qEnvironmentVariable("PATH"));
  env.insert("HOME", dir.filePath("home"));
  env.insert("PELKO_HOME", dir.filePath("private"));
  env.insert("ASAN_OPTIONS", qEnvironmentVariable("ASAN_OPTIONS", "detect_leaks=0"));
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(cli, {"paginate", book});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  // Any output on stderr, such as warnings, fails the test.
  EXPECT_EQ(QString::fromUtf8(p.readAllStandardError()), QString());
  EXPECT_TRUE(p.readAllStandardOutput().startsWith("pages="));
}

// A stored value of -1 means never stored and yields the whole work area. A window past the right
// and bottom edges is moved to the area's top-left. An over-wide width is cut to 1280, and a zero
// height becomes 770, while left and top are kept.
TEST(StartupTest, NavigatorStaysOnTheWorkArea) {
  const QRect work(0, 30, 1280, 770);  // a panel above
  struct Case {
    int left, top, width, height;
    QRect want;
  } cases[] = {
      {-1, -1, -1, -1, work},                       // never stored: the whole area
      {100, 80, 600, 400, QRect(100, 80, 600, 400)},  // kept as it was
      {2000, 900, 600, 400, QRect(0, 30, 600, 400)},  // off the right and bottom edges
      {10, 40, 5000, 0, QRect(10, 40, 1280, 770)},    // too wide, no height
  };
  for (const Case& c : cases)
    EXPECT_EQ(NavigatorBounds(c.left, c.top, c.width, c.height, work), c.want) << c.left << "," << c.top;
}

}  // namespace
}  // namespace pelko
