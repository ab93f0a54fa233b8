// The grid's selection as plain values: a rectangle of cells spanned by an anchor (where the
// selection began) and an active cell (where the keyboard is). Rows are display positions
// (indices into the grid's row order), so a sort keeps the rectangle where the user sees it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace db_client {

struct GridCell {
  std::size_t row = 0;     // display position
  std::size_t column = 0;  // result column
  friend bool operator==(const GridCell&, const GridCell&) = default;
};

// Inclusive bounds of a selected rectangle.
struct GridRange {
  std::size_t first_row = 0;
  std::size_t last_row = 0;
  std::size_t first_column = 0;
  std::size_t last_column = 0;
  std::size_t rows() const { return last_row - first_row + 1; }
  std::size_t columns() const { return last_column - first_column + 1; }
  bool contains(GridCell cell) const {
    return cell.row >= first_row && cell.row <= last_row && cell.column >= first_column &&
           cell.column <= last_column;
  }
  friend bool operator==(const GridRange&, const GridRange&) = default;
};

struct GridSelection {
  GridCell anchor;
  GridCell active;
  GridRange range() const {
    return {std::min(anchor.row, active.row), std::max(anchor.row, active.row),
            std::min(anchor.column, active.column), std::max(anchor.column, active.column)};
  }
  friend bool operator==(const GridSelection&, const GridSelection&) = default;
};

// Keyboard moves of the active cell. RowStart/RowEnd are Home/End (first/last column of the
// row); First/Last are Control+Home/End (the first cell of the first row, the last cell of the
// last row); pages move by the rows in view.
enum class GridMove : std::uint8_t { Left, Right, Up, Down, PageUp, PageDown, RowStart, RowEnd, First, Last };

// Where `move` takes `from` in a grid of rows x columns (both > 0); `page` >= 1 rows. The
// answer always lies inside the grid; a move against an edge stays at the edge.
GridCell moved_cell(GridCell from, GridMove move, std::size_t rows, std::size_t columns,
                    std::size_t page);

}  // namespace db_client
