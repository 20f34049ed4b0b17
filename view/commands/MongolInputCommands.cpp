// Mongolian typing in edit mode: with the marker on (Ctrl+Enter), digits and
// a few signs become their Mongolian forms, and "." or a lower-case letter
// opens the input window, whose chosen word goes in at the caret.
#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QWidget>

#include "social/mongol/MongolIme.h"
#include "social/ui/ImeForm.h"
#include "view/AppState.h"
#include "view/PageRenderer.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {

class MongolInputCommands : public ReaderCommandModule, public QObject {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    ctx.Window()->installEventFilter(this);
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    // A new layout ends editing and with it the caret the chosen word goes
    // to: while the input window is open the window's size changes wait,
    // and the layout follows once the word is in.
    if (e->type() == QEvent::Resize && choosing_ && o == ctx_->Window()) {
      resized_ = true;
      return true;
    }
    if (e->type() != QEvent::KeyPress || o != ctx_->Window()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (!ctx_->EditMode() || !ctx_->View().mongolianMarker) return false;
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    if (k->text().size() != 1) return false;
    const QChar c = k->text()[0];
    const auto sign = MongolianKeyCharacter(c);
    if (!sign && !OpensMongolInput(c)) return false;
    TImeForm* ime = Ime();
    if (!ime->Available()) return false;  // letters stay ordinary typing
    if (sign) {
      ctx_->TypeCharacter(*sign, false);
      return true;
    }
    // Typed straight in at the caret: the user's clipboard is left alone.
    choosing_ = true;
    resized_ = false;
    const auto word = ime->Run(c);
    choosing_ = false;
    if (word) {
      for (QChar ch : *word) ctx_->TypeCharacter(ch, false);
    } else {
      ctx_->RequestRepaint();
    }
    if (resized_) {
      // The held size change now reaches the window (and its layout timer).
      QResizeEvent again(ctx_->Window()->size(), ctx_->Window()->size());
      QApplication::sendEvent(ctx_->Window(), &again);
    }
    return true;
  }

 private:
  TImeForm* Ime() {
    if (TImeForm* w = TImeForm::For(ctx_->State())) return w;
    if (!own_) own_ = new TImeForm(ctx_->State(), ctx_->Window());
    return own_;
  }

  ReaderContext* ctx_ = nullptr;
  TImeForm* own_ = nullptr;
  bool choosing_ = false;
  bool resized_ = false;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeMongolInputCommands() { return std::make_unique<MongolInputCommands>(); }

}  // namespace pelko
