// The browser page's pop-up rule, its history and status text, and the
// music bar over status panel 2.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <QImage>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/Application.h"
#include "library/BrowserNavigation.h"
#include "library/ui/BrowserPage.h"
#include "library/ui/LibraryPage.h"
#include "library/ui/NavigateForm.h"
#include "platform/VlcPlayer.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"
#include "tests/library/ProgramFixture.h"
#include "view/AppState.h"

namespace pelko {
namespace {

TEST(BrowserPopup, PlanAndEmbeddedMovie) {
  const struct {
    const char* shown;
    const char* status;
    bool caught;
    const char* open;
  } cases[] = {
      {"http://a.example/page.html", "http://a.example/next.html", false, "http://a.example/next.html"},
      {"http://a.example/page.html", "HTTPS://a.example/x", false, "HTTPS://a.example/x"},
      {"http://a.example/page.html", "javascript:void(0)", false, ""},
      {"http://a.example/page.html", "", false, ""},
      {"http://a.example/movie.SWF?autoplay=1", "", true, ""},
      {"http://a.example/movie.swf", "http://a.example/more", true, "http://a.example/more"},
  };
  for (const auto& c : cases) {
    const PopupPlan p = PlanPopup(c.shown, c.status);
    EXPECT_EQ(p.catchAddress, c.caught) << c.shown;
    EXPECT_EQ(p.open, QString::fromLatin1(c.open)) << c.shown << " " << c.status;
  }
  const QString base = "http://a.example/dir/pop.html";
  EXPECT_EQ(EmbeddedMovieAddress("<p><EMBED SRC=\"m/film.html\" width=4>", base), "http://a.example/dir/m/film.html");
  EXPECT_EQ(EmbeddedMovieAddress("<embed src=\"javascript:alert(1)\">", base), "");
  EXPECT_EQ(EmbeddedMovieAddress("<embed src=\"file:///etc/passwd\">", base), "");
  EXPECT_EQ(EmbeddedMovieAddress("<embed src=\"unterminated", base), "");
  EXPECT_EQ(EmbeddedMovieAddress("<embed src=film.html>", base), "");
}

QByteArray Page(const QByteArray& body) {
  return "<html><head><meta charset=\"utf-8\"></head><body>" + body + "</body></html>";
}

// The engine's own sized deletes trip AddressSanitizer's type check inside
// the engine's libraries (not instrumented, not ours): pages are loaded in a
// child run of this test with that one check off.
bool RunInChildWithoutDeleteCheck(const char* testName) {
  if (qEnvironmentVariableIsSet("PELKO_ENGINE_CHILD")) return false;
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PELKO_ENGINE_CHILD", "1");
  env.insert("ASAN_OPTIONS", "detect_leaks=0:new_delete_type_mismatch=0");
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QLatin1String(testName)});
  EXPECT_TRUE(child.waitForFinished(240000));
  const QByteArray out = child.readAll();
  EXPECT_EQ(child.exitCode(), 0) << out.constData();
  EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.constData();
  return true;
}

