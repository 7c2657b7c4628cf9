/*
 * Reads a ToUnicode CMap stream into entries that map character codes to UTF-16 text, or, for CID
 * maps, only its cidchar and cidrange sections. A small lexer turns the stream into strings,
 * names, words and array brackets, and `read` walks those tokens section by section, collecting
 * code space ranges and entries. `finish` must run after `read` to cut the entries into the
 * sorted, disjoint pieces that `lookup` searches. `code_length` uses the code space ranges to tell
 * how many bytes the next code takes. Codes are keyed by byte length and value together, so <00>
 * and <0000> stay distinct.
 */
#include "pdf/tounicode.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "common/utf16.h"
#include "pdf/literal_string.h"

namespace pelvaro::pdf {

namespace {

// One lexical item: only strings, names and words carry text, and End comes back on every call
// once the input runs out.
struct Token {
  enum Kind { End, Hex, Literal, Name, Word, ArrayOpen, ArrayClose, Other } kind = End;
  std::string text;  // bytes of a string, or the word
};

class Lexer {
 public:
  explicit Lexer(const std::string& s) : s_(s) {}

  Token next() {
    skip_space();
    Token t;
    if (i_ >= s_.size()) return t;
    char c = s_[i_];
    if (c == '<' && i_ + 1 < s_.size() && s_[i_ + 1] == '<') {
      i_ += 2;
      t.kind = Token::Other;
      return t;
    }
    if (c == '>' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
      i_ += 2;
      t.kind = Token::Other;
      return t;
    }
    if (c == '<') {
      ++i_;
      t.kind = Token::Hex;
      std::string digits;
      while (i_ < s_.size() && s_[i_] != '>') {
        if (std::isxdigit(static_cast<unsigned char>(s_[i_]))) digits += s_[i_];
        ++i_;
      }
      ++i_;
      // An odd digit count gets a trailing 0, so <ABC> reads as the bytes AB C0.
      if (digits.size() % 2) digits += '0';
      for (size_t k = 0; k < digits.size(); k += 2) t.text += static_cast<char>(std::stoi(digits.substr(k, 2), nullptr, 16));
      return t;
    }
    if (c == '(') {
      t.kind = Token::Literal;
      literal(t.text);
      return t;
    }
    if (c == '[' || c == ']') {
      ++i_;
      t.kind = c == '[' ? Token::ArrayOpen : Token::ArrayClose;
      return t;
    }
    if (c == '/') {
      ++i_;
      t.kind = Token::Name;
      while (i_ < s_.size() && regular(s_[i_])) t.text += s_[i_++];
      return t;
    }
    if (!regular(c)) {  // a stray delimiter
      ++i_;
      t.kind = Token::Other;
      return t;
    }
    t.kind = Token::Word;
    while (i_ < s_.size() && regular(s_[i_])) t.text += s_[i_++];
    return t;
  }

 private:
  static bool regular(char c) {
    return !std::isspace(static_cast<unsigned char>(c)) && c != '\0' && std::string_view("()<>[]{}/%").find(c) == std::string_view::npos;
  }
  void skip_space() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (std::isspace(static_cast<unsigned char>(c)) || c == '\0') {
        ++i_;
      } else if (c == '%') {
        while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
      } else {
        break;
      }
    }
  }
  void literal(std::string& out) {
    ++i_;
    read_literal_string(s_, i_, out);
  }
  const std::string& s_;
  size_t i_ = 0;
};

// The UTF-16BE units of a destination string; a trailing odd byte is added as one more unit
// holding that byte's value.
std::u16string units(const std::string& bytes) {
  std::u16string u = utf16::from_be(bytes);
  if (bytes.size() % 2) u += static_cast<char16_t>(static_cast<unsigned char>(bytes.back()));
  return u;
}

bool is_string(const Token& t) { return t.kind == Token::Hex || t.kind == Token::Literal; }

// Packs a code of 1 to 4 bytes with its length in the high 32 bits and its value below, so <01>
// gives 0x1_00000001 and <0001> gives 0x2_00000001; empty or longer codes are rejected.
bool code_of(const std::string& bytes, uint64_t& key) {
  if (bytes.empty() || bytes.size() > 4) return false;
  uint64_t v = 0;
  for (unsigned char b : bytes) v = (v << 8) | b;
  key = (static_cast<uint64_t>(bytes.size()) << 32) | v;
  return true;
}

}  // namespace

