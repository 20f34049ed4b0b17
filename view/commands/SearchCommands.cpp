// Search in the book: the find dialog, its hit list and the jump to a hit.
#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "base/Translate.h"
#include "view/AppState.h"
#include "view/BookSearch.h"
#include "view/commands/ReaderCommandModule.h"
#include "view/ui/SearchForm.h"

namespace pelko {
namespace {

class SearchCommands : public ReaderCommandModule {
 public:
  void Register(ReaderContext& ctx) override {
    ctx_ = &ctx;
    // Ctrl+S opens the dialog. ctx_ is stored first because every later method reads it, so
    // Register must run before the action fires.
    ctx.AddAction("Search", "查找文本", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { Show(); });
  }

 private:
  // The dialog created at start-up, or one of our own when the reader runs
  // alone (tests, the screenshot mode).
  Tsearchform* Form() {
    // form_ is a QPointer, so a destroyed dialog reads as null and is looked up or created again.
    if (form_) return form_;
    // If several search forms are top-level, the last one in the list is kept.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<Tsearchform*>(w)) form_ = f;
    if (!form_) form_ = new Tsearchform(ctx_->State(), ctx_->Window());
    // The callbacks are bound only when a form is newly found or created.
    form_->onSearch = [this](const QString& keyword) { Search(keyword); };
    form_->onActivate = [this](int row) { GoToHit(row); };
    return form_;
  }

  void Show() {
    Tsearchform* f = Form();
    // An empty keyword leaves the field as the dialog already has it.
    if (!lastKeyword_.isEmpty()) f->SetKeyword(lastKeyword_);
    f->show();
    f->raise();
    f->activateWindow();
  }

  void Search(const QString& keyword) {
    lastKeyword_ = keyword;
    // The result is kept so that GoToHit can map a list row back to a hit. Rows match hit indices
    // because entries are appended in hit order.
    result_ = SearchBook(ctx_->State().book, keyword);
    QStringList entries;
    entries.reserve(result_.hits.size());
    for (const SearchHit& hit : result_.hits) entries.append(SearchHitEntry(hit));
    Form()->ShowResults(entries, SearchStatus(result_));
  }

  void GoToHit(int row) {
    // This rejects rows outside the current result, for example a row from before a search with
    // fewer hits.
    if (row < 0 || row >= result_.hits.size()) return;
    ebook& book = ctx_->State().book;
    const HitSelection s = SelectionForHit(book, result_.hits[row], int(result_.keyword.size()));
    // The page is turned before the selection is applied, and the repaint follows both.
    ctx_->Gotopage(s.page);
    ApplyHitSelection(book, s);
    ctx_->RequestRepaint();
  }

  ReaderContext* ctx_ = nullptr;
  QPointer<Tsearchform> form_;
  QString lastKeyword_;
  SearchResult result_;
};

}  // namespace

std::unique_ptr<ReaderCommandModule> MakeSearchCommands() { return std::make_unique<SearchCommands>(); }

}  // namespace pelko
