#pragma once
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

namespace pelko {

class ebook;
class LineStore;
class TSegment;
class UserPrompt;

// Maps a program text (a simplified Chinese key) to the interface language.
// The windows pass `Translate`; tests and scripts keep the keys.
using TextTranslator = std::function<QString(const QString&)>;

// U+0009..U+000D, U+0020, U+00A0 and U+3000.
bool IsWhiteSpace(QChar c);
// Empty or white space only.
bool IsBlank(QStringView s);

// ---- paragraphs and lines --------------------------------------------------

// Rebuilds paragraphs from display lines: a line whose flag is non-zero starts
// a paragraph, the following unflagged lines continue it.  Lines first..last
// inclusive; a first line without a flag still starts a paragraph.
QStringList JoinParagraphs(const QStringList& lines, const QVector<qintptr>& flags, int first, int last);
QStringList JoinParagraphs(const LineStore& lines, const QVector<qintptr>& flags, int first, int last);
QStringList JoinParagraphs(TSegment& item, int first, int last);
void DropTrailingEmpty(QStringList& paragraphs);

// Rebuilds real paragraphs from hard-wrapped lines (every physical line ended
// after about the same number of characters).  Text that is not hard-wrapped
// comes back unchanged.
QStringList Reparagraph(const QStringList& lines);

// The display lines of one paragraph (at least one, possibly empty).
QStringList BreakParagraph(ebook& book, const QString& paragraph);

// Breaks the paragraphs and inserts their lines into the item at `position`
// (appends when it is negative or past the end), the first line of each
// paragraph flagged, padded with empty flagged lines to whole pages.
// Returns the number of pages added.
int BreakParagraphsInto(ebook& book, const QStringList& paragraphs, TSegment& item, int position = -1);
// Inserts exactly one page of lines at the start of the item (the title page):
// the paragraphs' lines up to lines per page, padded with empty lines.
void FillPage(ebook& book, const QStringList& paragraphs, TSegment& item);
// Breaks the paragraph that holds the line again in place and corrects the
// page count; releases the measuring font afterwards.
void RebreakParagraph(ebook& book, TSegment& item, int lineIndex);
// Replaces the book's selection inside `item` (or inserts at its caret when
// the selection is collapsed) by `text`, whose line breaks start new
// paragraphs.  The selection collapses after the inserted text; the current
// page moves by the whole pages gained (kept even in two-page mode).
void ReplaceSelection(ebook& book, TSegment& item, const QString& text, bool twoPageMode);

// ---- editing commands ---------------------------------------------------------

// Lines at the start of the first text item that belong to the title and
// contents pages and that clean-up leaves alone.
int FrontLines(const ebook& book, bool titlePageFromMention);

void DeleteBlankLines(ebook& book);
void AutoIndent(ebook& book);
// Adds an empty text item at the right-hand page of a spread of two pictures
// (or at page 0 of an empty book).  False when not allowed there.
bool InsertTextItem(ebook& book, bool twoPageMode);
// Asks first; removes the text item at the page.
bool DeleteTextItem(ebook& book, int page, UserPrompt& prompt, const TextTranslator& tr = {});

// The picture dialog: pictures ".jpg" ".jpeg" ".gif" ".png" or videos ".mp4".
// While it is open, `preview` is called with every newly selected existing
// file.  An empty list means cancelled.
class PictureChooser {
 public:
  virtual ~PictureChooser() = default;
  virtual QStringList ChoosePictures(bool multiple, const std::function<void(const QString&)>& preview) = 0;
};

// Cover area pages are negative (-1, -3).
bool PickCover(ebook& book, PictureChooser& chooser, const std::function<void()>& repaint = {});
bool InsertPictureOrVideo(ebook& book, int page, PictureChooser& chooser);
bool InsertVideoAddress(ebook& book, int page, UserPrompt& prompt, const TextTranslator& tr = {});
bool DeletePicture(ebook& book, int page, bool twoPageMode, bool downloadRunning);
// Starts a new book (through `startNewBook`) holding the chosen pictures.
bool MakePhotoAlbum(ebook& book, PictureChooser& chooser, const std::function<void()>& startNewBook);
// Turns the picture at the page 90° counter-clockwise.
bool RotatePicture(ebook& book, int page);
void RotateAllPictures(ebook& book);
bool MoveCaptionsEarlier(ebook& book, int page);
void MoveCaptionsLater(UserPrompt& prompt);
// Removes every text item, leaving the pictures.
void DropAllText(ebook& book);

}  // namespace pelko
