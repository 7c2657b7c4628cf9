#pragma once
// Text put into a PDF literal string by the program's own content and metadata.
#include <string>

namespace pelvaro::pdf {

// Backslash first, then the parentheses; every other byte stays as it is.
std::string escape_pdf_string(const std::string& s);

}  // namespace pelvaro::pdf
