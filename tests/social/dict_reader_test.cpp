// The dictionary and the Mongolian input method in the reader: resting the
// mouse on a word shows its definition; the input window shows candidates
// for a key and the chosen word goes into the book at the caret.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "base/UserPrompt.h"
#include "platform/QtMeasurer.h"
#include "social/dict/Dictionary.h"
#include "social/mongol/MongolIme.h"
#include "social/ui/DictionaryShelfOf.h"
#include "social/ui/FormDic.h"
#include "social/ui/FormDics.h"
#include "social/ui/ImeForm.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/PageRenderer.h"
#include "view/TextEditor.h"
#include "view/ui/ReadForm.h"

#include <QCheckBox>
#include <QComboBox>

namespace pelko {
namespace {


const QString kBde = QStringLiteral("\u0F56\u0F51\u0F7A");
const QString kLegs = QStringLiteral("\u0F63\u0F7A\u0F42\u0F66");
const QString kTsheg = QStringLiteral("\u0F0B");

class ReaderDictionary : public ::testing::Test {
 protected:
  void SetUp() override {
    state.programFolder = dir.path() + "/";
    state.settingsPath = dir.filePath("pelko.ini");
    QDir().mkpath(dir.filePath("dics"));
    ASSERT_TRUE(WriteDictionary(dir.filePath("dics/bo.dic"), "Tibetan test", {{kBde, "bde: happiness"}}));
    state.settings.SetGlobalBool("EnableDic", true);
    state.settings.dictionaries.insert("Dic_English", "English-Français (FreeDict)");
    state.settings.dictionaries.insert(QString::fromUtf8("Dic_བོད་ཡིག"), "Tibetan test");
  }
  void Open(const QString& text, const QString& language = {}) {
    const QString path = test::WriteFile(dir, "book.txt", text.toUtf8());
    form = std::make_unique<ReadForm>(state, prompt);
    form->resize(1000, 700);
    form->show();
    ASSERT_TRUE(form->OpenFile(path));
    for (int i = 0; i < 2000 && state.book.paginating; ++i) QThread::msleep(5);
    state.book.language = language;
    QApplication::processEvents();
    form->grab();
  }
  // A point over character `column` of segment line `line`.
  std::optional<QPoint> PointOn(int line, int column) {
    QtMeasurer measurer(form->ReaderFont());
    const QRect paper = form->LastPaint().paper;
    QSet<int> found;
    for (int y = paper.top(); y < paper.bottom(); y += 3)
      for (int x = paper.left(); x < paper.right(); x += 2) {
        auto hit = HitTestText(state.book, form->LastPaint(), measurer, QPoint(x, y));
        if (hit && hit->line == line && hit->column == column) return QPoint(x, y);
        if (hit && hit->line == line) found << hit->column;
      }
    ADD_FAILURE() << "columns hit: " << QList<int>(found.begin(), found.end()).size() << " line "
                  << state.book.TextItem(0)->Get(line).toStdString();
    return std::nullopt;
  }
  // Moves the mouse there and lets it rest past the look-up delay.
  void RestAt(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), form->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(form.get(), &move);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 700) QApplication::processEvents(QEventLoop::AllEvents, 50);
  }

  QTemporaryDir dir;
  AppState state;
  SilentPrompt prompt;
  std::unique_ptr<ReadForm> form;
};

