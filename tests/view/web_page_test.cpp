// The reader's single-page download ("WebPage"): one page read as a book,
// asked for when no address is handed over, web addresses only.
#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "base/UserPrompt.h"
#include "core/Ebook.h"
#include "tests/common/FixtureServer.h"
#include "view/AppState.h"
#include "view/ui/ReadForm.h"

namespace pelko {
namespace {

using test::FixtureServer;

// Test prompt that confirms every question and records each message. Each Input call is logged as
// "title/prompt" and gets the preset answer.
class AnsweringPrompt : public UserPrompt {
 public:
  void Message(const QString& text) override { messages << text; }
  bool Ask(const QString&) override { return true; }
  std::optional<QString> Input(const QString& title, const QString& prompt, const QString&, bool) override {
    asked << title + QLatin1Char('/') + prompt;
    return answer;
  }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
  QStringList messages, asked;
  std::optional<QString> answer;
};

// Runs the event loop in 20 ms steps until done() or ms elapse, then checks done() once more so a
// success in the last step still counts.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QTest::qWait(20);
  return done();
}

// Joins the lines of every TSegment item, so the tests can check that text is present.
QString BookText(const ebook& book) {
  QString out;
  for (const auto& item : book.Items())
    if (auto t = std::dynamic_pointer_cast<TSegment>(item)) out += t->Strings().join(QLatin1Char('\n'));
  return out;
}

TEST(WebPage, OnePageIsReadAsABookAndKeptWhenClosed) {
  FixtureServer server;
  server.On(QStringLiteral("/post.html"), [](const FixtureServer::Request&) {
    return FixtureServer::Answer(200,
                                 "<html><head><title>帖子</title></head><body><div><p>楼主的第一段话。</p>"
                                 "<p>楼主的第二段话。</p></div></body></html>",
                                 "Content-Type: text/html; charset=utf-8");
  });
  QTemporaryDir home;
  AppState state;
  state.programFolder = home.path() + QLatin1Char('/');
  // This folder does not exist yet, and the saved path is checked to lie under it, so saving has
  // to create it.
  const QString books = home.filePath(QStringLiteral("new/books"));  // not there yet
  state.settings.SetValue(QStringLiteral("bookdir"), books);
  AnsweringPrompt prompt;
  ReadForm form(state, prompt);
  form.resize(900, 650);
  form.show();
  QAction* page = form.Action(QStringLiteral("WebPage"));
  ASSERT_NE(page, nullptr);

  // Asked, and only a web address is fetched.
  prompt.answer = QStringLiteral("file:///etc/passwd");
  page->trigger();
  EXPECT_EQ(prompt.asked, QStringList{"单页下载/输入网址"});
  EXPECT_EQ(prompt.messages, QStringList{"只能下载 http 或 https 网址"});
  EXPECT_TRUE(state.book.path.isEmpty());

  // Spaces around the answer do not stop the page from being fetched.
  prompt.answer = QStringLiteral("  ") + server.Url(QStringLiteral("/post.html")) + QStringLiteral(" ");
  page->trigger();
  EXPECT_TRUE(page->data().toBool());  // tells the navigator the book opened
  ebook& book = state.book;
  // Waits until the last paragraph has arrived and pagination has finished, so the checks below
  // see the finished book.
  ASSERT_TRUE(WaitFor([&] { return BookText(book).contains(QStringLiteral("楼主的第二段话")) && !book.paginating; }));
  EXPECT_FALSE(book.hasContents);
  // The single page gets no contents, and its title here is the server's host.
  EXPECT_EQ(book.title, QStringLiteral("127.0.0.1"));
  const QString saved = book.path;
  EXPECT_TRUE(saved.startsWith(books)) << saved.toStdString();
  // Closing the form writes the book to the path it was given under the books folder.
  form.close();
  EXPECT_TRUE(QFileInfo(saved).isFile()) << saved.toStdString();
}

}  // namespace
}  // namespace pelko
