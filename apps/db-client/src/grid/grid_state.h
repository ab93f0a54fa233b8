// GridState: one result grid -- a header band with the column names, a row-number gutter at
// the left, rows of cells, measured (and resizable) column widths, vertical scrolling by whole
// rows, horizontal scrolling by pixels, scrollbars when the content overflows, a rectangular
// selection with an active cell, click-to-sort, hover and zebra shading. The grid never changes or copies the QueryResult
// it shows; it keeps only a row order of its own, and every operation takes the result.
//
// Invariants: first_row <= largest_first_row(rows) after every scroll_rows; 0 <= scroll_x <=
// largest_scroll_x() after every scroll_columns. Measurement resets both; nothing else clamps
// them, so a rectangle that grows or a result that shrinks leaves them as they are until the
// next scroll. A row order longer than the result (it is rebuilt only by measurement and
// sorting) is harmless: painting stops at the first index that names no row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "framework/ui/geometry.h"
#include "grid/grid_selection.h"
#include "model/query_result.h"
#include "palette/workspace_palette.h"

namespace wexo_ui {
class Scene;
class TextRenderer;
struct Theme;
}  // namespace wexo_ui

namespace db_client {

// Font size of every grid text: names, cells and the measurement.
inline constexpr double kGridTextSize = 13.0;
// Narrowest column, and the widest a column grows for its cells (its name may exceed it).
inline constexpr double kGridMinColumnWidth = 70.0;
inline constexpr double kGridMaxCellColumnWidth = 360.0;
// Rows of a result (in result order) that column measurement looks at.
inline constexpr std::size_t kGridMeasuredRows = 60;
// Narrowest width a drag can give a column.
inline constexpr double kGridMinResizedWidth = 24.0;
// Half-width of the hot zone around a header's right edge where a press resizes.
inline constexpr double kGridEdgeZone = 4.0;
// Thickness of each scrollbar band.
inline constexpr double kGridScrollbarThickness = 10.0;

// How a shown cell differs from the row as it was read (pending edits of a table).
enum class CellMark : std::uint8_t { None, Edited, Added, Deleted };
// The mark of cell (result row, column).
using CellMarks = std::function<CellMark(std::size_t row, std::size_t column)>;

struct GridState {
  std::optional<std::size_t> sort;         // column the rows are ordered by; none = result order
  std::optional<std::size_t> hovered_row;  // index into row_order of the row under the pointer
  std::optional<GridSelection> selection;  // rows are indices into row_order
  std::vector<double> column_widths;       // one per result column, pixels
  std::vector<std::size_t> row_order;      // result row indices in display order
  std::size_t first_row = 0;               // index into row_order of the top visible row
  double scroll_x = 0.0;                   // horizontal offset, pixels, >= 0
  wexo_ui::Rect rect;                      // where the grid paints; set by the layout
  double header_height = 30.0;
  double row_height = 26.0;
  double gutter_width = 40.0;  // the row-number column, measured from the row count
  // Added to a display position (from 1) for the gutter's number: the row a window of a
  // larger table starts at.
  std::uint64_t row_number_offset = 0;
  bool ascending = true;       // direction of `sort`

  // Which scrollbars the content needs: vertical when the rows overflow the height left
  // under the header (and above a horizontal bar), horizontal when the columns overflow the
  // width right of the gutter (and left of a vertical bar).
  struct Bars {
    bool vertical = false;
    bool horizontal = false;
  };
  Bars bars() const;
  // The band the cells occupy: right of the gutter, below the header, left of and above the
  // scrollbars.
  wexo_ui::Rect cells_rect() const;

  // Whole rows that fit in cells_rect(): floor(its height / row height), >= 0.
  std::size_t visible_rows() const;
  // Sum of the column widths.
  double total_width() const;
  // max(0, total width - cells_rect() width).
  double largest_scroll_x() const;
  // max(0, number_of_rows - visible rows).
  std::size_t largest_first_row(std::size_t number_of_rows) const;

  // A new result is shown: no sort (the server's order), no selection, then measure_columns.
  void start_result(const QueryResult& result, const wexo_ui::TextRenderer& text);

  // Measures the header and row heights and every column's width from its name and from the
  // first 60 rows of `result` (cells cut to 40 characters; cells widen a column to at most
  // 360, a name without limit); resets first_row and scroll_x to 0 and rebuilds the row
  // order with the current sort. Call when a new result (a new generation) is to be shown.
  void measure_columns(const QueryResult& result, const wexo_ui::TextRenderer& text);

