#pragma once
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace pelko {

struct AppState;
class DictionaryShelf;

// "设置词典": the dictionary switch and the link of each book language to a
// local dictionary or the online one.
class TFormDics : public QWidget {
  Q_OBJECT
 public:
  explicit TFormDics(AppState& state, QWidget* parent = nullptr);
  ~TFormDics() override;

  // The dialog of a program state, if one exists.
  static TFormDics* For(AppState& state);

  // Fills the controls from the settings (each time the dialog opens).
  void Refresh();
  void ComboLanguageChange();
  void BtnSetLinkClick();
  void BtnAddLangClick();
  void BtnOKClick();

  QCheckBox* CkEnableDic = nullptr;
  QComboBox* ComboLanguage = nullptr;
  QComboBox* ComboDics = nullptr;

 signals:
  // OK: the dictionary switch as the dialog left it.
  void Accepted(bool enabled);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  AppState& state_;
  std::shared_ptr<DictionaryShelf> shelf_;
};

}  // namespace pelko
