// Search, bookmarks and read aloud in the reader window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QThread>

#include "core/BookIO.h"
#include "core/UserPrompt.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/ui/BookmarkForm.h"
#include "view/ui/ReadForm.h"
#include "view/ui/SearchForm.h"

namespace pelko {
namespace {

class AnsweringPrompt : public UserPrompt {
 public:
  void Message(const QString& text) override { messages << text; }
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return answer; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
  QStringList messages;
  std::optional<QString> answer;
};

QString Paragraphs(int n) {
  QString text;
  for (int p = 0; p < n; ++p) text += QString(40, QChar(0x4E00 + p * 7)) + "\n";
  return text;
}

class ExtrasReaderTest : public ::testing::Test {
 protected:
  std::unique_ptr<TReadForm> OpenForm(AppState& s, const QString& file) {
    s.settingsPath = dir.filePath("pelko.ini");
    auto f = std::make_unique<TReadForm>(s, prompt);
    f->resize(1000, 700);
    f->show();
    EXPECT_TRUE(f->OpenFile(file));
    for (int i = 0; i < 2000 && s.book.paginating; ++i) QThread::msleep(5);
    QApplication::processEvents();
    f->grab();
    return f;
  }
  QTemporaryDir dir;
  AnsweringPrompt prompt;
};

bool IsBlue(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; }
bool IsRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90; }

// A hit on the second page of a spread, in an item of its own, is selected
// there: the keyword is drawn white on blue on the right-hand page.
TEST_F(ExtrasReaderTest, SearchJumpsAndSelectsInTheSecondPagesItem) {
  AppState s;
  auto form = OpenForm(s, test::WriteFile(dir, "book.txt", Paragraphs(60).toUtf8()));
  ebook& book = s.book;
  const int L = book.linesPerPage;
  // Split the text so that page 1 starts a second item.
  auto all = book.TextItem(0);
  ASSERT_TRUE(all);
  ASSERT_GT(all->Count(), 3 * L);
  auto a = std::make_shared<TSegment>(), b = std::make_shared<TSegment>();
  for (int i = 0; i < all->Count(); ++i) (i < L ? a : b)->AddObject(all->Get(i), all->GetObject(i));
  b->Put(2, QStringLiteral("前文目标词后文"));
  book.TakeItems();
  book.PutItems({a, b});
  book.pageCount = book.TotalPages();
  book.currentPage = 4;
  form->grab();

  form->Action("Search")->trigger();
  auto* search = form->findChild<Tsearchform*>();
  ASSERT_TRUE(search);
  search->SetKeyword(QStringLiteral("目标词"));
  search->Search();
  ASSERT_EQ(search->Results()->count(), 1);
  EXPECT_TRUE(search->Results()->item(0)->text().contains("2"));
  search->Activate(0);
  EXPECT_EQ(book.currentPage.load(), 0);
  const QImage img = form->grab().toImage();
  const QRect paper = form->LastPaint().paper;
  int blueRight = 0, blueLeft = 0;
  for (int y = paper.top(); y < paper.bottom(); ++y)
    for (int x = paper.left(); x < paper.right(); ++x)
      if (IsBlue(img.pixel(x, y))) (x > paper.center().x() ? blueRight : blueLeft) += 1;
  EXPECT_GT(blueRight, 100);
  EXPECT_EQ(blueLeft, 0);
  EXPECT_EQ(book.SelectedText(), QStringLiteral("目标词"));
}

TEST_F(ExtrasReaderTest, BookmarkSurvivesClosingAndReopening) {
  const QString plk = dir.filePath("book.plk");
  {
    AppState s;
    auto form = OpenForm(s, test::WriteFile(dir, "book.txt", Paragraphs(80).toUtf8()));
    form->NextPageClick();
    form->grab();
    const int page = s.book.currentPage;
    ASSERT_GT(page, 0);
    prompt.answer = QStringLiteral("我的书签");
    form->Action("Bookmarks")->trigger();
    auto* dialog = form->findChild<TBookmarkForm*>();
    ASSERT_TRUE(dialog);
    dialog->AddBtnClick();
    ASSERT_EQ(s.book.bookmarkCount, 1);
    EXPECT_EQ(s.book.bookmarks[0].page, page);
    form->grab();
    auto* ribbon = form->findChild<QLabel*>(QStringLiteral("Bookmark"));
    ASSERT_TRUE(ribbon);
    EXPECT_TRUE(ribbon->isVisible());
    form->PrevPageClick();
    form->grab();
    EXPECT_FALSE(ribbon->isVisible());
    ASSERT_EQ(form->Books().SaveBookContainer(plk, true), BookIO::SaveResult::Saved);
  }
  AppState s;
  auto form = OpenForm(s, plk);
  ASSERT_EQ(s.book.bookmarkCount, 1);
  EXPECT_EQ(s.book.bookmarks[0].label, QStringLiteral("我的书签"));
  form->Action("Bookmarks")->trigger();
  auto* dialog = form->findChild<TBookmarkForm*>();
  ASSERT_EQ(dialog->ListBox1()->count(), 1);
  dialog->ListBox1()->setCurrentRow(0);
  dialog->JumpBtnClick();
  form->grab();
  EXPECT_EQ(s.book.currentPage.load(), s.book.bookmarks[0].page);
  EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("Bookmark"))->isVisible());
}

// The word espeak-ng is speaking is written in the highlight colour exactly
// over the characters the page drew.
TEST_F(ExtrasReaderTest, ReadAloudHighlightSitsOnTheSpokenWord) {
  for (bool vertical : {false, true}) {
    AppState s;
    s.settings.SetInt(QStringLiteral("Writing_mode"), vertical ? 1 : 0);
    auto form = OpenForm(s, test::WriteFile(dir, vertical ? "v.txt" : "h.txt", Paragraphs(30).toUtf8()));
    ASSERT_EQ(s.book.writingMode, vertical ? 1 : 0);
    form->Action("ReadAloud")->trigger();
    EXPECT_EQ(form->Action("ReadAloud")->text(), QStringLiteral("停止朗读"));
    const QImage page = form->PageBuffer();
    QElapsedTimer clock;
    clock.start();
    int red = 0, onText = 0;
    while (clock.elapsed() < 20000 && red == 0) {
      QApplication::processEvents();
      const QImage img = form->grab().toImage();
      red = onText = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (IsRed(img.pixel(x, y))) {
            ++red;
            if (qGray(page.pixel(x, y)) < 140) ++onText;
          }
      QThread::msleep(20);
    }
    ASSERT_GT(red, 20) << "vertical " << vertical;
    EXPECT_GT(onText * 10, red * 7) << "vertical " << vertical;  // over the drawn characters
    form->Action("ReadAloud")->trigger();
    EXPECT_EQ(form->Action("ReadAloud")->text(), QStringLiteral("开始朗读"));
  }
}

}  // namespace
}  // namespace pelko
