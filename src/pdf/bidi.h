#pragma once
// Lines of extracted text from drawing order to reading order.
#include <string>
#include <vector>

namespace pelvaro::pdf {

// One line's pieces (each the UTF-8 text of one drawn glyph or an inserted space) as drawn, left
// to right. A line with right-to-left letters is put in logical order; a piece keeps its own
// characters in order (a ligature's letters are already logical). A line without any is left as
// it is.
void to_logical_order(std::vector<std::string>& pieces);

}  // namespace pelvaro::pdf
