/*
 * Implements Scene on a QPainter. Every operation draws on current(), which is the painter of the
 * innermost composited layer, or else the base painter. push_layer saves the current painter's
 * state and clips it. For opacity below kOpaqueLayer it also opens an offscreen image with its own
 * painter. pop_layer ends that painter and draws the image back at the layer's opacity, then
 * restores the saved state. Layers must be popped in reverse order, which the destructor asserts.
 */
#include "framework/ui/qt_scene.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QWidget>
#include <cassert>
#include <algorithm>
#include <cmath>

#include "framework/ui/detail/qt_font.h"

namespace wexo_ui {

namespace {

QColor to_qcolor(Color color) {
  return QColor(color.r, color.g, color.b, color.a);
}

QRectF to_qrect(const Rect& rect) {
  return QRectF(rect.x0, rect.y0, rect.width(), rect.height());
}

QPen round_pen(double width, Color color) {
  return QPen(to_qcolor(color), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Layers at or above this opacity are drawn directly with only a clip, skipping the offscreen
// image.
constexpr double kOpaqueLayer = 0.999;

}  // namespace

QtScene::QtScene(QPainter& painter) : base_(painter) {
  base_.setRenderHint(QPainter::Antialiasing, true);
  base_.setRenderHint(QPainter::TextAntialiasing, true);
}

QtScene::~QtScene() {
  assert(layers_.empty() && "push_layer without a matching pop_layer");
}

QPainter& QtScene::current() {
  // Plain clip layers have no painter of their own, so the search goes outward to the nearest
  // composited one.
  for (auto layer = layers_.rbegin(); layer != layers_.rend(); ++layer) {
    if (layer->painter != nullptr) {
      return *layer->painter;
    }
  }
  return base_;
}

void QtScene::fill_rect(const Rect& rect, Color color) {
  current().fillRect(to_qrect(rect), to_qcolor(color));
}

void QtScene::fill_rounded_rect(const Rect& rect, double cap, Color color) {
  // The same radius RecordingScene records, so tests see what is painted.
  const double radius = rounded_radius(rect, cap);
  QPainterPath path;
  path.addRoundedRect(to_qrect(rect), radius, radius);
  current().fillPath(path, to_qcolor(color));
}

void QtScene::fill_circle(Point center, double radius, Color color) {
  QPainterPath path;
  path.addEllipse(QPointF(center.x, center.y), radius, radius);
  current().fillPath(path, to_qcolor(color));
}

void QtScene::stroke_polyline(std::span<const Point> points, double width, Color color) {
  // Matches Scene's rule that fewer than two points draw nothing.
  if (points.size() < 2) {
    return;
  }
  QPolygonF polygon;
  for (const Point& point : points) {
    polygon << QPointF(point.x, point.y);
  }
  QPainter& painter = current();
  // The pen and brush set below are restored afterwards, so later operations on this painter are
  // unaffected.
  painter.save();
  painter.setPen(round_pen(width, color));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(polygon);
  painter.restore();
}

void QtScene::stroke_rect(const Rect& rect, double radius, double width, Color color) {
  QPainter& painter = current();
  painter.save();
  painter.setPen(round_pen(width, color));
  painter.setBrush(Qt::NoBrush);
  // A zero or negative radius gives square corners.
  if (radius > 0.0) {
    painter.drawRoundedRect(to_qrect(rect), radius, radius);
  } else {
    painter.drawRect(to_qrect(rect));
  }
  painter.restore();
}

void QtScene::draw_text_run(Point top_left, std::string_view text, double size, Color color) {
  QPainter& painter = current();
  // The font and metrics are resolved against the paint device, as QtTextRenderer does for its
  // device.
  const QFont font = detail::text_font(size, painter.device());
  const QFontMetricsF metrics(font, painter.device());
  painter.save();
  painter.setFont(font);
  painter.setPen(to_qcolor(color));
  // Qt places text by its baseline, so the ascent moves it down to put the box's top at
  // top_left.y.
  painter.drawText(QPointF(top_left.x, top_left.y + metrics.ascent()),
                   QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  painter.restore();
}

void QtScene::draw_image(const Rect& target, const Image& image) {
  if (image.is_empty() || target.is_empty()) {
    return;
  }
  QPainter& painter = current();
  // Device pixels per logical pixel are the device ratio times the horizontal world scale.
  // Example: a 100x50 target at ratio 2 with no scaling needs 200x100 device pixels; a 150x80
  // image is then enlarged and a 400x200 one reduced.
  const double scale = painter.device()->devicePixelRatioF() * painter.worldTransform().m11();
  const int device_width = std::max(1, static_cast<int>(std::lround(target.width() * scale)));
  const int device_height = std::max(1, static_cast<int>(std::lround(target.height() * scale)));
  painter.save();
  // The image is enlarged only when it grows in both directions; a shrink in either direction
  // takes the smooth path.
  if (device_width >= image.width && device_height >= image.height) {
    // Enlarged: every source pixel becomes a sharp block rather than a blur.
    const QImage pixels(reinterpret_cast<const uchar*>(image.pixels->data()), image.width,
                        image.height, static_cast<qsizetype>(image.width) * 4,
                        QImage::Format_ARGB32_Premultiplied);
    painter.drawImage(to_qrect(target), pixels);
  } else {
    // Reduced: averaged down to the device's own pixels once, then drawn one to one. The
    // last reduction is kept, as the same picture is painted frame after frame.
    struct Reduced {
      std::weak_ptr<const std::vector<std::uint32_t>> source;
      int width = 0;
      int height = 0;
      QImage image;
    };
    // One entry per thread, keyed by the identity of the pixel buffer and by the device size. The
    // weak_ptr does not keep a dropped image's pixels alive, and a lock() that yields null never
    // matches.
    static thread_local Reduced reduced;
    if (reduced.source.lock() != image.pixels || reduced.width != device_width ||
        reduced.height != device_height) {
      const QImage pixels(reinterpret_cast<const uchar*>(image.pixels->data()), image.width,
                          image.height, static_cast<qsizetype>(image.width) * 4,
                          QImage::Format_ARGB32_Premultiplied);
      reduced = {image.pixels, device_width, device_height,
                 pixels.scaled(device_width, device_height, Qt::IgnoreAspectRatio,
                               Qt::SmoothTransformation)};
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(to_qrect(target), reduced.image);
  }
  painter.restore();
}

void QtScene::draw_widget(QWidget& widget, const Rect& rect) {
  QPainter& painter = current();
  painter.save();
  painter.translate(rect.x0, rect.y0);
  // Only DrawChildren is passed, so the widget's window background is not filled first. The
  // translation puts the widget's origin at rect's top-left.
  widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  painter.restore();
}

void QtScene::push_layer(const Rect& clip, double opacity) {
  Layer layer;
  layer.clip = to_qrect(clip);
  layer.opacity = opacity;
  QPainter& painter = current();
  // Saved here and restored in pop_layer, so the clip lasts exactly as long as the layer.
  painter.save();
  painter.setClipRect(layer.clip, Qt::IntersectClip);
  if (opacity < kOpaqueLayer) {
    const double ratio = painter.device()->devicePixelRatioF();
    // Sized in device pixels and rounded up so the image covers the whole clip;
    // setDevicePixelRatio lets the layer painter keep working in logical pixels.
    const QSize pixels(static_cast<int>(std::ceil(layer.clip.width() * ratio)),
                       static_cast<int>(std::ceil(layer.clip.height() * ratio)));
    layer.image = std::make_unique<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
    layer.image->setDevicePixelRatio(ratio);
    // Same DPI as the window, so text sizes resolve to the same pixels inside the layer.
    const int dots_per_meter =
        static_cast<int>(std::lround(detail::logical_dpi(painter.device()) / 0.0254));
    layer.image->setDotsPerMeterX(dots_per_meter);
    layer.image->setDotsPerMeterY(dots_per_meter);
    // Starts transparent, so pixels the layer leaves unpainted let what is beneath show through
    // when it is composited.
    layer.image->fill(Qt::transparent);
    layer.painter = std::make_unique<QPainter>(layer.image.get());
    layer.painter->setRenderHint(QPainter::Antialiasing, true);
    layer.painter->setRenderHint(QPainter::TextAntialiasing, true);
    // Maps the clip's top-left to the image's origin.
    layer.painter->translate(-layer.clip.topLeft());
  }
  layers_.push_back(std::move(layer));
}

void QtScene::pop_layer() {
  assert(!layers_.empty() && "pop_layer without a matching push_layer");
  // Removed before current() is called, so the layer is composited onto its enclosing painter.
  Layer layer = std::move(layers_.back());
  layers_.pop_back();
  QPainter& painter = current();
  if (layer.painter != nullptr) {
    layer.painter->end();
    // Multiplied, so nested fading layers combine; the restore below puts the enclosing opacity
    // back.
    painter.setOpacity(painter.opacity() * layer.opacity);
    painter.drawImage(layer.clip.topLeft(), *layer.image);
  }
  // Undoes push_layer's save, including the clip, and here also the opacity change.
  painter.restore();
}

}  // namespace wexo_ui
