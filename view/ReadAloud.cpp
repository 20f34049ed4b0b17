/*
 * Turns the spread on screen into spoken text and drives read aloud through it. SpreadTextOf finds
 * which lines of which text item each page shows. BuildReadingList joins those lines into
 * paragraph entries and records each display line's offset in the spoken text, which MapSpokenWord
 * uses to turn an engine word event back into highlight pieces per line. TReadAloud keeps the
 * state: every speak or stop bumps id_, so events carrying an older id are dropped, and End waits
 * pauseMs before repeating the text or turning the page.
 */
#include "view/ReadAloud.h"

#include <algorithm>

#include "core/Ebook.h"

namespace pelko {

SpreadText SpreadTextOf(const ebook& book) {
  SpreadText s;
  const int page = book.currentPage;
  s.page = page;
  if (page < 0 || book.ItemCount() == 0) return s;
  const int L = std::max(1, book.linesPerPage.load());
  auto fill = [&](int p, SpreadText::Page& out) {
    const int index = book.PageToItem(p);
    auto seg = book.TextItem(index);
    if (!seg) return;
    out.segment = seg;
    out.firstLine = (p - book.PagesBefore(index)) * L;
    // Capped by the item's line count and never below firstLine, so a short last page gives a
    // shorter or empty range.
    out.endLine = std::max(out.firstLine, std::min(out.firstLine + L, seg->Count()));
  };
  fill(page, s.pages[0]);
  // The second page is filled only in two-page mode and only when a page follows.
  if (!book.singlePage && page + 1 < book.DisplayPageCount()) fill(page + 1, s.pages[1]);
  return s;
}

ReadingList BuildReadingList(const ebook& book, const SpreadText& spread) {
  ReadingList list;
  const int L = std::max(1, book.linesPerPage.load());
  int entryStart = 0;  // of the last entry in the spoken text
  for (int slot = 0; slot < 2; ++slot) {
    const auto& page = spread.pages[slot];
    if (!page.segment) continue;
    for (int k = page.firstLine; k < page.endLine; ++k) {
      const QString line = page.segment->Get(k);
      // A nonzero object marks a line that opens a new entry; any other line is appended to the
      // last entry, joining wrapped lines back.
      const bool starts = page.segment->GetObject(k) != 0;
      ReadingList::Line l;
      l.slot = slot;
      l.row = k - page.firstLine + slot * L;
      l.line = k;
      l.length = int(line.size());
      if (list.entries.isEmpty() || starts) {
        // The +2 skips the CR LF that Text() puts between entries: entries of 10 and 7 characters
        // put the third one at 10 + 2 + 7 + 2 = 21.
        if (!list.entries.isEmpty()) entryStart += int(list.entries.last().size()) + 2;
        list.entries.append(line);
        l.spokenStart = entryStart;
      } else {
        // A continued line starts where the entry's text ends so far, since lines are joined with
        // no separator.
        l.spokenStart = entryStart + int(list.entries.last().size());
        list.entries.last() += line;
      }
      list.lines.push_back(l);
    }
  }
  return list;
}

std::vector<HighlightPiece> MapSpokenWord(const ebook& book, const SpreadText& spread, const ReadingList& list,
                                          int position, int length) {
  std::vector<HighlightPiece> pieces;
  if (position < 0 || length <= 0) return pieces;
  const int end = position + length;
  for (const auto& l : list.lines) {
    // The overlap of the word with this line's span of spoken text; empty overlaps are skipped, so
    // a word crossing a line end yields one piece per line it touches.
    const int from = std::max(position, l.spokenStart), to = std::min(end, l.spokenStart + l.length);
    if (from >= to) continue;
    const auto& seg = spread.pages[l.slot].segment;
    if (!seg) continue;
    const QString text = seg->Get(l.line);
    HighlightPiece p;
    p.slot = l.slot;
    p.row = l.row;
    p.line = l.line;
    p.before = text.left(from - l.spokenStart);
    p.word = text.mid(from - l.spokenStart, to - from);
    // The line is drawn without one leading space (see the renderer); the
    // highlight must sit where the characters were drawn.
    const bool dropsSpace = !book.selection.active && text.size() > 1 && text[0] == QLatin1Char(' ') &&
                            text[1] != QLatin1Char(' ');
    if (dropsSpace) {
      // The dropped space comes out of `before` when there is one, else out of the word, whose
      // overlap then starts at column 0.
      if (!p.before.isEmpty()) p.before.remove(0, 1);
      else p.word.remove(0, 1);
    }
    // A piece that held only the dropped space is not highlighted.
    if (!p.word.isEmpty()) pieces.push_back(p);
  }
  return pieces;
}

// Unparsable text gives the fallback raised to 0; a number is clamped to 0..3600000 before
// narrowing to int, so "-5" gives 0.
int ClampedSetting(const QString& text, int fallback) {
  bool ok = false;
  const qlonglong v = text.trimmed().toLongLong(&ok);
  if (!ok) return std::max(0, fallback);
  return int(std::clamp<qlonglong>(v, 0, 3600000));
}

VoiceRows VoiceChoices(const QStringList& voiceNames, const QStringList& languages, const QString& stored,
                       const QString& automaticCaption) {
  VoiceRows rows;
  rows.captions << automaticCaption;
  rows.names << QString();
  for (qsizetype i = 0; i < voiceNames.size(); ++i) {
    const QString& name = voiceNames[i];
    // Empty and repeated names are skipped, so there may be fewer rows than voices; current stays
    // 0 unless a kept row matches the stored name.
    if (name.isEmpty() || rows.names.contains(name)) continue;
    const QString language = i < languages.size() ? languages[i] : QString();
    rows.captions << (language.isEmpty() ? name : name + QStringLiteral(" (") + language + QLatin1Char(')'));
    rows.names << name;
    if (name == stored) rows.current = int(rows.names.size() - 1);
  }
  return rows;
}

TReadAloud::TReadAloud(ebook& book, Hooks hooks) : book_(book), hooks_(std::move(hooks)) {}

void TReadAloud::Toggle() {
  if (reading_) {
    StopReading();
    return;
  }
  if (!StartReadingSpread()) {
    // Nothing to read here (a cover, pictures only): read aloud stays off.
    if (hooks_.readingChanged) hooks_.readingChanged(false);
    return;
  }
  if (hooks_.readingChanged) hooks_.readingChanged(true);
}

// Bumping id_ makes every word or end event still on its way, and a pending pause callback, count
// for nothing.
void TReadAloud::StopReading() {
  const bool was = reading_;
  reading_ = false;
  ++id_;
  pageBeingRead_ = -100;
  if (hooks_.stopSpeech) hooks_.stopSpeech();
  highlight_.clear();
  if (hooks_.readingChanged) hooks_.readingChanged(false);
  // A repaint is needed only when reading was on, since only then could a highlight have been
  // drawn.
  if (was && hooks_.repaint) hooks_.repaint();
}

bool TReadAloud::StartReadingSpread() {
  spread_ = SpreadTextOf(book_);
  highlight_.clear();
  if (spread_.page < 0) return false;
  list_ = BuildReadingList(book_, spread_);
  // Recorded even when the spread has nothing to read.
  pageBeingRead_ = spread_.page;
  if (list_.IsEmpty()) return false;
  // The first highlight colour is the one of the pair that differs from the font colour; repeats
  // then alternate it.
  color_ = fontColor == color1 ? color2 : color1;
  reading_ = true;
  repeats_ = 0;
  text_ = list_.Text();
  ++id_;
  if (hooks_.speak) hooks_.speak(id_, text_);
  return true;
}

void TReadAloud::PageShown(int page) {
  if (!reading_ || page == pageBeingRead_) return;
  // The reader turned the page: the old spread's speech and every event
  // still on its way are dropped, and the new spread is read.
  ++id_;
  if (hooks_.stopSpeech) hooks_.stopSpeech();
  // reading_ stays true here, so the next page shown is tried again.
  if (!StartReadingSpread()) {
    // Nothing to read on this spread: stay on until the next page.
    list_ = ReadingList();
    pageBeingRead_ = page;
  }
  if (hooks_.repaint) hooks_.repaint();
}

void TReadAloud::Word(int id, int position, int length) {
  if (!reading_ || id != id_) return;
  highlight_ = MapSpokenWord(book_, spread_, list_, position, length);
  if (hooks_.repaint) hooks_.repaint();
}

void TReadAloud::End(int id) {
  if (!reading_ || id != id_) return;
  highlight_.clear();
  if (hooks_.repaint) hooks_.repaint();
  auto next = [this, id] {
    // Checked again when the pause ends, so a stop, a page turn or a new request during the pause
    // cancels this step; without an `after` hook it runs at once.
    if (reading_ && id == id_) EndOfPage();
  };
  if (hooks_.after) hooks_.after(std::max(0, pauseMs), next);
  else next();
}

void TReadAloud::EndOfPage() {
  // The same text is spoken repeatCount more times, with the highlight colour swapped each time,
  // before the page moves on.
  if (repeats_ < repeatCount) {
    color_ = color_ == color1 ? color2 : color1;
    ++repeats_;
    ++id_;
    if (hooks_.speak) hooks_.speak(id_, text_);
    return;
  }
  const int step = book_.singlePage ? 1 : 2;
  // In two-page mode with 10 pages, a spread at page 8 gives 8 + 2 = 10, not below 10, so reading
  // stops at the end of the book.
  if (book_.currentPage + step < book_.DisplayPageCount()) {
    if (hooks_.nextPage) hooks_.nextPage();
  } else {
    StopReading();
  }
}

}  // namespace pelko
