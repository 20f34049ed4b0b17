/*
 * A QProgressDialog with its own label, bar and cancel button, sized in dialog units of its font,
 * fixed in size and centred on the primary screen. StepIt and SetPosition clamp the value and pump
 * events, so the dialog repaints and a press of cancel is noticed while the caller's loop runs.
 * Cancelled also pumps events before it reports.
 */
#include "core/ui/ProgressWindow.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "base/Translate.h"

namespace pelko {

namespace {

// Dialog units of the dialog's font: a quarter of the average character
// width horizontally, an eighth of its height vertically.
struct DialogUnits {
  // Averages the advance over 52 letters: a sample 520 pixels wide gives baseX 10, so X(260) is
  // 650 pixels.
  explicit DialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX = fm.horizontalAdvance(sample) / double(sample.size());
    baseY = fm.height();
  }
  // Rounds to the nearest pixel: with baseY 16, Y(14) is 14*16/8 = 28.
  int X(int units) const { return int(units * baseX / 4 + 0.5); }
  int Y(int units) const { return int(units * baseY / 8 + 0.5); }
  double baseX, baseY;
};

}  // namespace

TProgressWindow::TProgressWindow(const QString& caption, const QString& prompt, int minimum, int maximum, int step,
                                 QWidget* parent)
    : QProgressDialog(prompt, Translate("取消"), minimum, maximum, parent), step_(std::max(1, step)) {
  setWindowTitle(caption);
  setWindowModality(Qt::NonModal);
  // Reaching the maximum neither hides nor resets the dialog; the caller closes it.
  setAutoClose(false);
  setAutoReset(false);
  // Zero means the dialog appears at once instead of after a delay.
  setMinimumDuration(0);

  const DialogUnits du(font());
  auto* label = new QLabel(prompt, this);
  label->setWordWrap(true);
  setLabel(label);
  auto* bar = new QProgressBar(this);
  bar->setRange(minimum, maximum);
  bar->setFixedWidth(du.X(260));
  setBar(bar);
  auto* cancel = new QPushButton(Translate("取消"), this);
  cancel->setFixedSize(du.X(50), du.Y(14));
  setCancelButton(cancel);
  // Top and bottom margins, the label and bar heights, fixed 5 and 15 pixel gaps and the button's
  // height.
  const int height = du.Y(8) + label->sizeHint().height() + 5 + bar->sizeHint().height() + 15 + du.Y(14) + du.Y(8);
  setFixedSize(du.X(280), height);
  // The replacement bar starts at its own default, so the value is set again to match the range.
  setValue(minimum);  // after the bar was replaced
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void TProgressWindow::StepIt() { SetPosition(value() + step_); }

void TProgressWindow::SetPosition(int position) {
  setValue(std::clamp(position, minimum(), maximum()));
  QCoreApplication::processEvents();
}

bool TProgressWindow::Cancelled() {
  QCoreApplication::processEvents();
  return wasCanceled();
}

}  // namespace pelko
