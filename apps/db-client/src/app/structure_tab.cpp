// The structure tab: the selected table's description, its scrolling by keys (the wheel is
// routed in input.cpp), and its placeholder without a table the catalog knows.
#include <algorithm>

#include "app/db_client_app.h"
#include "app/navigation_keys.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"

namespace db_client {

namespace {

using wexo_ui::Rect;

// Pixels one arrow key scrolls.
constexpr double kLineStep = 40.0;

}  // namespace

void DbClientApp::paint_structure_body(wexo_ui::DrawContext& context,
                                       const WorkspacePalette& palette) {
  const Rect& content = layout_.content;
  const double top = content.y0 + layout_.chrome.tab_strip_height;
  const Rect body{content.x0 + 8, top + 8, content.x1 - 8, content.y1 - 8};
  const CatalogRelation* relation =
      session_.selected_table ? find_relation(session_.catalog, session_.selected_table->schema,
                                              session_.selected_table->table)
                              : nullptr;
  if (relation == nullptr) {
    context.text.draw_text(context.scene, {body.x0 + 8, body.y0 + 8},
                           "Select a table to inspect its structure.", 14,
                           context.theme.colors.text_muted);
    return;
  }
  structure_view_.paint(context.scene, context.text, context.theme, palette, *relation, body);
}

bool DbClientApp::handle_structure_key(const wexo_ui::KeyPress& press) {
  const double page = std::max(structure_view_.rect().height() - kLineStep, kLineStep);
  const std::optional<double> distance =
      navigation_distance(press, kLineStep, page, structure_view_.scroll(),
                          structure_view_.max_scroll());
  if (!distance) {
    return false;
  }
  structure_view_.scroll_by(*distance);
  return true;
}

}  // namespace db_client
