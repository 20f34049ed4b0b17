// Opening a big book reads it once: a new window size or font while the
// book is still being read lays out the lines already in memory again and
// reads on from where the reading stopped.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include "core/Ebook.h"
#include "core/ui/QtUserPrompt.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

// Every line of the book, paragraph starts marked.
QString AllLines(const ebook& book) {
  QString out;
  for (const auto& item : book.Items())
    if (auto t = std::dynamic_pointer_cast<TSegment>(item))
      for (int i = 0; i < t->Count(); ++i) out += (t->GetObject(i) ? QStringLiteral("\n") : QStringLiteral("|")) + t->Get(i);
  return out;
}

void WaitUntilLaidOut(const ebook& book) {
  for (int i = 0; i < 24000 && book.paginating; ++i) QThread::msleep(5);
}

TEST(OpenFlow, ResizeWhileReadingReadsOnInsteadOfReadingAgain) {
  QTemporaryDir dir;
  QByteArray text;
  for (int i = 0; i < 6000; ++i)
    text += QStringLiteral("　　第%1段，一段用来分页的中文文字，有标点，也有 English words 在里面。\n\n").arg(i).toUtf8();
  const QString path = test::WriteFile(dir, "big.txt", text);

  AppState state;
  QtUserPrompt prompt(true);
  ReadForm reader(state, prompt);
  ASSERT_TRUE(reader.OpenFile(path));
  const bool stillReading = state.book.paginating;
  const int linesBefore = state.book.linesPerPage;
  reader.resize(700, 520);
  reader.RelayoutIfGeometryChanged();
  // The first spread of the new layout exists at once.
  const int l = state.book.linesPerPage;
  EXPECT_NE(l, linesBefore);
  EXPECT_TRUE(!state.book.paginating || state.book.lineCounter >= 2 * l);
  WaitUntilLaidOut(state.book);
  ASSERT_FALSE(state.book.paginating);
  EXPECT_TRUE(state.book.complete);
  EXPECT_EQ(state.book.statusMessages.Count(), 0);

  // The same as a reader of that size that opened the book at once.
  AppState freshState;
  ReadForm fresh(freshState, prompt);
  fresh.resize(700, 520);
  ASSERT_TRUE(fresh.OpenFile(path));
  WaitUntilLaidOut(freshState.book);
  EXPECT_EQ(state.book.DisplayPageCount(), freshState.book.DisplayPageCount());
  EXPECT_TRUE(AllLines(state.book) == AllLines(freshState.book));
  if (!stillReading) GTEST_LOG_(INFO) << "the book was read before the resize; only the plain re-layout ran";
}

// --screenshot waits for a complete spread, not for the whole book.
TEST(OpenFlow, FirstSpreadIsReportedComplete) {
  QTemporaryDir dir;
  QByteArray text;
  for (int i = 0; i < 20000; ++i) text += QStringLiteral("　　第%1段，一段中文文字。\n").arg(i).toUtf8();
  const QString path = test::WriteFile(dir, "big.txt", text);
  AppState state;
  QtUserPrompt prompt(true);
  ReadForm reader(state, prompt);
  QSignalSpy drawn(&reader, &ReadForm::PageDrawn);
  ASSERT_TRUE(reader.OpenFile(path));
  reader.show();
  ASSERT_TRUE(drawn.wait(10000));
  const int l = state.book.linesPerPage;
  EXPECT_TRUE(!state.book.paginating || state.book.lineCounter >= 2 * l);
  reader.StopPagination();
}

}  // namespace
}  // namespace pelko