ToUnicodeCMap ToUnicodeCMap::parse(const std::string& data) {
  ToUnicodeCMap m;
  m.read(data, false, nullptr);
  m.finish();
  return m;
}

ToUnicodeCMap ToUnicodeCMap::parse_cids(const std::string& data, const UsedMap& used) {
  ToUnicodeCMap m;
  m.read(data, true, &used);
  m.finish();
  return m;
}

void ToUnicodeCMap::read(const std::string& data, bool cids, const UsedMap* used) {
  ToUnicodeCMap& m = *this;
  Lexer lx(data);
  std::string last_name;
  Token t = lx.next();
  while (t.kind != Token::End) {
    if (t.kind == Token::Name) last_name = t.text;
    if (t.kind != Token::Word) {
      t = lx.next();
      continue;
    }
    if (t.text == "usecmap" && used && !last_name.empty()) {
      // The entries of the map it builds on come first; its own entries override them.
      if (const ToUnicodeCMap* base = (*used)(last_name)) {
        m.spaces_.insert(m.spaces_.end(), base->spaces_.begin(), base->spaces_.end());
        m.entries_.insert(m.entries_.end(), base->entries_.begin(), base->entries_.end());
      }
      t = lx.next();
      continue;
    }
    if (cids && (t.text == "begincidchar" || t.text == "begincidrange")) {
      bool range = t.text == "begincidrange";
      for (t = lx.next(); is_string(t); t = lx.next()) {
        Token hi = range ? lx.next() : t;
        if (!is_string(hi)) break;
        Token dst = lx.next();
        unsigned cid = 0;
        auto [p, ec] = std::from_chars(dst.text.data(), dst.text.data() + dst.text.size(), cid);
        if (dst.kind != Token::Word || ec != std::errc() || p != dst.text.data() + dst.text.size()) break;
        Entry r;
        // CIDs stop at 65535, so one unit holds one and the range counts it up.
        r.base.assign(1, static_cast<char16_t>(cid));
        // The range is kept only if both ends pack, lo is not above hi, and the last CID stays
        // within 65535: <0010> <001F> 100 ends at CID 115.
        if (code_of(t.text, r.lo) && code_of(hi.text, r.hi) && r.lo <= r.hi && cid + (r.hi - r.lo) <= 0xFFFF)
          m.entries_.push_back(std::move(r));
      }
    } else if (t.text == "begincodespacerange") {
      for (t = lx.next(); is_string(t); t = lx.next()) {
        Token hi = lx.next();
        if (!is_string(hi)) break;
        // Bounds of unequal or unsupported lengths are skipped, but the section goes on.
        if (t.text.empty() || t.text.size() > 4 || hi.text.size() != t.text.size()) continue;
        Space s{static_cast<int>(t.text.size()), {}, {}};
        for (size_t k = 0; k < t.text.size(); ++k) {
          s.lo[k] = static_cast<uint8_t>(t.text[k]);
          s.hi[k] = static_cast<uint8_t>(hi.text[k]);
        }
        m.spaces_.push_back(s);
      }
    } else if (!cids && t.text == "beginbfchar") {
      for (t = lx.next(); is_string(t); t = lx.next()) {
        Token dst = lx.next();
        uint64_t key;
        // A destination that is a name adds no entry; any other non-string destination ends the
        // section.
        if (is_string(dst) && code_of(t.text, key)) m.entries_.push_back(Entry{key, key, units(dst.text), {}, false});
        else if (!is_string(dst) && dst.kind != Token::Name) break;
      }
    } else if (!cids && t.text == "beginbfrange") {
      for (t = lx.next(); is_string(t); t = lx.next()) {
        Token hi = lx.next();
        if (!is_string(hi)) break;
        Entry r;
        Token dst = lx.next();
        if (dst.kind == Token::ArrayOpen) {
          r.is_list = true;
          // Each array member maps one code in order; a non-string member keeps its slot as empty
          // text.
          for (Token e = lx.next(); e.kind != Token::ArrayClose && e.kind != Token::End; e = lx.next())
            r.list.push_back(is_string(e) ? units(e.text) : std::u16string());
        } else if (is_string(dst)) {
          r.base = units(dst.text);
        } else {
          break;
        }
        if (code_of(t.text, r.lo) && code_of(hi.text, r.hi) && r.lo <= r.hi) m.entries_.push_back(std::move(r));
      }
    } else {
      t = lx.next();
      continue;
    }
    // `t` is the token that ended the section (normally its end keyword).
    if (t.kind != Token::Word || t.text.rfind("begin", 0) != 0) t = lx.next();
  }
}

