#include "pdf/text_geometry.h"

#include <algorithm>

namespace pelvaro::pdf {

namespace {

// Kerning and letters placed one by one leave gaps well under this part of the font size; the
// narrowest word spaces of justified text are wider. A TJ move of -100 (a tenth) stays a kern.
constexpr double kWordGap = 0.15;
// A string placed back over more than a glyph (a label at the margin, then the line's start) is
// another word; an accent moved back over its letter is not that far.
constexpr double kBackJump = 1.0;

}  // namespace

Matrix appearance_matrix(const double bbox[4], const Matrix& form, const double rect[4]) {
  // The box the transformed BBox covers.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool first = true;
  for (int i : {0, 2})
    for (int j : {1, 3}) {
      Point p = form.apply(bbox[i], bbox[j]);
      if (first) {
        x0 = x1 = p.x;
        y0 = y1 = p.y;
        first = false;
      }
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
  double rx0 = std::min(rect[0], rect[2]), rx1 = std::max(rect[0], rect[2]);
  double ry0 = std::min(rect[1], rect[3]), ry1 = std::max(rect[1], rect[3]);
  // A box without width or height keeps the scale of that direction.
  double sx = x1 > x0 ? (rx1 - rx0) / (x1 - x0) : 1, sy = y1 > y0 ? (ry1 - ry0) / (y1 - y0) : 1;
  Matrix fit{sx, 0, 0, sy, rx0 - x0 * sx, ry0 - y0 * sy};
  return form.times(fit);
}

bool LineGeometry::leaves(const TextFrame& f) const {
  if (!known) return false;
  // More than about 8 degrees apart is another line.
  if (f.along.x * along.x + f.along.y * along.y < 0.99) return true;
  double dx = f.origin.x - origin.x, dy = f.origin.y - origin.y;
  double across = std::fabs(along.x * dy - along.y * dx);
  return f.size > 0 ? across > f.size / 2 : across > 1e-9;
}

bool LineGeometry::word_gap(const TextFrame& f) const {
  if (!known || !(f.size > 0)) return false;
  double gap = (f.origin.x - end.x) * along.x + (f.origin.y - end.y) * along.y;
  return gap > kWordGap * f.size || gap < -kBackJump * f.size;
}

}  // namespace pelvaro::pdf
