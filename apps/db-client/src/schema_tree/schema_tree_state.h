// SchemaTreeState: the sidebar's three-level tree of the live connection's catalog --
// schemas, their tables and views, and the columns of a table -- with its own expansion,
// scroll and hover position. The workspace owns the catalog and the table selection; the
// tree is handed the catalog at every call and reads names and counts from it afresh, so a
// catalog replaced whole shows on the next frame.
//
// Expansion is kept by name, so it survives reconnects and catalog reloads: a schema or
// table that reappears comes back expanded, and names that no longer exist never match.
// "main" (SQLite's schema) is expanded from the start. The scroll position is clamped only
// when the user scrolls; a first row beyond the end (after the catalog shrank) paints no rows
// until the next scroll.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "framework/ui/geometry.h"
#include "model/catalog.h"
#include "palette/workspace_palette.h"
#include "schema_tree/detail/tree_row_index.h"
#include "schema_tree/shortened_texts.h"
#include "schema_tree/tree_row.h"

namespace wexo_ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace wexo_ui

namespace db_client {

// A table (or view) by name.
struct TreeTable {
  std::string schema;
  std::string table;
  friend bool operator==(const TreeTable&, const TreeTable&) = default;
};

// What a click on the tree asks for; what each does is the workspace's.
struct ToggleSchema {
  std::string schema;
  friend bool operator==(const ToggleSchema&, const ToggleSchema&) = default;
};
struct ToggleTable {
  TreeTable table;
  friend bool operator==(const ToggleTable&, const ToggleTable&) = default;
};
struct SelectTable {
  TreeTable table;
  friend bool operator==(const SelectTable&, const SelectTable&) = default;
};
using TreeHit = std::variant<ToggleSchema, ToggleTable, SelectTable>;

// Clicks left of rect.x0 + this on a table row toggle its column list instead of selecting it.
inline constexpr double kTreeDisclosureWidth = 30.8;

class SchemaTreeState {
 public:
  // "main" expanded, nothing else; no selection; first row 0.
  SchemaTreeState();

  // A copy of the workspace's selected table; its row is highlighted. Set before painting.
  std::optional<TreeTable> selected_table;
  wexo_ui::Rect rect;      // where the tree paints; set by the layout
  wexo_ui::Point pointer;  // last pointer position over the workspace, for the hover fill
  std::size_t first_row = 0;
  double row_height = 24.0;     // measured at every paint
  double header_height = 26.0;  // measured at every paint

  bool is_schema_expanded(std::string_view schema) const;
  bool is_table_expanded(std::string_view schema, std::string_view table) const;
  // Each removes the name from its expanded set when present, else inserts it.
  void toggle_schema(std::string_view schema);
  void toggle_table(std::string_view schema, std::string_view table);

  // Whole rows below the header: floor((rect height - header height) / row height), >= 0.
  std::size_t visible_rows() const;

  // The number of rows of the tree of `catalog`: each schema, the tables of expanded schemas
  // and the columns of expanded tables, in catalog order.
  std::size_t row_count(const Catalog& catalog);
  // Row `index` of the tree of `catalog`, or none past the end.
  std::optional<TreeRow> row_at(const Catalog& catalog, std::size_t index);

  // The answer to a click at `point`: inside rect and below the header, the row there
  // answers ToggleSchema for a schema, ToggleTable left of the disclosure width or else
  // SelectTable for a table, SelectTable of its table for a column. Otherwise none.
  std::optional<TreeHit> hit_test(const Catalog& catalog, wexo_ui::Point point);

  // first_row = clamp(first_row + delta_rows, 0, max(0, number_of_rows - visible rows)).
  void scroll(std::int64_t delta_rows, std::size_t number_of_rows);

  // Measures the row and header heights, then paints the "SCHEMA" header and the rows in
  // view, and nothing for the rows outside it. A name or label that does not fit before the
  // count at its right (with a gap) or the tree's edge is shortened with "…".
  void paint(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text, const wexo_ui::Theme& theme,
             const WorkspacePalette& palette, const Catalog& catalog);
  // The full name or label that the last paint shortened at `point`, if any.
  std::optional<std::string> tooltip_at(wexo_ui::Point point) const { return shortened_.at(point); }

 private:
  void refresh_rows(const Catalog& catalog);

  detail::ExpandedSchemas expanded_schemas_;
  detail::ExpandedTables expanded_tables_;
  std::uint64_t expansion_version_ = 0;  // changes with every toggle
  detail::TreeRowIndex rows_;
  ShortenedTexts shortened_;
};

}  // namespace db_client
