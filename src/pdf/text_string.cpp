#include "pdf/text_string.h"

#include "common/utf8.h"
#include "pdf/encodings.h"

namespace pelvaro::pdf {

bool is_ascii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::u32string utf8_to_codepoints(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    utf8::Step st = utf8::next(s, i);
    out += st.cp;
    i += st.length;
  }
  return out;
}

std::string sanitize_utf8(const std::string& s) { return utf8::repair(s); }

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
        utf8::append(out, 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
        ++k;
        continue;
      }
    }
    utf8::append(out, u);  // a lone surrogate becomes U+FFFD there
  }
  if (bytes.size() % 2) utf8::append(out, 0xFFFD);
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
  if (utf8::valid(raw)) return raw;
  std::string out;
  for (unsigned char b : raw) {
    uint16_t u = pdfdoc_char(b);
    utf8::append(out, u ? u : 0xFFFD);
  }
  return out;
}

}  // namespace pelvaro::pdf
