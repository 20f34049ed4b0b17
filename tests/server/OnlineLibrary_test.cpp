// The online-library client: its codecs, and end to end against the real
// pelko-server started on loopback with a database in a temporary folder.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "library/OnlineLibrary.h"

namespace pelko {
namespace {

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

TEST(Membership, NamesAndLevels) {
  EXPECT_EQ(MembershipName(1), QString());
  EXPECT_EQ(MembershipName(2), QString::fromUtf8("会员"));
  EXPECT_EQ(MembershipName(4), QString::fromUtf8("超级会员"));
  EXPECT_EQ(MembershipName(5), QString());
  EXPECT_EQ(RequiredMemberLevel(1), 0);
  EXPECT_EQ(RequiredMemberLevel(3), 2);
  EXPECT_EQ(RequiredMemberLevel(7), 0);
}

// One pelko-server for the suite: two members, a free category in library 0
// and a members' category (status 3, level 2 needed) in library 1.
class OnlineLibraryServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    ASSERT_TRUE(dir_->isValid());
    const QString root = dir_->path();
    QDir().mkpath(root + "/小说");
    QDir().mkpath(root + "/会员");
    WriteBytes(root + "/小说/测试之书.txt", QString::fromUtf8("第一章 开始\n").toUtf8());
    WriteBytes(root + "/小说/other.txt", "x");
    QFile man("/usr/share/man/zh_CN/man1/ls.1.gz");
    ASSERT_TRUE(man.open(QIODevice::ReadOnly));
    memberBook_ = man.readAll();
    WriteBytes(root + "/会员/测试 会员书.gz", memberBook_);
    data_ = root + "/data";
    ASSERT_EQ(RunServer({"--add-member", "张三", "--level", "1"}, "p w&1"), 0);
    ASSERT_EQ(RunServer({"--add-member", "李四", "--level", "3"}, "secret"), 0);
    ASSERT_EQ(RunServer({"--import", root + "/小说"}), 0);
    ASSERT_EQ(RunServer({"--import", root + "/会员", "--library", "1", "--status", "3"}), 0);

    server_ = new QProcess;
    server_->start(PELKO_SERVER_EXE, {"--data", data_, "--listen", "127.0.0.1:0"});
    ASSERT_TRUE(server_->waitForStarted());
    QByteArray line;
    while (!line.contains('\n') && server_->waitForReadyRead(20000)) line += server_->readAllStandardOutput();
    ASSERT_TRUE(line.startsWith("pelko-server listening on 127.0.0.1:")) << line.constData();
    host_ = QString::fromLatin1(line.trimmed().mid(line.indexOf("127.0.0.1")));
  }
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
  static int RunServer(QStringList args, const QString& password = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELKO_MEMBER_PASSWORD", password);
    p.setProcessEnvironment(env);
    p.start(PELKO_SERVER_EXE, QStringList{"--data", data_} + args);
    p.waitForFinished(60000);
    lastOutput_ = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }
  OnlineLibrary Client() const { return OnlineLibrary({host_, QStringLiteral("machine"), 936, {}}); }

  static inline QTemporaryDir* dir_ = nullptr;
  static inline QProcess* server_ = nullptr;
  static inline QString data_;
  static inline QString host_;
  static inline QByteArray memberBook_;
  static inline QByteArray lastOutput_;
};

TEST_F(OnlineLibraryServer, ListsTwoLibrariesWithTheirCategories) {
  OnlineLibrary client = Client();
  const auto& libs = client.LoadLibraryList();
  ASSERT_EQ(libs.size(), 2u);
  EXPECT_EQ(libs[0].host, host_);
  EXPECT_EQ(libs[0].kind, 0);
  EXPECT_EQ(libs[1].kind, 1);
  EXPECT_EQ(libs[0].categories, QStringList{QString::fromUtf8("小说")});
  EXPECT_EQ(libs[1].categories, QStringList{QString::fromUtf8("会员")});
}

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

TEST_F(OnlineLibraryServer, DownloadsFreeBooksWithoutLogIn) {
  OnlineLibrary client = Client();
  const auto body = client.Download(0, 0, QString::fromUtf8("测试之书.txt"));
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, QString::fromUtf8("第一章 开始\n").toUtf8());
  int status = 0;
  EXPECT_FALSE(client.Download(0, 0, QStringLiteral("absent.txt"), &status));
  EXPECT_EQ(status, 404);
  EXPECT_FALSE(client.Download(0, 0, QStringLiteral("../data/library.sqlite"), &status));
  EXPECT_FALSE(client.Download(5, 0, QStringLiteral("x")));
}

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

TEST_F(OnlineLibraryServer, RepeatedLogInsDropTheOldestSession) {
  const QString book = QString::fromUtf8("测试 会员书.gz");
  std::vector<std::unique_ptr<OnlineLibrary>> clients;
  for (int i = 0; i < 9; ++i) {
    clients.push_back(std::make_unique<OnlineLibrary>(OnlineLibrary::Options{host_, "machine", 936, {}}));
    ASSERT_EQ(clients.back()->MemberLogin(QString::fromUtf8("李四"), QStringLiteral("secret")), 3);
  }
  int status = 0;
  EXPECT_FALSE(clients.front()->Download(1, 0, book, &status));
  EXPECT_EQ(status, 401);
  EXPECT_TRUE(clients[1]->Download(1, 0, book));
  EXPECT_TRUE(clients.back()->Download(1, 0, book));
}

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

TEST_F(OnlineLibraryServer, ImportingAgainReplacesNothing) {
  ASSERT_EQ(RunServer({"--import", dir_->path() + "/小说"}), 0);
  EXPECT_TRUE(lastOutput_.startsWith("imported 0 books, skipped 2")) << lastOutput_.constData();
}

// pelko-cli as a script would use it: the search lines, then one download by
// the id they print.
TEST_F(OnlineLibraryServer, CommandLineSearchesAndDownloads) {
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
  ASSERT_EQ(cli({"library-search", QString::fromUtf8("测试")}, &out), 0);
  EXPECT_EQ(QString::fromUtf8(out), QString::fromUtf8("0:0:测试之书.txt\t小说\t测试之书.txt\t0.02K\n"
                                                      "1:0:测试 会员书.gz\t会员\t测试 会员书.gz\t%1K\n")
                                        .arg(memberBook_.size() / 1024.0, 0, 'f', 2));
  const QString target = dir_->path() + "/got.gz";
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

}  // namespace
}  // namespace pelko
