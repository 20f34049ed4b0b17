#pragma once
#include <QString>

namespace pelko {

// Where `OpenAnyFile` sends what a user picked.
enum class OpenTarget {
  Nothing,        // a local path that is not a file
  Picture,        // the picture page
  Audio,          // the audio player
  Video,          // the video page
  Browser,        // an HTML or Flash file, or a web address: the browser page
  Shell,          // office and help documents: the desktop's own program
  Book,           // the reader, through the book opener
  DownloadingBook // "http": the book the web downloader is filling
};

// The target for a path or address, by its lower-case extension; web
// addresses (http, https) go to the browser unless they name media.
OpenTarget ClassifyOpen(const QString& pathOrAddress);

// Addresses handed to a media player or the desktop: http, https and local
// files only, and never text that a program could read as an option.
bool IsPlayableAddress(const QString& address);

}  // namespace pelko
