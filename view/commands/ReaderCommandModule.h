#pragma once
#include <QKeySequence>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QFont;
class QPainter;
class QWidget;

namespace pelko {

struct AppState;
struct PaintResult;
struct ViewHooks;
struct ViewSettings;
class BookIO;
class DownloadSource;
class UserPrompt;

// How to add a reader feature
// ---------------------------
// Every group of reader commands (navigation, editing, paper and fonts,
// contents, export, book information, the clock, and every later feature:
// read aloud, bookmarks, printing, search, pictures, music, video,
// dictionary, downloads…) is one module in its own file under
// view/commands/.  The reader window paints, takes input and dispatches; it
// never grows a command of its own.
//
//  1. Write view/commands/<Feature>Commands.cpp with a class derived from
//     ReaderCommandModule and a factory function
//         std::unique_ptr<ReaderCommandModule> Make<Feature>Commands();
//     Put the engine (everything a test can drive without a window) in the
//     feature's own library folder (view/, core/, web/…), not in the module.
//  2. In Register(ReaderContext& ctx):
//       - create each command with ctx.AddAction(name, caption, key, fn).
//         The caption is a translation key (a row of translations.tsv); the
//         name is the stable identifier that stored shortcuts and tests use.
//         The reader menu already lists the names of the commands still to
//         come (Search, ReadAloud, Dictionary, Bookmarks, Print, SlideShow,
//         Upload, CheckUpdate, CloseSession) as disabled placeholders: adding
//         an action of such a name takes the placeholder over, in its place
//         in the menu and with its default shortcut unless you give one.
//       - put a new name into the context menu with ctx.AddToMenu(menu,
//         name) (it goes to the end of that menu);
//       - react to the reader with ctx.OnPageShown (the first page shown
//         changed: read aloud, bookmarks, music), ctx.OnBookOpened,
//         ctx.OnMenuAboutToShow (refresh check marks) and ctx.OnPaintOverlay
//         (draw over the finished page, in window coordinates);
//       - reach the book and the settings through ctx.State(), ask the user
//         through ctx.Prompt(), parent dialogs on ctx.Window().
//  3. Add the factory's declaration and one line to the list in
//     ReaderCommandModule.cpp.  The order of that list is the order in which
//     modules register.
//
// Tests drive a module through the window's actions:
//     form.Action("Search")->trigger();

// How the reader reads a web novel while it downloads: an http(s) address
// given to OpenFile goes to openAddress; the book "http" is laid out from
// the download that download() hands over; stop() runs before the book is
// closed (the download ends and is joined there); interrupt() runs before
// the same book is laid out again (the download pauses and goes on after).
struct WebBookHooks {
  std::function<bool(const QString& address)> openAddress;
  std::function<std::shared_ptr<DownloadSource>()> download;
  std::function<void()> stop;
  std::function<void()> interrupt;
};

// The submenus of the reader's context menu.
enum class ReaderMenu { Top, Display, MiddleLine, InterlineRule, Edit, Tools, Export, Bottom };

// The caret and editing commands of edit mode.
enum class EditCommand {
  Right,
  Left,
  LineEnd,
  LineStart,
  LineUp,
  LineDown,
  PageDown,
  PageUp,
  DeleteForward,  // the selection, else the character after the caret
  InsertDateTime,
  Paste,
};

// What a command module may use of the reader.  The reader window
// implements it; a module keeps the reference for the window's lifetime.
class ReaderContext {
 public:
  virtual ~ReaderContext() = default;

  virtual AppState& State() = 0;
  virtual UserPrompt& Prompt() = 0;
  // The reader window: parent of dialogs and owner of timers.
  virtual QWidget* Window() = 0;
  // Save and load of the current book.
  virtual BookIO& Books() = 0;
  virtual ViewSettings& View() = 0;

