// The structure tab's description of one table or view, painted from the catalog without
// asking the database: a title line, then the COLUMNS, KEYS and INDEXES sections, each a
// small table with fixed column positions. The view keeps no state.
#pragma once

#include "framework/ui/geometry.h"
#include "model/catalog.h"
#include "palette/workspace_palette.h"

namespace wexo_ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace wexo_ui

namespace db_client {

// Paints `relation` from the top-left of `rect`: the title "{name}   ({n} columns)" (with
// ", {count} rows" inside the parentheses when the row count is known), COLUMNS, KEYS when
// there is a primary-key column or a foreign key, and INDEXES when there is an index.
// Nothing is clipped or scrolled: rows that do not fit run past the rectangle's bottom.
void paint_structure_view(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                          const wexo_ui::Theme& theme, const WorkspacePalette& palette,
                          const CatalogRelation& relation, const wexo_ui::Rect& rect);

}  // namespace db_client
