/*
 * Derives the grid's geometry (scrollbars, the cells band, rows in view, scroll limits) from rect,
 * the measured sizes and the row order. It also keeps the scroll offsets, hover and selection
 * consistent when a result is measured, sorted, scrolled or shifted. Measurement sets the heights,
 * the gutter and the column widths through a text renderer and then rebuilds the row order.
 * row_order maps display positions to result rows. first_row, hovered_row and the selection's rows
 * are all display positions, which is why shift_rows moves them together.
 */
#include "grid/grid_state.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <unordered_map>
#include <variant>

#include "framework/ui/text_renderer.h"
#include "grid/cell_display.h"

namespace db_client {

namespace {


// A row may hold fewer cells than there are columns; a missing cell comes back as nullptr, and the
// sort treats it like NULL.
const CellValue* row_cell(const ResultRow& row, std::size_t column) {
  return column < row.size() ? &row[column] : nullptr;
}

}  // namespace

GridState::Bars GridState::bars() const {
  const double rows_top = rect.y0 + header_height;
  // Counts the whole rows that fit between the header and a bottom band of the given height, never
  // below zero.
  const auto rows_fitting = [&](double bottom_band) {
    return std::max(0.0, std::floor((rect.y1 - bottom_band - rows_top) / row_height));
  };
  const auto rows = static_cast<double>(row_order.size());
  const double width = rect.width() - gutter_width;
  Bars bars;
  // Half a pixel of slack: columns that fit exactly but for rounding need no bar.
  bars.vertical = rows > rows_fitting(0.0);
  bars.horizontal = total_width() > width - (bars.vertical ? kGridScrollbarThickness : 0.0) + 0.5;
  // A horizontal bar takes height from the rows, so the vertical need is tested again with that
  // band. The other order needs no second pass, because the horizontal test already allowed for a
  // vertical bar. E.g. exactly 10 fitting rows become 9 once the bar appears.
  if (bars.horizontal && !bars.vertical) {
    bars.vertical = rows > rows_fitting(kGridScrollbarThickness);
  }
  return bars;
}

wexo_ui::Rect GridState::cells_rect() const {
  const Bars shown = bars();
  // min and max keep the band empty rather than inverted when rect is narrower than the gutter or
  // shorter than the header.
  const double x0 = std::min(rect.x0 + gutter_width, rect.x1);
  const double y0 = std::min(rect.y0 + header_height, rect.y1);
  return {x0, y0, std::max(x0, rect.x1 - (shown.vertical ? kGridScrollbarThickness : 0.0)),
          std::max(y0, rect.y1 - (shown.horizontal ? kGridScrollbarThickness : 0.0))};
}

std::size_t GridState::visible_rows() const {
  const double rows = std::floor(cells_rect().height() / row_height);
  return rows > 0.0 ? static_cast<std::size_t>(rows) : 0;
}

double GridState::total_width() const {
  return std::accumulate(column_widths.begin(), column_widths.end(), 0.0);
}

double GridState::largest_scroll_x() const {
  return std::max(0.0, total_width() - cells_rect().width());
}

std::size_t GridState::largest_first_row(std::size_t number_of_rows) const {
  const std::size_t visible = visible_rows();
  // The subtraction is guarded because the values are unsigned; fewer rows than fit give 0.
  return number_of_rows > visible ? number_of_rows - visible : 0;
}

void GridState::start_result(const QueryResult& result, const wexo_ui::TextRenderer& text) {
  sort.reset();
  ascending = true;
  selection.reset();
  measure_columns(result, text);
}

void GridState::measure_columns(const QueryResult& result, const wexo_ui::TextRenderer& text) {
  const double line_height = text.measure("Ag", kGridTextSize).height;
  // The heights follow the font's line height, with floors of 30 and 26 pixels.
  header_height = std::max(line_height + 12.0, 30.0);
  row_height = std::max(line_height + 8.0, 26.0);
  measure_gutter(result, text);

  // Each column starts at the minimum width and grows to its name plus padding. The name is not
  // held to kGridMaxCellColumnWidth.
  column_widths.assign(result.columns.size(), kGridMinColumnWidth);
  for (std::size_t column = 0; column < result.columns.size(); ++column) {
    const double name_width = text.measure(result.columns[column], kGridTextSize).width;
    column_widths[column] = std::max(name_width + kHeaderLabelPadding, kGridMinColumnWidth);
  }
  // Shaping a text is by far the dearest step, so equal texts (NULLs, flags, repeated
  // names) are measured once, and a column already at the cap measures no more cells.
  std::unordered_map<std::string, double> measured;
  // Only the first kGridMeasuredRows rows in result order count, so a wide value further down does
  // not widen its column.
  const std::size_t measured_rows = std::min(result.rows.size(), kGridMeasuredRows);
  for (std::size_t row_index = 0; row_index < measured_rows; ++row_index) {
    const ResultRow& row = result.rows[row_index];
    // A row that is shorter or longer than the column list measures only the columns it shares
    // with that list.
    const std::size_t cells = std::min(row.size(), column_widths.size());
    for (std::size_t column = 0; column < cells; ++column) {
      if (column_widths[column] >= kGridMaxCellColumnWidth) {
        continue;
      }
      // The map key is the measured text, so each distinct text is shaped only on the first cell
      // that holds it.
      auto [entry, inserted] = measured.try_emplace(measured_cell_text(row[column]), 0.0);
      if (inserted) {
        entry->second = text.measure(entry->first, kGridTextSize).width;
      }
      const double wanted = std::max(entry->second + kCellPadding, kGridMinColumnWidth);
      if (wanted > column_widths[column]) {
        // A cell widens its column only up to the cap: a 500-pixel text gives 360. A wider name is
        // never narrowed, because wanted must exceed the current width.
        column_widths[column] = std::min(wanted, kGridMaxCellColumnWidth);
      }
    }
  }

  // The order is rebuilt with whatever sort is set; start_result clears the sort first, so a new
  // result shows in result order.
  first_row = 0;
  scroll_x = 0.0;
  rebuild_row_order(result);
}

void GridState::measure_gutter(const QueryResult& result, const wexo_ui::TextRenderer& text) {
  const std::string widest_number =
      std::to_string(row_number_offset + std::max<std::size_t>(result.rows.size(), 1));
  gutter_width = std::max(text.measure(widest_number, kGridTextSize).width + kCellPadding, 36.0);
}

void GridState::shift_rows(std::int64_t delta, const QueryResult& result) {
  // The order is rebuilt from the new result first, so shifted() checks positions against the new
  // row count.
  rebuild_row_order(result);
  hovered_row.reset();
  const auto shifted = [&](std::size_t row) -> std::optional<std::size_t> {
    const std::int64_t moved = static_cast<std::int64_t>(row) + delta;
    if (moved < 0 || static_cast<std::size_t>(moved) >= row_order.size()) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(moved);
  };
  // A top row that would fall before the start goes to 0. One pushed past the end goes to the row
  // count, which the min pulls back to the last scroll position. E.g. first_row 5 with delta -10
  // gives 0; with delta +20 in 200 rows it gives 25.
  first_row = std::min(shifted(first_row).value_or(delta < 0 ? 0 : row_order.size()),
                       largest_first_row(row_order.size()));
  if (selection) {
    const std::optional<std::size_t> anchor = shifted(selection->anchor.row);
    const std::optional<std::size_t> active = shifted(selection->active.row);
    // The selection survives only if both of its corner rows still exist; its columns never
    // change.
    if (anchor && active) {
      selection->anchor.row = *anchor;
      selection->active.row = *active;
    } else {
      selection.reset();
    }
  }
}

void GridState::rebuild_row_order(const QueryResult& result) {
  row_order.resize(result.rows.size());
  // The identity order comes first, so with no sort each display position equals its result row.
  std::iota(row_order.begin(), row_order.end(), std::size_t{0});
  if (!sort.has_value()) {
    return;
  }
  const std::size_t column = *sort;
  const SortDirection direction = ascending ? SortDirection::Ascending : SortDirection::Descending;
  const auto absent = [&](std::size_t row) {
    const CellValue* cell = row_cell(result.rows[row], column);
    return cell == nullptr || std::holds_alternative<NullCell>(*cell);
  };
  std::stable_sort(row_order.begin(), row_order.end(), [&](std::size_t left, std::size_t right) {
    const bool left_absent = absent(left);
    const bool right_absent = absent(right);
    // Absent cells sort after present ones in both directions. Two absent cells compare equal, so
    // stable_sort keeps them in result order.
    if (left_absent || right_absent) {
      return !left_absent && right_absent;
    }
    return compare_cells(row_cell(result.rows[left], column), row_cell(result.rows[right], column),
                         direction) < 0;
  });
}

void GridState::toggle_sort(std::size_t column, const QueryResult& result) {
  // Comparing an empty optional with a column is false, so the first click on any column sorts it
  // ascending.
  if (sort == column) {
    ascending = !ascending;
  } else {
    sort = column;
    ascending = true;
  }
  rebuild_row_order(result);
}

void GridState::hover_at(wexo_ui::Point pointer) {
  hovered_row.reset();
  const double header_bottom = rect.y0 + header_height;
  if (pointer.y < header_bottom || pointer.x < rect.x0 || pointer.x > rect.x1) {
    return;
  }
  // pointer.y is at or below header_bottom here, so the floor is never negative before the cast.
  // The offset counts from the top visible row.
  const auto offset =
      static_cast<std::size_t>(std::floor((pointer.y - header_bottom) / row_height));
  if (offset >= visible_rows()) {
    return;
  }
  const std::size_t index = first_row + offset;
  if (index < row_order.size()) {
    hovered_row = index;
  }
}

void GridState::scroll_rows(std::int64_t delta_rows, std::size_t number_of_rows) {
  const std::size_t largest = largest_first_row(number_of_rows);
  // Computed without a signed sum, so that deltas near the int64 limits clamp, not wrap.
  std::size_t moved = 0;
  if (delta_rows < 0) {
    // Negating in unsigned arithmetic also works for the int64 minimum, whose magnitude no int64
    // can hold.
    const std::uint64_t up = 0 - static_cast<std::uint64_t>(delta_rows);
    moved = up >= first_row ? 0 : first_row - static_cast<std::size_t>(up);
  } else {
    const auto down = static_cast<std::uint64_t>(delta_rows);
    // A step of largest or more lands on largest directly. Otherwise the min below clamps the sum,
    // which also pulls back a first_row left above a shrunk limit. E.g. first_row 3, largest 40,
    // down 10 gives 13.
    moved = down >= largest ? largest : first_row + static_cast<std::size_t>(down);
  }
  first_row = std::min(moved, largest);
}

void GridState::scroll_columns(double delta_pixels) {
  // largest_scroll_x is recomputed from the current widths and rect, so any scroll also pulls an
  // offset that has gone out of range back inside it.
  scroll_x = std::clamp(scroll_x + delta_pixels, 0.0, largest_scroll_x());
}

std::optional<std::size_t> GridState::header_column_at(wexo_ui::Point pointer) const {
  // The header band is cut to rect's bottom when rect is shorter than the header.
  const wexo_ui::Rect header{rect.x0, rect.y0, rect.x1, std::min(rect.y0 + header_height, rect.y1)};
  const wexo_ui::Rect cells = cells_rect();
  // The x test against the cells band excludes the gutter on the left and the vertical scrollbar
  // on the right.
  if (!header.contains(pointer) || pointer.x < cells.x0 || pointer.x >= cells.x1) {
    return std::nullopt;
  }
  // Column edges are walked from the band's left edge minus scroll_x, so a column scrolled partly
  // out of view still matches on its visible part.
  double left = cells.x0 - scroll_x;
  for (std::size_t column = 0; column < column_widths.size(); ++column) {
    const double right = left + column_widths[column];
    if (left <= pointer.x && pointer.x < right) {
      return column;
    }
    left = right;
  }
  return std::nullopt;
}

}  // namespace db_client