// Overlapping entries are cut once into disjoint pieces, the later entry winning where they
// overlap, so that a lookup is one binary search however the map is written.
void ToUnicodeCMap::finish() {
  std::map<uint64_t, std::pair<uint64_t, uint32_t>> cut;  // lo -> (hi, entry)
  for (uint32_t i = 0; i < entries_.size(); ++i) {
    uint64_t lo = entries_[i].lo, hi = entries_[i].hi;
    auto it = cut.upper_bound(lo);
    // A piece starting before lo that reaches into the new range is trimmed to end at lo - 1, or
    // removed if it starts at lo; its part past hi is put back as its own piece.
    if (it != cut.begin()) {
      auto left = std::prev(it);
      auto [left_hi, left_entry] = left->second;
      if (left_hi >= lo) {
        if (left->first < lo) left->second.first = lo - 1;
        else cut.erase(left);
        if (left_hi > hi) cut.emplace(hi + 1, std::pair{left_hi, left_entry});
      }
    }
    // Pieces starting inside [lo, hi] are removed; one that runs past hi keeps only its tail from
    // hi + 1.
    for (it = cut.lower_bound(lo); it != cut.end() && it->first <= hi;) {
      auto [piece_hi, piece_entry] = it->second;
      it = cut.erase(it);
      if (piece_hi > hi) {
        cut.emplace(hi + 1, std::pair{piece_hi, piece_entry});
        break;
      }
    }
    // Example: entry A = [10,20] followed by entry B = [15,17] leaves the pieces [10,14] A,
    // [15,17] B and [18,20] A.
    cut.emplace(lo, std::pair{hi, i});
  }
  pieces_.clear();
  pieces_.reserve(cut.size());
  for (auto& [lo, v] : cut) pieces_.push_back(Piece{lo, v.first, v.second});
}

// Finds the last piece starting at or before the key, and the code counts as mapped only if that
// piece reaches it. The offset is measured from the entry's own lo, not from the piece's.
bool ToUnicodeCMap::lookup(int length, uint32_t code, std::u16string& out) const {
  uint64_t key = (static_cast<uint64_t>(length) << 32) | code;
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), key, [](uint64_t k, const Piece& p) { return k < p.lo; });
  if (it == pieces_.begin() || (--it)->hi < key) return false;
  const Entry& r = entries_[it->entry];
  uint64_t offset = key - r.lo;
  if (r.is_list) {
    if (offset >= r.list.size()) return false;
    out = r.list[offset];
    return true;
  }
  out = r.base;
  // A range adds the offset to the last unit only, so base U+0041 at offset 2 gives U+0043; an
  // empty base stays empty.
  if (!out.empty()) out.back() = static_cast<char16_t>(out.back() + offset);
  return true;
}

// Tries lengths 1 to 4, never more than the bytes left, and answers the first length whose bytes
// each fall within a declared range of that length. With no ranges declared, every code is taken
// as 2 bytes.
int ToUnicodeCMap::code_length(std::string_view bytes, size_t pos) const {
  if (spaces_.empty()) return 2;
  size_t left = bytes.size() - pos;
  for (int len = 1; len <= 4 && static_cast<size_t>(len) <= left; ++len) {
    for (const Space& s : spaces_) {
      if (s.length != len) continue;
      bool in = true;
      for (int k = 0; k < len && in; ++k) {
        auto b = static_cast<uint8_t>(bytes[pos + k]);
        in = b >= s.lo[k] && b <= s.hi[k];
      }
      if (in) return len;
    }
  }
  // Outside every range: skip the shortest declared length.
  int shortest = 4;
  for (const Space& s : spaces_) shortest = std::min(shortest, s.length);
  return -shortest;
}

}  // namespace pelvaro::pdf
