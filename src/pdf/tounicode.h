#pragma once
// A ToUnicode CMap: character codes to UTF-16 code units. Ranges stay ranges (a single
// <00000000> <FFFFFFFF> entry is legal and must not become a table of four billion entries).
// The same reading serves a CMap that maps codes to CIDs: each code's one unit is its CID.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pelvaro::pdf {

class ToUnicodeCMap {
 public:
  static ToUnicodeCMap parse(const std::string& data);

  // A code-to-CID CMap (cidchar and cidrange); `used` gives the map that "usecmap" names, or null.
  using UsedMap = std::function<const ToUnicodeCMap*(const std::string& name)>;
  static ToUnicodeCMap parse_cids(const std::string& data, const UsedMap& used);

  // The codes of one string, read with the lengths the codespace ranges declare (two bytes when
  // the map declares none): fn(code, found, units) for each, `units` being the code's mapping
  // when `found`; fn returns false to stop. An incomplete last code is dropped.
  template <typename Fn>
  void each_code(std::string_view bytes, Fn&& fn) const {
    std::u16string u;
    for (size_t pos = 0; pos < bytes.size();) {
      int len = code_length(bytes, pos);
      bool known = len > 0;
      len = known ? len : -len;
      if (pos + static_cast<size_t>(len) > bytes.size()) return;
      uint32_t code = 0;
      for (int k = 0; k < len; ++k) code = (code << 8) | static_cast<unsigned char>(bytes[pos + k]);
      bool found = known && lookup(len, code, u);
      if (!found) u.clear();
      if (!fn(code, found, static_cast<const std::u16string&>(u))) return;
      pos += static_cast<size_t>(len);
    }
  }

  // A simple font's one-byte code; a map written with two-byte codes is read with its low byte.
  bool lookup_byte(uint8_t code, std::u16string& out) const { return lookup(1, code, out) || lookup(2, code, out); }

  // The units of one code, or false when the map has none. A later entry of the map wins over
  // an earlier one for the codes they share.
  bool lookup(int length, uint32_t code, std::u16string& out) const;

  // The length of the code at `pos` by the codespace ranges (2 when the map declares none), or
  // minus the shortest declared length when the bytes lie outside every range.
  int code_length(std::string_view bytes, size_t pos) const;

 private:
  struct Space {
    int length;
    uint8_t lo[4], hi[4];
  };
  // Codes lo..hi, as keys (length << 32) | code, mapped to `count` units at `dst` in `units_`
  // (the last counting up along the codes), or, for a list, to the code's own destination:
  // `lists_[dst + offset]`, of which there are `count`. Held as sorted, disjoint pieces once read.
  struct Entry {
    uint64_t lo, hi;
    uint32_t dst;
    uint32_t count : 31;
    uint32_t list : 1;
  };
  struct Dst {
    uint32_t at, count;  // units in `units_`
  };
  void read(const std::string& data, bool cids, const UsedMap* used);
  void finish();
  void add_units(Entry& e, std::u16string_view u);
  void take(const ToUnicodeCMap& base);

  std::vector<Space> spaces_;
  std::vector<Entry> entries_;  // in the order of the map while read; then sorted and disjoint
  std::vector<char16_t> units_;
  std::vector<Dst> lists_;

 public:
  // What the map holds, for the caches' account.
  size_t held_bytes() const {
    return sizeof(*this) + spaces_.capacity() * sizeof(Space) + entries_.capacity() * sizeof(Entry) +
           units_.capacity() * sizeof(char16_t) + lists_.capacity() * sizeof(Dst);
  }
};

}  // namespace pelvaro::pdf
