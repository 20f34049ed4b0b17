/*
 * Builds the find window, a keyword row over a hit list and a status line, and forwards user
 * actions to the onSearch and onActivate callbacks without searching itself. Enter, the button and
 * a double click all run through Search and Activate, so tests drive the same path, and results
 * come back through ShowResults.
 */
#include "view/ui/SearchForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Translate.h"

namespace pelko {

Tsearchform::Tsearchform(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), state_(state) {
  setObjectName(QStringLiteral("Tsearchform"));
  setWindowTitle(Translate("查找文本"));
  resize(480, 360);
  auto* panel = new QGroupBox(Translate("关键词"), this);
  keyword_ = new QLineEdit(panel);
  keyword_->setObjectName(QStringLiteral("Keyword"));
  searchButton_ = new QPushButton(Translate("搜索"), panel);
  auto* row = new QHBoxLayout(panel);
  row->addWidget(keyword_, 1);
  row->addWidget(searchButton_);
  results_ = new QListWidget(this);
  results_->setObjectName(QStringLiteral("Results"));
  status_ = new QLabel(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addWidget(results_, 1);
  layout->addWidget(status_);
  // Enter and the button both call Search, which does nothing while onSearch is unset.
  connect(keyword_, &QLineEdit::returnPressed, this, &Tsearchform::Search);
  connect(searchButton_, &QPushButton::clicked, this, &Tsearchform::Search);
  connect(results_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { Activate(results_->row(item)); });
}

void Tsearchform::ShowResults(const QStringList& entries, const QString& status) {
  results_->clear();
  results_->addItems(entries);
  status_->setText(status);
}

QString Tsearchform::Keyword() const { return keyword_->text(); }
void Tsearchform::SetKeyword(const QString& keyword) { keyword_->setText(keyword); }

void Tsearchform::Search() {
  if (onSearch) onSearch(keyword_->text());
}

void Tsearchform::Activate(int row) {
  // Out-of-range rows are ignored; the window closes before onActivate runs.
  if (row < 0 || row >= results_->count()) return;
  close();
  if (onActivate) onActivate(row);
}

}  // namespace pelko
