// The online-library client: its codecs, and end to end against the real
// pelko-server started on loopback with a database in a temporary folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QTest>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "library/LocalLibrary.h"
#include "library/ui/LibraryPage.h"
#include "view/AppState.h"
#include "library/NavigatorTree.h"
#include "library/OnlineLibrary.h"
#include "library/ui/ProofPage.h"
#include "tests/common/FixtureServer.h"
#include "web/HttpClient.h"

namespace pelko {
namespace {

// FormEncode keeps letters, digits and "!$'()*-./:@_" as they are and writes a space as "+". Every
// other byte of the UTF-8 form becomes "%" plus two lowercase hex digits. So "+" becomes "%2b",
// "%" becomes "%25", and "~", "#" and "?" are encoded as well.
TEST(FormEncode, KeepsTheProtocolsSafeSetAndEncodesTheRest) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"abcXYZ019", "abcXYZ019"},
      {"!$'()*-./:@_", "!$'()*-./:@_"},
      {"a b", "a+b"},
      {"a&b=c+d%", "a%26b%3dc%2bd%25"},
      {"测", "%e6%b5%8b"},
      {"~#?", "%7e%23%3f"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormEncode(QString::fromUtf8(c.in)), QByteArray(c.out)) << c.in;
}

// Lines are split at "\n" and any "\r" is dropped. Leading tabs are removed before the line is
// split into at most seven tab-separated fields, and a line with fewer than seven fields, an empty
// one included, is dropped. So the "six" line goes, and the line with two leading tabs keeps
// "lead" as its first field.
TEST(SearchAnswer, KeepsOnlyLinesOfSevenFields) {
  const auto rows = ParseSearchAnswer(
      "a\tb\tc\td\te\tf\t3\r\n"
      "\n"
      "six\tb\tc\td\te\tf\n"
      "\t\tlead\t\t\t1K\t\t2\t0\n"
      "eight\tb\tc\td\te\tf\t1\tx\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (QStringList{"a", "b", "c", "d", "e", "f", "3"}));
  EXPECT_EQ(rows[1], (QStringList{"lead", "", "", "1K", "", "2", "0"}));
  // Splitting stops at seven: the rest stays in the last field.
  EXPECT_EQ(rows[2].value(6), QStringLiteral("1\tx"));
}

// Among these statuses, only 2 and 4 have names; 1 and 5 give an empty string. RequiredMemberLevel
// maps status 3 to level 2, and statuses 1 and 7 to 0.
TEST(Membership, NamesAndLevels) {
  EXPECT_EQ(MembershipName(1), QString());
  EXPECT_EQ(MembershipName(2), QString::fromUtf8("会员"));
  EXPECT_EQ(MembershipName(4), QString::fromUtf8("超级会员"));
  EXPECT_EQ(MembershipName(5), QString());
  EXPECT_EQ(RequiredMemberLevel(1), 0);
  EXPECT_EQ(RequiredMemberLevel(3), 2);
  EXPECT_EQ(RequiredMemberLevel(7), 0);
}

// A line is read from its last "[". The title is everything before it. The bracket holds the size,
// then the time after the first space. The uploader follows the "]". Lines with no brackets, or
// with no space inside them such as "x [1K] y", are dropped, and the "[书]" inside the first title
// is left alone.
TEST(LibraryLists, NewestLinesAreReadByPositions) {
  const auto rows = ParseNewestList(
      "我的 书 [书].txt [12.50K 2026-12-13 15:51] 张三\n"
      "no brackets here\n"
      "x [1K] y\n"
      "\n"
      "a [1K t] b\r\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, QString::fromUtf8("我的 书 [书].txt"));
  EXPECT_EQ(rows[0].size, "12.50K");
  EXPECT_EQ(rows[0].time, "2026-12-13 15:51");
  EXPECT_EQ(rows[0].uploader, QString::fromUtf8("张三"));
  EXPECT_EQ(rows[1].title, "a");
  EXPECT_EQ(rows[1].time, "t");
}

// Both lists are GBK bytes, decoded before splitting, and each stops at the first line that has no
// space. "end" closes the hot list, so "1 after.txt" is never read; the empty line closes the
// forum list. A hot line splits at its first space into count and title. A forum line splits at
// its last space, so a name with spaces stays whole. ParseCheckList keeps only lines of exactly
// three tab-separated fields.
TEST(LibraryLists, HotAndForumListsAreGbkAndStopAtALineWithoutSpace) {
  QStringEncoder gbk("GBK");
  const QByteArray hot = gbk.encode(QString::fromUtf8("12 红楼 梦.txt\r\n3 西游记\nend\n1 after.txt\n"));
  const auto h = ParseHotList(hot);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0], (std::pair<QString, QString>{"12", QString::fromUtf8("红楼 梦.txt")}));
  EXPECT_EQ(h[1].second, QString::fromUtf8("西游记"));
  const auto f = ParseForumList(gbk.encode(QString::fromUtf8("读书 论坛 http://a/b\n\nlater x\n")));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0], (std::pair<QString, QString>{QString::fromUtf8("读书 论坛"), "http://a/b"}));
  const auto c = ParseCheckList("a.txt\t1K\t2026\nshort\t1\nfour\t1\t2\t3\n");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], (QStringList{"a.txt", "1K", "2026"}));
}

TEST(LibraryLists, CloudListMergesByFileNameAndTakesOnlyFilesThatExist) {
  QTemporaryDir dir;
  const QString list = dir.path() + "/recentlyreadbooks.txt";
  {
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("/home/me/books/a.txt|10|45000.5\r\n/home/me/books/b.txt|3|45001\r\n");
  }
  const QByteArray remote =
      "C:\\books\\a.txt|99|45002\r\n"   // read later elsewhere: page and time taken
      "D:\\b.txt|50|44000\r\n"            // read earlier: ignored
      "/elsewhere/c.txt|7|45003\r\n"        // not here: not added
      "/home/me/books/d.txt|1|45004\r\n";   // exists here: added
  const auto exists = [](const QString& p) { return p == "/home/me/books/d.txt"; };
  ASSERT_TRUE(MergeCloudRecentList(list, remote, exists));
  RecentList merged;
  ASSERT_TRUE(merged.Load(list));
  ASSERT_EQ(merged.Entries().size(), 3u);
  EXPECT_EQ(merged.Entries()[0].path, "/home/me/books/a.txt");
  EXPECT_EQ(merged.Entries()[0].page, 99);
  EXPECT_EQ(merged.Entries()[1].page, 3);
  EXPECT_EQ(merged.Entries()[2].path, "/home/me/books/d.txt");
  // The merged file already holds every change, so a second merge returns false.
  EXPECT_FALSE(MergeCloudRecentList(list, remote, exists));  // nothing new the second time
}

