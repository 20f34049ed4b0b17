// The reader's page state machine, as a table of (state, command) -> page.
#include <gtest/gtest.h>

#include "view/PageNavigator.h"

namespace pelko {
namespace {

// The page state holds current, displayed, total and single mode. arg is the Goto page, and curl
// says whether the move starts a page curl.
struct Case {
  const char* name;
  PageState state;  // current, displayed, total, single
  PageCommand command;
  int arg;
  int expected;
  bool curl;
};

// Names for PageState's last field: false is two-page mode, true shows one page at a time.
constexpr bool kTwo = false, kOne = true;

// In two-page mode the current page is the even left page of a spread. Last with 29 pages gives
// 28. Goto takes a 1-based page, so 6 becomes index 5 and rounds down to 4. Next past the last
// spread goes to the back cover, and Prev from page 0 goes to the front cover. Moves of ten clamp
// to the last spread: 14 + 10 with 20 pages stops at 18. Here only Next within the book curls.
const Case kCases[] = {
    // Next page.
    {"next two-page", {0, 10, 10, kTwo}, PageCommand::Next, 0, 2, true},
    {"next single", {3, 10, 10, kOne}, PageCommand::Next, 0, 4, true},
    {"next from front cover", {kFrontCover, 10, 10, kTwo}, PageCommand::Next, 0, 0, false},
    {"next on back cover stays", {kBackCover, 10, 10, kTwo}, PageCommand::Next, 0, kBackCover, false},
    {"next on last spread -> back cover", {8, 10, 10, kTwo}, PageCommand::Next, 0, kBackCover, false},
    {"next on last odd spread -> back cover", {8, 9, 9, kTwo}, PageCommand::Next, 0, kBackCover, false},
    {"next on last single page -> back cover", {9, 10, 10, kOne}, PageCommand::Next, 0, kBackCover, false},
    // Previous page.
    {"prev two-page", {4, 10, 10, kTwo}, PageCommand::Prev, 0, 2, false},
    {"prev from page 0 -> front cover", {0, 10, 10, kTwo}, PageCommand::Prev, 0, kFrontCover, false},
    {"prev on front cover stays", {kFrontCover, 10, 10, kTwo}, PageCommand::Prev, 0, kFrontCover, false},
    {"prev from back cover -> last spread", {kBackCover, 10, 10, kTwo}, PageCommand::Prev, 0, 8, false},
    {"prev from back cover odd count", {kBackCover, 9, 9, kTwo}, PageCommand::Prev, 0, 8, false},
    {"prev from back cover single", {kBackCover, 9, 9, kOne}, PageCommand::Prev, 0, 8, false},
    {"prev from back cover empty book", {kBackCover, 1, 0, kTwo}, PageCommand::Prev, 0, 0, false},
    // Ten pages.
    {"forward ten", {0, 30, 30, kTwo}, PageCommand::Forward10, 0, 10, false},
    {"forward ten near the end stops on the last spread", {14, 20, 20, kTwo}, PageCommand::Forward10, 0, 18, false},
    {"forward ten near the end, odd count", {14, 19, 19, kTwo}, PageCommand::Forward10, 0, 18, false},
    {"forward ten single near end", {15, 20, 20, kOne}, PageCommand::Forward10, 0, 19, false},
    {"back ten", {14, 30, 30, kTwo}, PageCommand::Back10, 0, 4, false},
    {"back ten not below 0", {6, 30, 30, kTwo}, PageCommand::Back10, 0, 0, false},
    {"back ten from back cover", {kBackCover, 25, 25, kTwo}, PageCommand::Back10, 0, 14, false},
    {"back ten from back cover single", {kBackCover, 25, 25, kOne}, PageCommand::Back10, 0, 15, false},
    // Home and End.
    {"first", {12, 30, 30, kTwo}, PageCommand::First, 0, 0, false},
    {"last even count", {0, 30, 30, kTwo}, PageCommand::Last, 0, 28, false},
    {"last odd count", {0, 29, 29, kTwo}, PageCommand::Last, 0, 28, false},
    {"last single", {0, 30, 30, kOne}, PageCommand::Last, 0, 29, false},
    // Gotopage, 1-based.
    {"goto 5 two-page shows 4 and 5", {0, 30, 30, kTwo}, PageCommand::Goto, 5, 4, false},
    {"goto 6 two-page shows the same spread", {0, 30, 30, kTwo}, PageCommand::Goto, 6, 4, false},
    {"goto 6 single", {0, 30, 30, kOne}, PageCommand::Goto, 6, 5, false},
    {"goto past the end two-page", {0, 7, 7, kTwo}, PageCommand::Goto, 99, 6, false},
    {"goto past the end single", {0, 7, 7, kOne}, PageCommand::Goto, 99, 6, false},
    {"goto in a one-page book two-page", {0, 1, 1, kTwo}, PageCommand::Goto, 5, 0, false},
    {"goto in a one-page book single", {0, 1, 1, kOne}, PageCommand::Goto, 5, 0, false},
    {"goto 0 is page 1", {4, 10, 10, kTwo}, PageCommand::Goto, 0, 0, false},
    // A position beyond the book (after a shrinking re-layout).
    {"next from beyond the end", {40, 10, 10, kTwo}, PageCommand::Next, 0, kBackCover, false},
};

TEST(PageNavigator, Table) {
  for (const Case& c : kCases) {
    const PageMove m = ApplyPageCommand(c.state, c.command, c.arg);
    EXPECT_EQ(m.current, c.expected) << c.name;
    EXPECT_EQ(m.startCurl, c.curl) << c.name;
    // changed must match exactly whether current moved, so commands that stay put, such as Next on
    // the back cover, report no change.
    EXPECT_EQ(m.changed, m.current != c.state.current) << c.name;
  }
}

// Whatever the command, the page stays within the book and is even in
// two-page mode.
TEST(PageNavigator, InvariantsHoldFromEveryState) {
  // Every command runs from positions -2 through two past the end, with args -1 to 100. This
  // covers out-of-range Goto values and positions beyond a shrunk book: 87 positions across both
  // modes, times 7 commands and 6 args, make 3654 calls.
  const PageCommand commands[] = {PageCommand::Next,  PageCommand::Prev, PageCommand::Forward10, PageCommand::Back10,
                                  PageCommand::First, PageCommand::Last, PageCommand::Goto};
  for (bool single : {false, true}) {
    for (int displayed : {1, 2, 3, 11, 12}) {
      for (int current = -2; current < displayed + 3; ++current) {
        // Odd pages above 0 are skipped in two-page mode because they are never current there.
        if (!single && current > 0 && current % 2 == 1) continue;  // never shown in two-page mode
        for (PageCommand c : commands)
          for (int arg : {-1, 0, 1, 2, 7, 100}) {
            const PageMove m = ApplyPageCommand({current, displayed, displayed, single}, c, arg);
            // ASSERT stops at the first failure instead of flooding the output across thousands of
            // calls.
            ASSERT_GE(m.current, kBackCover);
            ASSERT_LT(m.current, displayed);
            if (!single && m.current > 0) {
              ASSERT_EQ(m.current % 2, 0) << current << " " << int(c);
            }
          }
      }
    }
  }
}

}  // namespace
}  // namespace pelko
