#pragma once
// A plain-text file laid out as a PDF: 45 lines to an A4 page in 11-point Helvetica.
#include <expected>
#include <string>
#include <vector>

#include "pdf/literal_string.h"

namespace pelvaro {

using pdf::escape_pdf_string;

// Lines of a text: split after each LF, one CR before it removed; a final LF starts no line.
std::vector<std::string> split_lines(const std::string& text);
// The content stream of one page.
std::string text_page_content(const std::vector<std::string>& lines, size_t first, size_t count);

std::expected<std::string, std::string> text_to_pdf(const std::string& text_file, const std::string& output_path);

}  // namespace pelvaro