TEST(BrowserPopup, PopupsAreRefusedAndTheHoveredLinkOpensInThePage) {
  if (RunInChildWithoutDeleteCheck("BrowserPopup.PopupsAreRefusedAndTheHoveredLinkOpensInThePage")) return;
  test::FixtureServer server;
  const auto html = [](const QByteArray& body) {
    return [body](const test::FixtureServer::Request&) {
      return test::FixtureServer::Answer(200, Page(body), "Content-Type: text/html; charset=utf-8");
    };
  };
  server.On("/a.html", html("<a href=\"/b.html\">b</a>"));
  server.On("/b.html", html("page b"));
  server.On("/popup.html", html("a pop-up"));
  server.On("/movie.swf", html("a movie page"));
  server.On("/pop2.html", html("<embed src=\"/film.html\">"));
  server.On("/film.html", html("the film"));
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  state.settings.SetGlobal("project_server", QStringLiteral("127.0.0.1:1"));
  NavigateForm nav(state);
  nav.show();
  BrowserPage* browser = nav.Browser();
  nav.OpenInBrowserTab(server.Url("/a.html"), LinkOrigin::User);
  auto* view = browser->findChild<QWebEngineView*>();
  ASSERT_TRUE(view);
  // The view shows the new address as soon as a load is asked for, and is
  // not loading yet then either: a page counts as shown once its load ended.
  QStringList loaded;
  QObject::connect(view->page(), &QWebEnginePage::loadFinished, view, [&loaded, view](bool ok) {
    if (ok) loaded << view->url().toString();
  });
  ASSERT_EVENTUALLY(loaded.contains(server.Url("/a.html")), 30000);

  // The link under the mouse shows in panel 3 while the browser is shown.
  browser->SetStatusText(server.Url("/b.html"));
  EXPECT_EQ(nav.StatusText(3), server.Url("/b.html"));
  // A pop-up opens no window; the hovered link opens in the page instead.
  view->page()->runJavaScript(QStringLiteral("window.open('/popup.html')"));
  ASSERT_EQ_EVENTUALLY(browser->CurrentAddress(), server.Url("/b.html"), 30000);
  QTest::qWait(300);
  for (const auto& r : server.Log()) EXPECT_NE(r.path, "/popup.html") << "the pop-up was never loaded";
  EXPECT_TRUE(view->findChildren<QWebEnginePage*>().size() <= 1);

  // Back: the page before.
  ASSERT_EVENTUALLY(browser->CanGoBack(), 30000);
  browser->Back();
  ASSERT_EQ_EVENTUALLY(browser->CurrentAddress(), server.Url("/a.html"), 30000);

  // A Flash page's pop-up is read for its embedded movie, which opens here.
  browser->SetStatusText(QString());
  nav.OpenInBrowserTab(server.Url("/movie.swf"), LinkOrigin::User);
  ASSERT_EVENTUALLY(loaded.contains(server.Url("/movie.swf")), 30000);
  EXPECT_EQ(browser->CurrentAddress(), server.Url("/movie.swf"));
  view->page()->runJavaScript(QStringLiteral("window.open('/pop2.html')"));
  ASSERT_EQ_EVENTUALLY(browser->CurrentAddress(), server.Url("/film.html"), 30000);
}

// What the desktop would be asked to open (mail, other programs' schemes).
class DesktopCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> asked;
 public slots:
  void Open(const QUrl& url) { asked << url; }
};

