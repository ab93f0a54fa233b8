/*
 * Keeps Qt native child widgets in step with the host's painted picture. The host calls
 * begin_paint, paints the root on the returned CoveringScene, then calls end_paint. In between,
 * owners call show() for each child they draw, which appends it to shown_in_paint_, and every
 * later painting operation passes its clipped bounds to cover(). cover() adds the touched pixels
 * to each already shown child that they overlap. end_paint then hides children not shown, and
 * masks or hides the covered parts of the others.
 */
#include "framework/ui/qt_native_parent.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/qt_scene.h"
#include "framework/ui/text_renderer.h"

namespace wexo_ui {

// Rounds each edge rather than the size, so two rects sharing an edge get the same integer edge:
// x0 10.4 and x1 20.6 give left 10 and width 11, and a neighbour starting at 20.6 starts at 21. An
// inverted rect collapses to zero size.
QRect to_native_geometry(const Rect& rect) {
  const int left = static_cast<int>(std::lround(rect.x0));
  const int top = static_cast<int>(std::lround(rect.y0));
  const int right = static_cast<int>(std::lround(rect.x1));
  const int bottom = static_cast<int>(std::lround(rect.y1));
  return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

namespace {

// The whole pixels a painted rectangle touches.
QRect touched_pixels(const Rect& rect) {
  // Floor and ceiling instead of rounding, so a pixel painted only in part still counts: x
  // 10.6..20.4 gives left 10 and width 11, where rounding would give left 11 and width 9.
  const int left = static_cast<int>(std::floor(rect.x0));
  const int top = static_cast<int>(std::floor(rect.y0));
  const int right = static_cast<int>(std::ceil(rect.x1));
  const int bottom = static_cast<int>(std::ceil(rect.y1));
  return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

// Rects that do not overlap give the default Rect{} rather than an inverted one.
Rect intersection(const Rect& a, const Rect& b) {
  const Rect overlap{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1),
                     std::min(a.y1, b.y1)};
  return overlap.is_empty() ? Rect{} : overlap;
}

}  // namespace

// Forwards every operation and reports its bounds (clipped by the open layers).
class NativeParent::CoveringScene final : public Scene {
 public:
  CoveringScene(NativeParent& parent, Scene& target, const TextRenderer& text)
      : parent_(parent), target_(target), text_(text) {}

  void fill_rect(const Rect& rect, Color color) override {
    target_.fill_rect(rect, color);
    report(rect);
  }
  void fill_rounded_rect(const Rect& rect, double cap, Color color) override {
    target_.fill_rounded_rect(rect, cap, color);
    report(rect);
  }
  void fill_circle(Point center, double radius, Color color) override {
    target_.fill_circle(center, radius, color);
    // A circle reports its bounding square.
    report({center.x - radius, center.y - radius, center.x + radius, center.y + radius});
  }
  void stroke_polyline(std::span<const Point> points, double width, Color color) override {
    target_.stroke_polyline(points, width, color);
    // Follows the target's rule that fewer than two points draw nothing, so nothing is reported.
    if (points.size() < 2) {
      return;
    }
    Rect bounds{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const Point& point : points) {
      bounds = {std::min(bounds.x0, point.x), std::min(bounds.y0, point.y),
                std::max(bounds.x1, point.x), std::max(bounds.y1, point.y)};
    }
    // Round caps and joins reach half the width past the points.
    report(bounds.grown(width * 0.5, width * 0.5));
  }
  void stroke_rect(const Rect& rect, double radius, double width, Color color) override {
    target_.stroke_rect(rect, radius, width, color);
    // The pen is centred on the edge, so the stroke reaches half the width outside the rectangle.
    report(rect.grown(width * 0.5, width * 0.5));
  }
  void draw_text_run(Point top_left, std::string_view text, double size, Color color) override {
    target_.draw_text_run(top_left, text, size, color);
    // Measured with the renderer that matches the painted font, so the reported box is the painted
    // run's box.
    report(Rect::from_origin_size(top_left, text_.measure(text, size)));
  }
  void draw_image(const Rect& target, const Image& image) override {
    target_.draw_image(target, image);
    report(target);
  }
  void push_layer(const Rect& clip, double opacity) override {
    target_.push_layer(clip, opacity);
    // Each entry is the intersection with every enclosing clip, so report() only needs the
    // innermost one.
    clips_.push_back(clips_.empty() ? clip : intersection(clips_.back(), clip));
  }
  void pop_layer() override {
    target_.pop_layer();
    // An unmatched pop leaves the stack alone instead of popping an empty vector.
    if (!clips_.empty()) {
      clips_.pop_back();
    }
  }

 private:
  void report(const Rect& bounds) {
    // Content outside the open layers' clip is not painted, so it must not mask a child; empty
    // results are dropped.
    const Rect clipped = clips_.empty() ? bounds : intersection(bounds, clips_.back());
    if (!clipped.is_empty()) {
      parent_.cover(clipped);
    }
  }

  NativeParent& parent_;
  Scene& target_;
  const TextRenderer& text_;
  std::vector<Rect> clips_;
};

NativeParent::NativeParent(QWidget& window) : window_(window) {}
NativeParent::~NativeParent() = default;

void NativeParent::adopt(QWidget& child) {
  // Stays hidden until an owner shows it.
  child.hide();
  child.setParent(&window_);
  // Forget children deleted since, so the list does not grow with every re-attachment.
  std::erase_if(children_, [](const QPointer<QWidget>& known) { return known.isNull(); });
  children_.emplace_back(&child);
}

void NativeParent::show(QWidget& child, const Rect& rect) {
  const QRect geometry = to_native_geometry(rect);
  // No paint in progress: nothing can cover the child, so it is placed and shown right away.
  if (scene_ == nullptr) {
    if (child.geometry() != geometry) {
      child.setGeometry(geometry);
    }
    child.show();
    return;
  }
  // A child that overlays covered in the last paint shows, where covered, what the host
  // paints; its snapshot keeps its content there, under the overlay.
  const bool covered_before = child.isHidden() || !child.mask().isEmpty();
  if (covered_before && child.geometry() == geometry) {
    // Drawn on the QtScene directly, not through the covering scene, so the snapshot does not
    // count as covering the child itself. It is drawn only when the child stays at the same
    // geometry.
    scene_->draw_widget(child, rect);
  }
  // Starts uncovered; only operations painted after this call add to `covered`, which is how the
  // paint order decides what lies on top.
  shown_in_paint_.push_back({&child, geometry, QRegion()});
}

void NativeParent::cover(const Rect& bounds) {
  const QRect pixels = touched_pixels(bounds);
  for (Shown& shown : shown_in_paint_) {
    // Only children shown earlier in this paint are in the list, so later ones stay uncovered.
    if (shown.geometry.intersects(pixels)) {
      shown.covered += pixels.intersected(shown.geometry);
    }
  }
}

Scene& NativeParent::begin_paint(QtScene& scene, const TextRenderer& text) {
  scene_ = &scene;
  // Entries of a previous paint are dropped, so only this paint's show() calls count.
  shown_in_paint_.clear();
  // The returned scene lives until end_paint resets it.
  covering_ = std::make_unique<CoveringScene>(*this, scene, text);
  return *covering_;
}

void NativeParent::end_paint() {
  // Cleared first, so show() calls from now on place children directly.
  scene_ = nullptr;
  // Children that are visible but were not drawn in this paint disappear.
  for (const QPointer<QWidget>& child : children_) {
    if (child.isNull() || child->isHidden()) {
      continue;
    }
    const bool shown = std::any_of(shown_in_paint_.begin(), shown_in_paint_.end(),
                                   [&](const Shown& entry) { return entry.child == child; });
    if (!shown) {
      child->hide();
    }
  }
  for (const Shown& entry : shown_in_paint_) {
    if (entry.child.isNull()) {
      continue;
    }
    QWidget& child = *entry.child;
    if (child.geometry() != entry.geometry) {
      child.setGeometry(entry.geometry);
    }
    // Example: a child at (100,50) sized 200x30, under a menu covering x 150..250, keeps the
    // strips x 100..150 and 250..300.
    const QRegion visible = QRegion(entry.geometry).subtracted(entry.covered);
    // Entirely covered: the host's painting, including any snapshot, stands in for the child.
    if (visible.isEmpty()) {
      child.hide();
      continue;
    }
    const QRegion mask =
        entry.covered.isEmpty() ? QRegion() : visible.translated(-entry.geometry.topLeft());
    if (child.mask() != mask) {
      if (mask.isEmpty()) {
        child.clearMask();
      } else {
        child.setMask(mask);
      }
    }
    if (child.isHidden()) {
      child.show();
    }
  }
  shown_in_paint_.clear();
  // The covering scene refers to this paint's scene and renderer, so it ends with the paint.
  covering_.reset();
}

}  // namespace wexo_ui
