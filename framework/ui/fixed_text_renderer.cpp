/*
 * Measures text on a fixed grid: each code point has the same width and each line one height, both
 * scaled by size.
 */
#include "framework/ui/fixed_text_renderer.h"

#include "framework/ui/detail/utf8.h"

namespace wexo_ui {

Size FixedTextRenderer::measure(std::string_view text, double size) const {
  const auto count = static_cast<double>(detail::code_point_count(text));
  return {count * kAdvancePerSize * size, kLineHeightPerSize * size};
}

}  // namespace wexo_ui