// A web page cannot take the browser to a local file; the program's own
// local pages and generated pages still show, pictures beside them included.
TEST(BrowserPage, WebPagesNeverReachLocalFilesTheProgramsPagesStillShow) {
  if (RunInChildWithoutDeleteCheck("BrowserPage.WebPagesNeverReachLocalFilesTheProgramsPagesStillShow")) return;
  QTemporaryDir home;
  QImage pic(8, 6, QImage::Format_RGB32);
  pic.fill(Qt::green);
  ASSERT_TRUE(pic.save(home.filePath(QStringLiteral("pic.png"))));
  const QString notebook = test::WriteFile(home, QStringLiteral("notes.html"), Page("<img id=\"p\" src=\"pic.png\">notes"));
  const QString notebookUrl = QUrl::fromLocalFile(notebook).toString();
  test::FixtureServer server;
  server.On("/a.html", [notebookUrl](const test::FixtureServer::Request&) {
    return test::FixtureServer::Answer(200,
                                       Page("<a id=\"l\" href=\"" + notebookUrl.toUtf8() + "\">notes</a>"
                                            "<a id=\"m\" href=\"mailto:someone@example.org\">mail</a>"),
                                       "Content-Type: text/html; charset=utf-8");
  });
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  NavigateForm nav(state);
  nav.show();
  BrowserPage* browser = nav.Browser();
  nav.OpenInBrowserTab(server.Url("/a.html"), LinkOrigin::User);
  auto* view = browser->findChild<QWebEngineView*>();
  ASSERT_TRUE(view);
  // A page is shown once its load ended (the address changes at the ask).
  QStringList loaded;
  QObject::connect(view->page(), &QWebEnginePage::loadFinished, view, [&loaded, view](bool ok) {
    if (ok) loaded << view->url().toString();
  });
  const auto shows = [&](const QString& address) {
    return test::WaitFor([&] { return loaded.contains(address) && browser->CurrentAddress() == address; });
  };
  const auto run = [view](const QString& script) {
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, [&](const QVariant& v) { result = v, done = true; });
    EXPECT_TRUE(test::WaitFor([&] { return done; }));
    return result;
  };
  ASSERT_TRUE(shows(server.Url("/a.html")));
  // The page's links and its script stay where they are; nothing is handed
  // to the desktop either.
  DesktopCatcher desktop;
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &desktop, "Open");
  run(QStringLiteral("document.getElementById('l').click()"));
  run(QStringLiteral("location.href = '%1'").arg(notebookUrl));
  // A real click (the desktop is asked only on a user's gesture).
  QVariantList box;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        box = run(QStringLiteral("(function(){var r=document.getElementById('m').getBoundingClientRect();"
                                 "return [r.left+2,r.top+2];})()"))
                  .toList();
        return box.size() == 2;
      },
      10000));
  QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(box[0].toInt(), box[1].toInt()));
  test::WaitFor([] { return false; }, 500);
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  EXPECT_EQ(browser->CurrentAddress(), server.Url("/a.html"));
  EXPECT_TRUE(desktop.asked.isEmpty()) << desktop.asked.value(0).toString().toStdString();
  // The user's own file opens, and shows the picture beside it.
  nav.OpenAnyFile(notebook);
  ASSERT_TRUE(shows(notebookUrl)) << browser->CurrentAddress().toStdString();
  EXPECT_TRUE(test::WaitFor([&] { return run(QStringLiteral("document.getElementById('p').naturalWidth")).toInt() == 8; }, 10000));
  // A page the program builds (the web-novel view) shows under its address.
  browser->ShowHtml(QStringLiteral("<p>chapter one</p>"), server.Url("/c.html"));
  EXPECT_TRUE(test::WaitFor(
      [&] { return run(QStringLiteral("document.body.innerText")).toString().contains(QStringLiteral("chapter one")); }));
}

// A silent MPEG-1 layer III frame (128 kbit/s, 44.1 kHz): 26 ms.
QByteArray SilentFrame() { return QByteArray("\xff\xfb\x90\x64", 4) + QByteArray(413, '\0'); }

TEST(NavigatorMusic, PanelTwoShowsTheTrackAndShiftSeeks) {
  VlcPlayer::UseDummyOutput(true);
  if (!VlcPlayer::Available()) GTEST_SKIP() << "libvlc cannot start here";
  QTemporaryDir home;
  QByteArray track;
  for (int i = 0; i < 8 * 1000 / 26; ++i) track += SilentFrame();  // about 8 s
  const QString path = test::WriteFile(home, "quiet.mp3", track);
  test::Program program(home.path());
  NavigateForm* nav = program.nav;
  nav->resize(900, 600);
  const QString member = nav->StatusText(2);
  QLabel* panel = nav->StatusPanel(2);
  nav->OpenAnyFile(path);
  // The bar covers the panel; the member text stays underneath.
  QWidget* bar = nullptr;
  ASSERT_EVENTUALLY((bar = panel->findChild<QWidget*>()) && bar->isVisible(), 20000);
  EXPECT_EQ(nav->StatusText(2), member);
  const QColor violet(238, 130, 238);
  // Shift + double click at three quarters: the bar fills that far.
  const QPoint at(panel->width() * 3 / 4, panel->height() / 2);
  QTest::mouseDClick(panel, Qt::LeftButton, Qt::ShiftModifier, at);
  // Button and Shift go up again: the application keeps them held otherwise,
  // and the next download row would read Shift.
  QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_EVENTUALLY(QColor(bar->grab().toImage().pixel(panel->width() * 7 / 10, 2)) == violet, 5000);
  EXPECT_NE(QColor(bar->grab().toImage().pixel(panel->width() - 3, 2)), violet);
  nav->grab().save(QStringLiteral(PELKO_BINARY_DIR "/navigator-music.png"));
  // The track runs out: "stopped.", and the member text shows again.
  ASSERT_EQ_EVENTUALLY(nav->StatusText(3), QStringLiteral("stopped."), 20000);
  EXPECT_FALSE(bar->isVisible());
}

