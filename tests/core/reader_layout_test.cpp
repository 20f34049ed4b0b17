// The reader window and pelko-cli must lay a book out alike, and the
// progress window must report a cancel.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include "core/ui/ProgressWindow.h"
#include "core/ui/QtUserPrompt.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

TEST(ReaderLayout, ReaderAndCliAgreeOnPageCount) {
  const QString cli = QStringLiteral(PELKO_BINARY_DIR "/pelko-cli");
  if (!QFileInfo(cli).isExecutable()) FAIL() << "pelko-cli is not built";
  QTemporaryDir dir;
  QByteArray text;
  for (int i = 0; i < 400; ++i)
    text += QStringLiteral("　　第%1段，一段中文文字，用来比较阅读窗口与命令行的分页结果。Some English too.\n").arg(i).toUtf8();
  const QString path = test::WriteFile(dir, QStringLiteral("book.txt"), text);

  AppState state;
  QtUserPrompt prompt(true);
  ReadForm reader(state, prompt);
  ASSERT_TRUE(reader.OpenFile(path));
  while (state.book.paginating) QThread::msleep(5);
  const int readerPages = state.book.DisplayPageCount();

  QProcess p;
  p.start(cli, {QStringLiteral("paginate"), path});
  ASSERT_TRUE(p.waitForFinished(60000));
  const QString first = QString::fromUtf8(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
  EXPECT_EQ(first, QStringLiteral("pages=%1 lines_per_page=%2 script=0").arg(readerPages).arg(state.book.linesPerPage.load()));
  EXPECT_GT(readerPages, 10);
}

TEST(ProgressWindow, StepsAndReportsCancel) {
  TProgressWindow w(QStringLiteral("保存"), QStringLiteral("正在保存"), 0, 10, 3);
  w.show();
  w.StepIt();
  w.StepIt();
  EXPECT_EQ(w.value(), 6);
  w.SetPosition(99);
  EXPECT_EQ(w.value(), 10);
  EXPECT_FALSE(w.Cancelled());
  auto* cancel = w.findChild<QPushButton*>();
  ASSERT_TRUE(cancel);
  cancel->click();
  EXPECT_TRUE(w.Cancelled());
}

}  // namespace
}  // namespace pelko