// One pelko-server for the suite: two members, a free category in library 0
// and a members' category (status 3, level 2 needed) in library 1.
class OnlineLibraryServer : public ::testing::Test {
 protected:
  // The members, the forum link and both imports are written into the data folder by one-off
  // commands first. The server that lasts for the whole suite starts only afterwards, on the same
  // folder. Each command must exit with 0, except the file: link, which must be refused.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    ASSERT_TRUE(dir_->isValid());
    const QString root = dir_->path();
    QDir().mkpath(root + "/小说");
    QDir().mkpath(root + "/会员");
    WriteBytes(root + "/小说/测试之书.txt", QString::fromUtf8("第一章 开始\n").toUtf8());
    WriteBytes(root + "/小说/other.txt", "x");
    WriteBytes(root + "/小说/影片.mp4", "not really a film");
    // The members' book is the bytes of a compressed system file, so downloads are compared on
    // binary content. Setup fails where that file does not exist.
    QFile man("/usr/share/man/zh_CN/man1/ls.1.gz");
    ASSERT_TRUE(man.open(QIODevice::ReadOnly));
    memberBook_ = man.readAll();
    WriteBytes(root + "/会员/测试 会员书.gz", memberBook_);
    data_ = root + "/data";
    ASSERT_EQ(RunServer({"--add-member", "张三", "--level", "1"}, "p w&1"), 0);
    ASSERT_EQ(RunServer({"--add-member", "李四", "--level", "3"}, "secret"), 0);
    ASSERT_EQ(RunServer({"--add-member", "王五", "--level", "4"}, "super"), 0);
    ASSERT_EQ(RunServer({"--add-forum-link", "读书 论坛", "http://bbs.example/t?id=1"}), 0);
    // An address with the file: scheme is refused, which is why the forum list later holds one
    // link.
    EXPECT_NE(RunServer({"--add-forum-link", "bad", "file:///etc/passwd"}), 0);
    ASSERT_EQ(RunServer({"--import", root + "/小说"}), 0);
    ASSERT_EQ(RunServer({"--import", root + "/会员", "--library", "1", "--status", "3"}), 0);

    server_ = new QProcess;
    // Port 0 lets the system pick a free port. The server reports the address it got on its first
    // line of output.
    server_->start(PELKO_SERVER_EXE, QStringList{"--data", data_, "--listen", "127.0.0.1:0"} + DbArgs());
    ASSERT_TRUE(server_->waitForStarted());
    // Output is gathered until a whole line arrives or 20 seconds pass with nothing new.
    QByteArray line;
    while (!line.contains('\n') && server_->waitForReadyRead(20000)) line += server_->readAllStandardOutput();
    ASSERT_TRUE(line.startsWith("pelko-server listening on 127.0.0.1:")) << line.constData();
    host_ = QString::fromLatin1(line.trimmed().mid(line.indexOf("127.0.0.1")));
  }
  // The server is stopped before the temporary folder holding its data is deleted.
  static void TearDownTestSuite() {
    if (server_) {
      server_->terminate();
      server_->waitForFinished(5000);
    }
    delete server_;
    server_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  static void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // tests/server/postgres-e2e sets PELKO_TEST_DB to run the suite against a
  // throwaway PostgreSQL cluster instead of the SQLite file.
  static QStringList DbArgs() {
    const QString db = qEnvironmentVariable("PELKO_TEST_DB");
    return db.isEmpty() ? QStringList() : QStringList{"--db", db};
  }
  // Runs one server command on the suite's data folder, and on PELKO_TEST_DB's database when that
  // is set. The password travels in PELKO_MEMBER_PASSWORD rather than on the command line.
  // Standard output is kept in lastOutput_, and an exit that is not normal returns -1.
  static int RunServer(QStringList args, const QString& password = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELKO_MEMBER_PASSWORD", password);
    p.setProcessEnvironment(env);
    p.start(PELKO_SERVER_EXE, QStringList{"--data", data_} + DbArgs() + args);
    p.waitForFinished(60000);
    lastOutput_ = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  // Each call makes a fresh client named "machine" with no session, so no test sees another's
  // log-in.
  OnlineLibrary Client() const { return OnlineLibrary({host_, QStringLiteral("machine"), 936, {}, {}}); }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline QProcess* server_ = nullptr;
  static inline QString data_;
  static inline QString host_;
  static inline QByteArray memberBook_;
  static inline QByteArray lastOutput_;
};

// Library 0 lists the upload category before the imported "小说", and library 1 holds only the
// members' folder. Their kind values are 0 and 1.
TEST_F(OnlineLibraryServer, ListsTwoLibrariesWithTheirCategories) {
  OnlineLibrary client = Client();
  const auto& libs = client.LoadLibraryList();
  ASSERT_EQ(libs.size(), 2u);
  EXPECT_EQ(libs[0].host, host_);
  EXPECT_EQ(libs[0].kind, 0);
  EXPECT_EQ(libs[1].kind, 1);
  EXPECT_EQ(libs[0].categories, (QStringList{QString::fromUtf8("共享书库"), QString::fromUtf8("小说")}));
  EXPECT_EQ(libs[1].categories, QStringList{QString::fromUtf8("会员")});
}

// The spaces around the query are dropped, and one call searches both libraries, returning library
// 0's match before library 1's. The members' book keeps the status 3 it got at import.
TEST_F(OnlineLibraryServer, SearchesBothLibrariesAtOnce) {
  OnlineLibrary client = Client();
  const auto found = client.Search(QString::fromUtf8("  测试 "));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].library, 0);
  EXPECT_EQ(found[0].title(), QString::fromUtf8("测试之书.txt"));
  EXPECT_EQ(client.CategoryCaption(found[0]), QString::fromUtf8("小说"));
  EXPECT_EQ(found[0].status(), 1);
  EXPECT_EQ(found[1].library, 1);
  EXPECT_EQ(found[1].title(), QString::fromUtf8("测试 会员书.gz"));
  EXPECT_EQ(MembershipName(found[1].status()), QString::fromUtf8("高级会员"));
  EXPECT_TRUE(client.Search(QStringLiteral("nothing-like-this")).empty());
  // A category number beyond the library's list gets the generic label.
  FoundBook stray{0, {"t", "", "", "", "", "1", "99"}};
  EXPECT_EQ(client.CategoryCaption(stray), QString::fromUtf8("澄鉴书库"));
}

// Library 0's books need no session. A missing name gets 404, a name climbing out of the book
// folder gets nothing, and an unknown library number fails.
TEST_F(OnlineLibraryServer, DownloadsFreeBooksWithoutLogIn) {
  OnlineLibrary client = Client();
  const auto body = client.Download(0, 1, QString::fromUtf8("测试之书.txt"));
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, QString::fromUtf8("第一章 开始\n").toUtf8());
  int status = 0;
  EXPECT_FALSE(client.Download(0, 0, QStringLiteral("absent.txt"), &status));
  EXPECT_EQ(status, 404);
  EXPECT_FALSE(client.Download(0, 0, QStringLiteral("../data/library.sqlite"), &status));
  EXPECT_FALSE(client.Download(5, 0, QStringLiteral("x")));
}

// Library 1's book has status 3, which needs level 2. A guest gets 401, the level-1 member gets
// 403, and the level-3 member gets the book's exact bytes.
TEST_F(OnlineLibraryServer, MemberBooksNeedALogInAndTheLevel) {
  const QString book = QString::fromUtf8("测试 会员书.gz");
  int status = 0;
  {
    OnlineLibrary guest = Client();
    EXPECT_FALSE(guest.Download(1, 0, book, &status));
    EXPECT_EQ(status, 401);
  }
  {
    OnlineLibrary low = Client();
    EXPECT_EQ(low.MemberLogin(QString::fromUtf8("张三"), QStringLiteral("p w&1")), 1);
    EXPECT_TRUE(low.loggedIn());
    EXPECT_FALSE(low.Download(1, 0, book, &status));
    EXPECT_EQ(status, 403);
  }
  {
    OnlineLibrary high = Client();
    EXPECT_EQ(high.MemberLogin(QString::fromUtf8("李四"), QStringLiteral("secret")), 3);
    EXPECT_EQ(high.memberLevel(), 3);
    EXPECT_EQ(high.userName(), QString::fromUtf8("李四"));
    const auto body = high.Download(1, 0, book);
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, memberBook_);
  }
}

