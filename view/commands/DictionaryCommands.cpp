// The dictionary while reading: the definition of the word resting under
// the mouse, the dictionary switch and the dictionary settings.
#include <QAction>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "platform/QtMeasurer.h"
#include "social/dict/Dictionary.h"
#include "social/dict/WordFinder.h"
#include "social/dict/WordLookup.h"
#include "social/ui/DictionaryShelfOf.h"
#include "social/ui/FormDic.h"
#include "social/ui/FormDics.h"
#include "view/AppState.h"
#include "view/PageRenderer.h"
#include "view/TextEditor.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {

// How long the mouse must rest before its word is looked up.
constexpr int kRestMs = 400;

// A 100 ms timer polls the rest that the event filter records. A lookup starts only once the mouse
// has stayed still, with no button down, for at least kRestMs.
class DictionaryCommands : public ReaderCommandModule, public QObject {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    AppState& state = ctx.State();
    shelf_ = DictionariesOf(state);
    auto& links = state.settings.dictionaries;
    // The English link is inserted only when it is missing, so a dictionary the user chose is
    // kept.
    if (!links.contains(DictionaryLinkKey(QStringLiteral("English"))))
      links.insert(DictionaryLinkKey(QStringLiteral("English")), OnlineDictionaryName());

    // The action is checkable. Toggling it stores EnableDic, and turning it off also hides an open
    // lookup window.
    ctx.AddAction("Dictionary", "启用词典", {}, [this] {
      ctx_->State().settings.SetGlobalBool("EnableDic", ctx_->Action(QStringLiteral("Dictionary"))->isChecked());
      if (!Enabled() && LookupWindow()) LookupWindow()->hide();
    }, true)->setChecked(Enabled());
    ctx.AddAction("DictionarySettings", "设置词典", {}, [this] { OpenSettings(); });
    ctx.AddToMenu(ReaderMenu::Tools, QStringLiteral("DictionarySettings"));
    // The check mark is refreshed from the setting each time the menu opens, because the settings
    // dialog can change it too.
    ctx.OnMenuAboutToShow([this] { ctx_->Action(QStringLiteral("Dictionary"))->setChecked(Enabled()); });

    // The timer is parented to the window, so Qt deletes it with the window. Because of the 100 ms
    // polling, a lookup fires between 400 and about 500 ms after the last move.
    ctx.Window()->installEventFilter(this);
    auto* timer = new QTimer(ctx.Window());
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, timer, [this] { Tick(); });
    timer->start();
  }

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::MouseMove) {
      auto* m = static_cast<QMouseEvent*>(e);
      // Only moves with no button held restart the rest, so dragging a selection never triggers a
      // lookup.
      if (m->buttons() == Qt::NoButton) {
        restPoint_ = m->position().toPoint();
        rest_.start();
        pending_ = true;
      }
    } else if (e->type() == QEvent::Leave) {
      pending_ = false;
    }
    // The filter only observes events and passes every event on to the window.
    return false;
  }

 private:
  bool Enabled() const { return ctx_->State().settings.Bool("EnableDic"); }

  // The lookup window registered in the state is preferred. Otherwise one is created lazily on the
  // first call and reused after that.
  TFormDic* LookupWindow() {
    if (TFormDic* w = LookupWindowOf(ctx_->State())) return w;
    // Without the program's window (a reader on its own): one of our own.
    if (!ownWindow_) ownWindow_ = new TFormDic(ctx_->State(), ctx_->Window());
    return ownWindow_;
  }

  void OpenSettings() {
    TFormDics* dialog = TFormDics::For(ctx_->State());
    if (!dialog) dialog = new TFormDics(ctx_->State(), ctx_->Window());
    // Each dialog instance is connected only once. connectedDialog_ is a QPointer, so it becomes
    // null when the dialog is destroyed, and a newly made dialog is then connected again.
    if (dialog != connectedDialog_) {
      connectedDialog_ = dialog;
      QObject::connect(dialog, &TFormDics::Accepted, ctx_->Window(),
                       [this](bool on) { ctx_->Action(QStringLiteral("Dictionary"))->setChecked(on); });
    }
    dialog->show();
    dialog->raise();
  }

  // The mouse rested long enough where it stopped: look its word up, once.
  void Tick() {
    if (!pending_ || !rest_.isValid() || rest_.elapsed() < kRestMs) return;
    // The pending flag is cleared before the enable check, so one rest yields at most one lookup,
    // even when the dictionary is off or the window is hidden.
    pending_ = false;
    if (!Enabled() || !ctx_->Window()->isVisible()) return;
    LookupAt(restPoint_);
  }

  void LookupAt(QPoint at) {
    AppState& state = ctx_->State();
    QString word;
    QtMeasurer measurer(ctx_->ReaderFont());
    const PaintResult& paint = ctx_->LastPaint();
    // The hit must fall on a text slot whose line index is inside its segment. The following line,
    // or an empty string on the last line, is handed to FindWordAt together with the hit line and
    // column.
    if (auto hit = HitTestText(state.book, paint, measurer, at)) {
      if (const auto& seg = paint.text[hit->slot].segment; seg && hit->line < seg->Count()) {
        const QString next = hit->line + 1 < seg->Count() ? seg->Get(hit->line + 1) : QString();
        word = FindWordAt(seg->Get(hit->line), hit->column, next);
      }
    }
    // The online dictionary is served by the project server unless
    // "DicHost" names another host.
    QString host = state.settings.Value(QStringLiteral("DicHost")).trimmed();
    if (host.isEmpty()) host = ProjectServerHost(state);
    // When nothing was hit, the word stays empty and Lookup still runs with it.
    const LookupResult r = lookup_.Lookup(*shelf_, state.settings.dictionaries, state.book.language, word, host);
    // The rest point is in window coordinates, so it is mapped to the screen before the window is
    // shown there.
    LookupWindow()->Show(r, ctx_->Window()->mapToGlobal(at));
  }

  ReaderContext* ctx_ = nullptr;
  std::shared_ptr<DictionaryShelf> shelf_;
  WordLookup lookup_;
  // This is created only when the state has no lookup window. Its parent is the reader window.
  TFormDic* ownWindow_ = nullptr;
  QPointer<TFormDics> connectedDialog_;
  QElapsedTimer rest_;
  QPoint restPoint_;
  bool pending_ = false;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeDictionaryCommands() { return std::make_unique<DictionaryCommands>(); }

}  // namespace pelko
