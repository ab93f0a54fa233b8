// A Scene that draws nothing and records every operation, so tests can assert the exact
// rectangles, colours and texts a widget painted.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "framework/ui/scene.h"

namespace wexo_ui {

struct FillOp {
  Rect rect;
  Color color;
};
struct RoundedFillOp {
  Rect rect;
  double cap = 0.0;
  double radius = 0.0;  // the radius actually used: rounded_radius(rect, cap)
  Color color;
};
struct CircleOp {
  Point center;
  double radius = 0.0;
  Color color;
};
struct PolylineOp {
  std::vector<Point> points;
  double width = 0.0;
  Color color;
};
struct StrokeRectOp {
  Rect rect;
  double radius = 0.0;
  double width = 0.0;
  Color color;
};
struct TextOp {
  Point top_left;
  std::string text;
  double size = 0.0;
  Color color;
};
struct ImageOp {
  Rect rect;
  int width = 0;  // the image's pixels
  int height = 0;
};
struct PushLayerOp {
  Rect clip;
  double opacity = 1.0;
};
struct PopLayerOp {};

using SceneOp = std::variant<FillOp, RoundedFillOp, CircleOp, PolylineOp, StrokeRectOp, TextOp,
                             ImageOp, PushLayerOp, PopLayerOp>;

class RecordingScene final : public Scene {
 public:
  void fill_rect(const Rect& rect, Color color) override;
  void fill_rounded_rect(const Rect& rect, double cap, Color color) override;
  void fill_circle(Point center, double radius, Color color) override;
  void stroke_polyline(std::span<const Point> points, double width, Color color) override;
  void stroke_rect(const Rect& rect, double radius, double width, Color color) override;
  void draw_text_run(Point top_left, std::string_view text, double size, Color color) override;
  void draw_image(const Rect& target, const Image& image) override;
  void push_layer(const Rect& clip, double opacity) override;
  void pop_layer() override;

  // Every operation in painting order.
  const std::vector<SceneOp>& ops() const { return ops_; }

  // The operations of one kind, in painting order.
  template <typename Op>
  std::vector<Op> ops_of() const {
    std::vector<Op> found;
    for (const SceneOp& op : ops_) {
      if (const Op* typed = std::get_if<Op>(&op)) {
        found.push_back(*typed);
      }
    }
    return found;
  }

  // The texts drawn, in painting order.
  std::vector<std::string> texts() const;

  // The first text operation whose text equals `text`, or nullptr.
  const TextOp* find_text(std::string_view text) const;

  // Layers pushed and not yet popped.
  int open_layers() const { return open_layers_; }

  void clear();

 private:
  std::vector<SceneOp> ops_;
  int open_layers_ = 0;
};

}  // namespace wexo_ui
