#pragma once
// Where drawn text lies on the page: affine matrices in the PDF's row-vector convention, and the
// rules that tell a new line and a word gap from the glyphs' places in the page's own space.
#include <cmath>

namespace pelvaro::pdf {

struct Point {
  double x = 0, y = 0;
};

// [a b 0; c d 0; e f 1]: a point (x, y) goes to (x a + y c + e, x b + y d + f).
struct Matrix {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  Point apply(double x, double y) const { return {x * a + y * c + e, x * b + y * d + f}; }
  Point vector(double x, double y) const { return {x * a + y * c, x * b + y * d}; }
  // This matrix, then `then` (what `cm` and a form's Matrix do to the CTM: m × CTM).
  Matrix times(const Matrix& then) const {
    return {a * then.a + b * then.c,         a * then.b + b * then.d,
            c * then.a + d * then.c,         c * then.b + d * then.d,
            e * then.a + f * then.c + then.e, e * then.b + f * then.d + then.f};
  }
  bool finite() const {
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) && std::isfinite(e) &&
           std::isfinite(f);
  }
};

// The matrix that draws an annotation's appearance form: the form's BBox, carried by its Matrix,
// is fitted onto the annotation's Rect. Boxes are [x0 y0 x1 y1] in any corner order.
Matrix appearance_matrix(const double bbox[4], const Matrix& form, const double rect[4]);

// Where one shown string starts, in page space: its origin, the unit vector of its writing
// direction, and the font's size measured across that direction.
struct TextFrame {
  Point origin;
  Point along{1, 0};
  double size = 0;
};

// The line that glyphs are being added to.
struct LineGeometry {
  Point along{1, 0};
  Point origin;  // where its last string started
  Point end;     // where its last glyph ended
  bool known = false;

  // A string at `f` starts another line: it runs another way, or it lies off this line by more
  // than half its font size (a superscript stays on its line).
  bool leaves(const TextFrame& f) const;
  // The string starts a word gap: its origin is past the last glyph's end by more than the part
  // of its font size that no letter spacing reaches, or back before it by more than that size.
  bool word_gap(const TextFrame& f) const;
  // How far along the line a page point lies.
  double position(Point p) const { return p.x * along.x + p.y * along.y; }
};

}  // namespace pelvaro::pdf
