// The library server's own pieces: query decoding, password hashes, the store.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "server/LibraryServer.h"
#include "server/LibraryStore.h"
#include "server/Multipart.h"
#include "server/Sessions.h"
#include "server/PasswordHash.h"

namespace pelko::server {
namespace {

// ParseQuery splits the text into "&"-separated pairs, turns "+" into a space, percent-decodes and
// reads the bytes as UTF-8, so "%e6%b5%8b" yields one character. An encoded "&" or "=" stays
// inside its value. A bare key such as "L" is still present. In "x+y%2By" the literal "+" becomes
// a space while "%2B" gives a real plus, so the result is "x y+y".
TEST(ServerQuery, DecodesFormEncodedValuesAsUtf8) {
  const auto q = ParseQuery("w=%e6%b5%8b+%E8%AF%95&u=a%26b%3dc&L&F=x+y%2By");
  EXPECT_EQ(q.value("w"), QString::fromUtf8("测 试"));
  EXPECT_EQ(q.value("u"), QStringLiteral("a&b=c"));
  EXPECT_TRUE(q.contains("L"));
  EXPECT_EQ(q.value("F"), QStringLiteral("x y+y"));
}

// Hashing the same password twice with 1000 iterations gives different salts and different hashes,
// so each PasswordHash carries its own salt and VerifyPassword has to rehash with it. A different
// password, an empty one and a default PasswordHash holding no salt or hash all fail verification.
TEST(PasswordHash, VerifiesOnlyTheSamePasswordAndSaltsEachHash) {
  const PasswordHash a = HashPassword(QString::fromUtf8("口令 1"), 1000);
  const PasswordHash b = HashPassword(QString::fromUtf8("口令 1"), 1000);
  EXPECT_TRUE(VerifyPassword(QString::fromUtf8("口令 1"), a));
  EXPECT_FALSE(VerifyPassword(QString::fromUtf8("口令 2"), a));
  EXPECT_FALSE(VerifyPassword(QString(), a));
  EXPECT_NE(a.salt, b.salt);
  EXPECT_NE(a.hash, b.hash);
  EXPECT_FALSE(VerifyPassword(QStringLiteral("x"), PasswordHash{}));
}

// The three names carry "%", "_" and a single quote, characters that have special meaning in SQL
// LIKE patterns and string literals. OpenSqlite takes a folder and returns an empty string on
// success, so on failure the assertion shows the error text.
TEST(LibraryStore, SearchTakesTheQueryLiterally) {
  QTemporaryDir dir;
  LibraryStore store;
  ASSERT_EQ(store.OpenSqlite(dir.path()), QString());
  // Creates category "a" in library 0. The number it returns is used for every book below.
  const int cat = store.EnsureCategory(0, QStringLiteral("a"));
  for (const char* name : {"100%_done.txt", "1000 done.txt", "it's.txt"}) {
    StoredBook b;
    b.category = cat;
    b.name = QString::fromUtf8(name);
    b.stored = b.name;
    // StoredBook's library is left at its default, and the searches below find these books in
    // library 0 but not in library 1.
    ASSERT_TRUE(store.AddBook(b)) << qPrintable(store.lastError());
  }
  // "%_" matches only "100%_done.txt". If the two characters acted as LIKE wildcards, all three
  // names would match.
  EXPECT_EQ(store.Search(0, QStringLiteral("%_")).size(), 1u);
  EXPECT_EQ(store.Search(0, QStringLiteral("it's")).size(), 1u);
  // Each word must appear somewhere in the name. "done" and "100" both occur in "100%_done.txt"
  // and in "1000 done.txt", while "it's.txt" has neither, so the count is 2.
  EXPECT_EQ(store.Search(0, QStringLiteral("done 100")).size(), 2u);  // every word, any order
  EXPECT_EQ(store.Search(1, QStringLiteral("done")).size(), 0u);      // another library
  // The quote and the SQL comment are searched for as ordinary words. No name holds them, so
  // nothing comes back.
  EXPECT_EQ(store.Search(0, QStringLiteral("' OR 1=1 --")).size(), 0u);
  // A category keeps its number; a new one gets the next.
  EXPECT_EQ(store.EnsureCategory(0, QStringLiteral("a")), cat);
  // Numbers are handed out in sequence within a library: with "a" already at cat, the new "b" gets
  // cat + 1.
  EXPECT_EQ(store.EnsureCategory(0, QStringLiteral("b")), cat + 1);
  // Category 0 of library 0 is where uploads go.
  EXPECT_EQ(store.Categories(0), (QStringList{QString::fromUtf8("共享书库"), "a", "b"}));
}

// Builds by hand a database whose schema_version says 1 and whose books table has no fields for
// check state, uploader or added time, then checks that OpenSqlite upgrades it without losing the
// row. The old book comes out checked, with no uploader, and is absent from the newest list.
// Category 0 keeps its old name rather than taking the upload category's name.
TEST(LibraryStore, MigratesAFirstVersionDatabaseKeepingItsBooks) {
  QTemporaryDir dir;
  {
    // The connection named "v1" keeps this setup apart from any connection the store opens on the
    // same file.
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "v1");
    db.setDatabaseName(dir.path() + "/library.sqlite");
    ASSERT_TRUE(db.open());
    QSqlQuery q(db);
    for (const char* s : {
             "CREATE TABLE schema_version (version INTEGER NOT NULL)",
             "INSERT INTO schema_version VALUES (1)",
             "CREATE TABLE members (name TEXT PRIMARY KEY, salt BLOB NOT NULL, hash BLOB NOT NULL,"
             " iterations INTEGER NOT NULL, level INTEGER NOT NULL)",
             "CREATE TABLE categories (library INTEGER NOT NULL, number INTEGER NOT NULL, name TEXT NOT NULL,"
             " PRIMARY KEY (library, number), UNIQUE (library, name))",
             "CREATE TABLE books (id INTEGER PRIMARY KEY, library INTEGER NOT NULL, category INTEGER NOT NULL,"
             " name TEXT NOT NULL, chapter TEXT NOT NULL, author TEXT NOT NULL, size BIGINT NOT NULL,"
             " updated TEXT NOT NULL, status INTEGER NOT NULL, stored TEXT NOT NULL, UNIQUE (library, category, name))",
             "INSERT INTO categories VALUES (0, 0, 'old')",
             "INSERT INTO books (library, category, name, chapter, author, size, updated, status, stored)"
             " VALUES (0, 0, 'kept.txt', '', '', 5, '20-01-01', 1, 'books/0/0/kept.txt')",
         })
      ASSERT_TRUE(q.exec(QString::fromLatin1(s))) << s;
  }
  // The block has already destroyed db and q, so the named connection can be removed here; the
  // store then opens the file on its own.
  QSqlDatabase::removeDatabase("v1");
  LibraryStore store;
  ASSERT_EQ(store.OpenSqlite(dir.path()), QString());
  const auto kept = store.FindBook(0, 0, "kept.txt");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->checked);
  EXPECT_TRUE(kept->uploader.isEmpty());
  EXPECT_EQ(store.Categories(0), QStringList{"old"});  // category 0 stays as it was
  EXPECT_TRUE(store.Newest(10).empty());
  // Opening again finds version 2 and changes nothing.
  LibraryStore again;
  // A second store on the upgraded file must open without error and still find the book.
  ASSERT_EQ(again.OpenSqlite(dir.path()), QString());
  EXPECT_TRUE(again.FindBook(0, 0, "kept.txt"));
}

