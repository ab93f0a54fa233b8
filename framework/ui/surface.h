// Shared looks for raised surfaces: cards, hairlines and floating panels, so every widget
// draws them alike and a change of look happens in one place.
#pragma once

#include "framework/ui/color.h"
#include "framework/ui/geometry.h"

namespace wexo_ui {

class Scene;
struct Theme;

namespace surface {

// A hairline colour that reads as an edge on `ground`: slightly darker on light grounds,
// slightly lighter on dark ones. Opaque.
Color edge_on(Color ground);

// The rectangle a 1-wide stroke must follow to stay inside `rect` (inset by half a pixel).
Rect edge_outline(const Rect& rect);

// A rounded card: `fill` with corner radius rounded_radius(rect, radius) and a 1-wide
// border in the theme's outline colour.
void card(Scene& scene, const Rect& rect, double radius, Color fill, const Theme& theme);

}  // namespace surface

namespace chrome::shell {

// Paints the soft shadow under a floating panel (menu, dialog) at `rect` and returns the
// colour the caller fills the panel with.
Color panel_ground(Scene& scene, const Rect& rect, const Theme& theme);

// The border colour of a floating panel.
Color panel_border(const Theme& theme);

}  // namespace chrome::shell

}  // namespace wexo_ui
