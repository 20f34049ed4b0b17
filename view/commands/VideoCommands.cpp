// Video pages: a player placed over each video cell of the spread (two at
// most, reused by later paints), the book's stored videos extracted once
// per book, and every player stopped when another book opens.
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/Ebook.h"
#include "platform/VlcPlayer.h"
#include "view/AppState.h"
#include "view/PageRenderer.h"
#include "view/VideoItems.h"
#include "view/commands/ReaderCommandModule.h"
#include "view/ui/VlcPanel.h"

namespace pelko {
namespace {

class VideoCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    ctx.OnPaintOverlay([this](QPainter& p) { AfterPaint(p); });
    ctx.OnBookOpened([this] {
      for (auto& panel : panels_)
        if (panel) {
          panel->Stop();
          panel->hide();
        }
      if (!lastBook_.isEmpty()) files_.ForgetBook(lastBook_);
      lastBook_ = MediaFiles::BookKey(ctx_->State().book);
    });
  }

 private:
  void AfterPaint(QPainter& p) {
    const PaintResult& paint = ctx_->LastPaint();
    cells_.BeginPaint();
    std::vector<std::pair<int, QRect>> place;  // panel slot, bounds
    QStringList media;
    QList<bool> loops;
    for (const auto& v : paint.videos) {
      const QRect r = v.rect;
      const QString name = v.picture->videoSource;
      if (PlayerKindFor(name) == VideoPlayerKind::Flash) {
        // There is no Flash player on this platform.
        p.setPen(Qt::red);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("flash player not installed!"));
        continue;
      }
      if (!VlcPlayer::Available()) {
        p.setPen(Qt::red);
        p.drawText(r, Qt::AlignCenter, QStringLiteral("vlc player not installed!"));
        continue;
      }
      const int slot = cells_.Take();
      if (slot < 0) break;
      place.push_back({slot, QRect(r.left(), r.top() + r.height() / 4, r.width(), r.height() / 2)});
      media << files_.Resolve(ctx_->State().book, *v.picture);
      loops << v.picture->loop;
    }
    bool anyShown = false;
    for (const auto& panel : panels_) anyShown = anyShown || (panel && panel->isVisible());
    if (place.empty() && !anyShown) return;
    // Widgets are moved after the paint, not inside it.
    QTimer::singleShot(0, ctx_->Window(), [this, place, media, loops] {
      bool used[VideoSlots::kPerKind] = {};
      for (size_t i = 0; i < place.size(); ++i) {
        auto& panel = panels_[place[i].first];
        if (!panel) panel = new TVlcPanel(ctx_->Window());
        panel->SetMedia(media[int(i)]);
        panel->SetLoop(loops[int(i)]);
        panel->setGeometry(place[i].second);
        panel->show();
        panel->raise();
        used[place[i].first] = true;
      }
      for (int s = 0; s < VideoSlots::kPerKind; ++s)
        if (panels_[s] && !used[s]) panels_[s]->hide();
    });
  }

  ReaderContext* ctx_ = nullptr;
  MediaFiles files_;
  VideoSlots cells_;
  QPointer<TVlcPanel> panels_[VideoSlots::kPerKind];
  QString lastBook_;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeVideoCommands() { return std::make_unique<VideoCommands>(); }

}  // namespace pelko
