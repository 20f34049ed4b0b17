// The reader's command modules: a feature module plugs its commands into
// the window, takes over the placeholder of its command and hears about
// page turns, without a line in the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QThread>

#include "base/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/commands/ReaderCommandModule.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

class QuietPrompt : public UserPrompt {
 public:
  void Message(const QString&) override {}
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return {}; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// A stand-in for a later feature: a search command in place of the
// placeholder and a new command of its own.
class FakeSearchModule : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx.AddAction("Upload", "上传", {}, [this] { ++searches; });
    ctx.AddAction("SearchAgain", "查找", QKeySequence(Qt::Key_F3), [this] { ++searches; });
    ctx.AddToMenu(ReaderMenu::Tools, "SearchAgain");
    ctx.OnPageShown([this](int page) { pages.push_back(page); });
    ctx.OnMenuAboutToShow([this] { ++menus; });
  }
  int searches = 0, menus = 0;
  std::vector<int> pages;
};

QStringList ActionNames(QMenu* menu) {
  QStringList names;
  for (QAction* a : menu->actions()) {
    if (a->menu()) names += ActionNames(a->menu());
    else if (!a->isSeparator()) names << a->objectName();
  }
  return names;
}

TEST(ReaderCommandModules, FeatureModuleTakesOverItsPlaceholderAndHearsPageTurns) {
  QTemporaryDir dir;
  QString text;
  for (int i = 0; i < 400; ++i) text += QString(40, QChar(0x4E2D + i % 7)) + "\n";
  const QString path = test::WriteFile(dir, "book.txt", text.toUtf8());
  AppState state;
  QuietPrompt prompt;
  ReadForm form(state, prompt);
  form.show();

  QAction* placeholder = form.Action("Upload");
  ASSERT_TRUE(placeholder);
  EXPECT_FALSE(placeholder->isEnabled());
  const QKeySequence defaultKey = placeholder->shortcut();

  auto module = std::make_unique<FakeSearchModule>();
  FakeSearchModule* search = module.get();
  form.AddCommandModule(std::move(module));

  // The same action, now enabled, with its default shortcut and one handler.
  ASSERT_EQ(form.Action("Upload"), placeholder);
  EXPECT_TRUE(placeholder->isEnabled());
  EXPECT_EQ(placeholder->shortcut(), defaultKey);
  placeholder->trigger();
  EXPECT_EQ(search->searches, 1);

  std::unique_ptr<QMenu> menu(form.BuildContextMenu());
  EXPECT_EQ(search->menus, 1);
  const QStringList names = ActionNames(menu.get());
  EXPECT_EQ(names.count("Upload"), 1);
  EXPECT_TRUE(names.contains("SearchAgain"));
  // Its place in the menu is the place the placeholder had.
  EXPECT_LT(names.indexOf("SSaverBook"), names.indexOf("Upload"));
  EXPECT_LT(names.indexOf("Upload"), names.indexOf("CheckUpdate"));

  ASSERT_TRUE(form.OpenFile(path));
  for (int i = 0; i < 1000 && state.book.paginating; ++i) QThread::msleep(5);
  form.StopPagination();
  state.book.pageCount = state.book.TotalPages();
  form.grab();
  form.NextPageClick();
  form.grab();
  form.grab();  // a repaint of the same page is no page change
  ASSERT_GE(search->pages.size(), 2u);
  EXPECT_EQ(search->pages.back(), state.book.currentPage.load());
  EXPECT_NE(search->pages[search->pages.size() - 2], search->pages.back());
  EXPECT_EQ(std::count(search->pages.begin(), search->pages.end(), search->pages.back()), 1);
}

}  // namespace
}  // namespace pelko
