// Read aloud: the spread spoken by espeak-ng with the spoken word painted
// over the page, page after page.
#include <QAction>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "platform/Speech.h"
#include "view/AppState.h"
#include "view/PageRenderer.h"
#include "view/ReadAloud.h"
#include "view/ReaderView.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {

// Wires TReadAloud, which holds the reading state, to the speech player, the page turns and the
// paint overlay. The player's word and end callbacks feed the engine, and its hooks call back out.
class ReadAloudCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    SettingsStore& settings = ctx.State().settings;
    // The player is parented to the window and deleted with it.
    player_ = new SpeechPlayer(ctx.Window());
    player_->voice = settings.Value(QStringLiteral("Voice"));

    // Every action the engine takes outside itself goes through these hooks, so TReadAloud needs
    // no window of its own.
    TReadAloud::Hooks hooks;
    hooks.speak = [this](int id, const QString& text) { player_->Speak(id, text); };
    hooks.stopSpeech = [this] { player_->Stop(); };
    hooks.nextPage = [this] { ctx_->NextPageClick(); };
    hooks.repaint = [this] { ctx_->RequestRepaint(); };
    hooks.readingChanged = [this](bool on) {
      if (QAction* a = ctx_->Action(QStringLiteral("ReadAloud"))) a->setText(Translate(on ? "停止朗读" : "开始朗读"));
    };
    QWidget* window = ctx.Window();
    // Delayed calls use the window as their context object, so Qt drops them if the window is
    // destroyed first.
    hooks.after = [window](int ms, std::function<void()> fn) { QTimer::singleShot(ms, window, std::move(fn)); };
    reader_ = std::make_unique<TReadAloud>(ctx.State().book, std::move(hooks));
    reader_->pauseMs = ClampedSetting(settings.Value(QStringLiteral("PauseTime")), 1000);
    reader_->repeatCount = ClampedSetting(settings.Value(QStringLiteral("repeat")), 0);
    reader_->color1 = ColorFromSetting(settings, QStringLiteral("ReadHighLightColor1"), QColor(Qt::red));
    reader_->color2 = ColorFromSetting(settings, QStringLiteral("ReadHighLightColor2"), QColor(Qt::blue));
    // Word positions and the end of speech reach the engine with the id the player reports.
    player_->onWord = [this](int id, int position, int length) { reader_->Word(id, position, length); };
    player_->onEnd = [this](int id) { reader_->End(id); };

    ctx.AddAction("ReadAloud", "开始朗读", QKeySequence(Qt::CTRL | Qt::Key_R), [this] { Toggle(); });
    ctx.AddAction("PauseTime", "页间停顿时间", {}, [this] { AskPause(); });
    ctx.AddAction("RepeatCount", "重复次数", {}, [this] { AskRepeat(); });
    ctx.AddAction("ChooseVoice", "选择语音", {}, [this] { ChooseVoice(); });
    for (const char* n : {"PauseTime", "RepeatCount", "ChooseVoice"}) ctx.AddToMenu(ReaderMenu::Tools, QString::fromLatin1(n));

    ctx.OnPageShown([this](int page) { reader_->PageShown(page); });
    // Opening a new book stops any reading in progress.
    ctx.OnBookOpened([this] {
      if (reader_->Reading()) reader_->StopReading();
    });
    ctx.OnPaintOverlay([this](QPainter& p) { DrawHighlight(p); });
  }

 private:
  void Toggle() {
    if (!reader_->Reading()) {
      // The page-turn sound would talk over the voice.
      if (QAction* flip = ctx_->Action(QStringLiteral("FlipSound")); flip && flip->isChecked()) flip->trigger();
      // The page's font colour is taken once, at the start of each reading.
      reader_->fontColor = ctx_->View().fontColor;
    }
    reader_->Toggle();
  }

  void AskPause() {
    const auto answer = ctx_->Prompt().Input(Translate("设置"), Translate("页间停顿时间（毫秒）"), QStringLiteral("1000"));
    if (!answer) return;
    // The stored setting is the value ClampedSetting returned, not the raw answer.
    reader_->pauseMs = ClampedSetting(*answer, 1000);
    ctx_->State().settings.SetValue(QStringLiteral("PauseTime"), QString::number(reader_->pauseMs));
  }

  void AskRepeat() {
    const auto answer = ctx_->Prompt().Input(Translate("设置"), Translate("每页重复次数"), QStringLiteral("0"));
    if (!answer) return;
    reader_->repeatCount = ClampedSetting(*answer, 0);
    ctx_->State().settings.SetValue(QStringLiteral("repeat"), QString::number(reader_->repeatCount));
  }

  // Voices are espeak-ng's, chosen from a list; its first row goes back to
  // the automatic choice by the text's script.
  void ChooseVoice() {
    QStringList names, languages;
    // The comma operator appends to both lists in one statement, keeping each voice's name and
    // language at the same index.
    for (const SpeechVoice& v : SpeechVoiceList()) names << v.name, languages << v.language;
    if (names.isEmpty()) {
      ctx_->Prompt().Message(Translate("没有这种语音"));
      return;
    }
    const VoiceRows rows = VoiceChoices(names, languages, player_->voice, Translate("自动（按文字选择语音）"));
    const auto row = ctx_->Prompt().ChooseItem(Translate("设置"), Translate("选择语音"), rows.captions, rows.current);
    // A cancelled dialog or a row outside the list leaves the voice unchanged.
    if (!row || *row < 0 || *row >= rows.names.size()) return;
    const QString v = rows.names[*row];
    player_->voice = v;
    // An empty name is the automatic row; it is stored by removing the Voice setting rather than
    // by saving an empty value.
    if (v.isEmpty()) ctx_->State().settings.Remove(QStringLiteral("Voice"));
    else ctx_->State().settings.SetValue(QStringLiteral("Voice"), v);
  }

  // The spoken word, written again in the highlight colour where the page
  // drew it.
  void DrawHighlight(QPainter& p) {
    if (!reader_->Reading() || reader_->Highlight().empty()) return;
    ebook& book = ctx_->State().book;
    const SpreadText& spread = reader_->Spread();
    // The highlight belongs to one spread, so nothing is drawn while another spread is shown.
    if (spread.page != book.currentPage) return;
    const ViewSettings& v = ctx_->View();
    // The renderer gets the painter's font so that its advances match the drawn text.
    renderer_.SetFont(v.readerFont);
    QFont font = v.readerFont;
    font.setStyleStrategy(v.antiAliased ? QFont::PreferAntialias : QFont::NoAntialias);
    p.setFont(font);
    p.setRenderHint(QPainter::TextAntialiasing, v.antiAliased);
    p.setPen(reader_->HighlightColor());
    p.setBrush(Qt::NoBrush);
    const QFontMetricsF fm(font);
    const int L = std::max(1, book.linesPerPage.load());
    const bool single = book.singlePage;
    const bool vertical = book.writingMode == 1;
    const bool mongolian = vertical && book.script == 3;
    auto convert = [&](const QString& s) { return v.displayConversion ? v.displayConversion(s) : s; };
    for (const HighlightPiece& piece : reader_->Highlight()) {
      const int row = piece.row - piece.slot * L;
      const bool first = piece.slot == 0 || single;
      const QString before = convert(piece.before), word = convert(piece.word);
      if (!vertical) {
        // In horizontal text the word starts after the width of the text before it on its line;
        // for example, row 5 with a pitch of 30 is drawn at topY + 150.
        const int x = (first ? book.leftTextX : book.rightPageX) + int(std::lround(fm.horizontalAdvance(before)));
        renderer_.DrawHorizontalText(p, book, v, x, book.topY + row * book.linePitch, word);
      } else if (mongolian) {
        int advance = 0;
        for (QChar c : before) {
          const char16_t u = c.unicode();
          // Characters in the CJK ideograph range U+4E00 to U+9FD5 take the renderer's vertical
          // advance, and any other character takes its text width.
          advance += (u >= 0x4E00 && u <= 0x9FD5) ? renderer_.VerticalAdvance(u) : renderer_.TextWidth(QString(c));
        }
        // Columns run left to right here. Row 0 sits one pitch right of the page's left edge, and
        // row 2 with a pitch of 30 sits at leftTextX + 90.
        const int x = (row + 1) * book.linePitch + (first ? book.leftTextX : book.rightPageX);
        renderer_.DrawVerticalText(p, book, v, x, book.topY + advance, word);
      } else {
        int advance = 0;
        for (QChar c : before) advance += renderer_.VerticalAdvance(c.unicode());
        // Columns run right to left here. Each row moves one pitch left; for example, row 3 with a
        // pitch of 30 sits at verticalRightX - 90 on the first page.
        const int x = (first ? book.verticalRightX : book.verticalLeftX) - row * book.linePitch;
        renderer_.DrawVerticalText(p, book, v, x, book.topY + advance, word);
      }
    }
  }

  ReaderContext* ctx_ = nullptr;
  SpeechPlayer* player_ = nullptr;
  std::unique_ptr<TReadAloud> reader_;
  TPageRenderer renderer_;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeReadAloudCommands() { return std::make_unique<ReadAloudCommands>(); }

}  // namespace pelko
