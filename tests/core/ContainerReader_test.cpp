// The reader opens stored books through the container and saves them when
// it closes.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "core/BookIO.h"
#include "core/Container.h"
#include "core/ui/QtUserPrompt.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

TEST(ContainerReader, OpensAStoredBookAndSavesItOnClose) {
  QTemporaryDir dir;
  QString text;
  for (int i = 0; i < 300; ++i) text += QStringLiteral("第%1段，天地玄黄，宇宙洪荒。\n").arg(i);
  const QString txt = test::WriteFile(dir, "book.txt", text.toUtf8());
  AppState state;
  QtUserPrompt prompt(true);
  {
    ReadForm reader(state, prompt);
    ASSERT_TRUE(reader.OpenFile(txt));
    reader.StopPagination();
    state.book.pageCount = state.book.TotalPages();
    ASSERT_EQ(reader.Books().SaveBookContainer(dir.filePath("book.plk"), true), BookIO::SaveResult::Saved);
  }
  const int pages = state.book.pageCount;
  const int lines = state.book.linesPerPage;

  AppState again;
  ReadForm reader(again, prompt);
  ASSERT_TRUE(reader.OpenFile(dir.filePath("book.plk")));
  EXPECT_TRUE(again.book.stored);
  EXPECT_EQ(again.book.pageCount, pages);
  EXPECT_EQ(again.book.linesPerPage, lines);
  again.book.currentPage = 4;
  reader.close();  // the close query saves the book with its position
  const auto ini = ReadEntry(dir.filePath("book.plk"), "ini");
  ASSERT_TRUE(ini);
  EXPECT_TRUE(ini->contains("page=4"));
  EXPECT_EQ(again.book.ItemCount(), 0);

  // A damaged container fails with the message instead of crashing.
  const QString bad = test::WriteFile(dir, "bad.PLK", QByteArray("PELKO0\0\0\2\0\0\0\x10\0\0\0", 16));
  EXPECT_FALSE(reader.OpenFile(bad));
}

}  // namespace
}  // namespace pelko
