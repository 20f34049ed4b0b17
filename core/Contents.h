#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelko {

class ebook;
class UserPrompt;

// Patterns of the two contents commands.
inline const QString kAutoContentsPattern = QStringLiteral("第[0-9一二三四五六七八九零〇十百千 　]+[章卷回集部]");
inline const QString kManualContentsPattern = QStringLiteral("第[0-9一二三四五六七八九零〇十百千 　]+[章卷回集]");

using Translator = std::function<QString(const QString&)>;

// What the generated front pages need from outside the book.
struct ContentsOptions {
  Translator translate;  // identity when unset
  double version = 1.37;
  int build = 887;
  QString webAddress = QStringLiteral("https://pelko.example.org");
  QDateTime now;  // the current time when invalid
};

enum ContentsStatus { kContentsDone = 0, kContentsCancelled = 1, kContentsFailed = -1 };

// Finds chapter headings with the pattern in the book's only text item,
// splits it into chapters each starting on a new page and puts a title page
// and contents pages in front.  Asks (through prompt) before replacing an
// existing contents; without a prompt an existing contents is replaced.  On
// failure the book is unchanged and `error` says why ("抽取目录失败！", or the
// pattern's own error for an invalid pattern).
int ExtractContents(ebook& book, const QString& pattern, UserPrompt* prompt, QString* error = nullptr,
                    const ContentsOptions& options = {});

// The paragraphs of the generated title page.
QStringList TitlePageParagraphs(const QString& title, const ContentsOptions& options = {});

// "    " + "目录[共%d章]" translated, with n.
QString ContentsHeading(int n, const Translator& translate = {});

// Removes the contents entries without pages and rebuilds the contents pages
// after the title page.  True when anything changed.
bool DropEmptyChapters(ebook& book, const Translator& translate = {});
// Lays out the contents pages of a web book again for these entries (the
// title page stays); the book's contents, contents-pages count, page count
// and line counter follow.
bool ReplaceContents(ebook& book, const QList<QPair<QString, int>>& entries, const Translator& translate = {});

// The 0-based page where contents entry i starts; -1 when there is none.
int ContentsEntryPage(const ebook& book, int entry);

// The contents entry whose text holds display line `line` of the first text
// item, or -1 when the line is not an entry of the contents pages.
int ContentsEntryAtLine(const ebook& book, int line);
// The 0-based page a click on that line jumps to (the reading view calls
// ReadForm::Gotopage with it + 1); -1 when the line is no entry.
int ContentsHitToPage(const ebook& book, int line);

// The two menu commands: the manual one first asks for the pattern (input
// box "请输入章节正规表达式", proposing kManualContentsPattern; cancelling does
// nothing).  A failure is shown through prompt.  Returns the status.
int RunContentsCommand(ebook& book, bool manual, UserPrompt& prompt, const ContentsOptions& options = {});

// The entry titles with their page counts, as `pelko-cli toc` prints them.
QStringList ContentsListing(const ebook& book);

}  // namespace pelko
