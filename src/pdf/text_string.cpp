#include "pdf/text_string.h"

#include "pdf/encodings.h"

namespace pelvaro::pdf {

bool is_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

void append_utf8(std::string& out, uint32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at `i` and its code point, or 0 when it is not valid.
static size_t utf8_seq(const std::string& s, size_t i, uint32_t& cp) {
  size_t n = s.size();
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  auto cont = [&](size_t k) { return k < n && (b(k) & 0xC0) == 0x80; };
  unsigned char c = b(i);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(i + 1)) return 0;
    cp = ((c & 0x1Fu) << 6) | (b(i + 1) & 0x3Fu);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    unsigned char c1 = b(i + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 >= 0xA0) return 0;
    cp = ((c & 0x0Fu) << 12) | ((c1 & 0x3Fu) << 6) | (b(i + 2) & 0x3Fu);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    unsigned char c1 = b(i + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    cp = ((c & 0x07u) << 18) | ((c1 & 0x3Fu) << 12) | ((b(i + 2) & 0x3Fu) << 6) | (b(i + 3) & 0x3Fu);
    return 4;
  }
  return 0;
}

bool is_valid_utf8(const std::string& s) {
  uint32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t k = utf8_seq(s, i, cp);
    if (!k) return false;
    i += k;
  }
  return true;
}

std::u32string utf8_to_codepoints(const std::string& s) {
  std::u32string out;
  uint32_t cp;
  for (size_t i = 0; i < s.size();) {
    size_t k = utf8_seq(s, i, cp);
    if (!k) {
      out += U'\uFFFD';
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    } else {
      out += static_cast<char32_t>(cp);
      i += k;
    }
  }
  return out;
}

std::string sanitize_utf8(const std::string& s) {
  if (is_valid_utf8(s)) return s;
  std::string out;
  for (char32_t c : utf8_to_codepoints(s)) append_utf8(out, c);
  return out;
}

std::string utf16be_to_utf8(const std::string& bytes) {
  std::string out;
  size_t n = bytes.size() / 2;
  auto unit = [&](size_t k) {
    return static_cast<uint16_t>((static_cast<unsigned char>(bytes[2 * k]) << 8) |
                                 static_cast<unsigned char>(bytes[2 * k + 1]));
  };
  for (size_t k = 0; k < n; ++k) {
    uint16_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < n) {
      uint16_t v = unit(k + 1);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++k;
        continue;
      }
    }
    append_utf8(out, u);  // a lone surrogate becomes U+FFFD there
  }
  if (bytes.size() % 2) append_utf8(out, 0xFFFD);
  return out;
}

uint16_t pdfdoc_char(unsigned char b) { return encoding_table(OneByteEncoding::PDFDoc)[b]; }

std::string encode_pdf_text(const std::string& utf8) {
  if (is_ascii(utf8)) return utf8;
  std::string out = "\xFE\xFF";
  for (char32_t c : utf8_to_codepoints(utf8)) {
    auto put = [&](uint32_t u) {
      out += static_cast<char>(u >> 8);
      out += static_cast<char>(u & 0xFF);
    };
    if (c >= 0x10000) {
      uint32_t v = c - 0x10000;
      put(0xD800 + (v >> 10));
      put(0xDC00 + (v & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

std::string decode_pdf_text(const std::string& raw) {
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE && static_cast<unsigned char>(raw[1]) == 0xFF)
    return utf16be_to_utf8(raw.substr(2));
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return sanitize_utf8(raw.substr(3));
  if (is_valid_utf8(raw)) return raw;
  std::string out;
  for (unsigned char b : raw) {
    uint16_t u = pdfdoc_char(b);
    append_utf8(out, u ? u : 0xFFFD);
  }
  return out;
}

}  // namespace pelvaro::pdf
