// The shown grid as an accessible table: its size and selection, the headers of the columns
// on screen and the cells of the rows on screen, each with its text and place. Rows are
// counted in display order (the grid's sort), as a reader moves through them.
#include <algorithm>
#include <array>
#include <string>

#include "app/db_client_app.h"
#include "model/query_result.h"
#include "schema_tree/row_count_text.h"

namespace db_client {

namespace {

using wexo_ui::AccessNode;
using wexo_ui::AccessRole;
using wexo_ui::Rect;

struct ShownColumn {
  std::size_t column = 0;
  double x0 = 0.0;
  double x1 = 0.0;
};

// The columns at least partly inside the cells' band, with their clipped extents. The grid's
// widths are measured at the next paint, so a result that just arrived may have more or
// fewer columns than they cover.
std::vector<ShownColumn> shown_columns(const GridState& grid, std::size_t result_columns) {
  const Rect cells = grid.cells_rect();
  std::vector<ShownColumn> shown;
  double left = cells.x0 - grid.scroll_x;
  const std::size_t columns = std::min(grid.column_widths.size(), result_columns);
  for (std::size_t column = 0; column < columns; ++column) {
    const double right = left + grid.column_widths[column];
    if (right > cells.x0 && left < cells.x1) {
      shown.push_back({column, std::max(left, cells.x0), std::min(right, cells.x1)});
    }
    left = right;
  }
  return shown;
}

// Ids carry the generation of the rows shown, so the cells of a new result are new objects
// (their parent tells it) rather than old ones renamed.
std::string place_id(std::string_view kind, std::uint64_t generation, std::size_t row,
                     std::size_t column) {
  return std::string(kind) + std::to_string(generation) + ":" + std::to_string(row) + ":" +
         std::to_string(column);
}

}  // namespace

std::string DbClientApp::grid_caption() const {
  if (session_.selected_tab != WorkspaceTab::Data) {
    const QueryResult* result = shown_grid_result();
    return result != nullptr ? result_summary(*result) : std::string();
  }
  return data_caption();
}

std::optional<AccessNode> DbClientApp::grid_accessibility() const {
  const QueryResult* result = shown_grid_result();
  if (result == nullptr) {
    return std::nullopt;
  }
  const bool data_tab = session_.selected_tab == WorkspaceTab::Data;
  const GridState& grid = shown_grid();
  const bool grid_focused = focus_.stop == FocusStop::Grid && !modal();
  AccessNode table = AccessNode(data_tab ? "db.data-results" : "db.query-results", AccessRole::Table)
                         .with_label(data_tab ? "Table rows" : "Query results")
                         .with_value(result_summary(*result))
                         .with_description(grid_caption());
  table.states.focusable = true;
  table.states.focused = grid_focused;
  table.states.busy = !data_tab && session_.running_query.has_value();
  table.bounds = grid.rect;
  table.table = wexo_ui::AccessTable{static_cast<std::uint32_t>(grid.row_order.size()),
                                     static_cast<std::uint32_t>(result->columns.size()),
                                     std::nullopt};
  std::optional<GridRange> range;
  if (grid.selection) {
    range = grid.selection->range();
    table.table->selection = wexo_ui::AccessCellRange{
        static_cast<std::uint32_t>(range->first_row), static_cast<std::uint32_t>(range->last_row),
        static_cast<std::uint32_t>(range->first_column),
        static_cast<std::uint32_t>(range->last_column)};
  }

  const std::uint64_t generation =
      data_tab ? session_.table_page_generation : session_.result_generation;
  const Rect cells = grid.cells_rect();
  const std::vector<ShownColumn> columns = shown_columns(grid, result->columns.size());
  for (const ShownColumn& shown : columns) {
    AccessNode header = AccessNode(place_id("db.grid.header:", generation, 0, shown.column), AccessRole::ColumnHeader)
                            .with_label(result->columns[shown.column]);
    header.cell = wexo_ui::AccessCell{0, static_cast<std::uint32_t>(shown.column)};
    header.bounds = Rect{shown.x0, grid.rect.y0, shown.x1, cells.y0};
    table.children.push_back(std::move(header));
  }
  const std::size_t last_row = std::min(grid.row_order.size(), grid.first_row + grid.visible_rows());
  for (std::size_t row = grid.first_row; row < last_row; ++row) {
    if (grid.row_order[row] >= result->rows.size()) {
      break;  // the order of a result the grid has not taken in yet
    }
    const std::vector<CellValue>& values = result->rows[grid.row_order[row]];
    const double top = cells.y0 + static_cast<double>(row - grid.first_row) * grid.row_height;
    for (const ShownColumn& shown : columns) {
      const GridCell place{row, shown.column};
      AccessNode cell = AccessNode(place_id("db.grid.cell:", generation, row, shown.column), AccessRole::Cell)
                            .with_label(shown.column < values.size() ? cell_text(values[shown.column])
                                                                     : std::string("NULL"));
      cell.cell = wexo_ui::AccessCell{static_cast<std::uint32_t>(row),
                                      static_cast<std::uint32_t>(shown.column)};
      cell.bounds = Rect{shown.x0, top, shown.x1, top + grid.row_height};
      cell.states.selected = range && range->contains(place);
      if (const CellMark mark =
              data_tab ? data_cell_mark(grid.row_order[row], shown.column) : CellMark::None;
          mark != CellMark::None) {
        static constexpr std::array<std::string_view, 4> kPending = {
            "", "edited, not applied yet", "new row, not applied yet",
            "row to delete, not applied yet"};
        cell.description = std::string(kPending[static_cast<std::size_t>(mark)]);
      }
      // The active cell holds the keyboard while the grid does.
      cell.states.focused = grid_focused && grid.selection && grid.selection->active == place;
      table.children.push_back(std::move(cell));
    }
  }
  return table;
}

}  // namespace db_client
