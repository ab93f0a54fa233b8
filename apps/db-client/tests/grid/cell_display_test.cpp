/*
 * Table-driven tests for two ways a CellValue becomes text: grid_cell_text gives the text painted
 * in a cell, and measured_cell_text gives the text a column is sized by. Each case pairs a cell
 * with its expected text and a label that is streamed into the failure message, so a failing case
 * names itself.
 */
#include "grid/cell_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace db_client {
namespace {

// Builds `count` copies of `unit`, so the lengths below count code points even when the unit is
// several bytes long.
std::string repeated(std::string_view unit, std::size_t count) {
  std::string text;
  for (std::size_t index = 0; index < count; ++index) {
    text += unit;
  }
  return text;
}

// Lengths are counted in code points, not bytes. A text over 60 keeps 57 of them and adds the
// one-code-point ellipsis. A lone invalid byte counts as one code point, which is why 1 + 60 keeps
// "\xff" plus 56 "b".
TEST(GridCellText, CutsTextsLongerThanSixtyCharacters) {
  struct Case {
    const char* what;
    CellValue cell;
    std::string expected;
  };
  for (const Case& test_case : std::vector<Case>{
           {"exactly 60 is shown whole", repeated("a", 60), repeated("a", 60)},
           {"61 becomes 57 and an ellipsis", repeated("a", 61), repeated("a", 57) + "\u2026"},
           {"characters, not bytes", repeated("\u00e9", 60), repeated("\u00e9", 60)},
           {"multi-byte cut on a character boundary", repeated("\u00e9", 61),
            repeated("\u00e9", 57) + "\u2026"},
           {"an invalid byte counts as one character", "\xff" + repeated("b", 60),
            "\xff" + repeated("b", 56) + "\u2026"},
           {"empty", std::string(), std::string()},
           {"NULL", NullCell{}, "NULL"},
           {"integer", std::int64_t{-42}, "-42"},
           {"float", 2.5, "2.5"},
           {"bytes", BytesCell{3}, "\u00ab3 bytes\u00bb"},
       }) {
    EXPECT_EQ(grid_cell_text(test_case.cell), test_case.expected) << test_case.what;
  }
}

// Cuts at 40 code points with no ellipsis. A number is formatted first, so 1e20 is cut as its 21
// plain digits rather than in exponent form.
TEST(GridCellText, MeasurementLooksAtFortyCharacters) {
  struct Case {
    const char* what;
    CellValue cell;
    std::string expected;
  };
  for (const Case& test_case : std::vector<Case>{
           {"shorter texts stay whole", std::string("abc"), "abc"},
           {"exactly 40", repeated("x", 40), repeated("x", 40)},
           {"41 is cut, without an ellipsis", repeated("x", 41), repeated("x", 40)},
           {"multi-byte", repeated("\u4e2d", 45), repeated("\u4e2d", 40)},
           {"display text of a number", 1e20, "100000000000000000000"},
       }) {
    EXPECT_EQ(measured_cell_text(test_case.cell), test_case.expected) << test_case.what;
  }
}

}  // namespace
}  // namespace db_client
