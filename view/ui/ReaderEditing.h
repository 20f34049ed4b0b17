#pragma once
#include <QChar>
#include <QRect>
#include <QVariant>

#include <functional>
#include <memory>

#include "view/TextEditor.h"
#include "view/ui/ReadForm.h"

class QInputMethodEvent;

namespace pelko {

class TSegment;

// Edit mode of the reader window: the caret, typing, the caret commands,
// the clipboard, the selection drawn with the mouse and text from an input
// method.  Every change to the book goes through RunEdit, which reports a
// failure and marks the book changed.
class ReaderEditing {
 public:
  ReaderEditing(ReadForm& form, ReadForm::Impl& d);

  void SetEditMode(bool on);
  void ApplyEdit(EditCommand command);
  void TypeCharacter(QChar c);
  void CopySelection();
  void PasteClipboard();
  void PlaceCaretAt(Caret c);
  void AppendReaderNotice();
  void ToggleMongolianMarker();
  // The selection from the anchor of a mouse drag to the caret.
  void UpdateSelectionFromDrag();
  std::shared_ptr<TSegment> CaretSegment() const;
  void InputMethod(QInputMethodEvent* e);
  QVariant InputMethodQuery(Qt::InputMethodQuery query) const;

 private:
  int CaretSegmentIndex() const;
  void EnsureCaretVisible();
  void AfterEdit();
  bool RunEdit(const std::function<bool()>& edit);

  ReadForm& form_;
  ReadForm::Impl& d_;
};

}  // namespace pelko
