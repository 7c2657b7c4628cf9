#pragma once
// Lines of extracted text from drawing order to reading order.
#include <string>
#include <vector>

namespace pelvaro::pdf {

// The UTF-8 text of one drawn glyph (or an inserted space) and where it lies along the line.
struct DrawnPiece {
  std::string text;
  double x = 0;      // the middle of the glyph
  double width = 0;  // its advance
};

// One line's pieces in drawing order. A line with right-to-left letters is put in the order the
// page shows it (by position), then in logical order; a piece keeps its own characters in order
// (a ligature's letters are already logical). A line without any is left as it is.
void to_logical_order(std::vector<DrawnPiece>& pieces);

}  // namespace pelvaro::pdf
