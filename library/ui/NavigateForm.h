#pragma once
#include <QMainWindow>

#include <memory>

#include "library/BrowserNavigation.h"
#include "library/CatalogFeed.h"
#include "library/LocalLibrary.h"
#include "library/NavigatorTree.h"
#include "library/WebNovelView.h"
#include "web/DownloadWithProgress.h"
#include "web/ui/AuthenticationForm.h"

class QComboBox;
class QLabel;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelko {

struct AppState;
struct AudioNode;
struct ListPage;

// The library navigator: the command tree on the left, the list, picture,
// browser and video pages on the right, four status panels below.
class NavigateForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit NavigateForm(AppState& state, QWidget* parent = nullptr);
  ~NavigateForm() override;

  // A media, HTML or picture file given on the command line or handed over
  // by a second instance.
  void OpenArgument(const QString& path);
  void EnableTimer(bool on);
  // The language commands "lang_cs" .. "lang_tb"; false for other words.
  bool RunLanguageCommand(const QString& command);
  // The dialog that asks for a catalog's user name and password.
  void SetAuthenticationForm(TAuthenticationForm* form);

  // The one entry for anything a user picks: books go to the reader,
  // pictures to the picture page, pages to the browser, media to a player.
  void OpenAnyFile(const QString& path);
  // The track the audio player was last given (a path or an address).
  QString PlayingAudio() const;

  // The tree: the user's configuration file, else the embedded one.
  void LoadNavigatorTree(bool forceDefault);
  void SaveNavigatorTree();
  NavigatorTree& Tree();
  QTreeWidget* TreeView() const;
  QTreeWidget* ListView() const;
  QTabWidget* Pages() const;
  class BrowserPage* Browser() const;
  QString StatusText(int panel) const;

  // Selecting and clicking a node, as the mouse does.
  void SelectNode(NavNode* node);
  void ClickNode(NavNode* node);
  NavNode* NodeOf(QTreeWidgetItem* item) const;
  QTreeWidgetItem* ItemOf(const NavNode* node) const;

  // The lists.
  void ListFolderBooks(const QString& folder);
  void ListCategoryBooks(const QString& setFile);
  void ShowRecentBooks();
  void CheckDailyBooks();
  void SortListBy(int column);

  // The reader opened (-3) or closed (its page) a book.
  void RecordRecentBook(const QString& path, int page);
  // The page stored for a book, when greater than 0; else -1.
  int RecentPage(const QString& path) const;

  void ApplyNavigatorTheme(const QString& name);
  // The tree's popup menu.
  void AddNewCategory(NavNode* container);
  void DeleteCategory(NavNode* node);
  // A feed node: fetch, search or download.
  void OpenFeedNode(NavNode* node);
  void ShowPicture(const QString& path);
  // The browser page at an address, when one of that origin may go there
  // (BrowserAddress); books, media and the web-novel pseudo-links are
  // handed on instead of loaded.  A refused address says so in panel 3.
  void OpenInBrowserTab(const QString& address, LinkOrigin origin);
  // A web novel's index or chapter in the browser page, built from the
  // site's page (fetched off the window thread).
  void ShowWebPage(const QString& address, WebViewMode mode);

  QString ConfigPath() const;
  QString BookDir() const;

  // The chat: the client, its reader list in the list view, its windows.
  class ChatWindows& Chat();
  // Asks the chat server for the reader list and shows the list page.
  void ShowOnlineReaders();
  // The book search over the novel sites ("search"), and the pictures of the
  // page the browser shows made into a book ("grabpagepic").
  void WebSearchClick();
  void GrabPagePictures();
  void ShowChatList();
  // "logingrp": joins a domain; its items go under `node`.
  void JoinDomainAt(NavNode* node);
  class LibraryPage* LibraryPage() const;

  // Audio books, web lists, drops, popups (library/ui/NavigatorMedia.cpp).
  // An audio-book list from a library host, shown in the list page.
  void OpenAudioBookList(const QString& address);
  // The tree's "audiobook…" commands: the list on library host 1 (all but
  // "audiobookf" for super members only).
  void AudioBookCommand(const QString& word);
  // The list already read (a test, or a list that came another way).
  void ShowAudioBookList(std::unique_ptr<AudioNode> root, const QString& address);
  // The page in the browser converted to traditional characters.
  void ConvertPageToTraditional();
  // Files dropped on the window (or handed over): one opens, several pictures
  // make a picture book, several audio files a playlist.
  void DropFiles(const QStringList& paths);
  // The list popup's entries.
  void OpenSelectedInBrowser();
  void SearchSelectedBook();
  // Takes a book off the recent list (the file stays).
  void RemoveFromRecent(QTreeWidgetItem* item);
  // A web list node: its page fetched and read into the list (kept with the
  // node unless it is a news feed, or `again` asks for a fresh copy).
  void ShowWebList(NavNode* node, bool again = false);
  // A double click on a status panel (0..2).
  // On panel 0, `at` on the icon toggles the local proxy; on panel 2 while
  // music plays, Shift seeks to `at`'s fraction of the panel.
  void StatusPanelDoubleClicked(int panel, QPoint at = {}, Qt::KeyboardModifiers mods = Qt::NoModifier);
  QLabel* StatusPanel(int panel) const;

