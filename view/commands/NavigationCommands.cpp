// Turning pages, going to a page, opening another book and leaving.
#include <QAction>
#include <QWidget>

#include "base/Translate.h"
#include "base/UserPrompt.h"
#include "view/commands/ReaderCommandModule.h"

namespace pelko {
namespace {

// The module keeps no state. Every lambda captures the context pointer.
class NavigationCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    using K = QKeySequence;
    ReaderContext* c = &ctx;
    ctx.AddAction("NextPage", "下一页", {}, [c] { c->NextPageClick(); });
    ctx.AddAction("PrevPage", "上一页", {}, [c] { c->PrevPageClick(); });
    ctx.AddAction("Next10Page", "向后翻十页", {}, [c] { c->Next10PageClick(); });
    ctx.AddAction("Prev10Page", "向前翻十页", {}, [c] { c->Prev10PageClick(); });
    // In edit mode Home and End move the caret within its line.
    ctx.AddAction("FirstPage", "第一页", K(Qt::Key_Home), [c] {
      // The same Home and End keys are shared by caret movement and page jumps, depending on the
      // mode.
      if (c->EditMode()) c->ApplyEdit(EditCommand::LineStart);
      else c->FirstPageClick();
    });
    ctx.AddAction("LastPage", "最后一页", K(Qt::Key_End), [c] {
      if (c->EditMode()) c->ApplyEdit(EditCommand::LineEnd);
      else c->LastPageClick();
    });
    ctx.AddAction("GotoPage", "翻到某页", {}, [c] {
      const auto answer = c->Prompt().Input(Translate("翻到某页"), Translate("页码"), QString());
      if (!answer) return;
      // toInt returns 0 for text that is not a number, so such input, 0 and negative numbers are
      // all ignored. "12" goes to page 12.
      const int n = answer->trimmed().toInt();
      if (n > 0) c->Gotopage(n);
    });
    ctx.AddAction("OpenBook", "打开", K(Qt::CTRL | Qt::Key_O), [c] {
      const QString path = c->Prompt().ChooseOpenFile(Translate("打开"), QString());
      // An empty path means the user cancelled.
      if (!path.isEmpty()) c->OpenFile(path);
    });
    ctx.AddAction("MinimizeBook", "最小化", K(Qt::Key_F1), [c] {
      // Only a visible window is minimized.
      if (c->Window()->isVisible()) c->Window()->showMinimized();
    });
    // Escape closes the reader window.
    ctx.AddAction("Exit", "退出", K(Qt::Key_Escape), [c] { c->Window()->close(); });
  }
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeNavigationCommands() { return std::make_unique<NavigationCommands>(); }

}  // namespace pelko
