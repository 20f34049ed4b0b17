/*
 * Tests the navigator tree: building the embedded default tree, building a tree from XML text,
 * refusing document type declarations and very deep nesting, loading a user file with fallback
 * when it is broken or foreign, and saving back. Each test builds with Options(), whose fixed book
 * folder lets tests check that a "." url expands to it and is written back as ".". ReadAll
 * compares saved bytes. In the fallback case, Save without MarkChanged leaves the user's file as
 * it was, so tests that expect a write call MarkChanged first.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "library/NavigatorTree.h"
#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// The trailing slash matters: tests expect the book-folder node's url to equal this string
// exactly.
TreeBuildOptions Options() {
  TreeBuildOptions o;
  o.bookDir = QStringLiteral("/home/u/books/");
  return o;
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  // A file that cannot be opened yields an empty array, so the comparison fails instead of the
  // test crashing.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(NavigatorTree, DefaultTreeHasCommandsFoldersCategoriesAndTheOnlineLibrary) {
  NavigatorTree t;
  // An empty path with the force flag set builds the embedded tree without touching any file.
  t.Load({}, true, Options());
  ASSERT_FALSE(t.Root().children.empty());
  const NavNode& first = *t.Root().children.front();
  EXPECT_EQ(first.text, QStringLiteral("最近阅读"));
  ASSERT_TRUE(first.data);
  EXPECT_EQ(first.data->Url, QStringLiteral("lastread"));
  EXPECT_EQ(first.data->Hint, QStringLiteral("显示最近阅读的书"));
  // "." is the book folder; the fantasy category keeps its historical file name.
  NavNode* all = FindNodeByText(t.Root(), QStringLiteral("全部书籍"));
  ASSERT_TRUE(all && all->data);
  EXPECT_EQ(all->data->Url, QStringLiteral("/home/u/books/"));
  NavNode* fantasy = FindNodeByText(t.Root(), QStringLiteral("修真玄幻"));
  ASSERT_TRUE(fantasy && fantasy->data);
  EXPECT_EQ(fantasy->data->Url, QStringLiteral("修正玄幻.set"));
  EXPECT_EQ(fantasy->data->MimeType, QStringLiteral("bookset"));
  NavNode* online = FindNodeByText(t.Root(), QStringLiteral("在线书库"));
  ASSERT_TRUE(online && online->data);
  EXPECT_TRUE(online->data->IsFeed);
  EXPECT_GE(online->children.size(), 1u);
  // Each language node is looked up by url anywhere in the tree, not only among the root's
  // children.
  for (const char* lang : {"lang_cs", "lang_ct", "lang_tb", "lang_en", "lang_fr", "lang_jp"})
    EXPECT_TRUE(FindNodeByUrl(t.Root(), QString::fromLatin1(lang))) << lang;
}

TEST(NavigatorTree, ItemsAttributesExpansionAndHomeVideo) {
  NavNode root;
  TreeBuildOptions o = Options();
  o.homeVideoUrl = QStringLiteral("http://tv.example/home");
  // The item with the escaped-byte text is recognised by that text, and its url "old" is replaced
  // by homeVideoUrl.
  const QByteArray xml =
      "<pelko><group><item text=\"A\" imageIndex=\"3\" stateIndex=\"0\" expanded=\"false\">"
      "<item text=\"B\" url=\"x\" hint=\"h\" type=\"bookset\"/></item></group>"
      "<item text=\"\xe5\xae\xb6\xe5\xba\xad\xe5\xbd\xb1\xe9\x99\xa2\" url=\"old\"/>"
      "<item text=\"C\"><atom:author><item text=\"hidden\"/></atom:author><item text=\"D\"/></item></pelko>";
  const TreeBuildResult r = BuildTreeFromXml(root, xml, o);
  ASSERT_TRUE(r.ok) << r.error.toStdString();
  // The group element makes no node, so its item A becomes a direct child: the root holds A, the
  // escaped-text item and C.
  ASSERT_EQ(root.children.size(), 3u);  // "group" is transparent
  const NavNode& a = *root.children[0];
  EXPECT_EQ(a.imageIndex, 3);
  EXPECT_EQ(a.stateIndex, 0);
  EXPECT_FALSE(a.expanded);
  // A carries only display attributes, so no data record is created for it.
  EXPECT_FALSE(a.data);
  ASSERT_EQ(a.children.size(), 1u);
  EXPECT_EQ(a.children[0]->data->MimeType, QStringLiteral("bookset"));
  EXPECT_EQ(root.children[1]->data->Url, QStringLiteral("http://tv.example/home"));
  // atom: elements other than title, link and content are skipped with their content.
  ASSERT_EQ(root.children[2]->children.size(), 1u);
  EXPECT_EQ(root.children[2]->children[0]->text, QStringLiteral("D"));
}

TEST(NavigatorTree, DocumentTypeDeclarationsAreRefusedBeforeAnyExpansion) {
  // Three nested entities would expand to 16 × 10 × 10 = 1600 characters; the build must fail at
  // the declaration itself.
  const QByteArray bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE pelko [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<pelko><item text=\"&c;\" url=\".\"/></pelko>";
  // An external entity naming a local file must be refused the same way.
  const QByteArray external =
      "<?xml version=\"1.0\"?><!DOCTYPE pelko [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<pelko><item text=\"&x;\"/></pelko>";
  for (const QByteArray& xml : {bomb, external}) {
    NavNode root;
    const TreeBuildResult r = BuildTreeFromXml(root, xml, Options());
    EXPECT_FALSE(r.ok);
    // A refused document leaves no partially built children under the root.
    EXPECT_TRUE(root.children.empty());
  }
}

TEST(NavigatorTree, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  QByteArray xml = "<pelko>";
  // The items are never closed, so the build must stop at a depth limit rather than recurse 20000
  // levels.
  for (int i = 0; i < 20000; ++i) xml += "<item text=\"x\">";
  NavNode root;
  const TreeBuildResult r = BuildTreeFromXml(root, xml, Options());
  EXPECT_FALSE(r.ok);
}

TEST(NavigatorTree, UserFileReplacesTheTreeAndABrokenOneIsKeptUntilAChange) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pelko.XML"));
  test::WriteFile(dir, QStringLiteral("pelko.XML"), "<pelko><item text=\"Mine\" url=\"lastread\"/></pelko>");
  NavigatorTree t;
  t.Load(path, false, Options());
  EXPECT_TRUE(t.LoadedFromFile());
  ASSERT_EQ(t.Root().children.size(), 1u);
  EXPECT_EQ(t.Root().children[0]->text, QStringLiteral("Mine"));
  // Forced (the language switch): the embedded tree even with a file present.
  t.Load(path, true, Options());
  EXPECT_GT(t.Root().children.size(), 1u);

  const QByteArray broken = "<pelko><item text=\"Mine\" url=\"lastread\">";  // cut off
  test::WriteFile(dir, QStringLiteral("pelko.XML"), broken);
  t.Load(path, false, Options());
  EXPECT_TRUE(t.FellBack());
  EXPECT_FALSE(t.LoadError().isEmpty());
  EXPECT_GT(t.Root().children.size(), 1u);  // the embedded tree
  // Save still reports success although it writes nothing, because nothing was marked changed
  // since the fallback.
  EXPECT_TRUE(t.Save(path, QStringLiteral("/home/u/books/"), QStringLiteral("在线书库")));
  EXPECT_EQ(ReadAll(path), broken);  // nothing changed: the user's file stays
  t.MarkChanged();
  EXPECT_TRUE(t.Save(path, QStringLiteral("/home/u/books/"), QStringLiteral("在线书库")));
  NavigatorTree again;
  again.Load(path, false, Options());
  // After MarkChanged the embedded tree is written out, and it must load back from the file
  // without falling back.
  EXPECT_TRUE(again.LoadedFromFile()) << again.LoadError().toStdString() << ReadAll(path).toStdString();
  EXPECT_FALSE(again.FellBack());

  // Well formed but not a navigator configuration.
  test::WriteFile(dir, QStringLiteral("pelko.XML"), "<html><item text=\"x\"/></html>");
  // A document whose root element is not pelko counts as a failed load, just like a malformed one.
  t.Load(path, false, Options());
  EXPECT_TRUE(t.FellBack());
}

TEST(NavigatorTree, SavingKeepsTheOnlineFeedVerbatimAndTheBookFolderAsDot) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("pelko.XML"));
  const QByteArray feed =
      "<feed source=\"pelko\" xmlns=\"http://www.w3.org/2005/Atom\">\n  <title>在线书库</title>\n"
      "  <entry><title>Cat &amp; Co</title><link type=\"application/atom+xml\" href=\"http://c.example/opds\"/></entry>\n"
      "</feed>";
  test::WriteFile(dir, QStringLiteral("pelko.XML"),
                  "<pelko><item text=\"All\" url=\".\"/>" + feed + "<item text=\"Cats\" url=\"bookshelf\" type=\"bookset\"/></pelko>");
  NavigatorTree t;
  t.Load(path, false, Options());
  ASSERT_EQ(t.Root().children.size(), 3u);
  NavNode* online = t.Root().children[1].get();
  EXPECT_EQ(online->text, QStringLiteral("在线书库"));
  // A loaded catalog page under the feed is never written.
  online->children[0]->AddChild(QStringLiteral("loaded"))->EnsureData().IsFeed = true;
  NavNode* cats = t.Root().children[2].get();
  NavNode* c = cats->AddChild(QStringLiteral("New"));
  c->EnsureData().Url = QStringLiteral("New.set");
  t.MarkChanged();
  ASSERT_TRUE(t.Save(path, QStringLiteral("/home/u/books/"), QStringLiteral("在线书库")));
  const QByteArray saved = ReadAll(path);
  EXPECT_TRUE(saved.contains(feed)) << saved.toStdString();
  // The book folder is written back as "." rather than the expanded path.
  EXPECT_TRUE(saved.contains("url=\".\""));
  EXPECT_TRUE(saved.contains("url=\"New.set\""));
  EXPECT_FALSE(saved.contains("loaded"));
  // Save must leave only the target file in the folder, with no temporary beside it.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);  // no temporary left
  NavigatorTree back;
  back.Load(path, false, Options());
  ASSERT_EQ(back.Root().children.size(), 3u);
  EXPECT_EQ(back.Root().children[0]->data->Url, QStringLiteral("/home/u/books/"));
  // The child added under Cats survives the save and reload.
  EXPECT_EQ(back.Root().children[2]->children.size(), 1u);
}

}  // namespace
}  // namespace pelko
