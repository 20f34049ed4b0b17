// The reader's book commands: contents, export, saving, password, book
// information, paper and re-paragraphing, driven through their menu actions.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "base/UserPrompt.h"
#include "core/BookIO.h"
#include "core/Contents.h"
#include "core/Paragraphs.h"
#include "core/ui/FormBookInfo.h"
#include "core/ui/QtUserPrompt.h"
#include "platform/QtMeasurer.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/TextEditor.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

// A UserPrompt that records what the form shows and answers from preset fields. Input returns
// `answer`, the save dialog returns `saveAs`, and Choose picks the answer whose label equals
// `choice`. Tests set these fields before triggering a command.
class ScriptedPrompt : public UserPrompt {
 public:
  void Message(const QString& text) override { messages << text; }
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return answer; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  // The proposed path is kept so a test can check which file name the form suggested before the
  // preset `saveAs` is returned.
  QString ChooseSaveFile(const QString&, const QString& suggested, const QString&) override {
    suggestedSave = suggested;
    return saveAs;
  }
  // Closing an edited book: the answer with this label ("" cancels).
  std::optional<int> Choose(const QString& question, const QStringList& answers, int) override {
    // Every question and its full list of answers is logged before answering, so a test can count
    // how often closing asked and what it offered.
    questions << question;
    offered << answers;
    // A label that is not in the list, including the empty default, gives -1 here and so nullopt.
    // Otherwise the qsizetype position is narrowed to int.
    const qsizetype i = answers.indexOf(choice);
    if (i < 0) return std::nullopt;
    return int(i);
  }
  QStringList messages, questions;
  QList<QStringList> offered;
  std::optional<QString> answer;
  QString saveAs, suggestedSave, choice;
};

// Three chapters of several paragraphs each, long enough for a few pages.
QString ThreeChapters() {
  QString text;
  const char* headings[] = {"第一章 出发", "第二章 路上", "第三章 到达"};
  for (int c = 0; c < 3; ++c) {
    text += QString::fromUtf8(headings[c]) + "\n";
    for (int p = 0; p < 30; ++p) text += QString(60, QChar(0x4E00 + c * 100 + p)) + "\n";
  }
  return text;
}

// Each test calls Open once. settingsPath is set before the form is built, so the settings file
// lives in the temporary directory. Members are destroyed in reverse order, so the form goes
// first, while the state and prompt it was built on still exist.
class ReaderCommandsTest : public ::testing::Test {
 protected:
  void Open(const QString& text, const QString& name = QStringLiteral("book.txt")) {
    path = test::WriteFile(dir, name, text.toUtf8());
    state.settingsPath = dir.filePath("pelko.ini");
    form = std::make_unique<ReadForm>(state, prompt);
    form->resize(1000, 700);
    form->show();
    ASSERT_TRUE(form->OpenFile(path));
    Settle();
  }
  // Waits up to 2000 × 5 ms = 10 s for background pagination to end, then handles pending events.
  // The grab renders the form, so LastPaint describes the page now shown.
  void Settle() {
    for (int i = 0; i < 2000 && state.book.paginating; ++i) QThread::msleep(5);
    QApplication::processEvents();
    form->grab();
  }
  std::shared_ptr<TSegment> FirstText() const { return state.book.TextItem(0); }
  int L() const { return state.book.linesPerPage; }
  // The line at which contents entry i's chapter starts.
  QString ChapterStart(int entry) const { return FirstText()->Get(ContentsEntryPage(state.book, entry) * L()); }

  // A point on the drawn line of the segment, searched down the spread.
  std::optional<QPoint> PointOnLine(int line) {
    // Scans two columns, at a quarter and three quarters of the paper width (one per page of the
    // spread), from top to bottom in 2-pixel steps. The first point whose hit lies on the wanted
    // line is returned, shifted 5 px right. Nullopt means the line is drawn on neither page.
    QtMeasurer measurer(form->ReaderFont());
    const QRect paper = form->LastPaint().paper;
    for (int x : {paper.left() + paper.width() / 4, paper.left() + paper.width() * 3 / 4})
      for (int y = paper.top(); y < paper.bottom(); y += 2) {
        auto hit = HitTestText(state.book, form->LastPaint(), measurer, QPoint(x, y));
        if (hit && hit->line == line) return QPoint(x + 5, y);
      }
    return std::nullopt;
  }
  // A move comes first, then a press and a release. The release reports NoButton as held, because
  // the left button is no longer down once it is released.
  void MoveAndClick(QPoint at) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), form->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(form.get(), &move);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, QPointF(at), form->mapToGlobal(QPointF(at)), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(form.get(), &e);
    }
  }

  QTemporaryDir dir;
  QString path;
  AppState state;
  ScriptedPrompt prompt;
  std::unique_ptr<ReadForm> form;
};

