// Audio in the navigator's lists: a folder of tracks plays on by itself.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "app/Application.h"
#include "library/AudioList.h"
#include "library/ui/NavigateForm.h"
#include "platform/VlcPlayer.h"
#include "tests/common/TestUtil.h"
#include "tests/library/ProgramFixture.h"
#include "view/AppState.h"

namespace pelko {
namespace {

TEST(AudioList, WhatPlaysWhenATrackEnds) {
  const QStringList rows = {"/m/1.mp3", "/m/notes.txt", "/m/cover.jpg", "/m/2.M4A", "", "/m/3.mp3"};
  const struct {
    const char* finished;
    bool repeat;
    int expected;
  } cases[] = {
      {"/m/1.mp3", false, 3},   // past the rows that are no audio
      {"/m/2.M4A", false, 5},   // past an empty (non-file) row
      {"/m/3.mp3", false, -1},  // the end of the list
      {"/m/3.mp3", true, 5},    // repeat: the same row
      {"/elsewhere/x.mp3", false, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(NextAudioRow(rows, c.finished, c.repeat), c.expected) << c.finished;
}

TEST(NavigatorAudio, AFolderOfTracksPlaysOnToTheNextTrack) {
  VlcPlayer::UseDummyOutput(true);
  if (!VlcPlayer::Available()) GTEST_SKIP() << "libvlc cannot start here";
  QTemporaryDir home, music;
  for (const char* name : {"id3.mp3", "lrc.mp3"})
    ASSERT_TRUE(QFile::copy(test::TestData(QStringLiteral("view/fixtures/media/") + name), music.filePath(name)));
  test::WriteFile(music, "readme.txt", "not a track\n");
  test::Program program(home.path());
  NavigateForm* nav = program.nav;
  nav->ListFolderBooks(music.path());
  QTreeWidget* list = nav->ListView();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // The tracks in the order the folder lists them.
  // (The list keeps a row's full path under Qt::UserRole + 2 of column 1.)
  QStringList tracks;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QString path = list->topLevelItem(i)->data(1, Qt::UserRole + 2).toString();
    if (path.endsWith(".mp3")) tracks << path;
  }
  ASSERT_EQ(tracks.size(), 2);
  nav->OpenAnyFile(tracks[0]);
  EXPECT_EQ(nav->PlayingAudio(), tracks[0]);
  ASSERT_EQ_EVENTUALLY(nav->PlayingAudio(), tracks[1], 20000);
  EXPECT_EQ(list->currentItem()->data(1, Qt::UserRole + 2).toString(), tracks[1]);
}

}  // namespace
}  // namespace pelko
