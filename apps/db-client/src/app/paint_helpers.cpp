/*
 * Implements the drawing helpers declared in paint_helpers.h: two glyphs built from strokes and
 * fills, the accent fill for white-labelled buttons, the floating panel, and the height the status
 * pill reserves. Each function draws with the scene, context and colours it is given and keeps no
 * state between calls.
 */
#include "app/paint_helpers.h"

#include "framework/ui/scene.h"
#include "framework/ui/status_bubble.h"
#include "framework/ui/surface.h"

namespace db_client {

void paint_cross(wexo_ui::Scene& scene, wexo_ui::Point centre, double half, double width,
                 wexo_ui::Color color) {
  // The two diagonals of a square of side 2 * half: half 4 at (10, 10) strokes (6, 6) to (14, 14)
  // and (14, 6) to (6, 14).
  scene.stroke_line({centre.x - half, centre.y - half}, {centre.x + half, centre.y + half}, width,
                    color);
  scene.stroke_line({centre.x + half, centre.y - half}, {centre.x - half, centre.y + half}, width,
                    color);
}

void paint_padlock(wexo_ui::Scene& scene, wexo_ui::Point centre, bool closed,
                   wexo_ui::Color color) {
  // The shackle is a rounded outline whose lower half the body covers; opened, it rises
  // and leaves the body on the right.
  const double lift = closed ? 0.0 : 2.5;
  // The shackle spans y from -5.5 to 1.0 around the centre and the body starts at -0.5, so the
  // body hides the shackle's lowest 1.5; opened, it moves 2.5 up and 2.5 right.
  const double shift = closed ? 0.0 : 2.5;
  scene.stroke_rect({centre.x - 2.5 + shift, centre.y - 5.5 - lift, centre.x + 2.5 + shift,
                     centre.y + 1.0 - lift},
                    2.5, 1.3, color);
  scene.fill_rounded_rect({centre.x - 4.0, centre.y - 0.5, centre.x + 4.0, centre.y + 5.5}, 1.5,
                          color);
}

wexo_ui::Color white_label_fill(const wexo_ui::ThemeColors& colors, bool hovered) {
  constexpr double kTextContrast = 4.5;
  constexpr double kHoverDarkening = 0.12;
  // The accent is darkened only as far as white on it needs to reach a contrast of 4.5.
  const wexo_ui::Color fill = wexo_ui::darkened_for_label(colors.accent, wexo_ui::kWhite, kTextContrast);
  // Hovering mixes in 12% black.
  return hovered ? wexo_ui::mix(fill, wexo_ui::kBlack, kHoverDarkening) : fill;
}

void paint_panel(wexo_ui::DrawContext& context, const wexo_ui::Rect& rect, double radius) {
  const wexo_ui::Color ground =
      wexo_ui::chrome::shell::panel_ground(context.scene, rect, context.theme);
  context.scene.fill_rounded_rect(rect, radius, ground);
  // The border follows edge_outline of the rectangle, so it is stroked along the inside edge
  // instead of spilling outside the panel.
  context.scene.stroke_rect(wexo_ui::surface::edge_outline(rect), radius, 1.0,
                            wexo_ui::chrome::shell::panel_border(context.theme));
}

double status_pill_reach(const wexo_ui::TextRenderer& text) {
  // "Ag" has both an ascender and a descender, so the height is a full line's whatever the pill
  // actually says; the added 12 matches the 12 the pill keeps above the window's bottom edge.
  return wexo_ui::status_bubble::pill_size(text, "Ag", kStatusPillTextSize).height + 12;
}

}  // namespace db_client
