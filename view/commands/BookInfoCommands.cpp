// The book's information and password, the common settings, the shortcut
// dialog and the screen-saver book.
#include <QAction>
#include <QApplication>

#include "core/BookIO.h"
#include "core/Ebook.h"
#include "core/ui/FormBookInfo.h"
#include "view/AppState.h"
#include "view/commands/ReaderCommandModule.h"
#include "view/ui/AccelForm.h"
#include "view/ui/SettingsForm.h"

namespace pelko {
namespace {

// The one open instance of a dialog class, if any.
template <class Form>
Form* OpenInstance() {
  // Returns the first top-level widget of type Form, so an open dialog is reused instead of a
  // second one being made.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* form = qobject_cast<Form*>(w)) return form;
  return nullptr;
}

class BookInfoCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    // Stored for the member handlers; the lambdas that capture c use the same context.
    ctx_ = &ctx;
    using K = QKeySequence;
    ReaderContext* c = &ctx;
    ctx.AddAction("Settings", "常用设置", {}, [this] { OpenSettingsDialog(); });
    ctx.AddAction("BookInfo", "书籍信息", K(Qt::CTRL | Qt::Key_I), [this] { OpenBookInfo(); });
    ctx.AddAction("Password", "密码", {}, [c] {
      // Nothing happens without an open book, and the book is marked changed only when SetPassword
      // reports a change.
      if (c->State().book.ItemCount() == 0) return;
      if (c->Books().SetPassword()) c->MarkBookChanged();
    });
    ctx.AddAction("SSaverBook", "把本书设为屏保", {}, [c] { SetScreenSaverBook(c->State()); });
    ctx.AddAction("Shortcuts", "设置快捷键", {}, [c] {
      if (auto* accel = OpenInstance<TAccelForm>()) {
        accel->SetTarget(c->Window());
        accel->show();
        accel->raise();
      }
    });
  }

 private:
  void OpenSettingsDialog() {
    TSettingsForm* form = OpenInstance<TSettingsForm>();
    // own holds only a dialog made here, which is destroyed after exec returns; a dialog that was
    // already open is not taken over.
    std::unique_ptr<TSettingsForm> own;
    if (!form) {
      own = std::make_unique<TSettingsForm>(ctx_->State(), ctx_->Window());
      own->hooks = ctx_->SettingsHooks();
      form = own.get();
    }
    form->exec();
  }

  void OpenBookInfo() {
    if (ctx_->State().book.ItemCount() == 0) return;
    ctx_->WaitForPagination();
    TFormBookInfo* form = OpenInstance<TFormBookInfo>();
    std::unique_ptr<TFormBookInfo> own;
    if (!form) form = (own = std::make_unique<TFormBookInfo>(ctx_->State(), ctx_->Window())).get();
    BookIO& io = ctx_->Books();
    // The flag is cleared so only this dialog's edits count, then ORed back so an earlier unsaved
    // change survives: before true and no edit still leaves it true.
    const bool before = io.modified;
    io.modified = false;
    if (form->EditBookInfo(io) && io.modified) ctx_->MarkBookChanged();
    io.modified = io.modified || before;
    ctx_->RequestRepaint();
  }

  ReaderContext* ctx_ = nullptr;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeBookInfoCommands() { return std::make_unique<BookInfoCommands>(); }

}  // namespace pelko
