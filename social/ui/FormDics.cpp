/*
 * Edits which dictionary each language is linked to and whether the dictionary is enabled. The
 * dictionary list offers the online dictionary first, then every title on the shared shelf, and
 * each item carries its link value as data. Choosing a language selects its linked dictionary.
 * "设置关联" stores the pair in the settings' dictionary map at once, while the enable box is stored
 * only by the OK button, which also emits Accepted and hides the dialog. Each program state has
 * one registered dialog, found through For.
 */
#include "social/ui/FormDics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "base/Translate.h"
#include "core/BookInfo.h"
#include "social/dict/Dictionary.h"
#include "social/dict/WordLookup.h"
#include "social/ui/DictionaryShelfOf.h"
#include "view/AppState.h"

namespace pelko {

namespace {
QHash<const AppState*, QPointer<TFormDics>>& Dialogs() {
  static QHash<const AppState*, QPointer<TFormDics>> dialogs;
  return dialogs;
}
}  // namespace

TFormDics::TFormDics(AppState& state, QWidget* parent)
    : QWidget(parent, Qt::Dialog), state_(state), shelf_(DictionariesOf(state)) {
  setObjectName(QStringLiteral("TFormDics"));
  setWindowTitle(Translate("设置词典"));
  CkEnableDic = new QCheckBox(Translate("启用词典"), this);
  CkEnableDic->setObjectName(QStringLiteral("CkEnableDic"));
  ComboLanguage = new QComboBox(this);
  ComboLanguage->setObjectName(QStringLiteral("ComboLanguage"));
  ComboLanguage->setEditable(true);
  // One item per code of the language table, so "English" is listed twice.
  for (const BookLanguage& l : BookLanguages()) ComboLanguage->addItem(l.name);
  ComboDics = new QComboBox(this);
  ComboDics->setObjectName(QStringLiteral("ComboDics"));
  ComboDics->addItem(Translate("澄鉴网络英汉词典"), OnlineDictionaryName());
  // The title serves as both text and data, so findData on a stored link finds it.
  for (const QString& title : shelf_->Titles()) ComboDics->addItem(title, title);
  auto* addLang = new QPushButton(Translate("增加语言"), this);
  addLang->setObjectName(QStringLiteral("BtnAddLang"));
  auto* setLink = new QPushButton(Translate("设置关联"), this);
  setLink->setObjectName(QStringLiteral("BtnSetLink"));
  auto* ok = new QPushButton(Translate("确认"), this);
  ok->setObjectName(QStringLiteral("BtnOK"));

  auto* form = new QFormLayout;
  auto* langRow = new QHBoxLayout;
  langRow->addWidget(ComboLanguage, 1);
  langRow->addWidget(addLang);
  form->addRow(new QLabel(Translate("语言"), this), langRow);
  auto* dicRow = new QHBoxLayout;
  dicRow->addWidget(ComboDics, 1);
  dicRow->addWidget(setLink);
  form->addRow(new QLabel(Translate("对应词典"), this), dicRow);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(CkEnableDic);
  layout->addLayout(form);
  layout->addWidget(ok, 0, Qt::AlignRight);

  // Refresh calls the same slot, so the dictionary choice follows the language both on user
  // changes and on showing.
  connect(ComboLanguage, &QComboBox::currentIndexChanged, this, &TFormDics::ComboLanguageChange);
  connect(setLink, &QPushButton::clicked, this, &TFormDics::BtnSetLinkClick);
  connect(addLang, &QPushButton::clicked, this, &TFormDics::BtnAddLangClick);
  connect(ok, &QPushButton::clicked, this, &TFormDics::BtnOKClick);
  Refresh();
  Dialogs().insert(&state_, this);
}

TFormDics::~TFormDics() {
  if (Dialogs().value(&state_) == this) Dialogs().remove(&state_);
}

TFormDics* TFormDics::For(AppState& state) { return Dialogs().value(&state); }

void TFormDics::showEvent(QShowEvent* e) {
  // Refreshed each time the dialog is shown, so it reflects the settings as they are at that
  // moment.
  Refresh();
  QWidget::showEvent(e);
}

void TFormDics::Refresh() {
  CkEnableDic->setChecked(state_.settings.Bool("EnableDic"));
  ComboLanguageChange();
}

void TFormDics::ComboLanguageChange() {
  const QString linked = state_.settings.dictionaries.value(DictionaryLinkKey(ComboLanguage->currentText()));
  // No link, or a link to a dictionary not in the list, leaves no dictionary selected, because
  // findData gives -1.
  ComboDics->setCurrentIndex(linked.isEmpty() ? -1 : ComboDics->findData(linked));
}

void TFormDics::BtnSetLinkClick() {
  const QString language = ComboLanguage->currentText().trimmed();
  const QString dictionary = ComboDics->currentData().toString();
  // Nothing is stored without a language or with no dictionary selected, whose data is empty.
  if (language.isEmpty() || dictionary.isEmpty()) return;
  state_.settings.dictionaries.insert(DictionaryLinkKey(language), dictionary);
}

void TFormDics::BtnAddLangClick() {
  // A typed language joins the list once.
  const QString language = ComboLanguage->currentText().trimmed();
  // findText matches exactly and case-sensitively by default, so a name that differs only in case
  // is added as a new item.
  if (!language.isEmpty() && ComboLanguage->findText(language) < 0) ComboLanguage->addItem(language);
}

void TFormDics::BtnOKClick() {
  // The setting is stored before Accepted is emitted, so listeners already read the new value.
  state_.settings.SetGlobalBool("EnableDic", CkEnableDic->isChecked());
  emit Accepted(CkEnableDic->isChecked());
  hide();
}

}  // namespace pelko
