// The drawing surface every widget paints on. Coordinates are logical pixels; text is
// placed by the top-left corner of its box. Implementations: QtScene (QPainter) and
// RecordingScene (keeps every operation for tests).
#pragma once

#include <span>
#include <string_view>

#include "framework/ui/color.h"
#include "framework/ui/geometry.h"
#include "framework/ui/image.h"

namespace wexo_ui {

class Scene {
 public:
  virtual ~Scene() = default;

  // A solid fill of the rectangle.
  virtual void fill_rect(const Rect& rect, Color color) = 0;
  // A solid fill with corners of radius rounded_radius(rect, cap).
  virtual void fill_rounded_rect(const Rect& rect, double cap, Color color) = 0;
  // A solid disc.
  virtual void fill_circle(Point center, double radius, Color color) = 0;
  // An open polyline through the points, `width` wide, with round joins and caps.
  // Fewer than two points draw nothing.
  virtual void stroke_polyline(std::span<const Point> points, double width, Color color) = 0;
  // The outline of a rectangle with corner radius `radius` (0 for square corners), the
  // pen centred on the edge.
  virtual void stroke_rect(const Rect& rect, double radius, double width, Color color) = 0;
  // One run of text, unwrapped, its box's top-left corner at `top_left`; `size` is the
  // font size in logical pixels. Callers measure and elide through TextRenderer first.
  virtual void draw_text_run(Point top_left, std::string_view text, double size, Color color) = 0;
  // `image` scaled smoothly to fill `target` (callers keep its aspect ratio); an empty image
  // draws nothing. The source pixels are sampled at the device's scale, so an image with at
  // least twice the target's logical size stays crisp on a scale-2 display.
  virtual void draw_image(const Rect& target, const Image& image) = 0;
  // Starts a layer: everything until the matching pop_layer is clipped to `clip` and
  // composited as one image at `opacity` (0..1). Layers nest.
  virtual void push_layer(const Rect& clip, double opacity) = 0;
  // Ends the innermost layer. Calls must match push_layer one for one.
  virtual void pop_layer() = 0;

  // A straight segment; see stroke_polyline.
  void stroke_line(Point from, Point to, double width, Color color) {
    const Point points[] = {from, to};
    stroke_polyline(points, width, color);
  }
};

}  // namespace wexo_ui
