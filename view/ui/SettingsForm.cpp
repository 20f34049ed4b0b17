/*
 * Edits the reader's display and program settings through a modal dialog, and backs the menu
 * commands that give one book its own paper or wallpaper or change a single setting.
 * TFontColorDialog wraps a font chooser without buttons together with a colour list, and
 * TSettingsForm::ChooseFont drives it. TSettingsForm::LoadControls refills every control from
 * AppState's settings each time the dialog is shown. Wallpaper, paper, highlight and font choices
 * are written the moment they are picked, while the text fields, check boxes and association list
 * are taken only by Apply when OK is pressed. Every change is shown through the optional ViewHooks
 * callbacks, and each one is checked before it is called.
 */
#include "view/ui/SettingsForm.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Translate.h"
#include "platform/DataFolder.h"
#include "platform/DesktopIntegration.h"
#include "view/AppState.h"

namespace pelko {

// Packs red into bits 0–7, green into 8–15 and blue into 16–23, and drops alpha. For example, blue
// (0, 0, 255) becomes 16711680 and red (255, 0, 0) becomes 255. SettingToColor undoes the packing,
// so any opaque colour round-trips.
int ColorToSetting(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
QColor SettingToColor(int v) { return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF); }

namespace {

// A 16 × 16 square filled with one colour, used as the icon of colour entries in the combo box and
// in the highlight list.
QIcon Swatch(const QColor& c) {
  QPixmap pm(16, 16);
  pm.fill(c);
  return QIcon(pm);
}

// Shared by every picture dialog in this file, for wallpapers and paper alike.
const char* const kPictureFilter = "Pictures (*.jpg *.jpeg *.png *.bmp *.gif)";

}  // namespace

// ---- font dialog ------------------------------------------------------------------

TFontColorDialog::TFontColorDialog(const QFont& font, const QColor& color, QWidget* parent)
    : QDialog(parent), fonts_(new QFontDialog(font, this)), colors_(new QComboBox(this)), custom_(color) {
  setWindowTitle(Translate("字体"));
  // With no buttons of its own and plain widget flags, the font chooser sits inside this dialog as
  // an ordinary child, so only the outer Ok and Cancel end the dialog.
  fonts_->setOptions(QFontDialog::NoButtons);
  fonts_->setWindowFlags(Qt::Widget);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fonts_);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(Translate("颜色"), this));
  row->addWidget(colors_, 1);
  layout->addLayout(row);
  // The custom entry first, then the classic sixteen colours.
  colors_->addItem(Translate("自选颜色") + QStringLiteral("..."));
  static const QRgb classic[] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0x808080,
                                 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (QRgb c : classic) {
    colors_->addItem(Swatch(QColor(c)), QColor(c).name());
    // Each entry keeps its QColor as item data; SelectedColor reads the colour from there, not
    // from the displayed name.
    colors_->setItemData(colors_->count() - 1, QColor(c));
  }
  PaintCustomEntry();
  // Selecting index 0 first means the colour passed in is returned unchanged unless the user picks
  // another entry.
  colors_->setCurrentIndex(0);
  // Only the custom entry reacts, by opening a picker seeded with the current custom colour. A
  // cancelled picker gives an invalid colour, which leaves custom_ as it was. Either way the
  // selection goes back to the custom entry, so its swatch and data are what gets returned.
  connect(colors_, &QComboBox::activated, this, [this](int i) {
    if (i != 0) return;
    const QColor c = QColorDialog::getColor(custom_, this, Translate("颜色"), QColorDialog::DontUseNativeDialog);
    if (c.isValid()) {
      custom_ = c;
      PaintCustomEntry();
    }
    colors_->setCurrentIndex(0);
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// Keeps the custom entry's icon and item data in step with custom_, so the swatch always shows the
// colour SelectedColor would return.
void TFontColorDialog::PaintCustomEntry() {
  colors_->setItemIcon(0, Swatch(custom_));
  colors_->setItemData(0, custom_);
}

QFont TFontColorDialog::SelectedFont() const { return fonts_->currentFont(); }

QColor TFontColorDialog::SelectedColor() const { return colors_->currentData().value<QColor>(); }

// font and color are in-out: on cancel both stay exactly as given and false is returned; on
// acceptance they receive the dialog's choices.
bool TFontColorDialog::GetFont(QFont& font, QColor& color, QWidget* parent) {
  TFontColorDialog d(font, color, parent);
  if (d.exec() != QDialog::Accepted) return false;
  font = d.SelectedFont();
  color = d.SelectedColor();
  return true;
}

// ---- settings dialog ----------------------------------------------------------------

TSettingsForm::TSettingsForm(AppState& state, QWidget* parent)
    : QDialog(parent), state_(state), wallpaper_(new QComboBox(this)), paper_(new QComboBox(this)),
      flipSound_(new QCheckBox(Translate("翻书声"), this)), antiAlias_(new QCheckBox(Translate("平滑字体"), this)),
      hspace_(new QLineEdit(this)), vspace_(new QLineEdit(this)), margin_(new QLineEdit(this)),
      epubIndent_(new QLineEdit(this)), middleLine_(new QComboBox(this)), highlight_(new QListWidget(this)),
      upgrade_(new QComboBox(this)), assoc_(new QListWidget(this)) {
  setObjectName(QStringLiteral("TSettingsForm"));
  setWindowTitle(Translate("设置"));
  setModal(true);
  auto* group = new QGroupBox(Translate("阅读"), this);
  auto* form = new QFormLayout(group);
  // Item order matters here: each combo's index is stored as the mode setting itself
  // (gwallpapermode 0, 1 or 2, for example), both when loading and when a choice is made.
  for (const char* t : {"默认背景", "自选背景", "单色背景"}) wallpaper_->addItem(Translate(t));
  for (const char* t : {"默认纸张", "自选纸张", "无纸张"}) paper_->addItem(Translate(t));
  form->addRow(Translate("背景"), wallpaper_);
  form->addRow(Translate("纸张"), paper_);
  form->addRow(flipSound_);
  form->addRow(antiAlias_);
  auto* fontButton = new QPushButton(Translate("字体"), this);
  form->addRow(fontButton);
  form->addRow(Translate("横排行距"), hspace_);
  form->addRow(Translate("竖排行距"), vspace_);
  form->addRow(Translate("左右边距"), margin_);
  form->addRow(Translate("epub导出缩进"), epubIndent_);
  for (const char* t : {"不显示", "实线", "细线阴影"}) middleLine_->addItem(Translate(t));
  form->addRow(Translate("中缝线"), middleLine_);
  highlight_->setMaximumHeight(48);
  form->addRow(Translate("朗读高亮色"), highlight_);
  for (const char* t : {"启动时检查更新", "有更新时提示", "不检查更新"}) upgrade_->addItem(Translate(t));
  form->addRow(Translate("升级"), upgrade_);
  auto* assocBox = new QWidget(this);
  auto* assocRow = new QHBoxLayout(assocBox);
  assocRow->setContentsMargins(0, 0, 0, 0);
  assocRow->addWidget(assoc_, 1);
  auto* assocButtons = new QVBoxLayout;
  auto* add = new QPushButton(Translate("添加"), this);
  auto* del = new QPushButton(Translate("删除"), this);
  assocButtons->addWidget(add);
  assocButtons->addWidget(del);
  assocButtons->addStretch();
  assocRow->addLayout(assocButtons);
  form->addRow(Translate("文件关联"), assocBox);
  // Filled by LoadControls; word wrap and mouse selection let a long path be read and copied.
  secretsPlace_ = new QLabel(this);
  secretsPlace_->setObjectName(QStringLiteral("secretsPlace"));
  secretsPlace_->setWordWrap(true);
  secretsPlace_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(Translate("密码保存位置"), secretsPlace_);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(Translate("确认"), QDialogButtonBox::AcceptRole);
  buttons->addButton(Translate("取消"), QDialogButtonBox::RejectRole);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);

  // OK applies before accepting, so Apply reads the controls while the dialog is still open.
  // Cancel only rejects and leaves in place anything the instant choosers have already written.
  connect(ok, &QPushButton::clicked, this, [this] {
    Apply();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(wallpaper_, &QComboBox::activated, this, &TSettingsForm::WallpaperChosen);
  connect(paper_, &QComboBox::activated, this, &TSettingsForm::PaperChosen);
  connect(highlight_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { HighlightChosen(highlight_->row(item)); });
  connect(fontButton, &QPushButton::clicked, this, &TSettingsForm::ChooseFont);
  // A new entry starts as placeholder text and opens straight into the editor. Marking the list
  // changed makes Apply rewrite the association setting even if the placeholder is left as it is.
  connect(add, &QPushButton::clicked, this, [this] {
    auto* item = new QListWidgetItem(QStringLiteral("ext"), assoc_);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    assoc_->editItem(item);
    assocChanged_ = true;
  });
  // With no current item, deleting a null pointer does nothing, yet the list is still marked
  // changed and Apply writes it out again.
  connect(del, &QPushButton::clicked, this, [this] {
    delete assoc_->currentItem();
    assocChanged_ = true;
  });
  // Filling the list in LoadControls can raise itemChanged too; the loading_ guard keeps that from
  // counting as a user edit.
  connect(assoc_, &QListWidget::itemChanged, this, [this] {
    if (!loading_) assocChanged_ = true;
  });
}

// Reloading on every show throws away text typed into the fields during an earlier, cancelled
// showing, because only Apply stores those fields.
void TSettingsForm::showEvent(QShowEvent* e) {
  LoadControls();
  QDialog::showEvent(e);
}

void TSettingsForm::LoadControls() {
  // Set for the whole fill so the association handler ignores changes made here; it is cleared
  // together with assocChanged_ at the end.
  loading_ = true;
  const SettingsStore& s = state_.settings;
  wallpaper_->setCurrentIndex(s.Int("gwallpapermode"));
  // The single-colour entry shows the current wallpaperColor as its background, as WallpaperChosen
  // also sets it after a pick.
  wallpaper_->setItemData(2, wallpaperColor, Qt::BackgroundRole);
  paper_->setCurrentIndex(s.Int("gpapermode"));
  flipSound_->setChecked(s.Bool("FlipSound"));
  // Only the stored value 1 means smoothing is on; any other number shows as unchecked.
  antiAlias_->setChecked(s.Int("AAFont") == 1);
  hspace_->setText(QString::number(s.Int("hspace")));
  vspace_->setText(QString::number(s.Int("vspace")));
  // The margin comes from the store's defaultMargin field rather than a keyed setting, matching
  // where Apply writes it.
  margin_->setText(QString::number(s.defaultMargin));
  epubIndent_->setText(QString::number(s.Int("epub_indent")));
  middleLine_->setCurrentIndex(s.Int("DrawMiddleLine"));
  // Rebuilt each time, with row 0 for the first highlight colour and row 1 for the second;
  // HighlightChosen relies on this row order.
  highlight_->clear();
  for (int i = 1; i <= 2; ++i) {
    auto* item = new QListWidgetItem(Translate("颜色") + QString::number(i), highlight_);
    const QColor c = SettingToColor(s.Int(i == 1 ? "ReadHighLightColor1" : "ReadHighLightColor2"));
    item->setForeground(c);
    item->setIcon(Swatch(c));
  }
  upgrade_->setCurrentIndex(s.Int("AutoUpgrade"));
  // An empty location from SecretStore means passwords are kept in the desktop keyring; otherwise
  // the file path is shown with native separators.
  const QString secretsFile = SecretStore::Location(SettingsStore::SecretsPathFor(state_.settingsPath));
  secretsPlace_->setText(secretsFile.isEmpty() ? Translate("桌面密钥环")
                                               : Translate("仅本人可读的文件：") + QDir::toNativeSeparators(secretsFile));
  assoc_->clear();
  // The stored associations are one string of extensions joined by slashes, so "txt/epub" gives
  // two editable rows. Empty parts from doubled or trailing slashes are dropped.
  for (const QString& e : s.String("assoc").split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    auto* item = new QListWidgetItem(e, assoc_);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  // The list matches the setting again, so Apply leaves associations alone unless the user edits
  // them after this point.
  assocChanged_ = false;
  loading_ = false;
}

// Runs as soon as a wallpaper entry is activated and writes to the settings at once, whatever OK
// or Cancel later do. Index 0 clears the wallpaper file, 1 asks for a picture file and 2 asks for
// a single colour. The index is then stored as gwallpapermode and the reader is repainted.
void TSettingsForm::WallpaperChosen(int index) {
  SettingsStore& s = state_.settings;
  if (index == 0) {
    s.SetGlobal("WallPaper", QString());
    if (hooks.wallpaper) hooks.wallpaper(QString());
  } else if (index == 1) {
    const QString file = QFileDialog::getOpenFileName(this, Translate("背景"), QString(), QString::fromLatin1(kPictureFilter));
    // A cancelled file dialog puts the combo back on the stored mode and returns before the mode
    // is written, so nothing changes.
    if (file.isEmpty()) {
      wallpaper_->setCurrentIndex(s.Int("gwallpapermode"));
      return;
    }
    s.SetGlobal("WallPaper", file);
    if (hooks.wallpaper) hooks.wallpaper(file);
  } else {
    // A cancelled colour picker keeps the previous colour here, but the mode is still set to 2
    // below.
    const QColor c = QColorDialog::getColor(wallpaperColor, this, Translate("单色背景"), QColorDialog::DontUseNativeDialog);
    if (c.isValid()) wallpaperColor = c;
    wallpaper_->setItemData(2, wallpaperColor, Qt::BackgroundRole);
    if (hooks.wallpaperColor) hooks.wallpaperColor(wallpaperColor);
  }
  s.SetGlobalInt("gwallpapermode", index);
  if (hooks.repaint) hooks.repaint();
}

// Follows the same pattern as WallpaperChosen, but index 2 has no branch of its own: it only
// stores the mode and leaves the Paper file setting untouched. A paper change asks for a relayout
// rather than a repaint.
void TSettingsForm::PaperChosen(int index) {
  SettingsStore& s = state_.settings;
  if (index == 0) {
    s.SetGlobal("Paper", QString());
    if (hooks.paper) hooks.paper(QString());
  } else if (index == 1) {
    const QString file = QFileDialog::getOpenFileName(this, Translate("纸张"), QString(), QString::fromLatin1(kPictureFilter));
    if (file.isEmpty()) {
      paper_->setCurrentIndex(s.Int("gpapermode"));
      return;
    }
    s.SetGlobal("Paper", file);
    if (hooks.paper) hooks.paper(file);
  }
  s.SetGlobalInt("gpapermode", index);
  if (hooks.relayout) hooks.relayout();
}

// index is the clicked row: 0 edits the first highlight colour and any other row edits the second.
// The picker starts from the stored colour, and a cancel writes nothing.
void TSettingsForm::HighlightChosen(int index) {
  const char* key = index == 0 ? "ReadHighLightColor1" : "ReadHighLightColor2";
  const QColor c = QColorDialog::getColor(SettingToColor(state_.settings.Int(key)), this, Translate("颜色"),
                                          QColorDialog::DontUseNativeDialog);
  if (!c.isValid()) return;
  state_.settings.SetGlobalInt(key, ColorToSetting(c));
  // Rebuilds the highlight list with the new swatch. Because LoadControls refills every control,
  // unapplied edits in the text fields also go back to the stored values.
  LoadControls();
}

// Builds the current font from FontName, FontSize and the FontStyle bits (1 bold, 2 italic, 4
// underline, 8 strike-out), lets the user change the font and colour, and then stores all four
// settings together. Nothing is stored on cancel.
void TSettingsForm::ChooseFont() {
  SettingsStore& s = state_.settings;
  QFont font(s.String("FontName"), s.Int("FontSize"));
  const int style = s.Int("FontStyle");
  font.setBold(style & 1);
  font.setItalic(style & 2);
  font.setUnderline(style & 4);
  font.setStrikeOut(style & 8);
  QColor color = SettingToColor(s.Int("FontColor"));
  if (!TFontColorDialog::GetFont(font, color, this)) return;
  s.SetGlobal("FontName", font.family());
  // A font sized in pixels reports a point size of -1, so any size that is not positive is stored
  // as 16.
  s.SetGlobalInt("FontSize", font.pointSize() > 0 ? font.pointSize() : 16);
  // Rebuilt from the same bits, so bold with italic gives 1 | 2 = 3.
  s.SetGlobalInt("FontStyle", (font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0) |
                                  (font.strikeOut() ? 8 : 0));
  s.SetGlobalInt("FontColor", ColorToSetting(color));
  if (hooks.relayout) hooks.relayout();
}

void TSettingsForm::Apply() {
  SettingsStore& s = state_.settings;
  s.SetGlobalBool("FlipSound", flipSound_->isChecked());
  s.SetGlobalInt("AAFont", antiAlias_->isChecked() ? 1 : 0);
  // An entry that does not parse keeps the old value.
  auto takeInt = [&](QLineEdit* e, const char* key) {
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    if (ok) s.SetGlobalInt(key, v);
  };
  takeInt(hspace_, "hspace");
  takeInt(vspace_, "vspace");
  takeInt(epubIndent_, "epub_indent");
  bool ok = false;
  const int m = margin_->text().trimmed().toInt(&ok);
  // The margin has a stricter rule: it must parse and lie in 0–999, so 1200 or -5 is ignored. It
  // goes to defaultMargin rather than to a keyed global setting.
  if (ok && m >= 0 && m < 1000) s.defaultMargin = m;
  s.SetGlobalInt("DrawMiddleLine", middleLine_->currentIndex());
  s.SetGlobalInt("AutoUpgrade", upgrade_->currentIndex());
  // Associations are rewritten only when the list was edited after the last load or apply.
  if (assocChanged_) {
    QStringList exts;
    for (int i = 0; i < assoc_->count(); ++i) {
      // Slashes are removed from each entry because the stored form uses them as separators, so
      // "/txt" becomes "txt"; blank entries are skipped.
      const QString e = assoc_->item(i)->text().trimmed().remove(QLatin1Char('/'));
      if (!e.isEmpty()) exts.append(e);
    }
    s.SetGlobal("assoc", exts.join(QLatin1Char('/')));
    // The one place that makes the program the default for the extensions.
    if (state_.runsAsReader && !DataFolderIsPrivate())
      RegisterAssociations(state_.executable, s.String("assoc"), XdgFolders::FromEnvironment(), true, true);
    assocChanged_ = false;
  }
  if (hooks.relayout) hooks.relayout();
}

// ---- book paper and wallpaper --------------------------------------------------------

void ChooseBookPaper(QWidget* parent, AppState& state, const ViewHooks& hooks) {
  // EPUB books are refused a paper of their own before any dialog opens.
  if (state.book.isEpub) {
    QMessageBox::information(parent, Translate("信息"), Translate("epub books can only use the global paper!"));
    return;
  }
  const QString file = QFileDialog::getOpenFileName(parent, Translate("纸张"), QString(), QString::fromLatin1(kPictureFilter));
  if (file.isEmpty()) return;
  // Stored with SetValue rather than SetGlobal, together with papermode 1, and ownPaper marks the
  // book as having its own paper; RestoreDefaultPaper undoes all three.
  state.settings.SetValue(QStringLiteral("Paper"), file);
  state.settings.SetValue(QStringLiteral("papermode"), QStringLiteral("1"));
  state.book.ownPaper = true;
  if (hooks.paper) hooks.paper(file);
  if (hooks.relayout) hooks.relayout();
}

void ChooseBookWallpaper(QWidget* parent, AppState& state, const ViewHooks& hooks) {
  // Read before the dialog opens, so a cancel after a preview can put the old wallpaper back.
  const QString previous = state.settings.Value(QStringLiteral("WallPaper"));
  QFileDialog dialog(parent, Translate("背景"), QString(), QString::fromLatin1(kPictureFilter));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::DontUseNativeDialog);  // the preview needs the selection signal
  bool previewed = false;
  QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [&](const QString& path) {
    // Only existing files that QImage can load are previewed; folders and unreadable files leave
    // the current preview in place.
    if (!QFileInfo(path).isFile() || QImage(path).isNull()) return;
    previewed = true;
    if (hooks.wallpaper) hooks.wallpaper(path);
    if (hooks.repaint) hooks.repaint();
  });
  // On acceptance the file becomes the book's own wallpaper. On cancel the previous wallpaper is
  // restored, but only if a preview actually replaced it.
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    const QString file = dialog.selectedFiles().first();
    state.settings.SetValue(QStringLiteral("WallPaper"), file);
    state.settings.SetValue(QStringLiteral("wallpapermode"), QStringLiteral("1"));
    state.book.ownWallpaper = true;
    if (hooks.wallpaper) hooks.wallpaper(file);
  } else if (previewed && hooks.wallpaper) {
    hooks.wallpaper(previous);
  }
  // One final repaint covers both outcomes, including a cancel with no preview.
  if (hooks.repaint) hooks.repaint();
}

void RestoreDefaultPaper(AppState& state, const ViewHooks& hooks) {
  state.settings.SetValue(QStringLiteral("papermode"), QStringLiteral("0"));
  // The hook gets String("Paper") as read after the book's entry is removed, so it receives
  // whatever value remains without that entry.
  state.settings.Remove(QStringLiteral("Paper"));
  state.book.ownPaper = false;
  if (hooks.paper) hooks.paper(state.settings.String("Paper"));
  if (hooks.relayout) hooks.relayout();
}

void RestoreDefaultWallpaper(AppState& state, const ViewHooks& hooks) {
  state.settings.SetValue(QStringLiteral("wallpapermode"), QStringLiteral("0"));
  state.settings.Remove(QStringLiteral("WallPaper"));
  state.book.ownWallpaper = false;
  if (hooks.wallpaper) hooks.wallpaper(state.settings.String("WallPaper"));
  if (hooks.repaint) hooks.repaint();
}

// The book's own path is preferred, falling back to sourceContainer when the path is empty. The
// file must exist as a regular file, or false is returned and nothing is written.
bool SetScreenSaverBook(AppState& state) {
  const QString file = state.book.path.isEmpty() ? state.book.sourceContainer : state.book.path;
  if (file.isEmpty() || !QFileInfo(file).isFile()) return false;
  state.settings.SetGlobal("SSaverBook", QFileInfo(file).absoluteFilePath());
  // When not running as the reader, the setting changes in memory only and success is reported
  // without saving; otherwise the result is that of saving to settingsPath.
  if (!state.runsAsReader) return true;
  return state.settings.Save(state.settingsPath);
}

bool AskEpubIndent(QWidget* parent, AppState& state) {
  bool ok = false;
  // The input box limits values to 0–100 in steps of 1; a cancel leaves the setting untouched and
  // returns false.
  const int v = QInputDialog::getInt(parent, Translate("设置"), Translate("epub导出缩进"), state.settings.Int("epub_indent"),
                                     0, 100, 1, &ok);
  if (ok) state.settings.SetGlobalInt("epub_indent", v);
  return ok;
}

bool AskBookFolder(QWidget* parent, AppState& state) {
  bool ok = false;
  const QString v = QInputDialog::getText(parent, Translate("设置"), Translate("本地书库目录"), QLineEdit::Normal,
                                          state.settings.String("bookdir"), &ok);
  // Whitespace around the entry is dropped. A blank entry, a cancel or a folder that cannot be
  // created returns false, with neither the setting nor the book's folder changed.
  if (!ok || v.trimmed().isEmpty()) return false;
  if (!QDir().mkpath(v.trimmed())) return false;
  state.settings.SetGlobal("bookdir", v.trimmed());
  state.book.bookFolder = v.trimmed();
  return true;
}

bool AskAuthor(QWidget* parent, AppState& state) {
  bool ok = false;
  const QString v = QInputDialog::getText(parent, Translate("设置"), Translate("作者"), QLineEdit::Normal,
                                          state.book.author, &ok);
  // An accepted empty text is stored as well, which clears the author.
  if (ok) state.book.author = v;
  return ok;
}

}  // namespace pelko
