// A Scene that writes what is painted on it as an SVG picture: the chart's export. Lengths are
// logical pixels; text is set in the reader's sans-serif face at the sizes painted.
#pragma once

#include <string>

#include "framework/ui/scene.h"

namespace db_client {

class SvgScene final : public wexo_ui::Scene {
 public:
  // A picture `width` by `height` logical pixels.
  SvgScene(double width, double height);

  void fill_rect(const wexo_ui::Rect& rect, wexo_ui::Color color) override;
  void fill_rounded_rect(const wexo_ui::Rect& rect, double cap, wexo_ui::Color color) override;
  void fill_circle(wexo_ui::Point center, double radius, wexo_ui::Color color) override;
  void stroke_polyline(std::span<const wexo_ui::Point> points, double width,
                       wexo_ui::Color color) override;
  void stroke_rect(const wexo_ui::Rect& rect, double radius, double width,
                   wexo_ui::Color color) override;
  void draw_text_run(wexo_ui::Point top_left, std::string_view text, double size,
                     wexo_ui::Color color) override;
  // Embedded as a PNG data: URI.
  void draw_image(const wexo_ui::Rect& target, const wexo_ui::Image& image) override;
  void push_layer(const wexo_ui::Rect& clip, double opacity) override;
  void pop_layer() override;

  // The whole document, every layer closed.
  std::string document() const;

 private:
  std::string body_;
  double width_;
  double height_;
  int open_layers_ = 0;
  int clip_count_ = 0;
};

}  // namespace db_client