TEST_F(ReaderCommandsTest, ContentsExtractedAndEntriesJumpToTheirChapters) {
  Open(ThreeChapters());
  ASSERT_TRUE(form->Action("AutoContents")->isEnabled());
  EXPECT_EQ(form->Action("AutoContents")->text(), QStringLiteral("自动抽取目录"));
  form->Action("AutoContents")->trigger();
  ebook& book = state.book;
  ASSERT_EQ(book.contents.size(), 3);
  EXPECT_EQ(book.pageCount, book.TotalPages());
  EXPECT_EQ(book.currentPage, 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ChapterStart(i).startsWith(QStringLiteral("第"))) << i;
  EXPECT_TRUE(ChapterStart(2).startsWith(QStringLiteral("第三章")));

  // The contents page is the second page of the first spread.
  form->grab();
  // Before each entry the test goes back to the first page, because the click for the previous
  // entry moved the book to that entry's chapter.
  for (int entry : {2, 1}) {
    form->FirstPageClick();
    form->grab();
    const int line = L() + 3 + entry;  // title page, then empty, heading, empty
    const auto at = PointOnLine(line);
    ASSERT_TRUE(at) << "entry " << entry << " not drawn";
    MoveAndClick(*at);
    const int target = ContentsEntryPage(book, entry);
    // The click shows the spread that holds the target page, so the current page is the even page
    // at or before it. A target of 7 gives 6.
    EXPECT_EQ(book.currentPage, target - target % 2) << "entry " << entry;
  }

  // The manual command asks for the pattern; cancelling changes nothing,
  // and a pattern that finds no chapters reports the failure.
  prompt.answer.reset();
  // With no preset answer, Input returns nullopt, which the test treats as the cancel case: the
  // three entries must survive.
  form->Action("ManualContents")->trigger();
  EXPECT_EQ(book.contents.size(), 3);
  prompt.answer = QStringLiteral("无此标题");
  form->Action("ManualContents")->trigger();
  EXPECT_EQ(prompt.messages.value(0), QStringLiteral("抽取目录失败！"));
}

