/*
 * Plays a video inside a page: a native black video area sits above a 20-pixel strip holding
 * play/pause, full-screen and a position slider. PlayPause creates the VlcPlayer on the first
 * press and toggles pause after that. A one-second timer keeps the slider in step, and dragging
 * the slider seeks. Full screen moves the video area into a separate top-level window and back,
 * and Stop tears everything down, leaving full screen first.
 */
#include "view/ui/VlcPanel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/VlcPlayer.h"

namespace pelko {
namespace {

// Esc in the full-screen window puts the video back.
class EscCloses : public QObject {
 public:
  EscCloses(QObject* parent, std::function<void()> fn) : QObject(parent), fn_(std::move(fn)) {}
  // Swallows Escape so it goes no further, and lets every other event through.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
      fn_();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

TVlcPanel::TVlcPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TVlcPanel"));
  video_ = new QWidget(this);
  // A native window gives the video area its own window id for the player to draw into.
  video_->setAttribute(Qt::WA_NativeWindow);
  video_->setStyleSheet(QStringLiteral("background:black"));
  play_ = new QToolButton(this);
  play_->setAutoRaise(true);
  play_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  full_ = new QToolButton(this);
  full_->setAutoRaise(true);
  full_->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
  bar_ = new QSlider(Qt::Horizontal, this);
  bar_->setRange(0, 1000);
  bar_->setTickPosition(QSlider::NoTicks);
  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &TVlcPanel::Tick);
  connect(play_, &QToolButton::clicked, this, &TVlcPanel::PlayPause);
  connect(full_, &QToolButton::clicked, this, &TVlcPanel::ToggleFullScreen);
  // The slider's 0–1000 range maps onto the player's 0–1 position, so 250 seeks to a quarter of
  // the way.
  connect(bar_, &QSlider::sliderMoved, this, [this](int v) {
    if (player_) player_->SetPosition(v / 1000.0);
  });
  Layout();
}

// Stopping first takes down the full-screen window and the player.
TVlcPanel::~TVlcPanel() { Stop(); }

// The video fills everything but the bottom 20 pixels, where the buttons and slider sit; the
// slider stops 20 pixels short of the right edge.
void TVlcPanel::Layout() {
  const int h = height();
  video_->setGeometry(0, 0, width(), std::max(0, h - 20));
  play_->setGeometry(10, h - 20, 20, 20);
  full_->setGeometry(40, h - 20, 20, 20);
  bar_->setGeometry(80, h - 20, std::max(0, width() - 100), 20);
}

void TVlcPanel::resizeEvent(QResizeEvent*) {
  // In full screen, video_ is held by the full-screen window's layout, so it is not laid out here.
  if (!fullScreen_) Layout();
}

void TVlcPanel::SetMedia(const QString& media) {
  // Setting the same media again keeps the current playback. A different one stops and discards
  // the player, and the next PlayPause opens the new media.
  if (media == media_) return;
  Stop();
  media_ = media;
}

void TVlcPanel::PlayPause() {
  if (!opened_) {
    if (media_.isEmpty()) return;
    player_ = std::make_unique<VlcPlayer>();
    // libvlc repeats the input itself, without an end between the rounds
    // (65535 rounds is the most it takes: days of any real clip).
    QStringList options;
    if (loop_) options << QStringLiteral(":input-repeat=65535");
    // If opening fails, the player is discarded and nothing else changes, so the next press tries
    // again.
    if (!player_->Open(media_, options)) {
      player_.reset();
      return;
    }
    player_->SetWindow(video_->winId());
    // opened_ records whether playback started; if Play fails, the next press opens again with a
    // fresh player.
    opened_ = player_->Play();
    paused_ = false;
  } else if (paused_) {
    player_->Play();
    paused_ = false;
  } else {
    player_->Pause();
    paused_ = true;
  }
  // The icon and timer follow the resulting state: the pause icon shows and the timer ticks only
  // while actually running.
  const bool running = opened_ && !paused_;
  play_->setIcon(style()->standardIcon(running ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
  if (running) timer_->start();
  else timer_->stop();
}

void TVlcPanel::Tick() {
  if (!player_) return;
  // Should the repeats ever run out, a looping video starts again.
  if (loop_ && !paused_ && player_->Ended()) {
    player_->Stop();
    player_->Play();
  }
  const double at = player_->Position();
  // A negative position means none is known, and the slider is not overwritten while the user is
  // dragging it.
  if (at >= 0 && !bar_->isSliderDown()) bar_->setValue(int(at * 1000));
}

int TVlcPanel::BarPosition() const { return bar_->value(); }

bool TVlcPanel::Playing() const { return player_ && opened_ && !paused_ && !player_->Ended(); }

void TVlcPanel::ToggleFullScreen() {
  if (!fullScreen_) {
    fullWindow_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    fullWindow_->setStyleSheet(QStringLiteral("background:black"));
    auto* layout = new QVBoxLayout(fullWindow_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(video_);
    // The filter's Escape calls back into this method, which takes the else branch and returns the
    // video to the panel.
    fullWindow_->installEventFilter(new EscCloses(fullWindow_, [this] { ToggleFullScreen(); }));
    if (QScreen* s = screen()) fullWindow_->setGeometry(s->geometry());
    fullWindow_->show();
    fullScreen_ = true;
  } else {
    video_->setParent(this);
    video_->show();
    fullScreen_ = false;
    fullWindow_->deleteLater();
    fullWindow_ = nullptr;
    Layout();
  }
  // The player is pointed at video_'s window again after each move between parents.
  if (player_) player_->SetWindow(video_->winId());
}

void TVlcPanel::Stop() {
  timer_->stop();
  // Leaving full screen first returns video_ to this panel before the player goes away.
  if (fullScreen_) ToggleFullScreen();
  if (player_) {
    player_->Stop();
    // libvlc stops synchronously here; the wait only covers a player that
    // still reports playing.
    QElapsedTimer t;
    t.start();
    while (player_->IsPlaying() && t.elapsed() < 1100) QThread::msleep(100);
  }
  player_.reset();
  opened_ = paused_ = false;
  play_->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
}

}  // namespace pelko
