#pragma once
#include <QStringList>
#include <QWidget>

#include <functional>

class QListWidget;
class QPushButton;

namespace pelko {

struct AppState;

// The bookmark dialog: the titles of the open book's bookmarks and the
// buttons "增加", "跳转" and "删除".  The reader's bookmark module fills it
// and decides what the buttons do.
class TBookmarkForm : public QWidget {
  Q_OBJECT
 public:
  explicit TBookmarkForm(AppState& state, QWidget* parent = nullptr);

  std::function<void()> onAdd;
  std::function<void(int row)> onJump;
  std::function<void(int row)> onDelete;

  void SetTitles(const QStringList& titles);
  QListWidget* ListBox1() const { return list_; }
  // The buttons' actions, for the module and tests.
  void AddBtnClick();
  void JumpBtnClick();
  void DeleteBtnClick();

 private:
  AppState& state_;
  QListWidget* list_;
};

}  // namespace pelko
