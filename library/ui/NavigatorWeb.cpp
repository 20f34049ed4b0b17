// TNavigateForm: the browser page's back button and status text, the music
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

void TNavigateForm::WireNavigatorExtras() {
  // "Back" before the address box.
  if (auto* column = qobject_cast<QVBoxLayout*>(urlbox_->parentWidget()->layout())) {
    auto* back = new QToolButton(urlbox_->parentWidget());
    back->setObjectName(QStringLiteral("BrowserBack"));
    back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    back->setToolTip(Translate("后退"));
    connect(back, &QToolButton::clicked, browser_, &BrowserPage::Back);
    column->removeWidget(urlbox_);
    auto* row = new QHBoxLayout;
    row->addWidget(back);
    row->addWidget(urlbox_, 1);
    column->insertLayout(0, row);
  }
  // The link under the mouse shows in panel 3 while the browser is shown.
  connect(browser_, &BrowserPage::StatusTextChanged, this, [this](const QString& text) {
    if (pc_->currentIndex() == 2) SetStatus(3, text);
  });
  // The switch changes from the reader, this window or another instance.
  connect(&LocalProxyNotifier(), &LocalProxySignal::Changed, this, [this] { UpdateThemePanel(); });
  // The search page's audio rows stream from their download addresses.
  connect(library_, &TLibraryPage::PlayAudioRequested, this, [this](const QString& address) { PlayAudio(address); });
  connect(library_, &TLibraryPage::PlayVideoRequested, this, [this](const QString& address) { PlayMedia(address); });
  musicBar_ = new MusicBar(panels_[2]);
  musicBar_->hide();
  auto* musicTimer = new QTimer(this);
  musicTimer->setInterval(500);
  connect(musicTimer, &QTimer::timeout, this, &TNavigateForm::MusicTick);
  musicTimer->start();
}

void TNavigateForm::SearchAudioEnded() {
  if (state_.settings.BoolValue(QStringLiteral("repeataudio"))) return PlayAudio(audioPath_);
  library_->PlayNextAudio();
}

void TNavigateForm::MusicTick() {
  if (!audio_) return;
  const std::optional<AudioPlayer::Progress> p = audio_->CurrentProgress();
  if (!p) return;  // a track is loading: the bar stays as it was
  if (!p->active) {
    musicBar_->hide();
    if (musicActive_) SetStatus(3, QStringLiteral("stopped."));
    musicActive_ = false;
    return;
  }
  musicActive_ = true;
  musicBar_->setGeometry(panels_[2]->rect());
  musicBar_->setFont(panels_[2]->font());
  musicBar_->Show(p->fraction, audio_->Title(), FormatTrackTime(p->elapsedMs / 1000),
                  listView_->palette().color(QPalette::Base));
  musicBar_->show();
}

}  // namespace pelko
