#pragma once
#include <QDialog>

#include <memory>
#include <optional>

class QCheckBox;
class QLineEdit;

namespace pelko {

struct AppState;
struct MongolImeData;
class MongolInput;

// "蒙文输入": turns a romanised key into a traditional Mongolian word.  The
// candidates of the key are drawn vertically, nine to a page; a digit or
// the space bar picks one, "-" and "=" turn the pages.
class TImeForm : public QDialog {
  Q_OBJECT
 public:
  explicit TImeForm(AppState& state, QWidget* parent = nullptr);
  ~TImeForm() override;

  // The window of a program state, if one exists.
  static TImeForm* For(AppState& state);

  // The tables loaded and the input method usable.
  bool Available() const;
  // Lines of the transliteration table that were not two fields.
  QStringList TableWarnings() const;

  // Opens the window with the first character typed; the modal run returns
  // the chosen word, nothing when the window closed without a choice.
  std::optional<QString> Run(QChar first);
  // The same without waiting (tests): show, then read Chosen() after close.
  void Begin(QChar first);
  const std::optional<QString>& Chosen() const { return chosen_; }
  const MongolInput& Input() const { return *input_; }

  QLineEdit* Pinyin = nullptr;
  QCheckBox* ShowTrans = nullptr;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QString Shown(const QString& word) const;
  void FitHeight();

  AppState& state_;
  std::unique_ptr<MongolImeData> data_;
  std::unique_ptr<MongolInput> input_;
  std::optional<QString> chosen_;
};

}  // namespace pelko
