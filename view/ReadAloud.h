#pragma once
#include <QColor>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace pelko {

class ebook;
class TSegment;

// The text pages of the spread on screen: which lines of which item each
// page shows.  Recomputed from the book's position and layout.
struct SpreadText {
  int page = -3;  // the first page of the spread
  struct Page {
    std::shared_ptr<TSegment> segment;
    int firstLine = 0, endLine = 0;  // end exclusive
  } pages[2];  // [1] only in two-page mode; empty segment: picture or none
};
SpreadText SpreadTextOf(const ebook& book);

// A spread's paragraphs in reading order (wrapped lines joined back), and
// where each display line sits in the spoken text (entries joined by CR LF).
struct ReadingList {
  QStringList entries;
  struct Line {
    int slot = 0;      // 0 first page, 1 second page
    int row = 0;       // line - first line (+ lines per page on the second page)
    int line = 0;      // line index in its item
    int spokenStart = 0;
    int length = 0;
  };
  std::vector<Line> lines;
  QString Text() const { return entries.join(QStringLiteral("\r\n")); }
  bool IsEmpty() const { return entries.isEmpty(); }
};
ReadingList BuildReadingList(const ebook& book, const SpreadText& spread);

// One piece of a spoken word on one display line.
struct HighlightPiece {
  int slot = 0;
  int row = 0;
  int line = 0;
  QString before;  // the line's text before the word
  QString word;    // the part of the word on this line
};
// The pieces of a word at [position, position + length) of the spoken text;
// a word running over the end of a line gives one piece per line.  Nothing
// for positions outside the list.
std::vector<HighlightPiece> MapSpokenWord(const ebook& book, const SpreadText& spread, const ReadingList& list,
                                          int position, int length);

// A pause or repeat count from settings or typed text: a number, at least 0.
int ClampedSetting(const QString& text, int fallback);

// The voice list: the automatic choice (no stored voice) first, then each
// voice as "name (language)".  `names` holds the value to store per row
// (empty for the automatic row); `current` is the stored voice's row, the
// automatic one when it is none or no longer installed.
struct VoiceRows {
  QStringList captions;
  QStringList names;
  int current = 0;
};
VoiceRows VoiceChoices(const QStringList& voiceNames, const QStringList& languages, const QString& stored,
                       const QString& automaticCaption);

// Read aloud's state machine, apart from the window and the engine: what
// is spoken, which events count, when the page turns.
class TReadAloud {
 public:
  struct Hooks {
    std::function<void(int id, const QString& text)> speak;
    std::function<void()> stopSpeech;
    std::function<void()> nextPage;    // turn to the next spread
    std::function<void()> repaint;     // the highlight changed
    std::function<void(bool on)> readingChanged;  // menu caption
    // Runs fn after ms on the UI thread (a single-shot timer).
    std::function<void(int ms, std::function<void()> fn)> after;
  };

  TReadAloud(ebook& book, Hooks hooks);

  bool Reading() const { return reading_; }
  // The menu command.
  void Toggle();
  void StopReading();
  // Painting showed a spread: a different one while reading restarts.
  void PageShown(int page);
  // The engine's events.
  void Word(int id, int position, int length);
  void End(int id);

  int pauseMs = 1000;
  int repeatCount = 0;
  QColor color1{Qt::red}, color2{Qt::blue};
  QColor fontColor{Qt::black};

  const std::vector<HighlightPiece>& Highlight() const { return highlight_; }
  const SpreadText& Spread() const { return spread_; }
  QColor HighlightColor() const { return color_; }
  int PageBeingRead() const { return pageBeingRead_; }
  int RepeatsDone() const { return repeats_; }

 private:
  bool StartReadingSpread();
  void EndOfPage();

  ebook& book_;
  Hooks hooks_;
  bool reading_ = false;
  int pageBeingRead_ = -100;
  int id_ = 0;  // the request whose events count
  int repeats_ = 0;
  SpreadText spread_;
  ReadingList list_;
  QString text_;
  QColor color_;
  std::vector<HighlightPiece> highlight_;
};

}  // namespace pelko
