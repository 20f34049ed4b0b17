#pragma once
#include <QFont>
#include <QImage>
#include <QMainWindow>

#include <functional>
#include <memory>

#include "core/PageThread.h"
#include "view/EmbeddedFonts.h"
#include "view/PageNavigator.h"
#include "view/PageRenderer.h"
#include "view/TextEditor.h"
#include "view/commands/ReaderCommandModule.h"
#include "view/ui/SettingsForm.h"

class QMenu;

namespace pelko {

struct AppState;
class UserPrompt;
class BookIO;
class ReaderEditing;
class ReaderInput;

// The reader window: owns the current book's page thread, draws the spread
// into the page buffer, keeps the command registry and hands input to
// ReaderInput (keys through the key table, mouse, wheel, gestures) and
// ReaderEditing (edit mode).  The menu commands live in the modules of
// view/commands/, which reach the window through ReaderContext.
class ReadForm : public QMainWindow, public ReaderContext {
  Q_OBJECT
 public:
  ReadForm(AppState& state, UserPrompt& prompt, QWidget* parent = nullptr);
  ~ReadForm() override;

  // Opens a book file chosen by the user, an association or the command
  // line; shows "无法打开本书！" itself on failure.
  bool OpenFile(const QString& path) override;
  // Loads the path into the current book and (re)starts pagination.
  bool open(const QString& path, bool reformat, bool resetMode);
  // n is 1-based.
  void Gotopage(int n) override;
  // Selects length characters from the 1-based position on a line of the
  // current text segment.
  void SetSelection(int line, int position, int length);
  // Stops a running pagination and waits for it.
  void StopPagination();
  // Lays the open book out again for a new font, margin, spacing or paper.
  void Relayout() override;
  void SetReaderFont(const QFont& font) override;

  // Before the first show: takes the size the stored display mode will give
  // the window (maximised, full screen), so that the book opened next is
  // laid out once for the size it is shown at.
  void TakeDisplayModeSize();

  // Size of the reading area (below the menu) of a new reader window.
  static constexpr QSize kDefaultReadingArea{1024, 720};

  // Save and load of the current book (containers, close query).
  BookIO& Books() override;

  const QFont& ReaderFont() const override;
  bool SinglePageMode() const;

  // Page commands.
  void NextPageClick() override;
  void PrevPageClick() override;
  void Next10PageClick() override;
  void Prev10PageClick() override;
  void FirstPageClick() override;
  void LastPageClick() override;

  void SetDisplayMode(int mode) override;
  int DisplayMode() const override;
  // 0-based page under the cursor, -1 over a cover, -3 when none.
  int getpage() const override;
  int GetPageAt(QPoint p) const;
  // Book editing commands that other parts provide; the menu item of that
  // name is enabled once one is installed.  The argument is the page at
  // which the context menu was opened.
  void SetBookCommand(const QString& actionName, std::function<void(int page)> command) override;
  QAction* Action(const QString& name) const override;

  const PaintResult& LastPaint() const override;
  const QImage& PageBuffer() const;
  ViewSettings& View() override;
  bool EditMode() const override;
  void SetEditMode(bool on) override;
  void ApplyEdit(EditCommand command) override;
  // Types one character (or Backspace, Enter) at the caret in edit mode.
  void TypeCharacter(QChar c, bool ctrl = false) override;
  Caret CaretPosition() const;
  void PlaceCaretAt(Caret c);
  bool BookChanged() const override;

  // What the settings dialog calls to show a changed global paper,
  // wallpaper, font or spacing in the reader at once.
  ViewHooks SettingsHooks() override;
  // The same for the open book's own paper and wallpaper: the pictures
  // also go into the book so that saving keeps them.
  ViewHooks BookViewHooks() override;
  // Closes the open book (with its save questions) and starts an empty,
  // unnamed one.  False when the open book stays.
  bool StartNewBook() override;
  bool QuitWithoutQuestions() const;

  // What the command modules use of the window (see ReaderContext).
  AppState& State() override;
  UserPrompt& Prompt() override;
  QWidget* Window() override { return this; }
  QAction* AddAction(const QString& name, const char* caption, const QKeySequence& key, std::function<void()> fn,
                     bool checkable = false) override;
  void AddToMenu(ReaderMenu menu, const QString& name) override;
  std::function<void(int page)> BookCommand(const QString& actionName) const override;
  void SetDocumentOpener(std::function<bool(const QString&)> opener) override;
  void SetWebBookHooks(WebBookHooks hooks) override;
  void OnPageShown(std::function<void(int page)> fn) override;
  void OnBookOpened(std::function<void()> fn) override;
  void OnMenuAboutToShow(std::function<void()> fn) override;
  void OnPaintOverlay(std::function<void(QPainter&)> fn) override;
  void RelayoutIfGeometryChanged() override;
  void UpdateGeometry() override;
  void WaitForPagination() override;
  void RequestRepaint() override { update(); }
  void RepaintNow() override { repaint(); }
  void MarkBookChanged() override;
  void MarkBookSaved() override;
  void CopySelection() override;
  void PasteClipboard() override;
  int TakeMenuPage() override;
  // Registers one more command module after the built-in ones.
  void AddCommandModule(std::unique_ptr<ReaderCommandModule> module);
  // The reader's context menu as it would pop up now (owned by the caller
  // until shown; it deletes itself once closed).
  QMenu* BuildContextMenu();

 signals:
  // A paint finished with the book's first pages (or with no book).
  void PageDrawn();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void closeEvent(QCloseEvent*) override;
  void showEvent(QShowEvent*) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void inputMethodEvent(QInputMethodEvent*) override;

 private:
  friend class ReaderInput;
  friend class ReaderEditing;
  struct Impl;

  void RegisterCommandModules();
  void ComputeGeometryForWindow();
  void ApplyPageMove(PageCommand command, int arg = 0);
  void PlayFlipSound();
  void UpdateAnimatedPictures();
  void ApplyStoredShortcuts();
  void PaginationFinished();
  void StartPageThread(TPageThread::Options options);
  void WaitForFirstSpread();
  // True when every line of the spread on show exists.
  bool SpreadComplete() const;
  // Lays a book that is still being read out again for the new geometry and
  // reads on from where the stopped run was; false when the run cannot be
  // continued so (the caller then falls back to a full new layout).
  bool RestartPagination();
  void SyncModified();
  void NotifyPageShown();
  QImage LoadPicture(const QString& file, const QImage& fallback) const;

  std::unique_ptr<Impl> d;
};

}  // namespace pelko
