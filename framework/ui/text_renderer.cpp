#include "framework/ui/text_renderer.h"

#include <vector>

#include "framework/ui/detail/utf8.h"
#include "framework/ui/scene.h"

namespace wexo_ui {

namespace {

constexpr std::string_view kEllipsis = "\u2026";

}  // namespace

std::string TextRenderer::elide_to_width(std::string_view text, double size, double width) const {
  if (measure(text, size).width <= width) {
    return std::string(text);
  }
  // Widths grow with the prefix, so the longest fitting prefix is found by bisection over
  // code point boundaries (never splitting a multi-byte sequence).
  const std::vector<std::size_t> boundaries = detail::code_point_boundaries(text);
  auto candidate = [&](std::size_t boundary_index) {
    std::string elided(text.substr(0, boundaries[boundary_index]));
    elided.append(kEllipsis);
    return elided;
  };
  if (measure(candidate(0), size).width > width) {
    return {};
  }
  std::size_t fits = 0;
  std::size_t too_long = boundaries.size() - 1;  // the whole text is known not to fit
  while (too_long - fits > 1) {
    const std::size_t middle = fits + (too_long - fits) / 2;
    if (measure(candidate(middle), size).width <= width) {
      fits = middle;
    } else {
      too_long = middle;
    }
  }
  return candidate(fits);
}

void TextRenderer::draw_text(Scene& scene, Point top_left, std::string_view text, double size,
                             Color color, std::optional<double> max_width) const {
  if (max_width.has_value()) {
    const std::string elided = elide_to_width(text, size, *max_width);
    if (!elided.empty()) {
      scene.draw_text_run(top_left, elided, size, color);
    }
    return;
  }
  scene.draw_text_run(top_left, text, size, color);
}

}  // namespace wexo_ui
