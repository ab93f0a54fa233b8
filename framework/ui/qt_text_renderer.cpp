/*
 * Measures text runs with the UI font that Qt paints with, caching one QFontMetricsF per font size
 * for the life of the renderer.
 */
#include "framework/ui/qt_text_renderer.h"

#include <QPaintDevice>
#include <QString>

#include "framework/ui/detail/qt_font.h"

namespace wexo_ui {

QtTextRenderer::QtTextRenderer(const QPaintDevice* device) : device_(device) {}

const QFontMetricsF& QtTextRenderer::metrics(double size) const {
  // Keyed by the exact size, so 12.0 and 12.5 build separate metrics.
  auto found = metrics_by_size_.find(size);
  if (found == metrics_by_size_.end()) {
    // QPaintDevice is a non-const parameter in Qt's API but is only read for its DPI.
    auto* device = const_cast<QPaintDevice*>(device_);
    found = metrics_by_size_
                .emplace(size, device != nullptr
                                   ? QFontMetricsF(detail::text_font(size, device_), device)
                                   : QFontMetricsF(detail::text_font(size, nullptr)))
                .first;
  }
  return found->second;
}

Size QtTextRenderer::measure(std::string_view text, double size) const {
  const QFontMetricsF& font_metrics = metrics(size);
  const QString qt_text = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // The height is the font's line height, not the run's ink, so an empty run measures zero wide
  // and one line tall.
  return {font_metrics.horizontalAdvance(qt_text), font_metrics.height()};
}

}  // namespace wexo_ui
