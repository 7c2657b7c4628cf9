// UTF-8 repair: each maximal ill-formed subpart becomes one U+FFFD. The expected outputs are
// Python's bytes.decode("utf-8", "replace") of the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"
#include "pdf/text_string.h"

using namespace pelvaro;
using namespace std::string_literals;

TEST(Utf8, RepairReplacesEachMaximalSubpartOnce) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain"s, "plain"s},
      {"Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t"s, "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t"s},
      {"A\xE0\x80\x80" "B"s, "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "B"s},  // E0 80 is no prefix of any character
      {"\xE2\x82" "A"s, "\xEF\xBF\xBD" "A"s},  // truncated, then a letter
      {"\xED\xA0\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},  // surrogate
      {"\xED\x9F\xBF"s, "\xED\x9F\xBF"s},  // last before the surrogates
      {"\xC0\xAF"s, "\xEF\xBF\xBD\xEF\xBF\xBD"s},  // overlong lead
      {"\xC1\xBF"s, "\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\xC2"s, "\xEF\xBF\xBD"s},  // truncated at the end
      {"a\xC3"s, "a\xEF\xBF\xBD"s},
      {"\xE2\x80x"s, "\xEF\xBF\xBDx"s},  // a maximal prefix counts once
      {"\xF5\x80\x80\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},  // past U+10FFFF
      {"\xFF\xFE"s, "\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\xF0\x9F\x98\x80"s, "\xF0\x9F\x98\x80"s},
      {"\xF0\x9F\x98"s, "\xEF\xBF\xBD"s},  // one subpart
      {"\xF0\x80\x80\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},  // overlong
      {"\xF4\x8F\xBF\xBF"s, "\xF4\x8F\xBF\xBF"s},  // U+10FFFF
      {"\xF4\x90\x80\x80"s, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"s},
      {"\x80\xBF"s, "\xEF\xBF\xBD\xEF\xBF\xBD"s},  // lone continuations
      {"\xEF\xBF\xBD"s, "\xEF\xBF\xBD"s},  // U+FFFD itself is valid
      {"\xF1\x80\x80\xC2\xA9"s, "\xEF\xBF\xBD\xC2\xA9"s},  // a new lead ends the subpart and starts a character
      {"\x00x"s, "\x00x"s},  // NUL is a character
  };
  for (auto& c : cases) {
    EXPECT_EQ(utf8::repair(c.in), c.out) << testing::PrintToString(c.in);
    EXPECT_EQ(utf8::valid(c.in), c.in == c.out) << testing::PrintToString(c.in);
    // The PDF text helpers follow the same rule, whichever way the text is walked.
    std::string again;
    for (char32_t cp : pdf::utf8_to_codepoints(c.in)) utf8::append(again, cp);
    EXPECT_EQ(again, c.out) << testing::PrintToString(c.in);
  }
}

TEST(Utf8, AppendWritesNoSurrogateOrOutOfRangeValue) {
  struct Case {
    char32_t cp;
    std::string out;
  } cases[] = {
      {U'A', "A"},
      {0x7FF, "\xDF\xBF"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xEF\xBF\xBD"},
      {0xDFFF, "\xEF\xBF\xBD"},
      {0x110000, "\xEF\xBF\xBD"},
  };
  for (auto& c : cases) {
    std::string out;
    utf8::append(out, c.cp);
    EXPECT_EQ(out, c.out) << static_cast<uint32_t>(c.cp);
  }
}
