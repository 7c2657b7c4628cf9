// The page-range grammar's corners that the merge suite's table through the command does not reach.
#include <gtest/gtest.h>

#include "pdf/page_ranges.h"

namespace pelvaro::pdf {
namespace {

std::vector<uint32_t> upto(uint32_t a, uint32_t b) {
  std::vector<uint32_t> v;
  for (uint32_t i = a; i <= b; ++i) v.push_back(i);
  return v;
}

TEST(PageRanges, Corners) {
  struct Case {
    std::string text;
    uint32_t n;
    std::vector<uint32_t> pages;
  } cases[] = {
      {"1-3", 0, {}},
      {"-", 0, {}},
      {"\xc2\xa0" "2\t-\xe3\x80\x80" "4\n", 10, {2, 3, 4}},  // no-break and ideographic spaces trim
      {"1 0", 10, {}},
      {"2\xe2\x80\x93" "4", 10, {}},                          // an en dash is no hyphen
      {"\xef\xbc\x93", 10, {}},                               // nor is a full-width digit a digit
      {"3;4", 10, {}},
      {"4294967295", 10, {}},
      {"4294967296-2", 10, {1, 2}},                           // a start too large for 32 bits is 1
      {"9-4294967296", 10, {9, 10}},                          // an end too large is N
      {"10-1, 5, 1-2", 10, upto(1, 10)},
      {"-5-", 10, upto(1, 5)},
      {"+-3", 10, upto(1, 3)},
      {"++3", 10, {}},
      {"- 3", 10, upto(1, 3)},
  };
  for (auto& c : cases) {
    EXPECT_EQ(parse_page_ranges(c.text, c.n), c.pages) << "'" << c.text << "' of " << c.n;
  }
  // A huge count with a short selection costs only what it selects.
  EXPECT_EQ(parse_page_ranges("4294967290-, 7, 3-1", 4294967295u),
            (std::vector<uint32_t>{1, 2, 3, 7, 4294967290u, 4294967291u, 4294967292u, 4294967293u, 4294967294u,
                                   4294967295u}));
}

TEST(PageRanges, Parts) {
  EXPECT_EQ(range_parts(" 1-3 ,, abc ,\t5\xc2\xa0,"), (std::vector<std::string>{"1-3", "abc", "5"}));
  EXPECT_EQ(range_parts(" , \n,"), std::vector<std::string>{});
}

}  // namespace
}  // namespace pelvaro::pdf
