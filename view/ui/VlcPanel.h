#pragma once
#include <QRect>
#include <QWidget>

#include <memory>

class QSlider;
class QTimer;
class QToolButton;

namespace pelko {

class VlcPlayer;

// A video player over a video page: a black video area, a play/pause
// button, a full-screen button and a position bar (0 … 1000) under it.
class TVlcPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TVlcPanel(QWidget* parent = nullptr);
  ~TVlcPanel() override;

  // The media to play (a local file or an address); a different one
  // stops the current playback.
  void SetMedia(const QString& media);
  QString Media() const { return media_; }
  // Plays the media over and over (the video item's loop flag); applies
  // from the next opening.
  void SetLoop(bool on) { loop_ = on; }
  bool Loop() const { return loop_; }
  // The first press opens and plays; later presses pause and play.
  void PlayPause();
  void ToggleFullScreen();
  // Stops playback and waits up to 1.1 s for the player to report it.
  void Stop();
  bool Playing() const;
  int BarPosition() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void Layout();
  void Tick();

  QWidget* video_;
  QToolButton* play_;
  QToolButton* full_;
  QSlider* bar_;
  QTimer* timer_;
  QString media_;
  std::unique_ptr<VlcPlayer> player_;
  bool opened_ = false, paused_ = false, fullScreen_ = false, loop_ = false;
  QWidget* fullWindow_ = nullptr;
};

}  // namespace pelko
