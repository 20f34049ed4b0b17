#pragma once
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace pelko {

struct AppState;

// The find dialog: a keyword, the hit list and a status line.  What a
// search finds and where a hit leads is decided by the reader's search
// module through the two callbacks.
class Tsearchform : public QWidget {
  Q_OBJECT
 public:
  explicit Tsearchform(AppState& state, QWidget* parent = nullptr);

  // Enter in the keyword field or the "搜索" button.
  std::function<void(const QString& keyword)> onSearch;
  // A double-clicked entry (its row).
  std::function<void(int row)> onActivate;

  void ShowResults(const QStringList& entries, const QString& status);
  QString Keyword() const;
  void SetKeyword(const QString& keyword);
  // For tests and the module: run the search as the button does, and
  // activate a row as a double click does.
  void Search();
  void Activate(int row);
  QListWidget* Results() const { return results_; }
  QLabel* Status() const { return status_; }

 private:
  AppState& state_;
  QLineEdit* keyword_;
  QPushButton* searchButton_;
  QListWidget* results_;
  QLabel* status_;
};

}  // namespace pelko
