// Search, bookmarks and read aloud in the reader window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QProcess>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "platform/Speech.h"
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
  std::optional<int> ChooseItem(const QString&, const QString&, const QStringList& items, int current) override {
    listed = items;
    listedCurrent = current;
    if (!pick) return std::nullopt;
    return pick(items);
  }
  QStringList messages;
  std::optional<QString> answer;
  QStringList listed;
  int listedCurrent = -1;
  std::function<std::optional<int>(const QStringList&)> pick;
};

QString Paragraphs(int n) {
  QString text;
  for (int p = 0; p < n; ++p) text += QString(40, QChar(0x4E00 + p * 7)) + "\n";
  return text;
}

class ExtrasReaderTest : public ::testing::Test {
 protected:
  std::unique_ptr<ReadForm> OpenForm(AppState& s, const QString& file) {
    s.settingsPath = dir.filePath("pelko.ini");
    auto f = std::make_unique<ReadForm>(s, prompt);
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
  for (bool vertical : {false, true}) {
    AppState s;
    s.settings.SetInt(QStringLiteral("Writing_mode"), vertical ? 1 : 0);
    auto form = OpenForm(s, test::WriteFile(dir, vertical ? "v.txt" : "h.txt", Paragraphs(60).toUtf8()));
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
    // The second page is on the right, or on the left in right-to-left
    // vertical writing.
    int onSecond = 0, onFirst = 0;
    for (int y = paper.top(); y < paper.bottom(); ++y)
      for (int x = paper.left(); x < paper.right(); ++x)
        if (IsBlue(img.pixel(x, y))) ((x > paper.center().x()) != vertical ? onSecond : onFirst) += 1;
    EXPECT_GT(onSecond, 100) << "vertical " << vertical;
    EXPECT_EQ(onFirst, 0) << "vertical " << vertical;
    EXPECT_EQ(book.SelectedText(), QStringLiteral("目标词"));
  }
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
    QString text;
    for (int i = 0; i < 30; ++i) text += QStringLiteral("今天天气很好，我们一起去公园散步，看看湖边的花和树。\n");
    auto form = OpenForm(s, test::WriteFile(dir, vertical ? "v.txt" : "h.txt", text.toUtf8()));
    ASSERT_EQ(s.book.writingMode, vertical ? 1 : 0);
    form->Action("ReadAloud")->trigger();
    EXPECT_EQ(form->Action("ReadAloud")->text(), QStringLiteral("停止朗读"));
    const QImage page = form->PageBuffer();
    // Red pixels of the highlight, and how many of them cover a character
    // the page drew; checked for the first word and for a later one.
    struct Seen {
      int red = 0, onText = 0;
      QRect box;
    };
    auto look = [&] {
      Seen s;
      const QImage img = form->grab().toImage();
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (IsRed(img.pixel(x, y))) {
            ++s.red;
            s.box |= QRect(x, y, 1, 1);
            if (qGray(page.pixel(x, y)) < 140) ++s.onText;
          }
      return s;
    };
    QElapsedTimer clock;
    clock.start();
    Seen first, later;
    while (clock.elapsed() < 20000 && first.red < 40) {
      QApplication::processEvents();
      first = look();
      QThread::msleep(10);
    }
    ASSERT_GE(first.red, 40) << "vertical " << vertical;
    EXPECT_GT(first.onText * 10, first.red * 7) << "vertical " << vertical;
    while (clock.elapsed() < 30000) {
      QApplication::processEvents();
      later = look();
      if (later.red >= 40 && !later.box.intersects(first.box)) break;
      QThread::msleep(10);
    }
    if (qEnvironmentVariableIsSet("PELKO_DUMP")) form->grab().save(QStringLiteral("/tmp/readaloud-%1.png").arg(vertical));
    ASSERT_FALSE(later.box.intersects(first.box)) << "the highlight never moved on, vertical " << vertical;
    EXPECT_GT(later.onText * 10, later.red * 7) << "vertical " << vertical;
    form->Action("ReadAloud")->trigger();
    EXPECT_EQ(form->Action("ReadAloud")->text(), QStringLiteral("开始朗读"));
  }
}


