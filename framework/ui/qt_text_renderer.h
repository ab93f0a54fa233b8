// TextRenderer over QFontMetricsF, measuring with the same font QtScene paints with.
#pragma once

#include <QFontMetricsF>
#include <map>

#include "framework/ui/text_renderer.h"

class QPaintDevice;

namespace wexo_ui {

class QtTextRenderer final : public TextRenderer {
 public:
  // Measures for `device` (the window painted on); null means the primary screen. The
  // device must outlive the renderer.
  explicit QtTextRenderer(const QPaintDevice* device = nullptr);

  Size measure(std::string_view text, double size) const override;

 private:
  const QFontMetricsF& metrics(double size) const;

  const QPaintDevice* device_;
  // Building metrics is far dearer than using them; widgets use a handful of sizes.
  mutable std::map<double, QFontMetricsF> metrics_by_size_;
};

}  // namespace wexo_ui
