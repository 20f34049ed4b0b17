// A book's background music: a music file or address that plays while the
// book is open, the file looping with a 5-second gap.
#include <QAction>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/Ebook.h"
#include "platform/VlcPlayer.h"
#include "view/AppState.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {

// The gap timer and the player together keep the music looping. At the end of a track, the
// player's callback starts the timer, and the timer replays the track 5 s later.
class MusicCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    gap_ = new QTimer(ctx.Window());
    gap_->setSingleShot(true);
    gap_->setInterval(5000);
    QObject::connect(gap_, &QTimer::timeout, gap_, [this] {
      // The replay happens only if music is still marked as playing and a player exists, so
      // stopping during the gap prevents it.
      if (ctx_->State().book.musicPlaying && player_) player_->Play();
    });
    ctx.AddAction("PlayBackgroundMusic", "播放背景音乐", {}, [this] {
      // The check mark decides whether the music starts or stops.
      if (ctx_->Action(QStringLiteral("PlayBackgroundMusic"))->isChecked()) Start();
      else StopMusic();
    }, true);
    ctx.AddAction("MusicUrl", "音乐URL", {}, [this] { AskAddress(); });
    ctx.AddAction("LocalMusic", "本地音乐", {}, [this] { ChooseFile(); });
    ctx.AddAction("DeleteMusic", "删除", {}, [this] { DeleteMusic(); });
    for (const char* name : {"PlayBackgroundMusic", "MusicUrl", "LocalMusic", "DeleteMusic"})
      ctx.AddToMenu(ReaderMenu::Tools, QString::fromLatin1(name));
    ctx.OnMenuAboutToShow([this] {
      ctx_->Action(QStringLiteral("PlayBackgroundMusic"))->setChecked(ctx_->State().book.musicPlaying);
    });
    // Opening a book always stops the previous music, then starts the new book's music if it has
    // an address or a file.
    ctx.OnBookOpened([this] {
      StopMusic();
      const ebook& book = ctx_->State().book;
      if (!book.musicUrl.isEmpty() || !book.musicFile.isEmpty()) Start();
    });
  }

 private:
  void Start() {
    ebook& book = ctx_->State().book;
    // An address takes priority over a file. A file is used only if it exists on disk.
    const QString source = !book.musicUrl.isEmpty() ? book.musicUrl
                           : QFileInfo(book.musicFile).isFile() ? book.musicFile
                                                                : QString();
    // The state is reset first, so any early return leaves the music marked as stopped with no gap
    // pending.
    book.musicPlaying = false;
    gap_->stop();
    if (source.isEmpty()) return;
    // The callback holds a QPointer, so a replay posted after the timer was deleted does nothing.
    QPointer<QTimer> gap = gap_;
    VlcPlayer::Events events;
    // The end arrives on libvlc's thread: post the replay to the UI thread.
    events.ended = [gap] {
      QMetaObject::invokeMethod(gap, [gap] {
        if (gap) gap->start();
      }, Qt::QueuedConnection);
    };
    // Assigning a new player destroys the previous one.
    player_ = std::make_unique<VlcPlayer>(events);
    // If opening or playing fails, the player is dropped and musicPlaying stays false.
    if (!player_->Open(source) || !player_->Play()) {
      player_.reset();
      return;
    }
    book.musicPlaying = true;
  }

  void StopMusic() {
    gap_->stop();
    player_.reset();
    ctx_->State().book.musicPlaying = false;
  }

  void AskAddress() {
    ebook& book = ctx_->State().book;
    const auto answer = ctx_->Prompt().Input(Translate("设置"), Translate("音乐URL"), book.musicUrl);
    if (!answer) return;
    // An empty answer clears the address. Start then falls back to the file, if there is one.
    book.musicUrl = answer->trimmed();
    ctx_->MarkBookChanged();
    Start();
  }

  void ChooseFile() {
    const QString file = ctx_->Prompt().ChooseOpenFile(Translate("本地音乐"), QStringLiteral("music files(*.wma *.mp3 *.m4a)"));
    ebook& book = ctx_->State().book;
    // Choosing the same file again changes nothing.
    if (file.isEmpty() || file == book.musicFile) return;
    book.musicFile = file;
    ctx_->MarkBookChanged();
    Start();
  }

  void DeleteMusic() {
    ebook& book = ctx_->State().book;
    // The music is stopped before the address and file are cleared.
    StopMusic();
    book.musicUrl.clear();
    book.musicFile.clear();
    ctx_->MarkBookChanged();
  }

  ReaderContext* ctx_ = nullptr;
  QTimer* gap_ = nullptr;
  std::unique_ptr<VlcPlayer> player_;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeMusicCommands() { return std::make_unique<MusicCommands>(); }

}  // namespace pelko
