#pragma once
#include <QWidget>

#include <memory>

class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTextBrowser;
class QWebEngineView;

namespace pelko {

struct AppState;
struct LookupResult;
class DictionaryShelf;

// "词典": the small always-on-top window that shows the definition of the
// word under the mouse, with the word box and "加到生词本".
class TFormDic : public QWidget {
  Q_OBJECT
 public:
  explicit TFormDic(AppState& state, QWidget* parent = nullptr);
  ~TFormDic() override;

  // The window of a program state, if one exists.
  static TFormDic* For(AppState& state);

  // Applies a look-up at the screen point (x, y) of the mouse.
  void Show(const LookupResult& r, QPoint at);
  QString Word() const;
  // The definition shown from a local dictionary (HTML).
  const QString& ShownHtml() const { return shownHtml_; }
  QString ShownUrl() const;
  // "加到生词本": appends the word and what the window shows to the notebook.
  void BtnNewWordClick();

 private:
  void AddShown(const QString& html);
  QWebEngineView* Web();

  AppState& state_;
  QLineEdit* EditWord = nullptr;
  QPushButton* BtnNewWord = nullptr;
  QStackedWidget* pages_ = nullptr;
  QTextBrowser* text_ = nullptr;
  QWebEngineView* web_ = nullptr;
  QString shownHtml_;
  bool showingPage_ = false;
};

}  // namespace pelko
