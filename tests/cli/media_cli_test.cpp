// pelko-cli render on documents and pelko-cli lyrics, run as a user would.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/common/TestUtil.h"

namespace pelko {
namespace {

// Result of one pelko-cli run; code stays -1 when the process does not finish in time, so any
// expected exit code then fails.
struct CliRun {
  int code = -1;
  QString out, err;
};

// Output is read only after the process exits, within 60 seconds, and decoded as UTF-8.
CliRun Cli(const QStringList& args) {
  CliRun r;
  QProcess p;
  p.start(QStringLiteral(PELKO_BINARY_DIR "/pelko-cli"), args);
  if (!p.waitForFinished(60000)) return r;
  r.code = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  r.err = QString::fromUtf8(p.readAllStandardError());
  return r;
}

// Resolves a file name under view/fixtures/media/ through TestData.
QString Fixture(const char* name) { return test::TestData(QStringLiteral("view/fixtures/media/") + name); }

class MediaCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo::exists(QStringLiteral(PELKO_BINARY_DIR "/pelko-cli"))) FAIL() << "pelko-cli is not built";
  }
};

TEST_F(MediaCli, RendersDocumentPagesAndRefusesWhatItCannot) {
  QTemporaryDir dir;
  const QString out = dir.filePath("page.png");
  const struct {
    QStringList args;
    int code;
    QSize size;
  } cases[] = {
      {{Fixture("pages.pdf"), "--page", "2"}, 0, {1056, 816}},
      {{Fixture("pages.pdf"), "--page", "3", "--zoom", "2"}, 0, {795, 1120}},
      {{Fixture("pages.djvu"), "--page", "2"}, 0, {768, 480}},
      {{Fixture("locked.pdf"), "--page", "1", "--password", "secret"}, 0, {794, 1123}},
      {{Fixture("locked.pdf"), "--page", "1"}, 1, {}},
      {{Fixture("pages.pdf"), "--page", "4"}, 2, {}},
      {{Fixture("pages.pdf"), "--page", "0"}, 2, {}},
      {{Fixture("pages.pdf"), "--page", "1", "--zoom", "100"}, 2, {}},
      {{Fixture("id3.mp3") + ".pdf", "--page", "1"}, 1, {}},
  };
  for (const auto& c : cases) {
    // Removing the output first keeps an image left by an earlier case from passing this case's
    // size check.
    QFile::remove(out);
    const CliRun r = Cli(QStringList{"render"} + c.args + QStringList{"-o", out});
    EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << "\n" << r.err.toStdString();
    if (c.code == 0) {
      EXPECT_EQ(QImage(out).size(), c.size) << c.args.join(' ').toStdString();
    }
  }
}

// The match is by containment, so the DjVu case checks no page count and the last case, expecting
// an empty string, checks only the exit code.
TEST_F(MediaCli, InfoTellsADocumentsPagesOrThatItIsLocked) {
  const struct {
    QString file;
    int code;
    const char* expected;
  } cases[] = {
      {Fixture("pages.pdf"), 0, "kind\tpdf\nlocked\tno\npages\t3\n"},
      {Fixture("pages.djvu"), 0, "locked\tno\npages\t"},
      {Fixture("locked.pdf"), 0, "locked\tyes\n"},
      {Fixture("id3.mp3") + ".pdf", 1, ""},
  };
  for (const auto& c : cases) {
    const CliRun r = Cli({"info", c.file});
    EXPECT_EQ(r.code, c.code) << c.file.toStdString() << "\n" << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.expected))) << r.out.toStdString();
  }
}

// Each lyric line is printed as m:ss.cc, a tab and the text, in time order; a PDF has no lyrics
// and gives code 1.
TEST_F(MediaCli, PrintsTimedLyrics) {
  const CliRun id3 = Cli({"lyrics", Fixture("id3.mp3")});
  EXPECT_EQ(id3.code, 0);
  EXPECT_EQ(id3.out, QString("0:01.50\t第一句\n0:03.00\tsecond line\n0:05.00\tsecond line\n"));
  const CliRun lrc = Cli({"lyrics", Fixture("lrc.mp3")});
  EXPECT_EQ(lrc.out, QString("0:01.50\t中文歌词\n1:02.75\tend\n"));
  EXPECT_EQ(Cli({"lyrics", Fixture("pages.pdf")}).code, 1);
}

}  // namespace
}  // namespace pelko
