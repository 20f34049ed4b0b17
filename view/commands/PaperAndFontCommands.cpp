// Display modes, page mode and writing direction, paper size and pictures,
// fonts, spacing, rules between lines and the page-turn effects.
#include <QAction>
#include <QActionGroup>
#include <QFontDialog>
#include <QWidget>

#include <algorithm>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "core/Ebook.h"
#include "view/AppState.h"
#include "view/PageRenderer.h"
#include <QTimer>

#include "view/commands/ReaderCommandModule.h"
#include "view/ui/SettingsForm.h"

namespace pelko {
namespace {

// Each setting is written to the view or book and saved in the settings store, then followed by a
// repaint or a relayout. The menu-show hook brings the checks back in line with the current
// values.
class PaperAndFontCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    using K = QKeySequence;
    ReaderContext* c = &ctx;
    AppState& state = ctx.State();
    ViewSettings& view = ctx.View();
    // Keys that also type a character in edit mode.
    auto notInEdit = [c](QChar typed, std::function<void()> fn) {
      return [c, typed, fn] {
        if (c->EditMode()) c->TypeCharacter(typed, false);
        else fn();
      };
    };
    ctx.AddAction("FullScreenMode", "全屏", K(Qt::Key_F9), [c] { c->SetDisplayMode(1); });
    ctx.AddAction("WindowMode", "窗口", K(Qt::Key_F10), [c] { c->SetDisplayMode(2); });
    // Display mode 0 switches to 1, and both 1 and 2 switch to 0.
    ctx.AddAction("SimpleMode", "简洁模式", K(Qt::Key_F11), [c] { c->SetDisplayMode(c->DisplayMode() == 0 ? 1 : 0); });
    ctx.AddAction("SwitchPageMode", "单页/双页切换", K(Qt::CTRL | Qt::Key_1), [c, &state] {
      ebook& book = state.book;
      if (book.webChapterCount != 0 && book.paginating) return;  // a web download is feeding the book
      // Switching between single and double pages is saved with the book and needs a relayout.
      book.singlePage = !book.singlePage;
      c->MarkBookChanged();
      c->Relayout();
    });
    // A book its importer found to be mostly pictures switches to single
    // pages once its first layout is done.
    pictureLayout_ = new QTimer(ctx.Window());
    pictureLayout_->setInterval(100);
    // Polling continues every 100 ms until pagination ends, then the timer stops. exchange reads
    // and clears the flag in one step, so a book switches at most once. A book already in single
    // pages is left alone.
    QObject::connect(pictureLayout_, &QTimer::timeout, pictureLayout_, [this, c, &state] {
      ebook& book = state.book;
      if (book.paginating) return;
      pictureLayout_->stop();
      if (!book.wantsPictureLayout.exchange(false) || book.singlePage) return;
      book.singlePage = true;
      c->Relayout();
    });
    ctx.OnBookOpened([this, &state] {
      // A book opened without the flag never starts the timer.
      if (state.book.wantsPictureLayout) pictureLayout_->start();
    });
    ctx.AddAction("EnlargePaper", "放大纸张", K(Qt::Key_BracketRight), notInEdit(QChar(u']'), [this, c, &state, &view] {
                    const ebook& b = state.book;
                    const QWidget* w = c->Window();
                    // The paper grows only if 105% of its size still fits inside the window less
                    // 50 pixels across and 10 down. Example: a 1000x800 window with 900x700 paper
                    // gives 950 > 945 and 790 > 735, so the scale is multiplied by 1.05.
                    if (w->width() - 50 > b.paperWidth * 1.05 && w->height() - 10 > b.paperHeight * 1.05)
                      ChangePaperScale(view.paperScale * 1.05);
                  }));
    ctx.AddAction("ShrinkPaper", "缩小纸张", K(Qt::Key_BracketLeft), notInEdit(QChar(u'['), [this, c, &state, &view] {
                    const ebook& b = state.book;
                    const QWidget* w = c->Window();
                    // The paper shrinks only while 90% of its size stays above 40% of the window.
                    // With a 1000-pixel-wide window, the paper width must exceed about 444.
                    if (w->width() * 0.4 < b.paperWidth * 0.9 && w->height() * 0.4 < b.paperHeight * 0.9)
                      ChangePaperScale(view.paperScale * 0.9);
                  }));
    ctx.AddAction("MaximizePaper", "最大化纸张", K(Qt::CTRL | Qt::Key_BracketRight), [this, c, &view] {
      // Paper mode 2 or a null paper image leaves the scale unchanged.
      if (view.paperMode == 2 || view.paper.isNull()) return;
      const QWidget* w = c->Window();
      // The scale that fits the paper into the window is the smaller of the two ratios. A 1200x900
      // window with 600x600 paper gives min(2, 1.5) = 1.5.
      const double s = std::min(double(w->width()) / view.paper.width(), double(w->height()) / view.paper.height());
      if (s != view.paperScale) ChangePaperScale(s);
    });
    ctx.AddAction("RestorePaperSize", "恢复纸张大小", K(Qt::CTRL | Qt::Key_BracketLeft), [this, &view] {
      if (view.paperScale != 1.0) ChangePaperScale(1.0);
    });
    // Each step changes the font by one point, clamped to the range 4 to 200.
    ctx.AddAction("IncFont", "放大字体", K(Qt::CTRL | Qt::Key_Up), [this] { ChangeFontSize(1); });
    ctx.AddAction("DecFont", "缩小字体", K(Qt::CTRL | Qt::Key_Down), [this] { ChangeFontSize(-1); });
    ctx.AddAction("ChangeFont", "字体", K(Qt::CTRL | Qt::Key_F), [this, c] {
      bool ok = false;
      const QFont f = QFontDialog::getFont(&ok, c->ReaderFont(), c->Window(), Translate("字体"));
      // Cancelling the dialog keeps the current font.
      if (ok) ApplyFont(f);
    });
    ctx.AddAction("Page_Animation", "翻页动画", {}, [c, &state, &view] {
      view.pageAnimation = c->Action(QStringLiteral("Page_Animation"))->isChecked();
      // The setting is stored as 1 or 0.
      state.settings.SetInt(QStringLiteral("page_animation"), view.pageAnimation ? 1 : 0);
    }, true)->setChecked(view.pageAnimation);
    ctx.AddAction("FlipSound", "翻书声", {}, [c, &state] {
      state.settings.SetBool(QStringLiteral("FlipSound"), c->Action(QStringLiteral("FlipSound"))->isChecked());
    }, true)->setChecked(state.settings.BoolValue(QStringLiteral("FlipSound")));
    ctx.AddAction("AntiAliasedFont", "平滑字体", {}, [c, &state, &view] {
      view.antiAliased = c->Action(QStringLiteral("AntiAliasedFont"))->isChecked();
      state.settings.SetInt(QStringLiteral("AAFont"), view.antiAliased ? 1 : 0);
      c->RequestRepaint();
    }, true)->setChecked(view.antiAliased);

