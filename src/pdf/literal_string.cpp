/*
 * Writes and reads the bodies of PDF literal strings. escape_pdf_string escapes only the backslash
 * and the parentheses. read_literal_string decodes escapes and counts nesting depth, so a balanced
 * inner pair of parentheses stays in the text.
 */
#include "pdf/literal_string.h"

namespace pelvaro::pdf {

std::string escape_pdf_string(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\' || c == '(' || c == ')') out += '\\';
    out += c;
  }
  return out;
}

bool read_literal_string(std::string_view s, size_t& i, std::string& out) {
  int depth = 0;
  while (i < s.size()) {
    char c = s[i++];
    if (c == '\\') {
      // A backslash as the last byte leaves the string unterminated, and the call answers false.
      if (i >= s.size()) break;
      char e = s[i++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case '\r':  // a line continued
          if (i < s.size() && s[i] == '\n') ++i;
          break;
        case '\n': break;
        default:
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            // An octal escape takes up to three digits: "\101" gives 'A', and "\7" gives byte 7. A
            // value over one byte keeps its low byte, so "\400" gives 0.
            for (int d = 0; d < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++d) v = v * 8 + (s[i++] - '0');
            out += static_cast<char>(v & 0xFF);
          } else {
            // For any other escaped byte the backslash is dropped, so "\q" gives "q".
            out += e;
          }
      }
    } else if (c == '\r') {
      // A bare CR and a CR LF pair each become one "\n".
      if (i < s.size() && s[i] == '\n') ++i;
      out += '\n';
    } else if (c == '(') {
      ++depth;
      out += c;
    } else if (c == ')') {
      // A ")" ends the string only at depth 0. For example, the body "a(b)c)" gives "a(b)c", and
      // `at` stops past the last ")".
      if (depth-- == 0) return true;
      out += c;
    } else {
      out += c;
    }
  }
  return false;
}

}  // namespace pelvaro::pdf