// EnsureMemberLevel fails without a session. Asked about another name, the server answers with its
// default rather than that member's level, and memberLevel becomes 1.
TEST_F(OnlineLibraryServer, MemberLevelIsToldOnlyToThatMember) {
  OnlineLibrary guest = Client();
  EXPECT_FALSE(guest.EnsureMemberLevel(QString::fromUtf8("李四")));  // not logged in
  OnlineLibrary member = Client();
  ASSERT_EQ(member.MemberLogin(QString::fromUtf8("李四"), QStringLiteral("secret")), 3);
  ASSERT_TRUE(member.EnsureMemberLevel(QString::fromUtf8("李四")));
  EXPECT_EQ(member.memberLevel(), 3);
  EXPECT_FALSE(member.uploadBarred());
  // Asking about someone else gets the default, not their level.
  member.ClearMemberLevel();
  ASSERT_TRUE(member.EnsureMemberLevel(QString::fromUtf8("张三")));
  EXPECT_EQ(member.memberLevel(), 1);
}

// The same member logs in nine times. The first session ends while the second and the ninth still
// work, so exactly eight sessions per member are kept; with seven, the second would have ended
// too.
TEST_F(OnlineLibraryServer, RepeatedLogInsDropTheOldestSession) {
  const QString book = QString::fromUtf8("测试 会员书.gz");
  std::vector<std::unique_ptr<OnlineLibrary>> clients;
  for (int i = 0; i < 9; ++i) {
    clients.push_back(std::make_unique<OnlineLibrary>(OnlineLibrary::Options{host_, "machine", 936, {}, {}}));
    ASSERT_EQ(clients.back()->MemberLogin(QString::fromUtf8("李四"), QStringLiteral("secret")), 3);
  }
  int status = 0;
  EXPECT_FALSE(clients.front()->Download(1, 0, book, &status));
  EXPECT_EQ(status, 401);
  EXPECT_TRUE(clients[1]->Download(1, 0, book));
  EXPECT_TRUE(clients.back()->Download(1, 0, book));
}

// Neither a wrong password nor an unknown name logs in. MemberLogin returns -1, userName stays the
// machine name, and the members' book still answers 401.
TEST_F(OnlineLibraryServer, AFailedLogInKeepsTheMachineName) {
  OnlineLibrary client = Client();
  for (const auto& [name, password] : {std::pair{"李四", "wrong"}, std::pair{"nobody", "secret"}}) {
    EXPECT_EQ(client.MemberLogin(QString::fromUtf8(name), QString::fromUtf8(password)), -1) << name;
    EXPECT_FALSE(client.loggedIn());
    EXPECT_EQ(client.userName(), QStringLiteral("machine"));
  }
  int status = 0;
  EXPECT_FALSE(client.Download(1, 0, QString::fromUtf8("测试 会员书.gz"), &status));
  EXPECT_EQ(status, 401);
}

// The first import brought in all three files of the folder, the film included, so each one is now
// skipped.
TEST_F(OnlineLibraryServer, ImportingAgainReplacesNothing) {
  ASSERT_EQ(RunServer({"--import", dir_->path() + "/小说"}), 0);
  EXPECT_TRUE(lastOutput_.startsWith("imported 0 books, skipped 3")) << lastOutput_.constData();
}

// pelko-cli as a script would use it: the search lines, then one download by
// the id they print.
TEST_F(OnlineLibraryServer, CommandLineSearchesAndDownloads) {
  // Runs pelko-cli against the suite's server, with any library password in
  // PELKO_LIBRARY_PASSWORD. It returns the exit code, or -1 on an abnormal exit.
  const auto cli = [](const QStringList& args, QByteArray* out, const QString& password = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELKO_LIBRARY_PASSWORD", password);
    p.setProcessEnvironment(env);
    p.start(PELKO_CLI_EXE, args + QStringList{"--server", host_});
    p.waitForFinished(60000);
    *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  QByteArray out;
  // Each line is "library:category:name", then the category caption, the name, and the size in K
  // with two decimals. The free book's text is 17 UTF-8 bytes, and 17 / 1024 = 0.0166 prints as
  // "0.02K".
  ASSERT_EQ(cli({"library-search", QString::fromUtf8("测试")}, &out), 0);
  EXPECT_EQ(QString::fromUtf8(out), QString::fromUtf8("0:1:测试之书.txt\t小说\t测试之书.txt\t0.02K\n"
                                                      "1:0:测试 会员书.gz\t会员\t测试 会员书.gz\t%1K\n")
                                        .arg(memberBook_.size() / 1024.0, 0, 'f', 2));
  const QString target = dir_->path() + "/got.gz";
  // Without --user the members' book is refused: the exit code is 1 and no file is written.
  EXPECT_EQ(cli({"library-get", QString::fromUtf8("1:0:测试 会员书.gz"), "-o", target}, &out), 1);
  EXPECT_FALSE(QFile::exists(target));
  ASSERT_EQ(cli({"library-get", QString::fromUtf8("1:0:测试 会员书.gz"), "--user", QString::fromUtf8("李四"), "-o",
                 target},
                &out, QStringLiteral("secret")),
            0);
  QFile got(target);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_EQ(got.readAll(), memberBook_);
}

// Uploads need a session. The client compares the local size with the server's before sending.
// Equal sizes give AlreadyOnServer without asking; different sizes leave the choice to the ask
// callback. The first text is 14 bytes, and 14 / 1024 = 0.0137 shows as "0.01K".
TEST_F(OnlineLibraryServer, UploadedBooksShowInTheNewestListAndDownload) {
  const QString file = dir_->path() + QString::fromUtf8("/上传 测试.txt");
  WriteBytes(file, "uploaded text\n");
  {
    OnlineLibrary guest = Client();
    EXPECT_EQ(guest.Upload(file, "{machine}", {}), OnlineLibrary::UploadOutcome::Failed);  // log in first
  }
  OnlineLibrary member = Client();
  ASSERT_EQ(member.MemberLogin(QString::fromUtf8("张三"), QStringLiteral("p w&1")), 1);
  ASSERT_EQ(member.Upload(file, QString::fromUtf8("张三"), {}), OnlineLibrary::UploadOutcome::Uploaded);
  // The same bytes again: the size check stops it before any transfer.
  bool asked = false;
  // Records that it was called and declines; the comma operator makes false the result.
  const auto ask = [&] { return asked = true, false; };
  EXPECT_EQ(member.Upload(file, QString::fromUtf8("张三"), ask), OnlineLibrary::UploadOutcome::AlreadyOnServer);
  EXPECT_FALSE(asked);

  const auto newest = member.NewestBooks();
  ASSERT_TRUE(newest);
  ASSERT_FALSE(newest->empty());
  EXPECT_EQ(newest->front().title, QString::fromUtf8("上传 测试.txt"));
  EXPECT_EQ(newest->front().uploader, QString::fromUtf8("张三"));
  EXPECT_EQ(newest->front().size, "0.01K");
  // A newest row downloads from library 0, category 0.
  const auto body = Client().Download(0, 0, newest->front().title);
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "uploaded text\n");

  // Another size: the user decides; declining keeps the server's copy.
  WriteBytes(file, "uploaded text, second edition\n");
  EXPECT_EQ(member.Upload(file, QString::fromUtf8("张三"), ask), OnlineLibrary::UploadOutcome::Declined);
  EXPECT_TRUE(asked);
  EXPECT_EQ(*Client().Download(0, 0, QString::fromUtf8("上传 测试.txt")), "uploaded text\n");
  // Confirmed, the uploader replaces their own book (from another session too).
  {
    OnlineLibrary again = Client();
    ASSERT_EQ(again.MemberLogin(QString::fromUtf8("张三"), QStringLiteral("p w&1")), 1);
    // The second argument is "x" rather than the member's name, and the replacement still goes
    // through in a new session of the same member.
    EXPECT_EQ(again.Upload(file, "x", [] { return true; }), OnlineLibrary::UploadOutcome::Uploaded);
  }
  EXPECT_EQ(*Client().Download(0, 0, QString::fromUtf8("上传 测试.txt")), "uploaded text, second edition\n");
  // The first file is still on the server's disk.
  EXPECT_EQ(QDir(data_ + "/uploads").entryList(QDir::Files).size(), 2);

  // A domain's listing names the books its user uploaded, as search lines.
  const QString listing = "http://" + host_ + "/log/searchfile2.cgi?dls=" + QString::fromLatin1(FormEncode(QString::fromUtf8("张三")));
  const auto lines = Client().FetchListFile(listing);
  ASSERT_TRUE(lines);
  const auto rows = ParseSearchAnswer(*lines);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], QString::fromUtf8("上传 测试.txt"));
  const auto nobody = Client().FetchListFile("http://" + host_ + "/log/searchfile2.cgi?dls=nobody");
  ASSERT_TRUE(nobody);
  EXPECT_TRUE(ParseSearchAnswer(*nobody).empty());
}

