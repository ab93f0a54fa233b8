// Scene over a QPainter: antialiased, text in the UI font at logical pixel sizes.
// Layers with opacity below 1 are painted into an offscreen image and composited once,
// so overlapping content inside a fading layer does not show through itself.
#pragma once

#include <QImage>
#include <QRectF>
#include <memory>
#include <vector>

#include "framework/ui/scene.h"

class QPainter;
class QWidget;

namespace wexo_ui {

class QtScene final : public Scene {
 public:
  // Paints through `painter`, which must outlive the scene and stay active.
  explicit QtScene(QPainter& painter);
  ~QtScene() override;

  QtScene(const QtScene&) = delete;
  QtScene& operator=(const QtScene&) = delete;

  void fill_rect(const Rect& rect, Color color) override;
  void fill_rounded_rect(const Rect& rect, double cap, Color color) override;
  void fill_circle(Point center, double radius, Color color) override;
  void stroke_polyline(std::span<const Point> points, double width, Color color) override;
  void stroke_rect(const Rect& rect, double radius, double width, Color color) override;
  void draw_text_run(Point top_left, std::string_view text, double size, Color color) override;
  void draw_image(const Rect& target, const Image& image) override;
  void push_layer(const Rect& clip, double opacity) override;
  void pop_layer() override;

  // Paints `widget` as it currently looks (with its children) into `rect`, in the current
  // layer: the snapshot of a native child under something painted over it.
  void draw_widget(QWidget& widget, const Rect& rect);

 private:
  struct Layer {
    QRectF clip;
    double opacity = 1.0;
    // Set for composited layers only; plain clip layers paint on the enclosing painter.
    std::unique_ptr<QImage> image;
    std::unique_ptr<QPainter> painter;
  };

  QPainter& current();

  QPainter& base_;
  std::vector<Layer> layers_;
};

}  // namespace wexo_ui
