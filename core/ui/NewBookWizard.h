#pragma once
#include <QImage>
#include <QWizard>

#include <functional>

class QPushButton;
class QRadioButton;

namespace pelko {

// "做书向导": four steps (kind of book, cover, body, finish) that guide a
// user through making a book; metadata, contents and saving are done in the
// reader afterwards.
class TNewBookWizard : public QWizard {
  Q_OBJECT
 public:
  enum Kind { kTextBook = 0, kPhotoAlbum = 1 };

  struct Hooks {
    // A picture file chosen by the user (empty: none).
    std::function<QString()> chooseCover;
    // Opens the body for the kind of book; false when nothing was opened.
    std::function<bool(Kind)> openBody;
  };

  explicit TNewBookWizard(Hooks hooks, QWidget* parent = nullptr);

  Kind kind() const;
  const QImage& cover() const { return cover_; }
  bool bodyMissing() const { return bodyMissing_; }

  // Presses a step's button as a person would (tests).
  void ChooseCoverClick();
  void OpenBodyClick();

 private:
  Hooks hooks_;
  QRadioButton* textBook_ = nullptr;
  QRadioButton* album_ = nullptr;
  QPushButton* bodyButton_ = nullptr;
  QImage cover_;
  bool bodyMissing_ = true;
};

}  // namespace pelko
