#pragma once
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>

#include "core/PageThread.h"
#include "view/EmbeddedFonts.h"
#include "view/PageNavigator.h"
#include "view/PageRenderer.h"
#include "view/TextEditor.h"
#include "view/commands/ReaderCommandModule.h"
#include "view/ui/SettingsForm.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMovie;
class QSoundEffect;
class QTextEdit;
class QTimer;
class QTemporaryDir;
class QGestureEvent;

namespace pelko {

struct AppState;
class UserPrompt;
class QtMeasurer;
class BookIO;

// The reader window: owns the current book's page thread, draws the spread
// into the page buffer and turns keys, mouse, wheel and gestures into page,
// display and editing commands.  The menu commands live in the modules of
// view/commands/, which reach the window through ReaderContext.
class TReadForm : public QMainWindow, public ReaderContext {
  Q_OBJECT
 public:
  TReadForm(AppState& state, UserPrompt& prompt, QWidget* parent = nullptr);
  ~TReadForm() override;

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
  BookIO& Books() override { return *bookIO_; }

  const QFont& ReaderFont() const override { return readerFont_; }
  bool SinglePageMode() const;

  // Page commands.
  void NextPageClick() override;
  void PrevPageClick() override;
  void Next10PageClick() override;
  void Prev10PageClick() override;
  void FirstPageClick() override;
  void LastPageClick() override;

  void SetDisplayMode(int mode) override;
  int DisplayMode() const override { return view_.displayMode; }
  // 0-based page under the cursor, -1 over a cover, -3 when none.
  int getpage() const override;
  int GetPageAt(QPoint p) const;
  // Book editing commands that other parts provide; the menu item of that
  // name is enabled once one is installed.  The argument is the page at
  // which the context menu was opened.
  void SetBookCommand(const QString& actionName, std::function<void(int page)> command) override;
  QAction* Action(const QString& name) const override { return actions_.value(name); }

  const PaintResult& LastPaint() const override { return lastPaint_; }
  const QImage& PageBuffer() const { return pageBuffer_; }
  ViewSettings& View() override { return view_; }
  bool EditMode() const override { return editMode_; }
  void SetEditMode(bool on) override;
  // Edit-mode commands: 0 right, 1 left, 2 end of line, 3 start of line,
  // 4 line up, 5 line down, 6 page down, 7 page up, 8 delete, 9 insert the
  // date and time, 10 paste text.
  void EditCommand(int code) override;
  // Types one character (or Backspace, Enter) at the caret in edit mode.
  void TypeCharacter(QChar c, bool ctrl = false) override;
  Caret CaretPosition() const { return caret_; }
  void PlaceCaretAt(Caret c);
  bool BookChanged() const override { return bookChanged_; }

  // What the settings dialog calls to show a changed global paper,
  // wallpaper, font or spacing in the reader at once.
  ViewHooks SettingsHooks() override;
  // The same for the open book's own paper and wallpaper: the pictures
  // also go into the book so that saving keeps them.
  ViewHooks BookViewHooks() override;
  // Closes the open book (with its save questions) and starts an empty,
  // unnamed one.  False when the open book stays.
  bool StartNewBook() override;
  bool QuitWithoutQuestions() const { return quitWithoutQuestions_; }