TEST_F(ReaderCommandsTest, RelayoutKeepsContentsAndEdits) {
  Open(ThreeChapters());
  form->Action("AutoContents")->trigger();
  ASSERT_EQ(state.book.contents.size(), 3);
  // An edit in the last chapter, then a new font size: the book is broken
  // again from its own lines, not read again from the file.
  auto seg = FirstText();
  const int last = seg->Count() - 1;
  int edited = last;
  while (edited > 0 && seg->Get(edited).isEmpty()) --edited;
  seg->Put(edited, QStringLiteral("改过的行"));
  form->Action("IncFont")->trigger();
  Settle();
  ebook& book = state.book;
  ASSERT_EQ(book.contents.size(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ChapterStart(i).startsWith(QStringLiteral("第"))) << i;
  // The relaid book's paragraphs are joined over the whole first item. If the text were read again
  // from the file, the edited string would be absent.
  const QStringList paragraphs = JoinParagraphs(*FirstText(), 0, FirstText()->Count() - 1);
  EXPECT_TRUE(paragraphs.join(QString()).contains(QStringLiteral("改过的行")));
  EXPECT_EQ(book.pageCount, book.TotalPages());
}

TEST_F(ReaderCommandsTest, EpubExportWritesTheChosenFileOrSaysWhyNot) {
  Open(ThreeChapters());
  form->Action("AutoContents")->trigger();
  state.settings.SetInt("epub_indent", 2);
  prompt.saveAs = dir.filePath("out");
  form->Action("ExportEpub")->trigger();
  // The suggestion is the book's base name with .epub, in the book's folder. The chosen name "out"
  // has no extension, and the test expects the file to appear as out.epub.
  EXPECT_EQ(prompt.suggestedSave, dir.filePath("book.epub"));
  QFile out(dir.filePath("out.epub"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QByteArray zip = out.readAll();
  // "PK" opens every zip local file header. The member names below are searched for as raw bytes
  // of the archive.
  EXPECT_TRUE(zip.startsWith("PK"));
  for (const char* name : {"OEBPS/ch1.html", "OEBPS/ch3.html", "OEBPS/main.css", "OEBPS/content.opf"})
    EXPECT_TRUE(zip.contains(name)) << name;
  EXPECT_TRUE(prompt.messages.isEmpty());

  // The parent folders do not exist. The test expects exactly one message, starting with "cannot
  // save " and the chosen path.
  prompt.saveAs = dir.filePath("missing/folder/out.epub");
  form->Action("ExportEpub")->trigger();
  ASSERT_EQ(prompt.messages.size(), 1);
  EXPECT_TRUE(prompt.messages[0].startsWith(QStringLiteral("cannot save ") + prompt.saveAs));
}

TEST_F(ReaderCommandsTest, SaveWritesAContainerThatReopens) {
  Open(ThreeChapters());
  form->Action("AutoContents")->trigger();
  const int pages = state.book.pageCount;
  form->Action("SaveBook")->trigger();
  const QString plk = dir.filePath("book.plk");
  // The container is expected next to the text file, under the same base name with .plk. On
  // failure the collected messages are printed.
  ASSERT_TRUE(QFileInfo(plk).isFile()) << prompt.messages.join("; ").toStdString();
  EXPECT_FALSE(form->BookChanged());

  // A separate state and BookIO load the container, showing that the page count and contents
  // travel in the file itself and not in the form's memory.
  AppState other;
  ScriptedPrompt otherPrompt;
  BookIO io(other.book, other.settings, otherPrompt);
  ASSERT_TRUE(io.LoadBookContainer(plk));
  EXPECT_EQ(other.book.pageCount, pages);
  EXPECT_EQ(other.book.contents.size(), 3);
}

TEST_F(ReaderCommandsTest, EditsOfATextBookAreWrittenBackWhenTheUserSaysSo) {
  Open(QStringLiteral("第一行\n第二行\n"));
  form->SetEditMode(true);
  form->TypeCharacter(QChar(u'新'));
  ASSERT_TRUE(form->BookChanged());
  // An empty choice matches no label, so Choose gives nullopt and close() must refuse.
  prompt.choice = QString();
  EXPECT_FALSE(form->close());  // cancelled: the book stays open
  EXPECT_GT(state.book.ItemCount(), 0);
  prompt.choice = QStringLiteral("写回原文本文件");
  EXPECT_TRUE(form->close());
  // One question for each of the two close attempts.
  EXPECT_EQ(prompt.questions.size(), 2);
  QFile text(path);
  ASSERT_TRUE(text.open(QIODevice::ReadOnly));
  // The character was typed at the start of the first line. The written file keeps the "\n" line
  // ends of the original, and a .bak copy is expected beside it.
  EXPECT_EQ(text.readAll(), QStringLiteral("新第一行\n第二行\n").toUtf8());
  EXPECT_TRUE(QFileInfo(path + ".bak").isFile());
}

TEST_F(ReaderCommandsTest, PasswordAndScreenSaverBook) {
  Open(ThreeChapters());
  prompt.answer = QStringLiteral("secret");
  form->Action("Password")->trigger();
  // The password is kept as a digest, both in the book and in the settings, and setting it counts
  // as a change to the book.
  EXPECT_EQ(state.book.password, PasswordDigest("secret"));
  EXPECT_EQ(state.settings.Value("Password"), PasswordDigest("secret"));
  EXPECT_TRUE(form->BookChanged());

  form->Action("SSaverBook")->trigger();
  // The settings entry holds the open book's absolute path.
  EXPECT_EQ(state.settings.Value("SSaverBook"), QFileInfo(path).absoluteFilePath());
}

TEST_F(ReaderCommandsTest, BookInfoDialogEditsTheBook) {
  Open(ThreeChapters());
  // trigger() runs the dialog modally. singleShot(0) queues this lambda, which runs inside the
  // dialog's event loop, fills the first line edit and clicks the confirm button. The spaces
  // around the typed title are expected to be trimmed.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<TFormBookInfo*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    const auto edits = dialog->findChildren<QLineEdit*>();
    edits[0]->setText(QStringLiteral("  新书名 "));  // the title comes first
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("确认")) b->click();
  });
  form->Action("BookInfo")->trigger();
  EXPECT_EQ(state.book.title, QStringLiteral("新书名"));
  EXPECT_TRUE(form->BookChanged());
}

TEST_F(ReaderCommandsTest, BookPaperTravelsWithTheBookAndRestores) {
  Open(ThreeChapters());
  const QSize defaultSize = form->View().paper.size();
  // The picture is 40 px larger than the default paper in each direction, so a size match
  // afterwards shows that the book's own paper is in use.
  QImage picture(defaultSize + QSize(40, 40), QImage::Format_RGB32);
  picture.fill(Qt::yellow);
  const QString file = dir.filePath("paper.png");
  ASSERT_TRUE(picture.save(file));
  state.settings.SetValue("Paper", file);
  state.book.ownPaper = true;
  const ViewHooks hooks = form->BookViewHooks();
  // The hooks are called directly: load the paper file, then lay the book out again. Settle waits
  // for that layout.
  hooks.paper(file);
  hooks.relayout();
  Settle();
  EXPECT_EQ(form->View().paper.size(), picture.size());
  EXPECT_FALSE(form->Books().paperBytes.isEmpty());

  // Restoring is expected to bring back the default paper size, drop the paper bytes kept with the
  // book and clear ownPaper.
  form->Action("RestorePaper")->trigger();
  Settle();
  EXPECT_EQ(form->View().paper.size(), defaultSize);
  EXPECT_TRUE(form->Books().paperBytes.isEmpty());
  EXPECT_FALSE(state.book.ownPaper);
}

