#include "grid/grid_state.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "framework/ui/text_renderer.h"
#include "grid/cell_display.h"

namespace db_client {

namespace {

// Room around a header label: 10 each side plus 16 for the sort arrow.
constexpr double kHeaderLabelPadding = 36.0;
// Room around a cell text: 10 each side.
constexpr double kCellPadding = 20.0;

const CellValue* cell_at(const ResultRow& row, std::size_t column) {
  return column < row.size() ? &row[column] : nullptr;
}

}  // namespace

std::size_t GridState::visible_rows() const {
  const double rows = std::floor((rect.height() - header_height) / row_height);
  return rows > 0.0 ? static_cast<std::size_t>(rows) : 0;
}

double GridState::total_width() const {
  return std::accumulate(column_widths.begin(), column_widths.end(), 0.0);
}

double GridState::largest_scroll_x() const {
  return std::max(0.0, total_width() - rect.width());
}

std::size_t GridState::largest_first_row(std::size_t number_of_rows) const {
  const std::size_t visible = visible_rows();
  return number_of_rows > visible ? number_of_rows - visible : 0;
}

void GridState::measure_columns(const QueryResult& result, const wexo_ui::TextRenderer& text) {
  const double line_height = text.measure("Ag", kGridTextSize).height;
  header_height = std::max(line_height + 12.0, 30.0);
  row_height = std::max(line_height + 8.0, 26.0);

  column_widths.assign(result.columns.size(), kGridMinColumnWidth);
  for (std::size_t column = 0; column < result.columns.size(); ++column) {
    const double name_width = text.measure(result.columns[column], kGridTextSize).width;
    column_widths[column] = std::max(name_width + kHeaderLabelPadding, kGridMinColumnWidth);
  }
  const std::size_t measured_rows = std::min(result.rows.size(), kGridMeasuredRows);
  for (std::size_t row_index = 0; row_index < measured_rows; ++row_index) {
    const ResultRow& row = result.rows[row_index];
    const std::size_t cells = std::min(row.size(), column_widths.size());
    for (std::size_t column = 0; column < cells; ++column) {
      const double cell_width =
          text.measure(measured_cell_text(row[column]), kGridTextSize).width + kCellPadding;
      const double wanted = std::max(cell_width, kGridMinColumnWidth);
      if (wanted > column_widths[column]) {
        column_widths[column] = std::min(wanted, kGridMaxCellColumnWidth);
      }
    }
  }

  first_row = 0;
  scroll_x = 0.0;
  rebuild_row_order(result);
}

void GridState::rebuild_row_order(const QueryResult& result) {
  row_order.resize(result.rows.size());
  std::iota(row_order.begin(), row_order.end(), std::size_t{0});
  if (!sort.has_value()) {
    return;
  }
  const std::size_t column = *sort;
  const SortDirection direction = ascending ? SortDirection::Ascending : SortDirection::Descending;
  std::stable_sort(row_order.begin(), row_order.end(),
                   [&](std::size_t left, std::size_t right) {
                     return compare_cells(cell_at(result.rows[left], column),
                                          cell_at(result.rows[right], column), direction) < 0;
                   });
}

void GridState::toggle_sort(std::size_t column, const QueryResult& result) {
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
  const auto offset = static_cast<std::size_t>(std::floor((pointer.y - header_bottom) / row_height));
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
    const std::uint64_t up = 0 - static_cast<std::uint64_t>(delta_rows);
    moved = up >= first_row ? 0 : first_row - static_cast<std::size_t>(up);
  } else {
    const auto down = static_cast<std::uint64_t>(delta_rows);
    moved = down >= largest ? largest : first_row + static_cast<std::size_t>(down);
  }
  first_row = std::min(moved, largest);
}

void GridState::scroll_columns(double delta_pixels) {
  scroll_x = std::clamp(scroll_x + delta_pixels, 0.0, largest_scroll_x());
}

std::optional<std::size_t> GridState::header_column_at(wexo_ui::Point pointer) const {
  const wexo_ui::Rect header{rect.x0, rect.y0, rect.x1, std::min(rect.y0 + header_height, rect.y1)};
  if (!header.contains(pointer)) {
    return std::nullopt;
  }
  double left = rect.x0 - scroll_x;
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