// Another member cannot replace a book the level-3 member uploaded, even with a different size and
// a confirmed replace. The upload fails and the first text stays.
TEST_F(OnlineLibraryServer, UploadsNeedTheUploadersOwnSessionToReplace) {
  const QString file = dir_->path() + "/shared-name.txt";
  WriteBytes(file, "by 3\n");
  OnlineLibrary owner = Client();
  ASSERT_EQ(owner.MemberLogin(QString::fromUtf8("李四"), QStringLiteral("secret")), 3);
  ASSERT_EQ(owner.Upload(file, "x", {}), OnlineLibrary::UploadOutcome::Uploaded);
  WriteBytes(file, "by 1, longer\n");
  OnlineLibrary low = Client();
  ASSERT_EQ(low.MemberLogin(QString::fromUtf8("张三"), QStringLiteral("p w&1")), 1);
  EXPECT_EQ(low.Upload(file, "x", [] { return true; }), OnlineLibrary::UploadOutcome::Failed);
  EXPECT_EQ(*Client().Download(0, 0, "shared-name.txt"), "by 3\n");
}

// Two downloads of "other.txt" must raise its count in the hot list to at least 2. The forum list
// holds only the link added at setup.
TEST_F(OnlineLibraryServer, HotAndForumLists) {
  OnlineLibrary client = Client();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(client.Download(0, 1, "other.txt"));
  const auto hot = client.HotBooks(7);
  ASSERT_TRUE(hot);
  ASSERT_FALSE(hot->empty());
  bool found = false;
  for (const auto& [count, title] : *hot) found = found || (title == "other.txt" && count.toInt() >= 2);
  EXPECT_TRUE(found);
  const auto forum = client.ForumList();
  ASSERT_TRUE(forum);
  ASSERT_EQ(forum->size(), 1u);
  EXPECT_EQ((*forum)[0], (std::pair<QString, QString>{QString::fromUtf8("读书 论坛"), "http://bbs.example/t?id=1"}));
}

// Uploads wait in a queue category of library 0 until a proofreader checks them in. The level-1
// uploader's CheckIn returns nothing, and the server answers both proofreading routes with 403 for
// that session.
TEST_F(OnlineLibraryServer, ProofreadersCheckUploadsInAndRenameThem) {
  const QString file = dir_->path() + "/proof me.txt";
  WriteBytes(file, "proof\n");
  OnlineLibrary uploader = Client();
  ASSERT_EQ(uploader.MemberLogin(QString::fromUtf8("张三"), QStringLiteral("p w&1")), 1);
  ASSERT_EQ(uploader.Upload(file, "x", {}), OnlineLibrary::UploadOutcome::Uploaded);
  // The client asks only at level 3; the server refuses lower levels itself.
  ASSERT_TRUE(uploader.EnsureMemberLevel(QString::fromUtf8("张三")));
  EXPECT_FALSE(uploader.CheckIn());
  {
    // Requests made through one handle share its session, so the two raw proofreading requests
    // carry the log-in made just before them.
    InternetHandle session = OpenInternet();
    HttpOptions o;
    o.handle = session;
    ASSERT_TRUE(HttpGet("http://" + host_ + "/login4.php?u=%e5%bc%a0%e4%b8%89&p=p+w%261", o).ok());
    const HttpReply r = HttpGet("http://" + host_ + "/log/searchfile2.cgi?k=1&u=x&p=1000", o);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(HttpGet("http://" + host_ + "/log/searchfile2.cgi?r=proof+me.txt/x.txt/&p=1000", o).status, 403);
  }
  OnlineLibrary checker = Client();
  ASSERT_EQ(checker.MemberLogin(QString::fromUtf8("李四"), QStringLiteral("secret")), 3);
  ASSERT_TRUE(checker.EnsureMemberLevel(QString::fromUtf8("李四")));
  const auto queue = checker.CheckIn();
  ASSERT_TRUE(queue);
  QStringList names;
  for (const QStringList& row : *queue) names << row[0];
  ASSERT_TRUE(names.contains("proof me.txt")) << qPrintable(names.join(','));
  // proofQueue gives the queue's category number, 1000. The holder can download from it, while a
  // guest gets 401.
  EXPECT_EQ(checker.proofQueue(), 1000);
  const auto body = checker.Download(0, checker.proofQueue(), "proof me.txt");
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, "proof\n");
  int status = 0;
  EXPECT_FALSE(Client().Download(0, 1000, "proof me.txt", &status));
  EXPECT_EQ(status, 401);

  std::vector<std::pair<QString, QString>> renames;
  // A typed "/" would split the protocol's list: it goes as a safe name.
  for (const QString& n : names) renames.emplace_back(n, n == "proof me.txt" ? QString::fromUtf8("校好 ../的书.txt") : n);
  ASSERT_TRUE(checker.CheckOut(renames));
  // Every checked-in name is sent back. Unchanged names go out as they are. The "/" is removed
  // from the one new name, so the book appears in category 0 as "校好 ..的书.txt", its old name is
  // gone, and a further check-in finds the queue empty.
  EXPECT_TRUE(Client().Download(0, 0, QString::fromUtf8("校好 ..的书.txt")));
  EXPECT_FALSE(Client().Download(0, 0, "proof me.txt"));
  const auto again = checker.CheckIn();
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

// The level-4 member stores a reading list. Fetching it works only under the sender's own name;
// neither another member nor a guest can fetch it.
TEST_F(OnlineLibraryServer, SuperMembersKeepTheirReadingListPrivate) {
  QTemporaryDir home;
  const QString list = RecentList::FileIn(home.path() + "/");
  WriteBytes(list, "/books/a.txt|5|45000\r\n");
  OnlineLibrary super = Client();
  ASSERT_EQ(super.MemberLogin(QString::fromUtf8("王五"), QStringLiteral("super")), 4);
  // The "user" part names someone else; the list is still the sender's.
  ASSERT_TRUE(super.UploadCloudList(list, QString::fromUtf8("李四")));
  const auto mine = super.FetchCloudList(QString::fromUtf8("王五"));
  ASSERT_TRUE(mine);
  EXPECT_EQ(*mine, "/books/a.txt|5|45000\r\n");
  EXPECT_FALSE(super.FetchCloudList(QString::fromUtf8("李四")));
  OnlineLibrary other = Client();
  ASSERT_EQ(other.MemberLogin(QString::fromUtf8("李四"), QStringLiteral("secret")), 3);
  EXPECT_FALSE(other.FetchCloudList(QString::fromUtf8("王五")));
  EXPECT_FALSE(Client().FetchCloudList(QString::fromUtf8("王五")));
  // The list never became a book.
  EXPECT_TRUE(Client().Search("recentlyreadbooks").empty());
}

