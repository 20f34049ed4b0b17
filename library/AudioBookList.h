#pragma once
#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace pelko {

// One node of an audio-book list: categories hold categories and books,
// books hold chapters; the root's first child is the search entry.
struct AudioNode {
  enum class Kind { Category, Book, Chapter, Search };
  Kind kind = Kind::Category;
  QString name;
  QString address;  // chapters only, as written in the list
  AudioNode* parent = nullptr;
  std::vector<std::unique_ptr<AudioNode>> children;

  AudioNode* Add(Kind k, const QString& n, const QString& a = {});
  // The chapter's file name: the last part of its address's path,
  // percent-decoded as UTF-8 (empty for other kinds).
  QString FileName() const;
  // What a list row shows: the name, for a nameless chapter its file name,
  // else "?".
  QString Caption() const;
};

// Reads an audio-book list (the "pelko" / "category" / "book" / "chapter"
// tags, already unpacked, UTF-8).  The search entry is labelled
// `searchLabel`.  Nothing when the text has no "pelko" tag.  Categories
// deeper than kMaxDepth are folded into their parent.
inline constexpr int kAudioListMaxDepth = 64;
std::unique_ptr<AudioNode> ParseAudioBookList(const QByteArray& utf8, const QString& searchLabel);

// Every category, book and chapter under `root` whose caption contains the
// keyword, ignoring case, in tree order.
std::vector<const AudioNode*> SearchAudioBooks(const AudioNode& root, const QString& keyword);

// The address a chapter streams from: the library's file request on library
// host 1 for addresses beginning with "/", else on the address's own host.
// The user name and file name are form-encoded.  Empty when the chapter has
// no usable host or file name.
QString AudioChapterAddress(const AudioNode& chapter, const QString& libraryHost1, int codePage,
                            const QString& userName);

// The address of an audio-book list command ("audiobook" -> "/audio.pka",
// "audiobook2" -> "/audio2.pka", "audiobookf" -> "/audiof.pka") on a host;
// empty for other words.
QString AudioListAddress(const QString& command, const QString& host);

}  // namespace pelko