TEST(NavigatorMusic, TheSearchPageGoesOnToTheNextAudioRowThisMemberMayHave) {
  VlcPlayer::UseDummyOutput(true);
  if (!VlcPlayer::Available()) GTEST_SKIP() << "libvlc cannot start here";
  QByteArray second;
  for (int i = 0; i < 1000 / 26; ++i) second += SilentFrame();
  test::FixtureServer server;
  const QString self = QStringLiteral("127.0.0.1:%1").arg(server.Port());
  server.On("/libs3.txt", [self](const auto&) { return test::FixtureServer::Answer(200, self.toUtf8() + "\n"); });
  server.On("/log/searchfile2.cgi", [second](const test::FixtureServer::Request& r) {
    if (r.target.contains("L=1")) return test::FixtureServer::Answer(200, "Audio\n");
    if (r.target.contains("dls="))
      return test::FixtureServer::Answer(200,
                                         "a.mp3\t\t\t1K\t26-12-01\t0\t0\n"
                                         "b.txt\t\t\t1K\t26-12-01\t0\t0\n"
                                         "c.mp3\t\t\t1K\t26-12-01\t4\t0\n"  // super members only
                                         "d.mp3\t\t\t1K\t26-12-01\t0\t0\n");
    if (r.target.contains("F=")) return test::FixtureServer::RangeAnswer(r, second, "Content-Type: audio/mpeg");
    return test::FixtureServer::Answer(404, "");
  });
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  state.settings.SetGlobal("bookdir", home.filePath("books"));
  state.settings.SetGlobal("project_server", self);
  NavigateForm nav(state);
  nav.show();
  LibraryPage* page = nav.LibraryPage();
  QStringList messages;
  page->message = [&messages](const QString& text) { messages << text; };
  NavNode* node = nav.Tree().Root().AddChild("audio");
  node->EnsureData().IsFeed = true;
  node->data->MimeType = "application/atom+xml";
  node->data->Url = QStringLiteral("http://%1/log/searchfile2.cgi?dls=u").arg(self);
  nav.OpenFeedNode(node);
  ASSERT_EQ_EVENTUALLY(page->FoundBooks->topLevelItemCount(), 4, 20000);
  QTreeWidgetItem* first = page->FoundBooks->topLevelItem(0);
  ASSERT_EQ(first->text(1), "a.mp3");
  emit page->FoundBooks->itemDoubleClicked(first, 0);
  EXPECT_TRUE(nav.PlayingAudio().endsWith("F=a.mp3")) << nav.PlayingAudio().toStdString();
  // Past the text file and the row this member may not have.
  ASSERT_EVENTUALLY(nav.PlayingAudio().endsWith("F=d.mp3"), 30000);
  EXPECT_EQ(page->FoundBooks->currentItem()->text(1), "d.mp3");
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
  for (const auto& r : server.Log()) EXPECT_FALSE(r.target.contains("F=c.mp3"));
}

}  // namespace
}  // namespace pelko

#include "NavigatorWeb_test.moc"
