/*
 * Finds the cell a keyboard move reaches: the start is first pulled inside the grid, then moved,
 * and every result stays within rows x columns.
 */
#include "grid/grid_selection.h"

namespace db_client {

GridCell moved_cell(GridCell from, GridMove move, std::size_t rows, std::size_t columns,
                    std::size_t page) {
  // Relies on rows and columns being above zero; a zero would wrap these bounds to the largest
  // size_t.
  const std::size_t last_row = rows - 1;
  const std::size_t last_column = columns - 1;
  // A cell left over from a larger grid starts from the nearest edge cell, e.g. row 99 in a 10-row
  // grid starts at row 9.
  GridCell to{std::min(from.row, last_row), std::min(from.column, last_column)};
  switch (move) {
    case GridMove::Left:
      to.column = to.column == 0 ? 0 : to.column - 1;
      break;
    case GridMove::Right:
      to.column = std::min(to.column + 1, last_column);
      break;
    case GridMove::Up:
      to.row = to.row == 0 ? 0 : to.row - 1;
      break;
    case GridMove::Down:
      to.row = std::min(to.row + 1, last_row);
      break;
    case GridMove::PageUp:
      to.row = to.row > page ? to.row - page : 0;
      break;
    case GridMove::PageDown:
      // Compares the remaining distance instead of adding, so the sum never overflows: last row
      // 99, page 20, row 90 gives 99 and row 10 gives 30.
      to.row = last_row - to.row > page ? to.row + page : last_row;
      break;
    case GridMove::RowStart:
      to.column = 0;
      break;
    case GridMove::RowEnd:
      to.column = last_column;
      break;
    case GridMove::First:
      to = {0, 0};
      break;
    case GridMove::Last:
      to = {last_row, last_column};
      break;
  }
  return to;
}

}  // namespace db_client
