#include "app/paint_helpers.h"

#include "framework/ui/scene.h"
#include "framework/ui/surface.h"

namespace db_client {

void paint_cross(wexo_ui::Scene& scene, wexo_ui::Point centre, double half, double width,
                 wexo_ui::Color color) {
  scene.stroke_line({centre.x - half, centre.y - half}, {centre.x + half, centre.y + half}, width,
                    color);
  scene.stroke_line({centre.x + half, centre.y - half}, {centre.x - half, centre.y + half}, width,
                    color);
}

wexo_ui::Color white_label_fill(const wexo_ui::ThemeColors& colors, bool hovered) {
  constexpr double kTextContrast = 4.5;
  constexpr double kHoverDarkening = 0.12;
  const wexo_ui::Color fill = wexo_ui::darkened_for_label(colors.accent, wexo_ui::kWhite, kTextContrast);
  return hovered ? wexo_ui::mix(fill, wexo_ui::kBlack, kHoverDarkening) : fill;
}

void paint_panel(wexo_ui::DrawContext& context, const wexo_ui::Rect& rect, double radius) {
  const wexo_ui::Color ground =
      wexo_ui::chrome::shell::panel_ground(context.scene, rect, context.theme);
  context.scene.fill_rounded_rect(rect, radius, ground);
  context.scene.stroke_rect(wexo_ui::surface::edge_outline(rect), radius, 1.0,
                            wexo_ui::chrome::shell::panel_border(context.theme));
}

}  // namespace db_client
