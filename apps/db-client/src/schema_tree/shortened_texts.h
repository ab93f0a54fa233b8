// Texts a paint had to shorten to fit, with the boxes they were drawn in, so that the full
// text can be offered where the pointer rests (the host shows it as a tooltip).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ui/color.h"
#include "framework/ui/geometry.h"

namespace wexo_ui {
class Scene;
class TextRenderer;
}  // namespace wexo_ui

namespace db_client {

// Room kept between a shortened text and whatever follows it on its line.
inline constexpr double kTextGap = 8.0;

class ShortenedTexts {
 public:
  void clear() { texts_.clear(); }
  // The full text of the shortened text drawn at `point`, if any.
  std::optional<std::string> at(wexo_ui::Point point) const;

  // Draws `label` at `top_left`, shortened with "…" to `max_width` when it is wider (nothing
  // at all when not even "…" fits), and records it when shortened. `clip` bounds where a
  // recorded text can be pointed at (the painted region).
  void draw(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text, wexo_ui::Point top_left,
            std::string_view label, double size, wexo_ui::Color colour, double max_width,
            const wexo_ui::Rect& clip);

 private:
  struct Shortened {
    wexo_ui::Rect box;
    std::string full;
  };
  std::vector<Shortened> texts_;
};

}  // namespace db_client