TEST_F(ReaderCommandsTest, ReparagraphJoinsHardWrappedLines) {
  // Three paragraphs wrapped at 30 characters, each ending in a short line.
  QString text;
  // Each paragraph is five lines of 30 characters and a closing line of 7, so a joined paragraph
  // has 5*30+7 = 157 characters.
  for (int p = 0; p < 3; ++p) {
    for (int l = 0; l < 5; ++l) text += QString(30, QChar(0x4E00 + p * 10 + l)) + "\n";
    text += QString(7, QChar(0x5000 + p)) + "\n";
  }
  Open(text);
  ASSERT_TRUE(form->Action("Reparagraph")->isEnabled());
  form->Action("Reparagraph")->trigger();
  Settle();
  QStringList paragraphs = JoinParagraphs(*FirstText(), 0, FirstText()->Count() - 1);
  // Empty strings are dropped before counting, so only the three joined paragraphs are compared.
  paragraphs.removeAll(QString());
  ASSERT_EQ(paragraphs.size(), 3);
  EXPECT_EQ(paragraphs[1].size(), 5 * 30 + 7);
  EXPECT_EQ(state.book.pageCount, state.book.TotalPages());

  // Re-paragraphing is an edit: closing asks, and the file stays as it was
  // unless the user says otherwise.
  prompt.choice = QStringLiteral("不保存");
  EXPECT_TRUE(form->close());
  // Closing asked once, and the offered answers include writing back to the text file.
  ASSERT_EQ(prompt.offered.size(), 1);
  EXPECT_TRUE(prompt.offered[0].contains(QStringLiteral("写回原文本文件")));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file must be byte for byte as written, with no .bak beside it, because the chosen answer
  // leaves the file alone.
  EXPECT_EQ(file.readAll(), text.toUtf8());
  EXPECT_FALSE(QFileInfo::exists(path + ".bak"));
}

// In the reader the question is a dialog over the window: Cancel keeps the
// window and its book, "不保存" closes them and leaves the file alone.
TEST(ReaderClose, EditedBookIsAskedAboutInADialog) {
  QTemporaryDir dir;
  // CRLF line ends are used, so the byte comparison at the end would catch any rewrite of the
  // file.
  const QByteArray bytes = QStringLiteral("第一行\r\n第二行\r\n").toUtf8();
  const QString path = test::WriteFile(dir, "book.txt", bytes);
  AppState state;
  state.settingsPath = dir.filePath("pelko.ini");
  QtUserPrompt prompt(false);
  ReadForm form(state, prompt);
  prompt.SetParent(&form);
  form.resize(1000, 700);
  form.show();
  ASSERT_TRUE(form.OpenFile(path));
  ASSERT_TRUE(test::WaitFor([&] { return !state.book.paginating; }));
  form.SetEditMode(true);
  form.TypeCharacter(QChar(u'新'));

  QStringList shown;
  // Clicks the button with this label once the dialog is up (Escape when
  // there is none, so that the test cannot hang on it).
  auto answerWith = [&](const QString& label) {
    // The lambda is posted before close() opens the modal message box, and it runs in that box's
    // event loop. `shown` gets the box text, then every button label in order. The escape button
    // is clicked when no label matches.
    QTimer::singleShot(0, [&shown, label] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_TRUE(box);
      shown = QStringList{box->text()};
      QAbstractButton* chosen = box->escapeButton();
      for (QAbstractButton* b : box->buttons()) {
        shown << b->text();
        if (b->text() == label) chosen = b;
      }
      chosen->click();
    });
  };
  answerWith(QStringLiteral("取消"));
  EXPECT_FALSE(form.close());
  EXPECT_TRUE(form.isVisible());
  EXPECT_GT(state.book.ItemCount(), 0);
  // The exact question and the button order, cancel last.
  EXPECT_EQ(shown, (QStringList{"《book》已修改，关闭前要保存吗？", "存为plk书籍", "写回原文本文件", "不保存", "取消"}));

  answerWith(QStringLiteral("不保存"));
  EXPECT_TRUE(form.close());
  // After a confirmed close the book is unloaded: no items remain.
  EXPECT_EQ(state.book.ItemCount(), 0);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), bytes);
  // Only book.txt matches in the folder: no container and no backup were written.
  EXPECT_EQ(QDir(dir.path()).entryList({"book.*"}, QDir::Files), QStringList{"book.txt"});
}

}  // namespace
}  // namespace pelko
