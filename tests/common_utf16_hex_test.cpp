// UTF-16 units and hexadecimal digits, the helpers the PDF readers and the shell share.
#include <gtest/gtest.h>

#include <string>

#include "common/hex.h"
#include "common/utf16.h"
#include "common/utf8.h"

using namespace pelvaro;
using namespace std::string_literals;

TEST(Utf16, BigEndianBytesToUtf8) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {""s, ""s},
      {"\x00" "A"s, "A"s},
      {"\x1E\xBF"s, "\xE1\xBA\xBF"s},                                   // U+1EBF
      {"\xD8\x3D\xDE\x00"s, "\xF0\x9F\x98\x80"s},                       // a pair
      {"\xDB\xFF\xDF\xFF"s, "\xF4\x8F\xBF\xBF"s},                       // U+10FFFF
      {"\xD8\x00"s, "\xEF\xBF\xBD"s},                                   // lone high at the end
      {"\xDC\x00" "\x00" "A"s, "\xEF\xBF\xBD" "A"s},                    // lone low
      {"\xD8\x00" "\x00" "A"s, "\xEF\xBF\xBD" "A"s},                    // high before no low
      {"\xDE\x00\xD8\x3D"s, "\xEF\xBF\xBD\xEF\xBF\xBD"s},               // the pair reversed
      {"\xD8\x3D\xD8\x3D\xDE\x00"s, "\xEF\xBF\xBD\xF0\x9F\x98\x80"s},   // a high, then a pair
      {"\x00" "A" "B"s, "A\xEF\xBF\xBD"s},                              // odd last byte
      {"\x00\x00"s, "\x00"s},
  };
  for (auto& c : cases) {
    EXPECT_EQ(utf16::be_to_utf8(c.in), c.out) << testing::PrintToString(c.in);
    // The units alone drop an odd last byte, which callers treat each their own way.
    EXPECT_EQ(utf16::from_be(c.in).size(), c.in.size() / 2);
  }
}

TEST(Utf16, CodePointToUnitsAndBytes) {
  struct Case {
    char32_t cp;
    std::u16string units;
    std::string bytes;
  } cases[] = {
      {U'A', u"A", "\x00" "A"s},
      {0xFFFF, u"\xFFFF", "\xFF\xFF"s},
      {0x10000, {0xD800, 0xDC00}, "\xD8\x00\xDC\x00"s},
      {0x1F600, {0xD83D, 0xDE00}, "\xD8\x3D\xDE\x00"s},
      {0x10FFFF, {0xDBFF, 0xDFFF}, "\xDB\xFF\xDF\xFF"s},
      {0xD800, {0xD800}, "\xD8\x00"s},  // a lone surrogate value stays what it is
      {0x110000, u"\uFFFD", "\xFF\xFD"s},
  };
  for (auto& c : cases) {
    std::u16string units;
    utf16::append(units, c.cp);
    EXPECT_EQ(units, c.units) << static_cast<uint32_t>(c.cp);
    std::string bytes;
    utf16::append_be(bytes, units);
    EXPECT_EQ(bytes, c.bytes) << static_cast<uint32_t>(c.cp);
    EXPECT_EQ(utf16::from_be(bytes), units) << static_cast<uint32_t>(c.cp);
    // Back to UTF-8, every value reads as UTF-8 writes it (surrogates and the out of range as U+FFFD).
    std::string expected;
    utf8::append(expected, c.cp);
    EXPECT_EQ(utf16::to_utf8(units), expected) << static_cast<uint32_t>(c.cp);
  }
}

TEST(Hex, DigitsAndBytes) {
  struct Digit {
    char c;
    int value;
  } digits[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15}, {'g', -1}, {'G', -1},
                {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xFF', -1}};
  for (auto& d : digits) EXPECT_EQ(hex::digit(d.c), d.value) << testing::PrintToString(d.c);

  struct Byte {
    std::string s;
    size_t at;
    int value;
  } bytes[] = {
      {"%41", 1, 0x41}, {"%fF", 1, 0xFF}, {"%00", 1, 0}, {"x%2fy", 2, 0x2F},
      {"%4", 1, -1},    {"%", 1, -1},     {"", 0, -1},   {"%4g", 1, -1}, {"%g4", 1, -1},
      {"41", 5, -1},    {"%-1", 1, -1},   {"% 1", 1, -1},
  };
  for (auto& b : bytes) EXPECT_EQ(hex::byte_at(b.s, b.at), b.value) << b.s << " at " << b.at;
}
