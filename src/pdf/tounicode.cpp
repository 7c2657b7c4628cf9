#include "pdf/tounicode.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "common/utf16.h"
#include "pdf/literal_string.h"

namespace pelvaro::pdf {

namespace {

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
      int high = -1;
      while (i_ < s_.size() && s_[i_] != '>') {
        int v = nibble(s_[i_++]);
        if (v < 0) continue;
        if (high < 0) {
          high = v;
        } else {
          t.text += static_cast<char>((high << 4) | v);
          high = -1;
        }
      }
      ++i_;
      if (high >= 0) t.text += static_cast<char>(high << 4);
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
  static int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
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

std::u16string units(const std::string& bytes) {
  std::u16string u = utf16::from_be(bytes);
  if (bytes.size() % 2) u += static_cast<char16_t>(static_cast<unsigned char>(bytes.back()));
  return u;
}

bool is_string(const Token& t) { return t.kind == Token::Hex || t.kind == Token::Literal; }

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
  // Each entry has two or three strings: room for them at once, not grown by doubling.
  m.entries_.reserve(m.entries_.size() + static_cast<size_t>(std::count(data.begin(), data.end(), '<')) / 2);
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
      if (const ToUnicodeCMap* base = (*used)(last_name)) m.take(*base);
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
        Entry r{};
        // CIDs stop at 65535, so one unit holds one and the range counts it up.
        if (code_of(t.text, r.lo) && code_of(hi.text, r.hi) && r.lo <= r.hi && cid + (r.hi - r.lo) <= 0xFFFF) {
          char16_t u = static_cast<char16_t>(cid);
          m.add_units(r, std::u16string_view(&u, 1));
          m.entries_.push_back(r);
        }
      }
    } else if (t.text == "begincodespacerange") {
      for (t = lx.next(); is_string(t); t = lx.next()) {
        Token hi = lx.next();
        if (!is_string(hi)) break;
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
        Entry r{};
        if (is_string(dst) && code_of(t.text, r.lo)) {
          r.hi = r.lo;
          m.add_units(r, units(dst.text));
          m.entries_.push_back(r);
        } else if (!is_string(dst) && dst.kind != Token::Name) {
          break;
        }
      }
    } else if (!cids && t.text == "beginbfrange") {
      for (t = lx.next(); is_string(t); t = lx.next()) {
        Token hi = lx.next();
        if (!is_string(hi)) break;
        Entry r{};
        bool codes = code_of(t.text, r.lo) && code_of(hi.text, r.hi) && r.lo <= r.hi;
        Token dst = lx.next();
        if (dst.kind == Token::ArrayOpen) {
          r.list = 1;
          r.dst = static_cast<uint32_t>(m.lists_.size());
          size_t n = 0;
          for (Token e = lx.next(); e.kind != Token::ArrayClose && e.kind != Token::End; e = lx.next(), ++n) {
            if (!codes) continue;
            std::u16string u = is_string(e) ? units(e.text) : std::u16string();
            m.lists_.push_back(Dst{static_cast<uint32_t>(m.units_.size()), static_cast<uint32_t>(u.size())});
            m.units_.insert(m.units_.end(), u.begin(), u.end());
          }
          r.count = static_cast<uint32_t>(std::min<size_t>(codes ? n : 0, 0x7FFFFFFF));
        } else if (is_string(dst)) {
          if (codes) m.add_units(r, units(dst.text));
        } else {
          break;
        }
        if (codes) m.entries_.push_back(r);
      }
    } else {
      t = lx.next();
      continue;
    }
    // `t` is the token that ended the section (normally its end keyword).
    if (t.kind != Token::Word || t.text.rfind("begin", 0) != 0) t = lx.next();
  }
}

void ToUnicodeCMap::add_units(Entry& e, std::u16string_view u) {
  e.dst = static_cast<uint32_t>(units_.size());
  e.count = static_cast<uint32_t>(std::min<size_t>(u.size(), 0x7FFFFFFF));
  units_.insert(units_.end(), u.begin(), u.begin() + e.count);
}

