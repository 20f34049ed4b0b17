// The time of day over the page and the alarm clock.
#include <QAction>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QTime>
#include <QTimer>
#include <QWidget>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "view/AppState.h"
#include "view/ShortcutTable.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {

class ClockCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    SettingsStore& settings = ctx.State().settings;
    // A stored alarm that ParseAlarmTime rejects is removed at start.
    if (auto alarm = ParseAlarmTime(settings.Value(QStringLiteral("alarm")))) alarm_ = *alarm;
    else settings.Remove(QStringLiteral("alarm"));
    showTime_ = settings.BoolValue(QStringLiteral("ShowTime"));

    ctx.AddAction("ShowTime", "显示时间", {}, [this] {
      // The handler reads the action's checked state and stores it, so the choice survives a
      // restart.
      showTime_ = ctx_->Action(QStringLiteral("ShowTime"))->isChecked();
      ctx_->State().settings.SetBool(QStringLiteral("ShowTime"), showTime_);
      ctx_->RequestRepaint();
    }, true)->setChecked(showTime_);
    ctx.AddAction("Alarm", "闹钟", {}, [this] { SetAlarm(); });

    // The timer is owned by the window and ticks once a second, both for the clock and the alarm.
    auto* timer = new QTimer(ctx.Window());
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, timer, [this] { Tick(); });
    timer->start();
    ctx.OnPaintOverlay([this](QPainter& w) { DrawTime(w); });
  }

 private:
  void SetAlarm() {
    SettingsStore& settings = ctx_->State().settings;
    const QString current = settings.Value(QStringLiteral("alarm"));
    const auto answer = ctx_->Prompt().Input(Translate("设置"), Translate("请输入时间"), current);
    if (!answer) return;
    // A valid answer is stored trimmed; an invalid one clears both the alarm and the stored value.
    if (auto t = ParseAlarmTime(*answer)) {
      alarm_ = *t;
      settings.SetValue(QStringLiteral("alarm"), answer->trimmed());
    } else {
      alarm_ = QTime();
      settings.Remove(QStringLiteral("alarm"));
      ctx_->Prompt().Message(Translate("时间格式错误"));
    }
  }

  void Tick() {
    QWidget* w = ctx_->Window();
    // Only the top-right 200 by 40 area, where DrawTime paints, is repainted each second.
    if (showTime_ && w->isVisible()) w->update(QRect(w->width() - 200, 0, 200, 40));
    if (alarm_.isValid() && !alarmShowing_ && AlarmDue(QTime::currentTime(), alarm_)) {
      // alarmShowing_ stays set while the message is up, so a tick arriving meanwhile cannot show
      // a second one.
      alarmShowing_ = true;
      ctx_->Prompt().Message(Translate("闹钟响了！"));
      // Cleared, so the alarm fires once.
      alarm_ = QTime();  // once
      alarmShowing_ = false;
    }
  }

  void DrawTime(QPainter& w) {
    if (!showTime_) return;
    QFont f = ctx_->Window()->font();
    f.setPointSize(16);
    w.setFont(f);
    const QString now = QLocale().toString(QTime::currentTime(), QLocale::ShortFormat);
    const QFontMetrics fm(f);
    // The box is exactly the text's width and height, against the window's right edge.
    const QRect r(ctx_->Window()->width() - fm.horizontalAdvance(now), 0, fm.horizontalAdvance(now), fm.height());
    w.fillRect(r, Qt::black);
    w.setPen(Qt::green);
    w.drawText(r, Qt::AlignLeft | Qt::AlignTop, now);
  }

  ReaderContext* ctx_ = nullptr;
  QTime alarm_;
  bool alarmShowing_ = false;
  bool showTime_ = false;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeClockCommands() { return std::make_unique<ClockCommands>(); }

}  // namespace pelko
