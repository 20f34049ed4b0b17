// An EPUB book's own font: registered when the reader opens the book, laid
// out and drawn with while it is open, released when another book follows.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QThread>

#include "core/Ebook.h"
#include "core/formats/ZipFile.h"
#include "core/ui/QtUserPrompt.h"
#include "tests/common/TestUtil.h"
#include "view/AppState.h"
#include "view/EmbeddedFonts.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

// A system font file. Both tests skip when it cannot be opened.
const char* const kFontFile = "/usr/share/fonts/truetype/noto/NotoSansOsage-Regular.ttf";

// A one-chapter EPUB carrying `fonts` (member name -> bytes).
QString WriteFontEpub(const QTemporaryDir& dir, const QList<QPair<QString, QByteArray>>& fonts) {
  TZipFile zip;
  zip.AddEntry(QStringLiteral("mimetype"), "application/epub+zip", false);
  zip.AddEntry(QStringLiteral("META-INF/container.xml"),
               "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
               "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
               "</rootfiles></container>",
               true);
  QString items;
  for (const auto& [name, bytes] : fonts) {
    // The id is the current length of `items`, which grows with each entry, so ids differ: 0 for
    // the first font, then the first item's length. mid(6) drops "OEBPS/", so
    // "OEBPS/fonts/osage.ttf" becomes "fonts/osage.ttf", relative to content.opf.
    items += QStringLiteral("<item id=\"%1\" href=\"%2\" media-type=\"font/ttf\"/>").arg(items.size()).arg(name.mid(6));
    zip.AddEntry(name, bytes, true);
  }
  zip.AddEntry(QStringLiteral("OEBPS/content.opf"),
               QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                              "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
                              "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>字体书</dc:title></metadata>"
                              "<manifest><item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/>%1</manifest>"
                              "<spine><itemref idref=\"c1\"/></spine></package>")
                   .arg(items)
                   .toUtf8(),
               true);
  zip.AddEntry(QStringLiteral("OEBPS/c1.xhtml"),
               "<?xml version=\"1.0\" encoding=\"utf-8\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>c</title>"
               "</head><body><h1>Chapter one</h1><p>Some words of the story.</p></body></html>",
               true);
  const QString path = dir.filePath(QStringLiteral("fonts.epub"));
  // EXPECT and not ASSERT, because the helper returns a value and a fatal assertion here could
  // not.
  EXPECT_TRUE(zip.SaveToFile(path));
  return path;
}

void WaitUntilLaidOut(const ebook& book) {
  // Waits up to 24000 × 5 ms = 120 s for layout to finish.
  for (int i = 0; i < 24000 && book.paginating; ++i) QThread::msleep(5);
}

TEST(EmbeddedFonts, TheBooksFontIsUsedWhileItIsOpenAndReleasedAfterwards) {
  QFile fontFile(QString::fromLatin1(kFontFile));
  if (!fontFile.open(QIODevice::ReadOnly)) GTEST_SKIP() << "fonts-noto-core is not installed";
  const QByteArray ttf = fontFile.readAll();
  QTemporaryDir dir;
  // A damaged font beside the real one is skipped; the real one names the family.
  const QString epub = WriteFontEpub(dir, {{QStringLiteral("OEBPS/fonts/a-broken.ttf"), QByteArray("not a font")},
                                           {QStringLiteral("OEBPS/fonts/osage.ttf"), ttf}});
  const QString text = test::WriteFile(dir, "plain.txt", QStringLiteral("　　一段文字。\n").toUtf8());

  AppState state;
  QtUserPrompt prompt(true);
  ReadForm reader(state, prompt);
  // The family in use before any book is opened; it is what must return after the EPUB is left.
  const QString userFamily = reader.ReaderFont().family();

  ASSERT_TRUE(reader.OpenFile(epub));
  WaitUntilLaidOut(state.book);
  EXPECT_EQ(state.book.embeddedFontFamily, QStringLiteral("Noto Sans Osage"));
  EXPECT_EQ(reader.ReaderFont().family(), QStringLiteral("Noto Sans Osage"));
  EXPECT_GT(state.book.pageCount, 0);

  // Laying the same book out again keeps its font and registers nothing twice.
  reader.resize(700, 520);
  // The resize and relayout lay the open book out a second time with its font still registered.
  reader.RelayoutIfGeometryChanged();
  WaitUntilLaidOut(state.book);
  EXPECT_EQ(reader.ReaderFont().family(), QStringLiteral("Noto Sans Osage"));

  // A plain text book follows, which must release the EPUB's font and clear the book's embedded
  // family.
  ASSERT_TRUE(reader.OpenFile(text));
  WaitUntilLaidOut(state.book);
  EXPECT_EQ(reader.ReaderFont().family(), userFamily);
  EXPECT_TRUE(state.book.embeddedFontFamily.isEmpty());
}

TEST(EmbeddedFonts, RegistersOnceAndReleasesOnLeaving) {
  QFile fontFile(QString::fromLatin1(kFontFile));
  if (!fontFile.open(QIODevice::ReadOnly)) GTEST_SKIP() << "fonts-noto-core is not installed";
  QTemporaryDir dir;
  const QString epub = WriteFontEpub(dir, {{QStringLiteral("OEBPS/fonts/osage.ttf"), fontFile.readAll()}});
  QTemporaryDir otherDir;
  const QString bare = WriteFontEpub(otherDir, {});

  ebook book;
  // isEpub is set by hand, because FontFor is called here without a reader opening the book.
  book.isEpub = true;
  EmbeddedFonts fonts;
  QFont user(QStringLiteral("DejaVu Serif"), 15);
  // The book's family replaces the user's, and the user's point size of 15 is kept.
  QFont f = fonts.FontFor(book, epub, user);
  EXPECT_EQ(fonts.RegisteredCount(), 1);
  EXPECT_EQ(f.family(), QStringLiteral("Noto Sans Osage"));
  EXPECT_EQ(f.pointSize(), 15);
  // Asking again for the same book with its own font leaves one registration.
  f = fonts.FontFor(book, epub, f);
  EXPECT_EQ(fonts.RegisteredCount(), 1);
  // The settings give the user's font back while the book is open: it is
  // what returns afterwards.
  f = fonts.FontFor(book, epub, QFont(QStringLiteral("DejaVu Sans"), 15));
  EXPECT_EQ(f.family(), QStringLiteral("Noto Sans Osage"));

  // An EPUB without fonts releases the previous book's.
  f = fonts.FontFor(book, bare, f);
  EXPECT_EQ(fonts.RegisteredCount(), 0);
  EXPECT_EQ(f.family(), QStringLiteral("DejaVu Sans"));
  EXPECT_TRUE(book.embeddedFontFamily.isEmpty());
}

}  // namespace
}  // namespace pelko
