#pragma once
#include <QMainWindow>

class QListWidget;
class QTimer;

namespace pelko {

struct AppState;

// The library navigator.
class TNavigateForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TNavigateForm(AppState& state, QWidget* parent = nullptr);
  // A media, HTML or picture file given on the command line or handed over
  // by a second instance.
  void OpenArgument(const QString& path);
  void EnableTimer(bool on);
  // The language commands "lang_cs" .. "lang_tb"; false for other words.
  bool RunLanguageCommand(const QString& command);

 signals:
  void OpenBookRequested(const QString& path);
  // The user chose an interface language (0..5).
  void LanguageRequested(int index);

 private:
  AppState& state_;
  QListWidget* list_;
  QTimer* timer_;
};

}  // namespace pelko
