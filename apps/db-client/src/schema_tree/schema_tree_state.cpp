/*
 * Keeps the schema tree's expansion sets, its scroll position and its hit testing. Rows are not
 * held against any one catalog: each row query first hands the catalog passed in, both expansion
 * sets and the expansion version to the row index, so a catalog swapped between calls is used at
 * once. Each toggle bumps that version. A hit test turns a pointer position into a row index,
 * reads that row, and answers with the request that the row and the horizontal position call for.
 */
#include "schema_tree/schema_tree_state.h"

#include <algorithm>
#include <cmath>

namespace db_client {

// Only the schema named "main" starts expanded; the table map starts empty, so every table starts
// collapsed.
SchemaTreeState::SchemaTreeState() : expanded_schemas_{"main"} {}

bool SchemaTreeState::is_schema_expanded(std::string_view schema) const {
  return expanded_schemas_.contains(schema);
}

bool SchemaTreeState::is_table_expanded(std::string_view schema, std::string_view table) const {
  const auto tables = expanded_tables_.find(schema);
  return tables != expanded_tables_.end() && tables->second.contains(table);
}

void SchemaTreeState::toggle_schema(std::string_view schema) {
  if (const auto found = expanded_schemas_.find(schema); found != expanded_schemas_.end()) {
    expanded_schemas_.erase(found);
  } else {
    expanded_schemas_.emplace(schema);
  }
  ++expansion_version_;
}

// The inner set is made on demand and erased again once its last table collapses, so the map only
// ever holds schemas with at least one expanded table.
void SchemaTreeState::toggle_table(std::string_view schema, std::string_view table) {
  auto tables = expanded_tables_.find(schema);
  if (tables == expanded_tables_.end()) {
    tables = expanded_tables_.emplace(std::string(schema), detail::ExpandedTables::mapped_type{})
                 .first;
  }
  if (const auto found = tables->second.find(table); found != tables->second.end()) {
    tables->second.erase(found);
    if (tables->second.empty()) {
      expanded_tables_.erase(tables);
    }
  } else {
    tables->second.emplace(table);
  }
  // Bumped on both insert and erase, so any two toggles leave a different version from the one the
  // row index was last refreshed with.
  ++expansion_version_;
}

std::size_t SchemaTreeState::visible_rows() const {
  // Example: height 300, header 26, rows 24 gives floor(274 / 24) = 11; a rect shorter than the
  // header gives a negative quotient, which returns 0.
  const double rows = std::floor((rect.height() - header_height) / row_height);
  return rows > 0.0 ? static_cast<std::size_t>(rows) : 0;
}

void SchemaTreeState::refresh_rows(const Catalog& catalog) {
  rows_.refresh(catalog, expanded_schemas_, expanded_tables_, expansion_version_);
}

// Refreshes first, so the count always reflects the catalog passed and the current expansion,
// never an earlier call's.
std::size_t SchemaTreeState::row_count(const Catalog& catalog) {
  refresh_rows(catalog);
  return rows_.size();
}

std::optional<TreeRow> SchemaTreeState::row_at(const Catalog& catalog, std::size_t index) {
  refresh_rows(catalog);
  return rows_.row_at(index);
}

std::optional<TreeHit> SchemaTreeState::hit_test(const Catalog& catalog, wexo_ui::Point point) {
  // Points in the header band, or outside rect, never reach the row lookup.
  const double rows_top = rect.y0 + header_height;
  if (!rect.contains(point) || point.y < rows_top) {
    return std::nullopt;
  }
  // Example: first_row 10, row_height 24, a click 50 below the header gives floor(2.08) = 2, so
  // index 12. An index past the end makes row_at return none.
  const std::size_t index =
      first_row + static_cast<std::size_t>(std::floor((point.y - rows_top) / row_height));
  const std::optional<TreeRow> row = row_at(catalog, index);
  if (!row.has_value()) {
    return std::nullopt;
  }
  // The row's indices are only valid for the catalog it was just read from, which is this same
  // `catalog`.
  const CatalogSchema& schema = catalog.schemas[row->schema];
  if (row->kind == TreeRowKind::Schema) {
    return ToggleSchema{schema.name};
  }
  TreeTable table{schema.name, schema.tables[row->table].name};
  // Column rows skip this test and fall through to SelectTable with their owning table, wherever
  // they are clicked.
  if (row->kind == TreeRowKind::Table && point.x < rect.x0 + kTreeDisclosureWidth) {
    return ToggleTable{std::move(table)};
  }
  return SelectTable{std::move(table)};
}

void SchemaTreeState::scroll(std::int64_t delta_rows, std::size_t number_of_rows) {
  const std::size_t visible = visible_rows();
  // Example: 100 rows with 11 visible gives largest 89; with 5 rows and 11 visible it is 0, so
  // scrolling is pinned at the top.
  const std::size_t largest = number_of_rows > visible ? number_of_rows - visible : 0;
  // Computed without a signed sum, so that deltas near the int64 limits clamp, not wrap.
  std::size_t moved = 0;
  if (delta_rows < 0) {
    const std::uint64_t up = 0 - static_cast<std::uint64_t>(delta_rows);
    // Example: first_row 5 and delta -8 gives up 8, which is at least 5, so the result is 0 rather
    // than a wrapped huge value.
    moved = up >= first_row ? 0 : first_row - static_cast<std::size_t>(up);
  } else {
    const auto down = static_cast<std::uint64_t>(delta_rows);
    // A down step at or past largest jumps straight to largest; a smaller step may still overshoot
    // it, which the min below catches.
    moved = down >= largest ? largest : first_row + static_cast<std::size_t>(down);
  }
  // Also pulls a first_row left beyond the end by a shrunken catalog back into range, even on a
  // zero delta.
  first_row = std::min(moved, largest);
}

}  // namespace db_client
