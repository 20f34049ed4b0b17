#pragma once
// The navigator window's widgets and state, shared by the files that make
// up the window and kept out of its header.
#include <QHash>
#include <QMultiHash>
#include <QPointer>
#include <QStringList>

#include <memory>

#include "library/CatalogFeed.h"
#include "library/LocalLibrary.h"
#include "library/NavigatorTree.h"
#include "library/WebNovelView.h"
#include "library/ui/NavigateForm.h"
#include "library/ui/NavigatorCommandTable.h"
#include "library/ui/NavigatorIcons.h"
#include "platform/VlcPlayer.h"
#include "social/ui/ChatWindows.h"
#include "view/MusicPlayer.h"
#include "web/CredentialList.h"
#include "web/ui/AuthenticationForm.h"

class QComboBox;
class QLabel;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace pelko {

struct AudioNode;
struct ListPage;
class BrowserPage;
class MusicBar;
class NavigatorStatusBar;
class PicturePane;
class LibraryPage;

// The list's item roles and row kinds, and what the tree's words need.
namespace navigator_rows {

inline constexpr int kNodeRole = Qt::UserRole + 1;
inline constexpr int kItemDataRole = Qt::UserRole + 2;  // 1 local book, 4 download, else 0
inline constexpr int kLocalBook = 1;
inline constexpr int kLocalListTag = 3;
inline constexpr int kWebBookRow = 6;  // a book found on a novel site: its address
inline constexpr int kDownloadRow = 4;  // an entry to download: its first sub-item is the address

inline bool IsCategoryUrl(const NavNode* n) {
  return n && n->data && n->data->Url.endsWith(QLatin1String(".set"), Qt::CaseInsensitive);
}

// What a command word needs that is not in this build yet.
inline QString WaitsFor(const QString& word) {
  static const QStringList novel = {"search"};
  static const QStringList library = {"login", "logingrp", "upload", "bbs", "getrandom", "sentencelib"};
  if (novel.contains(word)) return QStringLiteral("网络小说下载");
  if (library.contains(word) || word.startsWith(QLatin1String("hot_")))
    return QStringLiteral("网上书库");
  if (word == QLatin1String("upgrade")) return QStringLiteral("程序升级");
  if (word.startsWith(QLatin1String("radio:")) || word.startsWith(QLatin1String("mms://")) ||
      word.startsWith(QLatin1String("rtsp://")))
    return QStringLiteral("媒体播放");
  return {};
}

}  // namespace navigator_rows

// Thumbnail fetches one page of a catalog may start.
inline constexpr int kMaxThumbnailFetchesPerPage = 200;

struct NavigateForm::Impl {
  explicit Impl(AppState& state) : state_(state) {}

  AppState& state_;
  NavigatorTree tree_;
  QHash<const NavNode*, QTreeWidgetItem*> items_;
  // The panes.
  QTreeWidget* treeView_ = nullptr;
  QTreeWidget* listView_ = nullptr;
  QLabel* listCaption_ = nullptr;
  QTabWidget* pc_ = nullptr;
  PicturePane* pictures_ = nullptr;
  QComboBox* urlbox_ = nullptr;
  BrowserPage* browser_ = nullptr;
  pelko::LibraryPage* library_ = nullptr;
  QLabel* videoNote_ = nullptr;
  NavigatorStatusBar* status_ = nullptr;
  QTimer* timer_ = nullptr;
  // The tree's command words.
  NavigatorCommandTable commands_;
  // The list.
  int listTag_ = 0;
  ListSortState sort_;
  QString skin_;
  bool started_ = false;
  bool building_ = false;
  CredentialList credentials_;
  std::unique_ptr<ThumbnailCache> thumbnails_;
  std::unique_ptr<NavigatorIcons> icons_;
  // Thumbnail fetches this page may still start, and the nodes waiting for
  // an address being fetched.
  int thumbnailBudget_ = 0;
  QMultiHash<QString, const NavNode*> thumbnailWaiters_;
  QPointer<TAuthenticationForm> auth_;
  std::unique_ptr<AudioPlayer> audio_;
  QString audioPath_;  // the track the audio player was last given
  std::unique_ptr<VlcPlayer> video_;
  std::shared_ptr<WebNovelView> webView_ = std::make_shared<WebNovelView>();
  bool webBusy_ = false;  // a web-novel page is being fetched
  std::unique_ptr<ChatWindows> chat_;
  // Audio books (NavigatorMedia.cpp).
  std::shared_ptr<AudioNode> audioRoot_;
  QString audioAddress_;
  const AudioNode* audioShown_ = nullptr;
  QStringList downloadedThisRun_;  // "本次下载": books this window downloaded
  // Web lists kept with their nodes.
  QHash<const NavNode*, std::shared_ptr<ListPage>> webLists_;
  const NavNode* webListNode_ = nullptr;  // the node whose page the list shows
  // The music bar over panel 2 (NavigatorWeb.cpp).
  MusicBar* musicBar_ = nullptr;
  bool musicActive_ = false;  // the last tick saw music playing
  QString novelIndexAddress_;  // the novel-index site the list was read from
};

}  // namespace pelko