  // Web downloads and the other member commands (library/ui/NavigatorCommands.cpp).
  // Hands an address to the reader's downloader (mode 0 a book from its
  // chapter index page, 1 a picture book crawled from a page, 2 a single
  // page); only http and https addresses, anything else is refused with a
  // message.  True when it was handed over.
  bool StartWebDownload(const QString& address, int mode);
  // "grabbook", "grabchap", "grabpic" (members), "tianya" (super members).
  void WebDownloadCommandClick(const QString& word);
  // "douban": a book's reviews from the review site, listed.
  void ReviewSearchClick();
  // "lcdoff": the monitor off, where the display system lets a program do it.
  void MonitorOff();
  // True for a member who is logged in; else a message with the way to
  // register, and false.
  bool RequireLogin();
  // Novel-index site lists: the list popup's search on that site and the
  // removal of a book from the user's shelf there.
  bool NovelIndexList() const;
  void SearchNovelIndexSite();
  void RemoveFromShelf(QTreeWidgetItem* item);

  // What the window asks of a person; tests answer with their own.
  std::function<std::unique_ptr<DownloadUi>()> downloadUi;
  std::function<std::optional<QString>(const QString& caption, const QString& prompt)> inputBox;
  // A message box with these buttons; the index of the one pressed (-1: closed).
  std::function<int(const QString& text, const QStringList& buttons)> messageBox;
  // Runs a program with an argument list (never a shell line) and waits for
  // it: its exit code, -1 when it could not run, -2 when it is not installed.
  std::function<int(const QString& program, const QStringList& arguments)> runProcess;
  // The display system ("xcb", "wayland", "offscreen"…): what "lcdoff" can do.
  QString displaySystem;
  // The site rules the member commands go by; none: the shipped rules.
  const class SiteRules* siteRules = nullptr;

 signals:
  void OpenBookRequested(const QString& path);
  // A reader command by its action name ("Settings", "TextSplitter", …):
  // the tree's commands that are the reader's own dialogs.
  void ReaderCommandRequested(const QString& action);
  // A new book made of these picture files, saved under `bookPath`.
  void PictureBookRequested(const QStringList& pictures, const QString& title, const QString& bookPath);
  // A picture book from the pictures of a page: its address and the title.
  void GrabPicturesRequested(const QString& address, const QString& title);
  // The tree's "newbook" command: the reader runs its new-book wizard.
  void NewBookRequested();
  // The tree's "writebook" command: the reader starts an empty book in edit mode.
  void WriteBookRequested();
  // The user chose an interface language (0..5).
  void LanguageRequested(int index);
  // A web address for the reader's downloader (StartWebDownload's modes).
  void WebDownloadRequested(const QString& address, int mode);

 protected:
  void showEvent(QShowEvent* e) override;
  void changeEvent(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void BuildWindow();
  void BuildTreeItems(NavNode& root);
  QTreeWidgetItem* MakeNodeItem(NavNode& node);
  void ExpandAsNodesSay(NavNode& parent);
  void AddNodeItems(NavNode& parent, size_t firstChild);
  void ShowNodeContent();
  void SetLocalHeader(const QString& title);
  void AddBookItem(const BookEntry& book, const QDateTime* time = nullptr);
  // Many rows at once, handed to the list in one piece.
  void AddBookItems(const std::vector<BookEntry>& books);
  QTreeWidgetItem* MakeBookItem(const BookEntry& book, const QDateTime* time);
  void SetStatus(int panel, const QString& text);
  void ShowWaiting(const QString& what, const QString& waitsFor);
  void UpdateThemePanel();
  void TreeContextMenu(const QPoint& at);
  void ListContextMenu(const QPoint& at);
  void ListItemEdited(QTreeWidgetItem* item, int column);
  void ListItemActivated(QTreeWidgetItem* item);
  bool DropBookOnCategory(QTreeWidgetItem* target);
  void ApplyThumbnail(NavNode& node);
  // keepAtMost: a longer body stops there and `cut` tells so (0: whole).
  std::optional<QByteArray> FetchCatalog(const QString& title, const QString& prompt, const QString& url,
                                         qint64 keepAtMost = 0, bool* cut = nullptr);
  void DownloadEpub(NavNode& node, const QString& address);
  void BrowserIntercepted(const BrowserDecision& decision);
  void PlayAudio(const QString& address);
  void AudioEnded();
  void PlayMedia(const QString& address);
  void DownloadBookFrom(const QString& address);

  // Audio books and page grabs (NavigatorMedia.cpp).
  void ShowAudioNode(const AudioNode* node);
  void AudioRowActivated(QTreeWidgetItem* item);
  void PlayAudioChapter(const AudioNode* chapter);
  void ShowAudioSearch(const QString& keyword);
  bool AudioListKey(QObject* o, QEvent* e);
  // The end of an audio-book chapter: the next row plays (or it repeats).
  void AudioBookEnded();
  void FillWebList(const ListPage& page);
  void WebListItemActivated(QTreeWidgetItem* item);
  // The browser's back button and status text, the music bar over panel 2,
  // the proxy icon following the switch (NavigatorWeb.cpp).
  void WireNavigatorExtras();
  void MusicTick();
  // A track from the search page ended: again, or the next audio row.
  void SearchAudioEnded();
  // The member commands' lists (NavigatorCommands.cpp): review results and
  // novel-index searches; true when the row was theirs.
  bool CommandRowActivated(QTreeWidgetItem* item);
  void FillCommandList(const ListPage& page, const QString& caption, int rowKind);
  void InitCommandSeams();
  const class SiteRules& CommandRules() const;
  // The tree's command words, added by the window, the member commands and
  // the media (each in its own file) and by the online library page.
  void RegisterWindowCommands();
  void RegisterMemberCommands();
  void RegisterMediaCommands();

  // The window's widgets and state (NavigateFormImpl.h).
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace pelko