// The voice is picked from espeak-ng's list; the first row goes back to
// the automatic choice, and a cancelled list changes nothing.
TEST_F(ExtrasReaderTest, VoiceIsChosenFromTheEnginesList) {
  AppState s;
  auto form = OpenForm(s, test::WriteFile(dir, "voice.txt", Paragraphs(3).toUtf8()));
  QAction* choose = form->Action(QStringLiteral("ChooseVoice"));
  ASSERT_NE(choose, nullptr);
  prompt.pick = [](const QStringList& rows) -> std::optional<int> {
    for (int i = 0; i < rows.size(); ++i)
      if (rows[i].endsWith(QLatin1String("(cmn)"))) return i;
    return std::nullopt;
  };
  choose->trigger();
  ASSERT_GT(prompt.listed.size(), 10);  // espeak-ng brings a hundred or so
  EXPECT_EQ(prompt.listedCurrent, 0);   // nothing stored: the automatic row
  const QString chosen = s.settings.Value(QStringLiteral("Voice"));
  ASSERT_FALSE(chosen.isEmpty());
  EXPECT_TRUE(prompt.listed[0].contains(QString::fromUtf8("自动")) || prompt.listed[0].startsWith("Automatic"));
  EXPECT_TRUE(SynthesizeSpeech(QString::fromUtf8("你好"), chosen).ok);  // a name the engine takes back

  // The stored voice is selected next time; cancelling keeps it.
  prompt.pick = nullptr;
  choose->trigger();
  ASSERT_GT(prompt.listedCurrent, 0);
  EXPECT_TRUE(prompt.listed[prompt.listedCurrent].startsWith(chosen));
  EXPECT_EQ(s.settings.Value(QStringLiteral("Voice")), chosen);

  prompt.pick = [](const QStringList&) -> std::optional<int> { return 0; };
  choose->trigger();
  EXPECT_TRUE(s.settings.Value(QStringLiteral("Voice")).isEmpty());
}


int PdfPageCount(const QString& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {pdf});
  if (!p.waitForFinished(20000)) return -1;
  for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
    if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
  return -1;
}

// The reader's print command through Qt's own print dialog, as a user
// fills it in: the file destination, a page range, OK.  The printer the
// dialog set up (not a PDF writer made by the test) prints the range, and
// the screen keeps its page.
TEST_F(ExtrasReaderTest, PrintDialogPrintsTheChosenRange) {
  if (QStandardPaths::findExecutable("pdfinfo").isEmpty()) GTEST_SKIP() << "pdfinfo missing";
  AppState s;
  auto form = OpenForm(s, test::WriteFile(dir, "print.txt", Paragraphs(200).toUtf8()));
  // The window manager's own resize re-lays the book out once, after a
  // short delay; the screen's layout is taken after that.
  QTest::qWait(600);
  form->WaitForPagination();
  ASSERT_GT(s.book.DisplayPageCount(), 4);
  s.book.currentPage = 2;
  const int pagesBefore = s.book.pageCount;
  const QString pdf = dir.filePath("printed.pdf");
  QString problem = "no print dialog came up";
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
    auto* file = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    auto* range = dialog->findChild<QRadioButton*>(QStringLiteral("printRange"));
    auto* from = dialog->findChild<QSpinBox*>(QStringLiteral("from"));
    auto* to = dialog->findChild<QSpinBox*>(QStringLiteral("to"));
    if (!printers || !file || !range || !from || !to) {
      problem = "the dialog's controls were not found";
      return dialog->reject();
    }
    const int toFile = printers->findText(QStringLiteral("PDF"), Qt::MatchContains);
    if (toFile < 0) {
      problem = "no print-to-file destination";
      return dialog->reject();
    }
    printers->setCurrentIndex(toFile);
    file->setText(pdf);
    range->setChecked(true);
    from->setValue(2);
    to->setValue(4);
    problem.clear();
    dialog->accept();
  });
  const int lppBefore = s.book.linesPerPage;
  form->Action(QStringLiteral("Print"))->trigger();
  ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
  ASSERT_TRUE(QFileInfo::exists(pdf));
  EXPECT_EQ(PdfPageCount(pdf), 3);
  EXPECT_EQ(s.book.currentPage.load(), 2);
  EXPECT_EQ(s.book.pageCount.load(), pagesBefore);
  EXPECT_EQ(s.book.linesPerPage.load(), lppBefore);
  EXPECT_TRUE(prompt.messages.isEmpty()) << prompt.messages.join('\n').toStdString();
}

}  // namespace
}  // namespace pelko
