#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>

#include "app/Application.h"
#include "library/ui/NavigateForm.h"
#include "social/Translate.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

struct LanguageGuard {
  int saved = LanguageIndex();
  ~LanguageGuard() { SetLanguageIndex(saved); }
};

QStringList MenuTitles(QMainWindow* w) {
  QStringList t;
  for (QAction* a : w->menuBar()->actions()) t << a->text();
  return t;
}

// A switch from the navigator reaches every window the program created.
TEST(LanguageSwitch, NavigatorCommandTranslatesEveryWindow) {
  LanguageGuard g;
  SetLanguageIndex(0);
  Application::Options o;
  o.nonInteractive = true;
  o.registerAssociations = false;
  Application app(o);
  app.CreateWindows(QString());
  EXPECT_EQ(app.Reader()->windowTitle(), QStringLiteral("澄鉴读书"));

  ASSERT_TRUE(app.Navigator()->RunLanguageCommand(QStringLiteral("lang_en")));
  EXPECT_EQ(LanguageIndex(), 2);
  EXPECT_EQ(app.State().settings.Value(QStringLiteral("ActiveLang")), QStringLiteral("2"));
  EXPECT_EQ(app.Reader()->windowTitle(), QStringLiteral("Pelko Reader"));
  EXPECT_EQ(app.Navigator()->windowTitle(), QStringLiteral("Pelko Reader"));
  EXPECT_TRUE(MenuTitles(app.Reader()).contains(QStringLiteral("Tools")));
  EXPECT_TRUE(MenuTitles(app.Navigator()).contains(QStringLiteral("Settings")));

  ASSERT_TRUE(app.Navigator()->RunLanguageCommand(QStringLiteral("lang_ct")));
  EXPECT_EQ(app.Reader()->windowTitle(), QStringLiteral("澄鑑讀書"));
  EXPECT_FALSE(app.Navigator()->RunLanguageCommand(QStringLiteral("lang_xx")));
  EXPECT_EQ(LanguageIndex(), 1);
}

TEST(LanguageSwitch, WindowsCreatedUnderAStartSwitchShowThatLanguage) {
  LanguageGuard g;
  SetLanguageIndex(4);  // "-jp"
  Application::Options o;
  o.nonInteractive = true;
  o.registerAssociations = false;
  Application app(o);
  app.CreateWindows(QString());
  EXPECT_EQ(app.Navigator()->windowTitle(), QStringLiteral("Pelko Reader"));
  EXPECT_TRUE(MenuTitles(app.Reader()).contains(QStringLiteral("ツール")));
  app.SetInterfaceLanguage(0);
  EXPECT_TRUE(MenuTitles(app.Reader()).contains(QStringLiteral("工具")));
}

}  // namespace
}  // namespace pelko
