/*
 * Answers UserPrompt with Qt modal dialogs parented to parent_, which may be null. Every method
 * first checks nonInteractive_ and, when it is set, returns a fixed answer without opening any
 * dialog. Choose and ChooseItem turn the pressed button or selected text back into an index, and
 * every cancel becomes an empty optional. InstallUiPoster sends posted functions to the
 * application object's thread through its event loop.
 */
#include "core/ui/QtUserPrompt.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "base/Translate.h"

namespace pelko {

QString QtUserPrompt::Caption() {
  // Language indexes 0 and 1 get the translated caption; any higher index gets the English
  // literal.
  return LanguageIndex() <= 1 ? Translate("信息") : QStringLiteral("Information");
}

void QtUserPrompt::InstallUiPoster() {
  SetUiPoster([](std::function<void()> fn) {
    // A queued invocation on the application object runs fn later in that object's thread, never
    // inside the posting call.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
  });
}

void QtUserPrompt::Message(const QString& text) {
  if (nonInteractive_) {
    // Local 8-bit encoding so the console shows the text in its own code page.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  QMessageBox box(QMessageBox::Information, Caption(), text, QMessageBox::Ok, parent_);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

bool QtUserPrompt::Ask(const QString& question) {
  if (nonInteractive_) return false;
  // Any answer other than Yes, including closing the box, counts as no.
  return QMessageBox::question(parent_, Caption(), question) == QMessageBox::Yes;
}

std::optional<int> QtUserPrompt::Choose(const QString& question, const QStringList& answers, int unattended) {
  // The unattended index is returned as given, without a range check.
  if (nonInteractive_) return unattended;
  QMessageBox box(QMessageBox::Question, Caption(), question, QMessageBox::NoButton, parent_);
  box.setWindowModality(Qt::ApplicationModal);
  QList<QAbstractButton*> buttons;
  for (const QString& answer : answers) buttons.append(box.addButton(answer, QMessageBox::AcceptRole));
  QAbstractButton* cancel = box.addButton(Translate("取消"), QMessageBox::RejectRole);
  box.setEscapeButton(cancel);
  // Only a valid index becomes the default button; a negative unattended value leaves none.
  if (unattended >= 0 && unattended < buttons.size())
    box.setDefaultButton(qobject_cast<QPushButton*>(buttons[unattended]));
  box.exec();
  // Cancel, Escape and closing the box give no button in the list, so the index is -1 and the
  // result is empty; with answers "A" and "B", pressing "B" gives 1.
  const qsizetype chosen = buttons.indexOf(box.clickedButton());
  if (chosen < 0) return std::nullopt;
  return int(chosen);
}

std::optional<int> QtUserPrompt::ChooseItem(const QString& title, const QString& prompt, const QStringList& items,
                                            int current) {
  if (nonInteractive_ || items.isEmpty()) return std::nullopt;
  QInputDialog dialog(parent_);
  dialog.setWindowTitle(title);
  dialog.setLabelText(prompt);
  dialog.setOption(QInputDialog::UseListViewForComboBoxItems);
  dialog.setComboBoxItems(items);
  dialog.setComboBoxEditable(false);
  // An out-of-range current leaves the dialog's own first selection.
  if (current >= 0 && current < items.size()) dialog.setTextValue(items[current]);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Captions are unique: a voice name with its language.
  const int row = int(items.indexOf(dialog.textValue()));
  if (row < 0) return std::nullopt;
  return row;
}

std::optional<QString> QtUserPrompt::Input(const QString& title, const QString& prompt, const QString& initial,
                                           bool secret) {
  if (nonInteractive_) return std::nullopt;
  bool ok = false;
  const QString v = QInputDialog::getText(parent_, title, prompt, secret ? QLineEdit::Password : QLineEdit::Normal,
                                          initial, &ok);
  // Cancel is kept apart from accepting an empty text, which returns an empty string.
  if (!ok) return std::nullopt;
  return v;
}

QString QtUserPrompt::ChooseOpenFile(const QString& title, const QString& filter) {
  // An empty path means no file was chosen, as when the user cancels.
  if (nonInteractive_) return {};
  return QFileDialog::getOpenFileName(parent_, title, QString(), filter);
}

QString QtUserPrompt::ChooseSaveFile(const QString& title, const QString& suggested, const QString& filter) {
  if (nonInteractive_) return {};
  return QFileDialog::getSaveFileName(parent_, title, suggested, filter);
}

}  // namespace pelko
