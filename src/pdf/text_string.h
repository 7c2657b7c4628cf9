#pragma once
// PDF text strings (document information texts) to and from UTF-8.
#include <cstdint>
#include <string>

namespace pelvaro::pdf {

// The raw bytes to store for a UTF-8 text: plain ASCII as it is, anything else as UTF-16BE
// with a byte-order mark (the only form every reader understands).
std::string encode_pdf_text(const std::string& utf8);

// A stored text as UTF-8: FE FF mark -> UTF-16BE; EF BB BF mark -> UTF-8; valid UTF-8 (what
// earlier versions wrote) -> UTF-8; anything else -> PDFDocEncoding. Invalid pieces become U+FFFD.
std::string decode_pdf_text(const std::string& raw);

// Helpers shared with the text reader.
bool is_ascii(const std::string& s);
// UTF-8 to its code points; each ill-formed subpart becomes U+FFFD (`utf8::next`).
std::u32string utf8_to_codepoints(const std::string& s);

// PDFDocEncoding of one byte; 0 when the byte has no character.
uint16_t pdfdoc_char(unsigned char b);

}  // namespace pelvaro::pdf
