/*
 * Builds a modal form for a book's metadata and moves the fields between a BookIO and the widgets.
 * EditBookInfo fills the widgets through Show from io.InfoFields(), runs the dialog, and only on
 * acceptance reads them back through Edited and hands them to io.ApplyBookInfo. The language combo
 * keeps a stored name as each item's data, so Show looks a value up by data and Edited maps the
 * shown text back to it. Publisher, date, keywords and introduction are read-only here, but Edited
 * still returns what they show, so applying the result carries those values back unchanged.
 */
#include "core/ui/FormBookInfo.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Translate.h"
#include "core/BookIO.h"

namespace pelko {

TFormBookInfo::TFormBookInfo(AppState& state, QWidget* parent)
    : QDialog(parent), state_(state), title_(new QLineEdit(this)), author_(new QLineEdit(this)),
      language_(new QComboBox(this)), category_(new QComboBox(this)), creator_(new QLineEdit(this)),
      publisher_(new QLineEdit(this)), date_(new QLineEdit(this)), keywords_(new QLineEdit(this)),
      introduction_(new QPlainTextEdit(this)) {
  setObjectName(QStringLiteral("TFormBookInfo"));
  setWindowTitle(Translate("书籍信息"));
  setModal(true);
  resize(480, 420);
  language_->setEditable(true);
  // Shown in the interface language where the table has the name; the item
  // keeps the name the book stores.
  for (const BookLanguage& l : BookLanguages()) language_->addItem(l.name, l.name);
  category_->setEditable(true);
  // Category items have no data, so Edited returns whatever text is current, which for a listed
  // item is its translated caption.
  for (const QString& c : BookCategories()) category_->addItem(Translate(c));
  // Read-only rather than disabled: the user can still select and copy the text, and Edited reads
  // it back as shown.
  for (QLineEdit* e : {publisher_, date_, keywords_}) e->setReadOnly(true);
  introduction_->setReadOnly(true);
  auto* form = new QFormLayout;
  form->addRow(Translate("书名"), title_);
  form->addRow(Translate("作者"), author_);
  form->addRow(Translate("语言"), language_);
  form->addRow(Translate("类别"), category_);
  form->addRow(Translate("制作者"), creator_);
  form->addRow(Translate("出版社"), publisher_);
  form->addRow(Translate("日期"), date_);
  form->addRow(Translate("关键词"), keywords_);
  form->addRow(Translate("简介"), introduction_);
  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(Translate("确认"), QDialogButtonBox::AcceptRole);
  buttons->addButton(Translate("取消"), QDialogButtonBox::RejectRole);
  // Only the "确认" button's click is wired to accept; the box's accepted signal stays unconnected,
  // so accept runs once per click.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void TFormBookInfo::Show(const BookInfoFields& f) {
  title_->setText(f.title);
  author_->setText(f.author);
  // A language that is not in the table still appears: the editable combo takes it as its current
  // text, and Edited returns it as typed.
  const int shown = language_->findData(f.language);
  if (shown >= 0) language_->setCurrentIndex(shown);
  else language_->setCurrentText(f.language);
  category_->setCurrentText(f.category);
  creator_->setText(f.creator);
  publisher_->setText(f.publisher);
  date_->setText(f.date);
  keywords_->setText(f.keywords);
  introduction_->setPlainText(f.introduction);
}

BookInfoFields TFormBookInfo::Edited() const {
  BookInfoFields f;
  f.title = title_->text();
  f.author = author_->text();
  // Typed or picked text that matches an item yields that item's stored name; text matching no
  // item is returned as it stands.
  const int chosen = language_->findText(language_->currentText());
  f.language = chosen >= 0 ? language_->itemData(chosen).toString() : language_->currentText();
  f.category = category_->currentText();
  f.creator = creator_->text();
  f.publisher = publisher_->text();
  f.date = date_->text();
  f.keywords = keywords_->text();
  f.introduction = introduction_->toPlainText();
  return f;
}

bool TFormBookInfo::EditBookInfo(BookIO& io) {
  Show(io.InfoFields());
  // Cancelling or closing the dialog leaves the book untouched and reports false.
  if (exec() != QDialog::Accepted) return false;
  io.ApplyBookInfo(Edited());
  return true;
}

}  // namespace pelko
