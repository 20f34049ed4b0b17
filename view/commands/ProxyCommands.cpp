// The local proxy switch: Alt+P turns it on and off, and the page numbers
// are drawn in red while it is on.
#include <QAction>

#include "view/PageRenderer.h"
#include "view/commands/ReaderCommandModule.h"
#include "web/LocalProxy.h"

namespace pelko {
namespace {

class ProxyCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    // The switch starts from the connection the environment gives.
    InitLocalProxySwitch();
    ctx.View().proxyIndicator = LocalProxyOn();
    QAction* a = ctx.AddAction("LocalProxy", "本地代理", QKeySequence(Qt::ALT | Qt::Key_P), [this] { Toggle(); }, true);
    a->setChecked(LocalProxyOn());
    ctx.AddToMenu(ReaderMenu::Tools, QStringLiteral("LocalProxy"));
    // The navigator's switch and other instances change it too.
    QObject::connect(&LocalProxyNotifier(), &LocalProxySignal::Changed, a, [this](bool on) { Show(on); });
  }

 private:
  void Toggle() { Show(ToggleLocalProxy()); }
  void Show(bool on) {
    ctx_->View().proxyIndicator = on;
    if (QAction* a = ctx_->Action(QStringLiteral("LocalProxy"))) a->setChecked(on);
    ctx_->RequestRepaint();
  }

  ReaderContext* ctx_ = nullptr;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeProxyCommands() { return std::make_unique<ProxyCommands>(); }

}  // namespace pelko