  // Creates a command of the window (or takes over a placeholder of that
  // name).  A command without fn stays disabled.
  virtual QAction* AddAction(const QString& name, const char* caption, const QKeySequence& key,
                             std::function<void()> fn, bool checkable = false) = 0;
  virtual QAction* Action(const QString& name) const = 0;
  // Lists a command in a context menu that does not list it yet.
  virtual void AddToMenu(ReaderMenu menu, const QString& name) = 0;
  // Book editing commands other parts provide (see ReadForm).
  virtual void SetBookCommand(const QString& actionName, std::function<void(int page)> command) = 0;
  virtual std::function<void(int page)> BookCommand(const QString& actionName) const = 0;
  // Opens a document the reader shows through a viewer of its own (PDF,
  // DjVu): true when it was opened into the book.
  virtual void SetDocumentOpener(std::function<bool(const QString& path)> opener) = 0;
  virtual void SetWebBookHooks(WebBookHooks hooks) = 0;
  // What the last paint drew where (picture and video cells).
  virtual const PaintResult& LastPaint() const = 0;

  // Notifications.  page is the 0-based first page of the spread shown.
  virtual void OnPageShown(std::function<void(int page)> fn) = 0;
  virtual void OnBookOpened(std::function<void()> fn) = 0;
  virtual void OnMenuAboutToShow(std::function<void()> fn) = 0;
  virtual void OnPaintOverlay(std::function<void(QPainter&)> fn) = 0;

  // The reader's state and operations.
  virtual const QFont& ReaderFont() const = 0;
  virtual void SetReaderFont(const QFont& font) = 0;
  virtual void Relayout() = 0;
  virtual void RelayoutIfGeometryChanged() = 0;
  // Computes the page geometry for the window's size without a new layout.
  virtual void UpdateGeometry() = 0;
  // Waits until the page thread delivered every line.
  virtual void WaitForPagination() = 0;
  virtual void RequestRepaint() = 0;
  virtual void RepaintNow() = 0;
  // The open book was changed by a command (asked about when it closes).
  virtual void MarkBookChanged() = 0;
  virtual void MarkBookSaved() = 0;
  virtual bool BookChanged() const = 0;
  virtual bool EditMode() const = 0;
  virtual void SetEditMode(bool on) = 0;
  virtual void ApplyEdit(EditCommand command) = 0;
  virtual void TypeCharacter(QChar c, bool ctrl) = 0;
  virtual void CopySelection() = 0;
  virtual void PasteClipboard() = 0;
  // The page where the context menu was opened (once), else the one under
  // the cursor.
  virtual int TakeMenuPage() = 0;
  virtual int getpage() const = 0;
  virtual void Gotopage(int n) = 0;
  virtual void NextPageClick() = 0;
  virtual void PrevPageClick() = 0;
  virtual void Next10PageClick() = 0;
  virtual void Prev10PageClick() = 0;
  virtual void FirstPageClick() = 0;
  virtual void LastPageClick() = 0;
  virtual void SetDisplayMode(int mode) = 0;
  virtual int DisplayMode() const = 0;
  virtual bool OpenFile(const QString& path) = 0;
  // Closes the open book (with its questions) for a new, empty one.
  virtual bool StartNewBook() = 0;
  virtual ViewHooks SettingsHooks() = 0;
  virtual ViewHooks BookViewHooks() = 0;
};

// One group of reader commands.
class ReaderCommandModule {
 public:
  virtual ~ReaderCommandModule() = default;
  virtual void Register(ReaderContext& ctx) = 0;
};

// Every module, in registration order.
std::vector<std::unique_ptr<ReaderCommandModule>> MakeReaderCommandModules();

// The context menu: the command names of each menu in order; "" is a
// separator.  Names without a command are left out when the menu is built.
QStringList ReaderMenuLayout(ReaderMenu menu);
// The caption (translation key) of a submenu; empty for Top and Bottom.
const char* ReaderMenuTitle(ReaderMenu menu);

}  // namespace pelko