    // The group makes the three styles exclusive. The index i is both the view's style and the
    // value saved under DrawMiddleLine.
    middleLineGroup_ = new QActionGroup(ctx.Window());
    const char* middle[][2] = {{"NoMiddleLine", "不显示"}, {"DrawMiddleLine", "实线"}, {"ShadowMiddleLine", "细线阴影"}};
    for (int i = 0; i < 3; ++i) {
      QAction* a = ctx.AddAction(QString::fromLatin1(middle[i][0]), middle[i][1], {}, [c, &state, &view, i] {
        view.middleLineStyle = i;
        state.settings.SetInt(QStringLiteral("DrawMiddleLine"), i);
        c->RequestRepaint();
      }, true);
      middleLineGroup_->addAction(a);
    }
    // The index is cast to InterlineRule and saved under DrawLine. The menu hook checks ruleGroup_
    // by int(view.interline), so the table order must match InterlineRule's values.
    ruleGroup_ = new QActionGroup(ctx.Window());
    const char* rules[][2] = {{"NoLine", "无行线"}, {"DottedLine", "虚线"}, {"SolidLine", "实线"}};
    for (int i = 0; i < 3; ++i) {
      QAction* a = ctx.AddAction(QString::fromLatin1(rules[i][0]), rules[i][1], {}, [c, &state, &view, i] {
        view.interline = InterlineRule(i);
        state.settings.SetInt(QStringLiteral("DrawLine"), i);
        c->RequestRepaint();
      }, true);
      ruleGroup_->addAction(a);
    }
    ctx.AddAction("TopDownMode", "竖排", {}, [c, &state, &view] {
      ebook& book = state.book;
      if (book.script == 3) return;  // Mongolian is always vertical
      // Changing the writing mode also resets the rule between lines: Solid for vertical text,
      // None for horizontal.
      book.writingMode = c->Action(QStringLiteral("TopDownMode"))->isChecked() ? 1 : 0;
      state.settings.SetInt(QStringLiteral("Writing_mode"), book.writingMode);
      view.interline = book.writingMode == 1 ? InterlineRule::Solid : InterlineRule::None;
      c->Relayout();
    }, true);
    // The last argument is the value shown when no setting has been stored yet.
    ctx.AddAction("HSpace", "横排行距", {}, [this] { AskSpacing("横排行距）", QStringLiteral("hspace"), 5); });
    ctx.AddAction("VSpace", "竖排行距", {}, [this] { AskSpacing("竖排行距）", QStringLiteral("vspace"), 13); });
    ctx.AddAction("Margin", "左右边距", {}, [this] { AskSpacing("左右边界宽度）", QStringLiteral("margin"), 40); });
    ctx.AddAction("TraditionalDisplay", "简体转繁体", {}, [c, &state] {
      state.showTraditional = c->Action(QStringLiteral("TraditionalDisplay"))->isChecked();
      c->RequestRepaint();
    }, true);

