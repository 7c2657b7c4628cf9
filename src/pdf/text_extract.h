#pragma once
// PDF to text: the page-text reader and the command that writes every page's text to a file.
#include <expected>
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace pelvaro::pdf {

// What one command reuses between pages (the maps of shared fonts).
struct TextCache;

// The text of one page, or the description of what made the page fail.
std::expected<std::string, std::string> page_text(QPDF& doc, QPDFObjectHandle page, TextCache* cache = nullptr);

// A stream's bytes with its filters undone, at most `cap` bytes; false when that is not possible.
bool decoded_stream(QPDFObjectHandle stream, std::string& out, std::string& error,
                    size_t cap = size_t{256} << 20);

// Answers the output path, or "Lỗi mở PDF: ..." / "Lỗi lưu file TXT: ...".
std::expected<std::string, std::string> pdf_to_text(const std::string& input, const std::string& output);

}  // namespace pelvaro::pdf
