/*
 * Checks that a language switch reaches the windows the application builds: a navigator command
 * re-texts the reader and navigator windows and their commands and stores the choice in the
 * settings, and windows created under a start-up language show that language. LanguageGuard
 * restores the process-wide language index when each test ends, and the helpers collect the texts
 * to compare, the navigator's tree captions and the reader's named actions.
 */
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <gtest/gtest.h>

#include <QMenu>
#include <QMenuBar>

#include "app/Application.h"
#include "base/Translate.h"
#include "library/ui/NavigateForm.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

struct LanguageGuard {
  int saved = LanguageIndex();
  ~LanguageGuard() { SetLanguageIndex(saved); }
};

// The navigator's commands are the captions of its tree.
QStringList TreeCaptions(QMainWindow* w) {
  QStringList t;
  for (QTreeWidget* tree : w->findChildren<QTreeWidget*>())
    for (QTreeWidgetItemIterator it(tree); *it; ++it) t << (*it)->text(0);
  return t;
}

// The reader's commands live in its context menu: their actions carry the text.
QString ActionText(QWidget* w, const char* name) {
  for (QAction* a : w->actions())
    if (a->objectName() == QLatin1String(name)) return a->text();
  return QString();
}

// A switch from the navigator reaches every window the program created.
TEST(LanguageSwitch, NavigatorCommandTranslatesEveryWindow) {
  LanguageGuard g;
  // Index 0 gives the simplified Chinese title checked next.
  SetLanguageIndex(0);
  Application::Options o;
  o.nonInteractive = true;
  o.registerAssociations = false;
  Application app(o);
  app.CreateWindows(QString());
  EXPECT_EQ(app.Reader()->windowTitle(), QStringLiteral("澄鉴读书"));

  // The tree has to exist before RunLanguageCommand can find the language command in it.
  app.Navigator()->show();  // the tree is built when the navigator first shows
  ASSERT_TRUE(app.Navigator()->RunLanguageCommand(QStringLiteral("lang_en")));
  // lang_en selects index 2, and the same index is written to the ActiveLang setting as text.
  EXPECT_EQ(LanguageIndex(), 2);
  EXPECT_EQ(app.State().settings.Value(QStringLiteral("ActiveLang")), QStringLiteral("2"));
  EXPECT_EQ(app.Reader()->windowTitle(), QStringLiteral("Pelko Reader"));
  EXPECT_EQ(app.Navigator()->windowTitle(), QStringLiteral("Pelko Reader"));
  EXPECT_EQ(ActionText(app.Reader(), "Exit"), QStringLiteral("Exit"));
  EXPECT_TRUE(TreeCaptions(app.Navigator()).contains(QStringLiteral("Settings")));

  ASSERT_TRUE(app.Navigator()->RunLanguageCommand(QStringLiteral("lang_ct")));
  EXPECT_EQ(app.Reader()->windowTitle(), QStringLiteral("澄鑑讀書"));
  // An unknown language command is refused and leaves the index at 1, set by lang_ct.
  EXPECT_FALSE(app.Navigator()->RunLanguageCommand(QStringLiteral("lang_xx")));
  EXPECT_EQ(LanguageIndex(), 1);
}

TEST(LanguageSwitch, WindowsCreatedUnderAStartSwitchShowThatLanguage) {
  LanguageGuard g;
  // The index is set before the windows are created, so they are built in Japanese from the start.
  SetLanguageIndex(4);  // "-jp"
  Application::Options o;
  o.nonInteractive = true;
  o.registerAssociations = false;
  Application app(o);
  app.CreateWindows(QString());
  EXPECT_EQ(app.Navigator()->windowTitle(), QStringLiteral("Pelko Reader"));
  EXPECT_EQ(ActionText(app.Reader(), "Exit"), QStringLiteral("終了"));
  app.SetInterfaceLanguage(0);
  EXPECT_EQ(ActionText(app.Reader(), "Exit"), QStringLiteral("退出"));
}

}  // namespace
}  // namespace pelko
