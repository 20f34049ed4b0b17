/*
 * Tests the navigator's command words and the web helpers behind them. The helper functions
 * (download addresses, command lookup, review and novel-index addresses, shelf forms, the
 * monitor-off call) are checked first against a small SiteRules table. The Window fixture then
 * builds a NavigateForm that uses a local FixtureServer as its project server, with the input and
 * message boxes replaced by recorders. Each UI test clicks tree nodes by their url word and checks
 * what was asked, what was shown, what was handed over through signals, and what the server
 * received. Some commands answer off the window thread, so those checks poll with WaitFor.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "library/OnlineLibrary.h"
#include "library/TreeCommands.h"
#include "library/ui/LibraryPage.h"
#include "library/ui/NavigateForm.h"
#include "tests/common/FixtureServer.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "web/SiteRules.h"

namespace pelko {
namespace {

using test::FixtureServer;

// The download bar of the browser page's downloads, without a window.
class QuietDownloadUi : public DownloadUi {
 public:
  // Blocks the downloading thread until Finish runs on another thread, then reports success. The
  // predicate covers spurious wakeups, and also the case where Finish came before the wait began.
  bool RunModal(const QString&, const QString&) override {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return finished_; });
    return true;
  }
  void SetPercent(int) override {}
  // The flag is set under the same mutex the waiter holds, so RunModal cannot miss the
  // notification between its check and its sleep.
  void Finish() override {
    std::lock_guard<std::mutex> lock(m_);
    finished_ = true;
    cv_.notify_all();
  }
  // Never cancelled, and no login is ever supplied, so a download that needs credentials gets
  // none.
  bool Cancelled() const override { return false; }
  std::optional<Login> AskLogin(const QString&) override { return std::nullopt; }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  // Never reset: once one download has finished, any later RunModal on this object returns at
  // once.
  bool finished_ = false;
};

using test::WaitFor;

TEST(TreeCommands, AddressesCommandsAndTheMonitorCall) {
  // Tab-separated rules: a rewrite from the store's read prefix to its chapters prefix, and two
  // novel_index hosts with their shelf paths. The evil.test shelf path is protocol-relative and
  // points at another host, which NovelIndexShelfAddress must refuse (see the last shelf check).
  const SiteRules rules = SiteRules::Parse(
      "index_rewrite\thttp://store.test/read/\thttp://store.test/chapters/\n"
      "novel_index\tindex.test\t/shelf.php\n"
      "novel_index\tevil.test\t//other.test/shelf.php\n");
  struct Typed {
    const char* typed;
    WebDownloadMode mode;
    const char* expected;  // nullptr: refused
  };
  // Traced: the first case is trimmed, and Book mode applies the read/ to chapters/ rewrite,
  // dropping the page file to give chapters/123. The same prefix in SinglePage mode stays as
  // typed. An upper-case scheme is accepted unchanged. Every other case is refused: non-http
  // schemes, a bare path, a space, user info, or an empty host.
  const Typed cases[] = {
      {"  http://store.test/read/123/page.html \n", WebDownloadMode::Book, "http://store.test/chapters/123"},
      {"http://store.test/read/123", WebDownloadMode::SinglePage, "http://store.test/read/123"},  // books only
      {"HTTPS://a.test/pics/", WebDownloadMode::PictureBook, "HTTPS://a.test/pics/"},
      {"file:///etc/passwd", WebDownloadMode::Book, nullptr},
      {"ftp://a.test/x", WebDownloadMode::SinglePage, nullptr},
      {"javascript:alert(1)", WebDownloadMode::SinglePage, nullptr},
      {"/home/user/book.txt", WebDownloadMode::Book, nullptr},
      {"http://a.test/a b", WebDownloadMode::SinglePage, nullptr},
      {"http://user:pw@a.test/", WebDownloadMode::SinglePage, nullptr},
      {"http://", WebDownloadMode::SinglePage, nullptr},
  };
  for (const Typed& c : cases) {
    const auto got = WebDownloadAddress(QString::fromUtf8(c.typed), c.mode, rules);
    // value_or prints a visible placeholder when an address was refused unexpectedly, instead of
    // throwing from value().
    if (!c.expected) EXPECT_FALSE(got.has_value()) << c.typed;
    else EXPECT_EQ(got.value_or(QStringLiteral("<refused>")), QString::fromUtf8(c.expected)) << c.typed;
  }

  // The expected mode as a plain integer, and whether the command is limited to super members.
  struct Word {
    const char* word;
    int mode;
    bool super;
  };
  // Comparing through int(c->mode) pins the enum values too: Book is 0, PictureBook 1 and
  // SinglePage 2. The same numbers come back as signal arguments later.
  for (const Word& w : {Word{"grabbook", 0, false}, Word{"grabpic", 1, false}, Word{"grabchap", 2, false},
                        Word{"tianya", 2, true}}) {
    const WebDownloadCommand* c = FindWebDownloadCommand(QString::fromLatin1(w.word));
    ASSERT_NE(c, nullptr) << w.word;
    EXPECT_EQ(int(c->mode), w.mode) << w.word;
    EXPECT_EQ(c->superMembersOnly, w.super) << w.word;
  }
  // A word that only starts like a known command finds nothing, so lookup is by the exact word.
  EXPECT_EQ(FindWebDownloadCommand(QStringLiteral("grabpagepic")), nullptr);

  // The title is form-encoded as UTF-8; only the site's origin is used.
  EXPECT_EQ(ReviewSearchAddress(QStringLiteral("https://review.test:8443/some/path?x=1"), QStringLiteral(" 三体 & co ")),
            QStringLiteral("https://review.test:8443/subject_search?search_text=%e4%b8%89%e4%bd%93+%26+co&cat=1001"));
  // Without an http or https origin there is nothing to search, and the result is empty.
  EXPECT_TRUE(ReviewSearchAddress(QStringLiteral("file:///tmp"), QStringLiteral("x")).isEmpty());
  // A bare host with no scheme counts as no origin.
  EXPECT_TRUE(ReviewSearchAddress(QStringLiteral("review.test"), QStringLiteral("x")).isEmpty());
  EXPECT_FALSE(ReviewSearchAddress(DefaultReviewSite(), QStringLiteral("x")).isEmpty());

  // The host must match the rule exactly: index.test.evil starts with a known host and
  // notindex.test ends with one, yet both fail.
  EXPECT_TRUE(IsNovelIndexAddress(QStringLiteral("http://index.test/top.html"), rules));
  EXPECT_FALSE(IsNovelIndexAddress(QStringLiteral("http://notindex.test/"), rules));
  EXPECT_FALSE(IsNovelIndexAddress(QStringLiteral("http://index.test.evil/"), rules));
  // The search goes to the page's origin with searchname.aspx?wd= and the keyword form-encoded as
  // UTF-8, so the space becomes '+'.
  EXPECT_EQ(NovelIndexSearchAddress(QStringLiteral("http://index.test/top.html"), QStringLiteral("剑 影"), rules),
            QStringLiteral("http://index.test/searchname.aspx?wd=%e5%89%91+%e5%bd%b1"));
  // The shelf address is the page's origin plus the rule's shelf path.
  EXPECT_EQ(NovelIndexShelfAddress(QStringLiteral("http://index.test/top.html"), rules),
            QStringLiteral("http://index.test/shelf.php"));
  EXPECT_TRUE(NovelIndexShelfAddress(QStringLiteral("http://evil.test/"), rules).isEmpty());  // another host

  // Only the third field is read, and it must be a positive integer with nothing after it. Zero, a
  // negative number, trailing letters or a missing field all give no number.
  EXPECT_EQ(ShelfBookNumber({"a", "b", "202"}), 202);
  EXPECT_FALSE(ShelfBookNumber({"a", "b", "0"}));
  EXPECT_FALSE(ShelfBookNumber({"a", "b", "-3"}));
  EXPECT_FALSE(ShelfBookNumber({"a", "b", "2x"}));
  EXPECT_FALSE(ShelfBookNumber({"a", "202"}));
  // The form carries the book number and a fixed percent-encoded field with upper-case hex, unlike
  // the lower-case hex in the search addresses.
  EXPECT_EQ(ShelfRemovalForm(202), QByteArray("dobookid=202&hello=%E4%B8%8B%E6%9E%B6"));
  EXPECT_TRUE(ShelfRemovalDone(QByteArray::fromHex("cfc2bcdcb3c9b9a6")));  // 下架成功 in GBK
  EXPECT_FALSE(ShelfRemovalDone("error"));

  // The call is picked by Qt platform name; only xcb yields a program and argument list.
  const auto x11 = MonitorOffCall(QStringLiteral("xcb"));
  ASSERT_TRUE(x11.has_value());
  EXPECT_EQ(x11->program, QStringLiteral("xset"));
  EXPECT_EQ(x11->arguments, (QStringList{"dpms", "force", "off"}));
  // Wayland and offscreen yield nothing, and the navigator then shows a message instead of running
  // anything (see the monitor test).
  EXPECT_FALSE(MonitorOffCall(QStringLiteral("wayland")));
  EXPECT_FALSE(MonitorOffCall(QStringLiteral("offscreen")));
}

// A navigator whose prompts and project server are the test's.
struct Window {
  // login4.php answers "2", which LogIn expects as the login result. searchfile2.cgi reports the
  // member level from the level field.
  explicit Window(const QByteArray& tree) {
    server.On("/login4.php", [](const FixtureServer::Request&) { return FixtureServer::Answer(200, "2"); });
    // The handler runs on the server's thread while the test thread changes level, which is why
    // level is atomic. Level 0 sends an empty raw reply, so the connection ends with no answer at
    // all.
    server.On("/log/searchfile2.cgi", [this](const FixtureServer::Request&) {
      // Level 0 here: the server breaks off without an answer.
      if (level == 0) return FixtureServer::Raw("");
      return FixtureServer::Answer(200, QByteArray::number(level.load()));
    });
    // Paths are built by appending file names, so the program folder needs its trailing slash.
    state.programFolder = home.path() + QLatin1Char('/');
    state.settings.SetGlobal("project_server", QStringLiteral("127.0.0.1:%1").arg(server.Port()));
    state.settings.SetGlobal("bookdir", home.path() + QStringLiteral("/books"));
    // Written before the form is made, so the tree the form starts with holds these items; a later
    // rewrite needs LoadNavigatorTree, as the novel-index test does.
    test::WriteFile(home, QStringLiteral("pelko.XML"), "<pelko>" + tree + "</pelko>");
    nav = std::make_unique<NavigateForm>(state);
    // Records "caption/prompt" for each question and returns the test's answer; nullopt behaves
    // like a cancelled box.
    nav->inputBox = [this](const QString& caption, const QString& prompt) -> std::optional<QString> {
      asked << caption + QLatin1Char('/') + prompt;
      return answer;
    };
    // Records the text and buttons, and always returns 0, the first button.
    nav->messageBox = [this](const QString& text, const QStringList& buttons) {
      messages << text;
      lastButtons = buttons;
      return 0;
    };
    // Each download gets its own quiet UI, so no dialog appears and the download thread is only
    // held until Finish.
    nav->downloadUi = [] { return std::make_unique<QuietDownloadUi>(); };
    nav->show();
  }
  // The user name must be set before MemberLogin. The fixture's login page answers 2.
  void LogIn() {
    state.settings.SetGlobal("BBS_username", QStringLiteral("reader"));
    ASSERT_EQ(nav->LibraryPage()->Library()->MemberLogin(QStringLiteral("reader"), QStringLiteral("pw")), 2);
  }
  void Click(const char* word) { nav->ClickNode(FindNodeByUrl(nav->Tree().Root(), QString::fromLatin1(word))); }

  // Members are destroyed in reverse order, so nav goes before state, home and the server it may
  // still be talking to.
  FixtureServer server;
  std::atomic<int> level{2};
  QTemporaryDir home;
  AppState state;
  std::unique_ptr<NavigateForm> nav;
  std::optional<QString> answer;
  QStringList asked, messages, lastButtons;
};

TEST(NavigatorCommands, DownloadCommandsAskCheckTheMemberAndHandOver) {
  Window w("<item text=\"a\" url=\"grabbook\"/><item text=\"b\" url=\"grabchap\"/>"
           "<item text=\"c\" url=\"grabpic\"/><item text=\"d\" url=\"tianya\"/>");
  // Each emission carries the address and the mode number.
  QSignalSpy handed(w.nav.get(), &NavigateForm::WebDownloadRequested);

  // Nobody logged in: the way to register, no question about an address.
  w.answer = QStringLiteral("http://a.test/");
  // Before anyone logs in the command asks nothing and shows one message with two buttons.
  w.Click("grabbook");
  EXPECT_TRUE(w.asked.isEmpty());
  ASSERT_EQ(w.messages, QStringList{"请先登录澄鉴"});
  EXPECT_EQ(w.lastButtons, (QStringList{"确认", "注册"}));
  w.messages.clear();

  w.LogIn();
  struct Case {
    const char* word;
    const char* typed;  // nullptr: the input box is cancelled
    const char* asked;
    const char* address;  // handed over; nullptr: nothing handed over
    int mode;
    const char* message;  // shown instead; nullptr: none
  };
  // The first case is rewritten to a chapters address by the rules the form holds by default. A
  // cancelled box and a blank answer both end silently. Local paths and other schemes show a
  // message that starts with the shown prefix.
  const Case cases[] = {
      {"grabbook", " http://www.example-novels.test/book/4711 ", "智能下载/输入书籍目录页的网址",
       "http://www.example-novels.test/chapters/4711", 0, nullptr},
      {"grabchap", "https://bbs.test/thread-9-1.html", "单页下载/输入网址", "https://bbs.test/thread-9-1.html", 2, nullptr},
      {"grabpic", "http://pics.test/album/", "图片下载/输入包含图片的网址", "http://pics.test/album/", 1, nullptr},
      {"grabbook", "file:///etc/passwd", "智能下载/输入书籍目录页的网址", nullptr, 0, "只能下载 http 或 https 网址"},
      {"grabchap", "C:\\books\\a.txt", "单页下载/输入网址", nullptr, 0, "只能下载 http 或 https 网址"},
      {"grabpic", nullptr, "图片下载/输入包含图片的网址", nullptr, 0, nullptr},
      {"grabchap", "   ", "单页下载/输入网址", nullptr, 0, nullptr},
  };
  // The recorders and the spy are cleared each round, so every case is checked on its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + (c.typed ? c.typed : "(cancel)"));
    w.asked.clear();
    w.messages.clear();
    handed.clear();
    w.answer = c.typed ? std::optional<QString>(QString::fromUtf8(c.typed)) : std::nullopt;
    w.Click(c.word);
    // Every case asks exactly one question, including the ones that are refused afterwards.
    EXPECT_EQ(w.asked, QStringList{QString::fromUtf8(c.asked)});
    if (c.address) {
      ASSERT_EQ(handed.size(), 1);
      EXPECT_EQ(handed[0][0].toString(), QString::fromUtf8(c.address));
      EXPECT_EQ(handed[0][1].toInt(), c.mode);
    } else {
      EXPECT_TRUE(handed.isEmpty());
    }
    if (c.message) {
      ASSERT_EQ(w.messages.size(), 1);
      // Only the prefix is fixed; the message may carry more text after it.
      EXPECT_TRUE(w.messages[0].startsWith(QString::fromUtf8(c.message))) << w.messages[0].toStdString();
    } else {
      EXPECT_TRUE(w.messages.isEmpty());
    }
  }

  // "tianya": the level comes from the project server, off the window thread;
  // no answer is no refusal.
  w.asked.clear();
  handed.clear();
  w.answer = QStringLiteral(" http://bbs.test/post-1.shtml ");
  // With no answer from the server the click shows the connection message. It is not treated as a
  // refusal, and nothing is asked.
  w.level = 0;
  w.Click("tianya");
  // The level check runs off the window thread, so the message arrives later.
  ASSERT_TRUE(WaitFor([&] { return !w.messages.isEmpty(); }));
  EXPECT_EQ(w.messages, QStringList{"无法连接服务器"});
  w.messages.clear();
  // Level 2 is below what the command needs: a refusal, and the address question is never reached.
  w.level = 2;
  w.Click("tianya");
  ASSERT_TRUE(WaitFor([&] { return !w.messages.isEmpty(); }));
  EXPECT_EQ(w.messages, QStringList{"你不是超级会员！"});
  EXPECT_TRUE(w.asked.isEmpty());
  EXPECT_TRUE(handed.isEmpty());

  // The level read by the previous click is dropped here, so the next click fetches the new level
  // 5 from the server.
  w.level = 5;
  w.nav->LibraryPage()->Library()->ClearMemberLevel();
  w.messages.clear();
  w.Click("tianya");
  // The question is asked only after the level check passes, so the test waits for the handover
  // itself.
  ASSERT_TRUE(WaitFor([&] { return handed.size() == 1; }));
  EXPECT_EQ(w.asked, QStringList{"天涯抓帖/输入网址"});
  EXPECT_EQ(handed[0][0].toString(), QStringLiteral("http://bbs.test/post-1.shtml"));
  // The trimmed address is handed over in mode 2, the single-page mode.
  EXPECT_EQ(handed[0][1].toInt(), 2);
  EXPECT_TRUE(w.messages.isEmpty());

  // A novel site's book found on the search page is downloaded the same way.
  handed.clear();
  // A book chosen on the search page skips the question and the member check and is handed over in
  // Book mode, unchanged.
  emit w.nav->LibraryPage()->WebBookRequested(QStringLiteral("http://novel.test/book/7/"));
  ASSERT_EQ(handed.size(), 1);
  EXPECT_EQ(handed[0][0].toString(), QStringLiteral("http://novel.test/book/7/"));
  EXPECT_EQ(handed[0][1].toInt(), 0);

  // StartWebDownload itself refuses other schemes and modes.
  handed.clear();
  // mailto is not http or https, and mode 3 lies outside 0..2, so both are refused and nothing is
  // emitted.
  EXPECT_FALSE(w.nav->StartWebDownload(QStringLiteral("mailto:a@b.test"), 0));
  EXPECT_FALSE(w.nav->StartWebDownload(QStringLiteral("http://a.test/"), 3));
  EXPECT_TRUE(handed.isEmpty());
}

TEST(NavigatorCommands, ReviewSearchListsTheReviewSitesResults) {
  Window w("<item text=\"豆瓣书评\" url=\"douban\"/>");
  // Three results: a relative book link with its details and rating, a link to an epub file served
  // below, and a script link. A paginator follows.
  w.server.On("/subject_search", [](const FixtureServer::Request&) {
    return FixtureServer::Answer(
        200,
        "<html><body><div class=\"result-list\">"
        "<div class=\"result\"><h3><a href=\"/subject/1/\">三体</a></h3><span>刘某 / 2008</span>"
        "<span class=\"rating\">9.3</span></div>"
        "<div class=\"result\"><h3><a href=\"/files/review.epub\">三体（评论集）</a></h3><span>多人</span></div>"
        "<div class=\"result\"><a href=\"javascript:alert(1)\">坏链接</a></div>"
        "</div><div class=\"paginator\"><a href=\"?start=20\">后页</a></div></body></html>",
        "Content-Type: text/html; charset=utf-8");
  });
  w.server.Serve("/files/review.epub", "PK not really an epub");
  // Only the origin of this setting is used to build the search address.
  w.state.settings.SetGlobal("review_site", w.server.Url(QStringLiteral("/")));
  QSignalSpy opened(w.nav.get(), &NavigateForm::OpenBookRequested);
  QTreeWidget* list = w.nav->ListView();

  w.answer = QStringLiteral("三体");
  w.Click("douban");
  EXPECT_EQ(w.asked, QStringList{"查找书评/书名"});
  // The search runs off the window thread; three rows means every result was listed.
  ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() == 3; }));
  QByteArray target;
  for (const auto& r : w.server.Log())
    if (r.path == "/subject_search") target = r.target;
  // The title is sent as UTF-8 with lower-case hex, followed by the fixed cat field.
  EXPECT_EQ(target, QByteArray("/subject_search?search_text=%e4%b8%89%e4%bd%93&cat=1001"));
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("三体"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("刘某 / 2008"));
  // Relative links are resolved against the review site's address.
  EXPECT_EQ(list->topLevelItem(0)->data(0, Qt::UserRole).toString(), w.server.Url(QStringLiteral("/subject/1/")));
  EXPECT_TRUE(list->topLevelItem(2)->data(0, Qt::UserRole).toString().isEmpty());  // never a script link

  // A row opens in the browser page, which decides what the link is: this one
  // is a book, downloaded into the book folder and opened.
  emit list->itemActivated(list->topLevelItem(1), 0);
  // The epub link is downloaded and opened, so OpenBookRequested carries the local file path.
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0][0].toString().endsWith(QStringLiteral("review.epub")));
  // Page 2 is the browser page, which took the link.
  EXPECT_EQ(w.nav->Pages()->currentIndex(), 2);

  // Nothing found, or no answer: a word in the status bar, the list as it was.
  w.state.settings.SetGlobal("review_site", QStringLiteral("http://127.0.0.1:1"));
  // Nothing listens on port 1, so the status panel 3 reports the failed connection.
  w.Click("douban");
  ASSERT_TRUE(WaitFor([&] { return w.nav->StatusText(3).startsWith(QStringLiteral("无法连接服务器")); }));
  EXPECT_EQ(list->topLevelItemCount(), 3);
  // A non-http site is refused before any request, with a message box instead of a status word.
  w.state.settings.SetGlobal("review_site", QStringLiteral("ftp://review.test"));
  w.Click("douban");
  ASSERT_EQ(w.messages.size(), 1);
  EXPECT_TRUE(w.messages[0].startsWith(QStringLiteral("只能下载 http 或 https 网址")));
}

TEST(NavigatorCommands, MonitorOffRunsAnArgumentListWhereTheDesktopAllowsIt) {
  Window w("<item text=\"m\" url=\"lcdoff\"/>");
  QList<QPair<QString, QStringList>> runs;
  int exitCode = 0;
  // Records each program and argument list, and returns exitCode as the process's result.
  w.nav->runProcess = [&](const QString& program, const QStringList& args) {
    runs.append({program, args});
    return exitCode;
  };
  // Fixed to xcb so the outcome does not depend on the desktop the test runs on.
  w.nav->displaySystem = QStringLiteral("xcb");
  w.Click("lcdoff");
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(runs[0].first, QStringLiteral("xset"));
  EXPECT_EQ(runs[0].second, (QStringList{"dpms", "force", "off"}));
  EXPECT_TRUE(w.messages.isEmpty());

  exitCode = -2;  // not installed
  w.Click("lcdoff");
  ASSERT_EQ(w.messages.size(), 1);
  // The failure message names the program it tried to run.
  EXPECT_TRUE(w.messages[0].contains(QStringLiteral("xset")));

  w.messages.clear();
  w.nav->displaySystem = QStringLiteral("wayland");
  w.Click("lcdoff");
  EXPECT_EQ(runs.size(), 2);  // nothing run
  ASSERT_EQ(w.messages.size(), 1);
  EXPECT_TRUE(w.messages[0].startsWith(QStringLiteral("在这个桌面上无法关闭显示器")));
}

TEST(NavigatorCommands, NovelIndexListsOpenChaptersSearchTheSiteAndKeepTheShelf) {
  Window w("");
  FixtureServer& s = w.server;
  // A header row marked by align="center", then one book row: title, chapter link, author, number.
  s.On("/index.html", [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200,
                                 "<table><tr align=\"center\"><td>书名</td><td>章节</td><td>作者</td><td>编号</td></tr>"
                                 "<tr><td>剑影</td><td><a href=\"/chap/1.html\">第一章</a></td><td>某甲</td><td>101</td></tr>"
                                 "</table>",
                                 "Content-Type: text/html; charset=utf-8");
  });
  // Search results use the list_page rule's markers: the list sits between the ul opener and
  // closer, and items are split at each li.
  s.On("/searchname.aspx", [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200,
                                 "<ul class=\"found\"><li><a href=\"/chap/9.html\">书甲</a> <i>作者甲</i> <i>最新</i> <i>202</i>"
                                 "<li><a href=\"/chap/8.html\">书乙</a> <i>作者乙</i> <i>最新</i> <i>303</i></ul>",
                                 "Content-Type: text/html; charset=utf-8");
  });
  // Only the form for book 202 gets the success text; any other number gets a failure page, so
  // that row must stay.
  s.On("/shelf.php", [](const FixtureServer::Request& r) {
    return FixtureServer::Answer(200, r.body.startsWith("dobookid=202&") ? "<p>下架成功</p>" : "<p>没有这本书</p>",
                                 "Content-Type: text/html; charset=utf-8");
  });
  const QString host = QStringLiteral("127.0.0.1:%1").arg(s.Port());
  // This host counts as a novel index with the shelf at /shelf.php, and the search page is cut
  // into rows by the three markers.
  const SiteRules rules = SiteRules::Parse(("novel_index\t" + host + "\t/shelf.php\n"
                                            "list_page\t/searchname.aspx\t<ul class=\"found\">\t<li>\t</ul>\n").toUtf8());
  // Points the form at this table in place of its own.
  w.nav->siteRules = &rules;
  // The tree of this test: one novel-index site's home page.
  test::WriteFile(w.home, QStringLiteral("pelko.XML"),
                  "<pelko><item text=\"Index\" url=\"" + s.Url(QStringLiteral("/index.html")).toUtf8() + "\"/></pelko>");
  w.nav->LoadNavigatorTree(false);
  QSignalSpy opened(w.nav.get(), &NavigateForm::OpenBookRequested);
  QTreeWidget* list = w.nav->ListView();
  // Counts how many logged requests went to one path.
  auto requests = [&](const char* path) {
    int n = 0;
    for (const auto& r : s.Log()) n += r.path == path;
    return n;
  };

  // The only node is already the selected one after loading: shown as a
  // selection change shows it.
  NavNode* index = FindNodeByText(w.nav->Tree().Root(), QStringLiteral("Index"));
  ASSERT_EQ(w.nav->NodeOf(w.nav->TreeView()->currentItem()), index);
  // Lists the node the way a selection change would.
  w.nav->ShowWebList(index);
  ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() == 1; }));
  // The list is of the novel-index kind, so its links are chapters rather than books.
  EXPECT_TRUE(w.nav->NovelIndexList());
  // A link of the site is a chapter for the web-novel view, not a book for
  // the reader (the page is missing, so the browser stays as it was).
  emit list->itemActivated(list->topLevelItem(0), 0);
  // Activating the row fetches the chapter page; no book is opened.
  ASSERT_TRUE(WaitFor([&] { return requests("/chap/1.html") == 1; }));
  EXPECT_TRUE(opened.isEmpty());

  // Shift on the node drops the kept list and fetches it again.
  QTest::qWait(100);
  // The busy cursor is cleared when a fetch ends; waiting for it keeps the next step from
  // overlapping a running fetch.
  ASSERT_TRUE(WaitFor([&] { return QApplication::overrideCursor() == nullptr; }));
  w.nav->ClickNode(index);  // without Shift: the kept list
  QTest::qWait(100);
  // Without Shift the list kept from the first fetch is shown, and the index page is not requested
  // again.
  EXPECT_EQ(requests("/index.html"), 1);
  // Shift is pressed on the tree, so it is held while ClickNode runs and the kept list is dropped.
  QTest::keyPress(w.nav->TreeView(), Qt::Key_Shift, Qt::ShiftModifier);
  w.nav->ClickNode(index);
  QTest::keyRelease(w.nav->TreeView(), Qt::Key_Shift, Qt::NoModifier);
  ASSERT_TRUE(WaitFor([&] { return requests("/index.html") == 2; }));
  ASSERT_TRUE(WaitFor([&] { return QApplication::overrideCursor() == nullptr; }));

  // The site's own search, listed with the list kind kept.
  w.answer = QStringLiteral("书 甲");
  // Asks for a keyword, then lists the site's own search results.
  w.nav->SearchNovelIndexSite();
  EXPECT_EQ(w.asked, QStringList{"搜索书籍/关键词"});
  ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() == 2 && list->topLevelItem(0)->text(0) == "书甲"; }));
  QByteArray target;
  for (const auto& r : s.Log())
    if (r.path == "/searchname.aspx") target = r.target;
  // The space becomes '+', and the UTF-8 bytes are written with lower-case hex.
  EXPECT_EQ(target, QByteArray("/searchname.aspx?wd=%e4%b9%a6+%e7%94%b2"));
  // The list keeps its novel-index kind, so these rows are chapters too.
  EXPECT_TRUE(w.nav->NovelIndexList());
  // Column 3 holds the book number that shelf removal reads.
  EXPECT_EQ(list->topLevelItem(0)->text(3), QStringLiteral("202"));

  // Off the shelf: the row goes only when the site says it is done.
  w.nav->RemoveFromShelf(list->topLevelItem(1));
  ASSERT_TRUE(WaitFor([&] { return requests("/shelf.php") == 1 && QApplication::overrideCursor() == nullptr; }));
  EXPECT_EQ(list->topLevelItemCount(), 2);
  // Row 0 is book 202. The site reports success, so the row is removed.
  w.nav->RemoveFromShelf(list->topLevelItem(0));
  ASSERT_TRUE(WaitFor([&] { return list->topLevelItemCount() == 1; }));
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("书乙"));
  QByteArray body;
  for (const auto& r : s.Log())
    if (r.path == "/shelf.php" && r.body.startsWith("dobookid=202")) body = r.body;
  // The removal form was posted as ShelfRemovalForm builds it.
  EXPECT_EQ(body, QByteArray("dobookid=202&hello=%E4%B8%8B%E6%9E%B6"));
}

}  // namespace
}  // namespace pelko
