#pragma once
#include <QDialog>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace pelko {

struct AppState;
class BookIO;
struct BookInfoFields;

// "书籍信息": title, author, language (by name), category and creator are
// editable; publisher, date, keywords and introduction are shown only.
class TFormBookInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TFormBookInfo(AppState& state, QWidget* parent = nullptr);

  void Show(const BookInfoFields& fields);
  BookInfoFields Edited() const;
  // Shows the dialog for the open book; on "确认" the changes are applied.
  bool EditBookInfo(BookIO& io);

 private:
  AppState& state_;
  QLineEdit* title_;
  QLineEdit* author_;
  QComboBox* language_;
  QComboBox* category_;
  QLineEdit* creator_;
  QLineEdit* publisher_;
  QLineEdit* date_;
  QLineEdit* keywords_;
  QPlainTextEdit* introduction_;
};

}  // namespace pelko
