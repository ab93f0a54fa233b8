// Points, sizes and rectangles in logical pixels (doubles), y growing downwards.
#pragma once

#include <algorithm>

namespace wexo_ui {

struct Point {
  double x = 0.0;
  double y = 0.0;

  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0.0;
  double height = 0.0;

  friend bool operator==(const Size&, const Size&) = default;
};

// An axis-aligned rectangle (x0, y0, x1, y1). Callers keep x0 <= x1 and y0 <= y1;
// the all-zero rectangle is the conventional "empty" value.
struct Rect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;

  static Rect from_origin_size(Point origin, Size size) {
    return {origin.x, origin.y, origin.x + size.width, origin.y + size.height};
  }

  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  Size size() const { return {width(), height()}; }
  Point center() const { return {(x0 + x1) * 0.5, (y0 + y1) * 0.5}; }
  // True when the rectangle covers no area.
  bool is_empty() const { return !(x1 > x0) || !(y1 > y0); }

  // Half-open: the left and top edges are inside, the right and bottom edges are not,
  // so adjacent rectangles never both claim a point on their shared edge.
  bool contains(Point point) const {
    return x0 <= point.x && point.x < x1 && y0 <= point.y && point.y < y1;
  }

  // The rectangle moved by (dx, dy).
  Rect translated(double dx, double dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }

  // Grown by the given amounts on each side (negative amounts shrink it).
  Rect grown(double horizontal, double vertical) const {
    return {x0 - horizontal, y0 - vertical, x1 + horizontal, y1 + vertical};
  }

  friend bool operator==(const Rect&, const Rect&) = default;
};

// Radius of a rounded rectangle whose corners are capped at `cap`: never more than half
// of the shorter side, so a small rectangle becomes a pill instead of overlapping arcs.
inline double rounded_radius(const Rect& rect, double cap) {
  return std::max(0.0, std::min({rect.width() * 0.5, rect.height() * 0.5, cap}));
}

}  // namespace wexo_ui
