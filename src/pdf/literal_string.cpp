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

}  // namespace pelvaro::pdf
