#pragma once
// A ToUnicode CMap: character codes to UTF-16 code units. Ranges stay ranges (a single
// <00000000> <FFFFFFFF> entry is legal and must not become a table of four billion entries).
#include <cstdint>
#include <string>
#include <vector>

namespace pelvaro::pdf {

class ToUnicodeCMap {
 public:
  static ToUnicodeCMap parse(const std::string& data);

  // The code units (as big-endian bytes) for the bytes of one string. Codes are read with the
  // lengths the codespace ranges declare (two bytes when the map declares none), or one byte
  // each when `one_byte` (simple fonts). A code without a mapping gives U+FFFD.
  std::string map(const std::string& bytes, bool one_byte) const;

  // The units of one code, or false when the map has none. A later entry of the map wins over
  // an earlier one for the codes they share.
  bool lookup(int length, uint32_t code, std::u16string& out) const;

  // The length of the code at `pos` by the codespace ranges (2 when the map declares none), or
  // minus the shortest declared length when the bytes lie outside every range.
  int code_length(const std::string& bytes, size_t pos) const;

 private:
  struct Space {
    int length;
    uint8_t lo[4], hi[4];
  };
  struct Entry {
    uint64_t lo, hi;                   // (length << 32) | code
    std::u16string base;               // dst of the first code; the last unit counts up
    std::vector<std::u16string> list;  // or one dst per code
    bool is_list = false;
  };
  // A stretch of codes that one entry decides.
  struct Piece {
    uint64_t lo, hi;
    uint32_t entry;
  };
  void finish();

  std::vector<Space> spaces_;
  std::vector<Entry> entries_;  // in the order of the map
  std::vector<Piece> pieces_;   // disjoint, sorted
};

}  // namespace pelvaro::pdf
