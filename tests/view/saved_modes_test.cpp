// A book saved in single-page mode or vertical writing reopens so in the
// reader, at its page, and nothing of it carries over to the next book.
#include <gtest/gtest.h>

#include <QAction>
#include <QFileInfo>
#include <QThread>

#include "base/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

// Test prompt that records every message and answers no to each question and file choice, so no
// dialog can block the test.
class YesPrompt : public UserPrompt {
 public:
  void Message(const QString& text) override { messages << text; }
  bool Ask(const QString&) override { return false; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return {}; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
  QStringList messages;
};

// Polls state.book.paginating up to 2000 times, 5 ms apart (about 10 s). It then stops any
// pagination still running and grabs the form so it paints with the current layout before the
// caller reads the state.
void WaitForPages(AppState& state, ReadForm& form) {
  for (int i = 0; i < 2000 && state.book.paginating; ++i) QThread::msleep(5);
  form.StopPagination();
  form.grab();
}

TEST(SavedModes, SinglePageAndVerticalBookReopensSoAtItsPage) {
  QTemporaryDir dir;
  QString text;
  // 400 lines of 40 identical characters, cycling through seven code points from U+4E2D. This
  // gives enough pages that going to page 5 leaves currentPage above zero.
  for (int i = 0; i < 400; ++i) text += QString(40, QChar(0x4E2D + i % 7)) + "\n";
  const QString txt = test::WriteFile(dir, "novel.txt", text.toUtf8());
  const QString other = test::WriteFile(dir, "other.txt", text.toUtf8());
  const QString plk = dir.filePath("novel.plk");
  int savedPage = 0;
  {
    // The first run lives in this block, so its form and state are destroyed before the second run
    // starts.
    AppState state;
    YesPrompt prompt;
    ReadForm form(state, prompt);
    form.show();
    ASSERT_TRUE(form.OpenFile(txt));
    WaitForPages(state, form);
    // Each mode switch lays the pages out again, so every trigger is followed by a wait before the
    // next switch or check.
    form.Action("SwitchPageMode")->trigger();
    WaitForPages(state, form);
    form.Action("TopDownMode")->trigger();
    WaitForPages(state, form);
    ASSERT_TRUE(state.book.singlePage);
    ASSERT_EQ(state.book.writingMode, 1);
    form.Gotopage(5);
    // The page the reader actually reached is recorded, so the reopen check compares against it
    // and not against the requested 5.
    savedPage = state.book.currentPage;
    ASSERT_GT(savedPage, 0);
    form.Action("SaveBook")->trigger();
    ASSERT_TRUE(QFileInfo(plk).isFile());
    form.close();
  }
  // A new run with the default settings: two pages, horizontal.
  AppState state;
  YesPrompt prompt;
  ReadForm form(state, prompt);
  form.show();
  // Opening the saved .plk brings back both modes and the page with no pagination wait. A grab is
  // enough before checking.
  ASSERT_TRUE(form.OpenFile(plk));
  form.grab();
  EXPECT_TRUE(state.book.singlePage);
  EXPECT_EQ(state.book.writingMode, 1);
  EXPECT_EQ(state.book.currentPage, savedPage);

  // Opening another book must reset both modes and the page to their defaults, and leave no "page"
  // key in the global settings.
  ASSERT_TRUE(form.OpenFile(other));
  WaitForPages(state, form);
  EXPECT_FALSE(state.book.singlePage);
  EXPECT_EQ(state.book.writingMode, 0);
  EXPECT_EQ(state.book.currentPage, 0);
  EXPECT_FALSE(state.settings.Contains("page"));
}

}  // namespace
}  // namespace pelko
