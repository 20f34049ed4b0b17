#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>

#include "core/BookContainerFormat.h"
#include "core/BookInfo.h"
#include "core/Container.h"

namespace pelko {

class ebook;
class TNameValueList;
class UserPrompt;

// The session around the open book: loads and saves it with its per-book
// settings and asks the user what the format cannot decide (passwords, how
// to save edits, a new book's name).  The container's entries are built and
// read by BookContainerFormat; the reading view supplies pictures, geometry
// and the recent list through hooks.
class BookIO {
 public:
  enum class SaveResult {
    Saved,
    NothingToSave,  // no pages, or an unmodified source that need not be saved
    Failed,         // nothing written; the old file and the open book are kept
    Discarded,      // the user chose to close the edited book without saving it
    Cancelled,      // the user chose to keep the book open
  };

  struct Hooks {
    std::function<QString(const char*)> translate;
    // Recompute geometry and lines per page, then repaint.
    std::function<void()> relayout;
    // The book's own paper / wallpaper (empty bytes: back to the default).
    std::function<void(const QByteArray&)> setPaper;
    std::function<void(const QByteArray&)> setWallpaper;
    std::function<void(const QString& path, int page)> recordRecent;
    std::function<void(const QString& url, const QString& title)> redownload;
    std::function<void()> closeDocument;  // the PDF or DjVu document
    std::function<void()> bookClosed;     // e.g. start the navigator's timer
  };

  BookIO(ebook& book, TNameValueList& settings, UserPrompt& prompt);

  // An empty path reads the book appended to the running executable.
  bool LoadBookContainer(const QString& path);
  // Puts back the working settings a loaded book's own settings replaced
  // (its font, spacing, page…), so that they never carry over to the next
  // book.  Call once the book is closed, before the next one opens.
  void RestoreGlobalSettings();
  SaveResult SaveBookContainer(const QString& path, bool asBookFile);
  // A ".plk" book is saved into its own file.  An edited book from any
  // other source is saved only as the user answers: as a ".plk" beside the
  // source, written back into a ".txt" source in its own encoding and line
  // ends (when the whole file was read and can go back as it was read), or
  // not at all.  An unchanged source is never written.
  SaveResult SaveOnClose();
  // The reader's close query.  False when the book stays open (a new book
  // left unnamed, or a failed save the user did not want to discard).
  bool CloseBook(bool quitWithoutSaving = false);
  void NewBook();
  bool SetPassword();
  bool AskPassword(const QString& storedDigest);

  BookInfoFields InfoFields() const;
  // Takes the edited fields; true when the book was laid out again.
  bool ApplyBookInfo(const BookInfoFields& edited);

  Hooks hooks;
  QString executable;        // the running program (for executable e-books)
  int defaultMargin = 40;    // the global margin
  bool settingsFromExecutable = false;  // the open book came from the running program
  bool modified = false;     // set by every edit
  bool updatedWebBook = false;  // the update check added chapters
  bool downloadedBook = false;
  QByteArray paperBytes, wallpaperBytes, coverBytes;  // the book's own pictures
  QString extractedMusic;    // the temporary music file of the open book
  QStringList temporaryFiles;
  QString lastError;
  // Tests set this to run a save without memory to spare.
  std::function<void()> beforeWrite;

 private:
  QString Tr(const char* key) const;
  void FillPerBookKeys(const ItemStream& items);
  QString UntitledName() const { return Tr("未命名"); }
  void DeleteExtractedMusic();
  // The question for an edited book from a source that is not a ".plk".
  SaveResult AskHowToSaveEdits(const QString& plkPath);
  // Whether the text can go back into the book's ".txt" source.
  bool CanWriteBack() const;
  // Changes a working setting for the loaded book, remembering the value
  // it replaces.
  void SetBookSetting(const QString& name, const std::optional<QString>& value);

  ebook& book_;
  TNameValueList& settings_;
  UserPrompt& prompt_;
  QVector<QPair<QString, std::optional<QString>>> replacedSettings_;
};

}  // namespace pelko