TEST_F(ReaderDictionary, RestingOnAnEnglishWordShowsItsDefinition) {
  Open("The old house\nby the river.\n");
  const auto at = PointOn(0, 9);  // inside "house"
  ASSERT_TRUE(at);
  RestAt(*at);
  TFormDic* popup = LookupWindowOf(state);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(popup->isVisible());
  EXPECT_EQ(popup->Word(), "house");
  EXPECT_EQ(popup->windowTitle(), "English-Français (FreeDict)");
  EXPECT_TRUE(popup->ShownHtml().contains("maison"));
  EXPECT_EQ(popup->pos(), form->mapToGlobal(*at) + QPoint(0, 25));
  // The definition is drawn: dark text pixels below the word box.
  const QImage shot = popup->grab().toImage();
  shot.save(QString::fromUtf8(PELKO_BINARY_DIR) + "/dictionary-popup.png");
  int dark = 0;
  for (int y = popup->findChild<QLineEdit*>("EditWord")->geometry().bottom() + 4; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) dark += qGray(shot.pixel(x, y)) < 100;
  EXPECT_GT(dark, 30);

  // The notebook keeps the word and its definition.
  popup->BtnNewWordClick();
  QFile notebook(state.programFolder + QString::fromUtf8("生词本.html"));
  ASSERT_TRUE(notebook.open(QIODevice::ReadOnly));
  EXPECT_TRUE(notebook.readAll().contains("<dt>house</dt><dd><i>/haus/</i><br>maison</dd>"));

  // Another word replaces the first; the switch turns the window off.
  const auto river = PointOn(1, 8);
  ASSERT_TRUE(river);
  RestAt(*river);
  EXPECT_EQ(popup->Word(), "river");
  form->Action("Dictionary")->trigger();
  EXPECT_FALSE(state.settings.Bool("EnableDic"));
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(ReaderDictionary, RestingOnChineseTextHidesTheWindow) {
  Open(QString::fromUtf8("house 中文中文中文\n"));
  RestAt(*PointOn(0, 2));
  TFormDic* popup = LookupWindowOf(state);
  ASSERT_TRUE(popup && popup->isVisible());
  RestAt(*PointOn(0, 8));
  EXPECT_FALSE(popup->isVisible());
}

TEST_F(ReaderDictionary, RestingOnATibetanSyllableFindsItsWord) {
  // The first syllable of the second word: the word runs on over the tsheg
  // and is shortened to the syllable the dictionary holds.
  Open(QString::fromUtf8("ཀ་ཁ། ") + kBde + kTsheg + kLegs + QString::fromUtf8("།\n"), "bo");
  const int column = 5 + 1;  // inside བདེ
  const auto at = PointOn(0, column);
  ASSERT_TRUE(at);
  RestAt(*at);
  TFormDic* popup = LookupWindowOf(state);
  ASSERT_TRUE(popup && popup->isVisible());
  EXPECT_EQ(popup->Word(), kBde);
  EXPECT_TRUE(popup->ShownHtml().startsWith("<p style=\"font-family:A-Himalaya, Microsoft Himalaya;\">bde"));
}

TEST_F(ReaderDictionary, SettingsDialogLinksALanguageToADictionary) {
  TFormDics dics(state);
  EXPECT_TRUE(dics.CkEnableDic->isChecked());
  EXPECT_EQ(dics.ComboLanguage->itemText(1), "English");
  EXPECT_EQ(dics.ComboLanguage->itemText(2), "English");
  EXPECT_GE(dics.ComboDics->findData("English-Français (FreeDict)"), 0);
  dics.ComboLanguage->setCurrentIndex(dics.ComboLanguage->findText("français"));
  EXPECT_EQ(dics.ComboDics->currentIndex(), -1);
  dics.ComboDics->setCurrentIndex(dics.ComboDics->findData("Tibetan test"));
  dics.BtnSetLinkClick();
  EXPECT_EQ(state.settings.dictionaries.value(QString::fromUtf8("Dic_français")), "Tibetan test");
  dics.CkEnableDic->setChecked(false);
  dics.BtnOKClick();
  EXPECT_FALSE(state.settings.Bool("EnableDic"));
}

// The input window over the shipped word list.
TEST_F(ReaderDictionary, InputWindowShowsCandidatesAndReturnsTheChoice) {
  TImeForm ime(state);
  ASSERT_TRUE(ime.Available());
  ime.Begin('m');
  QTest::keyClick(ime.Pinyin, 'o');
  EXPECT_EQ(ime.Pinyin->text(), "mo");
  const auto visible = ime.Input().Visible();
  ASSERT_GE(visible.size(), 3);
  EXPECT_EQ(visible[0].word, ime.Input().Candidates().value(0).word);

  // Candidates stand upright: the drawn column of the first one is taller
  // than it is wide.
  const QImage shot = ime.grab().toImage();
  shot.save(QString::fromUtf8(PELKO_BINARY_DIR) + "/mongol-input.png");
  const int top = ime.Pinyin->height() + 30;
  int minX = shot.width(), maxX = 0, minY = shot.height(), maxY = 0;
  const QRgb background = shot.pixel(shot.width() - 2, shot.height() - 2);
  for (int y = top; y < shot.height(); ++y)
    for (int x = 10; x < 60; ++x)
      if (shot.pixel(x, y) != background) {
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  ASSERT_LT(minX, maxX);
  EXPECT_GT(maxY - minY, 2 * (maxX - minX));

  // Without transliterations the window only measures the words.
  const int withReadings = ime.height();
  ime.ShowTrans->setChecked(false);
  EXPECT_LT(ime.height(), withReadings);

  // Choice 9 is not on a page of fewer candidates: it looks up again.
  if (visible.size() < 9) {
    QTest::keyClick(ime.Pinyin, '9');
    EXPECT_TRUE(ime.isVisible());
    EXPECT_TRUE(ime.Input().Candidates().isEmpty());
    QTest::keyClick(ime.Pinyin, Qt::Key_Backspace);
  }
  QTest::keyClick(ime.Pinyin, '2');
  EXPECT_FALSE(ime.isVisible());
  EXPECT_EQ(ime.Chosen(), visible[1].word);
}

TEST_F(ReaderDictionary, MongolianTypingPutsTheChosenWordAtTheCaret) {
  Open("abc\n");
  // Let the window's first resize and its layout pass before editing.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  QApplication::clipboard()->setText("the user's clipboard");
  form->SetEditMode(true);
  QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);  // the Mongolian marker
  QTest::keyClick(form.get(), '5');
  // The window runs modally: answer it from inside its loop.
  QString expected;
  QTimer::singleShot(50, [&] {
    TImeForm* ime = TImeForm::For(state);
    ASSERT_TRUE(ime && ime->isVisible());
    expected = ime->Input().Visible().value(0).word;
    QTest::keyClick(ime->Pinyin, Qt::Key_Space);
  });
  QTest::keyClick(form.get(), 'm');
  ASSERT_FALSE(expected.isEmpty());
  const QString line = state.book.TextItem(0)->Get(0);
  EXPECT_EQ(line, QString(QChar(0x1815)) + expected + "abc") << line.toStdString();
  EXPECT_TRUE(form->BookChanged());
  EXPECT_EQ(QApplication::clipboard()->text(), "the user's clipboard");
}

TEST_F(ReaderDictionary, AResizeWhileTheInputWindowIsOpenKeepsTheChosenWord) {
  Open("abc\n");
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
  form->SetEditMode(true);
  QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);
  const QSize before = form->size();
  QString expected;
  QTimer::singleShot(50, [&] {
    TImeForm* ime = TImeForm::For(state);
    ASSERT_TRUE(ime && ime->isVisible());
    // The reader gets a new size (and would lay the book out again) while
    // the word is being chosen.
    form->resize(before.width() - 120, before.height() - 80);
    // Longer than the reader waits for a size to settle.
    QElapsedTimer open;
    open.start();
    while (open.elapsed() < 800) QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(ime->isVisible());
    expected = ime->Input().Visible().value(0).word;
    QTest::keyClick(ime->Pinyin, Qt::Key_Space);
  });
  QTest::keyClick(form.get(), 'm');
  ASSERT_FALSE(expected.isEmpty());
  EXPECT_EQ(state.book.TextItem(0)->Get(0), expected + "abc");
  EXPECT_TRUE(form->BookChanged());
  // The layout for the new size followed the word (a new layout ends
  // editing).
  QElapsedTimer wait;
  wait.start();
  while (form->EditMode() && wait.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(form->EditMode());
  EXPECT_EQ(state.book.TextItem(0)->Get(0), expected + "abc");
}

}  // namespace
}  // namespace pelko
