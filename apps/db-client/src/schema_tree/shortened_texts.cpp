/*
 * Draws one line of text, shortening it with "…" when it is wider than allowed, and remembers each
 * shortened text with the box it was given so a later pointer position can be mapped back to the
 * full text. Paints record into the list, and the owner clears it before each new paint.
 */
#include "schema_tree/shortened_texts.h"

#include <algorithm>

#include "framework/ui/scene.h"
#include "framework/ui/text_renderer.h"

namespace db_client {

std::optional<std::string> ShortenedTexts::at(wexo_ui::Point point) const {
  // Boxes are searched in drawing order, so where two overlap, the one recorded first wins.
  for (const Shortened& shortened : texts_) {
    if (shortened.box.contains(point)) {
      return shortened.full;
    }
  }
  return std::nullopt;
}

void ShortenedTexts::draw(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                          wexo_ui::Point top_left, std::string_view label, double size,
                          wexo_ui::Color colour, double max_width, const wexo_ui::Rect& clip) {
  const wexo_ui::Size measured = text.measure(label, size);
  // Text that fits is drawn unchanged and never recorded, so it has no tooltip.
  if (measured.width <= max_width) {
    scene.draw_text_run(top_left, label, size, colour);
    return;
  }
  const std::string elided = text.elide_to_width(label, size, std::max(max_width, 0.0));
  // Even when not even "…" fits and nothing is drawn, the full text is still recorded below, so
  // its box can offer it.
  if (!elided.empty()) {
    scene.draw_text_run(top_left, elided, size, colour);
  }
  // The box spans the allowed width rather than the elided text's width, cut to `clip`. Example: x
  // 10, max_width 100, clip.x1 80 gives x1 80.
  const wexo_ui::Rect box{std::max(top_left.x, clip.x0), std::max(top_left.y, clip.y0),
                          std::min(top_left.x + std::max(max_width, 0.0), clip.x1),
                          std::min(top_left.y + measured.height, clip.y1)};
  // A box wholly outside `clip` collapses to zero or negative size and is dropped.
  if (box.x0 < box.x1 && box.y0 < box.y1) {
    texts_.push_back({box, std::string(label)});
  }
}

}  // namespace db_client
