#include "app/paint_helpers.h"

#include "framework/ui/scene.h"
#include "framework/ui/surface.h"

namespace db_client {

void paint_panel(wexo_ui::DrawContext& context, const wexo_ui::Rect& rect, double radius) {
  const wexo_ui::Color ground =
      wexo_ui::chrome::shell::panel_ground(context.scene, rect, context.theme);
  context.scene.fill_rounded_rect(rect, radius, ground);
  context.scene.stroke_rect(wexo_ui::surface::edge_outline(rect), radius, 1.0,
                            wexo_ui::chrome::shell::panel_border(context.theme));
}

}  // namespace db_client
