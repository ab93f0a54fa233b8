// Hit tests, selection, keyboard moves, column resizing and scrollbar geometry of GridState.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "framework/ui/text_renderer.h"
#include "grid/cell_display.h"
#include "grid/grid_state.h"

namespace db_client {

namespace {

// The shortest a scrollbar thumb gets, pixels.
constexpr double kMinThumbLength = 24.0;

// Converts a y coordinate into rows below `top`; floor keeps every y in a band on the same row,
// e.g. top 30 and height 20 give 0 for y 49.9 and 1 for y 50. The callers shown check y >= top
// first, because a negative quotient must not be cast to size_t.
std::size_t row_offset(double y, double top, double row_height) {
  return static_cast<std::size_t>(std::floor((y - top) / row_height));
}

}  // namespace

// The pointer must lie in the header band and may reach kGridEdgeZone past the cells' right edge,
// so the last column's edge can still be grabbed. Right edges are summed from the scrolled origin;
// the first edge within the zone wins.
std::optional<std::size_t> GridState::header_edge_at(wexo_ui::Point pointer) const {
  const wexo_ui::Rect cells = cells_rect();
  if (pointer.y < rect.y0 || pointer.y >= cells.y0 || pointer.x < cells.x0 ||
      pointer.x > cells.x1 + kGridEdgeZone) {
    return std::nullopt;
  }
  double right = cells.x0 - scroll_x;
  for (std::size_t column = 0; column < column_widths.size(); ++column) {
    right += column_widths[column];
    if (std::abs(pointer.x - right) <= kGridEdgeZone) {
      return column;
    }
    // Edges further right only grow, so none of them can match once one lies beyond the zone.
    if (right > pointer.x + kGridEdgeZone) {
      break;
    }
  }
  return std::nullopt;
}

std::optional<GridCell> GridState::cell_at(wexo_ui::Point pointer) const {
  const wexo_ui::Rect cells = cells_rect();
  if (!cells.contains(pointer)) {
    return std::nullopt;
  }
  const std::size_t row = first_row + row_offset(pointer.y, cells.y0, row_height);
  // The second test rejects a pointer in the leftover space below the last row in view.
  if (row >= row_order.size() || row - first_row >= visible_rows()) {
    return std::nullopt;
  }
  double left = cells.x0 - scroll_x;
  for (std::size_t column = 0; column < column_widths.size(); ++column) {
    const double right = left + column_widths[column];
    if (left <= pointer.x && pointer.x < right) {
      return GridCell{row, column};
    }
    left = right;
  }
  return std::nullopt;
}

std::optional<std::size_t> GridState::gutter_row_at(wexo_ui::Point pointer) const {
  const wexo_ui::Rect cells = cells_rect();
  if (pointer.x < rect.x0 || pointer.x >= cells.x0 || pointer.y < cells.y0 ||
      pointer.y >= cells.y1) {
    return std::nullopt;
  }
  const std::size_t row = first_row + row_offset(pointer.y, cells.y0, row_height);
  if (row >= row_order.size() || row - first_row >= visible_rows()) {
    return std::nullopt;
  }
  return row;
}

void GridState::select_cell(GridCell cell, bool extend) {
  if (row_order.empty() || column_widths.empty()) {
    selection.reset();
    return;
  }
  // Clamped, so a caller may pass a position past the end; e.g. a move below the last row lands on
  // that row.
  cell = {std::min(cell.row, row_order.size() - 1), std::min(cell.column, column_widths.size() - 1)};
  // Extending keeps the anchor and moves only the active corner. With no selection, extend falls
  // back to a new one-cell selection.
  if (extend && selection) {
    selection->active = cell;
  } else {
    selection = GridSelection{cell, cell};
  }
}

void GridState::select_rows(std::size_t row, bool extend) {
  if (row_order.empty() || column_widths.empty()) {
    selection.reset();
    return;
  }
  row = std::min(row, row_order.size() - 1);
  const std::size_t anchor_row = extend && selection ? selection->anchor.row : row;
  // A row selection spans every column, from 0 to the last, and extending keeps the old anchor's
  // row.
  selection = GridSelection{{anchor_row, 0}, {row, column_widths.size() - 1}};
}

void GridState::select_all() {
  if (row_order.empty() || column_widths.empty()) {
    selection.reset();
    return;
  }
  selection = GridSelection{{0, 0}, {row_order.size() - 1, column_widths.size() - 1}};
}

void GridState::move_active(GridMove move, bool extend) {
  if (row_order.empty() || column_widths.empty()) {
    return;
  }
  if (!selection) {
    // The first key shows where the keyboard is before it moves anywhere.
    select_cell({first_row, 0}, false);
    reveal(selection->active);
    return;
  }
  // The page size is at least 1, so page moves still advance when no full row fits.
  const GridCell to = moved_cell(selection->active, move, row_order.size(), column_widths.size(),
                                 std::max<std::size_t>(visible_rows(), 1));
  select_cell(to, extend);
  reveal(to);
}

void GridState::reveal(GridCell cell) {
  // Scrolls as little as needed. A row above the view becomes the first row; a row below it
  // becomes the last, with first_row = row - visible + 1, e.g. row 50 with 20 visible gives 31.
  const std::size_t visible = std::max<std::size_t>(visible_rows(), 1);
  if (cell.row < first_row) {
    first_row = cell.row;
  } else if (cell.row >= first_row + visible) {
    first_row = cell.row - visible + 1;
  }
  first_row = std::min(first_row, largest_first_row(row_order.size()));
  if (cell.column >= column_widths.size()) {
    return;
  }
  double left = 0.0;
  for (std::size_t column = 0; column < cell.column; ++column) {
    left += column_widths[column];
  }
  const double right = left + column_widths[cell.column];
  const double width = cells_rect().width();
  // A column wider than the view is aligned by its left edge, since it can never be shown whole.
  if (left < scroll_x || right - left > width) {
    scroll_x = left;
  } else if (right > scroll_x + width) {
    scroll_x = right - width;
  }
  scroll_x = std::clamp(scroll_x, 0.0, largest_scroll_x());
}

void GridState::set_column_width(std::size_t column, double width) {
  if (column >= column_widths.size()) {
    return;
  }
  // scroll_x is clamped again because a narrower column can lower the largest scroll offset.
  column_widths[column] = std::max(width, kGridMinResizedWidth);
  scroll_x = std::clamp(scroll_x, 0.0, largest_scroll_x());
}

double GridState::fitted_width(std::size_t column, const QueryResult& result,
                               const wexo_ui::TextRenderer& text) const {
  // The header label with its padding and sort-arrow room sets the starting width; a column index
  // with no header name starts at 0.
  double width = column < result.columns.size()
                     ? text.measure(result.columns[column], kGridTextSize).width + kHeaderLabelPadding
                     : 0.0;
  std::unordered_map<std::string, bool> seen;
  for (const ResultRow& row : result.rows) {
    if (column >= row.size()) {
      continue;
    }
    // Measures the same cut text that painting shows, so a very long value cannot widen the column
    // past what is drawn.
    std::string painted = grid_cell_text(row[column]);
    // Only the first occurrence of each painted text is measured, so a column of repeated values
    // costs one measurement per distinct text.
    if (seen.try_emplace(painted, true).second) {
      width = std::max(width, text.measure(painted, kGridTextSize).width + kCellPadding);
    }
  }
  return std::max(width, kGridMinResizedWidth);
}

wexo_ui::Rect GridState::vertical_track() const {
  if (!bars().vertical) {
    return {};
  }
  const wexo_ui::Rect cells = cells_rect();
  return {cells.x1, cells.y0, rect.x1, cells.y1};
}

wexo_ui::Rect GridState::horizontal_track() const {
  if (!bars().horizontal) {
    return {};
  }
  const wexo_ui::Rect cells = cells_rect();
  return {cells.x0, cells.y1, cells.x1, rect.y1};
}

wexo_ui::Rect GridState::vertical_thumb() const {
  const wexo_ui::Rect track = vertical_track();
  const std::size_t rows = row_order.size();
  if (track.is_empty() || rows == 0) {
    return {};
  }
  // The thumb's length is the track's share for the visible rows, but at least kMinThumbLength
  // unless the track is shorter; e.g. a 200 px track with 20 of 1000 rows in view gives 4 px,
  // raised to 24.
  const double length =
      std::clamp(track.height() * static_cast<double>(visible_rows()) / static_cast<double>(rows),
                 std::min(kMinThumbLength, track.height()), track.height());
  const std::size_t largest = largest_first_row(rows);
  const double fraction =
      largest == 0 ? 0.0 : static_cast<double>(std::min(first_row, largest)) / static_cast<double>(largest);
  // The thumb moves over the track minus its own length, so at the largest first row its bottom
  // meets the track's bottom.
  const double top = track.y0 + fraction * (track.height() - length);
  return {track.x0, top, track.x1, top + length};
}

wexo_ui::Rect GridState::horizontal_thumb() const {
  const wexo_ui::Rect track = horizontal_track();
  const double total = total_width();
  if (track.is_empty() || total <= 0.0) {
    return {};
  }
  // track.width() / total is the visible share of the content width, e.g. 400 of 1600 px gives a
  // 100 px thumb.
  const double length = std::clamp(track.width() * track.width() / total,
                                   std::min(kMinThumbLength, track.width()), track.width());
  const double largest = largest_scroll_x();
  const double fraction = largest <= 0.0 ? 0.0 : std::clamp(scroll_x / largest, 0.0, 1.0);
  const double left = track.x0 + fraction * (track.width() - length);
  return {left, track.y0, left + length, track.y1};
}

// Inverts vertical_thumb: the thumb top's share of the free room becomes a fraction of the largest
// first row, rounded to the nearest row. No room means the thumb fills the track, and the answer
// is row 0.
std::size_t GridState::first_row_for_thumb(double thumb_top) const {
  const wexo_ui::Rect track = vertical_track();
  const wexo_ui::Rect thumb = vertical_thumb();
  const double room = track.height() - thumb.height();
  if (room <= 0.0) {
    return 0;
  }
  const double fraction = std::clamp((thumb_top - track.y0) / room, 0.0, 1.0);
  return static_cast<std::size_t>(
      std::lround(fraction * static_cast<double>(largest_first_row(row_order.size()))));
}

double GridState::scroll_x_for_thumb(double thumb_left) const {
  const wexo_ui::Rect track = horizontal_track();
  const wexo_ui::Rect thumb = horizontal_thumb();
  const double room = track.width() - thumb.width();
  if (room <= 0.0) {
    return 0.0;
  }
  // Like first_row_for_thumb, but the result is left unrounded because horizontal scrolling is by
  // pixels.
  return std::clamp((thumb_left - track.x0) / room, 0.0, 1.0) * largest_scroll_x();
}

}  // namespace db_client
