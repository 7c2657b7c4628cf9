#pragma once
// PDF literal strings: text the program writes into one, and reading one back.
#include <cstddef>
#include <string>
#include <string_view>

namespace pelvaro::pdf {

// Backslash first, then the parentheses; every other byte stays as it is.
std::string escape_pdf_string(const std::string& s);

// Reads a literal string from just after its "(" at `at` up to the matching ")", into `out`:
// escapes, octal codes, nested parentheses, a backslash before an end of line continues the line,
// and each end of line becomes "\n". Answers whether the string ended; `at` is then past its ")".
bool read_literal_string(std::string_view s, size_t& at, std::string& out);

}  // namespace pelvaro::pdf
