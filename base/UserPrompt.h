#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pelko {

// What logic asks of a person.  Windows answer with dialogs; tests with fakes.
class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  virtual void Message(const QString& text) = 0;
  virtual bool Ask(const QString& question) = 0;
  virtual std::optional<QString> Input(const QString& title, const QString& prompt, const QString& initial,
                                       bool secret = false) = 0;
  virtual QString ChooseOpenFile(const QString& title, const QString& filter) = 0;
  virtual QString ChooseSaveFile(const QString& title, const QString& suggested, const QString& filter) = 0;
  // One of `items` from a list, `current` selected at first; nothing when
  // cancelled.  Without a list dialog of its own a prompt cancels.
  virtual std::optional<int> ChooseItem(const QString& title, const QString& prompt, const QStringList& items,
                                        int current) {
    (void)title, (void)prompt, (void)items, (void)current;
    return std::nullopt;
  }
  // One of a few `answers` (shown as buttons beside Cancel); nothing when
  // cancelled.  `unattended` is the answer given where nobody can be asked
  // and the one Enter picks: the caller makes it an answer that is safe
  // without a person.
  virtual std::optional<int> Choose(const QString& question, const QStringList& answers, int unattended) {
    (void)question, (void)answers;
    return unattended;
  }
};

// Nobody to ask: messages are dropped, questions answered "no", inputs and
// file choices cancelled.  For work that runs where no window may be shown.
class SilentPrompt : public UserPrompt {
 public:
  void Message(const QString&) override {}
  bool Ask(const QString&) override { return false; }
  std::optional<QString> Input(const QString&, const QString&, const QString&, bool) override { return {}; }
  QString ChooseOpenFile(const QString&, const QString&) override { return {}; }
  QString ChooseSaveFile(const QString&, const QString&, const QString&) override { return {}; }
};

// Runs fn on the UI thread without waiting for it.  Workers never wait on the
// UI thread.  Until a dispatcher is installed, fn runs at once.
using UiPoster = std::function<void(std::function<void()>)>;
void SetUiPoster(UiPoster poster);
void PostToUi(std::function<void()> fn);

}  // namespace pelko
