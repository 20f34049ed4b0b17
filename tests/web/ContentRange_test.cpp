/*
 * Checks ParseContentRange against a table of Content-Range values. Accepted values must set first
 * and last, while reversed or negative ranges, other units, non-numeric positions and ranges whose
 * length overflows qint64 must be rejected.
 */
#include <gtest/gtest.h>

#include "web/HttpClient.h"

namespace pelko {
namespace {

TEST(ContentRange, ParsesOnlyRangesWhoseLengthFits) {
  struct Case {
    const char* value;
    bool ok;
    qint64 first, last;
  } cases[] = {
      {"bytes 100-199/1000", true, 100, 199},
      {"  Bytes 0-0/*", true, 0, 0},
      {"bytes 5-3/10", false, 0, 0},
      {"bytes -5-3/10", false, 0, 0},
      {"bytes -9223372036854775808-9223372036854775807/1", false, 0, 0},
      {"bytes 0-9223372036854775807/1", false, 0, 0},
      {"bytes 0-9223372036854775806/1", true, 0, 9223372036854775806},
      {"items 1-2/3", false, 0, 0},
      {"bytes x-2/3", false, 0, 0},
  };
  for (const Case& c : cases) {
    // Both start at -1 and are compared only when the value is accepted, since rejected values
    // promise nothing about them.
    qint64 first = -1, last = -1;
    EXPECT_EQ(ParseContentRange(QString::fromLatin1(c.value), &first, &last), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(first, c.first) << c.value;
      EXPECT_EQ(last, c.last) << c.value;
    }
  }
}

}  // namespace
}  // namespace pelko