// The navigator's search page as a user drives it: log in through the form,
// search, list the newest books, download a row into the book folder.
TEST_F(OnlineLibraryServer, SearchPageLogsInSearchesAndDownloads) {
  // The page reads its server and its book folder from these settings, and its messages go into a
  // list instead of dialogs.
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + "/";
  state.settings.SetGlobal("project_server", host_);
  state.settings.SetGlobal("bookdir", home.path() + "/books");
  LibraryPage page(state);
  QStringList messages;
  page.message = [&](const QString& text) { messages << text; };
  // settle pumps events in 50 ms slices until the page is neither busy nor searching, for at most
  // 30 seconds.
  const auto settle = [&] {
    QElapsedTimer t;
    t.start();
    do QApplication::processEvents(QEventLoop::AllEvents, 50);
    while ((page.busy() || page.searching()) && t.elapsed() < 30000);
  };
  // The novel sites are tried in a test of their own.
  state.settings.SetGlobal("search_pelko_only", "1");
  // RunCommand("login") shows the login form modally and waits, so the fields are filled by a
  // queued callback that runs inside the dialog's event loop. The host field must be hidden, and
  // the name is typed with spaces around it.
  QTimer::singleShot(0, [] {
    auto* form = qobject_cast<LoginForm*>(QApplication::activeModalWidget());
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->EditHost->isVisible());
    form->EditUser->setText(QString::fromUtf8(" 李四 "));
    form->EditPass->setText("secret");
    form->BtnLogin->click();
  });
  ASSERT_TRUE(page.RunCommand("login"));
  settle();
  ASSERT_EQ(messages, QStringList{QString::fromUtf8("登录成功！")});
  // The name is saved trimmed. The password goes to the settings' secrets rather than the plain
  // values.
  EXPECT_EQ(state.settings.Value("BBS_username"), QString::fromUtf8("李四"));
  EXPECT_EQ(state.settings.secrets.Value("BBS_password"), "secret");

  page.SearchBox->setEditText(QString::fromUtf8("测试"));
  page.SearchBtnClick();
  settle();
  // Earlier tests may have uploaded more books with the word.
  ASSERT_GE(page.FoundBooks->topLevelItemCount(), 2);
  // Column 1 holds the title, column 0 the category caption, and column 6 the membership name for
  // the book's status.
  QTreeWidgetItem* member = page.FoundBooks->findItems(QString::fromUtf8("测试 会员书.gz"), Qt::MatchExactly, 1).value(0);
  ASSERT_TRUE(member);
  EXPECT_EQ(member->text(0), QString::fromUtf8("会员"));
  EXPECT_EQ(member->text(6), QString::fromUtf8("高级会员"));

  QStringList opened;
  QObject::connect(&page, &LibraryPage::OpenBookRequested, [&](const QString& p) { opened << p; });
  // A double-click downloads the row into the book folder and emits OpenBookRequested with the
  // saved file's path.
  emit page.FoundBooks->itemDoubleClicked(member, 0);
  settle();
  ASSERT_EQ(opened.size(), 1);
  QFile got(opened[0]);
  ASSERT_TRUE(got.open(QIODevice::ReadOnly));
  EXPECT_EQ(got.readAll(), memberBook_);

  // Shift: the downloaded book goes to the desktop's own program for it.
  QList<QUrl> desktop;
  // Stands in for the desktop hand-off, so no program starts; it records the address and reports
  // success.
  page.openWithDesktop = [&](const QUrl& file) { return desktop << file, true; };
  QTreeWidgetItem* free = page.FoundBooks->findItems(QString::fromUtf8("测试之书.txt"), Qt::MatchExactly, 1).value(0);
  ASSERT_TRUE(free);
  opened.clear();
  // With Shift held during the double-click, the saved book goes to openWithDesktop instead of
  // OpenBookRequested.
  QTest::keyPress(page.FoundBooks, Qt::Key_Shift, Qt::ShiftModifier);
  emit page.FoundBooks->itemDoubleClicked(free, 0);
  QTest::keyRelease(page.FoundBooks, Qt::Key_Shift, Qt::NoModifier);
  settle();
  EXPECT_TRUE(opened.isEmpty());
  ASSERT_EQ(desktop.size(), 1);
  QFile shifted(desktop[0].toLocalFile());
  ASSERT_TRUE(shifted.open(QIODevice::ReadOnly));
  EXPECT_EQ(shifted.readAll(), QString::fromUtf8("第一章 开始\n").toUtf8());

  // A film plays from its download address; nothing is saved.
  page.SearchBox->setEditText(QString::fromUtf8("影片"));
  page.SearchBtnClick();
  settle();
  QTreeWidgetItem* film = page.FoundBooks->findItems(QString::fromUtf8("影片.mp4"), Qt::MatchExactly, 1).value(0);
  ASSERT_TRUE(film);
  QStringList played;
  QObject::connect(&page, &LibraryPage::PlayVideoRequested, [&](const QString& a) { played << a; });
  // An ".mp4" row emits PlayVideoRequested with an address on the server, and no file appears in
  // the book folder.
  emit page.FoundBooks->itemDoubleClicked(film, 0);
  settle();
  ASSERT_EQ(played.size(), 1);
  EXPECT_TRUE(played[0].startsWith("http://" + host_ + "/")) << played[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(home.path() + "/books/" + QString::fromUtf8("影片.mp4")));

  // Books in the local folder are found too, labelled as local.
  WriteBytes(home.path() + "/books/" + QString::fromUtf8("本机测试书.txt"), "local");
  // The file placed in the book folder is found by this search and shown with the local library
  // caption. Once the search ends, the button shows its idle text again.
  page.SearchBox->setEditText(QString::fromUtf8("测试"));
  page.SearchBtnClick();
  settle();
  QTreeWidgetItem* local = page.FoundBooks->findItems(QString::fromUtf8("本机测试书.txt"), Qt::MatchExactly, 1).value(0);
  ASSERT_TRUE(local);
  EXPECT_EQ(local->text(0), QString::fromUtf8("本地书库"));
  EXPECT_EQ(page.SearchBtn->text(), QString::fromUtf8("搜索书籍"));
  page.resize(900, 400);
  // Saves a picture of the page into the build folder.
  page.grab().save(QStringLiteral(PELKO_BINARY_DIR "/library-search.png"));
  // Right Shift on the header copies the rows instead of sorting them.
  ASSERT_TRUE(page.HeaderClicked(true, false));
  EXPECT_TRUE(QApplication::clipboard()->text().contains(QString::fromUtf8("本地书库 本机测试书.txt\r\n")));
  EXPECT_FALSE(page.HeaderClicked(false, true));
  opened.clear();
  // A local row opens its own file at once, with no settle needed, through OpenBookRequested.
  emit page.FoundBooks->itemDoubleClicked(local, 0);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(QFileInfo(opened[0]).fileName(), QString::fromUtf8("本机测试书.txt"));

  // An upload from the page shows in the newest list.
  const QString upload = home.path() + "/" + QString::fromUtf8("页面上传的书.txt");
  WriteBytes(upload, "uploaded from the page\n");
  messages.clear();
  // The upload runs in the background, and settle is run twice before its message is checked.
  page.UploadBook(upload);
  settle();
  settle();
  EXPECT_EQ(messages, QStringList{QString::fromUtf8("上传成功！")});
  // The newest list relabels column 2 as the uploader column and fills it with the logged-in
  // member's name.
  page.ShowNewest();
  settle();
  EXPECT_EQ(page.FoundBooks->headerItem()->text(2), QString::fromUtf8("上传者"));
  QTreeWidgetItem* fresh = page.FoundBooks->findItems(QString::fromUtf8("页面上传的书.txt"), Qt::MatchExactly, 1).value(0);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->text(2), QString::fromUtf8("李四"));
  page.resize(900, 400);
  page.grab().save(QStringLiteral(PELKO_BINARY_DIR "/library-newest.png"));

  // A list shown while a search runs keeps none of the search's rows.
  page.SearchBox->setEditText(QString::fromUtf8("测试"));
  // Calling ShowNewest right after starting a search stops the search. The list then holds no
  // local rows, and the button is back to its idle text.
  page.SearchBtnClick();
  page.ShowNewest();
  settle();
  EXPECT_FALSE(page.searching());
  EXPECT_TRUE(page.FoundBooks->findItems(QString::fromUtf8("本地书库"), Qt::MatchExactly, 0).isEmpty());
  EXPECT_EQ(page.SearchBtn->text(), QString::fromUtf8("搜索书籍"));

  // The tick puts a proverb in the navigator's caption.
  QString caption;
  page.setCaption = [&](const QString& text) { caption = text; };
  // Tick writes a caption made of a fixed heading, 37 spaces and a proverb, so it is longer than
  // the heading alone.
  page.Tick();
  const QString head = QString::fromUtf8("澄鉴读书") + QString(37, QLatin1Char(' '));
  ASSERT_TRUE(caption.startsWith(head)) << qPrintable(caption);
  EXPECT_GT(caption.size(), head.size());
  // Pumps events for two more seconds before the page is destroyed.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The proofreading page as a proofreader uses it: check in, rename one row,
