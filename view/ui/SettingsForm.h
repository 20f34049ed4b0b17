#pragma once
#include <QColor>
#include <QDialog>
#include <QFont>

#include <functional>

class QComboBox;
class QCheckBox;
class QLineEdit;
class QLabel;
class QListWidget;
class QFontDialog;

namespace pelko {

struct AppState;
class BookIO;

// Colours are kept as decimal integers with red in the low byte.
int ColorToSetting(const QColor& c);
QColor SettingToColor(int value);

// The font dialog with a custom-colour entry first in its colour list.
class TFontColorDialog : public QDialog {
  Q_OBJECT
 public:
  TFontColorDialog(const QFont& font, const QColor& color, QWidget* parent = nullptr);
  QFont SelectedFont() const;
  QColor SelectedColor() const;
  // Runs the dialog; false when cancelled.
  static bool GetFont(QFont& font, QColor& color, QWidget* parent);

 private:
  void PaintCustomEntry();
  ::QFontDialog* fonts_;
  QComboBox* colors_;
  QColor custom_;
};

// What the settings and menu commands need from the reader to show a change
// at once (the reader's painting is its own).
struct ViewHooks {
  std::function<void()> repaint;
  std::function<void()> relayout;                   // paper size or spacing changed
  std::function<void(const QString& file)> wallpaper;  // "" = the built-in one
  std::function<void(const QString& file)> paper;      // "" = the built-in one
  std::function<void(const QColor&)> wallpaperColor;
};

// "设置": the common settings, edited in place.
class TSettingsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TSettingsForm(AppState& state, QWidget* parent = nullptr);
  ViewHooks hooks;
  QColor wallpaperColor{188, 143, 143};

  // Fills the controls from the settings (called on show).
  void LoadControls();
  // "确认": takes the OK-time values.
  void Apply();

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void WallpaperChosen(int index);
  void PaperChosen(int index);
  void HighlightChosen(int index);
  void ChooseFont();

  AppState& state_;
  QComboBox* wallpaper_;
  QComboBox* paper_;
  QCheckBox* flipSound_;
  QCheckBox* antiAlias_;
  QLineEdit* hspace_;
  QLineEdit* vspace_;
  QLineEdit* margin_;
  QLineEdit* epubIndent_;
  QComboBox* middleLine_;
  QListWidget* highlight_;
  QComboBox* upgrade_;
  QListWidget* assoc_;
  QLabel* secretsPlace_ = nullptr;  // where passwords are kept
  bool assocChanged_ = false;
  bool loading_ = false;
};

// Menu commands on the open book's paper and wallpaper, with a live preview
// of wallpapers while the picture dialog's selection changes.
void ChooseBookPaper(QWidget* parent, AppState& state, const ViewHooks& hooks);
void ChooseBookWallpaper(QWidget* parent, AppState& state, const ViewHooks& hooks);
void RestoreDefaultPaper(AppState& state, const ViewHooks& hooks);
void RestoreDefaultWallpaper(AppState& state, const ViewHooks& hooks);

// "把本书设为屏保": the open book becomes the screen-saver book and the
// settings are saved at once (not while running as an executable e-book).
bool SetScreenSaverBook(AppState& state);

// Single-setting commands (input boxes titled "设置").
bool AskEpubIndent(QWidget* parent, AppState& state);
bool AskBookFolder(QWidget* parent, AppState& state);
bool AskAuthor(QWidget* parent, AppState& state);

}  // namespace pelko