    // The open book's own paper and wallpaper.
    QWidget* w = ctx.Window();
    // Paper and wallpaper changes reach the view through the context's BookViewHooks.
    ctx.AddAction("ChoosePaper", "纸张", K(Qt::CTRL | Qt::Key_P),
                  [c, w, &state] { ChooseBookPaper(w, state, c->BookViewHooks()); });
    ctx.AddAction("ChooseWallpaper", "背景", K(Qt::CTRL | Qt::Key_W),
                  [c, w, &state] { ChooseBookWallpaper(w, state, c->BookViewHooks()); });
    ctx.AddAction("RestorePaper", "恢复默认纸张", {}, [c, &state] { RestoreDefaultPaper(state, c->BookViewHooks()); });
    ctx.AddAction("RestoreWallpaper", "恢复默认背景", {}, [c, &state] {
      // The book is marked changed only if it had its own wallpaper to drop.
      if (state.book.ownWallpaper) c->MarkBookChanged();
      RestoreDefaultWallpaper(state, c->BookViewHooks());
    });

    // The checks follow the current state each time the menu pops up.
    ctx.OnMenuAboutToShow([this, c, &state, &view] {
      // The middle-line style is clamped, so an out-of-range saved value still checks an action.
      // The rule index is used as it is.
      middleLineGroup_->actions()[std::clamp(view.middleLineStyle, 0, 2)]->setChecked(true);
      ruleGroup_->actions()[int(view.interline)]->setChecked(true);
      c->Action(QStringLiteral("TopDownMode"))->setChecked(state.book.writingMode == 1);
      c->Action(QStringLiteral("TraditionalDisplay"))->setChecked(state.showTraditional);
    });
  }

 private:
  void ChangePaperScale(double factor) {
    ctx_->View().paperScale = factor;
    // The scale is saved as a string and the pages are laid out again.
    ctx_->State().settings.SetValue(QStringLiteral("scale"), QString::number(factor));
    ctx_->Relayout();
  }

  void ApplyFont(const QFont& font) {
    SettingsStore& s = ctx_->State().settings;
    s.SetValue(QStringLiteral("FontName"), font.family());
    // The character set is saved as a fixed value.
    s.SetInt(QStringLiteral("FontCharSet"), 134);
    const QColor c = ctx_->View().fontColor;
    // The color is packed with red in the low byte: RGB(255,128,0) becomes 255 | 128<<8 = 33023.
    s.SetInt(QStringLiteral("FontColor"), c.red() | (c.green() << 8) | (c.blue() << 16));
    s.SetInt(QStringLiteral("FontSize"), font.pointSize());
    // The style bits are 1 bold, 2 italic, 4 underline and 8 strike-out, so bold italic is saved
    // as 3.
    s.SetInt(QStringLiteral("FontStyle"), (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                                              (font.strikeOut() ? 8 : 0));
    ctx_->SetReaderFont(font);
  }

  void ChangeFontSize(int delta) {
    QFont f = ctx_->ReaderFont();
    // QFont::pointSize returns -1 for a font sized in pixels, so +1 gives 0, which is clamped to
    // 4.
    f.setPointSize(std::clamp(f.pointSize() + delta, 4, 200));
    ApplyFont(f);
  }

  void AskSpacing(const char* prompt, const QString& key, int fallback) {
    AppState& state = ctx_->State();
    const int initial = state.settings.IntValue(key, fallback);
    const auto answer = ctx_->Prompt().Input(Translate("设置"), Translate(prompt), QString::number(initial));
    if (!answer) return;
    bool ok = false;
    // A non-number or a value outside 0 to 1000 falls back to the initial value, which is still
    // saved and followed by a relayout. For example, "2000" keeps the old value.
    int value = answer->trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 1000) value = initial;
    state.settings.SetInt(key, value);
    // Only the margin is also copied into the book. The other spacings are read from the settings.
    if (key == QLatin1String("margin")) state.book.margin = value;
    ctx_->Relayout();
  }

  ReaderContext* ctx_ = nullptr;
  QTimer* pictureLayout_ = nullptr;
  QActionGroup* middleLineGroup_ = nullptr;
  QActionGroup* ruleGroup_ = nullptr;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakePaperAndFontCommands() { return std::make_unique<PaperAndFontCommands>(); }

}  // namespace pelko
