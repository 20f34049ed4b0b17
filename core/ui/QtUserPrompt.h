#pragma once
#include <QWidget>

#include "base/UserPrompt.h"

namespace pelko {

// Dialog answers for UserPrompt.  Non-interactive (screenshots, scripts):
// messages go to stderr, questions get "no" and choices their unattended
// answer.
class QtUserPrompt : public UserPrompt {
 public:
  explicit QtUserPrompt(bool nonInteractive = false) : nonInteractive_(nonInteractive) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void Message(const QString& text) override;
  bool Ask(const QString& question) override;
  std::optional<QString> Input(const QString& title, const QString& prompt, const QString& initial,
                               bool secret) override;
  QString ChooseOpenFile(const QString& title, const QString& filter) override;
  QString ChooseSaveFile(const QString& title, const QString& suggested, const QString& filter) override;
  std::optional<int> ChooseItem(const QString& title, const QString& prompt, const QStringList& items,
                                int current) override;
  std::optional<int> Choose(const QString& question, const QStringList& answers, int unattended) override;

  // "信息" on a Chinese interface, "Information" elsewhere.
  static QString Caption();
  // Installs the Qt dispatcher behind PostToUi.
  static void InstallUiPoster();

 private:
  bool nonInteractive_;
  QWidget* parent_ = nullptr;
};

}  // namespace pelko
