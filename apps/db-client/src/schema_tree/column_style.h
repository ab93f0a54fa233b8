// How a catalog column is drawn in the schema tree and the structure view: its kind's glyph
// and chip, and the tree's one-line label.
#pragma once

#include <string>
#include <string_view>

#include "framework/ui/color.h"
#include "framework/ui/geometry.h"
#include "model/catalog.h"

namespace wexo_ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace wexo_ui

namespace db_client {

// Height of a kind chip; its width is the theme's chip width.
inline constexpr double kChipHeight = 16.0;

// "#" Integer, "~" Real, "T" Text, "B" Blob, "?" Boolean, "@" Temporal, "$" Numeric,
// "•" Other.
std::string_view kind_glyph(ColumnKind kind);

// The chip colour of a kind, by theme role in the order above: info, success, warning,
// text_muted, danger, Mix(info, success, 0.5), accent, text_muted.
wexo_ui::Color kind_chip_colour(ColumnKind kind, const wexo_ui::Theme& theme);

// The tree's label of a column: its name, then "  PK" for a primary-key column or else " ·"
// for a NOT NULL one, then two spaces and the declared type.
std::string column_label(const CatalogColumn& column);

// A kind chip: `chip` filled rounded (cap 4) in the kind's colour, the glyph at size 10
// centred in it in the text colour that reads on that fill.
void paint_kind_chip(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                     const wexo_ui::Theme& theme, const wexo_ui::Rect& chip, ColumnKind kind);

}  // namespace db_client
