/*
 * Implements Scene by appending one SceneOp per call to ops_, in call order, while counting open
 * layers; the query methods read ops_ back for tests.
 */
#include "framework/ui/recording_scene.h"

#include <cassert>

namespace wexo_ui {

void RecordingScene::fill_rect(const Rect& rect, Color color) {
  ops_.emplace_back(FillOp{rect, color});
}

void RecordingScene::fill_rounded_rect(const Rect& rect, double cap, Color color) {
  // Stores the radius actually used beside the requested cap, so tests can check either.
  ops_.emplace_back(RoundedFillOp{rect, cap, rounded_radius(rect, cap), color});
}

void RecordingScene::fill_circle(Point center, double radius, Color color) {
  ops_.emplace_back(CircleOp{center, radius, color});
}

void RecordingScene::stroke_polyline(std::span<const Point> points, double width, Color color) {
  // Points are copied and recorded even when there are fewer than two, though QtScene draws
  // nothing for those.
  ops_.emplace_back(PolylineOp{{points.begin(), points.end()}, width, color});
}

void RecordingScene::stroke_rect(const Rect& rect, double radius, double width, Color color) {
  ops_.emplace_back(StrokeRectOp{rect, radius, width, color});
}

void RecordingScene::draw_text_run(Point top_left, std::string_view text, double size,
                                   Color color) {
  ops_.emplace_back(TextOp{top_left, std::string(text), size, color});
}

void RecordingScene::draw_image(const Rect& target, const Image& image) {
  // Empty images are not recorded, as QtScene draws nothing for them; an empty target is still
  // recorded.
  if (!image.is_empty()) {
    ops_.emplace_back(ImageOp{target, image.width, image.height});
  }
}

void RecordingScene::push_layer(const Rect& clip, double opacity) {
  ++open_layers_;
  ops_.emplace_back(PushLayerOp{clip, opacity});
}

void RecordingScene::pop_layer() {
  assert(open_layers_ > 0 && "pop_layer without a matching push_layer");
  --open_layers_;
  ops_.emplace_back(PopLayerOp{});
}

std::vector<std::string> RecordingScene::texts() const {
  std::vector<std::string> found;
  for (const TextOp& op : ops_of<TextOp>()) {
    found.push_back(op.text);
  }
  return found;
}

// The pointer aims into ops_, so any later recording or clear() may leave it dangling.
const TextOp* RecordingScene::find_text(std::string_view text) const {
  for (const SceneOp& op : ops_) {
    const TextOp* typed = std::get_if<TextOp>(&op);
    if (typed != nullptr && typed->text == text) {
      return typed;
    }
  }
  return nullptr;
}

void RecordingScene::clear() {
  ops_.clear();
  // Also resets the layer count, so a scene left with open layers can be reused.
  open_layers_ = 0;
}

}  // namespace wexo_ui
