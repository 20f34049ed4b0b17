#pragma once
#include <QObject>
#include <QStringList>

#include <memory>

#include "core/ui/QtUserPrompt.h"
#include "view/AppState.h"

namespace pelko {

class ReadForm;
class Tsearchform;
class TSeePicForm;
class NavigateForm;
class TBookmarkForm;
class TAccelForm;
class TFormBookInfo;
class TFormDics;
class TFormDic;
class TAuthenticationForm;
class TSettingsForm;
class TAboutForm;
class TTextSplitForm;
class TImeForm;
class SingleInstanceServer;
class InstanceBroadcast;

// Start-up: language, windows in their fixed order, the main-window choice
// and the hand-over of the command-line argument.
class Application : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QString screenshotPath;   // --screenshot OUT.png
    // --screenshot-laid-out OUT.png: the shot waits until the whole book is
    // laid out (benchmarks of the complete layout's memory).
    bool screenshotAfterLayout = false;
    bool nonInteractive = false;
    bool registerAssociations = true;
  };

  explicit Application(Options options);
  ~Application() override;

  // Runs start-up and the UI loop; returns the process exit status.
  int Run(const QStringList& args);

  // Object names of the windows in creation order (for tests).
  QStringList CreationOrder() const { return creationOrder_; }
  AppState& State() { return state_; }
  ReadForm* Reader() const { return reader_; }
  NavigateForm* Navigator() const { return navigator_; }

  // Creates every window (the input-method window unless the argument is a
  // picture).  Exposed for tests.
  void CreateWindows(const QString& startArgument);

  // Switches the interface language and translates every open window.
  void SetInterfaceLanguage(int index);

 private:
  void ChooseLanguage(int switchIndex);
  void PrepareFolders();
  void TakeScreenshotOf(QWidget* w);
  int Loop(QWidget* main);

  Options options_;
  AppState state_;
  QtUserPrompt prompt_;
  QStringList creationOrder_;
  ReadForm* reader_ = nullptr;
  Tsearchform* search_ = nullptr;
  TSeePicForm* seePic_ = nullptr;
  NavigateForm* navigator_ = nullptr;
  TBookmarkForm* bookmarks_ = nullptr;
  TAccelForm* accel_ = nullptr;
  TFormBookInfo* bookInfo_ = nullptr;
  TFormDics* dics_ = nullptr;
  TFormDic* dic_ = nullptr;
  TAuthenticationForm* auth_ = nullptr;
  TSettingsForm* settings_ = nullptr;
  TAboutForm* about_ = nullptr;
  TTextSplitForm* splitter_ = nullptr;
  TImeForm* ime_ = nullptr;
  std::vector<std::unique_ptr<QWidget>> windows_;
  SingleInstanceServer* instanceServer_ = nullptr;
  InstanceBroadcast* broadcast_ = nullptr;  // notices to the user's other instances
};

}  // namespace pelko
