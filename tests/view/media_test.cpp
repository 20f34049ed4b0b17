// Media for books: names from books made safe, stored videos extracted once
// per book and removed with their folder, libvlc playing with the dummy
// outputs, and the audio player's reports and lyrics.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include "base/UserPrompt.h"
#include "core/Container.h"
#include "core/Ebook.h"
#include "platform/VlcPlayer.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/MusicPlayer.h"
#include "view/VideoItems.h"
#include "view/ui/ReadForm.h"
#include <QAction>
#include "view/ui/VlcPanel.h"

namespace pelko {
namespace {

// Resolves a name under the media fixtures folder through the shared test-data helper.
QString Fixture(const char* name) { return test::TestData(QStringLiteral("view/fixtures/media/") + name); }

// An extension is kept only when the last path part ends in a dot and one to eight ASCII letters
// or digits; it comes back lowercased with its dot. Nine characters, a slash after the dot, a
// space, a semicolon, a bare dot or Chinese letters all give "".
TEST(MediaNames, ExtensionsFromBooksAreOneToEightLettersOrDigits) {
  const struct {
    const char* name;
    const char* ext;
  } cases[] = {{"movie.MP4", ".mp4"},        {"a/b/clip.webm", ".webm"},    {"x.mpeg1234", ".mpeg1234"},
               {"x.mpeg12345", ""},          {"noext", ""},                 {"dir.d/noext", ""},
               {"evil.mp4/../../x", ""},     {"x.m p4", ""},                {"x.", ""},
               {"x.sh;rm", ""},              {"视频.视频", ""},              {"a\\b.Flv", ".flv"}};
  for (const auto& c : cases) EXPECT_EQ(SafeMediaExtension(QString::fromUtf8(c.name)), c.ext) << c.name;
  // SWF picks the Flash player and another local name picks VLC. An http address picks the media
  // player even with a .mp4 ending.
  EXPECT_EQ(PlayerKindFor("a.SWF"), VideoPlayerKind::Flash);
  EXPECT_EQ(PlayerKindFor("a.hlv"), VideoPlayerKind::Vlc);
  EXPECT_EQ(PlayerKindFor("http://x/y.mp4"), VideoPlayerKind::Media);
}

// Take hands out slots 0 and 1, then -1 once both are used. BeginPaint frees both, so a page
// painted later reuses slot 0.
TEST(VideoSlots, TwoPerPaintReusedByTheNextPaint) {
  VideoSlots cells;
  cells.BeginPaint();
  EXPECT_EQ(cells.Take(), 0);
  EXPECT_EQ(cells.Take(), 1);
  EXPECT_EQ(cells.Take(), -1);
  cells.BeginPaint();
  EXPECT_EQ(cells.Take(), 0);  // a third video page shown later reuses the first
}

// A saved book holding one stored video.
QString BookWithVideo(const QTemporaryDir& dir, const QString& name, const QByteArray& video) {
  // EXPECT is used instead of ASSERT because gtest's ASSERT macros only compile in functions
  // returning void. The container holds one entry named "$vw0" with the given bytes.
  const QString path = dir.filePath(name);
  EXPECT_TRUE(WriteContainer(path, {ContainerSource::Bytes(QStringLiteral("$vw0"), video, true)}));
  return path;
}

// The same name "$vw0" in two books maps to two files. Resolving again returns the file already
// made, and an address comes back unchanged. A missing slot gives "", and Count ends at 2 because
// only the two extracted files count. Leaving the block destroys MediaFiles, which must delete
// both files.
TEST(MediaFiles, StoredVideosAreExtractedOncePerBookAndRemovedWithTheFiles) {
  QTemporaryDir dir;
  const QString first = BookWithVideo(dir, "first.plk", "first book's video");
  const QString second = BookWithVideo(dir, "second.plk", "second book's video");
  TMyPic pic;
  pic.videoSource = "$vw0";
  QString madeFirst, madeSecond;
  {
    MediaFiles files;
    ebook book;
    book.path = first;
    madeFirst = files.Resolve(book, pic);
    ASSERT_FALSE(madeFirst.isEmpty());
    // The stored name has no extension, yet the file made ends in .mp4.
    EXPECT_TRUE(madeFirst.endsWith(".mp4"));
    EXPECT_EQ(files.Resolve(book, pic), madeFirst);  // once per run
    EXPECT_EQ(files.Count(), 1);
    // The same name in another book is that book's video.
    book.path = second;
    madeSecond = files.Resolve(book, pic);
    ASSERT_NE(madeSecond, madeFirst);
    QFile f(madeSecond);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "second book's video");
    // A slot the book does not have plays nothing and leaves no file.
    TMyPic missing;
    missing.videoSource = "$vw7";
    EXPECT_TRUE(files.Resolve(book, missing).isEmpty());
    TMyPic address;
    address.videoSource = "http://example.com/v.flv";
    EXPECT_EQ(files.Resolve(book, address), "http://example.com/v.flv");
    EXPECT_EQ(files.Count(), 2);
  }
  EXPECT_FALSE(QFileInfo::exists(madeFirst));
  EXPECT_FALSE(QFileInfo::exists(madeSecond));
}

// Half a second of silence as a WAV file.
QString SilentWav(const QTemporaryDir& dir) {
  // 16-bit mono PCM at 8000 samples a second. Half a second is 4000 samples or 8000 data bytes, so
  // the RIFF size is 36 + 8000 = 8036 and the byte rate 16000.
  QByteArray wav;
  QDataStream s(&wav, QIODevice::WriteOnly);
  s.setByteOrder(QDataStream::LittleEndian);
  const quint32 rate = 8000, samples = rate / 2;
  s.writeRawData("RIFF", 4);
  s << quint32(36 + samples * 2);
  s.writeRawData("WAVEfmt ", 8);
  s << quint32(16) << quint16(1) << quint16(1) << rate << rate * 2 << quint16(2) << quint16(16);
  s.writeRawData("data", 4);
  s << quint32(samples * 2);
  // The zero samples are appended straight to the byte array after the header the stream wrote.
  wav += QByteArray(int(samples * 2), 0);
  return test::WriteFile(dir, "silence.wav", wav);
}

TEST(VlcPlayer, PlaysAFileToItsEndWithTheDummyOutputs) {
  // The dummy outputs are chosen before Available starts libvlc, and the test skips where libvlc
  // cannot start.
  VlcPlayer::UseDummyOutput(true);
  if (!VlcPlayer::Available()) GTEST_SKIP() << "libvlc cannot start here";
  QTemporaryDir dir;
  // The flags are atomic because the loop reads them while the player's callbacks set them; only
  // the first two callbacks are given.
  std::atomic<bool> playing{false}, ended{false};
  VlcPlayer player({[&] { playing = true; }, [&] { ended = true; }, {}, {}, {}});
  // Opening a missing file must fail.
  EXPECT_FALSE(player.Open(dir.filePath("missing.wav")));
  ASSERT_TRUE(player.Open(SilentWav(dir)));
  ASSERT_TRUE(player.Play());
  QElapsedTimer t;
  t.start();
  while (!ended && t.elapsed() < 10000) QThread::msleep(10);
  EXPECT_TRUE(playing);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(player.Ended());
}

TEST(AudioPlayer, PlaysATaggedTrackWithItsTitleAndLyrics) {
  VlcPlayer::UseDummyOutput(true);
  if (!VlcPlayer::Available()) GTEST_SKIP() << "libvlc cannot start here";
  QStringList statuses, lyrics;
  QString title;
  AudioPlayer::Sinks sinks;
  // Lyric reports are collected as lines, and every other report becomes text through
  // AudioStatusText.
  sinks.status = [&](AudioStatus kind, qint64 value, const QString& text) {
    if (kind == AudioStatus::Lyric) lyrics << text;
    else statuses << AudioStatusText(kind, value, text);
  };
  sinks.track = [&](const QByteArray&, const QString& t) { title = t; };
  std::vector<QString> fetched;
  {
    // The second argument fetches lyrics by address and records each address asked for.
    AudioPlayer player(sinks, [&](const QString& a) -> std::optional<QByteArray> {
      fetched.push_back(a);
      return QByteArray("[00:00.05]streamed");
    });
    player.Load(Fixture("id3.mp3"));
    player.WaitLoaded();
    ASSERT_EVENTUALLY(!title.isEmpty(), 5000);
    // The title joins the tag's artist and track title.
    EXPECT_EQ(title, QString("Pelko - 月光"));
    // The three lines are those of the fixture's USLT frame.
    ASSERT_EQ(player.Lyrics().size(), 3u);
    EXPECT_EQ(statuses.value(0), "connecting...");
    ASSERT_EVENTUALLY(!lyrics.isEmpty(), 5000);
    EXPECT_EQ(lyrics.first(), QString("第一句"));
    player.TogglePause();
    EXPECT_TRUE(player.Paused());
    player.TogglePause();
    player.Stop();
  }
  // An http address with an extension gets it replaced by .lrc, matched without regard to case. An
  // address with no extension and a local path give no address.
  EXPECT_EQ(LyricsAddressFor("http://radio.example/a/b.MP3"), "http://radio.example/a/b.lrc");
  EXPECT_EQ(LyricsAddressFor("http://radio.example/stream"), "");
  EXPECT_EQ(LyricsAddressFor("/music/a.mp3"), "");
}

// Answers every prompt without a dialog: messages are dropped, questions are answered yes, and
// input and file choices come back empty.
class NoPrompt : public UserPrompt {
 public:
  void Message(const QString&) override {}
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return {}; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

TEST(BookMusic, PlaysTheBooksFileAndDeleteStopsAndForgetsIt) {
  VlcPlayer::UseDummyOutput(true);
  if (!VlcPlayer::Available()) GTEST_SKIP() << "libvlc cannot start here";
  QTemporaryDir dir;
  AppState state;
  NoPrompt prompt;
  ReadForm form(state, prompt);
  QAction* play = form.Action("PlayBackgroundMusic");
  ASSERT_TRUE(play);
  // A missing file leaves the flag off.
  state.book.musicFile = dir.filePath("gone.mp3");
  play->trigger();  // checks it
  EXPECT_FALSE(state.book.musicPlaying);
  state.book.musicFile = SilentWav(dir);
  // Trigger flips the checkable action, so it is unchecked before triggering again.
  play->setChecked(false);
  play->trigger();  // checks it
  EXPECT_TRUE(state.book.musicPlaying);
  // Deleting must stop playback and clear the file name.
  form.Action("DeleteMusic")->trigger();
  EXPECT_FALSE(state.book.musicPlaying);
  EXPECT_TRUE(state.book.musicFile.isEmpty());
}

TEST(VideoPages, AStoredVideoPlaysInAPanelOverItsPage) {
  VlcPlayer::UseDummyOutput(true);
  if (!VlcPlayer::Available()) GTEST_SKIP() << "libvlc cannot start here";
  QTemporaryDir dir;
  QFile wav(SilentWav(dir));
  ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
  // The half-second WAV becomes the book's stored "$vw0" video. A 50-line text book supplies a
  // page to hold it.
  const QString container = BookWithVideo(dir, "video.plk", wav.readAll());
  const QString text = test::WriteFile(dir, "book.txt", QString("文字\n").repeated(50).toUtf8());
  AppState state;
  NoPrompt prompt;
  ReadForm form(state, prompt);
  form.show();
  ASSERT_TRUE(form.OpenFile(text));
  form.WaitForPagination();
  ebook& book = state.book;
  book.sourceContainer = container;
  auto pic = std::make_shared<TMyPic>();
  pic->picture = QImage(320, 240, QImage::Format_RGB32);
  pic->picture.fill(Qt::darkGray);
  pic->videoFlag = -1;
  pic->videoSource = "$vw0";
  pic->loop = true;
  book.InsertPicture(0, pic);
  // The page count is recomputed so the inserted picture page is counted.
  book.pageCount = book.TotalPages();
  book.currentPage = 0;
  // Painting page 0 is what must bring up a visible panel playing the extracted .mp4.
  form.repaint();
  TVlcPanel* panel = nullptr;
  ASSERT_EVENTUALLY((panel = form.findChild<TVlcPanel*>()) && panel->isVisible(), 5000);
  EXPECT_TRUE(panel->Media().endsWith(".mp4"));
  EXPECT_TRUE(panel->Loop());  // the item's loop flag reaches the panel
  panel->PlayPause();
  ASSERT_EVENTUALLY(panel->Playing(), 5000);
  // The second PlayPause pauses what the first one started.
  panel->PlayPause();
  EXPECT_FALSE(panel->Playing());
  // Another book stops the player and hides it.
  ASSERT_TRUE(form.OpenFile(text));
  ASSERT_EVENTUALLY(!panel->isVisible(), 5000);
}


// A looping video starts again at its end; another one stops there.
TEST(VideoPages, ALoopingVideoKeepsPlayingPastItsEnd) {
  VlcPlayer::UseDummyOutput(true);
  if (!VlcPlayer::Available()) GTEST_SKIP() << "libvlc cannot start here";
  QTemporaryDir dir;
  const QString clip = SilentWav(dir);  // half a second
  for (bool loop : {false, true}) {
    // Each pass builds a fresh panel and stops it at the end.
    TVlcPanel panel;
    panel.SetMedia(clip);
    panel.SetLoop(loop);
    panel.PlayPause();
    ASSERT_EVENTUALLY(panel.Playing(), 5000);
    // 2.5 s is five lengths of the half-second clip, so only the looping panel is still playing.
    QTest::qWait(2500);  // several lengths of the clip
    EXPECT_EQ(panel.Playing(), loop) << "loop " << loop;
    panel.Stop();
  }
}

}  // namespace
}  // namespace pelko