  // The gutter's width: the widest row number shown for rows of `result`, padded.
  void measure_gutter(const QueryResult& result, const wexo_ui::TextRenderer& text);

  // The rows of `result` moved by `delta` display positions (rows joined before the first:
  // positive; rows dropped before it: negative): the view and the selection stay on the
  // same rows (a selection whose rows left is dropped), and the row order is rebuilt.
  void shift_rows(std::int64_t delta, const QueryResult& result);

  // The row order becomes 0 .. rows - 1, then, with a sort set, stably sorted by
  // compare_cells on the sort column in the sort's direction, NULLs (and rows without that
  // cell) last in either direction.
  void rebuild_row_order(const QueryResult& result);

  // Sort cycle: the sorted column flips its direction; any other column becomes the sort
  // column, ascending. Rebuilds the row order; first_row and scroll_x are kept.
  void toggle_sort(std::size_t column, const QueryResult& result);

  // Records the row under `pointer` as hovered: first_row + the row offset below the header,
  // when rect.x0 <= x <= rect.x1, the offset is below visible_rows() and the index is inside
  // the row order; otherwise none.
  void hover_at(wexo_ui::Point pointer);

  // first_row = clamp(first_row + delta_rows, 0, largest_first_row(number_of_rows)).
  void scroll_rows(std::int64_t delta_rows, std::size_t number_of_rows);

  // scroll_x = clamp(scroll_x + delta_pixels, 0, largest_scroll_x()).
  void scroll_columns(double delta_pixels);

  // The column whose header cell contains `pointer` (half-open cells, scroll_x applied), or
  // none outside the header band, left of the first column, right of the last column or
  // over the vertical scrollbar.
  std::optional<std::size_t> header_column_at(wexo_ui::Point pointer) const;
  // The column whose right edge lies within kGridEdgeZone of `pointer` in the header band;
  // a press there resizes that column and never sorts.
  std::optional<std::size_t> header_edge_at(wexo_ui::Point pointer) const;
  // The shown cell under `pointer` inside cells_rect(), or none.
  std::optional<GridCell> cell_at(wexo_ui::Point pointer) const;
  // The display row whose gutter cell is under `pointer`, or none.
  std::optional<std::size_t> gutter_row_at(wexo_ui::Point pointer) const;

  // Selection, on a grid of row_order.size() rows and column_widths.size() columns (an
  // empty grid selects nothing). `extend` keeps the anchor and moves only the active cell.
  void select_cell(GridCell cell, bool extend);
  // Whole rows from the anchor's row to `row`.
  void select_rows(std::size_t row, bool extend);
  void select_all();
  // Moves the active cell (from the first cell when nothing is selected) and scrolls it into
  // view.
  void move_active(GridMove move, bool extend);
  // Scrolls the least that shows `cell` whole (rows) and its column (pixels, its left edge
  // first when the column is wider than the view).
  void reveal(GridCell cell);

  // Column widths: `width` clamped to at least kGridMinResizedWidth; the scroll is clamped
  // again. Out of range: nothing.
  void set_column_width(std::size_t column, double width);
  // The width that shows the column's name and every loaded row's painted text.
  double fitted_width(std::size_t column, const QueryResult& result,
                      const wexo_ui::TextRenderer& text) const;

  // Scrollbar geometry (empty when the bar is not needed): the tracks and their thumbs.
  wexo_ui::Rect vertical_track() const;
  wexo_ui::Rect vertical_thumb() const;
  wexo_ui::Rect horizontal_track() const;
  wexo_ui::Rect horizontal_thumb() const;
  // first_row for a vertical thumb whose top lies at `thumb_top` (clamped); scroll_x for a
  // horizontal thumb whose left lies at `thumb_left`.
  std::size_t first_row_for_thumb(double thumb_top) const;
  double scroll_x_for_thumb(double thumb_left) const;

  // Paints `result` into rect: the notice of a result without columns, or the header band,
  // the gutter, the visible rows and the columns that intersect rect, the selection (its
  // active cell outlined in the accent when `focused`), the scrollbars and the border. Work is bounded by what is visible, whatever the number of rows. The
  // widths must come from measure_columns for this result (missing widths paint nothing).
  // Marked cells get a wash (warning: edited, success: added, danger: deleted) and a sign that
  // needs no colour: "•" before an edited value, "+" before an added one, a line through a
  // deleted one.
  void paint(wexo_ui::Scene& scene, const wexo_ui::TextRenderer& text, const wexo_ui::Theme& theme,
             const WorkspacePalette& palette, const QueryResult& result, bool focused = false,
             const CellMarks* marks = nullptr) const;
};

}  // namespace db_client
