// The result grid's input: presses (cells, the row gutter, header edges and labels, the
// scrollbars, the context menu), drags, keys, its semantic actions and its cursor. One
// implementation for the query tab's grid and the data tab's.
#include <algorithm>
#include <limits>

#include "app/db_client_app.h"
#include "model/count_text.h"

namespace db_client {

namespace {

using wexo_ui::Key;
using wexo_ui::KeyPress;
using wexo_ui::NamedKey;
using wexo_ui::Point;

// Maps an action id to the copy format it produces; perform_grid_action scans these before any
// other id.
struct GridActionId {
  std::string_view id;
  CopyFormat format;
};

// The copy commands as semantic actions (context menu, accessibility, automation).
constexpr GridActionId kCopyActions[] = {
    {"db.grid.copy", CopyFormat::Tsv},          {"db.grid.copy-with-header", CopyFormat::TsvWithHeader},
    {"db.grid.copy-csv", CopyFormat::Csv},      {"db.grid.copy-json", CopyFormat::Json},
    {"db.grid.copy-insert", CopyFormat::SqlInsert}, {"db.grid.copy-markdown", CopyFormat::Markdown},
};

// Only Home and End read Control here, where they mean first and last. grid_key turns down Control
// with any other move.
std::optional<GridMove> grid_move(const KeyPress& press) {
  const bool control = press.modifiers.control;
  switch (press.key.name) {
    case NamedKey::Left:
      return GridMove::Left;
    case NamedKey::Right:
      return GridMove::Right;
    case NamedKey::Up:
      return GridMove::Up;
    case NamedKey::Down:
      return GridMove::Down;
    case NamedKey::PageUp:
      return GridMove::PageUp;
    case NamedKey::PageDown:
      return GridMove::PageDown;
    case NamedKey::Home:
      return control ? GridMove::First : GridMove::RowStart;
    case NamedKey::End:
      return control ? GridMove::Last : GridMove::RowEnd;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The Data tab uses the data grid; every other tab uses the query grid.
GridState& DbClientApp::shown_grid() {
  return session_.selected_tab == WorkspaceTab::Data ? data_grid_ : query_grid_;
}

const GridState& DbClientApp::shown_grid() const {
  return session_.selected_tab == WorkspaceTab::Data ? data_grid_ : query_grid_;
}

// A null result means there is no grid to act on, and every handler here checks this first. The
// Data tab's rows come from data_rows.
const QueryResult* DbClientApp::shown_grid_result() const {
  if (session_.selected_tab == WorkspaceTab::Data) {
    return data_rows();
  }
  const std::optional<QueryResult>& shown = session_.query_result;
  // The plan view takes the query grid's place while it is open.
  const bool grid_shown = session_.selected_tab == WorkspaceTab::Query && !plan_view_.is_open();
  return grid_shown && shown ? &*shown : nullptr;
}

void DbClientApp::sort_by_header(std::size_t column) {
  const QueryResult* result = shown_grid_result();
  if (result == nullptr) {
    return;
  }
  if (session_.selected_tab == WorkspaceTab::Data) {
    // The Data tab shows a window of a table: its header orders the table on the server.
    order_data_tab_by(column);
    return;
  }
  // A local sort over the rows held in memory. When the result is truncated, the status says that
  // only the loaded rows were ordered.
  shown_grid().toggle_sort(column, *result);
  if (result->truncated) {
    session_.status = StatusInformation{"Sorted the " + grouped_count(result->rows.size()) +
                                        " loaded rows; the query has more"};
  }
}

// Returns true when the key is used. With no result, or with Alt or Meta, the grid takes nothing.
// Data-tab edit keys are tried before copy, value-panel and navigation keys, so an editing key is
// not read as a move.
bool DbClientApp::grid_key(const KeyPress& press) {
  GridState& grid = shown_grid();
  if (shown_grid_result() == nullptr || press.modifiers.alt || press.modifiers.meta) {
    return false;
  }
  if (data_edit_key(press)) {
    return true;
  }
  const bool control = press.modifiers.control;
  // Repeats are ignored, so holding Ctrl+A or Ctrl+C acts once.
  if (control && !press.repeat && press.key == Key::character_key(U'a')) {
    grid.select_all();
    return true;
  }
  if (control && !press.repeat && press.key == Key::character_key(U'c')) {
    // A refusal (nothing selected) has nothing to copy and nothing to say.
    static_cast<void>(copy_grid_selection(press.modifiers.shift ? CopyFormat::TsvWithHeader
                                                                : CopyFormat::Tsv));
    return true;
  }
  if (press.key == Key::named(NamedKey::Enter) && press.modifiers.shift && !control) {
    set_value_panel_open(true);
    return true;
  }
  if (press.key == Key::named(NamedKey::Escape) && value_panel_open_) {
    set_value_panel_open(false);
    return true;
  }
  const std::optional<GridMove> move = grid_move(press);
  // Control with arrows or paging is left unhandled; only Ctrl+Home and Ctrl+End move.
  if (!move || (control && *move != GridMove::First && *move != GridMove::Last)) {
    return false;
  }
  // Shift extends the selection from its anchor instead of moving it.
  grid.move_active(*move, press.modifiers.shift);
  return true;
}

// Hit tests run in a fixed order: secondary button, header edges, the vertical track, the
// horizontal track, header labels, the row gutter, then cells. An earlier region wins where two
// overlap. Any press inside a grid with columns is taken, even one that hits nothing.
bool DbClientApp::press_in_grid(const wexo_ui::PointerPress& press) {
  GridState& grid = shown_grid();
  const QueryResult* result = shown_grid_result();
  const Point at = press.position;
  if (result == nullptr || !grid.rect.contains(at) || result->columns.empty()) {
    return false;
  }
  set_focus({FocusStop::Grid, 0});
  const bool extend = press.modifiers.shift;
  if (press.button == wexo_ui::PointerButton::Secondary) {
    const std::optional<GridCell> cell = grid.cell_at(at);
    // A right click outside the selection selects that cell alone; inside, the selection stays, so
    // the menu's copy commands act on all of it.
    if (cell && !(grid.selection && grid.selection->range().contains(*cell))) {
      grid.select_cell(*cell, false);
    }
    open_grid_menu(at);
    return true;
  }
  // Only primary presses reach this, so a right click does not count toward a double click.
  const bool double_click = grid_pointer_.press(at, Clock::now());
  if (const std::optional<std::size_t> edge = grid.header_edge_at(at)) {
    if (double_click) {
      // Fitting measures texts, which the next paint does with its renderer.
      grid_pointer_.fit_column = *edge;
      return true;
    }
    grid_pointer_.drag = GridDrag::ColumnEdge;
    grid_pointer_.column = *edge;
    grid_pointer_.start = at.x;
    // Records the width at the press; drag_grid adds the pointer's offset from start.
    grid_pointer_.start_value = grid.column_widths[*edge];
    return true;
  }
  const wexo_ui::Rect vertical = grid.vertical_track();
  if (vertical.contains(at)) {
    const wexo_ui::Rect thumb = grid.vertical_thumb();
    if (thumb.contains(at)) {
      grid_pointer_.drag = GridDrag::VerticalThumb;
      grid_pointer_.start = at.y;
      grid_pointer_.start_value = thumb.y0;
    } else {
      // A click on the track away from the thumb scrolls one page of visible rows, at least one.
      // Example: 20 visible rows and a click above the thumb scroll by -20.
      const auto page = static_cast<std::int64_t>(std::max<std::size_t>(grid.visible_rows(), 1));
      grid.scroll_rows(at.y < thumb.y0 ? -page : page, grid.row_order.size());
    }
    return true;
  }
  const wexo_ui::Rect horizontal = grid.horizontal_track();
  if (horizontal.contains(at)) {
    const wexo_ui::Rect thumb = grid.horizontal_thumb();
    if (thumb.contains(at)) {
      grid_pointer_.drag = GridDrag::HorizontalThumb;
      grid_pointer_.start = at.x;
      grid_pointer_.start_value = thumb.x0;
    } else {
      // Horizontal paging moves by the width of the cells band.
      const double page = grid.cells_rect().width();
      grid.scroll_columns(at.x < thumb.x0 ? -page : page);
    }
    return true;
  }
  if (const std::optional<std::size_t> column = grid.header_column_at(at)) {
    sort_by_header(*column);
    return true;
  }
  if (const std::optional<std::size_t> row = grid.gutter_row_at(at)) {
    grid.select_rows(*row, extend);
    grid_pointer_.drag = GridDrag::Rows;
    return true;
  }
  if (const std::optional<GridCell> cell = grid.cell_at(at)) {
    grid.select_cell(*cell, extend);
    grid_pointer_.drag = GridDrag::Cells;
    // On an editable table a double click edits the cell; elsewhere it shows its value.
    if (double_click && (session_.selected_tab != WorkspaceTab::Data || !begin_cell_edit())) {
      set_value_panel_open(true);
    }
  }
  return true;
}

// Each case works from the value saved at the press plus the pointer's travel since then. Example:
// a column 120 wide, pressed at x=300 and dragged to x=340, becomes 160.
bool DbClientApp::drag_grid(Point at) {
  GridState& grid = shown_grid();
  switch (grid_pointer_.drag) {
    case GridDrag::None:
      return false;
    case GridDrag::ColumnEdge:
      grid.set_column_width(grid_pointer_.column, grid_pointer_.start_value + at.x - grid_pointer_.start);
      return true;
    case GridDrag::VerticalThumb:
      grid.first_row = grid.first_row_for_thumb(grid_pointer_.start_value + at.y - grid_pointer_.start);
      return true;
    case GridDrag::HorizontalThumb:
      grid.scroll_x = grid.scroll_x_for_thumb(grid_pointer_.start_value + at.x - grid_pointer_.start);
      return true;
    case GridDrag::Rows: {
      const wexo_ui::Rect cells = grid.cells_rect();
      if (const std::optional<std::size_t> row =
              grid.gutter_row_at({grid.rect.x0, std::clamp(at.y, cells.y0, cells.y1 - 1.0)})) {
        grid.select_rows(*row, true);
      }
      return true;
    }
    case GridDrag::Cells: {
      const wexo_ui::Rect cells = grid.cells_rect();
      const Point inside{std::clamp(at.x, cells.x0, cells.x1 - 1.0),
                         std::clamp(at.y, cells.y0, cells.y1 - 1.0)};
      if (const std::optional<GridCell> cell = grid.cell_at(inside)) {
        grid.select_cell(*cell, true);
      }
      return true;
    }
  }
  // Reached only for a value outside GridDrag's enumerators, since every case returns.
  return false;
}

// Runs for every id, even unknown ones, so any command closes the menu.
bool DbClientApp::perform_grid_action(std::string_view id) {
  // Any grid command is the menu's last: it has done its part.
  grid_menu_.close();
  for (const GridActionId& action : kCopyActions) {
    if (id == action.id) {
      const std::expected<void, std::string> copied = copy_grid_selection(action.format);
      if (!copied) {
        // Unlike Ctrl+C, which stays silent, a refused copy from here is shown as information.
        session_.status = StatusInformation{copied.error()};
      }
      return true;
    }
  }
  // Copy commands are handled before this check, since copy_grid_selection reports a missing
  // result itself; the other commands need a shown result.
  if (shown_grid_result() == nullptr) {
    return false;
  }
  if (id == "db.grid.select-all") {
    shown_grid().select_all();
    return true;
  }
  if (id == "db.export.all_rows") {
    export_all_rows();
    return true;
  }
  if (id == kFilterByCellAction) {
    if (std::expected<void, std::string> filtered = filter_by_active_cell(); !filtered) {
      session_.status = StatusInformation{filtered.error()};
    }
    return true;
  }
  if (id == "db.grid.value") {
    set_value_panel_open(true);
    return true;
  }
  if (id == "db.value-panel.close") {
    set_value_panel_open(false);
    return true;
  }
  if (id == "db.value-panel.copy") {
    copy_shown_value();
    return true;
  }
  if (id == "db.value-panel.view") {
    toggle_value_view();
    return true;
  }
  return false;
}

std::optional<wexo_ui::CursorShape> DbClientApp::grid_cursor(Point point) const {
  if (shown_grid_result() == nullptr) {
    return std::nullopt;
  }
  const GridState& grid = shown_grid();
  // The resize cursor stays for the whole edge drag, even after the pointer leaves the edge.
  if (grid_pointer_.drag == GridDrag::ColumnEdge || grid.header_edge_at(point)) {
    return wexo_ui::CursorShape::ColumnResize;
  }
  return std::nullopt;
}

}  // namespace db_client
