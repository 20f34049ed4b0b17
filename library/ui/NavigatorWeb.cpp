// NavigateForm: the browser page's back button and status text, the music
// bar drawn over status panel 2, and the proxy icon following the switch.
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Translate.h"
#include "library/ui/BrowserPage.h"
#include "library/ui/LibraryPage.h"
#include "library/ui/NavigateForm.h"
#include "library/ui/NavigateFormImpl.h"
#include "library/ui/NavigatorStatusBar.h"
#include "view/AppState.h"
#include "view/Lyrics.h"
#include "view/MusicPlayer.h"
#include "web/LocalProxy.h"

namespace pelko {

// The played fraction of the track, its title and the elapsed time, drawn
// over the member text of panel 2 while music plays.  Clicks go through to
// the panel.
class MusicBar : public QWidget {
 public:
  explicit MusicBar(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void Show(double fraction, const QString& title, const QString& elapsed, const QColor& ground) {
    fraction_ = fraction;
    title_ = title;
    elapsed_ = elapsed;
    ground_ = ground;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), ground_);
    p.fillRect(QRect(0, 0, int(width() * fraction_ + 0.5), height()), QColor(238, 130, 238));
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(font());
    const int timeWidth = fm.horizontalAdvance(elapsed_) + 4;
    // The title is cut from the right until it fits beside the time.
    QString title = title_;
    while (!title.isEmpty() && fm.horizontalAdvance(title) > width() - timeWidth - 4) title.chop(1);
    p.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, title);
    p.drawText(rect().adjusted(0, 0, -2, 0), Qt::AlignVCenter | Qt::AlignRight, elapsed_);
  }

 private:
  double fraction_ = 0;
  QString title_, elapsed_;
  QColor ground_;
};

void NavigateForm::WireNavigatorExtras() {
  // "Back" before the address box.
  if (auto* column = qobject_cast<QVBoxLayout*>(d->urlbox_->parentWidget()->layout())) {
    auto* back = new QToolButton(d->urlbox_->parentWidget());
    back->setObjectName(QStringLiteral("BrowserBack"));
    back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back->setToolTip(Translate("后退"));
    connect(back, &QToolButton::clicked, d->browser_, &BrowserPage::Back);
    column->removeWidget(d->urlbox_);
    auto* row = new QHBoxLayout;
    row->addWidget(back);
    row->addWidget(d->urlbox_, 1);
    column->insertLayout(0, row);
  }
  // The link under the mouse shows in panel 3 while the browser is shown.
  connect(d->browser_, &BrowserPage::StatusTextChanged, this, [this](const QString& text) {
    if (d->pc_->currentIndex() == 2) SetStatus(3, text);
  });
  // The switch changes from the reader, this window or another instance.
  connect(&LocalProxyNotifier(), &LocalProxySignal::Changed, this, [this] { UpdateThemePanel(); });
  // The search page's audio rows stream from their download addresses.
  connect(d->library_, &LibraryPage::PlayAudioRequested, this, [this](const QString& address) { PlayAudio(address); });
  connect(d->library_, &LibraryPage::PlayVideoRequested, this, [this](const QString& address) { PlayMedia(address); });
  d->musicBar_ = new MusicBar(d->status_->Panel(2));
  d->musicBar_->hide();
  auto* musicTimer = new QTimer(this);
  musicTimer->setInterval(500);
  connect(musicTimer, &QTimer::timeout, this, &NavigateForm::MusicTick);
  musicTimer->start();
}

void NavigateForm::SearchAudioEnded() {
  if (d->state_.settings.BoolValue(QStringLiteral("repeataudio"))) return PlayAudio(d->audioPath_);
  d->library_->PlayNextAudio();
}

void NavigateForm::MusicTick() {
  if (!d->audio_) return;
  const std::optional<AudioPlayer::Progress> p = d->audio_->CurrentProgress();
  if (!p) return;  // a track is loading: the bar stays as it was
  if (!p->active) {
    d->musicBar_->hide();
    if (d->musicActive_) SetStatus(3, QStringLiteral("stopped."));
    d->musicActive_ = false;
    return;
  }
  d->musicActive_ = true;
  d->musicBar_->setGeometry(d->status_->Panel(2)->rect());
  d->musicBar_->setFont(d->status_->Panel(2)->font());
  d->musicBar_->Show(p->fraction, d->audio_->Title(), FormatTrackTime(p->elapsedMs / 1000),
                  d->listView_->palette().color(QPalette::Base));
  d->musicBar_->show();
}

}  // namespace pelko
