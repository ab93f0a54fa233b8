// The shortened cell texts the result grid works with, so that no cell, however long,
// costs more than a few dozen characters of measuring or painting.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "model/cell_value.h"

namespace db_client {

// Characters (code points; an ill-formed byte counts as one) a painted cell shows whole.
inline constexpr std::size_t kGridCellCharacters = 60;
// Room a column gives around a header label: 10 each side plus 16 for the sort arrow.
inline constexpr double kHeaderLabelPadding = 36.0;
// Room a column gives around a cell text: 10 each side.
inline constexpr double kCellPadding = 20.0;
// Characters of a cell that column measurement looks at.
inline constexpr std::size_t kMeasuredCellCharacters = 40;

// The byte length of the first `count` characters of `text` (all of it when it is shorter).
std::size_t first_characters_bytes(std::string_view text, std::size_t count);

// The text a grid cell paints: cell_text(cell), or, when that has more than 60 characters,
// its first 57 characters followed by "…".
std::string grid_cell_text(const CellValue& cell);

// The text column measurement uses: cell_text(cell) cut to its first 40 characters.
std::string measured_cell_text(const CellValue& cell);

}  // namespace db_client