// clear another with Delete (rejected), check out.
TEST_F(OnlineLibraryServer, ProofPageChecksInRenamesAndRejects) {
  // The level-1 member queues two uploads. The page's callback hands back the same logged-in
  // level-3 client each time, and confirm always answers yes.
  for (const char* name : {"page proof a.txt", "page proof b.txt"}) {
    const QString file = dir_->path() + "/" + name;
    WriteBytes(file, name);
    OnlineLibrary uploader = Client();
    ASSERT_EQ(uploader.MemberLogin(QString::fromUtf8("张三"), QStringLiteral("p w&1")), 1);
    ASSERT_EQ(uploader.Upload(file, "x", {}), OnlineLibrary::UploadOutcome::Uploaded);
  }
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + "/";
  state.settings.SetGlobal("bookdir", home.path() + "/books");
  state.settings.SetGlobal("BBS_username", QString::fromUtf8("李四"));
  auto lib = std::make_shared<OnlineLibrary>(OnlineLibrary::Options{host_, "machine", 936, {}, {}});
  ASSERT_EQ(lib->MemberLogin(QString::fromUtf8("李四"), QStringLiteral("secret")), 3);
  ProofPage page(state, [lib] { return lib; });
  QStringList messages;
  page.message = [&](const QString& t) { messages << t; };
  page.confirm = [](const QString&) { return true; };
  const auto settle = [&] {
    QElapsedTimer t;
    t.start();
    do QApplication::processEvents(QEventLoop::AllEvents, 50);
    while (page.busy() && t.elapsed() < 30000);
  };
  // Check-in fills checkbooks with the original name in column 1 and an editable new name in
  // column 0.
  page.CheckinClick();
  settle();
  ASSERT_TRUE(messages.isEmpty()) << qPrintable(messages.join(','));
  QTreeWidgetItem* a = page.checkbooks->findItems("page proof a.txt", Qt::MatchExactly, 1).value(0);
  QTreeWidgetItem* b = page.checkbooks->findItems("page proof b.txt", Qt::MatchExactly, 1).value(0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(page.checkbooks->headerItem()->text(0), QString::fromUtf8("新书名"));
  // A second check-in while rows are there asks nothing.
  const int rows = page.checkbooks->topLevelItemCount();
  // With rows already listed, a second check-in starts no work.
  page.CheckinClick();
  EXPECT_FALSE(page.busy());
  a->setText(0, QString::fromUtf8("校好的书.txt"));
  // An edited new name gets a light green background.
  EXPECT_EQ(a->background(0).color(), QColor(204, 255, 204));
  page.checkbooks->setCurrentItem(b);
  b->setSelected(true);
  // Delete clears the selected row's new name, which marks that book as rejected.
  QTest::keyClick(page.checkbooks, Qt::Key_Delete);
  EXPECT_EQ(b->text(0), QString());
  // Every other row keeps its name (approved as it is).
  EXPECT_GE(rows, 2);
  // Check-out sends every row and empties the table. The renamed book appears in category 0; the
  // rejected one appears neither there nor in the queue.
  page.CheckoutClick();
  settle();
  EXPECT_EQ(page.checkbooks->topLevelItemCount(), 0);
  EXPECT_TRUE(Client().Download(0, 0, QString::fromUtf8("校好的书.txt")));
  EXPECT_FALSE(Client().Download(0, 0, "page proof b.txt"));
  EXPECT_FALSE(lib->Download(0, 1000, "page proof b.txt"));
}

// Joining a domain served by pelko-server: the answer's code byte becomes
// "<", the navigator XML builds, the domain's library joins the list and the
// same domain is not asked twice.
TEST_F(OnlineLibraryServer, JoiningADomainGivesItsTreeAndItsLibrary) {
  // JoinDomain logs in to a domain and returns its navigator XML. A wrong password returns nothing
  // and leaves no joined name behind.
  OnlineLibrary client = Client();
  const size_t before = client.LoadLibraryList().size();
  EXPECT_FALSE(client.JoinDomain(host_, QString::fromUtf8("李四"), "wrong"));
  EXPECT_EQ(client.JoinedDomain(host_), QString());
  bool again = true;
  // The name is trimmed, and again is false on a first join. The answer's fourth byte becomes "<",
  // and JoinedDomain gives the member's level followed by the name.
  const auto xml = client.JoinDomain(host_, QString::fromUtf8(" 李四 "), "secret", &again);
  ASSERT_TRUE(xml);
  EXPECT_FALSE(again);
  EXPECT_EQ(xml->at(3), '<');
  EXPECT_EQ(client.JoinedDomain(host_), QString::fromUtf8("3李四"));
  NavNode root;
  ASSERT_TRUE(BuildTreeFromXml(root, *xml, {}).ok);
  // After pruning, one top node remains, and its first child is the forum link added at setup.
  PruneDomainNodes(root);
  ASSERT_EQ(root.children.size(), 1u);
  ASSERT_FALSE(root.children[0]->children.empty());
  EXPECT_EQ(root.children[0]->children[0]->data->Url, "http://bbs.example/t?id=1");
  // The same domain is refused a second time, and again reports that.
  EXPECT_FALSE(client.JoinDomain(host_, QString::fromUtf8("李四"), "secret", &again));
  EXPECT_TRUE(again);
  // The project server's host is library 0 already: nothing is added.
  EXPECT_EQ(client.AddDomainLibrary(host_), 0);
  EXPECT_EQ(client.LoadLibraryList().size(), before);
  // Searches of that library carry the domain user; the answer is the same.
  EXPECT_FALSE(client.SearchLibrary(0, QString::fromUtf8("测试")).empty());
}

// The requests of a domain join as a domain host sees them: user and
// password form-encoded (a "&" in a password stays inside it), the
// categories and searches asked for with the domain's text.
TEST(DomainJoin, RequestsCarryEncodedCredentialsAndTheDomainUser) {
  // The fixture answers the join request ("dl=") with a body whose fourth byte is the level 7, the
  // category request ("L=1") with two names, and anything else with one search line. The client's
  // own host is port 1, where nothing answers.
  test::FixtureServer domain;
  domain.On("/log/searchfile2.cgi", [](const test::FixtureServer::Request& r) {
    if (r.target.contains("dl=")) return test::FixtureServer::Answer(200, "\r\n 7pelko><item text=\"x\" url=\"https://d.example/\"/></pelko>");
    if (r.target.contains("L=1")) return test::FixtureServer::Answer(200, "cat0\ncat1\n");
    return test::FixtureServer::Answer(200, "book.txt\t\t\t1K\t24-01-01\t1\t1\n");
  });
  const QString host = QStringLiteral("127.0.0.1:%1").arg(domain.Port());
  OnlineLibrary client({QStringLiteral("127.0.0.1:1"), "machine", 936, {}, {}});
  const auto xml = client.JoinDomain(host, QString::fromUtf8("王 五"), "a&b=c");
  ASSERT_TRUE(xml);
  // "\r\n 7" comes back as "\r\n <", and the replaced digit becomes the level in JoinedDomain.
  EXPECT_TRUE(xml->startsWith("\r\n <pelko>"));
  EXPECT_EQ(client.JoinedDomain(host), QString::fromUtf8("7王 五"));
  ASSERT_EQ(domain.Log().size(), 1);
  // Only the join request reached the domain, with the name and password form-encoded; the "&" and
  // "=" in the password became "%26" and "%3d".
  EXPECT_EQ(domain.Log()[0].target, "/log/searchfile2.cgi?u=%e7%8e%8b+%e4%ba%94&dl=a%26b%3dc");
  // Adding the domain makes a new library whose categories come from its "L=1" answer.
  const int index = client.AddDomainLibrary(host);
  EXPECT_GE(index, 0);
  EXPECT_EQ(client.LoadLibraryList()[size_t(index)].categories, (QStringList{"cat0", "cat1"}));
  const auto found = client.SearchLibrary(index, "book");
  ASSERT_EQ(found.size(), 1u);
  // The search line's last field is 1, which names "cat1".
  EXPECT_EQ(client.CategoryCaption(found[0]), "cat1");
  // Every request except the join carries du= with the level and name that the join returned.
  for (const auto& r : domain.Log())
    if (!r.target.contains("dl=")) {
      EXPECT_TRUE(r.target.endsWith("&du=7%e7%8e%8b+%e4%ba%94")) << r.target.constData();
    }
  // A short answer joins nothing.
  test::FixtureServer refusing;
  refusing.On("/log/searchfile2.cgi", [](const test::FixtureServer::Request&) { return test::FixtureServer::Answer(200, "-1"); });
  EXPECT_FALSE(client.JoinDomain(QStringLiteral("127.0.0.1:%1").arg(refusing.Port()), "u", "p"));
}

// A domain's XML keeps only web pages, "br:" pages and feeds.
TEST(DomainJoin, TreeKeepsOnlyWebPagesAndFeeds) {
  // After pruning, a node stays if its address is http, https or "br:", or if it has a kept child.
  // A kept container's own non-web address is cleared, as "set=" shows. Commands, file paths,
  // script addresses, empty headings and a top node holding only a refused address are all
  // dropped.
  NavNode root;
  const QByteArray xml = R"xml(<pelko>
  <item text="d" imageIndex="3">
    <item text="web" url="https://d.example/a"/>
    <item text="novel" url="br:http://d.example/b"/>
    <item text="cmd" url="upgrade"/>
    <item text="file" url="/etc/passwd"/>
    <item text="script" url="javascript:alert(1)"/>
    <item text="set" url="x.set"><item text="inner" url="http://d.example/c"/></item>
    <item text="empty heading"/>
  </item>
  <item text="only bad" url="file:///etc"/>
</pelko>)xml";
  ASSERT_TRUE(BuildTreeFromXml(root, xml, {}).ok);
  PruneDomainNodes(root);
  ASSERT_EQ(root.children.size(), 1u);
  QStringList kept;
  ForEachNode(root, [&](NavNode& n) { kept << n.text + "=" + (n.data ? n.data->Url : QString()); });
  EXPECT_EQ(kept, (QStringList{"d=", "web=https://d.example/a", "novel=br:http://d.example/b", "set=",
                               "inner=http://d.example/c"}));
}

