// Laying out without drawing: the geometry from the paper's header size must be
// the one the reader gets from the decoded pictures.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "core/Ebook.h"
#include "view/ReaderView.h"
#include "view/SettingsStore.h"

namespace pelko {
namespace {

void ExpectSameGeometryInput(const SettingsStore& settings) {
  const ViewSettings drawn = ViewSettingsFromSettings(settings);
  const ViewSettings bare = ViewSettingsWithoutPictures(settings);
  EXPECT_TRUE(bare.paper.isNull());
  EXPECT_EQ(PaperPictureSize(settings), drawn.paper.size());
  ebook book;
  for (QSize screen : {QSize(1024, 720), QSize(300, 200)}) {
    const GeometryInput a = MakeGeometryInput(drawn, book, screen, 40);
    const GeometryInput b = MakeGeometryInput(bare, PaperPictureSize(settings), book, screen, 40);
    EXPECT_EQ(a.paperPicture, b.paperPicture);
    EXPECT_EQ(a.paperMode, b.paperMode);
    EXPECT_EQ(a.window, b.window);
    EXPECT_EQ(a.fontPointSize, b.fontPointSize);
  }
}

TEST(LayoutWithoutPictures, PaperSizeMatchesDecodedPaper) {
  ExpectSameGeometryInput(SettingsStore());  // the built-in paper

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QImage own(333, 517, QImage::Format_RGB32);
  own.fill(Qt::white);
  const QString good = dir.filePath(QStringLiteral("paper.png"));
  ASSERT_TRUE(own.save(good));
  SettingsStore chosen;
  chosen.SetValue(QStringLiteral("Paper"), good);
  ExpectSameGeometryInput(chosen);
  EXPECT_EQ(PaperPictureSize(chosen), QSize(333, 517));

  // An unreadable chosen picture falls back to the built-in paper, as drawing does.
  const QString bad = dir.filePath(QStringLiteral("bad.png"));
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("not a picture");
  f.close();
  SettingsStore broken;
  broken.SetValue(QStringLiteral("Paper"), bad);
  ExpectSameGeometryInput(broken);
}

}  // namespace
}  // namespace pelko
