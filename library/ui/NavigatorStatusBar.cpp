/*
 * Builds four labels in a status bar and keeps their texts. Panel 0 shows a picture instead of
 * text: `SetText` stores the text and emits `IconNeeded`, and the listener answers with
 * `ShowIcon`, which paints the icon and text together. Double clicks on panels 0..2 are caught by
 * this object's event filter and re-emitted with the panel's index.
 */
#include "library/ui/NavigatorStatusBar.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>

namespace pelko {

NavigatorStatusBar::NavigatorStatusBar(QStatusBar* bar) : QObject(bar) {
  // These are minimum widths. Panel 3 alone gets stretch factor 1, so it takes any width left
  // over.
  const int widths[4] = {120, 175, 300, 50};
  for (int i = 0; i < 4; ++i) {
    panels_[i] = new QLabel(bar);
    panels_[i]->setMinimumWidth(widths[i]);
    bar->addWidget(panels_[i], i == 3 ? 1 : 0);
  }
  for (int panel = 0; panel < 3; ++panel) panels_[panel]->installEventFilter(this);  // double clicks
}

void NavigatorStatusBar::SetText(int panel, const QString& text) {
  if (panel < 0 || panel > 3) return;
  if (panel == 0) {
    // A QLabel shows either text or a pixmap, so setText here would drop the drawn icon. The text
    // is kept as a property instead.
    panels_[0]->setProperty("pelkoText", text);
    emit IconNeeded();
    return;
  }
  panels_[panel]->setText(text);
}

QString NavigatorStatusBar::Text(int panel) const {
  if (panel == 0) return panels_[0]->property("pelkoText").toString();
  return panel > 0 && panel < 4 ? panels_[panel]->text() : QString();
}

void NavigatorStatusBar::ShowIcon(const QPixmap& icon, const QString& text, const QColor& textColour) {
  // The pixmap is sized as the icon (16) plus 2, the text's advance and 2 more. For example, text
  // 100 px wide gives a 120x18 pixmap.
  QPixmap pm(16 + 2 + panels_[0]->fontMetrics().horizontalAdvance(text) + 2, 18);
  pm.fill(Qt::transparent);
  QPainter painter(&pm);
  painter.drawPixmap(0, 1, icon);
  painter.setPen(textColour);
  painter.drawText(QRect(18, 0, pm.width() - 18, 18), Qt::AlignVCenter | Qt::AlignLeft, text);
  painter.end();
  panels_[0]->setPixmap(pm);
  panels_[0]->setProperty("pelkoText", text);
}

bool NavigatorStatusBar::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::MouseButtonDblClick)
    for (int panel = 0; panel < 3; ++panel)
      if (o == panels_[panel]) {
        const auto* m = static_cast<QMouseEvent*>(e);
        emit PanelDoubleClicked(panel, m->position().toPoint(), m->modifiers());
        // Returning true swallows the double click, so the label itself never sees it.
        return true;
      }
  return QObject::eventFilter(o, e);
}

}  // namespace pelko
