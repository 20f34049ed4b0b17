#pragma once

namespace pelko {

class ebook;

// Page numbers: 0-based pages, -1 the front cover, -2 the back cover.
constexpr int kFrontCover = -1;
constexpr int kBackCover = -2;

// What a page command needs to know of the book.
struct PageState {
  int current = 0;
  int displayed = 1;  // pages that can be shown now (grows while paginating)
  int total = 0;      // the book's page count, 0 while not counted
  bool single = false;
};

enum class PageCommand { Next, Prev, Forward10, Back10, First, Last, Goto };

struct PageMove {
  int current = 0;
  bool changed = false;
  bool startCurl = false;  // a forward turn inside the book
};

// The reader's page state machine.  `arg` is the 1-based page for Goto.
// The result stays within -2 .. displayed - 1 and is even in two-page mode.
PageMove ApplyPageCommand(const PageState& state, PageCommand command, int arg = 0);

PageState PageStateOf(const ebook& book);

}  // namespace pelko
