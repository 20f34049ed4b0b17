#pragma once
#include <QProgressDialog>

namespace pelko {

// A small modeless progress dialog for long operations (saving, batch
// conversion, downloads): a prompt, a bar and a cancel button "取消".  The
// operation steps the bar and polls Cancelled().
class TProgressWindow : public QProgressDialog {
 public:
  TProgressWindow(const QString& caption, const QString& prompt, int minimum, int maximum, int step,
                  QWidget* parent = nullptr);

  void SetPrompt(const QString& prompt) { setLabelText(prompt); }
  // Advances the bar by the step given at creation and lets the dialog
  // process its input.
  void StepIt();
  void SetPosition(int position);
  // True once the user pressed "取消".
  bool Cancelled();

 private:
  int step_;
};

}  // namespace pelko