  // What the command modules use of the window (see ReaderContext).
  AppState& State() override { return state_; }
  UserPrompt& Prompt() override { return prompt_; }
  QWidget* Window() override { return this; }
  QAction* AddAction(const QString& name, const char* caption, const QKeySequence& key, std::function<void()> fn,
                     bool checkable = false) override;
  void AddToMenu(ReaderMenu menu, const QString& name) override;
  std::function<void(int page)> BookCommand(const QString& actionName) const override {
    return bookCommands_.value(actionName);
  }
  void SetDocumentOpener(std::function<bool(const QString&)> opener) override { documentOpener_ = std::move(opener); }
  void SetWebBookHooks(WebBookHooks hooks) override { webBook_ = std::move(hooks); }
  void OnPageShown(std::function<void(int page)> fn) override { pageShown_.push_back(std::move(fn)); }
  void OnBookOpened(std::function<void()> fn) override { bookOpened_.push_back(std::move(fn)); }
  void OnMenuAboutToShow(std::function<void()> fn) override { menuAboutToShow_.push_back(std::move(fn)); }
  void OnPaintOverlay(std::function<void(QPainter&)> fn) override { paintOverlays_.push_back(std::move(fn)); }
  void RelayoutIfGeometryChanged() override;
  void UpdateGeometry() override;
  void WaitForPagination() override;
  void RequestRepaint() override { update(); }
  void RepaintNow() override { repaint(); }
  void MarkBookChanged() override { bookChanged_ = true; }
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
  void RegisterCommandModules();
  void ComputeGeometryForWindow();
  void ApplyPageMove(PageCommand command, int arg = 0);
  void PlayFlipSound();
  void FormClick(QPoint at);
  void ContentsClick(QPoint at);
  void OpenPicture(const QImage& picture);
  void DragPictureOut(int page);
  void SaveCoverPicture();
  void SavePictureUnderCursor();
  void AppendReaderNotice();
  void GestureDone(int gesture);
  void UpdateAnimatedPictures();
  void EnsureCaretVisible();
  void AfterEdit();
  bool RunEdit(const std::function<bool()>& edit);
  void UpdateSelectionFromDrag();
  void ApplyStoredShortcuts();
  std::shared_ptr<TSegment> CaretSegment() const;
  int CaretSegmentIndex() const;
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

  AppState& state_;
  UserPrompt& prompt_;
  QFont readerFont_;
  EmbeddedFonts embeddedFonts_;  // an EPUB book's own fonts while it is open
  std::unique_ptr<TPageThread> pageThread_;
  std::unique_ptr<BookIO> bookIO_;
  QTimer* pollTimer_;
  QTimer* animationTimer_;

  ViewSettings view_;
  mutable TPageRenderer renderer_;
  PaintResult lastPaint_;
  PageCurl curl_;
  QImage pageBuffer_;

  QMap<QString, QAction*> actions_;
  QMap<QString, std::function<void(int)>> bookCommands_;
  // The command modules and what they listen to.
  std::vector<std::unique_ptr<ReaderCommandModule>> modules_;
  std::vector<std::function<void(int)>> pageShown_;
  std::function<bool(const QString&)> documentOpener_;
  WebBookHooks webBook_;
  std::vector<std::function<void()>> bookOpened_;
  std::vector<std::function<void()>> menuAboutToShow_;
  std::vector<std::function<void(QPainter&)>> paintOverlays_;
  QMap<ReaderMenu, QStringList> menuAdditions_;
  int pageShownLast_ = -100;
  std::optional<int> menuPage_;  // page under the context menu while it is open

  // Editing and selection.
  bool editMode_ = false;
  Caret caret_;
  std::shared_ptr<TSegment> caretSegment_;
  bool selecting_ = false;
  Caret anchor_;
  bool captionDrag_ = false;
  QPoint dragStart_, dragNow_;
  std::shared_ptr<TMyPic> captionTarget_;
  QTextEdit* captionEditor_ = nullptr;
  bool bookChanged_ = false;
  bool quitWithoutQuestions_ = false;

  // Mouse and gestures.
  QPoint pressPoint_;
  bool pressed_ = false;
  bool moved_ = false;
  QVector<QPointF> stroke_;
  bool stroking_ = false;
  QElapsedTimer lastMoveTime_;
  QPoint lastMovePoint_;

  // Pictures shown over the page, sounds, clock and alarm.
  QLabel* animated_[2] = {nullptr, nullptr};
  QMovie* movies_[2] = {nullptr, nullptr};
  QSoundEffect* sounds_[3] = {nullptr, nullptr, nullptr};
  bool displayModeApplied_ = false;
  bool displayModePending_ = false;
  std::unique_ptr<QTemporaryDir> dragFolder_;
  QTimer* relayoutTimer_ = nullptr;
  QSize laidOutFor_;  // text area of the current layout
  bool relayoutInPlace_ = false;  // open() breaks the book's own items again
  // The paper and wallpaper a book without its own falls back to.
  QImage defaultPaper_, defaultWallpaper_;
};

}  // namespace pelko
