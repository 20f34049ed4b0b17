#pragma once
#include <QFont>
#include <QMainWindow>

#include <memory>

class QTimer;

namespace pelko {

struct AppState;
class UserPrompt;
class TPageThread;
class QtMeasurer;
class BookIO;

// The reader window: owns the current book's page thread and draws pages.
class TReadForm : public QMainWindow {
  Q_OBJECT
 public:
  TReadForm(AppState& state, UserPrompt& prompt, QWidget* parent = nullptr);
  ~TReadForm() override;

  // Opens a book file chosen by the user, an association or the command
  // line; shows "无法打开本书！" itself on failure.
  bool OpenFile(const QString& path);
  // Loads the path into the current book and (re)starts pagination.
  bool open(const QString& path, bool reformat, bool resetMode);
  // n is 1-based.
  void Gotopage(int n);
  // Stops a running pagination and waits for it.
  void StopPagination();
  // Lays the open book out again for a new font, margin, spacing or paper.
  void Relayout();
  void SetReaderFont(const QFont& font);

  // Size of the reading area (below the menu) of a new reader window.
  static constexpr QSize kDefaultReadingArea{1024, 720};

  // Save and load of the current book (containers, close query).
  BookIO& Books() { return *bookIO_; }

  const QFont& ReaderFont() const { return readerFont_; }
  bool SinglePageMode() const;

 signals:
  // A paint finished with the book's first pages (or with no book).
  void PageDrawn();

 protected:
  void paintEvent(QPaintEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void closeEvent(QCloseEvent*) override;

 private:
  void ComputeGeometryForWindow();
  void TurnPages(int delta);
  void DrawPage(QPainter& p, int page, int x);
  void PaginationFinished();

  AppState& state_;
  UserPrompt& prompt_;
  QFont readerFont_;
  std::unique_ptr<TPageThread> pageThread_;
  std::unique_ptr<BookIO> bookIO_;
  QTimer* pollTimer_;
  QTimer* relayoutTimer_ = nullptr;
  QSize laidOutFor_;  // text area of the current layout
};

}  // namespace pelko
