/*
 * Covers audio-book lists, chapter and list addresses, drop planning and M3U playlists, and the
 * navigator screens built on them. The helpers are checked with case tables. The UI is driven
 * through a NavigateForm whose AppState points at a temporary folder, or through a full
 * test::Program when the reader must open what the navigator produces. Covered: the audio list's
 * category walk and search, drops that become a picture book or a playlist, removal from the
 * recent list, the picture viewer's keys and trash, and the status bar's proxy switch.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/Application.h"
#include "core/Ebook.h"
#include "library/AudioBookList.h"
#include "library/DropPlan.h"
#include "library/LocalLibrary.h"
#include "library/ui/NavigateForm.h"
#include "tests/common/TestUtil.h"
#include "tests/library/ProgramFixture.h"
#include "view/AppState.h"
#include "view/ui/ReadForm.h"
#include "web/LocalProxy.h"
#include <QAction>

namespace pelko {
namespace {

// Encodes an 8x6 picture of one colour in memory. The sides differ, so a rotation can be seen in
// the size.
QByteArray PictureBytes(const char* format, QColor colour) {
  QImage img(8, 6, QImage::Format_RGB32);
  img.fill(colour);
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, format);
  return bytes;
}

// The chapter and book tags are never closed, and a category closes with "/category". One chapter
// lives on another host, the Loose book follows at the root, and its chapter has an empty href.
const char kAudioList[] = R"(<pelko>
<category title="评书">
  <book title="三国演义">
    <chapter title="第一回" href="/audio/sanguo/001.mp3">
    <chapter href="/audio/sanguo/%E7%AC%AC%E4%BA%8C%E5%9B%9E.mp3">
  </book>
  <category title="相声 &amp; 小品"><book title="Teahouse"><chapter title="" href="http://other.example:8081/x/tea%20house.mp3"></book></category>
</category>
<book title="Loose"><chapter href=""></book>
</pelko>)";

TEST(AudioBookList, ReadsCategoriesBooksAndChaptersUnderASearchEntry) {
  // The root starts with a search entry carrying the given caption, then the top-level entries in
  // list order.
  const auto root = ParseAudioBookList(kAudioList, QStringLiteral("[搜索]"));
  ASSERT_TRUE(root);
  // Three entries: the search entry, the outer category, and the loose book.
  ASSERT_EQ(root->children.size(), 3u);
  EXPECT_EQ(root->children[0]->kind, AudioNode::Kind::Search);
  const AudioNode& shu = *root->children[1];
  EXPECT_EQ(shu.name, QStringLiteral("评书"));
  ASSERT_EQ(shu.children.size(), 2u);
  const AudioNode& sanguo = *shu.children[0];
  ASSERT_EQ(sanguo.children.size(), 2u);
  EXPECT_EQ(sanguo.children[0]->Caption(), QStringLiteral("第一回"));
  // A nameless chapter shows its decoded file name.
  EXPECT_EQ(sanguo.children[1]->Caption(), QStringLiteral("第二回.mp3"));
  EXPECT_EQ(shu.children[1]->name, QStringLiteral("相声 & 小品"));
  // The escaped file name is decoded for the caption, so %20 becomes a space.
  EXPECT_EQ(shu.children[1]->children[0]->children[0]->Caption(), QStringLiteral("tea house.mp3"));
  // "/category" went back to the root: the loose book sits there.
  EXPECT_EQ(root->children[2]->name, QStringLiteral("Loose"));
  // A chapter with neither a title nor a file name shows "?".
  EXPECT_EQ(root->children[2]->children[0]->Caption(), QStringLiteral("?"));
  EXPECT_EQ(root->children[2]->children[0]->parent, root->children[2].get());

  // Matching ignores case: "TEA" finds both Teahouse and "tea house.mp3", book first, in tree
  // order.
  const auto found = SearchAudioBooks(*root, QStringLiteral("TEA"));
  ASSERT_EQ(found.size(), 2u);  // the book and its chapter, not the search entry
  EXPECT_EQ(found[0]->name, QStringLiteral("Teahouse"));
  EXPECT_TRUE(SearchAudioBooks(*root, QStringLiteral("nothing")).empty());
}

TEST(AudioBookList, HostileListsStayBounded) {
  // Without a pelko root there is no list at all.
  EXPECT_FALSE(ParseAudioBookList("<category title=a><book title=b>", QStringLiteral("s")));  // no "pelko"
  // Stray closers and endless nesting neither escape the root nor nest without end.
  QByteArray deep = "<pelko></category></category>";
  // 5000 nested categories, then a book, then 5000 closers.
  for (int i = 0; i < 5000; ++i) deep += "<category title=c>";
  deep += "<book title=deep><chapter href=/a.mp3>";
  for (int i = 0; i < 5000; ++i) deep += "</category>";
  deep += "<book title=top>";
  const auto root = ParseAudioBookList(deep, QStringLiteral("s"));
  ASSERT_TRUE(root);
  // Walks down through the last category child at each level and counts the levels, which must
  // stay within kAudioListMaxDepth.
  int depth = 0;
  const AudioNode* n = root.get();
  while (n->children.size() > 1 || (n->children.size() == 1 && n->children[0]->kind == AudioNode::Kind::Category)) {
    n = n->children.back()->kind == AudioNode::Kind::Category ? n->children.back().get() : n->children[1].get();
    ++depth;
  }
  EXPECT_LE(depth, kAudioListMaxDepth);
  // The top book is a direct child of the root, so the closers unwound back to the root and no
  // further.
  EXPECT_EQ(root->children.back()->name, QStringLiteral("top"));  // every closer matched its opener
}

TEST(AudioBookList, ChapterAddressesStayOnTheirHostWithEncodedQueries) {
  auto root = std::make_unique<AudioNode>();
  AudioNode* book = root->Add(AudioNode::Kind::Book, QStringLiteral("b"));
  struct Case {
    QString href;
    QString expected;
  };
  // The shared request shape: the language code 936 is placed in the query and the user name is
  // form-encoded as UTF-8, so "&" becomes %26.
  const QString q = QStringLiteral("/log/searchfile2.cgi?b=887&c=936&p=3&u=%e8%af%bb+a%26b&F=");
  // A relative href uses the library host. An absolute http href keeps its own host and port, and
  // its file name is re-encoded in lower-case hex. "&" and "=" in a name become %26 and %3d, so
  // they stay inside F's value. A script, an ftp address or a folder with no file name give
  // nothing.
  const Case cases[] = {
      {QStringLiteral("/audio/x/001.mp3"), QStringLiteral("http://lib1.example:8080") + q + QStringLiteral("001.mp3")},
      {QStringLiteral("http://other.example:81/dir/%E7%AC%AC.mp3?x=1"),
       QStringLiteral("http://other.example:81") + q + QStringLiteral("%e7%ac%ac.mp3")},
      {QStringLiteral("/a/b&u=admin.mp3"), QStringLiteral("http://lib1.example:8080") + q + QStringLiteral("b%26u%3dadmin.mp3")},
      {QStringLiteral("javascript:alert(1)//x.mp3"), QString()},
      {QStringLiteral("ftp://h/x.mp3"), QString()},
      {QStringLiteral("/dir/"), QString()},
  };
  for (const Case& c : cases) {
    AudioNode* ch = book->Add(AudioNode::Kind::Chapter, QString(), c.href);
    EXPECT_EQ(AudioChapterAddress(*ch, QStringLiteral("lib1.example:8080"), 936, QStringLiteral("读 a&b")), c.expected)
        << c.href.toStdString();
  }
  // The word's suffix picks the audio*.pka file. A word with a path in it, or an empty host, gives
  // no address.
  EXPECT_EQ(AudioListAddress(QStringLiteral("audiobook"), QStringLiteral("h:1")), QStringLiteral("http://h:1/audio.pka"));
  EXPECT_EQ(AudioListAddress(QStringLiteral("audiobook2"), QStringLiteral("h")), QStringLiteral("http://h/audio2.pka"));
  EXPECT_EQ(AudioListAddress(QStringLiteral("audiobookf"), QStringLiteral("h")), QStringLiteral("http://h/audiof.pka"));
  EXPECT_EQ(AudioListAddress(QStringLiteral("audiobook/../x"), QStringLiteral("h")), QString());
  EXPECT_EQ(AudioListAddress(QStringLiteral("audiobook"), QString()), QString());
}

TEST(DropPlan, PicturesOutnumberingAudioMakeABookAndAudioAPlaylist) {
  struct Case {
    QStringList files;
    DropAction action;
    QStringList chosen;
  };
  // Traced: two pictures and one song give a picture book of just the pictures, in drop order. Two
  // songs and one picture give a playlist. One of each ties, so only the first file is opened, as
  // with non-media files.
  const Case cases[] = {
      {{}, DropAction::Nothing, {}},
      {{"/b/one.epub"}, DropAction::OpenFirst, {"/b/one.epub"}},
      {{"/p/a.jpg", "/p/b.JPG", "/m/c.mp3"}, DropAction::PictureBook, {"/p/a.jpg", "/p/b.JPG"}},
      {{"/m/a.mp3", "/p/b.png", "/m/c.m4a"}, DropAction::Playlist, {"/m/a.mp3", "/m/c.m4a"}},
      {{"/p/b.png", "/m/a.mp3"}, DropAction::OpenFirst, {"/p/b.png"}},
      {{"/t/a.txt", "/t/b.txt"}, DropAction::OpenFirst, {"/t/a.txt"}},
  };
  for (const Case& c : cases) {
    const DropPlan p = PlanDrop(c.files);
    EXPECT_EQ(p.action, c.action) << c.files.join(',').toStdString();
    EXPECT_EQ(p.files, c.chosen);
  }
  // The entry with a line break in its name is left out entirely, so it cannot add a line of its
  // own. The other entry is written as UTF-8.
  const QByteArray m3u = M3uPlaylist({QStringLiteral("/m/一.mp3"), QStringLiteral("/m/evil\n/etc/passwd.mp3")});
  EXPECT_EQ(m3u, QByteArray("#EXTM3U\n/m/\xe4\xb8\x80.mp3\n"));
}

TEST(NavigatorAudioBooks, ListWalksCategoriesSearchesAndGoesBack) {
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  NavigateForm nav(state);
  // Every question is answered with the same keyword.
  nav.inputBox = [](const QString&, const QString&) { return std::optional<QString>(QStringLiteral("三国")); };
  nav.show();
  nav.ShowAudioBookList(ParseAudioBookList(kAudioList, QStringLiteral("[搜索]")),
                        QStringLiteral("http://lib1.example/audio.pka"));
  QTreeWidget* list = nav.ListView();
  // The status panel 3 shows the row count.
  ASSERT_EQ(list->topLevelItemCount(), 3);  // search entry, a category, a book; no ".." at the root
  EXPECT_EQ(list->headerItem()->text(0), QStringLiteral("AudioBooks"));
  EXPECT_EQ(nav.StatusText(3), QStringLiteral("3"));

  // Entering a category puts ".." first.
  emit list->itemActivated(list->topLevelItem(1), 0);  // 评书
  ASSERT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral(".."));
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("三国演义"));
  list->setFocus();
  // Backspace goes back to the parent list.
  QTest::keyClick(list, Qt::Key_Backspace);
  EXPECT_EQ(list->topLevelItemCount(), 3);
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("评书"));

  // The results are listed below "..": one book matches the keyword.
  emit list->itemActivated(list->topLevelItem(0), 0);  // the search entry asks for a keyword
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("三国演义"));
  emit list->itemActivated(list->topLevelItem(1), 0);
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("第一回"));
  // Renaming and sorting are for local books only.
  list->topLevelItem(1)->setText(0, QStringLiteral("x"));
  nav.SortListBy(0);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral(".."));
}

TEST(NavigatorDrops, TwoPicturesAndOneSongMakeAPictureBookInTheReader) {
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral("相册"));
  const QString a = test::WriteFile(home, QStringLiteral("相册/a.jpg"), PictureBytes("JPG", Qt::red));
  const QString b = test::WriteFile(home, QStringLiteral("相册/b.png"), PictureBytes("PNG", Qt::green));
  const QString song = test::WriteFile(home, QStringLiteral("c.mp3"), "ID3");
  // Uses a full program so the reader can open what the drop makes.
  test::Program program(home.path(), home.filePath(QStringLiteral("books")));
  Application& app = program.app;
  NavigateForm* nav = program.nav;
  ReadForm* reader = program.reader;
  QSignalSpy made(nav, &NavigateForm::PictureBookRequested);
  // The song is dropped between the pictures; the book keeps the pictures in drop order.
  nav->DropFiles({a, song, b});
  ASSERT_EQ(made.size(), 1);
  EXPECT_EQ(made[0][0].toStringList(), QStringList({a, b}));
  EXPECT_EQ(made[0][1].toString(), QStringLiteral("相册"));
  // The title comes from the pictures' folder, and the file goes into the books folder under that
  // name.
  EXPECT_EQ(made[0][2].toString(), home.filePath(QStringLiteral("books/相册.plk")));
  // The reader takes over the screen, holding a two-picture book.
  ASSERT_TRUE(reader->isVisible());
  EXPECT_FALSE(nav->isVisible());
  ebook& book = app.State().book;
  EXPECT_EQ(book.title, QStringLiteral("相册"));
  EXPECT_EQ(book.ItemCount(), 2);
  EXPECT_TRUE(book.PictureItem(0));
  reader->close();
}

TEST(NavigatorDrops, SeveralSongsBecomeAPlaylistInTheProgramFolder) {
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  NavigateForm nav(state);
  nav.show();
  // The files need not exist: the playlist is written from the dropped paths alone.
  nav.DropFiles({home.filePath(QStringLiteral("a.mp3")), home.filePath(QStringLiteral("b.mp3"))});
  // Written as playlist.m3u in the program folder, one path per line after the header.
  QFile list(home.filePath(QStringLiteral("playlist.m3u")));
  ASSERT_TRUE(list.open(QIODevice::ReadOnly));
  EXPECT_EQ(list.readAll(), ("#EXTM3U\n" + home.filePath(QStringLiteral("a.mp3")) + "\n" +
                             home.filePath(QStringLiteral("b.mp3")) + "\n").toUtf8());
}

TEST(NavigatorRecent, RemovingTheLastBookEmptiesTheListFile) {
  QTemporaryDir home;
  const QString book = test::WriteFile(home, QStringLiteral("a.txt"), "text");
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  NavigateForm nav(state);
  // Recorded before the form is shown, so the list comes from the recent file.
  nav.RecordRecentBook(book, 3);
  nav.show();
  nav.ShowRecentBooks();
  ASSERT_EQ(nav.ListView()->topLevelItemCount(), 1);
  nav.RemoveFromRecent(nav.ListView()->topLevelItem(0));
  EXPECT_EQ(nav.ListView()->topLevelItemCount(), 0);
  RecentList recent;
  // Reloaded from disk, so an empty list proves the removal was saved.
  recent.Load(RecentList::FileIn(state.programFolder));
  EXPECT_TRUE(recent.Entries().empty());
  EXPECT_TRUE(QFileInfo::exists(book));  // the book itself stays
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(NavigatorPictures, KeysTurnTheShownPictureAndDeleteMovesTheFileAway) {
  QTemporaryDir home;
  // The trash goes under this folder: home and data folder both point here
  // (a picture on another volume than home would go to that volume's trash).
  // The data folder does not exist yet, as for a user who never had one.
  test::ScopedEnv homeEnv("HOME", QFile::encodeName(home.path()));
  // The data folder does not exist, so the trash has to be created under it.
  test::ScopedEnv dataEnv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
  QDir(home.path()).mkpath(QStringLiteral("pics"));
  const QString a = test::WriteFile(home, QStringLiteral("pics/a.png"), PictureBytes("PNG", Qt::red));
  test::WriteFile(home, QStringLiteral("pics/b.png"), PictureBytes("PNG", Qt::blue));
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  NavigateForm nav(state);
  nav.resize(900, 640);
  nav.show();
  // Opening a picture switches to page 1, the picture page.
  nav.OpenAnyFile(a);
  QWidget* page = nav.Pages()->widget(1);
  ASSERT_EQ(nav.Pages()->currentIndex(), 1);
  // The first label on the page is the one that shows the picture.
  auto* viewer = page->findChildren<QLabel*>().value(0);
  ASSERT_TRUE(viewer);
  EXPECT_EQ(viewer->pixmap().size(), QSize(8, 6));
  // L rotates only the shown picture: 8x6 becomes 6x8.
  QTest::keyClick(page, Qt::Key_L);
  EXPECT_EQ(viewer->pixmap().size(), QSize(6, 8));
  EXPECT_EQ(QImage(a).size(), QSize(8, 6));  // the file is untouched
  // Delete moves the file to the trash, and the viewer goes on to the next picture, the blue
  // b.png.
  QTest::keyClick(page, Qt::Key_Delete);
  EXPECT_FALSE(QFileInfo::exists(a));
  EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("data/Trash/files/a.png"))))
      << "the picture is in the user's trash, not in the current folder";
  EXPECT_EQ(viewer->pixmap().toImage().pixelColor(0, 0), QColor(Qt::blue));
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

TEST(NavigatorStatusBar, TheVersionIconSwitchesTheReadersLocalProxy) {
  QTemporaryDir home;
  test::Program program(home.path());
  Application& app = program.app;
  NavigateForm* nav = program.nav;
  // The proxy switch is global state, so the test reads it first and toggles it twice to leave it
  // as it was.
  const bool before = LocalProxyOn();
  // A double-click on status panel 0 flips the proxy.
  nav->StatusPanelDoubleClicked(0, QPoint(5, 5));
  EXPECT_EQ(LocalProxyOn(), !before);
  // The reader's LocalProxy action follows the switch.
  EXPECT_EQ(app.Reader()->Action(QStringLiteral("LocalProxy"))->isChecked(), !before);
  nav->StatusPanelDoubleClicked(0, QPoint(5, 5));
  EXPECT_EQ(LocalProxyOn(), before);
}

}  // namespace
}  // namespace pelko
