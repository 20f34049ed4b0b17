/*
 * BookIO runs the session around one book: loading it from a container (a book file or the running
 * executable), saving it back, closing it, starting a new one and editing its descriptive fields.
 * It asks the user only through UserPrompt and tells the rest of the program what changed through
 * optional hooks. Book-specific values go into the shared working settings through SetBookSetting,
 * which records each key's earlier value once so that RestoreGlobalSettings can put the global
 * values back before the next book loads. Loading reads header, ini, password and item stream
 * before touching the book; saving builds the item stream, per-book keys and entries, then writes
 * them, undoing the video-source rewrite on the failure paths that call restore.
 */
#include "core/BookIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <new>

#include "base/CodePage.h"
#include "base/UserPrompt.h"
#include "core/Ebook.h"
#include "core/NameValueList.h"
#include "core/TextWriteBack.h"
#include "resources/Resources.h"

namespace pelko {

namespace {

// Fills the "%s" of a translated text with values, in order.
QString FillIn(const QString& text, const QStringList& values) {
  // Scans character by character: each "%s" takes the next value, and once the values run out any
  // further "%s" stays literal. For example "a%sb%s" with {"X"} gives "aXb%s"; a lone "%" at the
  // end is copied as it is.
  QString out;
  qsizetype next = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('s') && next < values.size()) {
      out += values[next++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// ---- BookIO ---------------------------------------------------------------------

BookIO::BookIO(ebook& book, TNameValueList& settings, UserPrompt& prompt)
    : book_(book), settings_(settings), prompt_(prompt) {}

// Without a translate hook the key itself, read as UTF-8, is the text shown.
QString BookIO::Tr(const char* key) const {
  return hooks.translate ? hooks.translate(key) : QString::fromUtf8(key);
}

// The answer is cut to 255 characters before hashing and compared without regard to case against
// the first 32 characters of the stored digest; a cancelled prompt fails silently, a wrong answer
// shows a message.
bool BookIO::AskPassword(const QString& storedDigest) {
  const auto answer = prompt_.Input(Tr("询问密码"), QString(), QString(), true);
  if (!answer) return false;
  if (PasswordDigest(answer->left(255)).compare(storedDigest.left(32), Qt::CaseInsensitive) != 0) {
    prompt_.Message(Tr("密码错误！"));
    return false;
  }
  return true;
}

// An existing password must be confirmed first; an empty new answer clears the password, and the
// result goes both into the book and into the "Password" setting.
bool BookIO::SetPassword() {
  if (!book_.password.isEmpty() && !AskPassword(book_.password)) return false;
  const auto answer = prompt_.Input(Tr("修改密码"), Tr("新密码"), QString(), true);
  if (!answer) return false;
  book_.password = answer->isEmpty() ? QString() : PasswordDigest(answer->left(255));
  settings_.SetValue(QStringLiteral("Password"), book_.password);
  modified = true;
  return true;
}

// Removes only the temporary music file taken out of a container; the book's music file is cleared
// only while it still points at that file, so a file chosen since then stays.
void BookIO::DeleteExtractedMusic() {
  if (extractedMusic.isEmpty()) return;
  QFile::remove(extractedMusic);
  temporaryFiles.removeAll(extractedMusic);
  if (book_.musicFile == extractedMusic) book_.musicFile.clear();
  extractedMusic.clear();
}

// Only the first change of a name records what the settings held before (or that the key was
// absent). For example, "page" globally 5, set to 12 and then 30: RestoreGlobalSettings brings
// back 5.
void BookIO::SetBookSetting(const QString& name, const std::optional<QString>& value) {
  bool recorded = false;
  for (const auto& r : replacedSettings_) recorded = recorded || r.first == name;
  if (!recorded)
    replacedSettings_.append({name, settings_.Contains(name) ? std::optional<QString>(settings_.Value(name)) : std::nullopt});
  if (value) settings_.SetValue(name, *value);
  else settings_.Remove(name);
}

// Keys recorded as absent are removed again rather than set to an empty value.
void BookIO::RestoreGlobalSettings() {
  for (const auto& [name, value] : replacedSettings_) {
    if (value) settings_.SetValue(name, *value);
    else settings_.Remove(name);
  }
  replacedSettings_.clear();
}

// An empty path means the running executable (or the executable override). Header, ini, password
// or item stream failures return before the book's own fields change, although the working
// settings have already been reset by then.
bool BookIO::LoadBookContainer(const QString& pathIn) {
  const QString path = pathIn.isEmpty() ? (executable.isEmpty() ? RunningExecutablePath() : executable) : pathIn;
  const ContainerKind kind = pathIn.isEmpty() ? ContainerKind::Executable : ContainerKind::ByExtension;
  lastError.clear();
  try {
    const auto header = ReadContainerHeader(path, kind);
    // A container written by a newer format version is refused.
    if (!header || header->version > kContainerVersion) return false;
    const auto ini = ReadEntry(path, QStringLiteral("ini"), kind);
    if (!ini) return false;
    // The previous book's overrides go back first, then the web-book and layout keys are cleared
    // so none of them carries over into this book.
    RestoreGlobalSettings();
    for (const char* k : {"DownDate", "URL", "last_content_len", "videos", "hspace", "vspace", "page"})
      SetBookSetting(QString::fromLatin1(k), std::nullopt);
    TNameValueList bookIni;
    bookIni.LoadFromText(*ini, SystemCodePage());

    const QString password = bookIni.Value(QStringLiteral("Password")).left(32);
    if (!password.isEmpty() && !AskPassword(password)) return false;

    // The items first: a book that cannot be rebuilt changes nothing.
    const auto bookEntry = ReadEntry(path, QStringLiteral("book"), kind);
    if (!bookEntry) return false;
    // Only a positive lines-per-page value lets the item stream be rebuilt.
    const int lpp = bookIni.IntValue(QStringLiteral("line_per_page"), 0, 1, 100000);
    if (lpp <= 0) return false;
    // The items are rebuilt into a separate ebook, so a damaged stream leaves the current book
    // untouched.
    ebook staging;
    if (!ReadItemStream(staging, *bookEntry, bookIni.Value(QStringLiteral("bookie")), lpp)) return false;

    book_.password = password;
    const bool startPages = TakeBookFields(book_, bookIni);
    for (int i = 0; i < bookIni.Count(); ++i) {
      const QString k = bookIni.NameAt(i);
      // Only per-book keys become working settings, never those mentioning "LastRead"; going
      // through SetBookSetting lets the next load undo them.
      if (!IsPerBookKey(k) || k.contains(QLatin1String("LastRead"), Qt::CaseInsensitive)) continue;
      SetBookSetting(k, bookIni.ValueAt(i));
    }

    book_.PutItems(staging.TakeItems());
    book_.linesPerPage = staging.linesPerPage.load();
    book_.pageCount = staging.pageCount.load();
    book_.lineCounter = 0;

    // A missing entry yields empty bytes, so the book has no own paper and the paper hook is
    // skipped.
    paperBytes = ReadEntry(path, QStringLiteral("paper"), kind).value_or(QByteArray());
    book_.ownPaper = !paperBytes.isEmpty();
    if (book_.ownPaper && hooks.setPaper) hooks.setPaper(paperBytes);
    wallpaperBytes = ReadEntry(path, QStringLiteral("wallpaper"), kind).value_or(QByteArray());
    book_.ownWallpaper = !wallpaperBytes.isEmpty();
    // The wallpaper hook is called even with empty bytes, so a previous book's wallpaper is
    // replaced.
    if (hooks.setWallpaper) hooks.setWallpaper(wallpaperBytes);
    coverBytes = ReadEntry(path, QStringLiteral("cover"), kind).value_or(QByteArray());
    // Empty or undecodable cover bytes give a null image.
    book_.cover = QImage::fromData(coverBytes);

    // The music file name uses the extension from "MusicFile", which may just have been set from
    // this book's ini. The file outlives QTemporaryFile (auto-remove off), is listed in
    // temporaryFiles for removal on close, and is removed at once if the entry cannot be copied
    // into it.
    DeleteExtractedMusic();
    if (auto music = EntryPosition(path, QStringLiteral("music"), kind)) {
      QTemporaryFile tmp(QDir::tempPath() + QStringLiteral("/pelko_music_XXXXXX") +
                         SafeMusicExtension(settings_.Value(QStringLiteral("MusicFile"))));
      tmp.setAutoRemove(false);
      if (tmp.open()) {
        if (ReadEntry(path, QStringLiteral("music"), tmp, kind)) {
          extractedMusic = tmp.fileName();
          temporaryFiles.append(extractedMusic);
          book_.musicFile = extractedMusic;
        } else {
          tmp.remove();
        }
      }
    }

    // The book counts as imported (start pages) only when its ini says so and a "net" entry is
    // present and parses.
    book_.isEpub = startPages;
    const auto net = ReadEntry(path, QStringLiteral("net"), kind);
    if (!net || !ReadNetEntry(book_, *net)) book_.isEpub = false;
    book_.numberedBackups = IsNumberedBackupName(path);
    book_.containerVersion = header->version;
    book_.stored = true;
    book_.complete = true;
    // The book carried by the running program has no path of its own.
    book_.path = pathIn.isEmpty() ? QString() : path;
    // sourceContainer is always the file read, because later saves copy unchanged video slots from
    // it.
    book_.sourceContainer = path;
    settingsFromExecutable = pathIn.isEmpty();
    modified = false;
    return true;
  } catch (const std::bad_alloc&) {
    lastError = QStringLiteral("out of memory");
    return false;
  }
}

// The bookmark count is clamped to 0..kMaxBookmarks before the per-book settings are built; each
// goes through SetBookSetting so the next load can undo it.
void BookIO::FillPerBookKeys(const ItemStream& items) {
  book_.bookmarkCount = std::clamp(book_.bookmarkCount, 0, int(ebook::kMaxBookmarks));
  for (const BookSetting& s : PerBookSettings(book_, items, settings_, defaultMargin, updatedWebBook))
    SetBookSetting(s.first, s.second);
}

BookIO::SaveResult BookIO::SaveBookContainer(const QString& path, bool asBookFile) {
  lastError.clear();
  // A book with no items or no display pages produces no file at all.
  if (book_.ItemCount() == 0 || book_.DisplayPageCount() <= 0) return SaveResult::NothingToSave;
  try {
    // A web book whose contents disagree with its chapter count would be
    // saved half-empty: offer a fresh download instead.
    if (book_.hasContents && !book_.sourceUrl.isEmpty() && book_.webChapterCount > 0) {
      // Counts contents entries whose page is non-zero. For example, 40 web chapters with 38 such
      // entries fail the save, whatever the user answers about downloading again.
      int withPages = 0;
      for (const auto& c : book_.contents)
        if (c.second != 0) ++withPages;
      if (withPages != book_.webChapterCount) {
        if (prompt_.Ask(Tr("数据出错，你要重新下载吗？")) && hooks.redownload)
          hooks.redownload(book_.sourceUrl, book_.title);
        lastError = QStringLiteral("inconsistent web book");
        return SaveResult::Failed;
      }
    }
    // BuildItemStream rewrites video sources to "$vw" references and grows the slot mask; restore
    // puts both back on the failure paths that call it.
    const quint32 slotsBefore = book_.videoSlots;
    // Sources are rewritten to "$vw" references: keep the old ones in case the
    // save fails.
    std::vector<std::pair<std::shared_ptr<TMyPic>, QString>> oldSources;
    for (const auto& item : book_.Items())
      if (auto pic = std::dynamic_pointer_cast<TMyPic>(item)) oldSources.emplace_back(pic, pic->videoSource);
    auto restore = [&] {
      book_.videoSlots = slotsBefore;
      for (auto& [pic, src] : oldSources) pic->videoSource = src;
    };
    ItemStream items = BuildItemStream(book_);
    FillPerBookKeys(items);

    const QVector<ContainerSource> entries =
        BuildBookEntries(book_, std::move(items), BuildIniEntry(settings_), {paperBytes, wallpaperBytes, coverBytes});

    // The backup number starts at "SerialId" and climbs to the first unused numbered path,
    // stopping at 65536.
    if (asBookFile && updatedWebBook && QFileInfo::exists(path)) {
      // Keep the previous state of an updated web book as a numbered backup.
      int n = settings_.IntValue(QStringLiteral("SerialId"), 1, 1, 65536);
      while (n < 65536 && QFileInfo::exists(NumberedPath(path, n))) ++n;
      QFile::copy(path, NumberedPath(path, n));
    }
    const QFileInfo target(path);
    // An existing read-only target is given owner write permission; if that fails nothing is
    // written.
    if (target.exists() && !target.isWritable()) {
      QFile f(path);
      if (!f.setPermissions(f.permissions() | QFileDevice::WriteOwner)) {
        prompt_.Message(QStringLiteral("cannot save ") + path);
        restore();
        return SaveResult::Failed;
      }
    }
    ContainerWriteOptions options;
    options.kind = asBookFile ? ContainerKind::BookFile : ContainerKind::Executable;
    options.executableImage = executable.isEmpty() ? RunningExecutablePath() : executable;
    if (beforeWrite) beforeWrite();
    QString error;
    if (!WriteContainer(path, entries, options, &error)) {
      lastError = error;
      prompt_.Message(QStringLiteral("cannot save ") + path);
      restore();
      return SaveResult::Failed;
    }
    // After a successful write the bookmark keys and "toobig" leave the working settings.
    for (const char* k : {"nBookmark", "toobig"}) settings_.Remove(QString::fromLatin1(k));
    for (int i = 1; i <= ebook::kMaxBookmarks; ++i) settings_.Remove(QStringLiteral("Bookmark%1").arg(i));
    // The export message appears unless the running program is re-saving the book it carries
    // itself.
    if (!asBookFile && !(settingsFromExecutable && book_.stored)) prompt_.Message(Tr("exe电子书导出完毕！"));
    // A saved book file becomes the container later saves copy video slots from.
    if (asBookFile) book_.sourceContainer = path;
    modified = false;
    return SaveResult::Saved;
  } catch (const std::bad_alloc&) {
    // Without memory the save is abandoned; the book and the old file stay.
    lastError = QStringLiteral("out of memory");
    return SaveResult::Failed;
  }
}

// A ".plk" book is saved as it stands; anything else is saved beside its source with the ".plk"
// extension. For example "/b/x.txt" and "/b/x" both become "/b/x.plk". An unmodified book is saved
// only when its source is no longer a file.
BookIO::SaveResult BookIO::SaveOnClose() {
  const QString path = book_.path;
  if (path.isEmpty()) return SaveResult::NothingToSave;
  const QFileInfo fi(path);
  // A ".plk" book is its own file: it is saved as it stands.
  if (fi.suffix().compare(QLatin1String("plk"), Qt::CaseInsensitive) == 0) return SaveBookContainer(path, true);
  const QString plk =
      (fi.suffix().isEmpty() ? path : path.left(path.size() - fi.suffix().size() - 1)) + QStringLiteral(".plk");
  if (!modified) {
    // A book whose source is gone keeps a copy of its own.
    if (!fi.isFile()) return SaveBookContainer(plk, true);
    return SaveResult::NothingToSave;
  }
  return AskHowToSaveEdits(plk);
}

// Requires a ".txt" file that still exists, a book fully read and not paginating, and a text
// source whose encoding is known and whose lines were not reshaped.
bool BookIO::CanWriteBack() const {
  const QFileInfo fi(book_.path);
  // Only a text read whole, line for line as the file holds it, can go back
  // without losing what was not read.
  return fi.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0 && fi.isFile() && book_.complete &&
         !book_.paginating && book_.textSource.known && !book_.textSource.reshaped;
}

// The first answer always saves a ".plk" and the last always discards; the write-back answer sits
// between them only while offered. An unwritable text drops that answer and asks again; a missing
// or out-of-range choice cancels.
BookIO::SaveResult BookIO::AskHowToSaveEdits(const QString& plkPath) {
  bool offerWriteBack = CanWriteBack();
  for (;;) {
    QStringList answers{Tr("存为plk书籍")};
    if (offerWriteBack) answers.append(Tr("写回原文本文件"));
    answers.append(Tr("不保存"));
    const QString question = FillIn(Tr("《%s》已修改，关闭前要保存吗？"), {book_.title});
    // Nobody to ask: the edits go into a book of their own and the source
    // stays untouched.
    const std::optional<int> choice = prompt_.Choose(question, answers, 0);
    if (!choice || *choice < 0 || *choice >= answers.size()) return SaveResult::Cancelled;
    if (*choice == 0) return SaveBookContainer(plkPath, true);
    if (*choice == answers.size() - 1) {
      modified = false;
      return SaveResult::Discarded;
    }
    const WriteBackResult written = WriteTextBack(book_, book_.path);
    switch (written.status) {
      case WriteBackResult::Status::Written:
        modified = false;
        return SaveResult::Saved;
      case WriteBackResult::Status::Unwritable:
        // Nothing was written; the other answers remain.
        prompt_.Message(
            written.unwritable.undecoded
                ? Tr("无法写回：原文件中有无法识别的字节，写回会丢失它们。")
                : FillIn(Tr("无法写回：原文件的编码%s不能保存字符%s。"),
                         {SourceEncodingName(book_.textSource), DescribeCharacter(written.unwritable.character)}));
        offerWriteBack = false;
        continue;
      case WriteBackResult::Status::Failed:
        lastError = written.error;
        prompt_.Message(FillIn(Tr("无法写入 %s：%s"), {book_.path, written.error}));
        return SaveResult::Failed;
    }
  }
}

// quitWithoutSaving skips naming, saving, recording the recent entry and clearing book keys; the
// reset below runs in both cases.
bool BookIO::CloseBook(bool quitWithoutSaving) {
  if (!quitWithoutSaving) {
    // A new book still carries the untitled name and must receive a title first; a blank or
    // cancelled title stops the close.
    if (book_.path == UntitledName()) {
      const auto name = prompt_.Input(Tr("设置"), Tr("请输入新书的书名"), book_.title);
      if (!name || name->trimmed().isEmpty()) return false;
      book_.path.clear();
      book_.SetTitle(name->trimmed());
    }
    SaveResult result = SaveResult::NothingToSave;
    // A book carried by the executable and loaded from it is written back as an executable, to its
    // path or to the container it came from.
    if (book_.stored && settingsFromExecutable) {
      result = SaveBookContainer(book_.path.isEmpty() ? book_.sourceContainer : book_.path, false);
    } else if (!book_.path.isEmpty()) {
      result = SaveOnClose();
    }
    if (result == SaveResult::Cancelled) return false;
    // A failed save closes only if the user confirms.
    if (result == SaveResult::Failed && !prompt_.Ask(Tr("本书没有保存，确定要关闭吗？"))) return false;
    if (!book_.path.isEmpty() && hooks.recordRecent)
      hooks.recordRecent(book_.path, book_.isPdf || book_.isDjvu ? book_.pdfCurrentPage : book_.currentPage.load());
    for (const char* k : {"Cover", "DownDate", "URL", "bookie", "last_content_len", "contents_pageno", "BookName",
                          "MusicFile", "scale"})
      settings_.Remove(QString::fromLatin1(k));
    DeleteExtractedMusic();
    book_.cover = QImage();
  }
  if (hooks.closeDocument) hooks.closeDocument();
  book_.path.clear();
  book_.Reset(true, true);
  book_.stored = false;
  book_.complete = false;
  book_.twoColumnsWanted = false;
  book_.sourceUrl.clear();
  book_.password.clear();
  for (const QString& f : temporaryFiles) QFile::remove(f);
  temporaryFiles.clear();
  extractedMusic.clear();
  paperBytes.clear();
  wallpaperBytes.clear();
  coverBytes.clear();
  settingsFromExecutable = false;
  modified = false;
  updatedWebBook = false;
  if (hooks.bookClosed) hooks.bookClosed();
  return true;
}

// Path and title both become the untitled name, which CloseBook recognises to ask for a real
// title.
void BookIO::NewBook() {
  book_.Reset(true, true);
  book_.stored = false;
  book_.complete = false;
  book_.password.clear();
  book_.path = book_.title = UntitledName();
  settingsFromExecutable = false;
  paperBytes.clear();
  wallpaperBytes.clear();
  coverBytes.clear();
  modified = false;
  if (hooks.relayout) hooks.relayout();
}

// The language code is shown as its display name; ApplyBookInfo converts it back.
BookInfoFields BookIO::InfoFields() const {
  BookInfoFields f;
  f.title = book_.title;
  f.author = book_.author;
  f.language = LanguageNameForCode(book_.language);
  f.category = book_.category;
  f.creator = book_.creator;
  f.publisher = book_.publisher;
  f.date = book_.creationDate;
  f.keywords = book_.keywords;
  f.introduction = book_.description;
  return f;
}

// The title changes only when its trimmed text is non-empty and different; the other fields are
// taken as given, and any change marks the book modified. Returns true when the layout must be
// redone.
bool BookIO::ApplyBookInfo(const BookInfoFields& e) {
  const QString title = e.title.trimmed();
  if (!title.isEmpty() && title != book_.title) {
    book_.SetTitle(title);
    modified = true;
  }
  auto takeIfChanged = [&](QString& field, const QString& value) {
    if (field != value) {
      field = value;
      modified = true;
    }
  };
  takeIfChanged(book_.author, e.author);
  takeIfChanged(book_.creator, e.creator);
  // Entering the sutra category sets single pages, margin 115, the bundled sutra paper and
  // language "bo", overriding the language just taken; leaving it clears the margin, single pages
  // and own paper.
  const QString sutra = Tr("藏文经书");
  const bool wasSutra = book_.category == sutra;
  takeIfChanged(book_.category, e.category);
  const bool isSutra = book_.category == sutra;
  takeIfChanged(book_.language, LanguageCodeForName(e.language));
  bool relayout = false;
  if (isSutra != wasSutra) {
    if (isSutra) {
      book_.singlePage = true;
      book_.margin = 115;
      paperBytes = ReadResource(QStringLiteral("sutra_paper"));
      book_.ownPaper = !paperBytes.isEmpty();
      if (hooks.setPaper) hooks.setPaper(paperBytes);
      book_.language = QStringLiteral("bo");
    } else {
      book_.singlePage = false;
      book_.margin = 0;
      book_.ownPaper = false;
      paperBytes.clear();
      if (hooks.setPaper) hooks.setPaper(QByteArray());
    }
    relayout = true;
  }
  // Language "mn" forces script 3 with writing mode 1, unless the script is already 3.
  if (book_.language == QLatin1String("mn") && book_.script != 3) {
    book_.script = 3;
    book_.writingMode = 1;
    relayout = true;
  }
  if (relayout && hooks.relayout) hooks.relayout();
  return relayout;
}

}  // namespace pelko