// The online dictionary the reader links to by default is served by
// pelko-server from the shipped dictionaries.
TEST_F(OnlineLibraryServer, ServesTheOnlineDictionaryPage) {
  // The page for "House" holds its definition and keeps the definition's own "<i>" markup. A query
  // of "<script>" never comes back as that tag.
  const HttpReply r = HttpGet("http://" + host_ + "/mini.php?q=House");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.status, 200);
  const QString page = QString::fromUtf8(*r.body);
  EXPECT_TRUE(page.contains("maison")) << qPrintable(page.left(300));
  // The definition's own simple markup stays markup.
  EXPECT_TRUE(page.contains("<i>/haus/</i>")) << qPrintable(page.left(300));
  const HttpReply odd = HttpGet("http://" + host_ + "/mini.php?q=%3Cscript%3E");
  ASSERT_TRUE(odd.ok());
  EXPECT_FALSE(odd.body->contains("<script>"));
}

// The same library served packed (LZO, then scrambled): the client and
// pelko-cli hand out the books' own bytes.
TEST_F(OnlineLibraryServer, PackedDownloadsArriveUnpacked) {
  // Each pass starts a second server on the same data, packing its transfers with one method. A
  // raw download must come back packed, yet the client and pelko-cli must both return the book's
  // plain bytes. The server is stopped before the next pass.
  for (const char* method : {"lzo", "scramble"}) {
    QProcess packed;
    packed.start(PELKO_SERVER_EXE, QStringList{"--data", data_, "--listen", "127.0.0.1:0", "--pack", method} + DbArgs());
    ASSERT_TRUE(packed.waitForStarted());
    QByteArray line;
    while (!line.contains('\n') && packed.waitForReadyRead(20000)) line += packed.readAllStandardOutput();
    const QString host = QString::fromLatin1(line.trimmed().mid(line.indexOf("127.0.0.1")));
    OnlineLibrary client({host, "machine", 936, {}, {}});
    ASSERT_EQ(client.MemberLogin(QString::fromUtf8("李四"), QStringLiteral("secret")), 3);
    const auto raw = HttpGet("http://" + host + "/log/searchfile2.cgi?p=1&F=other.txt");
    ASSERT_TRUE(raw.ok());
    EXPECT_TRUE(IsPackedTransfer(*raw.body)) << method;
    const auto body = client.Download(1, 0, QString::fromUtf8("测试 会员书.gz"));
    ASSERT_TRUE(body) << method;
    EXPECT_EQ(*body, memberBook_) << method;

    const QString target = dir_->path() + "/packed-" + method + ".txt";
    QProcess cli;
    cli.start(PELKO_CLI_EXE, {"library-get", "0:1:other.txt", "--server", host, "-o", target});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().constData();
    QFile got(target);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), "x");
    packed.terminate();
    packed.waitForFinished(5000);
  }
}

