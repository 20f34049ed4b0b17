/*
 * Turns a page command and the book's page state into the next page. PageStateOf reads the state
 * from an ebook. ApplyPageCommand first clamps the current page into the displayed range. It then
 * runs the handler kTable lists for the command and clamps its result again. Handlers see the
 * covers as -1 and -2 and step two pages at a time in two-page mode.
 */
#include "view/PageNavigator.h"

#include <algorithm>

#include "core/Ebook.h"

namespace pelko {

PageState PageStateOf(const ebook& book) {
  return PageState{book.currentPage.load(), std::max(1, book.DisplayPageCount()), book.pageCount.load(),
                   book.singlePage};
}

namespace {

// In two-page mode an odd page rounds down to its spread's first page: 7 gives 6; pages 0 and
// below are left as they are.
int Even(int page, bool single) { return (!single && page > 0 && page % 2 == 1) ? page - 1 : page; }

// The last page that can be shown: the last spread in two-page mode.
int LastShown(const PageState& s) { return Even(std::max(0, s.displayed - 1), s.single); }

using Handler = int (*)(const PageState& s, int step, int arg, bool& curl);

int Next(const PageState& s, int step, int, bool& curl) {
  if (s.current == kBackCover) return kBackCover;
  if (s.current == kFrontCover) return 0;
  // With 10 pages shown in two-page mode, 6 goes to 8 with a curl, and 8 goes to the back cover
  // without one.
  if (s.current + step < s.displayed) {
    curl = true;
    return s.current + step;
  }
  return kBackCover;
}

int Prev(const PageState& s, int step, int, bool&) {
  if (s.current == kFrontCover) return kFrontCover;
  if (s.current == kBackCover) {
    // From the back cover, Prev goes to the last spread of the counted pages, or of the shown ones
    // while not counted: total 9 in two-page mode gives 8.
    const int total = s.total > 0 ? std::min(s.total, s.displayed) : s.displayed;
    return Even(std::max(0, total - 1), s.single);
  }
  if (s.current <= 0) return kFrontCover;
  return std::max(0, s.current - step);
}

int Forward10(const PageState& s, int step, int, bool&) {
  if (s.current < 0) return s.current;  // covers: the plain page commands leave them
  // Past the end, it backs off by whole steps: page 4 of 12 in two-page mode gives 14, then 12,
  // then 10.
  int c = s.current + 10;
  while (c >= s.displayed && c > 0) c -= step;
  return Even(std::max(0, c), s.single);
}

int Back10(const PageState& s, int, int, bool&) {
  if (s.current == kBackCover) return Even(std::max(0, s.displayed - 10), s.single);
  if (s.current > 0) return Even(std::max(0, s.current - 10), s.single);
  return s.current;
}

int First(const PageState&, int, int, bool&) { return 0; }

int Last(const PageState& s, int, int, bool&) {
  int c = s.displayed - 1;
  // In two-page mode, 10 shown pages give 8 (the spread 8 and 9), and 9 shown pages give 8 too.
  if (!s.single && s.displayed % 2 == 0) c -= 1;
  return std::max(0, c);
}

int Goto(const PageState& s, int, int n, bool&) {
  n = std::min(std::max(n, 1), s.displayed);
  // The 1-based page is clamped to 1..displayed and mapped to its spread's first page: in two-page
  // mode 5 and 6 both give 4.
  if (n % 2 == 1 || s.single) return n - 1;
  return n - 2;
}

struct Row {
  PageCommand command;
  Handler handler;
};

constexpr Row kTable[] = {
    {PageCommand::Next, Next},   {PageCommand::Prev, Prev}, {PageCommand::Forward10, Forward10},
    {PageCommand::Back10, Back10}, {PageCommand::First, First}, {PageCommand::Last, Last},
    {PageCommand::Goto, Goto},
};

}  // namespace

PageMove ApplyPageCommand(const PageState& state, PageCommand command, int arg) {
  PageState s = state;
  s.displayed = std::max(1, s.displayed);
  // A position outside the book (a shrunken re-layout) counts from the last spread.
  if (s.current >= s.displayed) s.current = LastShown(s);
  const int step = s.single ? 1 : 2;
  PageMove move{s.current, false, false};
  for (const Row& row : kTable) {
    if (row.command != command) continue;
    bool curl = false;
    int next = row.handler(s, step, arg, curl);
    // Every result is clamped again: past the end becomes the last spread, and anything below the
    // back cover becomes page 0.
    if (next >= s.displayed) next = LastShown(s);
    if (next < kBackCover) next = 0;
    move.current = next;
    move.startCurl = curl;
  }
  // changed compares with the caller's position, so a clamp alone, as after a shrunken re-layout,
  // also counts as a change.
  move.changed = move.current != state.current;
  return move;
}

}  // namespace pelko
