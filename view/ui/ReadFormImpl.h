#pragma once
// The reader window's state, shared by the window and its input classes
// (ReaderInput, ReaderEditing); only their source files include it.
#include <QFont>
#include <QImage>
#include <QMap>
#include <QPoint>
#include <QSize>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/BookIO.h"
#include "core/PageThread.h"
#include "view/EmbeddedFonts.h"
#include "view/PageRenderer.h"
#include "view/TextEditor.h"
#include "view/commands/ReaderCommandModule.h"
#include "view/ui/ReadForm.h"
#include "view/ui/ReaderEditing.h"
#include "view/ui/ReaderInput.h"

class QAction;
class QLabel;
class QMovie;
class QSoundEffect;
class QTextEdit;
class QTimer;

namespace pelko {

class UserPrompt;

struct ReadForm::Impl {
  Impl(AppState& state, UserPrompt& prompt) : state_(state), prompt_(prompt) {}

  AppState& state_;
  UserPrompt& prompt_;
  QFont readerFont_;
  EmbeddedFonts embeddedFonts_;  // an EPUB book's own fonts while it is open
  std::unique_ptr<TPageThread> pageThread_;
  std::unique_ptr<BookIO> bookIO_;
  QTimer* pollTimer_ = nullptr;
  QTimer* animationTimer_ = nullptr;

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
  Caret anchor_;
  bool captionDrag_ = false;
  QPoint dragStart_, dragNow_;
  std::shared_ptr<TMyPic> captionTarget_;
  QTextEdit* captionEditor_ = nullptr;
  bool bookChanged_ = false;
  bool quitWithoutQuestions_ = false;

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

  // Keys, mouse, wheel and gestures; typing and the caret in edit mode.
  std::unique_ptr<ReaderInput> input;
  std::unique_ptr<ReaderEditing> editing;
};

}  // namespace pelko
