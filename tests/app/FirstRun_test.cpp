// The first start's launcher question.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/FirstRun.h"
#include "base/UserPrompt.h"

namespace pelko {
namespace {

// Records every question asked and returns the same fixed answer each time.
class AnswerPrompt : public SilentPrompt {
 public:
  explicit AnswerPrompt(bool yes) : yes_(yes) {}
  bool Ask(const QString& q) override {
    asked << q;
    return yes_;
  }
  QStringList asked;

 private:
  bool yes_;
};

TEST(FirstRun, TheLauncherIsMadeOnlyWhenTheUserAgrees) {
  QTemporaryDir dir;
  const QString desktop = dir.filePath("Desktop"), apps = dir.filePath("share/applications");
  ASSERT_TRUE(QDir().mkpath(desktop));
  AnswerPrompt no(false);
  // A refusal returns false, asks exactly once and writes nothing.
  EXPECT_FALSE(OfferDesktopShortcut(no, "/opt/pelko/pelko", desktop, apps));
  ASSERT_EQ(no.asked.size(), 1);
  EXPECT_EQ(no.asked[0], QStringLiteral("你可能第一次使用澄鉴读书，要创建桌面快捷方式？"));
  EXPECT_TRUE(QDir(desktop).isEmpty());

  AnswerPrompt yes(true);
  // An executable path containing a space is quoted in the Exec line. Because the desktop folder
  // exists, the applications folder is not created.
  ASSERT_TRUE(OfferDesktopShortcut(yes, "/opt/pelko reader/pelko", desktop, apps));
  QFile f(desktop + QStringLiteral("/澄鉴读书.desktop"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray entry = f.readAll();
  EXPECT_TRUE(entry.contains("Name=澄鉴读书"));
  EXPECT_TRUE(entry.contains("Exec=\"/opt/pelko reader/pelko\""));
  EXPECT_FALSE(QDir(apps).exists());

  // Without a desktop folder the launcher goes among the applications.
  ASSERT_TRUE(OfferDesktopShortcut(yes, "/opt/pelko/pelko", dir.filePath("NoDesktop"), apps));
  EXPECT_TRUE(QFile::exists(apps + QStringLiteral("/澄鉴读书.desktop")));
}

}  // namespace
}  // namespace pelko
