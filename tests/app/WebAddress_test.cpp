// The program started on a web novel's index address: the screenshot shows
// the first spread while later chapters are still being served, and the
// program ends at once instead of waiting for the download.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include "tests/common/NovelSite.h"

namespace pelko {
namespace {

TEST(WebAddress, ScreenshotOfAnIndexAddress) {
  const QString pelko = QStringLiteral(PELKO_BINARY_DIR "/pelko");
  if (!QFileInfo(pelko).isExecutable()) FAIL() << "pelko is not built";
  test::NovelSite site;
  site.slowFrom = 2;
  site.delayMs = 5000;
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("HOME", dir.filePath("home"));
  env.insert("PELKO_HOME", dir.filePath("private"));
  const QString shot = dir.filePath("shot.png");
  QProcess p;
  p.setProcessEnvironment(env);
  QElapsedTimer t;
  t.start();
  p.start(pelko, {"--screenshot", shot, site.IndexUrl()});
  ASSERT_TRUE(p.waitForFinished(120000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  // Eleven slow chapters would keep a program that waits for them a minute.
  EXPECT_LT(t.elapsed(), 40000);
  const QImage image(shot);
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(image.width(), 100);
  // Text was drawn: the picture is not one flat colour.
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 4);
  EXPECT_LT(site.ChapterRequests().size(), 12);
}

}  // namespace
}  // namespace pelko
