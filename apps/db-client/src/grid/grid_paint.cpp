// Painting of the result grid. Only the rows in view and the columns that intersect the
// rectangle are touched; cell texts are cut to 60 characters before they are measured, so
// a frame costs the same for 10 rows as for 1000 and for short cells as for long ones.
#include <algorithm>
#include <optional>
#include <utility>
#include <string>
#include <variant>

#include "framework/ui/scene.h"
#include "framework/ui/surface.h"
#include "framework/ui/text_renderer.h"
#include "framework/ui/theme.h"
#include "grid/cell_display.h"
#include "grid/grid_state.h"

namespace db_client {

namespace {

using wexo_ui::Color;
using wexo_ui::Point;
using wexo_ui::Rect;

constexpr double kNoticeTextSize = 14.0;
constexpr double kTextInset = 10.0;           // from a cell's left (or, for numbers, right) edge
constexpr double kTextRoom = 2 * kTextInset;  // width a cell gives up around its text
// A row shorter than the column list paints its missing cells as NULL.
const CellValue kMissingCell = NullCell{};

// Centres text in a band, e.g. top 100, height 24 and text height 14 give 105.
double centred_top(double top, double height, double text_height) {
  return top + (height - text_height) * 0.5;
}

// Calls visit(column, left, width) for each column that intersects [clip_left, clip_right],
// columns laid side by side from `origin`. Columns wholly left of the clip are skipped
// without further work; the walk stops at the first column that starts right of it.
template <typename Visit>
void for_each_visible_column(const std::vector<double>& widths, std::size_t columns, double origin,
                             double clip_left, double clip_right, Visit visit) {
  double left = origin;
  // Columns beyond either the result's column count or the width list are never visited.
  const std::size_t count = std::min(columns, widths.size());
  for (std::size_t column = 0; column < count; ++column) {
    const double width = widths[column];
    if (left > clip_right) {
      return;
    }
    // A column that ends exactly at the clip's left edge still counts as visible.
    if (left + width >= clip_left) {
      visit(column, left, width);
    }
    left += width;
  }
}

// Only integer and real cells count as numbers; text that looks numeric stays left-aligned and can
// be elided.
bool is_number(const CellValue& cell) {
  return std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<double>(cell);
}

// NULL is muted, numbers take the info colour, and every other value takes the theme's text
// colour.
Color cell_colour(const CellValue& cell, const wexo_ui::Theme& theme,
                  const WorkspacePalette& palette) {
  if (std::holds_alternative<NullCell>(cell)) {
    return palette.muted_soft;
  }
  return is_number(cell) ? palette.info_text : theme.colors.text;
}

// A text drawn at `left`, centred vertically in the band [top, top + height), elided to
// `max_width`. Measures once when the text fits, which is the usual case.
void draw_fitted(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text, double left, double top,
                 double height, std::string_view label, Color colour, double max_width) {
  const wexo_ui::Size size = text.measure(label, kGridTextSize);
  const Point at{left, centred_top(top, height, size.height)};
  // A text that fits is drawn as measured; only an overlong one pays for the elision.
  if (size.width <= max_width) {
    scene.draw_text_run(at, label, kGridTextSize, colour);
    return;
  }
  const std::string elided = text.elide_to_width(label, kGridTextSize, max_width);
  // An empty elision draws nothing.
  if (!elided.empty()) {
    scene.draw_text_run(at, elided, kGridTextSize, colour);
  }
}

void paint_cell(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                const wexo_ui::Theme& theme, const WorkspacePalette& palette, const CellValue& cell,
                double left, double width, double top, double height) {
  // The label is already cut to at most 58 characters, so measuring it below stays cheap however
  // long the value is.
  const std::string label = grid_cell_text(cell);
  const Color colour = cell_colour(cell, theme, palette);
  if (!is_number(cell)) {
    draw_fitted(scene, text, left + kTextInset, top, height, label, colour, width - kTextRoom);
    return;
  }
  // Numbers hug the right edge and are never elided: a shortened number would lie.
  const wexo_ui::Size size = text.measure(label, kGridTextSize);
  // The max keeps a number wider than its cell starting at the left inset, so it spills right
  // instead of into the previous column. Example: left 0, width 50, text 60 gives 0 + 50 - 10 - 60
  // = -20, which is raised to 10.
  const double x = std::max(left + width - kTextInset - size.width, left + kTextInset);
  scene.draw_text_run({x, centred_top(top, height, size.height)}, label, kGridTextSize, colour);
}

// The wash and the sign of a marked cell, under and beside its text.
void paint_mark(wexo_ui::Scene& scene, const wexo_ui::Theme& theme, CellMark mark, double left,
                double width, double top, double height) {
  const Rect cell{left, top, left + width, top + height};
  // Edited is drawn in the warning colour and Added in the success colour; every other mark is
  // drawn in the danger colour.
  const Color colour = mark == CellMark::Edited  ? theme.colors.warning
                       : mark == CellMark::Added ? theme.colors.success
                                                 : theme.colors.danger;
  // The wash is drawn at alpha 60 so the cell's text stays readable on top of it.
  scene.fill_rect(cell, wexo_ui::paint::with_alpha(colour, 60));
  if (mark == CellMark::Deleted) {
    const double middle = top + height * 0.5;
    scene.stroke_line({left + 4.0, middle}, {left + width - 4.0, middle}, 1.0, colour);
    return;
  }
  // Edited shows a small bullet and Added a plus at the cell's top-left corner, in size 10.
  scene.draw_text_run({left + 2.0, top + 1.0}, mark == CellMark::Edited ? "\u2022" : "+", 10.0,
                      colour);
}

void paint_no_columns(wexo_ui::Scene& scene, const wexo_ui::Rect& rect, const wexo_ui::Theme& theme,
                      const QueryResult& result) {
  // returned_rows separates a row-returning query that yielded no columns from a statement that
  // returns no rows at all.
  const char* notice = result.returned_rows ? "Query returned no columns." : "Statement executed.";
  scene.draw_text_run({rect.x0 + 16.0, rect.y0 + 16.0}, notice, kNoticeTextSize,
                      theme.colors.text_muted);
}

// The gutter: row numbers (display positions from 1, after row_number_offset) right-aligned, selected rows marked.
void paint_gutter(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text, const GridState& grid,
                  const wexo_ui::Theme& theme, const WorkspacePalette& palette,
                  std::size_t rows_in_view) {
  const Rect cells = grid.cells_rect();
  const Rect gutter{grid.rect.x0, cells.y0, cells.x0, cells.y1};
  scene.fill_rect(gutter, palette.tab_strip);
  // An empty range (first above last) when nothing is selected.
  const GridRange range = grid.selection ? grid.selection->range() : GridRange{1, 0, 1, 0};
  for (std::size_t offset = 0; offset < rows_in_view; ++offset) {
    const std::size_t index = grid.first_row + offset;
    if (index >= grid.row_order.size()) {
      break;
    }
    const double top = cells.y0 + static_cast<double>(offset) * grid.row_height;
    // With the empty placeholder range, no index can be at least 1 and at most 0, so no row is
    // marked.
    const bool selected = index >= range.first_row && index <= range.last_row;
    if (selected) {
      scene.fill_rect({gutter.x0, top, gutter.x1, top + grid.row_height}, palette.selection);
    }
    // The label is the display position plus row_number_offset, counting from 1; e.g. an offset of
    // 1000 makes the first row "1001".
    const std::string number = std::to_string(grid.row_number_offset + index + 1);
    const wexo_ui::Size size = text.measure(number, kGridTextSize);
    scene.draw_text_run({gutter.x1 - kTextInset - size.width, centred_top(top, grid.row_height, size.height)},
                        number, kGridTextSize, selected ? theme.colors.text : theme.colors.text_muted);
  }
  // The rule starts at the grid's top, so it also divides the header band.
  scene.stroke_line({gutter.x1, grid.rect.y0}, {gutter.x1, cells.y1}, 1.0, palette.outline);
}

// The selected rectangle's wash and the active cell's outline, clipped to the cells.
void paint_selection(wexo_ui::Scene& scene, const GridState& grid, const wexo_ui::Theme& theme,
                     const WorkspacePalette& palette, std::size_t rows_in_view, bool focused) {
  // The rows_in_view check also keeps last_shown below from wrapping around when nothing is in
  // view.
  if (!grid.selection || rows_in_view == 0) {
    return;
  }
  const Rect cells = grid.cells_rect();
  const GridRange range = grid.selection->range();
  const auto row_top = [&](std::size_t row) {
    return cells.y0 + (static_cast<double>(row) - static_cast<double>(grid.first_row)) * grid.row_height;
  };
  const auto column_left = [&](std::size_t column) {
    double left = cells.x0 - grid.scroll_x;
    for (std::size_t index = 0; index < column && index < grid.column_widths.size(); ++index) {
      left += grid.column_widths[index];
    }
    return left;
  };
  // The wash is drawn only where the selection overlaps the rows in view, clipped to them
  // vertically and to the cells horizontally.
  const std::size_t last_shown = grid.first_row + rows_in_view - 1;
  if (range.last_row >= grid.first_row && range.first_row <= last_shown) {
    const double top = row_top(std::max(range.first_row, grid.first_row));
    // The bottom is the top of the row after the last one, so the wash covers that last row whole.
    const double bottom = row_top(std::min(range.last_row, last_shown) + 1);
    const double left = column_left(range.first_column);
    // The left edge of the column after the last one is the last column's right edge; column_left
    // stops summing at the end of the width list.
    const double right = column_left(range.last_column + 1);
    scene.fill_rect({std::max(left, cells.x0), top, std::min(right, cells.x1), bottom},
                    wexo_ui::paint::with_alpha(palette.selection, 70));
  }
  const GridCell active = grid.selection->active;
  if (active.row >= grid.first_row && active.row <= last_shown &&
      active.column < grid.column_widths.size()) {
    const double top = row_top(active.row);
    const double left = column_left(active.column);
    const Rect cell{left + 1.0, top + 1.0, left + grid.column_widths[active.column] - 1.0,
                    top + grid.row_height - 1.0};
    // Inset by 1 px so the 2 px outline stays inside the cell. The accent colour is used when the
    // grid has focus and the muted colour otherwise.
    scene.stroke_rect(cell, 0.0, 2.0, focused ? theme.colors.accent : theme.colors.text_muted);
  }
}

void paint_scrollbars(wexo_ui::Scene& scene, const GridState& grid, const wexo_ui::Theme& theme,
                      const WorkspacePalette& palette) {
  const wexo_ui::Color thumb_colour = wexo_ui::paint::with_alpha(theme.colors.text_muted, 150);
  // Both bars share one drawing path; a bar whose track is empty is skipped, and the thumb is
  // inset 2 px from the track.
  for (const auto& [track, thumb] : {std::pair{grid.vertical_track(), grid.vertical_thumb()},
                                     std::pair{grid.horizontal_track(), grid.horizontal_thumb()}}) {
    if (track.is_empty()) {
      continue;
    }
    scene.fill_rect(track, palette.ink_wash);
    const Rect inset{thumb.x0 + 2.0, thumb.y0 + 2.0, thumb.x1 - 2.0, thumb.y1 - 2.0};
    scene.fill_rounded_rect(inset, 3.0, thumb_colour);
  }
}

}  // namespace

void GridState::paint(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text,
                      const wexo_ui::Theme& theme, const WorkspacePalette& palette,
                      const QueryResult& result, bool focused, const CellMarks* marks) const {
  scene.fill_rect(rect, palette.background);
  // A result with no columns gets only the notice: no header, gutter, rows or scrollbars.
  if (result.columns.empty()) {
    paint_no_columns(scene, rect, theme, result);
    return;
  }

  // The outer layer clips everything, including the gutter, to the grid's rectangle.
  scene.push_layer(rect, 1.0);
  const Rect cells = cells_rect();
  const std::size_t rows_in_view = visible_rows();
  const double origin = cells.x0 - scroll_x;
  const double header_bottom = cells.y0;
  // Column rules stop at the last painted row, or at the cells' bottom when rows fill the view.
  const double content_bottom =
      std::min(header_bottom + row_height * static_cast<double>(rows_in_view), cells.y1);
  // Stripes and hover stop at the last column's right edge when the columns are narrower than the
  // view.
  const double content_right = std::min(origin + total_width(), cells.x1);
  const std::size_t columns = result.columns.size();

  scene.fill_rect({rect.x0, rect.y0, rect.x1, header_bottom}, palette.tab_strip);
  for (std::size_t offset = 0; offset < rows_in_view; ++offset) {
    const std::size_t index = first_row + offset;
    // Stops at the end of the row order, or at an entry that no longer indexes a row of this
    // result.
    if (index >= row_order.size() || row_order[index] >= result.rows.size()) {
      break;
    }
    const double top = header_bottom + static_cast<double>(offset) * row_height;
    // Hover takes precedence over the odd-row stripe.
    if (hovered_row == index) {
      scene.fill_rect({cells.x0, top, content_right, top + row_height}, palette.hover);
    } else if (index % 2 == 1) {
      scene.fill_rect({cells.x0, top, content_right, top + row_height}, palette.ink_wash);
    }
  }
  // The selection is drawn after the stripes and before any text, so the text lies on top of the
  // wash.
  paint_selection(scene, *this, theme, palette, rows_in_view, focused);

  // The inner layer clips headers and cells to the cell columns, so columns scrolled to the left
  // cannot paint over the gutter.
  scene.push_layer({cells.x0, rect.y0, cells.x1, rect.y1}, 1.0);
  for_each_visible_column(
      column_widths, columns, origin, cells.x0, cells.x1,
      [&](std::size_t column, double left, double width) {
        std::string label = result.columns[column];
        // The sort arrow is appended before fitting, so the arrow is elided together with a long
        // label.
        if (sort == column) {
          label += ascending ? " \u25B2" : " \u25BC";
        }
        draw_fitted(scene, text, left + kTextInset, rect.y0, header_height, label,
                    theme.colors.text, width - kTextRoom);
        const double right = left + width;
        scene.stroke_line({right, rect.y0}, {right, content_bottom}, 1.0, palette.outline);
      });
  for (std::size_t offset = 0; offset < rows_in_view; ++offset) {
    const std::size_t index = first_row + offset;
    if (index >= row_order.size() || row_order[index] >= result.rows.size()) {
      break;
    }
    const ResultRow& row = result.rows[row_order[index]];
    const double top = header_bottom + static_cast<double>(offset) * row_height;
    for_each_visible_column(
        column_widths, columns, origin, cells.x0, cells.x1,
        [&](std::size_t column, double left, double width) {
          const CellValue& cell = column < row.size() ? row[column] : kMissingCell;
          // Marks are looked up by the result's row index, row_order[index], not by display
          // position, so they follow their row through sorting.
          if (const CellMark mark = marks != nullptr ? (*marks)(row_order[index], column)
                                                     : CellMark::None;
              mark != CellMark::None) {
            // The mark is drawn before the text, so the text sits on the wash.
            paint_mark(scene, theme, mark, left, width, top, row_height);
          }
          paint_cell(scene, text, theme, palette, cell, left, width, top, row_height);
        });
  }
  scene.pop_layer();
  // The max keeps the header rule from running backwards when the columns end left of the cells.
  scene.stroke_line({rect.x0, header_bottom}, {std::max(content_right, cells.x0), header_bottom},
                    1.5, wexo_ui::surface::edge_on(palette.tab_strip));
  // The gutter is drawn after the inner layer is popped, because it lies left of cells.x0, outside
  // that layer's clip.
  paint_gutter(scene, text, *this, theme, palette, rows_in_view);
  scene.pop_layer();

  // The scrollbars and the outline are drawn after both layers are popped, on top of everything
  // else.
  paint_scrollbars(scene, *this, theme, palette);
  scene.stroke_rect(rect, 0.0, 1.0, palette.outline);
}

}  // namespace db_client
