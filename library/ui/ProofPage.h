#pragma once
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelko {

struct AppState;
class OnlineLibrary;

// "校书": the proofreading queue.  Check-in fetches the books held for this
// member; the first column (the new name) is edited in place, Delete clears
// it (the book is rejected); check-out sends every row's names.
class ProofPage : public QWidget {
  Q_OBJECT
 public:
  ProofPage(AppState& state, std::function<std::shared_ptr<OnlineLibrary>()> library, QWidget* parent = nullptr);

  void CheckinClick();
  void CheckoutClick();
  void HelpClick();
  bool busy() const { return busy_; }

  QTreeWidget* checkbooks = nullptr;
  QPushButton* Checkin = nullptr;
  QPushButton* Checkout = nullptr;
  QPushButton* Help = nullptr;
  // Tests answer with their own.
  std::function<void(const QString&)> message;
  std::function<bool(const QString&)> confirm;

 signals:
  void OpenBookRequested(const QString& path);
  void OpenPageRequested(const QString& address);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void RunInBackground(std::function<void()> work, std::function<void()> done);
  void MarkRow(QTreeWidgetItem* item);
  void OpenRow(QTreeWidgetItem* item);

  AppState& state_;
  std::function<std::shared_ptr<OnlineLibrary>()> library_;
  bool busy_ = false;
  bool filling_ = false;
};

}  // namespace pelko
