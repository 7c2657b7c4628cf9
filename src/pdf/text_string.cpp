/*
 * Converts document information texts between UTF-8 and the bytes a PDF stores. Encoding keeps
 * pure ASCII as it is and otherwise writes UTF-16BE after an FE FF mark. Decoding tries the FE FF
 * mark, then a UTF-8 mark, then bare valid UTF-8, and finally reads each byte as PDFDocEncoding.
 */
#include "pdf/text_string.h"

#include "common/utf16.h"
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

uint16_t pdfdoc_char(unsigned char b) { return encoding_table(OneByteEncoding::PDFDoc)[b]; }

std::string encode_pdf_text(const std::string& utf8) {
  if (is_ascii(utf8)) return utf8;
  std::u16string units;
  for (char32_t c : utf8_to_codepoints(utf8)) utf16::append(units, c);
  std::string out = "\xFE\xFF";
  utf16::append_be(out, units);
  return out;
}

std::string decode_pdf_text(const std::string& raw) {
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE && static_cast<unsigned char>(raw[1]) == 0xFF)
    return utf16::be_to_utf8(std::string_view(raw).substr(2));
  if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) return utf8::repair(std::string_view(raw).substr(3));
  if (utf8::valid(raw)) return raw;
  std::string out;
  for (unsigned char b : raw) {
    uint16_t u = pdfdoc_char(b);
    // A byte that PDFDocEncoding leaves without a character becomes U+FFFD rather than being
    // dropped.
    utf8::append(out, u ? u : 0xFFFD);
  }
  return out;
}

}  // namespace pelvaro::pdf
