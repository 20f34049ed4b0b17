/*
 * Shows dictionary look-ups in a tool window that stays on top and does not take focus. Its pages
 * hold a text browser for local definitions and, created on first need, a web view for the online
 * dictionary. Show switches between the pages according to the look-up result and records which
 * one is current, and the notebook button uses that record to choose what to save. Each program
 * state has one registered window, found through For.
 */
#include "social/ui/FormDic.h"

#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "base/Translate.h"
#include "social/dict/Dictionary.h"
#include "social/dict/NewWords.h"
#include "social/dict/WordLookup.h"
#include "view/AppState.h"

namespace pelko {

namespace {
QHash<const AppState*, QPointer<TFormDic>>& Windows() {
  static QHash<const AppState*, QPointer<TFormDic>> windows;
  return windows;
}
}  // namespace

TFormDic::TFormDic(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), state_(state) {
  setObjectName(QStringLiteral("TFormDic"));
  setWindowTitle(Translate("词典"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(360, 240);
  auto* top = new QHBoxLayout;
  EditWord = new QLineEdit(this);
  EditWord->setObjectName(QStringLiteral("EditWord"));
  BtnNewWord = new QPushButton(Translate("加到生词本"), this);
  BtnNewWord->setObjectName(QStringLiteral("BtnNewWord"));
  top->addWidget(EditWord, 1);
  top->addWidget(BtnNewWord);
  pages_ = new QStackedWidget(this);
  text_ = new QTextBrowser(pages_);
  text_->setObjectName(QStringLiteral("Definition"));
  // Local definitions may carry links; they never open anything by themselves.
  text_->setOpenLinks(false);
  text_->setOpenExternalLinks(false);
  pages_->addWidget(text_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(top);
  layout->addWidget(pages_, 1);
  connect(BtnNewWord, &QPushButton::clicked, this, &TFormDic::BtnNewWordClick);
  // Registration makes this the window For returns for this state; a later window for the same
  // state replaces it.
  Windows().insert(&state_, this);
}

TFormDic::~TFormDic() {
  // The entry is removed only while it still names this window, so destroying an older window
  // leaves a newer one registered.
  if (Windows().value(&state_) == this) Windows().remove(&state_);
}

TFormDic* TFormDic::For(AppState& state) { return Windows().value(&state); }

QWebEngineView* TFormDic::Web() {
  if (!web_) {
    // Only for the online dictionary: the browser engine starts when first used.
    web_ = new QWebEngineView(pages_);
    web_->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    pages_->addWidget(web_);
  }
  return web_;
}

void TFormDic::Show(const LookupResult& r, QPoint at) {
  switch (r.kind) {
    case LookupResult::Nothing: return;
    case LookupResult::Hide: hide(); return;
    case LookupResult::ShowPage:
      Web()->setUrl(QUrl(r.url));
      pages_->setCurrentWidget(web_);
      showingPage_ = true;
      // Clearing the stored HTML makes the notebook button take the page from the browser instead.
      shownHtml_.clear();
      break;
    case LookupResult::ShowText:
      shownHtml_ = r.html;
      text_->setHtml(r.html);
      pages_->setCurrentWidget(text_);
      showingPage_ = false;
      break;
    // ShowAgain keeps the current page and content but still sets the title, font and word and
    // moves the window below.
    case LookupResult::ShowAgain: break;
  }
  // The online dictionary's internal name is shown as its translated title; local dictionaries
  // show their own name.
  setWindowTitle(r.dictionary == OnlineDictionaryName() ? Translate("澄鉴网络英汉词典") : r.dictionary);
  QFont f = font();
  if (r.tibetan) {
    f.setFamilies({QStringLiteral("A-Himalaya"), QStringLiteral("Microsoft Himalaya"), QStringLiteral("Noto Serif Tibetan"),
                   QStringLiteral("Tibetan Machine Uni")});
    f.setPointSize(15);
    BtnNewWord->setText(Translate("摘录 བཤུ་བ།"));
  } else {
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    BtnNewWord->setText(Translate("加到生词本"));
  }
  setFont(f);
  EditWord->setText(r.word);
  // The window goes 25 pixels below the given point.
  move(at.x(), at.y() + 25);
  show();
}

QString TFormDic::Word() const { return EditWord->text(); }

// Empty unless the web view exists and is the page shown.
QString TFormDic::ShownUrl() const { return web_ && showingPage_ ? web_->url().toString() : QString(); }

void TFormDic::AddShown(const QString& html) {
  // The word stored is what the box holds now, which the user may have edited after Show.
  AddNewWord(NewWordsPath(state_.programFolder), EditWord->text(), html);
}

void TFormDic::BtnNewWordClick() {
  if (showingPage_ && web_) {
    // The page as the browser holds it now; stored without its scripts.
    QPointer<TFormDic> self(this);
    // toHtml delivers its result later through the callback; the QPointer skips it if the window
    // has been destroyed by then.
    web_->page()->toHtml([self](const QString& html) {
      if (self) self->AddShown(html);
    });
    return;
  }
  // For local text this is the HTML Show last set.
  AddShown(shownHtml_);
}

}  // namespace pelko