// PutUpload puts books in the proofreading queue rather than in a library. TakeQueue assigns up to
// the given count of queued books to one member and returns them with the earliest added first. A
// second member then gets nothing, while the holder gets the same rows again. FinishCheck moves a
// held book into the upload library and category under its new name, and it fails when that name
// is already in use.
TEST(LibraryStore, ProofreadingHoldsBooksForOneMemberAndKeepsNamesUnique) {
  QTemporaryDir dir;
  LibraryStore store;
  ASSERT_EQ(store.OpenSqlite(dir.path()), QString());
  for (const char* name : {"a.txt", "b.txt"}) {
    StoredBook b;
    b.name = name;
    b.stored = QString("uploads/") + name;
    b.uploader = "up";
    // "a.txt" gets the earlier added stamp, which is why held[0] is "a.txt" below.
    b.added = QString("2026-01-0") + (name[0] == 'a' ? "1" : "2");
    ASSERT_TRUE(store.PutUpload(b)) << qPrintable(store.lastError());
  }
  const auto held = store.TakeQueue("checker", 10);
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held[0].name, "a.txt");
  EXPECT_TRUE(store.TakeQueue("other", 10).empty());
  EXPECT_EQ(store.TakeQueue("checker", 10).size(), 2u);  // still theirs
  // "b.txt" is already the name of the other queued book, so renaming "a.txt" to it is refused.
  EXPECT_FALSE(store.FinishCheck(held[0].id, "b.txt"));  // taken
  ASSERT_TRUE(store.FinishCheck(held[0].id, "A good name.txt"));
  EXPECT_FALSE(store.FindQueued("a.txt"));
  EXPECT_TRUE(store.FindBook(kUploadLibrary, kUploadCategory, "A good name.txt"));
  // Only "b.txt" is still queued and held, so one row comes back.
  EXPECT_EQ(store.TakeQueue("checker", 10).size(), 1u);
}

