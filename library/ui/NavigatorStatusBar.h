#pragma once
#include <QObject>
#include <QPixmap>

class QLabel;
class QStatusBar;

namespace pelko {

// The navigator's four status panels: 0 the theme (or proxy) icon and the
// program's version, 1 the chat state, 2 membership and music, 3 messages.
// Panels 0..2 report double clicks.
class NavigatorStatusBar : public QObject {
  Q_OBJECT
 public:
  explicit NavigatorStatusBar(QStatusBar* bar);

  // Panel 0 keeps its text beside the picture `ShowIcon` draws; the others
  // show it.  Panels outside 0..3 are ignored.
  void SetText(int panel, const QString& text);
  QString Text(int panel) const;
  // Panel 0's picture: the icon with `text` beside it, which becomes the
  // panel's text.
  void ShowIcon(const QPixmap& icon, const QString& text, const QColor& textColour);
  QLabel* Panel(int panel) const { return panel >= 0 && panel < 4 ? panels_[panel] : nullptr; }

 signals:
  // Panel 0 wants its picture drawn again (its text changed).
  void IconNeeded();
  void PanelDoubleClicked(int panel, QPoint at, Qt::KeyboardModifiers mods);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QLabel* panels_[4] = {};
};

}  // namespace pelko