// Over-long input gets each route's answer for "nothing" before any work:
// no headword, search, name or book the server keeps is that long.
TEST_F(OnlineLibraryServer, OverLongInputGetsTheAnswerForNothing) {
  // "House" plus 59 "x" is 64 letters and still finds its headword. With 1 or 59936 letters more,
  // the word is not looked up. The answer echoes its first 64 letters followed by ": -", in under
  // 1000 bytes.
  const QString base = "http://" + host_;
  // A word of up to 64 letters is still shortened to its headword; a longer
  // one (60,000 letters held the server for seconds) is not looked up.
  const QString house = "House" + QString(59, QLatin1Char('x'));
  const HttpReply near = HttpGet(base + "/mini.php?q=" + house);
  ASSERT_TRUE(near.ok());
  EXPECT_TRUE(near.body->contains("maison"));
  for (int extra : {1, 60000 - 64}) {
    const HttpReply r = HttpGet(base + "/mini.php?q=" + house + QString(extra, QLatin1Char('x')));
    ASSERT_TRUE(r.ok()) << extra;
    EXPECT_EQ(r.status, 200);
    EXPECT_FALSE(r.body->contains("maison")) << extra;
    EXPECT_TRUE(r.body->contains((house + ": -</p>").toUtf8())) << extra;
    EXPECT_LT(r.body->size(), 1000) << extra;
  }

  // Searches: sixteen words and 256 characters at most.
  OnlineLibrary client = Client();
  // "测试 " repeated 16 times makes 16 words in 48 characters, which is still searched. 17 words are
  // refused even though they are short. Two words around 260 spaces make 266 characters, over 256,
  // so nothing is found.
  const QString word = QString::fromUtf8("测试 ");
  EXPECT_FALSE(client.SearchLibrary(0, word.repeated(16)).empty());
  EXPECT_TRUE(client.SearchLibrary(0, word.repeated(17)).empty());
  EXPECT_TRUE(client.SearchLibrary(0, word.repeated(900)).empty());
  EXPECT_TRUE(client.SearchLibrary(0, word + QString(260, QLatin1Char(' ')) + word).empty());

  // Names: a member name has at most 19 characters, a password 256, a book
  // name 255.
  EXPECT_NE(RunServer({"--add-member", QString(20, QLatin1Char('n')), "--level", "1"}, "pw"), 0);
  // A 20-letter member name and a 257-character password are refused at creation. 19 letters is
  // accepted and can log in, while the same name plus one letter is unknown.
  EXPECT_NE(RunServer({"--add-member", "short", "--level", "1"}, QString(257, QLatin1Char('p'))), 0);
  const QString longest(19, QLatin1Char('n'));
  ASSERT_EQ(RunServer({"--add-member", longest, "--level", "1"}, "pw"), 0);
  EXPECT_EQ(Client().MemberLogin(longest, "pw"), 1);
  EXPECT_EQ(Client().MemberLogin(longest + "n", "pw"), -1);
  int status = 0;
  // A 256-letter book name, one past the 255 limit, gets 404.
  EXPECT_FALSE(client.Download(0, 1, QString(256, QLatin1Char('a')), &status));
  EXPECT_EQ(status, 404);
  // A 20-letter name gives an empty dls listing and a 404 on the superusers path. A 19-letter
  // name, one that could belong to a member, gets 401 there instead.
  const auto listing = client.FetchListFile(base + "/log/searchfile2.cgi?dls=" + QString(20, QLatin1Char('n')));
  ASSERT_TRUE(listing);
  EXPECT_TRUE(listing->isEmpty());
  EXPECT_EQ(HttpGet(base + "/superusers/" + QString(20, QLatin1Char('n')) + ".txt").status, 404);
  EXPECT_EQ(HttpGet(base + "/superusers/" + longest + ".txt").status, 401);
  InternetHandle session = OpenInternet();
  // HeadContentLength returns -1 for a 256-letter upload name.
  EXPECT_EQ(HeadContentLength(session, {}, base + "/upload/" + QString(256, QLatin1Char('a'))), -1);

  // A proofreader's check-out list: at most 100 books.
  HttpOptions o;
  o.handle = session;
  // The handle's session is logged in as a proofreader, as the 200 answer below requires.
  ASSERT_TRUE(HttpGet(base + "/login4.php?u=%e6%9d%8e%e5%9b%9b&p=secret", o).ok());
  const QString pair = "absent.txt/x.txt/";
  // Each "absent.txt/x.txt/" is one pair of old name and new name. 100 pairs are accepted and,
  // since none names a queued book, the answer is "0"; 101 pairs get 400.
  const HttpReply hundred = HttpGet(base + "/log/searchfile2.cgi?p=1000&r=" + pair.repeated(100), o);
  EXPECT_EQ(hundred.status, 200);
  EXPECT_EQ(hundred.body.value_or(""), "0\n");
  EXPECT_EQ(HttpGet(base + "/log/searchfile2.cgi?p=1000&r=" + pair.repeated(101), o).status, 400);
}

// Uploads named with placeholders or with characters that reorder text are
// stored as their names read, a second file of the name included.
TEST_F(OnlineLibraryServer, HostileUploadNamesAreStoredAsTheyRead) {
  // The name "%2e%2e%2fX" is stored as it reads, not decoded. A confirmed second upload under the
  // same name is saved on disk as "%2e%2e%2fX (2)", and downloading the name returns the second
  // text.
  OnlineLibrary member = Client();
  ASSERT_EQ(member.MemberLogin(QString::fromUtf8("张三"), QStringLiteral("p w&1")), 1);
  const QString placeholders = dir_->path() + "/%2e%2e%2fX";
  WriteBytes(placeholders, "one\n");
  ASSERT_EQ(member.Upload(placeholders, "x", {}), OnlineLibrary::UploadOutcome::Uploaded);
  WriteBytes(placeholders, "one, again\n");
  ASSERT_EQ(member.Upload(placeholders, "x", [] { return true; }), OnlineLibrary::UploadOutcome::Uploaded);
  const QStringList files = QDir(data_ + "/uploads").entryList(QDir::Files);
  EXPECT_TRUE(files.contains("%2e%2e%2fX")) << qPrintable(files.join(','));
  EXPECT_TRUE(files.contains("%2e%2e%2fX (2)")) << qPrintable(files.join(','));
  EXPECT_EQ(Client().Download(0, 0, "%2e%2e%2fX").value_or(""), "one, again\n");

  // The U+202E character is removed, so the file is stored and listed as "eviltxt.exe", and no
  // title in the newest list contains it.
  const QString reversed = dir_->path() + QString::fromUtf8("/evil\u202Etxt.exe");
  WriteBytes(reversed, "two\n");
  ASSERT_EQ(member.Upload(reversed, "x", {}), OnlineLibrary::UploadOutcome::Uploaded);
  const auto newest = member.NewestBooks();
  ASSERT_TRUE(newest);
  QStringList names;
  for (const NewestBook& n : *newest) names << n.title;
  EXPECT_TRUE(names.contains("eviltxt.exe")) << qPrintable(names.join(','));
  EXPECT_FALSE(names.join(',').contains(QChar(0x202E)));
  EXPECT_TRUE(QFile::exists(data_ + "/uploads/eviltxt.exe"));
}

}  // namespace
}  // namespace pelko