// The table takes its clock as a callback, so the test moves time by hand. A session ends after
// 100 ms unused, 250 ms after it was created however often it is used, or when a third one is made
// for the same member. Trace: the session is created at 0, found at 90 and at 180 (each use
// restarts the idle time), and gone at 270 because 270 exceeds 250.
TEST(Sessions, EndWhenIdleTooOldOrCrowdedOut) {
  qint64 now = 1000000;
  SessionLimits limits;
  limits.idleMs = 100;
  limits.maxAgeMs = 250;
  limits.perMember = 2;
  SessionTable table(limits, [&] { return now; });
  const QByteArray a = table.Create("a");
  now += 90;
  EXPECT_EQ(table.Find(a), std::optional<QString>("a"));  // used: idle time restarts
  now += 90;
  EXPECT_TRUE(table.Find(a));
  now += 90;  // 270 since log-in: too old even though used recently
  EXPECT_FALSE(table.Find(a));

  const QByteArray b = table.Create("b");
  now += 101;
  // 101 ms without a Find exceeds the 100 ms idle limit.
  EXPECT_FALSE(table.Find(b));  // idle too long

  // Two sessions are allowed per member, so creating c3 ends the oldest one, c1, and leaves c2 and
  // c3.
  const QByteArray c1 = table.Create("c"), c2 = table.Create("c"), c3 = table.Create("c");
  EXPECT_FALSE(table.Find(c1));
  EXPECT_TRUE(table.Find(c2));
  EXPECT_TRUE(table.Find(c3));
  EXPECT_FALSE(table.Find("unknown"));
  EXPECT_NE(c2, c3);
}

// The body has the shape a browser sends: a file part whose data holds a line starting with "--",
// then a plain field. Data ends at the CRLF before a line holding "--" plus the full boundary. So
// "--not the end" stays inside the file part, and that CRLF is not part of the data. The file name
// is kept as sent, Windows path included.
TEST(Multipart, ReadsTheUploadBodyTheClientSends) {
  const QByteArray b = "---------------------------7d82751e2bc0858";
  const QByteArray type = "multipart/form-data; boundary=" + b;
  const QByteArray body = "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"C:\\x\\书.txt\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\nline 1\r\n--not the end\r\n--" + b +
                          "\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\n张三\r\n--" + b + "--\r\n\r\n";
  const auto parts = ParseMultipart(type, body);
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "file");
  EXPECT_EQ((*parts)[0].fileName, QString::fromUtf8("C:\\x\\书.txt"));
  EXPECT_EQ((*parts)[0].data, "line 1\r\n--not the end");
  EXPECT_EQ((*parts)[1].name, "user");
  EXPECT_TRUE((*parts)[1].fileName.isEmpty());
  EXPECT_EQ((*parts)[1].data, QString::fromUtf8("张三").toUtf8());

  // Each of these must be refused: a type that is not multipart, a type with no boundary
  // parameter, a body cut short by 8 bytes (the final "--", both CRLFs and the boundary's last two
  // characters), a part whose headers are never closed by a blank line, and bytes before the first
  // delimiter.
  const struct {
    QByteArray type, body;
  } bad[] = {
      {"text/plain", body},
      {"multipart/form-data", body},                            // no boundary
      {type, body.left(body.size() - 8)},                       // no closing delimiter
      {type, "--" + b + "\r\nContent-Disposition: x\r\n"},   // headers never end
      {type, "junk--" + b + "--"},
  };
  for (const auto& c : bad) EXPECT_FALSE(ParseMultipart(c.type, c.body)) << c.body.left(40).constData();
  // Quoted boundary, no parts at all.
  EXPECT_EQ(ParseMultipart("multipart/form-data; boundary=\"xy\"", "--xy--")->size(), 0u);
}

// UploadedName keeps what follows the last "/" or "\", drops "<", ">", ":" and "?", drops leading
// dots and the U+202E direction override, and leaves "%" sequences undecoded. A name that ends in
// a separator or is only dots becomes empty.
TEST(Multipart, UploadNamesAreSafeBaseNames) {
  const struct {
    const char* sent;
    const char* name;
  } cases[] = {
      {"书.txt", "书.txt"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\a\\b.txt", "b.txt"},
      {"..", ""},
      {"dir/", ""},
      {"a<b>:c?.txt", "abc.txt"},
      {".hidden", "hidden"},
      {"%2e%2e%2fX", "%2e%2e%2fX"},
      {"C:\\%1\\%2.txt", "%2.txt"},
      {"a\u202Egpj.exe", "agpj.exe"},
      {"/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UploadedName(QString::fromUtf8(c.sent)), QString::fromUtf8(c.name)) << c.sent;
}

}  // namespace
}  // namespace pelko::server
