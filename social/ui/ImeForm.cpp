/*
 * Implements the Mongolian input window. Text typed into the Pinyin line is looked up by a
 * MongolInput, which works over word data loaded from the program folder. The current page of
 * candidates is painted below the line as numbered columns that read downward. An event filter on
 * the line does all the work: key presses turn pages, key releases pick a word or run the lookup
 * again, and each change refits the height and repaints. A file-scope registry maps each AppState
 * to its window so that For() can find it. Run() shows the dialog modally and returns whatever a
 * choice put into chosen_ before accept().
 */
#include "social/ui/ImeForm.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "base/Translate.h"
#include "social/mongol/MongolIme.h"
#include "view/AppState.h"

namespace pelko {

namespace {

// One window per program state. QPointer turns null when its window is destroyed, so For() can
// return nullptr but never a dangling pointer.
QHash<const AppState*, QPointer<TImeForm>>& Windows() {
  static QHash<const AppState*, QPointer<TImeForm>> windows;
  return windows;
}

// The families are tried in order, and the first one installed is used.
QFont MongolianFont(int points) {
  QFont f;
  f.setFamilies({QStringLiteral("Mongolian White"), QStringLiteral("Noto Sans Mongolian"),
                 QStringLiteral("Mongolian Baiti")});
  f.setPointSize(points);
  return f;
}

// Width in pixels of one candidate column. Nine columns plus a 30-pixel margin give the fixed
// width of 9*50+30 = 480.
constexpr int kColumn = 50;

}  // namespace

// input_ keeps the address of data_->words, so data_ must already exist. The header declares data_
// before input_, which makes it so; reordering those members would hand input_ an unconstructed
// object.
TImeForm::TImeForm(AppState& state, QWidget* parent)
    : QDialog(parent, Qt::Tool), state_(state), data_(std::make_unique<MongolImeData>(LoadMongolIme(state.programFolder))),
      input_(std::make_unique<MongolInput>(&data_->words)) {
  setObjectName(QStringLiteral("TImeForm"));
  setWindowTitle(Translate("蒙文输入"));
  setFont(MongolianFont(32));
  Pinyin = new QLineEdit(this);
  Pinyin->setObjectName(QStringLiteral("Pinyin"));
  QFont latin;
  latin.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
  latin.setPointSize(19);
  Pinyin->setFont(latin);
  ShowTrans = new QCheckBox(QStringLiteral("T"), this);
  ShowTrans->setObjectName(QStringLiteral("ShowTrans"));
  ShowTrans->setFont(latin);
  ShowTrans->setChecked(true);
  auto* row = new QHBoxLayout;
  row->addWidget(Pinyin, 1);
  row->addWidget(ShowTrans);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(row);
  layout->addStretch(1);
  setFixedWidth(9 * kColumn + 30);
  // Key events on the line reach eventFilter before the QLineEdit sees them, which lets the filter
  // withhold paging keys and Escape.
  Pinyin->installEventFilter(this);
  connect(ShowTrans, &QCheckBox::toggled, this, [this] {
    FitHeight();
    update();
  });
  // A later window for the same state replaces this entry. The destructor removes the entry only
  // while it still points here.
  Windows().insert(&state_, this);
  FitHeight();
}

TImeForm::~TImeForm() {
  if (Windows().value(&state_) == this) Windows().remove(&state_);
}

TImeForm* TImeForm::For(AppState& state) { return Windows().value(&state); }

bool TImeForm::Available() const { return data_->available; }
QStringList TImeForm::TableWarnings() const { return data_->tableWarnings; }

void TImeForm::Begin(QChar first) {
  // Clearing the old choice means a window closed without choosing reports nothing, not the
  // previous word.
  chosen_.reset();
  Pinyin->setText(QString(first));
  // The cursor goes after the first character, so further typing appends to it.
  Pinyin->setCursorPosition(1);
  input_->Start(Pinyin->text());
  FitHeight();
  show();
  Pinyin->setFocus();
  update();
}

std::optional<QString> TImeForm::Run(QChar first) {
  Begin(first);
  exec();
  return chosen_;
}

// Presses and releases are split. The press of an ordinary key returns false so the line edit
// inserts the character, and the release then reads the updated text. Escape and the paging keys
// are withheld on both events.
bool TImeForm::eventFilter(QObject* o, QEvent* e) {
  if (o != Pinyin || (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease))
    return QDialog::eventFilter(o, e);
  auto* k = static_cast<QKeyEvent*>(e);
  const QString text = k->text();
  const bool paging = text == QLatin1String("-") || text == QLatin1String("=");
  if (e->type() == QEvent::KeyPress) {
    // Withholding the press keeps the line edit from ever seeing Escape; the release below closes
    // the window with reject().
    if (k->key() == Qt::Key_Escape) return true;
    if (!paging) return false;
    if (text == QLatin1String("-") ? input_->PreviousPage() : input_->NextPage()) {
      FitHeight();
      update();
    }
    return true;  // never typed into the key
  }
  // Auto-repeat releases are ignored, so holding a key neither picks a word nor repeats the lookup
  // on every repeat.
  if (k->isAutoRepeat() || paging) return true;
  if (k->key() == Qt::Key_Escape) {
    reject();
    return true;
  }
  // Space is choice 1, a digit 1..9 its choice; only what the page shows.
  int n = 0;
  // Example: releasing "3" gives n = 3. If Choose(3) returns nothing, control falls through to a
  // lookup of the line's text.
  if (k->key() == Qt::Key_Space) n = 1;
  else if (text.size() == 1 && text[0] >= u'1' && text[0] <= u'9') n = text[0].unicode() - u'0';
  if (auto word = n ? input_->Choose(n) : std::nullopt) {
    chosen_ = *word;
    accept();
    return true;
  }
  input_->Lookup(Pinyin->text());
  FitHeight();
  update();
  return false;
}

// With the T box checked, a candidate is shown as the word, a space, and its transliteration
// through data_->table.
QString TImeForm::Shown(const QString& word) const {
  return ShowTrans->isChecked() ? word + QLatin1Char(' ') + Transliterate(word, data_->table) : word;
}

// The candidates are drawn rotated, so the horizontal advance of the longest shown text becomes
// their vertical extent. With no candidates the height is the line plus 40; otherwise it is the
// line plus the longest advance plus 90. The font here is the same 24-point font paintEvent uses,
// so the measure matches the drawing.
void TImeForm::FitHeight() {
  const int editHeight = Pinyin->sizeHint().height();
  int longest = 0;
  const QFontMetrics fm(MongolianFont(24));
  for (const PYItem& item : input_->Visible()) longest = std::max(longest, fm.horizontalAdvance(Shown(item.word)));
  setFixedHeight(input_->Visible().isEmpty() ? editHeight + 40 : editHeight + longest + 90);
}

// Column k has its number at x = 50(k-1)+25 and its word at x = 50(k-1)+50, starting 40 pixels
// below the line. The "<" and ">" marks appear only when input_ has an earlier or later page.
void TImeForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  const QVector<PYItem> visible = input_->Visible();
  if (visible.isEmpty()) return;
  const int top = Pinyin->sizeHint().height();
  QFont number = font();
  number.setPointSize(16);
  p.setFont(number);
  p.setPen(palette().windowText().color());
  const int baseline = top + 10 + QFontMetrics(number).ascent();
  if (input_->HasPrevious()) p.drawText(5, baseline, QStringLiteral("<"));
  if (input_->HasNext()) p.drawText(445, baseline, QStringLiteral(">"));
  for (int k = 1; k <= visible.size(); ++k) {
    p.setFont(number);
    p.setPen(palette().windowText().color());
    p.drawText(kColumn * (k - 1) + 25, baseline, QString::number(k));
    const QString& word = visible[k - 1].word;
    p.save();
    p.setFont(MongolianFont(24));
    // Words that fail PassesVowelHarmony are drawn in red.
    p.setPen(PassesVowelHarmony(word) ? palette().windowText().color() : QColor(Qt::red));
    // Written top to bottom: the line turned a quarter clockwise.
    p.translate(kColumn * (k - 1) + 50, top + 40);
    // save() and restore() keep this rotation and translation from affecting the next column's
    // number.
    p.rotate(90);
    p.drawText(0, 0, Shown(word));
    p.restore();
  }
}

}  // namespace pelko
