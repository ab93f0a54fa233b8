// Small painting rules the workspace's regions share.
#pragma once

#include "framework/ui/color.h"
#include "framework/ui/geometry.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace db_client {

// The top y that centres a text box of `height` vertically in `rect`.
inline double centred_y(const wexo_ui::Rect& rect, double height) {
  return rect.y0 + (rect.height() - height) * 0.5;
}

inline wexo_ui::Point centre_of(const wexo_ui::Rect& rect) {
  return {(rect.x0 + rect.x1) * 0.5, (rect.y0 + rect.y1) * 0.5};
}

// A cross of two strokes `width` wide reaching `half` from `centre` (remove buttons, the
// sidebar toggle's close glyph).
void paint_cross(wexo_ui::Scene& scene, wexo_ui::Point centre, double half, double width,
                 wexo_ui::Color color);

// A padlock about 8 wide and 11 high centred on `centre`: its shackle closed, or lifted
// open to the right (a connection that is not encrypted).
void paint_padlock(wexo_ui::Scene& scene, wexo_ui::Point centre, bool closed,
                   wexo_ui::Color color);

// The fill of a button that carries a white label (Run, New connection): the accent,
// darkened where white on it would fall below a contrast of 4.5:1 (the dark theme's light
// accent); a shade darker while hovered.
wexo_ui::Color white_label_fill(const wexo_ui::ThemeColors& colors, bool hovered);

// A floating panel (snippets menu, confirmation card): the framework's shadowed panel
// ground with corner cap `radius` and its border along the inside edge.
void paint_panel(wexo_ui::DrawContext& context, const wexo_ui::Rect& rect, double radius);

// The status pill's text size.
inline constexpr double kStatusPillTextSize = 11.5;

// How far up from the window's bottom edge the status pill reaches (its height and the gap
// below it): a tab body that draws to its bottom leaves this band free.
double status_pill_reach(const wexo_ui::TextRenderer& text);

}  // namespace db_client