// The entries of a map this one builds on, before its own.
void ToUnicodeCMap::take(const ToUnicodeCMap& base) {
  spaces_.insert(spaces_.end(), base.spaces_.begin(), base.spaces_.end());
  const auto units_at = static_cast<uint32_t>(units_.size()), lists_at = static_cast<uint32_t>(lists_.size());
  units_.insert(units_.end(), base.units_.begin(), base.units_.end());
  for (Dst d : base.lists_) lists_.push_back(Dst{d.at + units_at, d.count});
  for (Entry e : base.entries_) {
    e.dst += e.list ? lists_at : units_at;
    entries_.push_back(e);
  }
}

namespace {

// Gives back room much larger than what is held (a copy for a while: not for a little).
template <typename T>
void trim(std::vector<T>& v) {
  if (v.capacity() > v.size() + v.size() / 8 + 16) v.shrink_to_fit();
}

}  // namespace

// Overlapping entries are cut once into disjoint pieces, the later entry winning where they
// overlap, so that a lookup is one binary search however the map is written. A map written in
// order (the usual one) is already that; any other is swept once over its entries' ends, with
// the entries that cover each stretch on a heap by their place in the map.
void ToUnicodeCMap::finish() {
  bool ordered = true;
  for (size_t i = 1; i < entries_.size() && ordered; ++i) ordered = entries_[i - 1].hi < entries_[i].lo;
  if (ordered) {
    trim(entries_);
    trim(units_);
    trim(lists_);
    return;
  }
  std::vector<uint32_t> by_start(entries_.size());
  for (uint32_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
  std::sort(by_start.begin(), by_start.end(), [&](uint32_t a, uint32_t b) { return entries_[a].lo < entries_[b].lo; });
  std::vector<uint64_t> cuts;
  cuts.reserve(2 * entries_.size());
  for (const Entry& e : entries_) {
    cuts.push_back(e.lo);
    cuts.push_back(e.hi + 1);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<Entry> pieces;
  std::vector<uint32_t> piece_of;  // the entry each piece is of
  std::vector<uint32_t> heap;  // the latest entry on top
  size_t next = 0;
  for (size_t c = 0; c + 1 < cuts.size(); ++c) {
    const uint64_t lo = cuts[c], hi = cuts[c + 1] - 1;
    while (next < by_start.size() && entries_[by_start[next]].lo <= lo) {
      heap.push_back(by_start[next++]);
      std::push_heap(heap.begin(), heap.end());
    }
    while (!heap.empty() && entries_[heap.front()].hi < lo) {
      std::pop_heap(heap.begin(), heap.end());
      heap.pop_back();
    }
    if (heap.empty()) continue;
    const uint32_t w = heap.front();
    if (!pieces.empty() && pieces.back().hi + 1 == lo && piece_of.back() == w) {
      pieces.back().hi = hi;
      continue;
    }
    // A piece that starts inside its entry is that entry moved along: a list starts further
    // in, units count up from further on.
    Entry p = entries_[w];
    const uint64_t skip = lo - p.lo;
    p.lo = lo;
    p.hi = hi;
    if (skip > 0) {
      if (p.list) {
        p.dst += static_cast<uint32_t>(std::min<uint64_t>(skip, p.count));
        p.count -= static_cast<uint32_t>(std::min<uint64_t>(skip, p.count));
      } else if (p.count > 0) {
        const uint32_t at = static_cast<uint32_t>(units_.size());
        for (uint32_t k = 0; k < p.count; ++k) units_.push_back(units_[p.dst + k]);
        units_.back() = static_cast<char16_t>(units_.back() + skip);
        p.dst = at;
      }
    }
    pieces.push_back(p);
    piece_of.push_back(w);
  }
  trim(pieces);
  entries_ = std::move(pieces);
  trim(units_);
  trim(lists_);
}

bool ToUnicodeCMap::lookup(int length, uint32_t code, std::u16string& out) const {
  uint64_t key = (static_cast<uint64_t>(length) << 32) | code;
  auto it = std::upper_bound(entries_.begin(), entries_.end(), key, [](uint64_t k, const Entry& e) { return k < e.lo; });
  if (it == entries_.begin() || (--it)->hi < key) return false;
  const Entry& r = *it;
  uint64_t offset = key - r.lo;
  if (r.list) {
    if (offset >= r.count) return false;
    const Dst& d = lists_[r.dst + offset];
    out.assign(units_.begin() + d.at, units_.begin() + d.at + d.count);
    return true;
  }
  out.assign(units_.begin() + r.dst, units_.begin() + r.dst + r.count);
  if (!out.empty()) out.back() = static_cast<char16_t>(out.back() + offset);
  return true;
}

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
