// Small painting rules the workspace's regions share.
#pragma once

#include "framework/ui/geometry.h"
#include "framework/ui/widget.h"

namespace db_client {

// The top y that centres a text box of `height` vertically in `rect`.
inline double centred_y(const wexo_ui::Rect& rect, double height) {
  return rect.y0 + (rect.height() - height) * 0.5;
}

// A floating panel (snippets menu, confirmation card): the framework's shadowed panel
// ground with corner cap `radius` and its border along the inside edge.
void paint_panel(wexo_ui::DrawContext& context, const wexo_ui::Rect& rect, double radius);

}  // namespace db_client
