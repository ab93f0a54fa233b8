// Text measurement and placement. Sizes are font sizes in logical pixels; a measured
// height is the height of the text's line box. Texts are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/color.h"
#include "framework/ui/geometry.h"

namespace wexo_ui {

class Scene;

class TextRenderer {
 public:
  virtual ~TextRenderer() = default;

  // Width and line-box height of `text` drawn at `size`, as one unwrapped run.
  virtual Size measure(std::string_view text, double size) const = 0;

  // `text` when it fits in `width`; otherwise its longest prefix (whole code points) followed
  // by "…" that fits; the empty text when not even "…" fits.
  std::string elide_to_width(std::string_view text, double size, double width) const;

  // `text` broken into lines no wider than `width`: at spaces (which are dropped at the
  // breaks) and at line feeds; a word wider than `width` is cut between code points. At
  // least one line, so the empty text gives one empty line.
  std::vector<std::string> wrap_to_width(std::string_view text, double size, double width) const;

  // Paints `text` with its box's top-left corner at `top_left`; with `max_width` the text
  // is first elided to that width.
  void draw_text(Scene& scene, Point top_left, std::string_view text, double size, Color color,
                 std::optional<double> max_width = std::nullopt) const;
};

}  // namespace wexo_ui
